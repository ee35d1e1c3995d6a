/*
 * Feeds tones, noise, steps and extreme values block by block through Agc::process and checks the
 * resulting gains and output. InterleavedBench turns the planar blocks of a StageBench into the
 * interleaved ones the Agc takes, and each test supplies a stage that calls process on its own
 * Agc. Some tests compare with a known gain, others compare two runs that must agree bit for bit,
 * and one compares with ReferenceAgc over a table of settings. An Agc carries its gains from block
 * to block, so runs to be compared each start with a fresh one.
 */
#include "dsp/dynamics/agc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "platform/fft/fft.h"
#include "platform/threads/denormals.h"
#include "tests/dsp/dynamics/agc_reference.h"
#include "tests/dsp/path/path_test_util.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/stage_bench.h"

namespace brevant {
namespace {

using testing::measuredLevel;
using testing::Planar;
using testing::StageBench;

constexpr float kRate = 48000.0f;

// Runs `stage` on interleaved copies of the bench's planar blocks.
class InterleavedBench {
public:
    using Stage = std::function<void(StageContext&, BlockDesc&, const float* in, float* out, int n)>;
    // The buffers hold 20000 floats, 10000 stereo samples, and run() does not check the block
    // length against that.
    InterleavedBench(int exponent, int overlap, float rate = kRate)
        : bench(exponent, overlap, rate), in_(20000), out_(20000) {}

    void run(const Planar& input, Planar& output, const Stage& stage) {
        // The two channels lie kPlaneStride apart in planes. They are interleaved before the stage
        // and split again after it.
        bench.run(input.data.data(), output.data.data(), input.frames,
                  [&](StageContext& ctx, BlockDesc& desc, float* planes, int) {
                      const int n = desc.length;
                      for (int t = 0; t < n; ++t) {
                          in_[2 * t] = planes[t];
                          in_[2 * t + 1] = planes[kPlaneStride + t];
                      }
                      stage(ctx, desc, in_.data(), out_.data(), n);
                      // The stage gets its own output buffer, so in_ stays as it was while the
                      // stage writes. A stage that writes nothing sends on what out_ held from the
                      // block before.
                      for (int t = 0; t < n; ++t) {
                          planes[t] = out_[2 * t];
                          planes[kPlaneStride + t] = out_[2 * t + 1];
                      }
                  });
    }

