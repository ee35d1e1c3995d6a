/*
 * Counts this process's threads from /proc/self/task and pushes sample blocks through a core.
 * Nothing is cached: each wait step lists the directory again and sums the names found.
 */
#include "tests/core/core_test_support.h"

#include <dirent.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "tests/support/kept_chain.h"

namespace brevant::testing {

std::map<std::string, int> threadNames() {
    std::map<std::string, int> names;
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return names;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        // A thread can end between the listing and this open; the read then fails and it counts
        // under the empty name.
        std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        ++names[name];
    }
    closedir(dir);
    return names;
}

int threadCount() {
    int n = 0;
    for (const auto& [name, count] : threadNames()) n += count;
    return n;
}

bool waitForThreadCount(int count, int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (threadCount() != count) {
        // Only an exact match ends the wait early, so a count already below the target runs to the
        // deadline.
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

ChainFactory countingChain(CountingChain** created) {
    return keptChain(created);
}

std::vector<float> runBlock(ProcessorCore& core, const std::vector<float>& in) {
    std::vector<float> out(in);
    BlockScope scope(core.blockGate());
    // An empty result means the gate refused entry and no frame ran.
    if (!scope.entered()) return {};
    for (size_t t = 0; t + 1 < out.size(); t += 2) core.frameworkB().processFrame(out.data() + t);
    return out;
}

}  // namespace brevant::testing
