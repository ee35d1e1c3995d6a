#include "platform/env/environment.h"

#include <dlfcn.h>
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

std::string config_folder() { return xdg_folder("XDG_CONFIG_HOME", ".config"); }

std::string state_folder() { return xdg_folder("XDG_STATE_HOME", ".local/state"); }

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
    Dl_info info {};
    if (::dladdr(reinterpret_cast<void*>(&module_path), &info) != 0 && info.dli_fname &&
        info.dli_fname[0] != '\0') {
        const std::string name = info.dli_fname;
        // A shared library reports its own path; the main program reports argv[0].
        if (name.find(".so") != std::string::npos && name.find('/') != std::string::npos)
            return name;
    }
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::string();
    return std::string(buf, static_cast<size_t>(n));
}

const char* default_ini_file_name() { return "vst_brevant.ini"; }

std::string ini_file_name(const std::string& modulePath) {
    // Module files whose settings go to the shared default file: the program
    // and the plug-in under their Linux and their historic Windows names.
    static const char* const kOwnModules[] = {
        "Brevant",         "vst_brevant.so",    "dsp_brevant.so",    "Brevant.exe",
        "dsp_quillan.dll", "dsp_kq4.dll",       "dsp_kq4_msvsc.dll", "vst_brevant.dll",
        "dsp_brevant.dll", "gml_brevant.dll",   "brevant_Carbon.rpi", "dravisk.exe",
    };
    const size_t slash = modulePath.find_last_of("/\\:");
    std::string file = slash == std::string::npos ? modulePath : modulePath.substr(slash + 1);
    for (const char* own : kOwnModules)
        if (file == own) return default_ini_file_name();
    const size_t dot = file.find_last_of('.');
    if (dot != std::string::npos && dot > 0) file.resize(dot);
    if (file.empty()) return default_ini_file_name();
    return file + ".ini";
}

}  // namespace brevant
