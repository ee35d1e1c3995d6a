/*
 * Checks the FFT-domain output filter by its gain per bin, by the sum of its outputs and by plain
 * test signals. An impulse through process yields the ramp, brick-wall and high-pass gains.
 * runFilter takes three mode numbers, for the input buffer and the two outputs, and band and
 * complement must add up to the input, less the fs/2 component on the faster paths. Other tests
 * cover rate conversion, sample-by-sample use through collectValue and takeOutput, and
 * allocations. configure sets the block order, and attachBlock hands over a context before calls
 * that take none themselves.
 */
#include "dsp/path/output_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/stage/stage_context.h"
#include "platform/fft/fft.h"
#include "tests/dsp/path/path_test_util.h"
#include "tests/support/alloc_counter.h"

namespace brevant {
namespace {

using testing::AllocationScope;

class OutputFilterTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(init_fft()); }
    OwnedStageContext ctx;
};

// Per-bin factors of the mono form: an impulse through process, then the
// spectrum of what came out.
std::vector<float> mono_response(OutputFilter& f, const StageContext& ctx, int n) {
    const int N = 1 << n;
    // bins holds N / 2 + 1 complex values, DC to Nyquist, as pairs of real and imaginary part.
    std::vector<float> block(kPlaneStride, 0.0f), bins(N + 2);
    // An impulse at sample 0 has the value 1 in each bin, so after the filter the spectrum is the
    // gain itself.
    block[0] = 1.0f;
    bool toggle = false;
    f.process(ctx, block.data(), 1, toggle);
    fft_forward(n, block.data(), bins.data());
    std::vector<float> gain(N / 2 + 1);
    for (int k = 0; k <= N / 2; ++k) {
        EXPECT_NEAR(bins[2 * k + 1], 0.0f, 1e-5f) << "bin " << k;  // real factors only
        gain[k] = bins[2 * k];
    }
    return gain;
}

TEST_F(OutputFilterTest, AutomaticRampAtTheTopOfTheBand) {
    OutputFilter f(0, 0, 0, false);
    f.sampleRate = 44100.0f;
    f.configure(12);
    f.settings->lowpassHz = 22050.0f;  // c = 2048, W = 20, s = 2028
    const std::vector<float> g = mono_response(f, ctx, 12);
    // The divisor is 20.00001 rather than 20, a difference far below the tolerance; j = 19 gives 1
    // - 19/20 = 0.05 at bin 2047.
    const double w = 1.0 / 20.00001;
    for (int k = 0; k < 2028; ++k) ASSERT_NEAR(g[k], 1.0, 1e-5) << k;
    for (int j = 0; j < 20; ++j) EXPECT_NEAR(g[2028 + j], 1.0 - j * w, 1e-5) << j;
    EXPECT_NEAR(g[2047], 0.05, 1e-4);
    EXPECT_NEAR(g[2048], 0.0, 1e-6);
}

TEST_F(OutputFilterTest, BrickWallWithoutRamp) {
    OutputFilter f(0, 0, 0, false);
    f.sampleRate = 48000.0f;
    f.configure(11);
    f.settings->lowpassHz = 15000.0f;  // c = trunc(15000 * 2048 / 48000) = 640
    f.settings->noRamp = 1;
    const std::vector<float> g = mono_response(f, ctx, 11);
    // Bins 0 to 639 pass, and bin 640, the cut-off itself, is already zero.
    for (int k = 0; k <= 1024; ++k) ASSERT_NEAR(g[k], k < 640 ? 1.0 : 0.0, 1e-5) << k;
}

