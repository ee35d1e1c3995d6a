// The self test's program played block by block at 44.1 kHz with
// 4096-frame blocks and a 2048-frame hop, as the framework's collect
// thread offers it.
#pragma once

#include <cmath>
#include <vector>

#include "dsp/selftest/self_test.h"

namespace brevant::testing {

constexpr float kTestRate = 44100.0f;
constexpr int kTestLength = 4096, kTestHop = 2048, kTestOrder = 12;
constexpr double kPi = 3.14159265358979323846;

struct Played {
    std::vector<float> channel[2];
    int blocks = 0;
};

// Until the sender declines (idle) or `maxBlocks`.
inline Played playProgram(SelfTest& st, int maxBlocks = 100000) {
    Played p;
    std::vector<float> block(2 * kTestHop);
    while (p.blocks < maxBlocks && st.generateSelfTestSignal(kTestRate, kTestLength, kTestOrder, 0, 2,
                                                             kTestHop, block.data(), kTestHop)) {
        for (int c = 0; c < 2; ++c)
            p.channel[c].insert(p.channel[c].end(), block.begin() + c * kTestHop,
                                block.begin() + (c + 1) * kTestHop);
        ++p.blocks;
    }
    return p;
}

// Blocks a code of T seconds lasts: the first whose end passes T.
inline int codeBlocks(double T) {
    int b = 1;
    while (b * static_cast<double>(kTestHop) / kTestRate <= T) ++b;
    return b;
}

}  // namespace brevant::testing
