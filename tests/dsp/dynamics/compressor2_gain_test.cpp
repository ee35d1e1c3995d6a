// The band gain computer: its state machine's edge cases, calls in chunks and
// across overlapping blocks, and the specialised loops against the single
// loop with the tests inside.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <vector>

#include "tests/dsp/dynamics/compressor2_test_util.h"

namespace brevant {
namespace {

using testing::Compressor2Records;
using testing::SlotAreas;
using testing::StageBench;

constexpr float kRate = 48000.0f;

// Fills the half-open range, so the element at `to` keeps its value.
void fill(float* x, int from, int to, float v) {
    for (int i = from; i < to; ++i) x[i] = v;
}

// Gain of ratio P at level x over threshold t above the knee: (t/x)^(1 - 1/P).
double staticGain(double t, double x, double P) {
    // The reference curve for the settled gain. With threshold 4096, level 16384 and ratio 4 it is
    // 0.25 to the power 0.75, about 0.354 or -9 dB: 12 dB over becomes 3 dB over. Below the
    // threshold the power exceeds 1 and the cap returns 1.
    return std::min(1.0, std::pow(t / x, 1.0 - 1.0 / P));
}

// The setup fills in the records before the compressor is prepared from them; the check then gets
// a fresh compressor and a set of level areas of its own.
struct EdgeCase {
    const char* name;
    std::function<void(Compressor2Records&)> setup;
    std::function<void(Compressor2&, SlotAreas&)> check;
};

TEST(Compressor2Gain, EdgeCases) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const EdgeCase cases[] = {
        {"an empty range changes no gains and stores the resumed state",
         [](Compressor2Records& r) { r.plainCurve(4096.0f, 4.0f); },
         [](Compressor2& c, SlotAreas& lv) {
             testing::fillBurstLevels(lv.slot(0), 4096, 3000.0f, 1);
             c.compute_gain_block(lv.data.data(), 0, nullptr, 0, 300, 1.0f);
             // Copies, not references: the next call writes the same slot, and a reference would
             // compare the state with itself.
             const Compressor2State at300 = c.lookahead[0];
             const Compressor2State before = c.committed[0];
             std::vector<float> gains(c.rawGains, c.rawGains + kPlaneStride);
             // Sample 300 is not the commit index, so the committed state must stay as it was, and
             // the look-ahead state is loaded and stored back unchanged.
             c.compute_gain_block(lv.data.data(), 0, nullptr, 300, 300, 1.0f);
             EXPECT_TRUE(testing::sameState(c.lookahead[0], at300));
             EXPECT_TRUE(testing::sameState(c.committed[0], before));
             EXPECT_EQ(std::memcmp(gains.data(), c.rawGains, sizeof(float) * kPlaneStride), 0);
             // Ending on the commit index also commits.
             c.compute_gain_block(lv.data.data(), 0, nullptr, 300, c.commitIndex, 1.0f);
             // The call before this ended on the commit index, so this is the state that belongs
             // there. The empty call below starts and ends on that index and must leave the same
             // state committed.
             const Compressor2State atCommit = c.lookahead[0];
             c.compute_gain_block(lv.data.data(), 0, nullptr, c.commitIndex, c.commitIndex, 1.0f);
             EXPECT_TRUE(testing::sameState(c.committed[0], atCommit));
         }},
        {"a first call after reset starts from the reset state",
         [](Compressor2Records& r) { r.plainCurve(1000.0f, 4.0f); },
         [](Compressor2& c, SlotAreas& lv) {
             // An empty range at sample 0 loads the slot's starting state into the look-ahead
             // without taking a single level, which makes the reset values readable.
             c.compute_gain_block(lv.data.data(), 1, nullptr, 0, 0, 1.0f);
             const Compressor2State& s = c.lookahead[1];
             EXPECT_EQ(s.level, 4096.0f);
             EXPECT_EQ(s.velocity, 0.0f);
             EXPECT_EQ(s.attackOil, 0.0f);
             EXPECT_EQ(s.releaseOil, 0.0f);
             EXPECT_EQ(s.curveGain, 1.0f);
             EXPECT_EQ(s.heldGain, 1.0f);
         }},
        {"a floor above 4096 raises the starting level",
         [](Compressor2Records& r) { r.plainCurve(20000.0f, 4.0f); },
         [](Compressor2& c, SlotAreas& lv) {
             // The starting level is the larger of 4096 and the curve's 20000; the case above,
             // with 1000, shows the other side.
             c.compute_gain_block(lv.data.data(), 0, nullptr, 0, 0, 1.0f);
             EXPECT_EQ(c.lookahead[0].level, 20000.0f);
         }},
        {"a constant level above the knee settles the level and its gain",
         [](Compressor2Records& r) {
             r.plainCurve(4096.0f, 4.0f);
             r.band.knee = 3.0f;
         },
         [](Compressor2& c, SlotAreas& lv) {
             const float x = 4.0f * 4096.0f;  // 12 dB over, beyond the 3 dB knee
             fill(lv.slot(0), 0, kPlaneStride, x);
             // Every pass starts at 0 and ends on the commit index, so it resumes where the last
             // one stopped. Forty passes of 2048 samples make about 1.7 s of unbroken constant
             // level.
             for (int b = 0; b < 40; ++b)
                 c.compute_gain_block(lv.data.data(), 0, nullptr, 0, c.commitIndex, 1.0f);
             EXPECT_NEAR(c.committed[0].level / x, 1.0, 1e-3);
             const double g = staticGain(4096.0, x, 4.0);
             // Compared in decibels: the last gain before the commit index may be 0.1 dB off the
             // curve.
             EXPECT_NEAR(std::log10(c.rawGains[c.commitIndex - 1] / g) * 20.0, 0.0, 0.1);
         }},
        {"the hold window keeps the gain within its range",
         [](Compressor2Records& r) {
             r.plainCurve(4096.0f, 4.0f);
             r.comp.window = 3.0f;
         },
         [](Compressor2& c, SlotAreas& lv) {
             const float x = 4.0f * 4096.0f;
             fill(lv.slot(0), 0, kPlaneStride, x);
             for (int b = 0; b < 40; ++b)
                 c.compute_gain_block(lv.data.data(), 0, nullptr, 0, c.commitIndex, 1.0f);
             // The factor is 10^0.075, about 1.19 or 1.5 dB. Its square is 3 dB, the whole width
             // of the window.
             const double g = staticGain(4096.0, x, 4.0), range = std::pow(10.0, 0.025 * 3.0);
             const double raw = c.rawGains[c.commitIndex - 1];
             // A held gain need not reach the curve. It may rest anywhere from the curve's value
             // up to 3 dB above it, with 0.1% allowed for rounding on both sides.
             EXPECT_GE(raw, g * 0.999);
             EXPECT_LE(raw, g * range * range * 1.001);
         }},
        {"below the gate stop the level cannot fall and the gain is held",
         [](Compressor2Records& r) {
             r.plainCurve(1000.0f, 4.0f);
             r.comp.releaseGateStop = 2000.0f;
             r.band.gateHigh = 3000.0f;
         },
         [](Compressor2& c, SlotAreas& lv) {
             // The levels lie far under the stop of 2000, while the state starts at 4096 after the
             // reset. An ungated release would pull the level down towards 100; here it must stay
             // at exactly 4096.
             fill(lv.slot(0), 0, kPlaneStride, 100.0f);
             c.compute_gain_block(lv.data.data(), 0, nullptr, 0, 4096, 1.0f);
             EXPECT_EQ(c.lookahead[0].level, 4096.0f);
             // The gain belongs to the held level and not to the input: threshold 1000 at 4096
             // with ratio 4 gives about 0.35.
             const double g = staticGain(1000.0, 4096.0, 4.0);
             for (int i = 0; i < 4096; ++i) ASSERT_NEAR(c.rawGains[i], g, 2e-3 * g) << i;
         }},
        {"a call from inside the block resumes the look-ahead state",
         [](Compressor2Records& r) { r.plainCurve(2000.0f, 3.0f); },
         [](Compressor2& c, SlotAreas& lv) {
             testing::fillBurstLevels(lv.slot(0), 4096, 3000.0f, 2);
             c.compute_gain_block(lv.data.data(), 0, nullptr, 0, 1500, 1.0f);
             std::vector<float> whole(c.rawGains, c.rawGains + 1500);
             // Starting at 0 reloads the committed state. The first run ended at 1500, before the
             // commit index of 2048, so it committed nothing and this run begins from the same
             // state.
             c.compute_gain_block(lv.data.data(), 0, nullptr, 0, 1000, 1.0f);
             // Planted so that a resumed call that wrongly read the committed state would give
             // different gains.
             c.committed[0].level = 12345.0f;  // not what a resumed look-ahead reads
             c.compute_gain_block(lv.data.data(), 0, nullptr, 1000, 1500, 1.0f);
             EXPECT_EQ(std::memcmp(whole.data(), c.rawGains, sizeof(float) * 1500), 0);
         }},
        {"without modulation the activity is the gate factor",
         [](Compressor2Records& r) {
             r.plainCurve(2000.0f, 3.0f);
             r.band.gateHigh = 512.0f;  // gate on, stop 0
         },
         [](Compressor2& c, SlotAreas& lv) {
             fill(lv.slot(0), 0, kPlaneStride, 200.0f);
             c.compute_gain_block(lv.data.data(), 0, nullptr, 0, 4096, 1.0f);
             // The committed state is the one at sample 2048, though the call ran to 4096, so the
             // activity is expected to belong to the commit index.
             const double a = std::min(1.0, c.committed[0].gateLevel / 512.0);
             // Guards against a gate level near zero, with which the comparison below would prove
             // little. The input of 200 against 512 leaves the factor below 1.
             EXPECT_GT(a, 0.2);
             EXPECT_NEAR(c.activity[0], a, 1e-6);
             std::vector<float> half(kPlaneStride, 0.5f);
             c.compute_gain_block(lv.data.data(), 0, half.data(), 0, 4096, 1.0f);
             // The second call resumed from the commit and moved the gate level on, so the factor
             // is taken anew instead of reusing the value from before.
             EXPECT_NEAR(c.activity[0], 0.5 * std::min(1.0, c.committed[0].gateLevel / 512.0), 1e-6);
         }},
        {"a non-finite committed state restarts the slot",
         [](Compressor2Records& r) { r.plainCurve(1000.0f, 4.0f); },
         [nan](Compressor2& c, SlotAreas& lv) {
             c.committed[2].velocity = nan;
             // A finite level beside the broken velocity: the slot must restart as a whole, with
             // the level back at 4096, and not just have the bad field replaced.
             c.committed[2].level = 9000.0f;
             c.compute_gain_block(lv.data.data(), 2, nullptr, 0, 0, 1.0f);
             EXPECT_EQ(c.lookahead[2].level, 4096.0f);
             EXPECT_EQ(c.lookahead[2].velocity, 0.0f);
         }},
        {"NaN and infinite levels keep the gains in range and pass",
         [](Compressor2Records& r) {
             r.plainCurve(1000.0f, 4.0f);
             // Exponential release, both speed limits and the cap are switched on together, so the
             // bad levels pass through more of the arithmetic than a plain curve would use.
             r.comp.exponentialRelease = 0.5f;
             r.comp.maxAttackSpeed = 20.0f;
             r.comp.maxReleaseSpeed = 20.0f;
             r.band.detectorCap = 1;
             r.band.peakCeiling = 8000.0f;
         },
         [nan, inf](Compressor2& c, SlotAreas& lv) {
             testing::fillBurstLevels(lv.slot(0), 4096, 3000.0f, 3);
             // The NaN lies before the commit index and can reach the committed state; the
             // infinity at 2500 lies after it and can touch the look-ahead part alone.
             lv.slot(0)[100] = nan;
             lv.slot(0)[2500] = inf;
             // The first pass meets the bad values. The refill at the end of the loop body
             // replaces them with ordinary bursts, so the later passes show whether the state
             // recovers.
             for (int b = 0; b < 3; ++b) {
                 c.compute_gain_block(lv.data.data(), 0, nullptr, 0, 4096, 1.0f);
                 for (int i = 0; i < 4096; ++i)
                     ASSERT_TRUE(c.rawGains[i] >= 0.0f && c.rawGains[i] <= 1.0f) << i;
                 testing::fillBurstLevels(lv.slot(0), 4096, 3000.0f, 4 + b);
             }
             EXPECT_TRUE(std::isfinite(c.committed[0].level) && std::isfinite(c.committed[0].velocity));
         }},
    };
    // 4096 samples with an overlap of 2048. The cases rely on a commit index of 2048, which is
    // asserted for each of them below.
    StageBench bench(12, 2048, kRate);
    for (const EdgeCase& e : cases) {
        SCOPED_TRACE(e.name);
        Compressor2Records r;
        e.setup(r);
        auto c = testing::preparedCompressor(r.comp, bench);
        ASSERT_EQ(c->commitIndex, 2048);
        SlotAreas levels;
        e.check(*c, levels);
    }
}

TEST(Compressor2Gain, OptionTestsTakeTheirBoundaries) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A change to the base settings and the option it must give. The values sit on both sides of
    // the thresholds, such as 0.001 and 0.0009 for the feedback mix.
    struct Case {
        const char* name;
        std::function<void(Compressor2Records&)> set;
        std::function<bool(const Compressor2Options&)> holds;
    } cases[] = {
        {"feedback 0.001 mixes", [](auto& r) { r.band.feedbackMix = 0.001f; },
         [](auto& o) { return o.feedback == 1; }},
        {"feedback below 0.001 is none", [](auto& r) { r.band.feedbackMix = 0.0009f; },
         [](auto& o) { return o.feedback == 0; }},
        {"feedback 0.999 is full", [](auto& r) { r.band.feedbackMix = 0.999f; },
         [](auto& o) { return o.feedback == 2; }},
        {"feedback NaN is full", [nan](auto& r) { r.band.feedbackMix = nan; },
         [](auto& o) { return o.feedback == 2; }},
        {"attack speed 49 limits", [](auto& r) { r.comp.maxAttackSpeed = 49.0f; },
         [](auto& o) { return o.attackLimit; }},
        {"attack speed 49.5 does not", [](auto& r) { r.comp.maxAttackSpeed = 49.5f; },
         [](auto& o) { return !o.attackLimit; }},
        {"release speed 49 limits", [](auto& r) { r.comp.maxReleaseSpeed = 49.0f; },
         [](auto& o) { return o.releaseLimit; }},
        {"peak mode 1.01 is off", [](auto& r) { r.comp.peakMode = 1.01f; }, [](auto& o) { return !o.peak; }},
        {"peak mode 1.02 is on", [](auto& r) { r.comp.peakMode = 1.02f; }, [](auto& o) { return o.peak; }},
        {"gate stop 1 gates", [](auto& r) { r.comp.releaseGateStop = 1.0f; }, [](auto& o) { return o.gate; }},
        {"gate level 1 gates", [](auto& r) { r.band.gateHigh = 1.0f; }, [](auto& o) { return o.gate; }},
        {"limiter off lifts the cap", [](auto& r) { r.band.peakCeiling = 2000000.0f; },
         [](auto& o) { return !o.cap; }},
        {"mode 1 skips the velocity reset", [](auto& r) { r.band.mode = 1; },
         [](auto& o) { return !o.velocityReset; }},
        {"a negative exponential release is off", [](auto& r) { r.comp.exponentialRelease = -1.0f; },
         [](auto& o) { return !o.exponential; }},
    };
    for (const Case& c : cases) {
        Compressor2Records r;
        r.plainCurve(4096.0f, 4.0f);
        // The base has the cap switched on, since the case that lifts it by a high ceiling would
        // otherwise pass without testing anything.
        r.band.detectorCap = 1;
        r.band.peakCeiling = 8192.0f;
        c.set(r);
        // Built after the change, and no block is run: the options are read straight from the
        // settings.
        Compressor2 comp(&r.comp);
        EXPECT_TRUE(c.holds(comp.options())) << c.name;
    }
}

