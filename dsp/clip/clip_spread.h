// The spread of a bass bin's level onto its 3rd, 5th, 7th and 9th harmonics.
#pragma once

#include <algorithm>

namespace brevant::clip_spread {

// Weights of the harmonic spread by offset from the centre, centre first.
struct Spread {
    int harmonic;
    int reach;
    float weight[10];
};
inline constexpr Spread kSpread[4] = {
    {3, 3, {1.0f / 3, 1.0f / 3, 1.0f / 6, 1.0f / 12}},
    {5, 5, {1.0f / 6, 1.0f / 6, 0.15f, 0.11666667f, 0.05f, 1.0f / 60}},
    {7, 7, {1.0f / 9, 1.0f / 9, 1.0f / 9, 0.1f, 1.0f / 15, 2.0f / 45, 1.0f / 45, 1.0f / 90}},
    {9,
     9,
     {1.0f / 12, 1.0f / 12, 1.0f / 12, 1.0f / 12, 0.075f, 0.0625f, 0.045833334f, 0.029166667f, 1.0f / 60,
      1.0f / 120}},
};

// a times the spread around the harmonics of bin m into harmonics[0 .. top];
// positions past top are skipped.
inline void spreadHarmonics(float* harmonics, int top, int m, float a) {
    for (const Spread& s : kSpread) {
        const int centre = s.harmonic * m;
        for (int o = -s.reach; o <= s.reach; ++o) {
            const int j = centre + o;
            if (j < 0 || j > top) continue;
            harmonics[j] = std::max(harmonics[j], a * s.weight[o < 0 ? -o : o]);
        }
    }
}

}  // namespace brevant::clip_spread