TEST_F(OutputFilterTest, RampBelowDcScalesTheMeans) {
    OutputFilter f(0, 0, 0, false);
    f.sampleRate = 44100.0f;
    f.configure(12);
    f.settings->lowpassHz = 50.0f;  // c = 4, s = 4 - 20 = -16: bin 0 at 1 - 16/20
    f.meanLeft = 1.0f;
    f.meanRight = -2.0f;
    const std::vector<float> g = mono_response(f, ctx, 12);
    const double w = 1.0 / 20.00001;
    // The ramp would start 16 bins below DC, so only its tail is left: 0.2, 0.15, 0.1 and 0.05 in
    // bins 0 to 3.
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(g[k], 1.0 - (k + 16) * w, 1e-5) << k;
    for (int k = 4; k <= 2048; ++k) ASSERT_NEAR(g[k], 0.0, 1e-6) << k;
    // The means are held apart from the block, so they need bin 0's gain as well: 1 becomes 0.2
    // and -2 becomes -0.4. Both are scaled though only one channel was processed.
    EXPECT_NEAR(f.meanLeft, 1.0 - 16 * w, 1e-6);
    EXPECT_NEAR(f.meanRight, -2.0 * (1.0 - 16 * w), 1e-6);
}

TEST_F(OutputFilterTest, HighpassEdgeForms) {
    struct Case {
        bool exact;
        double h;   // edge position in bins
        int edge;   // expected edge bin
        double g0;  // expected gain there
    };
    // 10.8: g0 = 0.2 is below 0.25, the edge moves up with 4 g0 = 0.8 (above 0.75).
    const Case cases[] = {
        {false, 10.9, 11, 0.75}, {false, 10.8, 11, 0.8}, {true, 10.5, 9, 0.5}, {false, 10.5, 10, 0.5}};
    // At 10.9 the remainder 0.1 gives only 4 * 0.1 = 0.4, so 0.75 is expected in bin 11. With the
    // edge at 10.5 nothing moves up: bin 10 gets 0.5, while the exact form has that 0.5 in bin 9.
    for (const Case& c : cases) {
        OutputFilter f(0, 0, 0, false);
        f.sampleRate = 44100.0f;
        f.configure(12);
        f.settings->lowpassHz = 30000.0f;
        f.settings->highpassOn = 1;
        f.settings->highpassExactEdge = c.exact ? 1 : 0;
        f.settings->highpassHz = static_cast<float>(c.h * 44100.0 / 4096.0);
        const std::vector<float> g = mono_response(f, ctx, 12);
        const double r = 204.8 / 4096;  // decay per bin at step shift 0
        double want = c.g0;
        // Below the edge each bin is 0.05 times the one above it: from 0.5 the gains run 0.5,
        // 0.025, 0.00125.
        for (int k = c.edge; k >= 0; --k, want *= r) EXPECT_NEAR(g[k], want, 1e-5) << c.h << " bin " << k;
        for (int k = c.edge + 1; k < 2000; ++k) ASSERT_NEAR(g[k], 1.0, 1e-5) << c.h << " bin " << k;
    }
}

// Interleaved stereo noise block of N frames and its Nyquist component.
struct StereoBlock {
    int N;
    std::vector<float> x;    // 2N + 8
    std::vector<float> nyq;  // per frame: the component at fs/2 of each channel
    // The fs/2 part of a channel is its sum with alternating signs, divided by N and given the
    // signs back. It is worked out here because the faster stereo paths drop that bin, so the sums
    // checked against them must leave it out too. The 8 floats past 2N give room for bin N / 2
    // when such a buffer holds a spectrum.
    StereoBlock(int n, unsigned seed) : N(1 << n), x(2 * (1 << n) + 8, 0.0f), nyq(2 * (1 << n), 0.0f) {
        testing::fill_noise(x.data(), 2 * N, 20000.0, seed);
        for (int c = 0; c < 2; ++c) {
            double X = 0.0;
            for (int m = 0; m < N; ++m) X += x[2 * m + c] * (m % 2 ? -1.0 : 1.0);
            for (int m = 0; m < N; ++m) nyq[2 * m + c] = static_cast<float>(X / N * (m % 2 ? -1.0 : 1.0));
        }
    }
};

struct FilterSetup {
    const char* name;
    float lowpass, rampStart, highpass;
    bool noRamp, highpassOn, exactEdge;
};
const FilterSetup kSetups[] = {
    {"auto ramp", 15000.0f, -1.0f, 20.0f, false, false, false},
    {"ramp from 10 kHz", 16000.0f, 10000.0f, 20.0f, false, false, false},
    {"brick wall", 12000.0f, -1.0f, 20.0f, true, false, false},
    {"above nyquist", 30000.0f, -1.0f, 20.0f, false, false, false},
    {"ramp below dc", 40.0f, -1.0f, 20.0f, false, false, false},
    {"with highpass", 15000.0f, -1.0f, 120.0f, false, true, false},
    {"exact-edge highpass", 15000.0f, -1.0f, 120.0f, false, true, true},
};

