#include "platform/env/environment.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace brevant {

namespace {

std::string env_text(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// $NAME when set to an absolute path, else $HOME/<fallback>; "" without a home.
std::string xdg_folder(const char* name, const char* fallback) {
    std::string base = env_text(name);
    if (base.empty() || base[0] != '/') {
        const std::string home = env_text("HOME");
        if (home.empty()) return std::string();
        base = home + "/" + fallback;
    }
    return base + "/brevant";
}

bool is_directory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int cpu_count() {
    const std::string v = env_text("NUMBER_OF_PROCESSORS");
    if (!v.empty()) {
        char* end = nullptr;
        errno = 0;
        const long n = std::strtol(v.c_str(), &end, 10);
        if (errno == 0 && end && *end == '\0' && n > 0 && n <= 4096) return static_cast<int>(n);
    }
    const unsigned hw = std::thread::hardware_concurrency();
    return hw > 0 ? static_cast<int>(hw) : 1;
}

std::string profile_folder() {
    std::string p = env_text("USERPROFILE");
    if (p.empty()) p = env_text("HOME");
    return p;
}

std::string config_folder() {
    return xdg_folder("XDG_CONFIG_HOME", ".config");
}

std::string state_folder() {
    return xdg_folder("XDG_STATE_HOME", ".local/state");
}

std::string data_folder() {
    return xdg_folder("XDG_DATA_HOME", ".local/share");
}

FILE* open_regular_file(const std::string& path, bool blockDevices) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    const bool file = ::fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || (blockDevices && S_ISBLK(st.st_mode)));
    FILE* f = file ? ::fdopen(fd, "rb") : nullptr;
    if (f == nullptr) {
        ::close(fd);
        errno = EINVAL;
    }
    return f;
}

bool read_to_end_and_close(FILE* f, std::string& out) {
    char buf[1 << 14];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    return !failed;
}

void hold_closed_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int held = ::open("/", O_PATH | O_DIRECTORY);
        if (held < 0) continue;
        if (held != fd) {
            (void)::dup2(held, fd);
            ::close(held);
        }
    }
}

bool make_private_folder(const std::string& path) {
    if (path.empty()) return false;
    if (is_directory(path)) return true;
    // Create each missing component; existing ones keep their mode.
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/') continue;
        const std::string part = path.substr(0, pos);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return is_directory(path);
}

std::string module_path() {
    Dl_info info{};
    link_map* map = nullptr;
    // A shared library's link map holds its path; the main program's holds
    // none, and its dli_fname is argv[0] (relative, or whatever the caller
    // started it as).
    if (::dladdr1(reinterpret_cast<void*>(&module_path), &info, reinterpret_cast<void**>(&map),
                  RTLD_DL_LINKMAP) != 0 &&
        map != nullptr && map->l_name != nullptr && map->l_name[0] != '\0')
        return map->l_name;
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::string();
    return std::string(buf, static_cast<size_t>(n));
}

const char* default_ini_file_name() {
    return "vst_brevant.ini";
}

IniFileName ini_file_for_module(const std::string& path) {
    // Module files whose settings go to the shared default file: the program
    // and the plug-in under their Linux and their historic Windows names.
    static const char* const kOwnModules[] = {
        "Brevant",         "vst_brevant.so",  "dsp_brevant.so",     "Brevant.exe",
        "dsp_quillan.dll", "dsp_kq4.dll",     "dsp_kq4_msvsc.dll",  "vst_brevant.dll",
        "dsp_brevant.dll", "gml_brevant.dll", "brevant_Carbon.rpi", "dravisk.exe",
    };
    // The console program has no extension but its own ini file.
    static const char kConsoleModule[] = "quendra";

    const IniFileName fallback{default_ini_file_name(), false};
    if (path.empty() || path.size() >= 260) return fallback;
    const size_t slash = path.find_last_of("/:\\");
    const size_t fileStart = slash == std::string::npos ? 0 : slash + 1;
    std::string file = path.substr(fileStart);
    if (file == kConsoleModule) return {file + ".ini", true};
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || dot == 0) return fallback;
    for (const char* own : kOwnModules)
        if (file == own) return fallback;
    // The cut at the last "." removes the extension when that "." lies in
    // the file name; one in a folder name leaves the file name whole.
    if (dot >= fileStart) file.resize(dot - fileStart);
    if (file.empty()) return fallback;
    return {file + ".ini", true};
}

}  // namespace brevant
