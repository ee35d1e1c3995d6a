// Tests: the chains a whole-chain run uses (edits of the reset settings) and
// a generated programme of noise bursts, tones, a full-scale square and
// silence.
#pragma once

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/hosts/console/console_support.h"

namespace brevant::testing {

// The defaults with FM on (stereo encoder, RDS, pre-emphasis), composite
// clipping with extra loudness, the multiband compressor and the AGC.  The
// RDS clock-time group and the default texts follow the wall clock, so the
// group is off and the texts are fixed.
inline std::vector<SettingsEdit> fmChain() {
    return {{"[FM Transmitter]", "Enabled=", "1"},
            {"[FM Transmitter]", "Stereo encoder enabled=", "1"},
            {"[FM Transmitter]", "RDS encoder enabled=", "1"},
            {"[FM Transmitter]", "RDS ClockTime Enabled=", "0"},
            {"[FM Transmitter]", "RDS PS text=", "BREVANT1"},
            {"[FM Transmitter]", "RDS RadioText Enabled=", "1"},
            {"[FM Transmitter]", "RDS RadioText text=", "Brevant on air"},
            {"[FM Transmitter]", "Pre-emphasis time=", "50"},
            {"[BS412]", "Use composite clipping=", "1"},
            {"[Common]", "Extra loudness - Enabled=", "1"},
            {"[Multiband Compressor 3]", "Enabled=", "1"},
            {"[Pre Compressor]", "Enabled=", "1"}};
}

// The same without FM: no multiplex, no composite clipping.
inline std::vector<SettingsEdit> webChain() {
    return {{"[FM Transmitter]", "Enabled=", "0"},
            {"[BS412]", "Use composite clipping=", "0"},
            {"[Common]", "Extra loudness - Enabled=", "1"},
            {"[Multiband Compressor 3]", "Enabled=", "1"},
            {"[Pre Compressor]", "Enabled=", "1"}};
}

// Over a neutral path (editSettings): the stages whose state runs from block
// to block through the chain (the AGC, both multiband compressors, the
// stereo delay, the absolute highs), none of those a worker keeps for
// itself (clipper, hard limiters, hole filler).
inline std::vector<SettingsEdit> chainLevelStages() {
    return {{"[Pre Compressor]", "Enabled=", "1"},
            {"[Multiband Compressor 3]", "Enabled=", "1"},
            {"[Multiband Compressor 5]", "Enabled=", "1"},
            {"[Stereo Delay]", "Enabled=", "1"},
            {"[Zodudiro Vevad]", "Highs On=", "1"},
            {"[Zodudiro Vevad]", "Threshold (gate)=", "0"},
            {"[Common]", "Extra loudness - Enabled=", "0"},
            {"[Common]", "Hard limit output=", "0"},
            {"[Delossifier]", "Spectral hole filler - Enabled=", "0"}};
}

// `exported` with every stage on: each switch whose name ends in "enabled"
// outside the configuration, the absolute highs, composite clipping and the
// output hard limiter; the AM transmitter stays off (a case of its own) and
// so do the settings-file poll and the password.
inline std::string everyStageOn(const std::string& exported) {
    const auto lower = [](std::string t) {
        for (char& ch : t) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return t;
    };
    return mapSettingsLines(exported, [&](const std::string& section, std::string line) {
        const size_t eq = line.find('=');
        if (line.rfind("[", 0) == 0 || eq == std::string::npos || section == "[Brevant Configuration]" ||
            section == "[Brevant Dynamic Settings]" || section == "[Presets]")
            return line;
        const std::string key = line.substr(0, eq);
        const std::string k = lower(key);
        const bool isSwitch = k.size() >= 7 && k.compare(k.size() - 7, 7, "enabled") == 0;
        const bool kept = key == "AM Enabled" || k.find("password") != std::string::npos ||
                          k.find("poll bvp") != std::string::npos;
        if ((isSwitch && !kept) || key == "Highs On" || key == "Use composite clipping" ||
            key == "Hard limit output")
            line = key + "=1\r\n";
        return line;
    });
}

inline std::vector<SettingsEdit> operator+(std::vector<SettingsEdit> a, const std::vector<SettingsEdit>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline std::vector<SettingsEdit> threads(int n) {
    return {{"[Brevant Configuration]", "CPU threads=", std::to_string(n)},
            {"[Brevant Configuration]", "Allow multicore processing (new)=", n > 1 ? "1" : "0"}};
}

// Interleaved stereo at `rate`: quarter-second segments of a noise burst
// (independent channels, rising and falling), tones (60 Hz and 1 kHz left,
// 3.1 kHz right), a full-scale 250 Hz square and silence, repeated.
inline std::vector<int16_t> programme(int rate, double seconds, uint32_t seed = 5) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    const size_t frames = static_cast<size_t>(seconds * rate);
    const size_t segment = static_cast<size_t>(rate / 4);
    std::vector<int16_t> x(2 * frames);
    for (size_t i = 0; i < frames; ++i) {
        const size_t k = i / segment, at = i % segment;
        const double t = static_cast<double>(i) / rate;
        double v[2] = {0.0, 0.0};
        switch (k % 4) {
            case 0: {
                const double env = std::sin(M_PI * static_cast<double>(at) / static_cast<double>(segment));
                for (double& c : v) c = 9000.0 * env * noise(rng);
                break;
            }
            case 1:
                v[0] = 6000.0 * std::sin(2.0 * M_PI * 60.0 * t) + 9000.0 * std::sin(2.0 * M_PI * 1000.0 * t);
                v[1] = 12000.0 * std::sin(2.0 * M_PI * 3100.0 * t);
                break;
            case 2:
                v[0] = v[1] = (at * 500 / static_cast<size_t>(rate)) % 2 == 0 ? 32767.0 : -32768.0;
                break;
            default:
                break;
        }
        for (int c = 0; c < 2; ++c)
            x[2 * i + c] = static_cast<int16_t>(std::lround(std::clamp(v[c], -32768.0, 32767.0)));
    }
    return x;
}

}  // namespace brevant::testing
