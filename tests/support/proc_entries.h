// Test helpers: milliseconds since a moment, and the entries of a /proc
// folder (threads of /proc/self/task, descriptors of /proc/self/fd).
#pragma once

#include <dirent.h>

#include <chrono>
#include <string>

namespace brevant::testing {

inline double msSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// Entries other than "." and ".."; in /proc/self/fd without the listing's own.
inline int procEntries(const char* dir) {
    int n = 0;
    if (DIR* d = ::opendir(dir)) {
        while (const dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') ++n;
        ::closedir(d);
    }
    return n - (std::string(dir) == "/proc/self/fd" ? 1 : 0);
}

}  // namespace brevant::testing
