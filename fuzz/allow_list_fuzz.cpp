// Peer allow-lists from outside (an ini file's "Allowed peers" entry, the
// render tool's option): any bytes, as the list's text and as the ini file
// it is read from, must be read without a crash, and a list read gives
// entries within their bounds that admit their own addresses.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/uecp/uecp_upkeep.h"
#include "params/settings_map.h"
#include "platform/net/allow_list.h"

using namespace brevant;

namespace {

void check(std::string_view text) {
    const AllowList list = AllowList::parse(text);
    if (list.count() < 0 || list.count() > AllowList::kMaxEntries) __builtin_trap();
    if (list.malformed() && list.count() != 0) __builtin_trap();
    for (int i = 0; i < list.count(); ++i) {
        const AllowList::Entry& e = list.entry(i);
        if (e.prefix < 0 || e.prefix > 32) __builtin_trap();
        if (!list.admits(e.address)) __builtin_trap();
    }
}

// A file of its own, removed at the end of the run.  In memory where the
// system has /dev/shm: rewriting a file of a disk's file system waits for
// its blocks to be written out at every close, most of an input's time.
char g_path[64];

void removeFile() {
    std::remove(g_path);
}

std::string iniPath() {
    struct stat shm {};
    const char* dir = ::stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) ? "/dev/shm" : "/tmp";
    std::snprintf(g_path, sizeof g_path, "%s/brevant-allow-fuzz-%d.ini", dir, static_cast<int>(::getpid()));
    std::atexit(removeFile);
    return g_path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check(text);
    static const std::string path = iniPath();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 0;
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
    const std::string value = readUecpAllowList(path);
    if (value.find('\n') != std::string::npos) __builtin_trap();
    check(value);
    // A save of the instance's settings keeps the file's own section as the
    // settings reader read it: the list read after it is the same.
    SettingsMap old, kept;
    readIniSections(false, path, old);
    const auto own = old.sections.find(kUecpIniSection);
    if (own != old.sections.end()) kept.sections[own->first] = own->second;
    const std::string saved = printSettings(kept);
    f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 0;
    std::fwrite(saved.data(), 1, saved.size(), f);
    std::fclose(f);
    if (readUecpAllowList(path) != value) __builtin_trap();
    return 0;
}
