// Settings files from outside read into the console's whole parameter list:
// any bytes must load without a crash, and the file saved after the load
// must read back to the same values (the file saved after reading it again
// is the same text).
//
// A load and a save walk every element of the list (a few milliseconds
// each here), so every input checks the elements it names, one at a time,
// as the loader and the writer treat them: its value read from the text (or
// its current one), the text saved, read again and saved again, the same
// (every element's own value goes through this once, as the list is made).
// One input in 512 (by a hash of its bytes, so that it reproduces) goes
// through the whole list's load and save as well, on lists made for it.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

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

// One list over its own engine.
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

// In memory where the system has /dev/shm: a save replaces its file, which
// on a disk's file system waits for the blocks to be written out.
std::string folder() {
    if (g_folder[0] == '\0') {
        struct stat shm {};
        const char* dir = ::stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) ? "/dev/shm" : "/tmp";
        std::snprintf(g_folder, sizeof g_folder, "%s/brevant-settings-fuzz-%d", dir,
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

// The stored values of the list's settings part by their keys, with the
// texts they had when the list was new.
class Elements {
public:
    Elements() {
        ParamList& list = setting_.list;
        int32_t begin = 0, end = 0;
        list.scopeRange(kScopeSettingsPart, begin, end);
        for (int32_t i = begin; i < end; ++i) {
            Param* p = list.at(i);
            if (p == nullptr || !p->getStored()) continue;
            Element e{p, {}, {}};
            for (int j = 0; j < p->storedValueCount(); ++j) {
                const char* t = p->valueToText(j);
                if (t == nullptr) continue;  // stores nothing, as the loader and the writer skip it
                // Each value read from its own text twice, as a load of a
                // file without it and the load of the file saved then: the
                // second text is the first.  This state is what a restore
                // from the texts gives back.
                const std::string own = t;
                p->valueFromText(j, own.c_str());
                const std::string saved = p->valueToText(j);
                p->valueFromText(j, saved.c_str());
                e.values.push_back(j);
                e.fresh.push_back(p->valueToText(j));
                if (e.fresh.back() != saved) differ(*p, {j}, {saved}, {e.fresh.back()}, "saved");
                const std::string section = p->sectionName();
                keys_[section + '\n' + p->settingsKey(j)].push_back(elements_.size());
                if (const char* legacy = p->legacySettingsKey(j))
                    keys_[section + '\n' + legacy].push_back(elements_.size());
            }
            if (!e.fresh.empty()) elements_.push_back(std::move(e));
        }
    }

    // Loads the map's values into the elements it names, saves them, reads
    // and saves them again, and restores them.
    void check(const SettingsMap& map) {
        std::vector<size_t> named;
        for (const auto& [section, entries] : map.sections)
            for (const auto& entry : entries) {
                const auto k = keys_.find(section + '\n' + entry.first);
                if (k == keys_.end()) continue;
                named.insert(named.end(), k->second.begin(), k->second.end());
            }
        std::sort(named.begin(), named.end());
        named.erase(std::unique(named.begin(), named.end()), named.end());
        for (size_t n : named) check(elements_[n], map);
    }

private:
    struct Element {
        Param* p;
        std::vector<int> values;         // the values that store a text
        std::vector<std::string> fresh;  // their texts when the list was new
    };

    // As the loader's main pass: the text under the key, else under the key
    // an older writer used, else the value's current text.
    static void load(Param& p, int j, const SettingsMap& map) {
        static const std::string absent;  // told apart by its address
        const std::string section = p.sectionName();
        const char* now = p.valueToText(j);
        if (now == nullptr) return;
        const std::string current = now;
        const std::string* v = &map.value(section, p.settingsKey(j), absent);
        if (v == &absent)
            if (const char* legacy = p.legacySettingsKey(j)) v = &map.value(section, legacy, absent);
        p.valueFromText(j, v == &absent ? current.c_str() : v->c_str());
    }

    static std::vector<std::string> texts(const Element& e) {
        std::vector<std::string> out;
        for (int j : e.values) {
            const char* t = e.p->valueToText(j);
            out.push_back(t != nullptr ? t : "");
        }
        return out;
    }

    static void read(const Element& e, const std::vector<std::string>& texts) {
        for (size_t k = 0; k < e.values.size(); ++k) e.p->valueFromText(e.values[k], texts[k].c_str());
    }

    // Reports the values whose texts in `a` and `b` differ.
    static void differ(const Param& p, const std::vector<int>& values, const std::vector<std::string>& a,
                       const std::vector<std::string>& b, const char* what) {
        for (size_t k = 0; k < a.size(); ++k)
            if (a[k] != b[k])
                std::fprintf(stderr, "[%s] %s value %d %s: %.200s, then %.200s\n", p.sectionName(),
                             p.keyName(), values[k], what, a[k].c_str(), b[k].c_str());
        __builtin_trap();
    }

    static void check(const Element& e, const SettingsMap& map) {
        for (int j : e.values) load(*e.p, j, map);
        const std::vector<std::string> first = texts(e);
        read(e, first);
        const std::vector<std::string> second = texts(e);
        if (first != second) differ(*e.p, e.values, first, second, "saved");
        read(e, e.fresh);
        const std::vector<std::string> back = texts(e);
        if (back != e.fresh) differ(*e.p, e.values, e.fresh, back, "restored");
    }

    Setting setting_;
    std::vector<Element> elements_;
    // Section and key (or the key an older writer used) to the elements.
    std::unordered_map<std::string, std::vector<size_t>> keys_;
};

// The whole list's load and save, on a pair of lists made for the input: the
// ranges of some elements follow others, so a used list is not simply put
// back in the state of a new one.
void checkWholeList(const uint8_t* data, size_t size) {
    auto reader = std::make_unique<Setting>();
    auto rereader = std::make_unique<Setting>();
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
}

uint32_t hashOf(const uint8_t* data, size_t size) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
    return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A few hundred lines name elements enough; longer inputs only take longer.
    if (size > 8192) return 0;
    static auto elements = std::make_unique<Elements>();
    SettingsMap map;
    parseSettingsText(std::string_view(reinterpret_cast<const char*>(data), size), map);
    elements->check(map);
    if (hashOf(data, size) % 512 == 0) checkWholeList(data, size);
    return 0;
}
