// The sender against models of its signals: header tones, the marker, the
// sweeps' instantaneous frequency (integrated independently), the noise
// sine on its bin; the program's layout, its end and its restart.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "tests/dsp/selftest/self_test_support.h"

namespace brevant::testing {
namespace {

// Plays the sender's program into two channels and compares it, segment by segment, with
// closed-form models of the codes. layout() rebuilds the segment boundaries from the sender's own
// step table and durations, so playback and models share one time axis; worst() then gives a
// segment's largest error as a fraction of full scale. The sweep formulas give frequency only, and
// sweepPhases() integrates them into the phase the models need. The last test needs no model: it
// compares a restarted sender with a fresh one.
constexpr double kFullScale = 32768.0;

// The exponent runs from 0.0025^0.4 = 0.091 at t = 0 to 1 at t = T, so the sweep goes from
// 60000^0.091 = 2.72 Hz to 60000 Hz. The offset 0.0025 also keeps the base positive at the
// slightly negative time where sweepPhases() starts.
double sineSweepHz(double t, double T) {
    return std::pow(60000.0, std::pow(0.0025 + 0.9975 * t / T, 0.4));
}
double squareSweepHz(double t, double T) {
    return std::pow(8000.0, std::sqrt(0.005 + 0.995 * t / T));
}
// Takes a phase in cycles within [0, 1). Pieces of a sine replace the jumps and meet the flat
// parts without a step: p = 0.025 gives sin(pi / 2) = 1, and the middle piece falls from 1 at
// 0.475 to -1 at 0.525.
double square(double p) {
    if (p < 0.025) return std::sin(20.0 * kPi * p);
    if (p > 0.475 && p < 0.525) return std::sin(20.0 * kPi * (0.5 - p));
    if (p > 0.975) return std::sin(20.0 * kPi * p - 20.0 * kPi);
    return p < 0.5 ? 1.0 : -1.0;
}

struct Segment {
    int code;
    size_t start, frames;
};

// The program's codes in order, each with the frames it takes.
std::vector<Segment> layout(const SelfTest& st) {
    std::vector<Segment> out;
    size_t at = 0;
    for (int row = 1; row < SelfTest::kRows && st.stepProgram[row][0] > 0; ++row)
        for (int i = 1; i <= st.stepProgram[row][0]; ++i) {
            const int code = st.stepProgram[row][i];
            // Whole hops only, as in playback: a 20 s code takes 431 blocks, because 430 x 2048 /
            // 44100 = 19.97 s has not yet passed 20 s.
            const size_t frames = static_cast<size_t>(codeBlocks(st.durations[code])) * kTestHop;
            out.push_back({code, at, frames});
            at += frames;
        }
    return out;
}

// Largest difference of a channel's segment from a model of sample j.
double worst(const std::vector<float>& x, const Segment& s, const std::function<double(size_t)>& model) {
    double w = 0.0;
    for (size_t j = 0; j < s.frames; ++j) w = std::max(w, std::fabs(x[s.start + j] - model(j)));
    return w / kFullScale;
}

// The phase of a sweep at the end of sample j: the integral of its
// frequency over the sample's span (midpoint rule on half-sample steps).
std::vector<double> sweepPhases(size_t frames, double T, double (*hz)(double, double)) {
    std::vector<double> phase(frames);
    // Phase in cycles, not radians. It starts at 0 half a sample before time zero, so phase[0]
    // already holds one full sample of the sweep.
    double p = 0.0;
    const double h = 1.0 / kTestRate;
    for (size_t j = 0; j < frames; ++j) {
        // [j - 0.5, j + 0.5] x h in two halves.
        p += 0.5 * h * (hz((j - 0.25) * h, T) + hz((j + 0.25) * h, T));
        phase[j] = p;
    }
    return phase;
}

TEST(SelfTestSender, EachCodeMatchesItsModelAndTheProgramEndsIdle) {
    SelfTest st(nullptr);
    st.sending = 1;
    const Played p = playProgram(st);
    const auto segments = layout(st);
    // With unequal lengths worst() would read past the end of a channel or leave played samples
    // uncompared.
    ASSERT_EQ(p.channel[0].size(), segments.back().start + segments.back().frames);
    bool firstMarker = true;
    for (const Segment& s : segments) {
        const int code = s.code;
        double left = 0.0, right = 0.0;
        if (code >= 1 && code <= 12) {
            const double f = code * 1500.0;
            auto m = [&](size_t j) { return 4096.0 * std::sin(2.0 * kPi * f * (j + 1) / kTestRate); };
            left = worst(p.channel[0], s, m);
            right = worst(p.channel[1], s, m);
        } else if (code == 13 && firstMarker) {
            // Only the first code 13 is held against the five tones; later ones match no branch
            // below.
            firstMarker = false;
            auto m = [](size_t j) {
                double v = 0.0;
                for (const double f : {1234.0, 2098.0, 3333.0, 4208.0, 5319.0})
                    v += std::sin(2.0 * kPi * f * (j + 1) / kTestRate);
                return 4096.0 * v;
            };
            left = worst(p.channel[0], s, m);
        } else if (code >= 17 && code <= 24) {
            const bool sine = code <= 22;
            const double T = sine ? 20.0 : 30.0;
            const double a[] = {4096, 8192, 16384, 32768, 32768, 32768, 4096, 32768};
            const auto phase = sweepPhases(s.frames, T, sine ? sineSweepHz : squareSweepHz);
            auto m = [&](size_t j) {
                const double q = phase[j] - std::floor(phase[j]);
                return a[code - 17] * (sine ? std::sin(2.0 * kPi * q) : square(q));
            };
            // Code 21 leaves the right channel silent and code 22 the left; the other sweeps are
            // the same in both.
            const double lm = code == 22 ? 0.0 : 1.0, rm = code == 21 ? 0.0 : 1.0;
            left = worst(p.channel[0], s, [&](size_t j) { return lm * m(j); });
            right = worst(p.channel[1], s, [&](size_t j) { return rm * m(j); });
        } else if (code == 25 || code == 26) {
            // 5000 x 4096 / 44100 = 464.4: the even bin 464, 4995.7 Hz.
            auto m = [](size_t j) { return 32768.0 * std::sin(2.0 * kPi * 464.0 * (j + 1) / 4096.0); };
            left = worst(p.channel[0], s, m);
        } else if (code != 13) {
            left = worst(p.channel[0], s, [](size_t) { return 0.0; });
        }
        EXPECT_LT(left, 1e-4) << "code " << code << " at " << s.start;
        EXPECT_LT(right, 1e-4) << "code " << code << " at " << s.start;
    }
    // After row 12 the sender stays idle.
    std::vector<float> block(2 * kTestHop);
    for (int i = 0; i < 50; ++i)
        EXPECT_FALSE(st.generateSelfTestSignal(kTestRate, kTestLength, kTestOrder, 0, 2, kTestHop,
                                               block.data(), kTestHop));
}

TEST(SelfTestSender, TheSweepsStartAndEndAtTheirFrequencies) {
    struct Case {
        double (*hz)(double, double);
        double T, start, end;
    } cases[] = {{sineSweepHz, 20.0, 2.72, 60000.0}, {squareSweepHz, 30.0, 1.89, 8000.0}};
    for (const Case& c : cases) {
        EXPECT_NEAR(c.hz(0.0, c.T), c.start, 0.005);
        EXPECT_NEAR(c.hz(c.T, c.T), c.end, 1e-6 * c.end);
    }
}

TEST(SelfTestSender, OffAndOnMidProgramRestartsAtRowOne) {
    SelfTest fresh(nullptr), st(nullptr);
    fresh.sending = 1;
    st.sending = 1;
    const Played start = playProgram(fresh, 200);
    (void)playProgram(st, 130);  // into row 2's sweep
    // The sender has to be called once while sending is 0: with the flag set back before any call,
    // it could not see that it had been off.
    st.sending = 0;
    EXPECT_TRUE(playProgram(st, 1).blocks == 0);
    st.sending = 1;
    const Played again = playProgram(st, 200);
    ASSERT_EQ(again.channel[0].size(), start.channel[0].size());
    for (size_t i = 0; i < start.channel[0].size(); ++i)
        ASSERT_EQ(again.channel[0][i], start.channel[0][i]) << i;
    // A group past the fourth switches sending off.
    std::vector<float> block(2 * kTestHop);
    EXPECT_FALSE(st.generateSelfTestSignal(kTestRate, kTestLength, kTestOrder, 4, 2, kTestHop, block.data(),
                                           kTestHop));
    EXPECT_EQ(st.sending.load(), 0);
}

}  // namespace
}  // namespace brevant::testing
