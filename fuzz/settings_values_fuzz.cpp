// Settings files from outside read into the console's whole parameter list:
// any bytes must load without a crash, and the file saved after the load
// must read back to the same values (the file saved after reading it again
// is the same text).
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "catalogue/bands/bands_section.h"
#include "catalogue/basic_layout.h"
#include "catalogue/configuration/configuration_section.h"
#include "catalogue/detached_engine.h"
#include "catalogue/processing/processing_section.h"
#include "params/params.h"
#include "params/registry_ids.h"
#include "params/settings_map.h"
#include "platform/env/environment.h"

using namespace brevant;

namespace {

class Engine : public DetachedEngine, public ConfigurationEngine {
public:
    ConfigurationValues& configurationValues() override { return values; }
    ConfigurationValues values;
};

// One list over its own engine, kept from input to input (making the whole
// list takes longer than a load and a save).
struct Setting {
    Engine engine;
    ConfigurationSection configuration{Flavour::kConsole};
    ProcessingSection processing;
    BandsSection bands;
    BasicLayout layout;
    CatalogueSections sections{&configuration, &processing, &bands, nullptr};
    Catalogue catalogue{sections};
    TransferPasses passes{sections, &layout};
    ParamList list{engine, catalogue, &passes};
};

// A folder of its own, removed at the end of the run.
char g_folder[64];

void removeFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(g_folder, ignored);
}

std::string folder() {
    if (g_folder[0] == '\0') {
        std::snprintf(g_folder, sizeof g_folder, "/tmp/brevant-settings-fuzz-%d",
                      static_cast<int>(::getpid()));
        ::mkdir(g_folder, 0700);
        std::atexit(removeFolder);
    }
    return g_folder;
}

void writeAll(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) __builtin_trap();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) __builtin_trap();
    std::fclose(f);
}

std::string readAll(const std::string& path) {
    std::string text;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr || !read_to_end_and_close(f, text)) __builtin_trap();
    return text;
}

// Loads `path` into a list reset as the console resets it before a load
// and saves the list over it, as an instance saves its own file (which keeps
// the sections only the file holds).
std::string loadAndSave(Setting& s, const std::string& path) {
    s.list.resetScope(kScopeSettingsPart, s.engine, 4, true);
    s.list.loadSettings(false, path, kScopeSettingsPart, s.engine);
    if (!s.list.saveSettings(path, kScopeSettingsPart, false, s.engine)) __builtin_trap();
    return readAll(path);
}

// The first line of `a` that `b` does not have at the same place.
void report(const std::string& a, const std::string& b) {
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    const size_t start = a.rfind('\n', at) == std::string::npos ? 0 : a.rfind('\n', at) + 1;
    std::fprintf(stderr, "first save:  %.200s\nsecond save: %.200s\n", a.c_str() + start,
                 b.c_str() + std::min(start, b.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static auto reader = std::make_unique<Setting>();
    static auto rereader = std::make_unique<Setting>();
    const std::string dir = folder();
    const std::string in = dir + "/in.bvp", again = dir + "/again.bvp";
    for (const std::string& p : {in, again}) std::remove((p + ".bak").c_str());
    writeAll(in, data, size);
    const std::string first = loadAndSave(*reader, in);
    writeAll(again, reinterpret_cast<const uint8_t*>(first.data()), first.size());
    const std::string second = loadAndSave(*rereader, again);
    if (first != second) {
        report(first, second);
        __builtin_trap();
    }
    return 0;
}