TEST(Compressor2Gain, ChunksAndOverlappedBlocksEqualOneContinuousRun) {
    StageBench bench(12, 2048, kRate);
    Compressor2Records r;
    r.plainCurve(3000.0f, 5.0f);
    r.band.knee = 2.0f;
    r.band.gateHigh = 800.0f;
    r.comp.maxAttackSpeed = 30.0f;
    r.comp.exponentialRelease = 0.3f;
    auto whole = testing::preparedCompressor(r.comp, bench);
    auto chunked = testing::preparedCompressor(r.comp, bench);
    auto continuous = testing::preparedCompressor(r.comp, bench);
    const int L = 4096, k = whole->commitIndex;
    const int blocks = 6;
    // Six blocks advance by 2048 samples. The last starts at 10240 and reads up to 14336, within
    // the 16384 samples made here.
    std::vector<float> signal(static_cast<size_t>(k) * blocks + L);
    testing::fillBurstLevels(signal.data(), static_cast<int>(signal.size()), 2500.0f, 7);
    SlotAreas block, part;
    for (int b = 0; b < blocks; ++b) {
        std::copy(signal.begin() + b * k, signal.begin() + b * k + L, block.slot(1));
        // One call passes the commit index halfway. The state at 2048 is committed, that at 4096
        // is the look-ahead, and the next block, which starts 2048 samples later, resumes from the
        // committed one.
        whole->compute_gain_block(block.data.data(), 1, nullptr, 0, L, 1.0f);
        // 2048 is a multiple of 64, so one chunk ends exactly on the commit index and the
        // following one starts there. The commit must happen once and with the same state as in
        // the single call.
        for (int s = 0; s < L; s += 64)
            chunked->compute_gain_block(block.data.data(), 1, nullptr, s, s + 64, 1.0f);
        // Slot 1 is used, so its gains start one plane stride into the buffer. A slip in the slot
        // offset would show here and not in slot 0.
        ASSERT_EQ(
            std::memcmp(whole->rawGains + kPlaneStride, chunked->rawGains + kPlaneStride, sizeof(float) * L),
            0)
            << "block " << b;
        ASSERT_TRUE(testing::sameState(whole->committed[1], chunked->committed[1])) << b;
        ASSERT_TRUE(testing::sameState(whole->lookahead[1], chunked->lookahead[1])) << b;
        // The continuous run takes only the final samples of each block.
        std::copy(signal.begin() + b * k, signal.begin() + b * k + k, part.slot(1));
        // This compressor never sees the second half of a block. If samples past the commit index
        // leaked into the committed state of the others, their gains would part from these in the
        // next block.
        continuous->compute_gain_block(part.data.data(), 1, nullptr, 0, k, 1.0f);
        ASSERT_EQ(std::memcmp(whole->rawGains + kPlaneStride, continuous->rawGains + kPlaneStride,
                              sizeof(float) * k),
                  0)
            << "block " << b;
    }
}

