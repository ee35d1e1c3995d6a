/*
 * Streams synthetic stereo noise and tones block by block through the five-, seven- and ten-band
 * forms of one multiband stage and checks the output against closed-form gains, a second run or
 * the input itself. A test fills a settings record, builds a stage on a pointer to it and lets a
 * StageBench cut the signal into overlapping blocks; prepareBlock must come before process on each
 * block, since that is where changed settings take hold. The transform tables are global, so the
 * tests call init_fft first. Comparisons mostly leave out a transform length at both ends. The
 * later tests hold three implementations of the frame loop to the same bits, gains and meters.
 */
#include "dsp/multiband/multiband2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/fft/fft.h"
#include "tests/dsp/path/path_test_util.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/stage_bench.h"

namespace brevant {
namespace {

using testing::Planar;
using testing::StageBench;

constexpr float kDefaultCentres[11] = {0.0f,       43.06640625f, 86.1328125f, 172.265625f,
                                       344.53125f, 689.0625f,    1378.125f,   2756.25f,
                                       5512.5f,    10000.0f,     15000.0f};

// Every band level far above the signal, no clipper, width or low-pass:
// the stage only splits and sums.
template <size_t N>
void transparent(Multiband2Settings<N>& s, bool shape) {
    // N counts slot 0 as well as the bands, so the five-, seven- and ten-band records have N = 6,
    // 8 and 11. The eleven-slot record alone gets centre frequencies; the other two get zeros, as
    // their layouts are checked further down against fixed fractions of the spectrum.
    for (size_t b = 0; b < N; ++b) {
        s.bandLevel[b] = 1e7f;
        s.releaseRate[b] = 5e-5f;
        s.attackMix[b] = 0.03f;
        s.clipRatio[b] = 1.5f;
        s.bandGain[b] = 1.0f;
        s.bandCentreHz[b] = N == 11 ? kDefaultCentres[b] : 0.0f;
    }
    s.floorFactor = 0.0f;
    s.clipEnable = false;
    s.alwaysResynthesise = false;
    s.lowpassOn = 0;
    s.widthOn = 0;
    s.crossoverShape = shape;
    s.gainSmoothingOn = false;
    s.useBandGains = false;
    // Neutral is 1 for the two factors and 0 for the link. Tests that want these features move
    // voiceProtection above 1, sumLimitFactor below 1 and lowBandLink towards 1, so a caller has
    // to make its changes after this function, not before.
    s.voiceProtection = 1.0f;
    s.lowBandLink = 0.0f;
    s.sumLimitFactor = 1.0f;
}

// Runs a whole signal through a stage; `out` must already have as many frames as `in`. The stage
// keeps its gains between calls, so a comparison of two runs needs two stages, while one bench can
// serve several runs. With `subtract` set the seven-band gate gives the signal with quiet noise
// reduced; without it, the part that was taken away, and the two add up to the input.
template <class Stage>
void runStage(StageBench& bench, Stage& stage, const Planar& in, Planar& out, bool subtract = false) {
    bench.run(in.data.data(), out.data.data(), in.frames,
              [&](StageContext& ctx, BlockDesc& desc, float* p, int) {
                  stage.prepareBlock(ctx, desc);
                  stage.process(p, subtract);
              });
}

// Noise in both channels, different in each.
Planar noiseInput(int frames, double amplitude) {
    // Two different channels matter because equal ones would have no side signal and leave the
    // width code nothing to do. The amplitude is a peak, not an rms: the gate test counts on an
    // rms of amplitude / sqrt(3), about 1732 for 3000.
    Planar in(frames);
    testing::fill_noise(in.ch(0), frames, amplitude, 11);
    testing::fill_noise(in.ch(1), frames, amplitude, 12);
    return in;
}

// Works on the half-open range from .. to, which must not be empty, or the division is 0 / 0. The
// cast comes before the multiplication so that the squares are formed and summed in double.
double rms(const float* x, int from, int to) {
    double s = 0.0;
    for (int t = from; t < to; ++t) s += double(x[t]) * x[t];
    return std::sqrt(s / (to - from));
}

// Gives the largest sample error of an idle stage as a fraction of the noise amplitude, so a
// result of 1e-4 means 0.1 on a signal of 1000. Input and output are compared at equal indices:
// the bench's output has no delay against its input.
template <class Stage>
double transparencyError(int order, bool shape, float rate, bool resynthesise = false) {
    auto s = std::make_unique<typename Stage::Settings>();
    transparent(*s, shape);
    s->alwaysResynthesise = resynthesise;
    // The stage works from the caller's record through this pointer, and tests that edit a field
    // between blocks see the change. The record therefore has to outlive the stage; declaring it
    // first gives that, because locals are destroyed in reverse order.
    auto stage = std::make_unique<Stage>(s.get());
    StageBench bench(order, 1 << (order - 1), rate);
    const int N = bench.length();
    // One transform length plus eight hops. The check below drops the first and last N frames,
    // where a block has no full set of neighbours to overlap with; at order 11 that leaves 6144
    // frames in the middle.
    Planar in = noiseInput(N + 8 * bench.hop(), 1000.0);
    Planar out(in.frames);
    runStage(bench, *stage, in, out);
    double worst = 0.0;
    for (int c = 0; c < 2; ++c)
        worst = std::max(worst, testing::max_difference(in.ch(c), out.ch(c), N, in.frames - N) / 1000.0);
    return worst;
}

// Covers transform lengths 512 to 4096 with both crossover forms. The bands overlap, so the input
// comes back only if the rise of one band and the fall of its neighbour add up to 1 at every bin
// in between. The failure text puts the order and the shape flag side by side: 101 is order 10
// with the flag set.
TEST(Multiband2, AnIdleStageReturnsItsInput) {
    ASSERT_TRUE(init_fft());
    for (int order = 9; order <= 12; ++order) {
        for (bool shape : {false, true}) {
            EXPECT_LT(transparencyError<Multiband2Gate7>(order, shape, 48000.0f), 1e-4) << order << shape;
            EXPECT_LT(transparencyError<Multiband2Compressor10>(order, shape, 48000.0f), 1e-4)
                << order << shape;
        }
        EXPECT_LT(transparencyError<Multiband2Width5>(order, false, 44100.0f), 1e-4) << order;
    }
}

// Every band through the spectral re-synthesis, with and without the flat
// response form, at the rates the chain runs.
TEST(Multiband2, ResynthesisedBandsSumToTheInput) {
    // The last argument sets alwaysResynthesise. With the clipper off nothing else would ask for
    // that path, so without the flag this would repeat the idle test above at other rates.
    ASSERT_TRUE(init_fft());
    for (float rate : {44100.0f, 48000.0f, 96000.0f})
        for (int order : {9, 11, 12})
            for (bool shape : {false, true}) {
                EXPECT_LT(transparencyError<Multiband2Gate7>(order, shape, rate, true), 1e-4)
                    << rate << " " << order << shape;
                EXPECT_LT(transparencyError<Multiband2Compressor10>(order, shape, rate, true), 1e-4)
                    << rate << " " << order << shape;
            }
}

// Five bands at the wrapper's values, with band level T for every band.
void widthSettings(Multiband2Settings<6>& s, float T) {
    // Has to run before the values below, as it writes the same band arrays and switches the width
    // off. The order lets this function state just what differs from a stage that does nothing.
    transparent(s, false);
    for (int b = 0; b < 6; ++b) {
        s.bandLevel[b] = T;
        s.releaseRate[b] = 5e-5f;
        s.attackMix[b] = 0.03f;
    }
    s.widthOn = 1;
    s.floorFactor = 1.0f;
    s.widthDetectorScale = 1.0f;
    s.widthMaxRatio = 3.0f;
    s.widthFactor = 1.0f;
    // Stops the width from going below a ratio of 1, so the tests using these values see the side
    // raised or left alone. Tests of narrowing clear the flag afterwards.
    s.widthNeverNarrower = true;
}

struct WidthCase {
    double ratio;  // side / mid of the input
    float T;
};

// Feeds a tone with a known side to mid ratio and checks that the side grows by (32768 + T) /
// (32768 ratio + T), capped at 3. For ratio 0.1 and T 13900 that is 46668 / 17176.8 = 2.72; ratio
// 0.3 gives 1.97, and T 40000 with ratio 0.1 gives 1.68. A higher band level thus weakens the
// widening, and none of the three cases reaches the cap.
TEST(Multiband2, FiveBandWidthRaisesTheSideByTheGainComputersRatio) {
    ASSERT_TRUE(init_fft());
    const float fs = 48000.0f;
    for (const WidthCase c : {WidthCase{0.1, 13900.0f}, WidthCase{0.3, 13900.0f}, WidthCase{0.1, 40000.0f}}) {
        auto s = std::make_unique<Multiband2Settings<6>>();
        widthSettings(*s, c.T);
        auto stage = std::make_unique<Multiband2Width5>(s.get());
        StageBench bench(11, 1024, fs);
        const int N = bench.length();
        Planar in(N + 30 * bench.hop()), out(in.frames);
        // Left is mid + side and right is mid - side, so half the sum of the channels gives back
        // mid and half the difference gives back side. At 950 Hz the tone lies in the flat part of
        // band 3, so a single width gain decides the result.
        const double mid = 8000.0, side = 8000.0 * c.ratio;
        testing::fill_sine(in.ch(0), in.frames, mid + side, 950.0, fs);
        testing::fill_sine(in.ch(1), in.frames, mid - side, 950.0, fs);
        runStage(bench, *stage, in, out);
        std::vector<float> sumIn(in.frames), sumOut(in.frames), sideOut(in.frames);
        for (int t = 0; t < in.frames; ++t) {
            sumIn[t] = in.ch(0)[t] + in.ch(1)[t];
            sumOut[t] = out.ch(0)[t] + out.ch(1)[t];
            // Halved so that its amplitude compares directly with `side`. The sums above are not
            // halved, which is why their error is divided by 2 * mid.
            sideOut[t] = 0.5f * (out.ch(0)[t] - out.ch(1)[t]);
        }
        // The gains start away from their resting value and need time to settle, so the tone is
        // measured from the middle of the run onwards and stops one transform length before the
        // end.
        const int from = in.frames / 2, to = in.frames - N;
        EXPECT_LT(testing::max_difference(sumIn.data(), sumOut.data(), N, to) / (2 * mid), 1e-5);
        const double expected = std::min(3.0, (32768.0 + c.T) / (32768.0 * c.ratio + c.T));
        const double got = testing::measure_tone(sideOut.data(), from, to, 950.0, fs).amplitude / side;
        EXPECT_NEAR(got / expected, 1.0, 0.03) << c.ratio << " " << c.T;
    }
}

// One sample far out of range (a width envelope of about 1e29) leaves no
// lasting change: five seconds on the output is that of a clean run.
TEST(Multiband2, FiveBandWidthRecoversFromOneHugeSample) {
    // Two stages run on the same settings, one on a clean signal and one with a single sample of
    // 1e30 at 1 s. An envelope that kept infinity or NaN would never come down again, so the
    // outputs must agree within 1.0 from 6 s on, frame 288000, on tones of 9000 and 7000.
    ASSERT_TRUE(init_fft());
    const float fs = 48000.0f;
    auto s = std::make_unique<Multiband2Settings<6>>();
    widthSettings(*s, 13900.0f);
    StageBench bench(11, 1024, fs);
    const int frames = 8 * 48000;
    Planar clean(frames);
    testing::fill_sine(clean.ch(0), frames, 9000.0, 950.0, fs);
    testing::fill_sine(clean.ch(1), frames, 7000.0, 950.0, fs);
    Planar spiked = clean;
    spiked.ch(0)[48000] = 1e30f;
    auto a = std::make_unique<Multiband2Width5>(s.get());
    auto b = std::make_unique<Multiband2Width5>(s.get());
    Planar outClean(frames), outSpiked(frames);
    runStage(bench, *a, clean, outClean);
    runStage(bench, *b, spiked, outSpiked);
    for (int c = 0; c < 2; ++c)
        EXPECT_LT(
            testing::max_difference(outClean.ch(c), outSpiked.ch(c), 6 * 48000, frames - bench.length()), 1.0)
            << c;
}

// Band levels at or below zero (below their range, from a file) with no
// release close both width gains to zero within a block; their 0 / 0 ratio
// made every later sample NaN.  Closed gains pass the side as it is, so the
// bands sum to the input, in the five- and the ten-band width alike.
TEST(Multiband2, WidthGainsClosedByALevelOfZeroPassTheSide) {
    ASSERT_TRUE(init_fft());
    // Applied after the base settings, because it overwrites the levels and speeds they set. It
    // takes the record as `auto&` so that the 6-slot and the 11-slot one can share it, and it
    // covers slot 0 too. A release rate of 0 means a gain that has fallen cannot climb back, which
    // keeps the gains closed for the whole run.
    auto closed = [](auto& s, float level) {
        for (size_t b = 0; b < s.bandLevel.size(); ++b) {
            s.bandLevel[b] = level;
            s.releaseRate[b] = 0.0f;
            s.attackMix[b] = 0.75f;
        }
        s.widthOn = 1;
        s.widthMaxRatio = 3.0f;
        s.widthFactor = 1.0f;
    };
    for (const float level : {0.0f, -1.0f}) {
        auto five = std::make_unique<Multiband2Settings<6>>();
        widthSettings(*five, 1.0f);
        closed(*five, level);
        auto ten = std::make_unique<Multiband2Settings<11>>();
        transparent(*ten, false);
        closed(*ten, level);
        ten->clipEnable = false;
        ten->floorFactor = 0.0f;
        auto a = std::make_unique<Multiband2Width5>(five.get());
        auto b = std::make_unique<Multiband2Compressor10>(ten.get());
        StageBench bench(11, 1024, 48000.0f);
        const int N = bench.length();
        Planar in = noiseInput(N + 12 * bench.hop(), 6000.0), out5(in.frames), out10(in.frames);
        runStage(bench, *a, in, out5);
        runStage(bench, *b, in, out10);
        // The five-band output is held to the input, while the ten-band one just has to stay
        // finite. The finite check runs from frame 0, since the first blocks are where the gains
        // close.
        for (int c = 0; c < 2; ++c) {
            // The ten-band limiter at level zero takes the bands down, but
            // never to a non-number.
            for (int t = 0; t < in.frames; ++t)
                ASSERT_TRUE(std::isfinite(out5.ch(c)[t]) && std::isfinite(out10.ch(c)[t]))
                    << level << " " << t;
            EXPECT_LT(testing::max_difference(in.ch(c), out5.ch(c), N, in.frames - N), 1e-4 * 6000.0)
                << level << " " << c;
        }
    }
}

// With equal channels the side is zero, and any ratio times zero must stay zero. The comparison
// covers all frames, start and end included, because the symmetry does not depend on settled
// gains.
TEST(Multiband2, FiveBandWidthKeepsMonoMono) {
    ASSERT_TRUE(init_fft());
    auto s = std::make_unique<Multiband2Settings<6>>();
    widthSettings(*s, 13900.0f);
    auto stage = std::make_unique<Multiband2Width5>(s.get());
    StageBench bench(11, 1024, 48000.0f);
    Planar in(bench.length() + 12 * bench.hop()), out(in.frames);
    testing::fill_noise(in.ch(0), in.frames, 6000.0, 5);
    std::copy(in.ch(0), in.ch(0) + in.frames, in.ch(1));
    runStage(bench, *stage, in, out);
    EXPECT_LT(testing::max_difference(out.ch(0), out.ch(1), 0, in.frames), 1e-6 * 6000.0);
    // Silence would pass the equality above as well, so the output must also carry signal: the
    // noise going in has an rms of about 3460.
    EXPECT_GT(rms(out.ch(0), bench.length(), in.frames - bench.length()), 1000.0);
}

// A side factor outside 0 .. 1 acts as the nearest end, bit for bit, in the
// five-band and the ten-band width: at +-1e30 the side left the float range
// (the chain then wrote silence).
TEST(Multiband2, WidthFactorOutsideItsRangeActsAsTheNearestEnd) {
    ASSERT_TRUE(init_fft());
    auto five = std::make_unique<Multiband2Settings<6>>();
    widthSettings(*five, 13900.0f);
    auto ten = std::make_unique<Multiband2Settings<11>>();
    transparent(*ten, false);
    for (int b = 1; b < 11; ++b) {
        ten->bandLevel[b] = 13900.0f;
        ten->attackMix[b] = 0.03f;
    }
    ten->widthOn = 1;
    ten->widthMaxRatio = 3.0f;
    ten->widthNeverNarrower = true;
    StageBench bench(11, 1024, 48000.0f);
    Planar in(bench.length() + 12 * bench.hop());
    testing::fill_sine(in.ch(0), in.frames, 9000.0, 1378.0, 48000.0f);
    testing::fill_sine(in.ch(1), in.frames, 7000.0, 1378.0, 48000.0f);
    // Makes a fresh copy of the settings and a fresh stage for each call, so no gain state passes
    // from one factor to the next. That is what allows the outputs to be compared for exact
    // equality below.
    auto output = [&](bool tenBands, float factor) {
        Planar out(in.frames);
        if (tenBands) {
            auto s = std::make_unique<Multiband2Settings<11>>(*ten);
            s->widthFactor = factor;
            auto stage = std::make_unique<Multiband2Compressor10>(s.get());
            runStage(bench, *stage, in, out);
        } else {
            auto s = std::make_unique<Multiband2Settings<6>>(*five);
            s->widthFactor = factor;
            auto stage = std::make_unique<Multiband2Width5>(s.get());
            runStage(bench, *stage, in, out);
        }
        return out;
    };
    struct Row {
        float factor, acts;
    };
    // Each row names a factor and the end of the range it must act as. NaN belongs to the lower
    // end: a clamp whose comparisons let NaN through would fail the last row.
    const Row rows[] = {{1e30f, 1.0f}, {2.0f, 1.0f}, {-1e30f, 0.0f}, {-1.0f, 0.0f}, {NAN, 0.0f}};
    for (bool tenBands : {false, true}) {
        const Planar full = output(tenBands, 1.0f), none = output(tenBands, 0.0f);
        // Makes sure that the two ends differ audibly before they serve as references. If the
        // factor did nothing, every row would match trivially.
        EXPECT_GT(testing::max_difference(full.ch(0), none.ch(0), 0, in.frames), 100.0) << tenBands;
        for (const Row& r : rows)
            EXPECT_EQ(output(tenBands, r.factor).data, (r.acts == 1.0f ? full : none).data)
                << tenBands << " factor " << r.factor;
    }
}

// Noise through a stage whose band `band` has level T; the output and its
// level over the settled part.
template <class Stage, size_t N>
std::pair<Planar, double> noiseWithBandLevel(const Multiband2Settings<N>& base, int band, float T) {
    // Works on a copy, so `base` can serve many calls. N is deduced from the record, while Stage
    // has to be named by the caller and must take that same record size. Bench, stage and noise
    // are built anew each time, which makes two calls with equal effective settings agree bit for
    // bit.
    auto s = std::make_unique<Multiband2Settings<N>>(base);
    s->bandLevel[band] = T;
    auto stage = std::make_unique<Stage>(s.get());
    StageBench bench(11, 1024, 44100.0f);
    Planar in = noiseInput(bench.length() + 24 * bench.hop(), 6000.0), out(in.frames);
    runStage(bench, *stage, in, out);
    const int from = in.frames / 2, to = in.frames - bench.length();
    return {out, testing::db(rms(out.ch(0), from, to) / rms(in.ch(0), from, to))};
}

// A band level below 0 (a settings file may hold one) acts as 0: it takes
// its own band away, never the others.
TEST(Multiband2, BandLevelsBelowZeroActAsZero) {
    ASSERT_TRUE(init_fft());
    auto width = std::make_unique<Multiband2Settings<6>>();
    widthSettings(*width, 13900.0f);
    auto ten = std::make_unique<Multiband2Settings<11>>();
    transparent(*ten, true);
    for (int b = 1; b < 11; ++b) ten->bandLevel[b] = 30000.0f;
    struct Row {
        bool tenBands;
        int band;
        float level;
    };
    const Row rows[] = {{false, 3, -1.0f}, {false, 5, -20000.0f}, {false, 1, -1e6f},
                        {true, 6, -1.0f},  {true, 10, -25000.0f}, {true, 2, -1e6f}};
    for (const Row& r : rows) {
        // The reference is the same band at level 0, not an untouched stage: a negative level must
        // behave exactly like zero. The stage type is a template argument, so the choice at run
        // time has to be made between two instantiations.
        const auto [ref, refDb] = r.tenBands ? noiseWithBandLevel<Multiband2Compressor10>(*ten, r.band, 0.0f)
                                             : noiseWithBandLevel<Multiband2Width5>(*width, r.band, 0.0f);
        const auto [out, outDb] = r.tenBands
                                      ? noiseWithBandLevel<Multiband2Compressor10>(*ten, r.band, r.level)
                                      : noiseWithBandLevel<Multiband2Width5>(*width, r.band, r.level);
        // Taking away one band must leave the rest of the noise, so the reference itself may not
        // drop by 6 dB or more. Without this check two silent outputs would count as a match.
        EXPECT_GT(refDb, -6.0) << r.tenBands << " band " << r.band;
        EXPECT_NEAR(outDb, refDb, 0.01) << r.tenBands << " band " << r.band << " level " << r.level;
        EXPECT_EQ(out.data, ref.data) << r.tenBands << " band " << r.band << " level " << r.level;
    }
}

// The seven-band gate at its factory speeds, band level T everywhere.
void gateSettings(Multiband2Settings<8>& s, float T) {
    transparent(s, true);
    for (int b = 1; b < 8; ++b) {
        s.bandLevel[b] = T;
        s.releaseRate[b] = 0.00015f;
        s.attackMix[b] = 0.2f;
        s.clipRatio[b] = 1.5f;
    }
    // Bands 1 and 2 are slower than the rest: band 1 has a twelfth of the common release rate and
    // an eighth of the attack mix, band 2 half of both. These lines must follow the loop, which
    // would otherwise overwrite them.
    s.releaseRate[1] = 1.2500001e-5f;
    s.attackMix[1] = 0.025f;
    s.releaseRate[2] = 7.5e-5f;
    s.attackMix[2] = 0.1f;
    s.clipRatio[1] = 20.0f;
    s.floorFactor = 1.0f;
    s.clipEnable = true;
}

// Runs the same noise through two stages with equal settings, once with `subtract` and once
// without, and adds the outputs. Both stages start from the same state and see the same blocks, so
// their gains match and the two parts sum to the input within 1e-4 of its amplitude, with either
// crossover form.
TEST(Multiband2, SevenBandGateEstimateAndRemainderAddToTheInput) {
    ASSERT_TRUE(init_fft());
    for (bool shape : {true, false}) {
        auto s = std::make_unique<Multiband2Settings<8>>();
        gateSettings(*s, 1000.0f);
        s->crossoverShape = shape;
        auto a = std::make_unique<Multiband2Gate7>(s.get());
        auto b = std::make_unique<Multiband2Gate7>(s.get());
        StageBench bench(11, 1024, 44100.0f);
        const int N = bench.length();
        Planar in = noiseInput(N + 16 * bench.hop(), 3000.0);
        Planar removed(in.frames), kept(in.frames);
        runStage(bench, *a, in, removed, true);
        runStage(bench, *b, in, kept, false);
        for (int c = 0; c < 2; ++c) {
            std::vector<float> sum(in.frames);
            for (int t = 0; t < in.frames; ++t) sum[t] = removed.ch(c)[t] + kept.ch(c)[t];
            EXPECT_LT(testing::max_difference(sum.data(), in.ch(c), N, in.frames - N) / 3000.0, 1e-4)
                << shape;
        }
    }
}

// Checks both ends of the gate against a band level of 3000. Noise with an rms of 300 lies 20 dB
// under it and must lose more than 6 dB; noise with an rms of 30000 lies 20 dB over it and may
// lose no more than 3 dB.
TEST(Multiband2, SevenBandGateTakesNoiseFarBelowItsLevels) {
    ASSERT_TRUE(init_fft());
    auto s = std::make_unique<Multiband2Settings<8>>();
    gateSettings(*s, 3000.0f);
    auto stage = std::make_unique<Multiband2Gate7>(s.get());
    StageBench bench(11, 1024, 44100.0f);
    const int N = bench.length();
    Planar in = noiseInput(N + 16 * bench.hop(), 300.0 * std::sqrt(3.0));  // rms 300: 20 dB under
    Planar out(in.frames);
    runStage(bench, *stage, in, out, true);
    for (int c = 0; c < 2; ++c) {
        const double lost = testing::db(rms(out.ch(c), N, in.frames - N) / rms(in.ch(c), N, in.frames - N));
        EXPECT_LT(lost, -6.0) << c;
    }
    // Far above the levels the gate leaves the signal nearly whole.
    Planar loud = noiseInput(in.frames, 30000.0 * std::sqrt(3.0));
    Planar loudOut(in.frames);
    // A new stage, because the quiet run has left the gains of the first one low and their
    // recovery would count as a loss on the loud signal.
    auto fresh = std::make_unique<Multiband2Gate7>(s.get());
    runStage(bench, *fresh, loud, loudOut, true);
    const double kept = testing::db(rms(loudOut.ch(0), N, in.frames - N) / rms(loud.ch(0), N, in.frames - N));
    EXPECT_GT(kept, -3.0);
}

// Peak of a steady output over its last blocks.
double peakOf(const float* x, int from, int to) {
    double p = 0.0;
    for (int t = from; t < to; ++t) p = testing::worse_of(p, std::abs(double(x[t])));
    return p;
}

// The tone goes in 10 dB above the level of band 6, with an amplitude of 3000 x 10^0.5 = 9487, and
// must settle within 1 dB of 3000, so between 2674 and 3366. At 1378 Hz it sits on the centre of
// that band, and the neighbours at 30000 stay out of the way. Two orders show that the result does
// not hang on the block length.
TEST(Multiband2, TenBandLimiterHoldsAToneAtItsBandLevel) {
    ASSERT_TRUE(init_fft());
    const float fs = 44100.0f;
    for (int order : {11, 12}) {
        auto s = std::make_unique<Multiband2Settings<11>>();
        transparent(*s, true);
        const float T = 3000.0f;
        for (int b = 1; b < 11; ++b) {
            s->bandLevel[b] = 30000.0f;
            s->releaseRate[b] = 5e-5f;
            s->attackMix[b] = 0.05f;
        }
        s->bandLevel[6] = T;
        auto stage = std::make_unique<Multiband2Compressor10>(s.get());
        StageBench bench(order, 1 << (order - 1), fs);
        const int N = bench.length();
        Planar in(N + 24 * bench.hop()), out(in.frames);
        const double A = T * std::pow(10.0, 10.0 / 20.0);
        testing::fill_sine(in.ch(0), in.frames, A, 1378.0, fs);
        testing::fill_sine(in.ch(1), in.frames, A, 1378.0, fs, 0.5);
        runStage(bench, *stage, in, out);
        for (int c = 0; c < 2; ++c) {
            const double peak = peakOf(out.ch(c), in.frames / 2, in.frames - N);
            EXPECT_NEAR(testing::db(peak / T), 0.0, 1.0) << order << " " << c;
        }
    }
}

// Speeds outside 0 .. 1 (a settings file may hold any number) for a while:
// no NaN comes out, and once the speeds are sane again the tone is held at
// its band level as before.
TEST(Multiband2, TenBandSpeedsOutOfRangeLeaveTheGainsSane) {
    ASSERT_TRUE(init_fft());
    const float fs = 44100.0f;
    for (const float bad : {1e30f, -1e30f, 50.0f, std::nanf("")}) {
        auto s = std::make_unique<Multiband2Settings<11>>();
        transparent(*s, true);
        const float T = 3000.0f;
        for (int b = 1; b < 11; ++b) s->bandLevel[b] = 30000.0f;
        s->bandLevel[6] = T;
        auto stage = std::make_unique<Multiband2Compressor10>(s.get());
        StageBench bench(11, 1 << 10, fs);
        const int N = bench.length();
        Planar in(N + 48 * bench.hop()), out(in.frames);
        const double A = T * std::pow(10.0, 10.0 / 20.0);
        testing::fill_sine(in.ch(0), in.frames, A, 1378.0, fs);
        testing::fill_sine(in.ch(1), in.frames, A, 1378.0, fs, 0.5);
        int block = 0;
        bench.run(in.data.data(), out.data.data(), in.frames,
                  [&](StageContext& ctx, BlockDesc& desc, float* p, int) {
                      // Blocks 0 to 11 run with the bad speeds, block 12 and later ones with
                      // normal values. The change is written before prepareBlock so that it counts
                      // for the same block. Gains that had become NaN or infinite in the first
                      // part would not recover, and the last blocks would miss the band level.
                      const bool sane = block++ >= 12;
                      for (int b = 1; b < 11; ++b) {
                          s->releaseRate[b] = sane ? 5e-5f : bad;
                          s->attackMix[b] = sane ? 0.05f : bad;
                      }
                      stage->prepareBlock(ctx, desc);
                      stage->process(p, false);
                  });
        for (int c = 0; c < 2; ++c) {
            // Covers the whole output, including the blocks with the bad speeds, whereas the level
            // below is measured near the end, when the gains have had time to settle.
            for (int t = 0; t < in.frames; ++t) ASSERT_TRUE(std::isfinite(out.ch(c)[t])) << bad << " " << t;
            const double peak = peakOf(out.ch(c), in.frames - 8 * bench.hop(), in.frames - N);
            EXPECT_NEAR(testing::db(peak / T), 0.0, 1.0) << bad << " " << c;
        }
    }
}

// With the width switch the ten-band stage widens bands 3 .. 10 as the
// five-band stage does; bands 1 and 2 keep their side.
TEST(Multiband2, TenBandWidthActsFromBandThree) {
    // Puts two tones with a side to mid ratio of 0.1 into one run: 1378 Hz in band 6, which is
    // widened, and 86 Hz in band 2, which is not. The first side must grow by 46668 / 17176.8 =
    // 2.72 and the second stay at 1, while the mid at 1378 Hz keeps its amplitude.
    ASSERT_TRUE(init_fft());
    const float fs = 48000.0f;
    const float T = 13900.0f;
    auto s = std::make_unique<Multiband2Settings<11>>();
    transparent(*s, false);
    for (int b = 1; b < 11; ++b) {
        s->bandLevel[b] = T;
        s->attackMix[b] = 0.03f;
    }
    s->widthOn = 1;
    s->widthMaxRatio = 3.0f;
    auto stage = std::make_unique<Multiband2Compressor10>(s.get());
    StageBench bench(11, 1024, fs);
    const int N = bench.length();
    Planar in(N + 30 * bench.hop()), out(in.frames);
    const double mid = 4000.0, side = 400.0;
    for (double hz : {1378.0, 86.0}) {
        std::vector<float> x(in.frames);
        testing::fill_sine(x.data(), in.frames, 1.0, hz, fs);
        for (int t = 0; t < in.frames; ++t) {
            // Adds rather than assigns, so that both tones end up in the same buffers; this counts
            // on a new Planar starting at zero.
            in.ch(0)[t] += static_cast<float>((mid + side) * x[t]);
            in.ch(1)[t] += static_cast<float>((mid - side) * x[t]);
        }
    }
    runStage(bench, *stage, in, out);
    std::vector<float> midOut(in.frames), sideOut(in.frames);
    for (int t = 0; t < in.frames; ++t) {
        midOut[t] = 0.5f * (out.ch(0)[t] + out.ch(1)[t]);
        sideOut[t] = 0.5f * (out.ch(0)[t] - out.ch(1)[t]);
    }
    const int from = in.frames / 2, to = in.frames - N;
    const double expected = (32768.0 + T) / (32768.0 * side / mid + T);
    EXPECT_NEAR(testing::measure_tone(sideOut.data(), from, to, 1378.0, fs).amplitude / side / expected, 1.0,
                0.03);
    EXPECT_NEAR(testing::measure_tone(midOut.data(), from, to, 1378.0, fs).amplitude / mid, 1.0, 0.01);
    EXPECT_NEAR(testing::measure_tone(sideOut.data(), from, to, 86.0, fs).amplitude / side, 1.0, 0.01);
}

// Ten-band extensions, each against the same stage with it left out.
struct TenBandCase {
    const char* name;
    // A plain function pointer, so the lambdas in the tables below may not capture anything. It is
    // applied to a record that limitedSettings has already filled.
    void (*edit)(Multiband2Settings<11>&);
    bool sameAsPlain;  // the output equals the plain stage's
};

// Levels of 800 lie well below the noise of amplitude 6000 used with them, so the limiters are at
// work throughout. The extensions act on gains that have come down; on an idle stage most of them
// would show no difference.
void limitedSettings(Multiband2Settings<11>& s) {
    transparent(s, false);
    for (int b = 1; b < 11; ++b) {
        s.bandLevel[b] = 800.0f;
        s.attackMix[b] = 0.05f;
    }
}

TEST(Multiband2, TenBandExtensionsActOnlyWhenTheirSettingsAsk) {
    ASSERT_TRUE(init_fft());
    const TenBandCase cases[] = {
        {"final limiter without clipper", [](Multiband2Settings<11>& s) { s.sumLimitFactor = 0.3f; }, true},
        {"voice protection at 1.05", [](Multiband2Settings<11>& s) { s.voiceProtection = 1.05f; }, true},
        {"voice protection at 2", [](Multiband2Settings<11>& s) { s.voiceProtection = 2.0f; }, false},
        {"band 1+2 lock", [](Multiband2Settings<11>& s) { s.lowBandLink = 1.0f; }, false},
        {"final limiter with clipper",
         [](Multiband2Settings<11>& s) {
             // Uses the same sumLimitFactor of 0.3 as the first case, which must leave the output
             // alone. The final limiter is expected to come in once the clipper is on as well.
             s.clipEnable = true;
             s.alwaysResynthesise = true;
             for (int b = 1; b < 11; ++b) s.clipRatio[b] = 19.0f;
             s.sumLimitFactor = 0.3f;
         },
         false},
    };
    const float fs = 44100.0f;
    StageBench bench(11, 1024, fs);
    const int N = bench.length();
    Planar in = noiseInput(N + 10 * bench.hop(), 6000.0);
    std::vector<float> low(in.frames);
    testing::fill_sine(low.data(), in.frames, 6000.0, 70.0, fs);  // bands 1 and 2 limited unequally
    for (int t = 0; t < in.frames; ++t) in.ch(0)[t] += low[t];
    auto plainSettings = std::make_unique<Multiband2Settings<11>>();
    limitedSettings(*plainSettings);
    Planar plain(in.frames);
    {
        auto stage = std::make_unique<Multiband2Compressor10>(plainSettings.get());
        runStage(bench, *stage, in, plain);
    }
    for (const TenBandCase& c : cases) {
        auto s = std::make_unique<Multiband2Settings<11>>();
        limitedSettings(*s);
        c.edit(*s);
        auto stage = std::make_unique<Multiband2Compressor10>(s.get());
        Planar out(in.frames);
        runStage(bench, *stage, in, out);
        // Compares channel 0, the one that carries the extra 70 Hz tone. That tone lies between
        // the centres of bands 1 and 2, which gives the lock two unequal gains to bring together.
        const double d = testing::max_difference(plain.ch(0), out.ch(0), N, in.frames - N);
        if (c.sameAsPlain)
            EXPECT_LT(d, 1e-3) << c.name;
        else
            EXPECT_GT(d, 1.0) << c.name;
        EXPECT_LT(peakOf(out.ch(0), N, in.frames - N), 4.0 * 6000.0) << c.name;
    }
}

// A band gain scales its band's flat part, and a gain changed between
// blocks takes effect from the next block: a tone in the middle of one
// band's flat part comes out at 0 dB, then at the new gain (x 2, +6.02 dB).
template <class Stage>
void bandGainStep(int band, double hz) {
    // Doubles one band's gain while the stage runs and checks the level on both sides of the step.
    // The tone must lie in the flat part of `band`; in a crossover the neighbour would pass part
    // of it at the old gain and the step would fall short of 6.02 dB.
    auto s = std::make_unique<typename Stage::Settings>();
    transparent(*s, false);
    s->useBandGains = true;
    auto stage = std::make_unique<Stage>(s.get());
    const float fs = 44100.0f;
    StageBench bench(11, 1024, fs);
    const int N = bench.length(), change = 8;
    Planar in(N + 16 * bench.hop()), out(in.frames);
    for (int c = 0; c < 2; ++c) testing::fill_sine(in.ch(c), in.frames, 3000.0, hz, fs);
    int block = 0;
    bench.run(in.data.data(), out.data.data(), in.frames,
              [&](StageContext& ctx, BlockDesc& desc, float* p, int) {
                  // The counter starts at 0, so the ninth block is the first with the new gain.
                  // Writing it before prepareBlock is essential: set afterwards, it would show one
                  // block later.
                  if (block++ == change) s->bandGain[band] = 2.0f;
                  stage->prepareBlock(ctx, desc);
                  stage->process(p, false);
              });
    // With a hop of 1024 the switch falls at frame 8192. The level before is taken over frames
    // 2048 to 6144 and the level after from 12288 to 16384, so blocks that mix both gains touch
    // neither measurement.
    const int switched = change * bench.hop();
    for (int c = 0; c < 2; ++c) {
        const double before = testing::measure_tone(out.ch(c), N, switched - N, hz, fs).amplitude;
        const double after =
            testing::measure_tone(out.ch(c), switched + 2 * N, in.frames - N, hz, fs).amplitude;
        EXPECT_NEAR(testing::db(before / 3000.0), 0.0, 0.01) << band << " " << hz << " Hz";
        EXPECT_NEAR(testing::db(after / 3000.0), 20.0 * std::log10(2.0), 0.01) << band << " " << hz << " Hz";
    }
}

TEST(Multiband2, ABandGainScalesItsBandFromTheNextBlock) {
    ASSERT_TRUE(init_fft());
    bandGainStep<Multiband2Width5>(3, 950.0);
    bandGainStep<Multiband2Gate7>(4, 2756.25);
    bandGainStep<Multiband2Compressor10>(5, 689.0625);
}

// The spectral low-pass at 12 kHz (N 2048, 44.1 kHz): C = (int)(N f / fs),
// a ramp over max(2, 10 N / 2048) x 44100 / fs bins below C falling by
// 1 / (C - D) per bin, and the bins from C on cleared.
TEST(Multiband2, LowPassRampsDownToItsCutBin) {
    ASSERT_TRUE(init_fft());
    const double fs = 44100.0, hz = 12000.0;
    const int N = 2048;
    // Worked out: 2048 x 12000 / 44100 = 557.3, so C is 557. The ramp is 10 bins long at this
    // length and rate, which gives D = 547 and E = 0.1. The tones at bins 550 and 554 then come
    // out at 0.7 and 0.3, bin 200 at 1, and bins 560 and 800 at 0.
    const int C = int(N * hz / fs);
    const int D = int(C - std::max(2, 10 * N / 2048) * 44100.0 / fs);
    const double E = 1.0 / (C - D);
    struct Tone {
        int bin;
        double gain;
    };
    const Tone tones[] = {{200, 1.0}, {D + 3, 1.0 - 3 * E}, {D + 7, 1.0 - 7 * E}, {C + 3, 0.0}, {800, 0.0}};
    for (const Tone& k : tones) {
        auto s = std::make_unique<Multiband2Settings<11>>();
        transparent(*s, false);
        s->lowpassOn = 1;
        s->lowpassHz = float(hz);
        auto stage = std::make_unique<Multiband2Compressor10>(s.get());
        StageBench bench(11, 1024, float(fs));
        Planar in(N + 12 * bench.hop()), out(in.frames);
        // Each tone falls exactly on a bin, so its measured gain can be compared with the ramp
        // value for that bin. The two channels get different phases, to show that the gain does
        // not depend on phase.
        const double f = k.bin * fs / N;
        for (int c = 0; c < 2; ++c) testing::fill_sine(in.ch(c), in.frames, 3000.0, f, fs, 0.3 + c);
        runStage(bench, *stage, in, out);
        for (int c = 0; c < 2; ++c) {
            const double a = testing::measure_tone(in.ch(c), N, in.frames - N, f, fs).amplitude;
            const double b = testing::measure_tone(out.ch(c), N, in.frames - N, f, fs).amplitude;
            EXPECT_NEAR(b / a, k.gain, 1e-4) << "bin " << k.bin << " channel " << c;
        }
    }
    // Bin N/2 stays: a block holding only that bin comes out unchanged up to
    // where the next block takes over (the frames after it see a threshold
    // scaled by the window and the next block redoes them).
    auto s = std::make_unique<Multiband2Settings<11>>();
    transparent(*s, false);
    s->lowpassOn = 1;
    s->lowpassHz = float(hz);
    auto stage = std::make_unique<Multiband2Compressor10>(s.get());
    StageBench bench(11, 1024, float(fs));
    Planar in(N + 2 * bench.hop()), out(in.frames);
    double worst = 0.0;
    bench.run(in.data.data(), out.data.data(), in.frames,
              [&](StageContext& ctx, BlockDesc& desc, float* p, int) {
                  // Overwrites the block the bench supplies with samples alternating between 3000
                  // and -3000, which puts all the energy into bin N/2. The planes of the two
                  // channels lie kPlaneStride samples apart in `p`. Since process works in place,
                  // the result is read from the same buffer, and the bench's own input and output
                  // are not looked at.
                  for (int c = 0; c < 2; ++c)
                      for (int i = 0; i < N; ++i) p[c * kPlaneStride + i] = i % 2 ? -3000.0f : 3000.0f;
                  stage->prepareBlock(ctx, desc);
                  stage->process(p, false);
                  for (int c = 0; c < 2; ++c)
                      for (int i = 0; i < N - desc.overlap; ++i)
                          worst = testing::worse_of(
                              worst, std::fabs(p[c * kPlaneStride + i] - (i % 2 ? -3000.0 : 3000.0)));
              });
    EXPECT_LT(worst, 0.1);
}

// One band's gain at 0 (N 2048, 44.1 kHz): its flat part goes silent, the
// next band's flat part passes, and a tone in the crossover between them
// comes out at the next band's raised-cosine rise, with the edges the band
// layout gives: five bands (band 3 falls from 0.75 x 22050 / 16 to
// 1.25 x 22050 / 8 Hz), seven bands (band 4 from 1.1 x to 0.9 x 2 x its
// centre 2756.25 Hz), ten bands (band 5 from X5 + 0.1 (X6 - X5) to
// X6 - 0.2 (X6 - X5)).
template <class Stage>
void crossoverOfBand(int band, double fallStartHz, double fallEndHz, double flatHz, double nextFlatHz) {
    const double fs = 44100.0;
    const int N = 2048;
    // The edges are cut to whole bins, as in the stage. For band 3 of the five-band form they come
    // to 48 and 160.
    const int f2 = int(fallStartHz * N / fs), f3 = int(fallEndHz * N / fs);
    struct Tone {
        int bin;
        double gain;
    };
    // The share of the next band at bin k: 0 at f2, 1 at f3 and 0.5 halfway. With edges 48 and 160
    // the two test bins are 85 and 122, and the expected gains about 0.25 and 0.74. As the muted
    // band adds nothing, what is left of the tone is exactly this share. Requires f3 > f2.
    auto rise = [&](int k) { return 0.5 * (1.0 - std::cos(M_PI * (k - f2) / double(f3 - f2))); };
    const int a = f2 + (f3 - f2) / 3, b = f2 + 2 * (f3 - f2) / 3;
    const Tone tones[] = {
        {int(flatHz * N / fs), 0.0}, {a, rise(a)}, {b, rise(b)}, {int(nextFlatHz * N / fs), 1.0}};
    for (const Tone& k : tones) {
        auto s = std::make_unique<typename Stage::Settings>();
        transparent(*s, false);
        s->useBandGains = true;
        s->bandGain[band] = 0.0f;
        auto stage = std::make_unique<Stage>(s.get());
        StageBench bench(11, 1024, float(fs));
        Planar in(N + 12 * bench.hop()), out(in.frames);
        const double f = k.bin * fs / N;
        for (int c = 0; c < 2; ++c) testing::fill_sine(in.ch(c), in.frames, 3000.0, f, fs, 0.3 + c);
        runStage(bench, *stage, in, out);
        const double got = testing::measure_tone(out.ch(0), N, in.frames - N, f, fs).amplitude / 3000.0;
        EXPECT_NEAR(got, k.gain, 2e-3) << "band " << band << ", bin " << k.bin;
    }
}

// The edges handed over are in Hz and become bins 48 to 160 for the five-band form, 140 to 230 for
// the seven-band form and 35 to 57 for the ten-band form. The last two arguments are tones in the
// flat parts of the muted band and of its neighbour.
TEST(Multiband2, BandLayoutsPutTheCrossoversAtTheirEdges) {
    ASSERT_TRUE(init_fft());
    crossoverOfBand<Multiband2Width5>(3, 0.75 * 22050.0 / 16, 1.25 * 22050.0 / 8, 950.0, 3800.0);
    crossoverOfBand<Multiband2Gate7>(4, 1.1 * 2756.25, 0.9 * 5512.5, 2756.25, 5512.5);
    const double X5 = kDefaultCentres[5], X6 = kDefaultCentres[6];
    crossoverOfBand<Multiband2Compressor10>(5, X5 + 0.1 * (X6 - X5), X6 - 0.2 * (X6 - X5), X5, X6);
}

TEST(Multiband2, VoiceProtectionRaisesANotchByAtMostItsFactor) {
    ASSERT_TRUE(init_fft());
    const float fs = 44100.0f;
    // Band 5 alone is pushed hard into its limiter; bands 3, 4, 6, 7 are idle,
    // so the floor lifts band 5 towards their gain of 1 by at most phi.
    auto run = [&](float phi) {
        auto s = std::make_unique<Multiband2Settings<11>>();
        transparent(*s, true);
        for (int b = 1; b < 11; ++b) s->attackMix[b] = 0.05f;
        s->bandLevel[5] = 1000.0f;
        s->voiceProtection = phi;
        auto stage = std::make_unique<Multiband2Compressor10>(s.get());
        StageBench bench(11, 1024, fs);
        Planar in(bench.length() + 24 * bench.hop()), out(in.frames);
        testing::fill_sine(in.ch(0), in.frames, 8000.0, 689.0, fs);
        testing::fill_sine(in.ch(1), in.frames, 8000.0, 689.0, fs);
        runStage(bench, *stage, in, out);
        return testing::measure_tone(out.ch(0), in.frames / 2, in.frames - bench.length(), 689.0, fs)
            .amplitude;
    };
    const double off = run(1.0f), on = run(1.5f);
    // The band is limited from 8000 towards 1000, far below its neighbours, so the lift should
    // come close to its full factor of 1.5. The lower bound shows that it acts, the upper one that
    // it stays within the factor, with 2 % to spare for settling.
    EXPECT_GT(on / off, 1.3);
    EXPECT_LT(on / off, 1.5 * 1.02);
}

// Settings from a file may hold anything; the stage must stay in its buffers.
struct FaultCase {
    const char* name;
    void (*edit)(Multiband2Settings<11>&);
};

TEST(Multiband2, SettingsFromOutsideKeepTheStageInItsBuffers) {
    ASSERT_TRUE(init_fft());
    const FaultCase cases[] = {
        {"negative centres", [](Multiband2Settings<11>& s) { s.bandCentreHz[3] = -5000.0f; }},
        {"unordered centres",
         [](Multiband2Settings<11>& s) {
             // Gives centres that fall from 18100 Hz for band 1 to 1000 Hz for band 10, so each
             // band would end below the point where it starts unless the layout puts its edges in
             // order.
             for (int b = 1; b < 11; ++b) s.bandCentreHz[b] = 20000.0f - 1900.0f * b;
         }},
        {"centres above Nyquist", [](Multiband2Settings<11>& s) { s.bandCentreHz[10] = 1e9f; }},
        {"NaN centre", [](Multiband2Settings<11>& s) { s.bandCentreHz[4] = std::nanf(""); }},
        {"voice window over every band",
         [](Multiband2Settings<11>& s) {
             // The window runs far past both ends of the ten bands, so using these numbers
             // directly as indices would reach outside the gain arrays.
             s.voiceProtection = 3.0f;
             s.floorBandFirst = -20;
             s.floorBandLast = 1000;
         }},
        {"voice window 1 to 7",
         [](Multiband2Settings<11>& s) {
             s.voiceProtection = 3.0f;
             s.floorBandFirst = 1;
             s.floorBandLast = 7;
         }},
        {"NaN band gain",
         [](Multiband2Settings<11>& s) {
             s.useBandGains = true;
             s.gainsScaleLevels = true;
             s.bandGain[2] = std::nanf("");
             s.bandGain[5] = -1.0f;
         }},
        {"low-pass far below bin 0",
         [](Multiband2Settings<11>& s) {
             // At 1024 points the cut bin works out at about -23 million. Clearing from there
             // without a lower limit would write in front of the spectrum.
             s.lowpassOn = 1;
             s.lowpassHz = -1e9f;
         }},
        {"low-pass above Nyquist",
         [](Multiband2Settings<11>& s) {
             // The cut bin would be about 2.3e10, more than an int can hold, and converting such a
             // float to int is undefined in C++. The limit has to be applied before the
             // conversion, not after it.
             s.lowpassOn = 1;
             s.lowpassHz = 1e12f;
         }},
    };
    for (const FaultCase& c : cases) {
        auto s = std::make_unique<Multiband2Settings<11>>();
        limitedSettings(*s);
        c.edit(*s);
        auto stage = std::make_unique<Multiband2Compressor10>(s.get());
        StageBench bench(10, 512, 44100.0f);
        Planar in = noiseInput(bench.length() + 6 * bench.hop(), 3000.0);
        Planar out(in.frames);
        runStage(bench, *stage, in, out);
        // Walks both channels in one loop, as they lie one after the other in `data`. The break
        // ends just this scan; the edge checks below still apply to the case with the NaN gain.
        for (int k = 0; k < 2 * in.frames; ++k) {
            // A NaN band gain may make that band's part NaN; nothing leaves the buffers.
            if (std::string(c.name) == "NaN band gain") break;
            ASSERT_TRUE(std::isfinite(out.data[k])) << c.name << " " << k;
        }
        // The edges must keep the order f0 <= f1 <= f2 <= f3, because loops over the rise, flat
        // part and fall of a band run from one to the next. The upper limit of N/2 + 1 is the
        // number of bins, 513 here, so f3 is an end that is not itself read.
        for (int b = 1; b < 11; ++b) {
            const auto& e = stage->edges(b);
            EXPECT_LE(0, e.f0) << c.name;
            EXPECT_LE(e.f0, e.f1) << c.name;
            EXPECT_LE(e.f1, e.f2) << c.name;
            EXPECT_LE(e.f2, e.f3) << c.name;
            EXPECT_LE(e.f3, bench.length() / 2 + 1) << c.name;
        }
    }
}

TEST(Multiband2, LayoutOfTheTenBandsFollowsTheCentres) {
    ASSERT_TRUE(init_fft());
    auto s = std::make_unique<Multiband2Settings<11>>();
    transparent(*s, false);
    // One stage serves both orders, so this also shows that prepareBlock lays the bands out again
    // when the block length changes, instead of keeping the edges of the first run.
    auto stage = std::make_unique<Multiband2Compressor10>(s.get());
    for (int order : {9, 11}) {
        StageBench bench(order, 1 << (order - 1), 44100.0f);
        const int N = bench.length();
        Planar in = noiseInput(N + 2 * bench.hop(), 100.0), out(in.frames);
        runStage(bench, *stage, in, out);
        // Band 5's flat part: 0.8 of the way from the band below to its centre,
        // up to a tenth of the way to the next band.
        const double X4 = order == 9 ? 250.0 : 344.53125, X5 = order == 9 ? 600.0 : 689.0625, X6 = 1378.125;
        // Order 11 gives (689.06 - 68.91) x 2048 / 44100 = 28.8, so bin 28, and bin 35 for f2. At
        // order 9 the bins are four times as wide and the stage uses other low centres, 250 and
        // 600 Hz for bands 4 and 5, which gives bins 6 and 7.
        EXPECT_EQ(stage->edges(5).f1, int((X5 - 0.2 * (X5 - X4)) * N / 44100.0)) << order;
        EXPECT_EQ(stage->edges(5).f2, int((X5 + 0.1 * (X6 - X5)) * N / 44100.0)) << order;
    }
}

// The frame path against the band-after-band reference: every output bit,
// the gains, clip trackers, histograms and width meters, over blocks of
// noise under tones that drive the limiters and clippers.
template <class Stage>
void expectSameAsReference(const typename Stage::Settings& s, int order, int overlap, float rate) {
    // Each stage gets its own copy of the settings and its own bench, so neither run can influence
    // the other. The path is chosen before the first block, since switching later would compare
    // states with different histories.
    auto fastSettings = std::make_unique<typename Stage::Settings>(s);
    auto refSettings = std::make_unique<typename Stage::Settings>(s);
    auto fast = std::make_unique<Stage>(fastSettings.get());
    auto ref = std::make_unique<Stage>(refSettings.get());
    ref->referencePath = true;
    StageBench fastBench(order, overlap, rate), refBench(order, overlap, rate);
    const int frames = fastBench.length() + 7 * fastBench.hop();
    Planar in = noiseInput(frames, 3000.0);
    for (int t = 0; t < frames; ++t) {
        // The tones are six times as loud for 1500 frames and then normal for 3000, over and over.
        // Limiters and clippers thus go through attack and release within the few blocks of a run,
        // instead of settling on one gain.
        const double loud = (t / 1500) % 3 == 0 ? 6.0 : 1.0;
        in.ch(0)[t] += static_cast<float>(loud * (2500.0 * std::sin(2 * M_PI * 95.0 * t / rate) +
                                                  1500.0 * std::sin(2 * M_PI * 1378.0 * t / rate)));
        in.ch(1)[t] += static_cast<float>(loud * (2000.0 * std::sin(2 * M_PI * 180.0 * t / rate) +
                                                  1200.0 * std::sin(2 * M_PI * 6000.0 * t / rate)));
    }
    Planar outFast(frames), outRef(frames);
    runStage(fastBench, *fast, in, outFast, true);
    runStage(refBench, *ref, in, outRef, true);
    for (int c = 0; c < 2; ++c)
        for (int t = 0; t < frames; ++t)
            ASSERT_EQ(outFast.ch(c)[t], outRef.ch(c)[t]) << "channel " << c << ", frame " << t;
    for (int b = 1; b < Stage::kBands + 1; ++b)
        for (int c = 0; c < 2; ++c) {
            SCOPED_TRACE(::testing::Message() << "band " << b << ", channel " << c);
            // Equal samples are not enough: a wrong gain or counter at the end of the run would
            // show in the output just a block later. The comparison is exact, so even a changed
            // order of additions in one of the paths can fail it.
            EXPECT_EQ(fast->limiterGain(b, c), ref->limiterGain(b, c));
            EXPECT_EQ(fast->currentGain[b][c].load(), ref->currentGain[b][c].load());
            EXPECT_EQ(fast->clipAmount[b][c][0].load(), ref->clipAmount[b][c][0].load());
            EXPECT_EQ(fast->clipAmount[b][c][1].load(), ref->clipAmount[b][c][1].load());
            for (int k = 0; k < Stage::kHistogramBins; ++k)
                ASSERT_EQ(fast->histogram[b][c][k].load(), ref->histogram[b][c][k].load()) << "bin " << k;
        }
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(fast->meters.levelSum[c].load(), ref->meters.levelSum[c].load());
        EXPECT_EQ(fast->meters.sideSum[c].load(), ref->meters.sideSum[c].load());
        EXPECT_EQ(fast->meters.count[c].load(), ref->meters.count[c].load());
        EXPECT_EQ(fast->meters.processedSide[c].load(), ref->meters.processedSide[c].load());
    }
}

// The ten-band record the chain runs: clipper, flat response, smoothing.
void factoryTenBands(Multiband2Settings<11>& s) {
    // Levels are scaled by 0.3 so that the test signal drives the bands into limiting; band 1 ends
    // up at 1881. The function does not start from transparent(), so all fields it leaves alone
    // keep the record's defaults, clipper and smoothing among them.
    const float levels[11] = {1000, 6270, 7290, 7290, 7120, 7120, 6780, 5420, 3560, 2200, 1190};
    const float clip[11] = {1.5f, 1.5f, 3.0f, 3.0f, 2.5f, 2.0f, 2.0f, 2.0f, 2.0f, 2.0f, 2.0f};
    for (int b = 0; b < 11; ++b) {
        s.bandLevel[b] = levels[b] * 0.3f;
        s.releaseRate[b] = 5e-5f;
        s.attackMix[b] = 0.0004f * static_cast<float>(b + 1);
        s.clipRatio[b] = clip[b];
        s.bandCentreHz[b] = kDefaultCentres[b];
        s.bandGain[b] = 1.0f;
    }
}

struct ReferenceCase {
    const char* name;
    int order, overlap;
    void (*edit)(Multiband2Settings<11>&);
};

TEST(Multiband2, FramePathMatchesTheReferenceBitForBit) {
    ASSERT_TRUE(init_fft());
    const ReferenceCase tenBand[] = {
        {"factory record", 12, 2048, [](Multiband2Settings<11>&) {}},
        {"plain crossovers, no smoothing", 11, 1024,
         [](Multiband2Settings<11>& s) {
             s.crossoverShape = false;
             s.gainSmoothingOn = false;
         }},
        {"width, lock, voice floors, final limiter", 12, 2048,
         [](Multiband2Settings<11>& s) {
             // Turns on the features that make one band depend on others: the lock ties band 2 to
             // band 1, and the voice floors look at neighbouring gains. A path that handles all
             // bands frame by frame must have those gains ready in the same order as one that
             // finishes a band before the next.
             s.widthOn = 1;
             s.widthDetectorScale = 0.7f;
             s.lowBandLink = 0.8f;
             s.voiceProtection = 2.0f;
             s.floorBandFirst = 1;
             s.floorBandLast = 10;
             s.sumLimitFactor = 0.4f;
         }},
        {"band gains, low-pass, floor, short overlap", 10, 256,
         [](Multiband2Settings<11>& s) {
             // Band gains rise from 0.7 for band 1 to 1.6 for band 10, so a mix-up between bands
             // changes the output.
             s.useBandGains = true;
             s.gainsScaleLevels = true;
             for (int b = 1; b < 11; ++b) s.bandGain[b] = 0.6f + 0.1f * static_cast<float>(b);
             s.lowpassOn = 1;
             s.lowpassHz = 9000.0f;
             s.floorFactor = 0.5f;
             s.widthOn = 1;
             s.widthMaxRatio = -1.0f;
             s.widthNeverNarrower = false;
         }},
        {"width gains closed by band levels of zero", 11, 1024,
         [](Multiband2Settings<11>& s) {
             s.widthOn = 1;
             for (int b = 1; b < 11; ++b) {
                 s.bandLevel[b] = 0.0f;
                 s.releaseRate[b] = 0.0f;
                 s.attackMix[b] = 0.75f;
             }
         }},
        {"order 9, clipper off, final limiter", 9, 384,
         [](Multiband2Settings<11>& s) {
             s.clipEnable = false;
             s.sumLimitFactor = 0.2f;
             s.voiceProtection = 1.5f;
         }},
    };
    for (const ReferenceCase& c : tenBand) {
        SCOPED_TRACE(c.name);
        auto s = std::make_unique<Multiband2Settings<11>>();
        factoryTenBands(*s);
        c.edit(*s);
        expectSameAsReference<Multiband2Compressor10>(*s, c.order, c.overlap, 48000.0f);
    }
    for (const int order : {10, 12}) {
        SCOPED_TRACE(::testing::Message() << "seven bands, order " << order);
        auto s = std::make_unique<Multiband2Settings<8>>();
        gateSettings(*s, 1500.0f);
        s->floorFactor = order == 10 ? 0.0f : 1.0f;
        expectSameAsReference<Multiband2Gate7>(*s, order, 1 << (order - 1), 48000.0f);
    }
    for (const float T : {3000.0f, 13900.0f}) {
        SCOPED_TRACE(::testing::Message() << "five bands, level " << T);
        auto s = std::make_unique<Multiband2Settings<6>>();
        widthSettings(*s, T);
        // The lower level runs with narrowing allowed, the higher one without, so both branches of
        // the width gain are compared.
        s->widthNeverNarrower = T > 5000.0f;
        expectSameAsReference<Multiband2Width5>(*s, 11, 1024, 44100.0f);
    }
}

// The eight-lane frame path and the reference against the four-lane path,
// block lengths down to 16 frames and overlaps that end inside a group of
// four frames or leave tails of two: every output bit, gains, clip
// trackers, histograms and meters.  Every third block the readers restart
// their sums, every fifth the two level copies are set apart.
template <class Stage>
void expectWideSameAsNarrow(const typename Stage::Settings& s, int order, int overlap, float rate) {
    // The settings are declared before the stage that points to them, so they are destroyed after
    // it. `out` starts empty and gets its real size once the number of frames is known.
    struct Run {
        std::unique_ptr<typename Stage::Settings> settings;
        std::unique_ptr<Stage> stage;
        Planar out{0};
    };
    // Serves just to learn the block length and hop, from which the signal length follows; the
    // runs below have benches of their own.
    StageBench probe(order, overlap, rate);
    const int frames = probe.length() + 9 * probe.hop();
    Planar in = noiseInput(frames, 3000.0);
    for (int t = 0; t < frames; ++t) {
        const double loud = (t / 700) % 3 == 0 ? 6.0 : 1.0;
        in.ch(0)[t] += static_cast<float>(loud * 2500.0 * std::sin(2 * M_PI * 1378.0 * t / rate));
        in.ch(1)[t] += static_cast<float>(loud * 2000.0 * std::sin(2 * M_PI * 6000.0 * t / rate));
    }
    // Four lanes, eight lanes, and the reference path.
    Run runs[3];
    for (int path = 0; path < 3; ++path) {
        const int wide = path == 1;
        Run& r = runs[path];
        r.settings = std::make_unique<typename Stage::Settings>(s);
        r.stage = std::make_unique<Stage>(r.settings.get());
        r.stage->referencePath = path == 2;
        r.out = Planar(frames);
        StageBench bench(order, overlap, rate);
        int block = 0;
        // The switch is static and so shared by all stages of this type. It is set before each run
        // and put back to 0 afterwards; left at 1, it would keep later tests of the same type off
        // the eight-lane path without any failure to show for it.
        Stage::wideLanesOff.store(wide ? 0 : 1);
        bench.run(in.data.data(), r.out.data.data(), frames,
                  [&](StageContext& ctx, BlockDesc& desc, float* p, int) {
                      Stage& stage = *r.stage;
                      ++block;
                      // The counter is already at 1 for the first block, so restarts come at
                      // blocks 3, 6 and 9 and hit meter 1, 0 and 1 in turn. All three runs make
                      // these changes at the same blocks and before prepareBlock; otherwise their
                      // meters could not be compared.
                      if (block % 3 == 0) stage.meters.restart[block % 2].store(true);
                      if (block % 5 == 0)
                          stage.meters.levelSum[1].store(0.5f * stage.meters.levelSum[1].load() + 1.0f);
                      if (block % 4 == 0) stage.clipReset[2][1].store(true);
                      stage.prepareBlock(ctx, desc);
                      stage.process(p, true);
                  });
        Stage::wideLanesOff.store(0);
    }
    // The four-lane run is the yardstick for the other two. If both of them fail at the same
    // frame, the four-lane path is the likelier place to look.
    const Stage& narrow = *runs[0].stage;
    for (int path = 1; path < 3; ++path) {
        SCOPED_TRACE(path == 1 ? "eight lanes" : "reference");
        const Stage& wide = *runs[path].stage;
        for (int c = 0; c < 2; ++c)
            for (int t = 0; t < frames; ++t)
                ASSERT_EQ(runs[path].out.ch(c)[t], runs[0].out.ch(c)[t])
                    << "channel " << c << ", frame " << t;
        for (int b = 1; b < Stage::kBands + 1; ++b)
            for (int c = 0; c < 2; ++c) {
                SCOPED_TRACE(::testing::Message() << "band " << b << ", channel " << c);
                EXPECT_EQ(wide.limiterGain(b, c), narrow.limiterGain(b, c));
                EXPECT_EQ(wide.currentGain[b][c].load(), narrow.currentGain[b][c].load());
                EXPECT_EQ(wide.clipAmount[b][c][0].load(), narrow.clipAmount[b][c][0].load());
                EXPECT_EQ(wide.clipAmount[b][c][1].load(), narrow.clipAmount[b][c][1].load());
                for (int k = 0; k < Stage::kHistogramBins; ++k)
                    ASSERT_EQ(wide.histogram[b][c][k].load(), narrow.histogram[b][c][k].load())
                        << "bin " << k;
            }
        for (int c = 0; c < 2; ++c) {
            EXPECT_EQ(wide.meters.levelSum[c].load(), narrow.meters.levelSum[c].load());
            EXPECT_EQ(wide.meters.sideSum[c].load(), narrow.meters.sideSum[c].load());
            EXPECT_EQ(wide.meters.count[c].load(), narrow.meters.count[c].load());
            EXPECT_EQ(wide.meters.processedSide[c].load(), narrow.meters.processedSide[c].load());
        }
    }
}

struct LaneCase {
    int order, overlap;
};

TEST(Multiband2, EightLaneFramePathMatchesTheFourLaneOne) {
    ASSERT_TRUE(init_fft());
    // Order 4 gives blocks of 16 frames, order 12 blocks of 4096. Divided by four, the overlaps
    // leave 1, 1, 2, 1, 3, 0 and 3 frames, so the leftover loops are used with each possible tail.
    // The pairs 5/30 and 10/1023 also leave very few frames outside the overlap.
    const LaneCase lengths[] = {{4, 5}, {5, 17}, {5, 30}, {9, 301}, {10, 1023}, {11, 1024}, {12, 3071}};
    for (const LaneCase& c : lengths) {
        SCOPED_TRACE(::testing::Message() << "order " << c.order << ", overlap " << c.overlap);
        // Clipper with and without the flat-response form (the clip counts
        // pick the re-synthesis), then no clipper and no floor.
        for (const int gate : {0, 1, 2}) {
            auto s = std::make_unique<Multiband2Settings<8>>();
            gateSettings(*s, 1500.0f);
            s->crossoverShape = gate == 0;
            s->clipEnable = gate != 2;
            s->floorFactor = gate != 2 ? 1.0f : 0.0f;
            expectWideSameAsNarrow<Multiband2Gate7>(*s, c.order, c.overlap, 48000.0f);
        }
        // Variant 0 has the width off, 1 allows narrowing with a cap of 3, and 2 forbids narrowing
        // and sets a cap below zero. The third therefore tests how the paths settle the conflict
        // between a floor at 1 and a negative cap.
        for (const int width : {0, 1, 2}) {
            auto s = std::make_unique<Multiband2Settings<6>>();
            widthSettings(*s, width == 2 ? 13900.0f : 3000.0f);
            s->widthOn = width != 0;
            s->widthNeverNarrower = width == 2;
            s->widthMaxRatio = width == 2 ? -1.0f : 3.0f;
            expectWideSameAsNarrow<Multiband2Width5>(*s, c.order, c.overlap, 44100.0f);
        }
    }
}

TEST(Multiband2, BlockEntriesDoNotAllocate) {
    ASSERT_TRUE(init_fft());
    auto s10 = std::make_unique<Multiband2Settings<11>>();
    limitedSettings(*s10);
    s10->clipEnable = true;
    s10->gainSmoothingOn = true;
    s10->voiceProtection = 2.0f;
    s10->lowpassOn = 1;
    s10->lowpassHz = 15000.0f;
    auto s5 = std::make_unique<Multiband2Settings<6>>();
    widthSettings(*s5, 13900.0f);
    auto s7 = std::make_unique<Multiband2Settings<8>>();
    gateSettings(*s7, 1000.0f);
    auto a = std::make_unique<Multiband2Compressor10>(s10.get());
    auto b = std::make_unique<Multiband2Width5>(s5.get());
    auto c = std::make_unique<Multiband2Gate7>(s7.get());
    StageBench bench(12, 2048, 48000.0f);
    Planar in = noiseInput(bench.length() + 4 * bench.hop(), 8000.0), out(in.frames);
    // Stored in the bench's callback type before counting starts, so that any allocation made by
    // wrapping the lambda is not charged to the run. The three stages work one after the other on
    // the same block, each preparing before it processes.
    const StageBench::Stage run = [&](StageContext& ctx, BlockDesc& desc, float* p, int) {
        a->prepareBlock(ctx, desc);
        a->process(p, false);
        b->prepareBlock(ctx, desc);
        b->process(p, false);
        c->prepareBlock(ctx, desc);
        c->process(p, true);
    };
    // Everything that may allocate has been built above. The count covers the first block too, so
    // tables and band layouts must fit into memory the stages already own, and the bench's own
    // loop must not allocate either.
    testing::AllocationScope scope;
    bench.run(in.data.data(), out.data.data(), in.frames, run);
    EXPECT_EQ(scope.count(), 0);
}

}  // namespace
}  // namespace brevant
