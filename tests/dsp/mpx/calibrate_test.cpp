// Transmitter calibration signals: point tones, channel modes, the gain and
// phase table and the fixed-frequency test waveforms.
#include "dsp/mpx/calibrate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/stage/block_geometry.h"
#include "platform/fft/fft.h"
#include "tests/dsp/mpx/measure.h"

namespace brevant {
namespace {

using testing::angleDiff;
using testing::kPi;
using testing::lockIn;

constexpr int kStride = 24576;
constexpr double kRate = 192000.0;

struct Bench {
    explicit Bench(int length = 8192, int overlap = 0) {
        EXPECT_TRUE(init_fft());
        desc.exponent = 13;
        desc.length = length;
        desc.overlap = overlap;
        desc.rate = static_cast<float>(kRate);
        planes.assign(2 * kStride, 0.0f);
        cal = std::make_unique<Calibrate>(context.context(), &settings);
    }
    void tone() { cal->generateTone(desc, planes.data(), kStride, 2, 1.0f); }
    const float* channel(int c) const { return planes.data() + c * kStride; }
    double at(int c, double hz, int n = 8192) const { return lockIn(channel(c), n, hz, kRate).amplitude; }

    CalibrationSettings settings;
    OwnedStageContext context{false};
    std::unique_ptr<Calibrate> cal;
    BlockDesc desc;
    std::vector<float> planes;
};

TEST(CalibrateTone, ChannelModesShapeTheSecondChannel) {
    struct Case {
        int point, mode;
        double hz;
        double second;  // channel 1 against channel 0
    };
    const Case cases[] = {{11, 1, 19000.0, 1.0}, {11, 3, 19000.0, -1.0}, {13, 2, 10000.0, 0.0},
                          {13, 1, 28000.0, 1.0}, {17, 4, 10000.0, 0.0},  {9, 5, 5120.0, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point * 10 + c.mode);
        Bench b;
        b.settings.pointIndex = c.point;
        b.settings.channelMode = c.mode;
        b.tone();
        // 8,192 samples hold whole periods only for some points: measure over
        // the whole block, where leakage stays far below the tolerance.
        EXPECT_NEAR(b.at(0, c.hz), 32767.0, 32767.0 * 0.01);
        for (int i = 0; i < 8192; ++i)
            ASSERT_FLOAT_EQ(b.channel(1)[i], static_cast<float>(c.second * b.channel(0)[i]));
    }
}

TEST(CalibrateTone, EveryPointAtItsFrequencyFoldedOutsideModeOne) {
    for (int mode : {1, 2}) {
        for (int point = 1; point < Calibrate::kPoints; ++point) {
            SCOPED_TRACE(mode * 100 + point);
            Bench b(16384);
            b.desc.exponent = 14;
            b.settings.pointIndex = point;
            b.settings.channelMode = mode;
            b.tone();
            double f = Calibrate::pointFrequency(point);
            if (mode != 1 && f >= 23000.0 && f <= 53000.0) f = std::fabs(38000.0 - f);
            if (f < 100.0) continue;  // too few periods in one block to measure
            EXPECT_NEAR(b.at(0, f, 16384), 32767.0, 32767.0 * 0.01);
        }
    }
}

// Channel mode -1 silences the second channel and leaves the first alone.
TEST(CalibrateTone, ModeMinusOneSilencesOnlyTheSecondChannel) {
    Bench b;
    b.planes.assign(2 * kStride, 1000.0f);
    b.settings.pointIndex = 9;
    b.settings.channelMode = -1;
    b.tone();
    for (int i = 0; i < 8192; ++i) {
        ASSERT_EQ(b.channel(0)[i], 1000.0f) << i;
        ASSERT_EQ(b.channel(1)[i], 0.0f) << i;
    }
}

// The tone's level is what the mix leaves, times the rate ratio.
TEST(CalibrateTone, LevelIsTheMixRemainderTimesTheRateRatio) {
    Bench b;
    b.settings.pointIndex = 9;  // 5,120 Hz
    b.settings.channelMode = 1;
    b.cal->mix = 0.25f;
    b.cal->generateTone(b.desc, b.planes.data(), kStride, 2, 0.5f);
    EXPECT_NEAR(b.at(0, 5120.0) / (32767.0 * 0.75 * 0.5), 1.0, 0.01);
}

TEST(CalibrateTone, AtOrAboveHalfTheRateIsAConstant) {
    Bench b;
    b.desc.rate = 96000.0f;
    b.settings.pointIndex = 19;  // 57,000 Hz
    b.settings.channelMode = 1;
    b.tone();
    for (int i = 0; i < 8192; ++i)
        ASSERT_FLOAT_EQ(b.channel(0)[i], static_cast<float>(std::sin(0.707) * 32767.0));
}

// The next block starts where this one's overlap begins, or right after
// it without overlap: the tone and the test waveform go on from there.
TEST(CalibrateTone, ConsecutiveBlocksContinueTheToneAndTheWaveform) {
    for (const int overlap : {2048, 0}) {
        SCOPED_TRACE(overlap);
        const int hop = 8192 - overlap;
        // Two blocks against one long one that holds both.
        Bench whole(8192 + hop, 0), parts(8192, overlap);
        for (Bench* x : {&whole, &parts}) {
            x->settings.pointIndex = 10;
            x->settings.channelMode = 1;
            x->settings.waveform = 3;
        }
        const auto compare = [&](const std::vector<float>& first) {
            for (int j = 0; j < 8192; ++j) {
                ASSERT_EQ(first[static_cast<size_t>(j)], whole.channel(0)[j]) << j;
                ASSERT_EQ(parts.channel(0)[j], whole.channel(0)[hop + j]) << j;
            }
        };
        whole.tone();
        parts.tone();
        std::vector<float> first(parts.channel(0), parts.channel(0) + 8192);
        parts.tone();
        compare(first);

        for (Bench* x : {&whole, &parts}) x->settings.testToneOn = true;
        whole.cal->testWaveform(whole.desc, whole.planes.data(), kStride, 2, 8192 + hop, 0, 0.5f);
        parts.cal->testWaveform(parts.desc, parts.planes.data(), kStride, 2, 8192, overlap, 0.5f);
        first.assign(parts.channel(0), parts.channel(0) + 8192);
        parts.cal->testWaveform(parts.desc, parts.planes.data(), kStride, 2, 8192, overlap, 0.5f);
        compare(first);
    }
}

// Tones at bin centres through the gain and phase table, against the linear
// interpolation between the calibration points computed here, in the plain
// mode and in the modes that turn the pilot's phase or leave out one
// sideband of the subcarrier.
TEST(CalibrateResponse, GainAndPhaseFollowTheInterpolatedTable) {
    struct Mode {
        int mode, point;
    };
    for (const Mode mode : {Mode{0, 0}, Mode{3, 0}, Mode{4, 0}, Mode{5, 0}, Mode{-1, -2}, Mode{-1, -3}}) {
        SCOPED_TRACE(mode.mode * 10 + mode.point);
        Bench b;
        b.settings.channelMode = mode.mode;
        b.settings.pointIndex = mode.point;
        for (int k = 1; k <= 19; ++k) {
            b.settings.volume[static_cast<size_t>(k)] = 0.5f + 0.05f * k;
            b.settings.phase[static_cast<size_t>(k)] = 0.02f * k - 0.1f;
        }
        const int e = 13, n = 1 << e;
        const double bin = kRate / n;
        auto table = [&](double hz, bool gain) {
            double f[21], v[21];
            for (int k = 0; k < 20; ++k) f[k] = Calibrate::pointFrequency(k);
            f[20] = 192000.0;
            for (int k = 0; k <= 20; ++k) {
                const int src = std::clamp(k, 1, 19);
                v[k] = gain ? b.settings.volume[static_cast<size_t>(src)]
                            : b.settings.phase[static_cast<size_t>(src)];
            }
            const bool upperOff = mode.mode == 4 || mode.point == -2,
                       lowerOff = mode.mode == 5 || mode.point == -3;
            if (!gain && mode.mode == 3) {
                v[11] += 0.25;  // the pilot a quarter turn on
                for (int k = 14; k <= 17; ++k) v[k] = 0.0;
            }
            if (gain && (upperOff || lowerOff)) {
                for (int k = 12; k <= 14; ++k) v[k] = upperOff ? 2.0 * v[k] : 0.0;
                for (int k = 16; k <= 18; ++k) v[k] = lowerOff ? 2.0 * v[k] : 0.0;
            }
            for (int k = 0; k < 20; ++k) {
                const int lo = static_cast<int>(std::min(n / 2.0, f[k] * n / kRate));
                const int hi = static_cast<int>(std::min(n / 2.0, f[k + 1] * n / kRate));
                const int j = static_cast<int>(std::lround(hz / bin));
                if (j >= lo && j < hi) {
                    const double t = static_cast<double>(j - lo) / (hi - lo);
                    return v[k] * (1.0 - t) + v[k + 1] * t;
                }
            }
            return 0.0;
        };
        std::vector<float> in(static_cast<size_t>(n)), out(static_cast<size_t>(n) + 2);
        for (int j : {3, 9, 40, 200, 700, 1000, 1500, 1700, 1900, 2300, 2600}) {
            SCOPED_TRACE(j);
            const double hz = j * bin;
            for (int i = 0; i < n; ++i)
                in[static_cast<size_t>(i)] = static_cast<float>(std::sin(2.0 * kPi * j * i / n));
            b.cal->applyResponse(e, static_cast<float>(kRate), in.data(), out.data());
            const testing::Tone t = lockIn(out.data(), n, hz, kRate);
            const double gain = table(hz, true);
            if (gain < 1e-9) {
                EXPECT_LT(t.amplitude, 1e-5);
                continue;
            }
            EXPECT_NEAR(testing::dB(t.amplitude / gain), 0.0, 0.01);
            EXPECT_NEAR(angleDiff(t.phaseDeg, -180.0 * table(hz, false)), 0.0, 0.1);
        }
    }
}

TEST(CalibrateWaveform, FixedFrequencyTypesAtTheirFrequencies) {
    struct Case {
        int type;
        double hz;
    };
    const Case cases[] = {{3, 400.0}, {4, 5023.11}, {5, 6360.78}, {6, 8665.62}, {7, 13587.0}, {8, 31189.4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Bench b(65536);
        b.planes.assign(2 * 65536, 0.0f);
        b.settings.testToneOn = true;
        b.settings.waveform = c.type;
        b.settings.testToneHz = 1000.0f;  // not used by these types
        b.cal->testWaveform(b.desc, b.planes.data(), 65536, 2, 65536, 0, 0.5f);
        const testing::Tone t = lockIn(b.planes.data(), 65536, c.hz, kRate);
        EXPECT_NEAR(t.amplitude, 0.5 * 32767.0, 0.5 * 32767.0 * 0.01);
        EXPECT_LT(lockIn(b.planes.data(), 65536, 1000.0, kRate).amplitude, 200.0);
    }
}

// The square at 100 Hz: flat at full scale times the level between its
// edges, with the fundamental of a square, 4 / pi of its height; the
// transmitter's test flag scales it by half the third gain.
TEST(CalibrateWaveform, SquareHasTheFundamentalOfASquare) {
    for (const bool flag : {false, true}) {
        SCOPED_TRACE(flag);
        Bench b(65536);
        b.planes.assign(2 * 65536, 0.0f);
        b.settings.testToneOn = true;
        b.settings.waveform = 2;
        b.settings.testToneHz = 100.0f;
        b.cal->testFlag = flag ? 1 : 0;
        b.cal->thirdGain = 0.6f;
        b.cal->testWaveform(b.desc, b.planes.data(), 65536, 2, 65536, 0, 0.5f);
        const double height = 0.5 * 32767.0 * (flag ? 0.3 : 1.0);
        const int periods = 34 * 1920;  // whole periods of 100 Hz
        EXPECT_NEAR(lockIn(b.planes.data(), periods, 100.0, kRate).amplitude / (4.0 / kPi * height), 1.0,
                    0.01);
        int flat = 0;
        for (int i = 0; i < periods; ++i)
            flat += std::fabs(std::fabs(b.planes[static_cast<size_t>(i)]) - height) < 0.01;
        EXPECT_GT(flat, periods * 9 / 10);
    }
}

// The smooth square at 100 Hz: sine-shaped edges over a twentieth of the
// period each, flat at the top and the bottom in between.
TEST(CalibrateWaveform, SmoothSquareSpendsATenthOfItsPeriodOnItsEdges) {
    Bench b(65536);
    b.planes.assign(2 * 65536, 0.0f);
    b.settings.testToneOn = true;
    b.settings.waveform = 1;
    b.settings.testToneHz = 100.0f;
    b.cal->testWaveform(b.desc, b.planes.data(), 65536, 2, 65536, 0, 0.5f);
    const int periods = 34 * 1920;
    int edge = 0;
    for (int i = 0; i < periods; ++i)
        edge += std::fabs(b.planes[static_cast<size_t>(i)]) < 0.5 * 32767.0 - 0.01;
    EXPECT_NEAR(static_cast<double>(edge) / periods, 0.1, 0.002);
}

// The band-limited square between its flat parts: the sine plus its odd
// harmonics up to the harmonic limit, tapered, computed here in double.
TEST(CalibrateWaveform, BandLimitedSquareIsItsTaperedHarmonicSum) {
    for (const double hz : {2000.0, 1920.0, 1000.0}) {  // limits 48, 50 and 96
        SCOPED_TRACE(hz);
        Bench b;
        b.settings.testToneOn = true;
        b.settings.waveform = 2;
        b.settings.testToneHz = static_cast<float>(hz);
        b.cal->testWaveform(b.desc, b.planes.data(), kStride, 2, 8192, 0, 0.5f);
        const int h = static_cast<int>(kRate / hz) / 2;
        const double threshold = std::max(0.025, std::min(1.0, 2.0 * (1.0 - 0.1 * std::log2(h))));
        const float step = static_cast<float>(hz / kRate);
        float phase = 0.0f;
        for (int i = 0; i < 8192; ++i) {
            phase += step;
            if (phase > 1.0f) phase -= 1.0f;
            const double l = 2.0 * kPi * phase, sine = std::sin(l);
            double x = sine > threshold ? 1.0 : sine < -threshold ? -1.0 : sine;
            if (std::fabs(sine) <= threshold) {
                for (int k = 1; k <= (h - 2) / 2; ++k) {
                    const double taper = h > 50 ? 1.0 - 2.0 * k / h : std::pow(1.0 - 2.0 * k / h, 2);
                    x += std::sin((2 * k + 1) * l) / (2 * k + 1) * taper;
                }
            }
            const double expected = 0.5 * 32767.0 * std::clamp(x * 4.0 / kPi, -1.0, 1.0);
            ASSERT_NEAR(b.planes[static_cast<size_t>(i)], expected, 0.05) << i;
        }
    }
}

// The sawtooths at 100 Hz: from -q to +p (the negative and positive levels)
// with rounded corners, after a pause at zero over the first tenth of each
// period.
TEST(CalibrateWaveform, SawtoothsSpanTheirLevelsAfterAPause) {
    struct Case {
        int type;
        float positive, negative;
    };
    for (const Case c :
         {Case{9, 1.0f, 0.5f}, Case{9, 0.6f, 1.0f}, Case{10, 1.0f, 1.0f}, Case{10, 0.8f, 0.4f}}) {
        SCOPED_TRACE(c.type * 100 + static_cast<int>(c.positive * 10) * 10 +
                     static_cast<int>(c.negative * 10));
        Bench b(65536);
        b.planes.assign(2 * 65536, 0.0f);
        b.settings.testToneOn = true;
        b.settings.waveform = c.type;
        b.settings.testToneHz = 100.0f;
        b.cal->positiveLevel = c.positive;
        b.cal->negativeLevel = c.negative;
        b.cal->testWaveform(b.desc, b.planes.data(), 65536, 2, 65536, 0, 0.5f);
        const int periods = 34 * 1920;
        const float* x = b.planes.data();
        const auto [lo, hi] = std::minmax_element(x, x + periods);
        // The rounded corners come within 4 % of the levels, and nothing goes beyond.
        const double top = 0.5 * 32767.0 * c.positive, bottom = -0.5 * 32767.0 * c.negative;
        EXPECT_LE(*hi, top + 0.01);
        EXPECT_GT(*hi, 0.96 * top);
        EXPECT_GE(*lo, bottom - 0.01);
        EXPECT_LT(*lo, 0.96 * bottom);
        const int pause = static_cast<int>(std::count(x, x + periods, 0.0f));
        EXPECT_NEAR(static_cast<double>(pause) / periods, 0.1, 0.002);
    }
}

TEST(CalibrateWaveform, OffWithoutTheTestSwitch) {
    Bench b;
    b.planes.assign(2 * kStride, 1.0f);
    b.settings.testToneOn = false;
    b.cal->testWaveform(b.desc, b.planes.data(), kStride, 2, 8192, 0, 0.5f);
    for (int i = 0; i < 8192; ++i) ASSERT_EQ(b.planes[static_cast<size_t>(i)], 1.0f);
}

}  // namespace
}  // namespace brevant