// Settings that select member i, cycling through the boundary values.
void selectMember(Compressor2Records& r, int i, int variant) {
    // The index is decoded into options and then turned back into settings. Odd and even variants
    // mostly pick between a value on the threshold and one well inside, so a loop is reached by
    // more than one route.
    const Compressor2Options o = Compressor2Options::fromIndex(i);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    r.comp.exponentialRelease = o.exponential ? (variant % 2 ? 0.4f : 1.0f) : 0.0f;
    r.comp.maxAttackSpeed = o.attackLimit ? (variant % 2 ? 49.0f : 12.0f) : (variant % 2 ? 49.5f : 50.0f);
    r.comp.maxReleaseSpeed = o.releaseLimit ? (variant % 2 ? 49.0f : 10.0f) : (variant % 2 ? 49.5f : 50.0f);
    // A row for each feedback kind: none, mixed, full. NaN belongs to the full row, because the
    // option tests count it as full.
    const float mixes[3][3] = {{0.0f, 0.0005f, 0.0f}, {0.001f, 0.5f, 0.9f}, {0.999f, 1.0f, nan}};
    r.band.feedbackMix = mixes[o.feedback][variant % 3];
    r.band.mode = o.velocityReset ? 0 : 1;
    r.comp.peakMode = o.peak ? (variant % 2 ? 1.5f : 2.5f) : (variant % 2 ? 1.01f : 1.0f);
    // Either of two settings turns the gate on. Odd variants use the stop and even ones the gate
    // level, so each has to be enough without the other.
    r.comp.releaseGateStop = o.gate && variant % 2 ? 1.0f : 0.0f;
    r.band.gateHigh = o.gate && !(variant % 2) ? 600.0f : 0.0f;
    r.band.detectorCap = o.cap ? 1 : 0;
    // Without the cap, odd variants keep the low ceiling of 6000 and rely on the detector switch
    // alone; even ones raise the ceiling as well.
    r.band.peakCeiling = o.cap || variant % 2 ? 6000.0f : 2100000.0f;
}