    // Public so that tests can ask for the block length and hop, and pass the bench to
    // measuredLevel.
    StageBench bench;

private:
    std::vector<float> in_, out_;
};

// Sets just the scale and target, so whatever a test does not set itself stays at the Agc's
// defaults.
Agc& plainAgc(Agc& a, int target) {
    a.scale100 = true;
    a.targetLevel[0] = a.targetLevel[1] = target;
    return a;
}

TEST(Agc, SettlesWhereTheMeasuredLevelMeetsTheTargetAndHoldsUnityBelow) {
    ASSERT_TRUE(init_fft());
    const int target = 4000;
    // Two levels below the target, where the gain should be 1, and four above it, where it should
    // be target over level.
    for (double aboveDb : {-12.0, -3.0, 1.5, 6.0, 12.0, 20.0}) {
        InterleavedBench ib(12, 2048);
        const int N = ib.bench.length(), hop = ib.bench.hop();
        // One block plus 40 hops gives 41 block positions, so 30 of them can pass for settling
        // before anything is measured.
        Planar in(N + 40 * hop), out(in.frames);
        // A first guess of the amplitude: 3.3 x RMS of a windowed sine.
        const double amplitude = target * std::pow(10.0, aboveDb / 20.0) / 3.2998314 * std::sqrt(2.0);
        testing::fill_sine(in.ch(0), in.frames, amplitude, 1000.0, kRate);
        // The right channel is 0.9 dB softer and at another frequency, so the channels have
        // different levels and each is checked against its own.
        testing::fill_sine(in.ch(1), in.frames, amplitude * 0.9, 700.0, kRate);
        Agc agc;
        plainAgc(agc, target);
        ib.run(in, out, [&](StageContext& ctx, BlockDesc& desc, const float* x, float* y, int n) {
            agc.process(ctx, desc, x, x, y, n, 0.0f, false);
        });
        // The same stretch that measuredLevel reads below, blocks 30 to 37, so level and gain
        // belong together.
        const int from = 30 * hop, to = 38 * hop;
        for (int c = 0; c < 2; ++c) {
            const double hz = c == 0 ? 1000.0 : 700.0;
            const double level = measuredLevel(ib.bench, in.ch(c), 30, 8);
            const double gain = testing::measure_tone(out.ch(c), from, to, hz, kRate).amplitude /
                                testing::measure_tone(in.ch(c), from, to, hz, kRate).amplitude;
            // Decided by the measured level and not by aboveDb, because the amplitude was only a
            // first guess at the level.
            if (level > target) {
                EXPECT_NEAR(testing::db(gain), testing::db(target / level), 0.2)
                    << aboveDb << " dB, channel " << c;
            } else {
                // Gain 1: the output is the bench's own reconstruction of the input.
                EXPECT_NEAR(gain, 1.0, 1e-4) << aboveDb << " dB, channel " << c;
            }
        }
    }
}

// Runs an Agc with the given tweak over a two-level signal, returning its output.
Planar runWith(const std::function<void(Agc&)>& tweak, float mix, bool dbStyle, int exponent = 12) {
    // The overlap is half the block: exponent 12 gives 4096 samples with 2048 shared.
    InterleavedBench ib(exponent, 1 << (exponent - 1));
    const int N = ib.bench.length(), hop = ib.bench.hop();
    Planar in(N + 24 * hop), out(in.frames);
    testing::fill_noise(in.ch(0), in.frames, 20000.0, 3);
    testing::fill_noise(in.ch(1), in.frames, 9000.0, 4);
    // Makes the gains fall in the loud half and release in the quiet one, so both directions take
    // part in a comparison.
    for (int t = in.frames / 2; t < in.frames; ++t) {  // a 20 dB step down half way
        in.ch(0)[t] *= 0.1f;
        in.ch(1)[t] *= 0.1f;
    }
    Agc agc;
    plainAgc(agc, 3000);
    // Runs after plainAgc, so a tweak may also replace the target or the scale.
    tweak(agc);
    ib.run(in, out, [&](StageContext& ctx, BlockDesc& desc, const float* x, float* y, int n) {
        agc.process(ctx, desc, x, x, y, n, mix, dbStyle);
    });
    return out;
}

TEST(Agc, MixBelowThePlainLimitIsThePlainKernelAndFullLinearMixIsTheInput) {
    ASSERT_TRUE(init_fft());
    // 16384 is longer than the 4096-sample block and so covers whole-block working; the other two
    // split the block into frames.
    for (int frames : {512, 1024, 16384}) {
        const auto tweak = [&](Agc& a) {
            a.frameLength = frames;
            a.jumpProtectionOn = true;
        };
        const Planar plain = runWith(tweak, 0.0f, false);
        // Just under the limit of 0.0010015023 that the reference uses too. dbStyle is true here
        // and false above, so the equality also shows that the style has no effect below the
        // limit.
        const Planar small = runWith(tweak, 0.0010015f, true);
        EXPECT_EQ(plain.data, small.data) << frames;
        // Linear mix 1: every gain is 1, so the output is the bench's reconstruction.
        const Planar unity = runWith([&](Agc& a) { a.frameLength = frames; }, 1.0f, false);
        // The same settings with a second fresh Agc: the output must repeat bit for bit.
        const Planar identity = runWith([&](Agc& a) { a.frameLength = frames; }, 1.0f, false);
        InterleavedBench ib(12, 2048);
        Planar in(plain.frames), ref(plain.frames);
        testing::fill_noise(in.ch(0), in.frames, 20000.0, 3);
        testing::fill_noise(in.ch(1), in.frames, 9000.0, 4);
        // The signal has to match the one in runWith, seeds, amplitudes and step alike, or the
        // comparison with ref means nothing.
        for (int t = in.frames / 2; t < in.frames; ++t) {
            in.ch(0)[t] *= 0.1f;
            in.ch(1)[t] *= 0.1f;
        }
        // Copying input to output shows what the bench alone makes of the signal, so its own
        // rounding is not blamed on the Agc.
        ib.run(in, ref, [&](StageContext&, BlockDesc&, const float* x, float* y, int n) {
            std::copy(x, x + 2 * n, y);
        });
        // The count of frames * 2 covers both channels in one go. 0.05 against an amplitude of
        // 20000 is about 112 dB down.
        EXPECT_LT(testing::max_difference(unity.data.data(), ref.data.data(), 0, in.frames * 2), 0.05)
            << frames;
        EXPECT_EQ(unity.data, identity.data);
        // The plain kernel does reduce the loud part.
        EXPECT_GT(testing::max_difference(plain.data.data(), ref.data.data(), 0, in.frames * 2), 1000.0);
    }
}

TEST(Agc, NullOutputComputesTheSameGainsAndRows) {
    ASSERT_TRUE(init_fft());
    for (int frames : {512, 2048, 16384}) {
        InterleavedBench ib(12, 2048);
        const int N = ib.bench.length(), hop = ib.bench.hop();
        Planar in(N + 12 * hop), out(in.frames);
        testing::fill_noise(in.ch(0), in.frames, 15000.0, 7);
        testing::fill_noise(in.ch(1), in.frames, 5000.0, 8);
        Agc withOut, without;
        // Both get the same settings and see the same blocks; only the output pointer differs.
        for (Agc* a : {&withOut, &without}) {
            plainAgc(*a, 2500);
            a->frameLength = frames;
            a->jumpProtectionOn = true;
        }
        ib.run(in, out, [&](StageContext& ctx, BlockDesc& desc, const float* x, float* y, int n) {
            withOut.process(ctx, desc, x, x, y, n, 0.0f, false);
            // x and y are separate buffers, so the first call has left the input of this one
            // unchanged.
            without.process(ctx, desc, x, x, nullptr, n, 0.0f, false);
            for (int c = 0; c < 2; ++c) {
                // Exact equality, after every block: a difference that later blocks would smooth
                // out still fails.
                EXPECT_EQ(withOut.mainGain[c], without.mainGain[c]);
                EXPECT_EQ(withOut.fastGain[c], without.fastGain[c]);
                EXPECT_EQ(withOut.combinedGain[c], without.combinedGain[c]);
            }
            // Goes through all rows, also those that a longer frame length leaves unused; both
            // objects must agree there as well.
            for (int r = 0; r < Agc::kRows; ++r) {
                EXPECT_EQ(withOut.rows[r].mainGain.l, without.rows[r].mainGain.l);
                EXPECT_EQ(withOut.rows[r].combinedOrPrev.r, without.rows[r].combinedOrPrev.r);
                EXPECT_EQ(withOut.rows[r].framePeakGain.l, without.rows[r].framePeakGain.l);
            }
        });
    }
}

// One buffer as input and output gives what separate buffers give, also when
// the frames' first halves crossfade into the previous frame's output.
TEST(Agc, InPlaceOutputEqualsSeparateBuffers) {
    ASSERT_TRUE(init_fft());
    const struct {
        // The first five split blocks of 4096 or 2048 into frames that crossfade. The last has
        // frames longer than the block and so no crossfade.
        int exponent, frames;
    } cases[] = {{12, 512}, {12, 1024}, {12, 2048}, {11, 512}, {11, 1024}, {12, 16384}};
    for (const auto& k : cases) {
        SCOPED_TRACE(::testing::Message() << "n " << (1 << k.exponent) << ", frames " << k.frames);
        InterleavedBench ib(k.exponent, 1 << (k.exponent - 1));
        const int N = ib.bench.length(), hop = ib.bench.hop();
        Planar in(N + 24 * hop), out(in.frames);
        testing::fill_sine(in.ch(0), in.frames, 20000.0, 1000.0, kRate);
        testing::fill_sine(in.ch(1), in.frames, 15000.0, 700.0, kRate);
        for (int t = 0; t < in.frames; ++t) {
            // The level changes every four hops, so gains keep falling and rising and a fade that
            // reads overwritten samples would show.
            const float f = (t / (4 * hop)) % 2 ? 0.1f : 1.0f;  // 20 dB steps
            in.ch(0)[t] *= f;
            in.ch(1)[t] *= f;
        }
        Agc separate, inPlace;
        for (Agc* a : {&separate, &inPlace}) {
            plainAgc(*a, 3000);
            a->frameLength = k.frames;
            a->jumpProtectionOn = true;
        }
        std::vector<float> expected(2 * static_cast<size_t>(N));
        double worst = 0.0, peak = 0.0;
        ib.run(in, out, [&](StageContext& ctx, BlockDesc& desc, const float* x, float* y, int n) {
            separate.process(ctx, desc, x, x, expected.data(), n, 0.0f, false);
            // The separate run comes first and leaves x alone. Then y gets the input and serves as
            // detector, input and output at once.
            std::copy(x, x + 2 * n, y);
            inPlace.process(ctx, desc, y, y, y, n, 0.0f, false);
            for (int i = 0; i < 2 * n; ++i) {
                worst = testing::worse_of(worst, double(std::fabs(y[i] - expected[static_cast<size_t>(i)])));
                peak = testing::worse_of(peak, double(std::fabs(expected[static_cast<size_t>(i)])));
            }
        });
        // Guards against a pass on silence, where both outputs would agree trivially, and keeps
        // the division in the message below meaningful.
        EXPECT_GT(peak, 100.0);
        EXPECT_EQ(worst, 0.0) << "largest difference " << testing::db(worst / peak) << " dB below the peak";
    }
}

TEST(Agc, MonoDetectorCapsTheGainAtHalfAndMonoInputGivesEqualChannels) {
    ASSERT_TRUE(init_fft());
    InterleavedBench ib(12, 2048);
    const int N = ib.bench.length(), hop = ib.bench.hop();
    Planar in(N + 12 * hop), out(in.frames);
    // At 500 against a target of 20000 the level asks for no reduction, so a gain of 0.5 can only
    // come from the cap.
    testing::fill_sine(in.ch(0), in.frames, 500.0, 440.0, kRate);  // far below the target
    std::copy(in.ch(0), in.ch(0) + in.frames, in.ch(1));
    Agc agc;
    plainAgc(agc, 20000);
    agc.monoDetect = true;
    ib.run(in, out, [&](StageContext& ctx, BlockDesc& desc, const float* x, float* y, int n) {
        agc.process(ctx, desc, x, x, y, n, 0.0f, false);
    });
    // Measured from hop 4 on, past the start, and divided by the amplitude that was put in.
    const double g = testing::measure_tone(out.ch(0), 4 * hop, 10 * hop, 440.0, kRate).amplitude / 500.0;
    EXPECT_NEAR(g, 0.5, 1e-3);
    EXPECT_LT(testing::max_difference(out.ch(0), out.ch(1), 0, in.frames), 1e-6);
}

// Settings outside every range the catalogue offers still give finite output.
TEST(Agc, OutOfRangeSettingsAndExtremeSignalsStayFinite) {
    ASSERT_TRUE(init_fft());
    // Each case is run with and without the mono detector, on a signal chosen by the sign of
    // amplitude.
    struct Case {
        const char* name;
        int frames;
        double amplitude;  // 0: silence; negative: full-scale square
        float window;
    };
    const Case cases[] = {{"frame 300", 300, 10000.0, 0.0f},
                          {"frame 65536", 65536, 10000.0, 3.0f},
                          {"silence", 512, 0.0, 0.0f},
                          {"square", 1024, -32768.0, 6.0f},
                          {"square frames", 512, -32768.0, 0.0f}};
    for (const Case& k : cases) {
        InterleavedBench ib(12, 2048);
        const int N = ib.bench.length(), hop = ib.bench.hop();
        Planar in(N + 8 * hop), out(in.frames);
        for (int t = 0; t < in.frames; ++t) {
            // A square wave with half periods of 50 samples at full scale if amplitude is
            // negative. An amplitude of 0 makes the sine branch silent.
            const float v = k.amplitude >= 0.0 ? static_cast<float>(k.amplitude * std::sin(t * 0.05))
                                               : ((t / 50) % 2 ? 32768.0f : -32768.0f);
            in.ch(0)[t] = v;
            // With the right channel inverted the sum of both is 0, so a mono detector is left
            // with the difference alone.
            in.ch(1)[t] = -v;
        }
        for (bool mono : {false, true}) {
            Agc agc;
            plainAgc(agc, 3000);
            agc.frameLength = k.frames;
            agc.windowDb = k.window;
            agc.monoDetect = mono;
            agc.jumpProtectionOn = true;
            agc.gateLevel = 100.0f;
            agc.linkChannels = true;
            int64_t allocations = 0;
            ib.run(in, out, [&](StageContext& ctx, BlockDesc& desc, const float* x, float* y, int n) {
                // Opened inside the stage, so allocations by the bench or the test do not count.
                // process() must make none, whatever the settings.
                testing::AllocationScope scope;
                // The dB mix works with the reciprocal of the gain, which makes it the mapping
                // most exposed to a gain near 0.
                agc.process(ctx, desc, x, x, y, n, 0.3f, true);
                allocations += scope.count();
            });
            EXPECT_EQ(allocations, 0) << k.name;
            // ASSERT ends the test at the first bad sample; EXPECT would report every one of a
            // broken buffer.
            for (float v : out.data) ASSERT_TRUE(std::isfinite(v)) << k.name << (mono ? " mono" : "");
        }
    }
}

// Values below the range act as its lower end: a gating level below 0 is
// off like 0, an up or down speed below 0 is none like 0.  A sine 12 dB
// over the target, a silent gap, then a tone 14 dB under it.
TEST(Agc, SettingsBelowTheirRangeActAsZero) {
    ASSERT_TRUE(init_fft());
    const int target = 4000;
    // 4.0 is the 12 dB over the target; dividing by 3.2998314 and multiplying by sqrt(2) turns a
    // level into a sine amplitude.
    const double amplitude = target * 4.0 / 3.2998314 * std::sqrt(2.0);
    // down and refDown come last with defaults, so that just the two rows about the down speed
    // have to name them.
    struct Row {
        float gate, up;        // the setting tried
        float refGate, refUp;  // the in-range setting it must equal
        double gainDb;         // the gain at the end, for the in-range setting, +-1 dB
        float down = 0.015f, refDown = 0.015f;
    };
    // Up speed 0: the gain stays about where the loud part put it (-12 dB).
    // Down speed 0: the loud part never pulls it down.
    const Row rows[] = {{-1e-3f, 4e-4f, 0.0f, 4e-4f, 0.0},
                        {-1000.0f, 4e-4f, 0.0f, 4e-4f, 0.0},
                        {0.0f, -1e-5f, 0.0f, 0.0f, -11.5},
                        {0.0f, -4e-4f, 0.0f, 0.0f, -11.5},
                        {0.0f, -1.0f, 0.0f, 0.0f, -11.5},
                        {0.0f, 4e-4f, 0.0f, 4e-4f, 0.0, -1e-4f, 0.0f},
                        {0.0f, 4e-4f, 0.0f, 4e-4f, 0.0, -0.015f, 0.0f}};
    for (int frames : {16384, 512}) {
        auto run = [&](float gate, float up, float down) {
            InterleavedBench ib(12, 2048);
            const int N = ib.bench.length(), hop = ib.bench.hop();
            // 40 hops loud, 100 hops silent and 100 hops soft. The silent and soft parts give a
            // working release time to bring the gain back to 1.
            const int gapStart = 40 * hop, gapEnd = gapStart + 100 * hop;
            Planar in(N + gapEnd + 100 * hop), out(in.frames);
            testing::fill_sine(in.ch(0), in.frames, amplitude, 1000.0, kRate);
            testing::fill_sine(in.ch(1), in.frames, amplitude, 700.0, kRate);
            for (int c = 0; c < 2; ++c) {
                std::fill(in.ch(c) + gapStart, in.ch(c) + gapEnd, 0.0f);
                // The soft tone is 4 * 0.05 = 0.2 of the target, the 14 dB under it, so the level
                // there calls for no reduction.
                for (int t = gapEnd; t < in.frames; ++t) in.ch(c)[t] *= 0.05f;
            }
            Agc agc;
            plainAgc(agc, target);
            agc.upSpeed = up;
            agc.frameLength = frames;
            agc.gateLevel = gate;
            agc.downSpeed = down;
            ib.run(in, out, [&](StageContext& ctx, BlockDesc& desc, const float* x, float* y, int n) {
                agc.process(ctx, desc, x, x, y, n, 0.0f, false);
            });
            // Ends ten hops before the signal does, clear of its last blocks.
            const int from = in.frames - 20 * hop, to = in.frames - 10 * hop;
            const double gain = testing::measure_tone(out.ch(0), from, to, 1000.0, kRate).amplitude /
                                testing::measure_tone(in.ch(0), from, to, 1000.0, kRate).amplitude;
            return std::make_pair(out, testing::db(gain));
        };
        for (const Row& r : rows) {
            // The in-range run is checked against a known gain first, so that two equally wrong
            // runs cannot pass as equal.
            const auto [ref, refGain] = run(r.refGate, r.refUp, r.refDown);
            EXPECT_NEAR(refGain, r.gainDb, 1.0)
                << "frames " << frames << ", up " << r.refUp << ", down " << r.refDown;
            const auto [out, gain] = run(r.gate, r.up, r.down);
            EXPECT_NEAR(gain, refGain, 0.1)
                << "frames " << frames << ", gate " << r.gate << ", up " << r.up << ", down " << r.down;
            // The gain above tells how far off a failure is; this one demands the same output bit
            // for bit.
            EXPECT_EQ(out.data, ref.data)
                << "frames " << frames << ", gate " << r.gate << ", up " << r.up << ", down " << r.down;
        }
    }
}

// A window above 5 dB, its range's top, acts as 5 dB bit for bit: at 1e30
// the window factor overflowed and the output fell silent.
TEST(Agc, WindowAboveItsRangeActsAsItsTop) {
    ASSERT_TRUE(init_fft());
    auto withWindow = [](float dB) { return runWith([dB](Agc& a) { a.windowDb = dB; }, 0.0f, false); };
    const Planar top = withWindow(5.0f);
    // Shows that a 5 dB window changes the output at all, without which the equalities below would
    // prove nothing. The temporary Planar lives until the end of the statement, so its channel
    // pointer stays valid.
    EXPECT_GT(testing::max_difference(top.ch(0), withWindow(0.0f).ch(0), 0, top.frames), 100.0);
    for (float dB : {5.5f, 40.0f, 1e30f}) EXPECT_EQ(withWindow(dB).data, top.data) << dB << " dB";
}

// A burst far above full scale leaves the gains near 0 (a denormal flushed
// to 0, or 1e-30).  With the improved release a gain rises at most toward
// 2 G per step, so from 0 it never came back and from 1e-30 it took minutes.
// From such a state the output must settle where a plain start settles.
TEST(Agc, GainsLeftNearZeroComeBack) {
    ASSERT_TRUE(init_fft());
    // Flushing lasts for the whole test, so both the poked run and the plain one work with it.
    const ScopedFlushToZero ftz;  // as on the engine's threads
    for (float start : {0.0f, 1e-30f})
        for (bool improved : {false, true}) {
            InterleavedBench ib(12, 2048);
            const int N = ib.bench.length(), hop = ib.bench.hop();
            // Six seconds of signal: a release that needs minutes is still far off at the end and
            // fails.
            const int frames = N + 6 * static_cast<int>(kRate);
            Planar in(frames), out(frames), ref(frames);
            testing::fill_sine(in.ch(0), frames, 12000.0, 1000.0, kRate);
            testing::fill_sine(in.ch(1), frames, 9000.0, 700.0, kRate);
            const auto run = [&](Planar& y, bool poke) {
                Agc agc;
                plainAgc(agc, 3000);
                agc.approachDesired = improved;
                agc.jumpProtectionOn = true;
                agc.frameLength = 1024;
                // Applied after the settings and before the first block, so the run begins from
                // the poor gain.
                if (poke) agc.setStartGain(start);
                ib.run(in, y, [&](StageContext& ctx, BlockDesc& desc, const float* a, float* b, int n) {
                    agc.process(ctx, desc, a, a, b, n, 0.0f, false);
                });
            };
            run(ref, false);
            run(out, true);
            // The last hops, without the very end, which is where the gain has had most time to
            // recover.
            const int from = frames - 8 * hop, to = frames - hop;
            for (int c = 0; c < 2; ++c) {
                const double hz = c == 0 ? 1000.0 : 700.0;
                const double settled = testing::measure_tone(ref.ch(c), from, to, hz, kRate).amplitude;
                const double after = testing::measure_tone(out.ch(c), from, to, hz, kRate).amplitude;
                // The plain start must have settled at an audible output first, or the ratio below
                // would compare two near silences.
                ASSERT_GT(settled, 100.0);
                EXPECT_NEAR(testing::db(after / settled), 0.0, 1.0)
                    << "from " << start << (improved ? ", improved release" : "") << ", channel " << c;
            }
        }
}

// One non-finite detector sample counts as silence: an infinite one pulled
// the gains 100 dB down, from where they came back only at the up speed.
TEST(Agc, ANonFiniteDetectorSampleLeavesNoGainHole) {
    ASSERT_TRUE(init_fft());
    for (float poison : {INFINITY, -INFINITY, NAN}) {
        InterleavedBench ib(12, 2048);
        const int N = ib.bench.length(), hop = ib.bench.hop();
        // Three seconds leave room for a fall to show, but not for the slow up speed set below to
        // hide it again.
        const int frames = N + 3 * static_cast<int>(kRate);
        Planar in(frames), detector(frames), ref(frames), out(frames);
        for (int c = 0; c < 2; ++c) testing::fill_sine(in.ch(c), frames, 5000.0, 440.0, kRate);
        const auto run = [&](Planar& y, bool poke) {
            Agc agc;
            // The target lies far above the tone, so nothing but the poisoned sample gives the
            // gains a reason to fall.
            plainAgc(agc, 30000);  // rising slowly from its start, as the broadband AGC
            agc.setStartGain(0.01f);
            agc.jumpProtectionOn = true;
            agc.linkChannels = true;
            agc.upSpeed = 2.1e-6f;
            agc.downSpeed = 2.7e-4f;
            // A detector buffer of its own, so that the bad sample reaches the level measurement
            // but not the audio being scaled.
            std::vector<float> det(2 * static_cast<size_t>(N));
            int block = 0;
            ib.run(in, y, [&](StageContext& ctx, BlockDesc& desc, const float* x, float* o, int n) {
                std::copy(x, x + 2 * n, det.begin());
                // Sample 100 of the left channel in the sixth block. The channels are linked, so a
                // hole could show in the right one too, and both are checked.
                if (poke && block == 5) det[2 * 100] = poison;
                ++block;
                agc.process(ctx, desc, det.data(), x, o, n, 0.0f, false);
            });
        };
        run(ref, false);
        run(out, true);
        const int from = frames - 8 * hop, to = frames - hop;
        for (int c = 0; c < 2; ++c) {
            const double settled = testing::measure_tone(ref.ch(c), from, to, 440.0, kRate).amplitude;
            const double after = testing::measure_tone(out.ch(c), from, to, 440.0, kRate).amplitude;
            EXPECT_NEAR(testing::db(after / settled), 0.0, 0.5) << poison << ", channel " << c;
        }
    }
}

// The engine's Agc against the plain double-precision reference, over
// overlapping blocks of a signal with level steps, for a table of settings.
TEST(Agc, EqualsThePlainReferenceOverBlocksAndSettings) {
    ASSERT_TRUE(init_fft());
    // Sixteen pairs, one per 256 samples of a 4096-sample block, in the stored scale where 0.01 is
    // unity. Static because the rows keep a pointer to it and the lambda that sets them captures
    // nothing.
    static const StagePair curve[16] = {
        {0.004f, 0.005f}, {0.003f, 0.006f}, {0.006f, 0.002f}, {0.005f, 0.005f},
        {0.004f, 0.005f}, {0.003f, 0.006f}, {0.006f, 0.002f}, {0.005f, 0.005f},
        {0.004f, 0.005f}, {0.003f, 0.006f}, {0.006f, 0.002f}, {0.005f, 0.005f},
        {0.004f, 0.005f}, {0.003f, 0.006f}, {0.006f, 0.002f}, {0.005f, 0.005f}};
    // set changes an Agc already prepared with the common settings. The flags after it default to
    // false and alter the signal, not the Agc.
    struct Case {
        const char* name;
        int exponent;
        float mix;
        bool dbStyle;
        bool nullOutput;
        std::function<void(Agc&)> set;
        bool bursts = false;  // short loud bursts on the right channel
        bool gaps = false;    // short quiet gaps in both channels
    };
    const Case cases[] = {
        {"whole block", 12, 0.0f, false, false, [](Agc&) {}},
        {"frames 2048, gaps", 12, 0.0f, false, false, [](Agc& a) { a.frameLength = 2048; }, false, true},
        {"frames 512, jump", 12, 0.0f, false, false,
         [](Agc& a) {
             a.frameLength = 512;
             a.jumpProtectionOn = true;
         }},
        {"n 2048, frames 1024, linked", 11, 0.0f, false, false,
         [](Agc& a) {
             a.frameLength = 1024;
             a.jumpProtectionOn = true;
             a.linkChannels = true;
         }},
        {"frames 2048, window, gate", 12, 0.0f, false, false,
         [](Agc& a) {
             a.frameLength = 2048;
             a.windowDb = 3.0f;
             a.gateLevel = 2000.0f;
             a.speedScale = 0.7f;
         }},
        {"n 1024, frames 512, mono detect", 10, 0.0f, false, false,
         [](Agc& a) {
             a.frameLength = 512;
             a.monoDetect = true;
         }},
        {"matrix detect", 12, 0.0f, false, false,
         [](Agc& a) {
             a.matrixDetect = true;
             a.matrixMix = 0.3f;
             // Without matrixMax the reference adds the mixed left energy to the right one and
             // does not take the larger of the two.
             a.matrixMax = false;
             a.frameLength = 1024;
         }},
        {"matrix detect, larger energy", 12, 0.0f, false, false,
         [](Agc& a) {
             a.matrixDetect = true;
             a.matrixMix = 0.3f;
             a.frameLength = 512;
         }},
        {"peak ceiling below the target, bursts", 12, 0.0f, false, false,
         [](Agc& a) {
             // Different ceilings per channel. In the reference they lower the desired gain as
             // well, by (0.8 + 1) / 2 = 0.9 on the left and 0.8 on the right.
             a.peakCeiling[0] = 0.8f;
             a.peakCeiling[1] = 0.6f;
             a.frameLength = 512;
         },
         true},
        {"n 2048, frames 1024, linked, bursts", 11, 0.0f, false, false,
         [](Agc& a) {
             a.frameLength = 1024;
             a.linkChannels = true;
         },
         true},
        {"ratio link and bounds", 12, 0.0f, false, false,
         [](Agc& a) {
             a.ratioLinkOn = a.lowerBoundOn = a.upperBoundOn = true;
             // Ratio 3 and amount 1.5 raise a gain that is half its ratioRef by 1 + 0.5 * (2 - 1)
             // / (3 - 1) = 1.25 in the reference.
             a.ratioLinkRatio = 3.0f;
             a.ratioLinkAmount = 1.5f;
             a.jumpProtectionOn = true;
             a.frameLength = 1024;
             for (Agc::Row& r : a.rows) {
                 r.lowerMain = {0.001f, 0.0015f};
                 r.lowerFast = {0.001f, 0.001f};
                 // The bounds are narrow enough for gains around 0.002 to 0.01 to meet them, and
                 // differ between main and fast and between the channels.
                 r.upperMain = {0.006f, 0.008f};
                 r.upperFast = {0.007f, 0.005f};
                 r.ratioRef = {0.004f, 0.006f};
             }
         }},
        {"limit curve, minimum peaks", 12, 0.0f, false, false,
         [](Agc& a) {
             a.limitCurveOn = a.peakMinMode = true;
             a.limitCurveScale = 1.2f;
             a.frameLength = 512;
             for (Agc::Row& r : a.rows) {
                 r.limitCurve = curve;
                 r.limitFactor = {0.005f, 0.004f};
             }
         }},
        {"null output", 12, 0.0f, false, true,
         [](Agc& a) {
             a.frameLength = 512;
             a.jumpProtectionOn = true;
         }},
        {"dB mix", 12, 0.3f, true, false, [](Agc& a) { a.frameLength = 2048; }},
        {"linear mix", 11, 0.5f, false, false, [](Agc&) {}},
        {"rise limit, improved release, push", 12, 0.0f, false, false,
         [](Agc& a) {
             a.riseLimitOn = a.approachDesired = true;
             a.upPush = 2.0f;
             a.upSpeed = 0.0004f;
             a.jumpProtectionOn = true;
         }},
        {"second mono detector, hard target", 12, 0.0f, false, false,
         [](Agc& a) {
             a.monoDetectAlt = true;
             a.softTarget = false;
             a.channelSeparation = 0.4f;
             a.frameLength = 512;
         }},
    };
    for (const Case& k : cases) {
        InterleavedBench ib(k.exponent, 1 << (k.exponent - 1));
        const int N = ib.bench.length(), hop = ib.bench.hop();
        // At half overlap the signal gives some 30 blocks, and levels change every 6 hops, so
        // falls and releases alternate.
        Planar in(N + 30 * hop), out(in.frames);
        testing::fill_noise(in.ch(0), in.frames, 20000.0, 11);
        testing::fill_noise(in.ch(1), in.frames, 6000.0, 12);
        for (int t = 0; t < in.frames; ++t) {
            const float f = (t / (6 * hop)) % 2 ? 0.05f : 1.0f;  // 26 dB steps
            in.ch(0)[t] *= f;
            in.ch(1)[t] *= f;
            // 300 samples out of every hop and a half, so bursts meet blocks at different places
            // and test the peak limits of single sub-blocks.
            if (k.bursts && t % (3 * hop / 2) < 300) in.ch(1)[t] *= 6.0f;
            // Gaps of 600 samples every 1536 make neighbouring sub-blocks differ strongly within
            // one frame.
            if (k.gaps && t % 1536 < 600) {
                in.ch(0)[t] *= 0.05f;
                in.ch(1)[t] *= 0.05f;
            }
        }
        Agc agc;
        plainAgc(agc, 3000);
        agc.upSpeed = 0.002f;  // fast enough to release within a step
        // Comes last so that a case can replace the common values, as the rise limit case does
        // with upSpeed.
        k.set(agc);
        testing::ReferenceAgc ref;
        // The reference holds no settings of its own but reads this Agc, rows included, so agc
        // must outlive ref.
        ref.from = &agc;
        std::vector<double> expected(2 * static_cast<size_t>(N));
        int blocks = 0;
        double worstGain = 0.0, worstOut = 0.0;
        ib.run(in, out, [&](StageContext& ctx, BlockDesc& desc, const float* x, float* y, int n) {
            // Both buffers are cleared, so what the previous block left behind cannot stand in for
            // samples that were not written.
            std::fill(expected.begin(), expected.end(), 0.0);
            std::fill(y, y + 2 * n, 0.0f);
            // The reference runs first, while the settings and rows it reads from agc are as they
            // were before this block.
            ref.process(desc, x, x, k.nullOutput ? nullptr : expected.data(), n, k.mix, k.dbStyle);
            agc.process(ctx, desc, x, x, k.nullOutput ? nullptr : y, n, k.mix, k.dbStyle);
            for (int c = 0; c < 2; ++c) {
                // Compared as ratios, because the gains themselves are small and an absolute
                // difference would hide a large relative error.
                for (double v : {agc.mainGain[c] / ref.mainG[c], agc.fastGain[c] / ref.fastG[c],
                                 agc.combinedGain[c] / ref.combG[c]})
                    worstGain = testing::worse_of(worstGain, std::abs(v - 1.0));
                // Half-overlapping frames: 2 * 4096 / 512 - 1 = 15 rows, or 1 if the frame covers
                // the block. Rows past that are not compared.
                const int rowsUsed = agc.frameLength >= n ? 1 : 2 * n / agc.frameLength - 1;
                for (int r = 0; r < rowsUsed; ++r) {
                    const auto& a = agc.rows[r];
                    const auto& b = ref.rows[r];
                    // The left or right value of the Agc beside the reference's, with the peak
                    // limit taken from the first sub-block.
                    const double pairs[][2] = {{c ? a.mainGain.r : a.mainGain.l, b.mainG[c]},
                                               {c ? a.combinedOrPrev.r : a.combinedOrPrev.l, b.combOP[c]},
                                               {c ? a.framePeakGain.r : a.framePeakGain.l, b.framePk[c]},
                                               {c ? a.peakLimits[0].r : a.peakLimits[0].l, b.peak[0][c]}};
                    for (const auto& p : pairs)
                        worstGain = testing::worse_of(worstGain, std::abs(p[0] / p[1] - 1.0));
                }
            }
            // Dividing by the input sample makes this close to an error in gain; the added 1 keeps
            // samples near 0 from inflating it.
            if (!k.nullOutput)
                for (int i = 0; i < 2 * n; ++i)
                    worstOut = testing::worse_of(worstOut, std::abs(y[i] - expected[static_cast<size_t>(i)]) /
                                                               (std::abs(double(x[i])) + 1.0));
            ++blocks;
        });
        // The comparisons sit in the stage, so this makes sure that it ran often enough to cover
        // level steps.
        EXPECT_GT(blocks, 20);
        // An error of 1e-4 in a gain is under 0.001 dB.
        EXPECT_LT(worstGain, 1e-4) << k.name;
        EXPECT_LT(worstOut, 1e-4) << k.name;
    }
}

// The speeds are per second: after a 30 dB step down from a loud tone the
// gain climbs back alike at 48, 44.1 and 32 kHz with the same 4096-sample
// blocks.  Speeds counted per sample put 48 kHz 1 dB and 32 kHz 4 dB off.
// 997 Hz does not repeat with the block, so the held level jitters alike at
// every rate (1 kHz at 32 kHz gives equal blocks and a full release ramp).
TEST(Agc, ReleaseAfterAStepDownTakesTheSameTimeAtEveryRate) {
    ASSERT_TRUE(init_fft());
    // The first time lies before the step and shows the reduction, the others follow the climb
    // after it.
    const double times[] = {1.9, 3.0, 4.0, 5.0};  // seconds; the step is at 2 s
    std::vector<std::vector<double>> gains;
    for (float rate : {48000.0f, 44100.0f, 32000.0f}) {
        InterleavedBench ib(12, 2048, rate);
        // The last measurement ends at 5.05 s, so 5.5 s keeps it clear of the end.
        Planar in(static_cast<int>(5.5 * rate)), out(in.frames);
        testing::fill_sine(in.ch(0), in.frames, 20000.0, 997.0, rate);
        testing::fill_sine(in.ch(1), in.frames, 20000.0, 997.0, rate);
        for (int c = 0; c < 2; ++c)
            for (int t = static_cast<int>(2.0 * rate); t < in.frames; ++t) in.ch(c)[t] *= 0.0316228f;
        Agc agc;
        // The loud tone measures about 46700, some 27 dB over this target; after the step it is
        // about 1480, below the target, so the gain is free to climb.
        plainAgc(agc, 2000);
        agc.upSpeed = 0.00001f;
        ib.run(in, out, [&](StageContext& ctx, BlockDesc& desc, const float* x, float* y, int n) {
            agc.process(ctx, desc, x, x, y, n, 0.0f, false);
        });
        std::vector<double> g;
        for (double t : times) {
            // A window of 0.1 s around the time, given in seconds so that it spans the same
            // stretch of the climb at each rate.
            const int from = static_cast<int>((t - 0.05) * rate), to = static_cast<int>((t + 0.05) * rate);
            g.push_back(testing::db(testing::measure_tone(out.ch(0), from, to, 997.0, rate).amplitude /
                                    testing::measure_tone(in.ch(0), from, to, 997.0, rate).amplitude));
        }
        gains.push_back(g);
    }
    // The climb itself must be large enough to show a wrong time base.
    EXPECT_LT(gains[0][0], -15.0);
    // Between 3 and 5 s the gain must still be moving, since curves that had already reached the
    // top would agree at any speed.
    EXPECT_GT(gains[0][3] - gains[0][1], 6.0);
    // Rates 44.1 and 32 kHz are held against the 48 kHz curve at index 0, at every time.
    for (size_t r = 1; r < gains.size(); ++r)
        for (size_t i = 0; i < std::size(times); ++i)
            EXPECT_NEAR(gains[r][i], gains[0][i], 0.3) << "rate " << r << ", " << times[i] << " s";
}

// Lengths between the offered ones go to a neighbour, 300 to 512 and 1000 to 1024. From 4096 on
// the result is 16384, longer than a 4096-sample block, which then is handled whole.
TEST(Agc, FrameLengthsAreTakenToTheOfferedOnes) {
    EXPECT_EQ(Agc::clampFrameLength(300), 512);
    EXPECT_EQ(Agc::clampFrameLength(512), 512);
    EXPECT_EQ(Agc::clampFrameLength(1000), 1024);
    EXPECT_EQ(Agc::clampFrameLength(2048), 2048);
    EXPECT_EQ(Agc::clampFrameLength(4096), 16384);
    EXPECT_EQ(Agc::clampFrameLength(65536), 16384);
}

}  // namespace
}  // namespace brevant