// Writes each setting that kSetups varies, so nothing is left over from the setup before. The
// order is fixed at 11 here; a test with another block size has to call configure again
// afterwards.
void apply_setup(OutputFilter& f, const FilterSetup& s) {
    f.sampleRate = 48000.0f;
    f.configure(11);
    f.settings->lowpassHz = s.lowpass;
    f.settings->rampStartHz = s.rampStart;
    f.settings->noRamp = s.noRamp;
    f.settings->highpassHz = s.highpass;
    f.settings->highpassOn = s.highpassOn;
    f.settings->highpassExactEdge = s.exactEdge;
}

TEST_F(OutputFilterTest, BandPlusComplementIsTheInputInEveryChainMode) {
    const int n = 11, N = 1 << n;
    OutputFilter f(0, 0, 0, true);
    std::vector<float> scratch(2 * N + 8), spectrum(2 * N + 8), out2(2 * N + 8), out3(2 * N + 8);
    std::vector<float> band(2 * N + 8), comp(2 * N + 8);
    // 32768 * 2e-6 is 0.066, about -114 dB of full scale.
    const double tol = 32768.0 * 2e-6;
    unsigned seed = 17;
    for (const FilterSetup& s : kSetups) {
        SCOPED_TRACE(s.name);
        apply_setup(f, s);
        const StereoBlock in(n, seed++);
        // (2,1,1) and (3,1,1): in place, band and complement.
        band = in.x;
        comp = in.x;
        // The modes stand for the input buffer, out2 and out3 in turn: 2 is the band, 3 the
        // complement, 7 the unfiltered spectrum, and 0 leaves the input as it is. An output with
        // mode 1 is not wanted, and its pointer is null here.
        f.runFilter(ctx, scratch.data(), spectrum.data(), band.data(), nullptr, nullptr, N, 2, 1, 1);
        f.runFilter(ctx, scratch.data(), spectrum.data(), comp.data(), nullptr, nullptr, N, 3, 1, 1);
        double worst = 0.0;
        for (int i = 0; i < 2 * N; ++i)
            worst = testing::worse_of(worst, std::abs(double(band[i]) + comp[i] - (in.x[i] - in.nyq[i])));
        EXPECT_LT(worst, tol) << "(2,1,1) + (3,1,1)";

        // (0,2,1) and (0,3,1): into out2, input unchanged.
        std::vector<float> x = in.x;
        f.runFilter(ctx, scratch.data(), spectrum.data(), x.data(), out2.data(), nullptr, N, 0, 2, 1);
        EXPECT_LT(testing::max_difference(out2.data(), band.data(), 0, 2 * N), tol) << "(0,2,1) is the band";
        f.runFilter(ctx, scratch.data(), spectrum.data(), x.data(), out3.data(), nullptr, N, 0, 3, 1);
        EXPECT_LT(testing::max_difference(out3.data(), comp.data(), 0, 2 * N), tol)
            << "(0,3,1) is the complement";
        EXPECT_EQ(x, in.x);

        // (3,2,1): out2 the band, input its complement.
        x = in.x;
        f.runFilter(ctx, scratch.data(), spectrum.data(), x.data(), out2.data(), nullptr, N, 3, 2, 1);
        EXPECT_LT(testing::max_difference(out2.data(), band.data(), 0, 2 * N), tol) << "(3,2,1) band";
        worst = 0.0;
        for (int i = 0; i < 2 * N; ++i)
            worst = testing::worse_of(worst, std::abs(double(out2[i]) + x[i] - in.x[i]));
        EXPECT_LT(worst, tol) << "(3,2,1) sum";

        // (7,2,3): band and complement of the whole input (the general path
        // keeps the Nyquist bin); input becomes its unfiltered spectrum.
        x = in.x;
        f.runFilter(ctx, scratch.data(), spectrum.data(), x.data(), out2.data(), out3.data(), N, 7, 2, 3);
        worst = 0.0;
        for (int i = 0; i < 2 * N; ++i)
            worst = testing::worse_of(worst, std::abs(double(out2[i]) + out3[i] - in.x[i]));
        EXPECT_LT(worst, tol) << "(7,2,3) sum";
        worst = 0.0;
        for (int i = 0; i < 2 * N; ++i)
            worst = testing::worse_of(worst, std::abs(double(out2[i]) - band[i] - in.nyq[i]));
        EXPECT_LT(worst, tol) << "(7,2,3) band: the fast path's band with the Nyquist part";
        for (int k : {0, 1, 100, N / 2 - 1}) {  // a naive DFT of both channels at a few bins
            for (int c = 0; c < 2; ++c) {
                double re = 0.0, im = 0.0;
                for (int m = 0; m < N; ++m) {
                    re += in.x[2 * m + c] * std::cos(2 * testing::kPi * k * m / N);
                    im -= in.x[2 * m + c] * std::sin(2 * testing::kPi * k * m / N);
                }
                // A bin takes four floats, re and im of the left channel and then of the right, so
                // bin N / 2 - 1 = 1023 ends at index 4095 = 2N - 1. The tolerance is 0.05 * 45.25
                // * 2 = 4.5, small against sqrt(N) * 20000, about 905000.
                EXPECT_NEAR(x[4 * k + 2 * c], re, 0.05 * std::sqrt(double(N)) * 20000.0 * 1e-4);
                EXPECT_NEAR(x[4 * k + 2 * c + 1], im, 0.05 * std::sqrt(double(N)) * 20000.0 * 1e-4);
            }
        }

        // (5,2,3): input handed over as a spectrum, becomes its time signal
        // without the Nyquist bin; out2 + out3 give that signal back.
        std::vector<float> bins(2 * N + 8);
        // forwardFftStereo takes no context, so the filter is given one first. With mode 5
        // runFilter starts from this spectrum and writes the time signal back into the same
        // buffer.
        f.attachBlock(ctx);
        f.forwardFftStereo(bins.data(), n, in.x.data());
        f.runFilter(ctx, scratch.data(), spectrum.data(), bins.data(), out2.data(), out3.data(), N, 5, 2, 3);
        worst = 0.0;
        double back = 0.0;
        for (int i = 0; i < 2 * N; ++i) {
            worst = testing::worse_of(worst, std::abs(double(out2[i]) + out3[i] - (in.x[i] - in.nyq[i])));
            back = testing::worse_of(back, std::abs(double(bins[i]) - (in.x[i] - in.nyq[i])));
        }
        EXPECT_LT(worst, tol) << "(5,2,3) sum";
        EXPECT_LT(back, tol) << "(5,2,3) time signal";
    }
}