TEST(Compressor2Gain, EverySpecialisedLoopEqualsTheGenericLoop) {
    StageBench bench(12, 2048, kRate);
    Compressor2Records r;
    r.plainCurve(2000.0f, 4.0f);
    r.band.knee = 1.5f;
    r.comp.window = 1.0f;
    // Both compressors point to the same settings, so a change made through the records reaches
    // the two alike before they are prepared again.
    auto specialised = std::make_unique<Compressor2>(&r.comp);
    auto generic = std::make_unique<Compressor2>(&r.comp);
    SlotAreas levels;
    testing::fillBurstLevels(levels.slot(0), 4096, 2500.0f, 11);
    std::set<int> reached;
    for (int i = 0; i < Compressor2::kLoops; ++i) {
        for (int variant = 0; variant < 3; ++variant) {
            // Adding the loop index shifts the starting variant. Three consecutive values still
            // cover both parities and all three columns of the feedback mixes.
            selectMember(r, i, variant + i);
            // Both start from a clean state and a reset pool for each variant, so nothing carries
            // over from the loop tried before. Preparing comes after the settings have changed.
            for (Compressor2* c : {specialised.get(), generic.get()}) {
                c->reset();
                reset_ss(bench.pool());
                ASSERT_TRUE(c->prepareBlock(nullptr, bench.desc()));
                c->releaseBuffers();
            }
            // Without this the test could compare the generic loop with some other member and
            // still pass.
            ASSERT_EQ(specialised->options().index(), i) << variant;
            reached.insert(specialised->options().index());
            // Two blocks, the second resuming from the committed state.
            for (int b = 0; b < 2; ++b) {
                specialised->compute_gain_block(levels.data.data(), 0, nullptr, 0, 4096, 1.0f);
                generic->compute_gain_block_generic(levels.data.data(), 0, nullptr, 0, 4096, 1.0f);
                // Bytes are compared because the specialised loops must not change even the last
                // bit, which a tolerance would let through.
                ASSERT_EQ(std::memcmp(specialised->rawGains, generic->rawGains, sizeof(float) * 4096), 0)
                    << "member " << i << " variant " << variant;
                ASSERT_TRUE(testing::sameState(specialised->committed[0], generic->committed[0])) << i;
            }
            // Written as two comparisons that must hold, so a NaN gain fails as well.
            for (int s = 0; s < 4096; ++s)
                ASSERT_TRUE(specialised->rawGains[s] >= 0.0f && specialised->rawGains[s] <= 1.0f)
                    << i << " " << s;
        }
    }
    // Counts the distinct members reached, as proof that no loop was left out.
    EXPECT_EQ(reached.size(), static_cast<size_t>(Compressor2::kLoops));
}

