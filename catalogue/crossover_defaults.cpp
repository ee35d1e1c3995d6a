/*
 * Derives per-band defaults for one of three processors from its band count and centre
 * frequencies, taken from a fixed row or from the current settings. The table path then resets the
 * elements to those defaults; the other path leaves their values alone. Each default must be set
 * before its reset, which reads it.
 */
#include "catalogue/crossover_defaults.h"

#include <algorithm>
#include <cmath>

#include "params/params.h"

namespace brevant {

namespace {

// Each id but the count is the first of a run, indexed by band; -1 makes the loop skip that
// setting.
struct Processor {
    int32_t bandCount;
    int32_t centre;      // band b: centre + b
    int32_t rmsBlock;    // -1: none
    int32_t distortion;  // -1: none
};

constexpr Processor kMultiband3{829, 833, 2661, 2507};
constexpr Processor kMultiband5{3193, 3207, -1, -1};
constexpr Processor kRavodud{2178, 2204, 2621, -1};

// Centre frequencies in Hz by band count (row c - 1 holds c values).
constexpr float kCentres[10][10] = {
    {40},
    {40, 15000},
    {40, 860, 15000},
    {40, 330, 2240, 15000},
    {40, 210, 860, 3600, 15000},
    {40, 160, 490, 1530, 4800, 15000},
    {40, 130, 330, 860, 2240, 5800, 15000},
    {40, 110, 250, 570, 1300, 2940, 6640, 15000},
    {40, 100, 210, 420, 850, 1750, 3600, 7350, 15000},
    {40, 90, 190, 375, 750, 1500, 3000, 6000, 11000, 15000},
};
// Replaces the nine-band row for the Ravodud processor only; its other counts use the shared rows.
constexpr float kRavodudNine[9] = {26, 59, 131, 296, 677, 1575, 3471, 7388, 14765};

// Null when the id is absent or no PFloat, so callers test the result.
PFloat* floatAt(ParamList& list, int32_t id) {
    return dynamic_cast<PFloat*>(list.find(id));
}

}  // namespace

void setDefaultCrossovers(ParamList& list, bool useTables, bool ravodud, bool keepFrequencies,
                          bool multiband5) {
    const Processor& p = ravodud ? kRavodud : multiband5 ? kMultiband5 : kMultiband3;
    auto* countElement = dynamic_cast<PInt*>(list.find(p.bandCount));
    if (countElement == nullptr) return;
    const int c = static_cast<int>(countElement->getValue());
    float v[10] = {};
    float f = 0.0f;
    float g = 0.0f;
    if (useTables) {
        if (c >= 1 && c <= 10) {
            const float* row = c == 9 && ravodud ? kRavodudNine : kCentres[c - 1];
            for (int i = 0; i < c; ++i) v[i] = row[i];
            // The ratio spans 50 to 15000 Hz whichever row was chosen, although the rows start
            // lower.
            f = 50.0f;
            g = 15000.0f;
        }
    } else {
        const int used = std::clamp(c, 0, 10);
        for (int i = 0; i < used; ++i) {
            // Only nine centre elements are addressed, so a tenth slot stays 0.
            const PFloat* centre = i < 9 ? floatAt(list, p.centre + i) : nullptr;
            v[i] = centre != nullptr ? centre->getValue() : 0.0f;
        }
        f = v[0];
        g = v[std::clamp(c - 1, 0, 9)];
    }
    const int n = c >= 2 ? c - 1 : 1;
    // Geometric step between neighbouring bands: five table bands give 300^(1/4), about 4.16.
    const float h = std::pow(g / f, 1.0f / static_cast<float>(n));
    // A first or last centre of 0 (its range allows it) or one that is not
    // finite gives no band ratio: the block sizes keep their defaults.
    const bool ratio = f > 0.0f && g > 0.0f && std::isfinite(h) && h > 0.0f;
    // Spreads unused bands evenly towards 24000 Hz: with five table bands s is 1800, so band 5
    // gets 16800 and band 8 gets 22200. At ten bands the divisor is 0, but s then goes unused.
    const float s = (24000.0f - g) / static_cast<float>(10 - c);
    const int last = std::clamp(c - 1, 0, 9);
    for (int i = 0; i < 9; ++i) {
        const float x = i < c ? v[i] : v[last] + static_cast<float>(i - c + 1) * s;
        PFloat* centre = floatAt(list, p.centre + i);
        if (centre != nullptr && std::isfinite(x)) centre->setDefault(x);
        PFloat* rms = p.rmsBlock >= 0 ? floatAt(list, p.rmsBlock + i) : nullptr;
        // With that 4.16, a centre of 860 Hz gives about 6.8, while 40 Hz would give 106 and is
        // capped at 40.
        const float block = std::min(40.0f, 1000.0f * h / x + 2.0f);
        if (rms != nullptr && ratio && std::isfinite(block)) rms->setDefault(block);
        PFloat* distortion = p.distortion >= 0 && i < c ? floatAt(list, p.distortion + i) : nullptr;
        // Proportional to frequency within limits: 210 Hz gives 0.013, and from 640 Hz up it stays
        // at 0.04.
        if (distortion != nullptr && std::isfinite(v[i]))
            distortion->setDefault(std::max(0.002f, std::min(0.04f, v[i] * 0.0000625f)));
        if (!useTables) continue;
        if (centre != nullptr && !keepFrequencies) centre->resetTo(kResetDefault);
        if (rms != nullptr) rms->resetTo(kResetDefault);
        if (p.distortion >= 0) {
            // Looked up again because `distortion` is null for bands beyond the count, which are
            // reset too.
            if (PFloat* d = floatAt(list, p.distortion + i)) d->resetTo(kResetDefault);
        }
    }
}

void setAllDefaultCrossovers(ParamList& list, bool useTables) {
    setDefaultCrossovers(list, useTables, false, false, false);
    setDefaultCrossovers(list, useTables, false, false, true);
    setDefaultCrossovers(list, useTables, true, false, false);
}

}  // namespace brevant