TEST_F(OutputFilterTest, UnfilteredSpectrumModeLeavesScratchAlone) {
    const int n = 10, N = 1 << n;
    OutputFilter f(0, 0, 0, false);
    apply_setup(f, kSetups[0]);
    f.configure(n);
    const StereoBlock in(n, 5);
    // The scratch is filled with 7 so that a write anywhere in it, the spare floats included,
    // shows up.
    std::vector<float> scratch(2 * N + 8, 7.0f), spectrum(2 * N + 8), out2(2 * N + 8), x = in.x;
    f.runFilter(ctx, scratch.data(), spectrum.data(), x.data(), out2.data(), nullptr, N, 0, 7, 1);
    for (int i = 0; i < 2 * N + 8; ++i) ASSERT_EQ(scratch[i], 7.0f);
    EXPECT_EQ(x, in.x);
    f.attachBlock(ctx);
    f.forwardFftStereo(spectrum.data(), n, in.x.data());
    EXPECT_LT(testing::max_difference(out2.data(), spectrum.data(), 0, 2 * N), 1e-3);
}

TEST_F(OutputFilterTest, InterleavedPathEqualsThePerChannelPath) {
    const int n = 11, N = 1 << n;
    OutputFilter f(0, 0, 0, false);
    std::vector<float> scratch(2 * N + 8), spectrum(2 * N + 8), planes(2 * kPlaneStride);
    unsigned seed = 100;
    for (const FilterSetup& s : kSetups) {
        SCOPED_TRACE(s.name);
        apply_setup(f, s);
        StereoBlock in(n, seed++);
        for (int m = 0; m < N; ++m) {
            planes[m] = in.x[2 * m];
            planes[kPlaneStride + m] = in.x[2 * m + 1];
        }
        bool toggle = false;
        f.process(ctx, planes.data(), 2, toggle);
        EXPECT_TRUE(toggle);
        f.runFilter(ctx, scratch.data(), spectrum.data(), in.x.data(), nullptr, nullptr, N, 2, 1, 1);
        // in.nyq is not corrected for here: both paths have to treat the fs/2 bin alike.
        double worst = 0.0;
        for (int m = 0; m < N; ++m) {
            worst = testing::worse_of(worst, std::abs(double(planes[m]) - in.x[2 * m]));
            worst = testing::worse_of(worst, std::abs(double(planes[kPlaneStride + m]) - in.x[2 * m + 1]));
        }
        EXPECT_LT(worst, 32768.0 * 2e-6);
    }
}