// Band compressors side by side against each alone: every loop, two to
// nine bands of different curves and level sequences, whole blocks and
// chunks that cross the commit index, a modulation, and levels that are not
// numbers or infinite.
TEST(Compressor2Gain, SideBySideGivesEachBandsOwnBits) {
    StageBench bench(12, 2048, kRate);
    constexpr int kMost = Compressor2::kTogether;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<Compressor2Records> records(kMost);
    std::vector<std::unique_ptr<Compressor2>> alone, together;
    std::vector<SlotAreas> levels(kMost);
    for (int b = 0; b < kMost; ++b) {
        // Threshold and ratio differ from band to band, so a lane that took its neighbour's curve
        // would give other gains.
        records[b].plainCurve(1500.0f + 400.0f * b, 2.0f + b);
        records[b].band.knee = 1.5f;
        records[b].comp.window = 1.0f;
        alone.push_back(std::make_unique<Compressor2>(&records[b].comp));
        together.push_back(std::make_unique<Compressor2>(&records[b].comp));
        for (int c = 0; c < 2; ++c)
            testing::fillBurstLevels(levels[b].slot(c), 4096, 2000.0f + 500.0f * b, 7 + b + c);
        // The bad values sit in slot 1, one sample further along for each band. At any given
        // sample at most one band has one, so a value leaking between lanes would show in a band
        // that should be clean.
        levels[b].slot(1)[100 + b] = nan;
        levels[b].slot(1)[2000 + b] = inf;
    }
    std::vector<float> modulation(4096);
    // Swings between 0 and 1, so both ends of the modulation are covered.
    for (int i = 0; i < 4096; ++i) modulation[i] = 0.5f + 0.5f * std::sin(0.003f * i);
    const testing::WideLanesBack back;
    for (int i = 0; i < Compressor2::kLoops; ++i) {
        // With nine as the most, the count runs from 2 to 9 as the loop index advances and then
        // starts over.
        const int count = 2 + i % (kMost - 1);
        // Every count in one vector of eight and in vectors of four.
        Compressor2::wideLanesOff = (i / (kMost - 1)) % 2;
        for (int b = 0; b < count; ++b) {
            // The bands take different variants of the same member: their settings differ, but
            // their options must agree, which the assertion on the index below confirms.
            selectMember(records[b], i, b + i);
            for (Compressor2* c : {alone[b].get(), together[b].get()}) {
                c->reset();
                reset_ss(bench.pool());
                ASSERT_TRUE(c->prepareBlock(nullptr, bench.desc()));
                c->releaseBuffers();
                // The joint call has no argument for levels, so each compressor has to be pointed
                // to its own band's levels beforehand.
                c->levelBuffer = levels[b].data.data();
            }
            ASSERT_EQ(together[b]->options().index(), i);
        }
        Compressor2* comps[kMost];
        float scales[kMost];
        for (int b = 0; b < count; ++b) {
            comps[b] = together[b].get();
            // A different scale for each band, so that a mixed-up order of scales would be
            // noticed.
            scales[b] = 1.0f + 0.1f * b;
        }
        const int commit = together[0]->commitIndex;
        struct Span {
            int start, end;
        };
        // Two whole blocks (the second resuming), then chunks of 64 across the commit index.
        std::vector<Span> spans = {{0, 4096}, {0, 4096}};
        for (int at = 0; at < 4096; at += 64) spans.push_back({at, at + 64});
        // One chunk must end exactly on the commit index; a block layout that broke this would
        // quietly weaken the test.
        ASSERT_EQ(commit % 64, 0);
        for (const Span& span : spans) {
            for (const int c : {0, 1}) {
                // Slot 0 runs without modulation and slot 1 with it, so both paths see the same
                // spans.
                const float* m = c == 1 ? modulation.data() : nullptr;
                for (int b = 0; b < count; ++b)
                    alone[b]->compute_gain_block(levels[b].data.data(), c, m, span.start, span.end,
                                                 scales[b]);
                Compressor2::compute_gain_blocks(comps, count, c, m, span.start, span.end, scales);
                for (int b = 0; b < count; ++b) {
                    // All 4096 gains are compared even after a chunk of 64, so a write outside the
                    // span is caught too.
                    ASSERT_EQ(std::memcmp(alone[b]->rawGains + static_cast<size_t>(kPlaneStride) * c,
                                          together[b]->rawGains + static_cast<size_t>(kPlaneStride) * c,
                                          sizeof(float) * 4096),
                              0)
                        << "member " << i << " band " << b << " of " << count << " from " << span.start;
                    ASSERT_TRUE(testing::sameState(alone[b]->committed[c], together[b]->committed[c])) << i;
                    ASSERT_TRUE(testing::sameState(alone[b]->lookahead[c], together[b]->lookahead[c])) << i;
                    // Compared as bits, as the gains are: two equal NaNs would fail an ordinary
                    // equality, and zeros of different sign would pass one.
                    ASSERT_EQ(std::memcmp(&alone[b]->activity[c], &together[b]->activity[c], sizeof(float)),
                              0);
                }
            }
        }
    }
}

