/*
 * Computes the drawing tables and default meter colours from formulas, so both exist before any
 * skin picture is read. Each meter kind gets three columns of 256 colours; the first comes from
 * column0, which shapes many kinds with the shared curves in steps. The second is normally the
 * first at half brightness and the third a flat background, while the scope kind and kind 20 have
 * their own rules.
 */
#include "ui/skin/drawing_tables.h"

#include <algorithm>
#include <cmath>

#include "ui/skin/image_sets.h"

namespace brevant::ui {

namespace {

constexpr float kHalfPi = 1.57079637f;

uint32_t rgb(int32_t r, int32_t g, int32_t b) {
    auto c = [](int32_t v) { return uint32_t(std::clamp(v, 0, 255)); };
    return c(r) << 16 | c(g) << 8 | c(b);
}

// The shift moves each channel's lowest bit into the top of the channel below; the mask removes
// it. 0x302020 becomes 0x181010.
uint32_t halved(uint32_t c) {
    return (c >> 1) & 0x7f7f7fu;
}

// Stretches 0..207 to 0..255 and clamps the rest: 100 gives 123, and 207 gives 255.75, which is
// cut to 255.
int32_t scale(float v) {
    return int32_t(std::max(0.0f, std::min(255.0f, v * (255.0f / 207.0f) + 0.75f)));
}

struct Steps {
    int32_t a1, b1, c1, ab, ab2;
};

// Both halves meet at t = 0.5 with a = 225, b = 175 and c = 75, so the curve has no jump. At i = 0
// the start values 50, 225 and 90 give a1 = 61, b1 = 220, c1 = 97 and ab2 = 173.
Steps steps(int32_t i) {
    const float t = float(i) * (1.0f / 255.0f);
    float a, b, c;
    if (t < 0.5f) {
        const float u = 2.0f * t;
        a = 50.0f + 175.0f * std::sin(u * kHalfPi);
        b = 225.0f - 50.0f * u;
        c = 90.0f - 15.0f * u;
    } else {
        const float u = 2.0f * t - 1.0f;
        a = 225.0f + 25.0f * u;
        b = 175.0f - 100.0f * (1.0f - std::sin((1.0f - u) * kHalfPi));
        c = 75.0f + 50.0f * u;
    }
    return {int32_t(a * (10.0f / 11.0f) + 16.0f), int32_t(b * (10.0f / 11.0f) + 16.0f),
            int32_t(c * (10.0f / 11.0f) + 16.0f), int32_t((a + b) * (5.0f / 11.0f) + 16.0f),
            int32_t((a + b) * (4.0f / 7.0f) + 16.0f)};
}

uint32_t column0(int32_t kind, int32_t i) {
    const Steps s = steps(i);
    switch (kind) {
        case 0:
            return 0x302020;
        case 1:
            return 0xff2020;
        case 2:
            return rgb(128 + i / 2, 192 + i / 4, i / 2);
        case 3:
            return rgb(i / 2, 128 + i / 2, 192 + i / 4);
        case 4:
            // Holds the first colour of kind 11 for the lower half, then runs through its ramp at
            // double speed: 128 maps to 0 and 255 to 254.
            return column0(11, i < 128 ? 0 : 2 * (i - 128));
        case 5:
            return 0x808080;
        case 6:
            return rgb(s.ab2, s.ab2 / 3, 0);
        case 7:
            return rgb(s.ab, s.ab, s.c1);
        case 8: {
            const float t = float(i) * (1.0f / 255.0f);
            return rgb(0x3d, int32_t(16.0f + 227.27272f * std::sin(t * kHalfPi)), 0xf7);
        }
        case 9:
            return rgb(0, s.ab2, 0);
        case 10:
        case 18:
            return rgb(s.ab2, s.ab2 / 4, s.ab2 / 4);
        case 11:
        case 19:
            return rgb(s.a1, s.b1, s.c1);
        case 12:
        case 14:
            return rgb(128 + i / 16, 64 + i / 8, i / 4);
        case 13:
            return rgb(240, 240 - i / 2, 192);
        case 15:
            return rgb(s.ab, s.ab, 0);
        case 16:
            return rgb(s.ab, 0, 0);
        case 17:
            return rgb(i / 2, i, i / 2);
        case 20:
            return rgb(192 + i / 8, 255 - i / 4, 0);
        case 21:
            return 0x404040;
        case 22:
            return 0xffff20;
        case 23:
            // Alternating bands of 16 steps: 0..15 take the second colour, 16..31 the first.
            return (i & 16) ? 0xff4020 : 0xffc020;
        case 24:
            return 0x404040;
        case 25:
            // Red 240 with green rising from 90 at step 0 to 240 at step 30, then pure green from
            // step 62.
            return i < 62 ? rgb(240, 240 - 5 * std::max(0, 30 - i), 0) : 0x00f000;
        default:
            return 0;
    }
}

// Indexed by kind, nine to a row: 0..8, 9..17 and 18..26.
constexpr uint32_t kBackground[kMeterKinds] = {
    0x404040, 0x404040, 0x404040, 0x404040, 0x404040, 0xc0c0c0, 0x404040, 0xc0c0c0, 0xc0c0c0,
    0x404040, 0x404040, 0x404040, 0xc0c0c0, 0x404040, 0xc0c0c0, 0xc0c0c0, 0x404040, 0xc0c0c0,
    0xc0c0c0, 0x404040, 0x808080, 0xf0f0f0, 0x404040, 0x404040, 0x00f000, 0x404040, 0,
};

}  // namespace

void build_drawing_tables(DrawingTables& tables) {
    for (int32_t j = 0; j < 8; ++j) {
        for (int32_t i = 0; i < 8; ++i) {
            const float fx = float(i) / 8.0f;
            const float fy = float(j) / 8.0f;
            const float w[4] = {(1.0f - fx) * (1.0f - fy), fx * (1.0f - fy), (1.0f - fx) * fy, fx * fy};
            const float m = std::max(std::max(w[0], w[1]), std::max(w[2], w[3]));
            // Dividing by a power of the largest weight keeps points between pixels from looking
            // faint. At i = j = 4 all four weights are 0.25 and each pixel gets 158; at i = j = 0
            // the single pixel's 224 is capped at 207.
            const float d = std::pow(m, 0.75f);
            for (int32_t k = 0; k < 4; ++k) {
                tables.splatTable[j][i][k] = uint8_t(std::min(207, int32_t(w[k] * 224.0f / d)));
            }
        }
    }
    for (int32_t i = 0; i < 256; ++i) {
        // Step 200 gives e = 250, hence red 125 and green 128.
        const int32_t e = std::min(255, int32_t(1.25f * float(i) + 0.75f));
        tables.envelopeColours[i] = rgb(e / 2, std::min(i, 128), 0);
    }
}

void build_default_ramps(MeterColourScheme& ramps) {
    // The size must be right before the loop, which dereferences ramp() unchecked.
    if (ramps.codes() != kMeterKinds) ramps.resize(kMeterKinds);
    for (int32_t kind = 0; kind < kMeterKinds; ++kind) {
        MeterColourScheme::Ramp& c0 = *ramps.ramp(kind, 0);
        MeterColourScheme::Ramp& c1 = *ramps.ramp(kind, 1);
        MeterColourScheme::Ramp& c2 = *ramps.ramp(kind, 2);
        for (int32_t i = 0; i < 256; ++i) {
            if (kind == kScopeKind) {
                const int32_t b0 = scale(float(i));
                const int32_t g0 =
                    scale(float(int32_t(std::max(0.0f, 0.91015625f * float(std::max(0, i - 20))))));
                // Red starts after step 100, peaks at 50 at step 160 and is back to 0 by step 192.
                const int32_t r0 =
                    scale(float(int32_t(std::max(0.0f, 0.66796875f * float(std::max(0, i - 100)) -
                                                           1.953125f * float(std::max(0, i - 160))))));
                c0[i] = rgb(r0, g0, b0);
                c1[i] = rgb(b0, 0, 0);
                c2[i] = rgb(std::max(0, b0 - r0), std::max(0, b0 - g0) / 2, 0);
            } else if (kind == 20) {
                c0[i] = column0(kind, i);
                c1[i] = 0xff4040;
                c2[i] = 0x808080;
            } else {
                c0[i] = column0(kind, i);
                c1[i] = halved(c0[i]);
                c2[i] = kBackground[kind];
            }
        }
    }
}

}  // namespace brevant::ui