TEST_F(OutputFilterTest, UpsamplingDoublesTheRateAtHalfTheAmplitude) {
    OutputFilter f(-12, 1, 2, false);
    const int nIn = 10, NIn = 1 << nIn;
    std::vector<float> src(NIn), dst(4 * NIn, 0.0f);
    testing::fill_sine(src.data(), NIn, 10000.0, 37.0, NIn);  // 37 periods per block, below fs/4
    // The 37 periods now span 2048 samples instead of 1024, and the amplitude falls by the ratio
    // of the lengths, from 10000 to 5000.
    f.upsampleChannelFft(ctx, src.data(), nIn, dst.data(), nIn + 1, 1);
    double worst = 0.0;
    for (int t = 0; t < 2 * NIn; ++t)
        worst = testing::worse_of(
            worst, std::abs(dst[t] - 5000.0 * std::sin(2 * testing::kPi * 37.0 * t / (2 * NIn))));
    EXPECT_LT(worst, 0.02);

    // A channel without a buffer leaves the destination alone.
    std::vector<float> untouched(4 * NIn, 3.0f);
    f.upsampleChannelFft(ctx, src.data(), nIn, untouched.data(), nIn + 1, 2);
    for (float v : untouched) ASSERT_EQ(v, 3.0f);

    // Equal orders after a change keep the top bins on the first call too.
    std::vector<float> top(NIn);
    // Bin 511 is the last below Nyquist, so it would be among the first lost if a conversion
    // without a rate change still cut the top.
    testing::fill_sine(top.data(), NIn, 10000.0, NIn / 2 - 1, NIn, 0.3);
    f.upsampleChannelFft(ctx, top.data(), nIn, dst.data(), nIn, 0);
    EXPECT_LT(testing::max_difference(dst.data(), top.data(), 0, NIn), 0.05);
}

// A filter on fresh pages converts as the heap one up to the orders made
// resident on each channel; past them it leaves the destination alone, as
// a channel without a buffer does.
TEST_F(OutputFilterTest, UpsamplingOnFreshPagesReachesTheResidentOrdersOnly) {
    OutputFilter heap(-14, 0, 2, false);
    OutputFilter fresh(-14, 0, 2, false, true);
    fresh.makeChannelResident(0, 12);
    struct Case {
        int residentOne;  // order made resident on channel 1 first (0: none)
        int channel, nIn, nOut;
        bool converted;
    };
    const Case cases[] = {
        {0, 0, 10, 12, true},   {0, 0, 10, 13, false}, {0, 1, 8, 9, false},   {13, 1, 10, 13, true},
        {13, 1, 12, 14, false}, {16, 1, 12, 16, true}, {16, 0, 11, 12, true}, {16, 0, 12, 14, false},
    };
    // The cases share fresh and run in order, so channel 1 goes from nothing to order 13 and then
    // 16, while channel 0 stays at 12. What counts is the output order: 10 to 12 works on channel
    // 0 and 10 to 13 does not.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "channel " << c.channel << ", " << c.nIn << " -> " << c.nOut);
        if (c.residentOne > 0) fresh.makeChannelResident(1, c.residentOne);
        const int NIn = 1 << c.nIn, NOut = 1 << c.nOut;
        std::vector<float> src(NIn), want(NOut, 3.0f), got(NOut, 3.0f);
        testing::fill_sine(src.data(), NIn, 10000.0, 37.0, NIn);
        heap.upsampleChannelFft(ctx, src.data(), c.nIn, want.data(), c.nOut, c.channel);
        fresh.upsampleChannelFft(ctx, src.data(), c.nIn, got.data(), c.nOut, c.channel);
        if (c.converted) {
            EXPECT_EQ(std::memcmp(want.data(), got.data(), sizeof(float) * NOut), 0);
            // 2^(nIn - nOut) is the ratio of the lengths: from order 10 to 12 the peak is 2500,
            // from 12 to 16 it is 625.
            const double amplitude = 10000.0 * std::ldexp(1.0, c.nIn - c.nOut);
            EXPECT_NEAR(testing::peak_abs(got), amplitude, 1e-3 * amplitude);
        } else {
            for (float v : got) ASSERT_EQ(v, 3.0f);
        }
    }
}

