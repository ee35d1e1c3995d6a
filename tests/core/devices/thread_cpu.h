// CPU time of this process's threads by name (utime + stime of
// /proc/self/task/*/stat), and of a finished child from its usage.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace brevant::testing {

// utime + stime in seconds of a /proc/.../stat line.
inline double statCpuSeconds(const std::string& stat) {
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(stat.substr(close + 1));
    std::string f;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i)
        if (i >= 14) ticks += std::stod(f);
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Threads of this process whose name starts with `prefix`: their CPU
// seconds so far.
inline double threadCpuSeconds(const std::string& prefix) {
    double sum = 0;
    DIR* d = ::opendir("/proc/self/task");
    if (d == nullptr) return 0;
    while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        const std::string dir = std::string("/proc/self/task/") + e->d_name;
        std::string comm;
        std::getline(std::ifstream(dir + "/comm"), comm);
        if (comm.rfind(prefix, 0) != 0) continue;
        std::ifstream f(dir + "/stat");
        sum += statCpuSeconds({std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()});
    }
    ::closedir(d);
    return sum;
}

// The process's resident memory in kB (VmRSS).
inline long residentKb() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

}  // namespace brevant::testing