// The slots of one compressor side by side against each slot alone: every
// loop, two to eight slots of different level sequences, whole blocks and
// chunks that cross the commit index, a modulation, and levels that are not
// numbers or infinite.
TEST(Compressor2Gain, SlotsSideBySideGiveEachSlotsOwnBits) {
    StageBench bench(12, 2048, kRate);
    constexpr int kSlots = Compressor2::kSlots;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Compressor2Records r;
    // One curve serves all slots here, unlike the bands above; the slots differ in their levels
    // and in the state kept for them.
    r.plainCurve(1800.0f, 3.0f);
    r.band.knee = 1.5f;
    r.comp.window = 1.0f;
    auto alone = std::make_unique<Compressor2>(&r.comp);
    auto together = std::make_unique<Compressor2>(&r.comp);
    SlotAreas levels;
    for (int c = 0; c < kSlots; ++c)
        testing::fillBurstLevels(levels.slot(c), 4096, 1500.0f + 400.0f * c, 3 + c);
    // The NaN comes before the commit index and the infinity after it. With a count of two, slot 2
    // is left out and the NaN alone takes part.
    levels.slot(1)[300] = nan;
    levels.slot(2)[2500] = inf;
    std::vector<float> modulation(4096);
    for (int i = 0; i < 4096; ++i) modulation[i] = 0.5f + 0.5f * std::cos(0.002f * i);
    const testing::WideLanesBack back;
    for (int i = 0; i < Compressor2::kLoops; ++i) {
        // With eight slots the count cycles from 2 to 8, and the vector width below changes after
        // each such round of seven.
        const int count = 2 + i % (kSlots - 1);
        Compressor2::wideLanesOff = (i / (kSlots - 1)) % 2;
        selectMember(r, i, i);
        for (Compressor2* c : {alone.get(), together.get()}) {
            c->reset();
            reset_ss(bench.pool());
            ASSERT_TRUE(c->prepareBlock(nullptr, bench.desc()));
            c->releaseBuffers();
        }
        ASSERT_EQ(together->options().index(), i);
        const int commit = together->commitIndex;
        struct Span {
            int start, end;
        };
        // Two whole blocks (the second resuming), then chunks, one across the commit index.
        std::vector<Span> spans = {{0, 4096}, {0, 4096}};
        // The chunks start at 0, 768, 1536 and so on; the last is cut to 3840 to 4096. The one
        // from 1536 to 2304 holds the commit index inside it.
        for (int at = 0; at < 4096; at += 768) spans.push_back({at, std::min(at + 768, 4096)});
        // Keeps the commit index away from a chunk boundary, so the commit has to happen in the
        // middle of a call. The bands' test covers the other case, a chunk that ends on it.
        ASSERT_TRUE(commit % 768 != 0 && commit < 4096);
        for (const Span& span : spans) {
            // The whole blocks and the first chunk run without modulation; it sets in with the
            // second chunk, so the state is carried over from one path to the other.
            const float* m = span.start > 0 ? modulation.data() : nullptr;
            // A single compressor computes its slots in turn. This works as a reference because
            // each slot has its own states, gain plane and activity.
            for (int c = 0; c < count; ++c)
                alone->compute_gain_block(levels.data.data(), c, m, span.start, span.end, 1.25f);
            together->compute_gain_slots(levels.data.data(), count, m, span.start, span.end, 1.25f);
            for (int c = 0; c < count; ++c) {
                ASSERT_EQ(std::memcmp(alone->rawGains + static_cast<size_t>(kPlaneStride) * c,
                                      together->rawGains + static_cast<size_t>(kPlaneStride) * c,
                                      sizeof(float) * 4096),
                          0)
                    << "member " << i << " slot " << c << " of " << count << " from " << span.start;
                // The states are checked after each span and not just at the end, so a failure
                // points to the first span that went wrong.
                ASSERT_TRUE(testing::sameState(alone->committed[c], together->committed[c])) << i;
                ASSERT_TRUE(testing::sameState(alone->lookahead[c], together->lookahead[c])) << i;
                ASSERT_EQ(std::memcmp(&alone->activity[c], &together->activity[c], sizeof(float)), 0);
            }
        }
    }
}

}  // namespace
}  // namespace brevant