TEST_F(OutputFilterTest, HistoryFramesAreBandLimited) {
    const int n = 11, N = 1 << n;
    const float fs = 44100.0f;
    OutputFilter f(n, 0, 0, false);
    f.sampleRate = fs;
    f.configure(n);
    f.settings->lowpassHz = 5000.0f;
    f.attachBlock(ctx);
    const int frames = 30 * N;
    std::vector<float> outL(frames), outR(frames);
    for (int t = 0; t < frames; ++t) {
        const double a = 2 * testing::kPi * t / fs;
        // One stream serves both channels: left and right values alternate, and the output is
        // taken after each value goes in. Changing this order would mix up the channels.
        f.collectValue(static_cast<float>(8000.0 * std::sin(1000.0 * a) + 8000.0 * std::sin(12000.0 * a)));
        outL[t] = f.takeOutput();
        f.collectValue(static_cast<float>(6000.0 * std::sin(700.0 * a) + 100.0));
        outR[t] = f.takeOutput();
    }
    // Ten blocks are skipped so that the start-up is over before anything is measured.
    const int from = 10 * N, to = frames;
    const testing::Tone low = testing::measure_tone(outL.data(), from, to, 1000.0, fs);
    const testing::Tone high = testing::measure_tone(outL.data(), from, to, 12000.0, fs);
    const testing::Tone right = testing::measure_tone(outR.data(), from, to, 700.0, fs);
    EXPECT_NEAR(testing::db(low.amplitude / 8000.0), 0.0, 0.1);
    EXPECT_LT(testing::db(high.amplitude / 8000.0), -60.0);
    EXPECT_NEAR(testing::db(right.amplitude / 6000.0), 0.0, 0.1);
    // The means pass around the filter (whole periods of 700 Hz: 63 samples).
    const int whole = from + (to - from) / 63 * 63;
    double mean = 0.0;
    for (int t = from; t < whole; ++t) mean += outR[t];
    EXPECT_NEAR(mean / (whole - from), 100.0, 0.05);
}

TEST_F(OutputFilterTest, ProcessingDoesNotAllocate) {
    const int n = 12, N = 1 << n;
    OutputFilter f(0, 0, 0, true);
    f.sampleRate = 48000.0f;
    f.configure(n);
    // The buffers exist before the scope opens, so it sees only the filter's own work, including
    // its first use after configure.
    std::vector<float> planes(2 * kPlaneStride, 1.0f), x(2 * N + 8, 1.0f), a(2 * N + 8), b(2 * N + 8),
        c(2 * N + 8), d(2 * N + 8);
    bool toggle = false;
    AllocationScope scope;
    f.process(ctx, planes.data(), 2, toggle);
    f.runFilter(ctx, a.data(), b.data(), x.data(), c.data(), nullptr, N, 0, 2, 1);
    f.runFilter(ctx, a.data(), b.data(), x.data(), c.data(), d.data(), N, 7, 2, 3);
    EXPECT_EQ(scope.count(), 0);
}

}  // namespace
}  // namespace brevant
