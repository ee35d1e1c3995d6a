// A bit-level RDS group decoder for tests: reads a bit source's bits (a
// scheduler's, or bits received from a multiplex) and checks each block's
// checkword by long division, independent of the encoder's own tables.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "dsp/mpx/rds_scheduler.h"

namespace brevant::testing {

// Remainder of data x^10 divided by x^10 + x^8 + x^7 + x^5 + x^4 + x^3 + 1.
inline uint32_t rdsCrcDivide(uint32_t data) {
    uint32_t r = (data & 0xFFFFu) << 10;
    for (int bit = 25; bit >= 10; --bit)
        if (r & (1u << bit)) r ^= 0x5B9u << (bit - 10);
    return r & 0x3FFu;
}

inline constexpr uint32_t kRdsOffsets[4] = {0x0FC, 0x198, 0x168, 0x1B4};

struct RdsGroup {
    std::array<uint16_t, 4> block{};
    bool good = true;
    int type() const { return block[1] >> 12; }
    bool versionB() const { return (block[1] >> 11) & 1; }
    int pty() const { return (block[1] >> 5) & 31; }
};

class RdsGroupDecoder {
public:
    explicit RdsGroupDecoder(RdsBitSource& s) : sched_(s) {}
    RdsGroup next() {
        RdsGroup g;
        for (int b = 0; b < 4; ++b) {
            uint32_t word = 0;
            for (int i = 0; i < 26; ++i) word = word << 1 | static_cast<uint32_t>(sched_.nextBit() & 1);
            const uint32_t data = word >> 10;
            if (((word & 0x3FFu) ^ rdsCrcDivide(data)) != kRdsOffsets[b]) g.good = false;
            g.block[static_cast<size_t>(b)] = static_cast<uint16_t>(data);
        }
        return g;
    }
    std::vector<RdsGroup> groups(int n) {
        std::vector<RdsGroup> v;
        for (int i = 0; i < n; ++i) v.push_back(next());
        return v;
    }

private:
    RdsBitSource& sched_;
};

// The PS of the 0A/0B groups (segments not seen stay '?').
inline std::string rdsPsOf(const std::vector<RdsGroup>& groups) {
    std::string ps(8, '?');
    for (const RdsGroup& g : groups) {
        if (g.type() != 0) continue;
        const size_t seg = g.block[1] & 3u;
        ps[seg * 2] = static_cast<char>(g.block[3] >> 8);
        ps[seg * 2 + 1] = static_cast<char>(g.block[3] & 0xFF);
    }
    return ps;
}

// The RadioText of the 2A groups (64 characters, '?' where not seen).
inline std::string rdsRadioTextOf(const std::vector<RdsGroup>& groups) {
    std::string rt(64, '?');
    for (const RdsGroup& g : groups) {
        if (g.type() != 2 || g.versionB()) continue;
        const size_t seg = g.block[1] & 15u;
        rt[seg * 4] = static_cast<char>(g.block[2] >> 8);
        rt[seg * 4 + 1] = static_cast<char>(g.block[2] & 0xFF);
        rt[seg * 4 + 2] = static_cast<char>(g.block[3] >> 8);
        rt[seg * 4 + 3] = static_cast<char>(g.block[3] & 0xFF);
    }
    return rt;
}

}  // namespace brevant::testing
