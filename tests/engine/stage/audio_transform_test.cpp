#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "engine/stage/audio.h"
#include "platform/fft/fft.h"
#include "tests/support/signal_measure.h"

namespace brevant {
namespace {

constexpr double kPi = std::numbers::pi;

class TransformTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(init_fft());
        stage_.attachBlock(ctx_);
    }
    OwnedStageContext ctx_;
    Audio stage_;
};

double db(double ratio) {
    return 20.0 * std::log10(std::max(ratio, 1e-30));
}

TEST_F(TransformTest, StereoSpectraAreBinInterleaved) {
    const int n = 8, N = 1 << n;
    std::vector<float> block(2 * N), spectrum(2 * N + 8), back(2 * N);
    for (int m = 0; m < N; ++m) {
        block[2 * m] = static_cast<float>(std::cos(2 * kPi * 5 * m / N));            // left: bin 5
        block[2 * m + 1] = static_cast<float>(3.0 * std::sin(2 * kPi * 9 * m / N));  // right: bin 9
    }
    stage_.forwardFftStereo(spectrum.data(), n, block.data());
    for (int k = 0; k <= N / 2; ++k) {
        const float lr = spectrum[4 * k], li = spectrum[4 * k + 1], rr = spectrum[4 * k + 2],
                    ri = spectrum[4 * k + 3];
        EXPECT_NEAR(lr, k == 5 ? N / 2.0 : 0.0, 1e-3) << k;
        EXPECT_NEAR(li, 0.0, 1e-3) << k;
        EXPECT_NEAR(rr, 0.0, 1e-3) << k;
        EXPECT_NEAR(ri, k == 9 ? -3.0 * N / 2.0 : 0.0, 1e-3) << k;
    }
    stage_.inverseFftStereo(spectrum.data(), n, back.data());
    for (int i = 0; i < 2 * N; ++i) ASSERT_NEAR(back[i], block[i], 1e-5) << i;
}

TEST_F(TransformTest, FftUpsamplingGivesTheSineAtTheNewRate) {
    const int n = 10, N = 1 << n;
    stage_.setBlockBits(n);
    for (int a : {2, 4}) {
        std::vector<float> buf(a * N + 8, 0.0f);
        const double cycles = 37.0;  // whole periods in the block
        for (int m = 0; m < N; ++m) buf[m] = static_cast<float>(std::sin(2 * kPi * cycles * m / N + 0.3));
        stage_.upsampleFft(buf.data(), a);
        double err = 0, ref = 0;
        for (int m = 0; m < a * N; ++m) {
            const double want = std::sin(2 * kPi * cycles * m / (a * N) + 0.3) / a;
            err += (buf[m] - want) * (buf[m] - want);
            ref += want * want;
        }
        EXPECT_LT(db(std::sqrt(err / ref)), -80.0) << "factor " << a;

        // And back down: the block returns; spectrum only gives the N-point bins.
        std::vector<float> copy = buf;
        stage_.downsampleFft(buf.data(), a, false);
        for (int m = 0; m < N; ++m) ASSERT_NEAR(buf[m], std::sin(2 * kPi * cycles * m / N + 0.3), 1e-4) << m;
        stage_.downsampleFft(copy.data(), a, true);
        std::vector<float> direct(N + 2);
        std::vector<float> orig(N);
        for (int m = 0; m < N; ++m) orig[m] = static_cast<float>(std::sin(2 * kPi * cycles * m / N + 0.3));
        stage_.fftForward(orig.data(), direct.data(), n);
        for (int i = 0; i < N + 2; ++i) ASSERT_NEAR(copy[i], direct[i], 2e-3) << i;
    }
}

TEST_F(TransformTest, ChannelUpsamplingKeepsBinsBelowTheInputNyquist) {
    // A sine one bin below the input's Nyquist must survive the first call
    // after the orders change, as it does in the calls that follow.
    const int nIn = 8, nOut = 9, N = 1 << nIn;
    std::vector<float> src(N), spectrum((1 << nOut) + 2, 0.0f), dst(1 << nOut);
    const int bin = N / 2 - 1;
    for (int m = 0; m < N; ++m) src[m] = static_cast<float>(std::cos(2 * kPi * bin * m / N));
    int recorded[2] = {0, 0};
    for (int call = 0; call < 2; ++call) {
        stage_.upsampleChannelSpectrum(src.data(), nIn, dst.data(), nOut, spectrum.data(), recorded);
        double err = 0;
        for (int m = 0; m < (1 << nOut); ++m) {
            const double want = 0.5 * std::cos(2 * kPi * bin * m / (2 * N));
            err = testing::worse_of(err, std::abs(dst[m] - want));
        }
        EXPECT_LT(err, 1e-5) << "call " << call;
    }
}

// Spectra carried into a longer transform: the input's Nyquist bin is kept
// (an alternating block comes back at twice the 1/a scale), and a spectrum
// buffer holding stale values gives the clean sine after an order change.
TEST_F(TransformTest, RateChangesKeepTheInputNyquistAndIgnoreStaleBins) {
    const int n = 8, N = 1 << n;
    stage_.setBlockBits(n);
    for (const int a : {2, 4}) {
        std::vector<float> buf(a * N + 8, 0.0f);
        for (int m = 0; m < N; ++m) buf[m] = m % 2 == 0 ? 1.0f : -1.0f;
        stage_.upsampleFft(buf.data(), a);
        for (int m = 0; m < a * N; ++m)
            ASSERT_NEAR(buf[m], 2.0 / a * std::cos(kPi * m / a), 1e-5) << "factor " << a << " at " << m;
    }
    // Other factors leave the buffer as it was.
    std::vector<float> buf(4 * N + 8), kept;
    for (size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<float>(i % 7);
    kept = buf;
    stage_.upsampleFft(buf.data(), 3);
    stage_.downsampleFft(buf.data(), 3, false);
    EXPECT_EQ(buf, kept);

    // The channel rate change keeps the input Nyquist bin as well, and at
    // equal orders gives the input back.
    for (const int o : {n + 1, n}) {
        std::vector<float> alt(N), spectrum((1 << o) + 2, 1000.0f), out(1 << o);
        for (int m = 0; m < N; ++m) alt[m] = m % 2 == 0 ? 1.0f : -1.0f;
        int rec[2] = {0, 0};
        stage_.upsampleChannelSpectrum(alt.data(), n, out.data(), o, spectrum.data(), rec);
        const int r = 1 << (o - n);
        for (int m = 0; m < (1 << o); ++m)
            ASSERT_NEAR(out[m], r == 1 ? alt[m] : 2.0 / r * std::cos(kPi * m / r), 1e-5) << o << " at " << m;
    }

    const int nOut = 10, bin = 37;
    std::vector<float> src(N), spectrum((1 << nOut) + 2, 1000.0f), dst(1 << nOut);
    for (int m = 0; m < N; ++m) src[m] = static_cast<float>(std::sin(2 * kPi * bin * m / N));
    int recorded[2] = {0, 0};
    for (const int o : {nOut - 1, nOut}) {  // the output order rises: more bins to clear
        stage_.upsampleChannelSpectrum(src.data(), n, dst.data(), o, spectrum.data(), recorded);
        const int r = 1 << (o - n);
        for (int m = 0; m < (1 << o); ++m)
            ASSERT_NEAR(dst[m], std::sin(2 * kPi * bin * m / (r * N)) / r, 1e-5) << o << " at " << m;
    }
}

// The streaming geometry: hop N/2, frames of N floats, a ring of N + 2, and
// up to N = 1,024 the crossfade is the fade ramp clamp(1.2 j / H - 0.1, 0, 1).
TEST_F(TransformTest, StreamOrderSetsTheGeometryAndTheFadeRamp) {
    for (const int o : {8, 10, 11, 16}) {
        const int N = 1 << o, H = N / 2;
        std::vector<float> ramp(512, -1.0f), other(H, 0.5f);
        stage_.fadeRamp = ramp.data();
        stage_.window = other.data();
        stage_.setStreamOrder(o);
        EXPECT_EQ(stage_.length, N) << o;
        EXPECT_EQ(stage_.order, o) << o;
        EXPECT_EQ(stage_.mask, N - 1) << o;
        EXPECT_EQ(stage_.half, H) << o;
        EXPECT_EQ(stage_.halfMask, H - 1) << o;
        EXPECT_EQ(stage_.step, H) << o;
        EXPECT_EQ(stage_.frameFloats, N) << o;
        EXPECT_EQ(stage_.doubleLength, 2 * N) << o;
        EXPECT_EQ(stage_.ringLength, N + 2) << o;
        EXPECT_EQ(stage_.readPos, N + 1) << o;
        EXPECT_EQ(stage_.readStep, 0) << o;
        stage_.step = 1;
        stage_.setBlockBitsWithStep(o);
        EXPECT_EQ(stage_.step, H) << o;
        if (N > 1024) {
            EXPECT_EQ(stage_.window, other.data()) << o;
            EXPECT_EQ(ramp[0], -1.0f) << o;
            continue;
        }
        ASSERT_EQ(stage_.window, ramp.data()) << o;
        for (int j = 0; j < H; ++j)
            ASSERT_NEAR(ramp[j], std::clamp(1.2 * j / H - 0.1, 0.0, 1.0), 1e-6) << o << " at " << j;
    }
    stage_.fadeRamp = nullptr;
}

TEST_F(TransformTest, ResponseMultiplyIsTheComplexConjugate) {
    stage_.setBlockBits(4);  // half = 8 bins
    std::vector<float> re(Audio::kResponseBins), im(Audio::kResponseBins), spectrum(18);
    for (int i = 0; i < 18; ++i) spectrum[i] = static_cast<float>(i + 1);
    stage_.responseRe = re.data();
    stage_.responseIm = im.data();
    struct Case {
        float R, I;
    };
    for (const Case c : {Case{1, 0}, Case{0, 1}, Case{0.5f, -2}}) {
        std::fill(re.begin(), re.end(), c.R);
        std::fill(im.begin(), im.end(), c.I);
        std::vector<float> s = spectrum;
        stage_.multiplyResponse(s.data());
        for (int b = 0; b < 8; ++b) {
            const float x = spectrum[2 * b], y = spectrum[2 * b + 1];
            EXPECT_FLOAT_EQ(s[2 * b], x * c.R + y * c.I);
            EXPECT_FLOAT_EQ(s[2 * b + 1], y * c.R - x * c.I);
        }
        EXPECT_EQ(s[16], spectrum[16]);  // the Nyquist bin is left alone
        EXPECT_EQ(s[17], spectrum[17]);
    }
}

TEST_F(TransformTest, FrequencyResponseDelaysEveryPlane) {
    // conj(e^{+j w d}) = e^{-j w d}: a circular delay of d samples.
    const int n = 9, N = 1 << n, d = 17;
    stage_.setBlockBits(n);
    std::vector<float> re(Audio::kResponseBins), im(Audio::kResponseBins);
    for (int b = 0; b < N / 2; ++b) {
        re[b] = static_cast<float>(std::cos(2 * kPi * b * d / N));
        im[b] = static_cast<float>(std::sin(2 * kPi * b * d / N));
    }
    stage_.responseRe = re.data();
    stage_.responseIm = im.data();
    std::vector<float> planes(3 * kPlaneStride);
    for (int c = 0; c < 3; ++c)
        for (int m = 0; m < N; ++m)
            planes[c * kPlaneStride + m] = static_cast<float>(std::sin(2 * kPi * (3 + c) * m / N));
    bool direction = false;
    stage_.applyFrequencyResponse(ctx_, planes.data(), 3, direction);
    EXPECT_TRUE(direction);
    for (int c = 0; c < 3; ++c)
        for (int m = 0; m < N; ++m)
            ASSERT_NEAR(planes[c * kPlaneStride + m], std::sin(2 * kPi * (3 + c) * (m - d) / N), 1e-4)
                << c << " " << m;
    stage_.applyFrequencyResponse(ctx_, planes.data(), 3, direction);
    EXPECT_FALSE(direction);
}

// A block buffer resident for transforms of up to P points: stereo
// transforms of P points there give the spectra and the block of a buffer
// resident throughout, and touch no page past that reach (a commit later
// reaches further and keeps what was written).
TEST_F(TransformTest, StereoTransformsStayWithinTheCommittedBlockAreas) {
    struct Case {
        int order, made, committed;  // made: points resident at construction (0: none)
    };
    const Case cases[] = {{10, 1024, 1024}, {14, 0, 16384}, {14, 4096, 16384}, {16, 16384, kBlockAreaPoints}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        const int N = 1 << c.order;
        OwnedStageContext partial(true, c.made);
        EXPECT_EQ(partial.blockCommitted(), c.made);
        EXPECT_EQ(partial.pagesPastCommit(), 0u);
        partial.commitBlock(N);
        EXPECT_EQ(partial.blockCommitted(), c.committed);
        Audio narrow;
        narrow.attachBlock(partial);
        std::vector<float> block(2 * static_cast<size_t>(N)), spectrum(2 * static_cast<size_t>(N) + 8),
            wanted(spectrum.size()), back(block.size()), wantedBack(block.size());
        for (int m = 0; m < N; ++m) {
            block[2 * static_cast<size_t>(m)] = static_cast<float>(std::cos(2 * kPi * 5 * m / N));
            block[2 * static_cast<size_t>(m) + 1] = static_cast<float>(0.5 * std::sin(2 * kPi * 11 * m / N));
        }
        narrow.forwardFftStereo(spectrum.data(), c.order, block.data());
        narrow.inverseFftStereo(spectrum.data(), c.order, back.data());
        stage_.forwardFftStereo(wanted.data(), c.order, block.data());
        stage_.inverseFftStereo(wanted.data(), c.order, wantedBack.data());
        EXPECT_EQ(spectrum, wanted);
        EXPECT_EQ(back, wantedBack);
        EXPECT_NEAR(spectrum[4 * 5], N / 2.0, 1e-2 * N);
        EXPECT_EQ(partial.pagesPastCommit(), 0u);
    }
}

TEST_F(TransformTest, AttachWithoutBlockBufferKeepsTheWorkBuffer) {
    OwnedStageContext bare(false);
    stage_.attachBlock(bare);
    EXPECT_EQ(stage_.leftArea, nullptr);
    EXPECT_EQ(stage_.rightArea, nullptr);
    EXPECT_EQ(stage_.fftWork, bare.context().fftWork);
    EXPECT_NE(bare.context().fftWork, nullptr);
    stage_.attachBlock(ctx_);
    EXPECT_EQ(stage_.leftArea, ctx_.context().blockBuffer + kLeftAreaOffset);
}

// Frame-based stages: a stage with the base storeHistory passes its input
// through with a fixed delay; no frame call before the first frame is in.
class CountingStage : public Audio {
public:
    int frames = 0;
    void storeHistory() override {
        ++frames;
        Audio::storeHistory();
    }
};

TEST_F(TransformTest, FrameCollectionPassesInputThroughDelayed) {
    auto* st = new CountingStage;
    st->setBlockBits(8);
    st->setFrameStep(1);  // S = 64
    ASSERT_EQ(st->step, 64);
    ASSERT_EQ(st->frameFloats, 384);
    std::vector<float> pending(2 * 256), ring(st->ringLength), spare(4 * 256);
    st->pending = pending.data();
    st->outRing = ring.data();
    st->spare = spare.data();
    const int total = 12 * st->frameFloats;
    std::vector<float> out(total);
    for (int t = 0; t < total; ++t) {
        st->collectValue(static_cast<float>(t + 1));
        out[t] = st->takeOutput();
        if (t < st->frameFloats) {
            ASSERT_EQ(st->frames, 0);
        }
    }
    EXPECT_EQ(st->frames, 11);
    // After the warm-up frames the output is the input delayed by a constant.
    const int probe = total - 1;
    const int delay = probe + 1 - static_cast<int>(out[probe]);
    ASSERT_GT(delay, 0);
    for (int t = 4 * st->frameFloats; t < total; ++t)
        ASSERT_EQ(out[t], static_cast<float>(t + 1 - delay)) << t;
    delete st;
}

// Before the first frame each value goes out 2 S floats late (the slots not
// yet written give what `pending` held); the first frame after that finds
// pending, output ring and spare cleared, so it stores silence.
TEST_F(TransformTest, WarmUpDelaysByTwoStepsAndTheFirstFrameIsSilent) {
    for (const int k : {1, 2}) {
        auto* st = new CountingStage;
        st->setBlockBits(8);
        st->setFrameStep(k);
        const int N = 256, S = (N / 2) >> k, F = st->frameFloats;
        ASSERT_EQ(F, 2 * N - 2 * S);
        ASSERT_EQ(st->ringLength, F + 2);
        std::vector<float> pending(2 * N, 0.0f), ring(st->ringLength, 0.0f), spare(4 * N, 7.0f);
        st->pending = pending.data();
        st->outRing = ring.data();
        st->spare = spare.data();
        for (int t = 0; t < F; ++t) st->collectValue(static_cast<float>(t + 1));
        for (int t = 0; t < F; ++t)
            ASSERT_EQ(ring[t], t < 2 * S ? 0.0f : static_cast<float>(t + 1 - 2 * S))
                << "k " << k << " at " << t;
        EXPECT_EQ(st->frames, 0);
        for (int t = 0; t < F; ++t) st->collectValue(static_cast<float>(F + t + 1));
        EXPECT_EQ(st->frames, 1);
        for (int i = 0; i < st->ringLength; ++i) ASSERT_EQ(ring[i], 0.0f) << "k " << k << " at " << i;
        for (int i = 0; i < 4 * N; ++i) ASSERT_EQ(spare[i], 0.0f) << "k " << k << " at " << i;
        delete st;
    }
}

// A reset brings back the first-frame state: the next frame's worth of input
// is collected without a frame call, and ring frames start over.
TEST_F(TransformTest, ResetStartsTheCollectionOver) {
    auto* st = new CountingStage;
    st->setBlockBits(8);
    st->setFrameStep(1);
    const int F = st->frameFloats;
    std::vector<float> pending(512), ring(st->ringLength), spare(1024);
    st->pending = pending.data();
    st->outRing = ring.data();
    st->spare = spare.data();
    for (int t = 0; t < 2 * F; ++t) st->collectValue(1.0f);
    ASSERT_EQ(st->frames, 1);
    st->frameMode = 1;
    st->ringDelay = 5;
    st->ringPos = 17;
    st->reset();
    EXPECT_EQ(st->frameMode, 0);
    EXPECT_EQ(st->ringDelay, 0);
    EXPECT_EQ(st->ringPos, 0);
    for (int t = 0; t < F; ++t) st->collectValue(1.0f);
    EXPECT_EQ(st->frames, 1);
    for (int t = 0; t < F; ++t) st->collectValue(1.0f);
    EXPECT_EQ(st->frames, 2);
    delete st;
}

TEST_F(TransformTest, TransformSetGivesEachChannelItsWorkBuffer) {
    std::vector<OwnedStageContext> set(8);
    std::vector<StageContext> contexts;
    for (auto& c : set) contexts.push_back(c.context());
    stage_.attachTransformSet(contexts.data());
    for (int c = 0; c < 8; ++c) EXPECT_EQ(stage_.channelFftWork[c], contexts[c].fftWork) << c;
    stage_.attachTransformSet(nullptr);
    for (int c = 0; c < 8; ++c) EXPECT_EQ(stage_.channelFftWork[c], nullptr) << c;
}

TEST_F(TransformTest, EmitFrameFadesAndMeans) {
    const int n = 8, N = 1 << n, S = 64;
    stage_.setBlockBits(n);
    stage_.step = S;
    std::vector<float> win(S, 0.5f), ring(4 * N), spectrum(2 * N + 8), overlap(2 * S, 0.0f);
    stage_.window = win.data();
    stage_.outRing = ring.data();
    stage_.ringLength = static_cast<int>(ring.size());
    stage_.writePos = 0;
    // A constant frame of 1.0 in both channels.
    std::vector<float> ones(2 * N, 1.0f);
    stage_.forwardFftStereo(spectrum.data(), n, ones.data());
    stage_.meanLeft = stage_.meanRight = 0.0f;
    stage_.emitFrame(spectrum.data(), reinterpret_cast<StagePair*>(overlap.data()), 0);
    const int F = static_cast<int>(S * 0.085f);  // 5
    ASSERT_EQ(F, 5);
    // Output pairs: fades on the first F frame positions, then untouched.
    for (int i = 0; i < F; ++i) EXPECT_NEAR(ring[2 * i], (i + 1.0f) / F, 1e-5) << i;
    for (int i = F; i < N - S; ++i) ASSERT_NEAR(ring[2 * i], 1.0f, 1e-5) << i;
    // The tail went into the overlap store, its last values faded.
    EXPECT_NEAR(overlap[2 * (S - 1)], 1.0f / F, 1e-5);

    // A NaN mean is added (poisoning the frame) and then cleared.
    stage_.meanLeft = std::nanf("");
    stage_.meanRight = 0.0f;
    stage_.forwardFftStereo(spectrum.data(), n, ones.data());
    stage_.emitFrame(spectrum.data(), reinterpret_cast<StagePair*>(overlap.data()), 0);
    EXPECT_EQ(stage_.meanLeft, 0.0f);
    EXPECT_TRUE(std::isnan(ring[2 * (N - S) + 2 * S]));

    // Steps of 11 or less: no fade at all.
    stage_.step = 11;
    stage_.writePos = 0;
    std::fill(overlap.begin(), overlap.end(), 0.0f);
    stage_.forwardFftStereo(spectrum.data(), n, ones.data());
    stage_.emitFrame(spectrum.data(), reinterpret_cast<StagePair*>(overlap.data()), 0);
    EXPECT_NEAR(ring[0], 1.0f, 1e-5);
}

// Windowed history frames: the means of all N pairs removed, the new pairs
// faded in at the frame start, the history tail faded out at its end, the
// history between; the caller's pairs receive the tail.  Decimated by D = 2:
// every second of those positions, the spectrum scaled to the full rate and
// cleared from the decimated Nyquist up.
TEST_F(TransformTest, HistoryFramesAndTheirDecimatedSpectra) {
    const int n = 8, N = 1 << n, S = 64;
    stage_.setBlockBits(n);
    stage_.step = S;
    stage_.frameMode = 0;
    std::vector<float> pending(2 * N), win(S);
    for (int j = 0; j < N; ++j) {
        pending[2 * j] = static_cast<float>(1.0 + std::sin(0.37 * j));
        pending[2 * j + 1] = static_cast<float>(-2.0 + std::cos(0.11 * j * j));
    }
    for (int j = 0; j < S; ++j) win[j] = (j + 0.5f) / S;
    stage_.pending = pending.data();
    stage_.window = win.data();
    const auto* H = reinterpret_cast<const StagePair*>(pending.data());
    for (const int k : {0, 1}) {
        const int D = 1 << k;
        std::vector<StagePair> fresh(S);
        for (int j = 0; j < S; ++j)
            fresh[j] = StagePair{static_cast<float>(3.0 + 0.01 * j), static_cast<float>(std::sin(1.3 * j))};
        const std::vector<StagePair> given = fresh;
        double ml = 0.0, mr = 0.0;
        for (int j = 0; j < N - S; ++j) ml += H[j].l, mr += H[j].r;
        for (int j = 0; j < S; ++j) ml += given[j].l, mr += given[j].r;
        ml /= N, mr /= N;
        std::vector<double> wantL(N, 0.0), wantR(N, 0.0);
        for (int j = 0; j < S; ++j) {
            const StagePair t = H[N - 2 * S + j];
            wantL[N - S + j] = (t.l - ml) * (1.0 - win[j]), wantR[N - S + j] = (t.r - mr) * (1.0 - win[j]);
            wantL[j] = (given[j].l - ml) * win[j], wantR[j] = (given[j].r - mr) * win[j];
        }
        for (int j = 0; j < N - 2 * S; ++j) wantL[S + j] = H[j].l - ml, wantR[S + j] = H[j].r - mr;

        std::vector<float> spectrum(2 * N + 8, 1000.0f);
        if (k == 0)
            stage_.buildFrame(fresh.data(), spectrum.data());
        else
            stage_.buildFrameDecimated(fresh.data(), spectrum.data(), k);
        EXPECT_NEAR(stage_.meanLeft, ml, 1e-5) << k;
        EXPECT_NEAR(stage_.meanRight, mr, 1e-5) << k;
        const auto* fr = reinterpret_cast<const StagePair*>(ctx_.context().blockBuffer);
        const int M = N / D;
        for (int q = 0; q < M; ++q) {
            ASSERT_NEAR(fr[q].l, wantL[q * D], 1e-5) << "k " << k << " at " << q;
            ASSERT_NEAR(fr[q].r, wantR[q * D], 1e-5) << "k " << k << " at " << q;
        }
        for (int j = 0; j < S; ++j) {
            if (j % D != 0) continue;
            ASSERT_EQ(fresh[j].l, H[N - 2 * S + j].l) << j;
            ASSERT_EQ(fresh[j].r, H[N - 2 * S + j].r) << j;
        }
        // D times the M-point transform of the picked frame below M / 2; zero
        // from there to N / 2.
        for (int b = 0; b < N / 2; ++b) {
            double re[2] = {0, 0}, im[2] = {0, 0};
            if (b < M / 2) {
                for (int q = 0; q < M; ++q) {
                    const double c = std::cos(2 * kPi * b * q / M), s = std::sin(2 * kPi * b * q / M);
                    re[0] += D * fr[q].l * c, im[0] -= D * fr[q].l * s;
                    re[1] += D * fr[q].r * c, im[1] -= D * fr[q].r * s;
                }
            }
            for (int c = 0; c < 2; ++c) {
                ASSERT_NEAR(spectrum[4 * b + 2 * c], re[c], 2e-3) << "k " << k << " bin " << b << " ch " << c;
                ASSERT_NEAR(spectrum[4 * b + 2 * c + 1], im[c], 2e-3)
                    << "k " << k << " bin " << b << " ch " << c;
            }
        }
    }
}

// Ring frames hold the latest N pairs, oldest first, above the cleared quarter.
TEST_F(TransformTest, RingFramesHoldTheLatestPairsInOrder) {
    const int n = 8, N = 1 << n, c = 24;
    stage_.setBlockBits(n);
    std::vector<StagePair> ringBuf(N, StagePair{0.0f, 0.0f}), fresh(c);
    stage_.frameRing = ringBuf.data();
    stage_.frameMode = 1;
    stage_.ringCount = c;
    stage_.ringPos = 0;
    std::vector<float> spectrum(2 * N + 8);
    int pushed = 0;
    for (int call = 0; call < 15; ++call) {
        for (int j = 0; j < c; ++j, ++pushed)
            fresh[j] = StagePair{static_cast<float>(pushed + 1), static_cast<float>(-(pushed + 1))};
        stage_.buildFrame(fresh.data(), spectrum.data());
        const auto* fr = reinterpret_cast<const StagePair*>(ctx_.context().blockBuffer);
        for (int q = 0; q < N; ++q) {
            const int age = N - 1 - q;  // pairs pushed after it
            const float v = q < N / 4 || pushed - age <= 0 ? 0.0f : static_cast<float>(pushed - age);
            ASSERT_EQ(fr[q].l, v) << "call " << call << " at " << q;
            ASSERT_EQ(fr[q].r, -v) << "call " << call << " at " << q;
        }
    }
}

// Emitting a frame of M = N / D pairs: windowed frames get their edge fades
// and means back, overlap-add onto the kept tail and hold each value D times
// at 1 / D; ring frames crossfade a segment ringDelay before the frame end
// with the one kept from the previous frame.
TEST_F(TransformTest, EmittedFramesFollowTheirGeometry) {
    struct Case {
        int k;
        bool longFade;
        int mode;  // 0 windowed, 1 ring
    };
    const int n = 8, N = 1 << n, S = 64, c = 16, a = 8;
    for (const Case cs : {Case{0, false, 0}, Case{1, true, 0}, Case{0, false, 1}, Case{1, false, 1}}) {
        const int D = 1 << cs.k, M = N / D;
        stage_.setBlockBits(n);
        stage_.step = S;
        stage_.longFade = cs.longFade ? 1 : 0;
        stage_.frameMode = cs.mode;
        stage_.ringCount = c;
        stage_.ringDelay = a;
        std::vector<float> win(S), ring(4 * N, 0.0f), spectrum(2 * N + 8);
        for (int j = 0; j < S; ++j) win[j] = (j + 0.5f) / S;
        stage_.window = win.data();
        stage_.outRing = ring.data();
        stage_.ringLength = static_cast<int>(ring.size());
        stage_.writePos = 0;
        std::vector<StagePair> overlap(S), tail(c);
        for (int i = 0; i < S; ++i) overlap[i] = StagePair{0.1f * i, -0.2f * i};
        for (int i = 0; i < c; ++i) tail[i] = StagePair{5.0f + i, -5.0f - i};
        stage_.fadeTail = tail.data();
        std::vector<double> want;
        std::vector<StagePair> wantOverlap = overlap, wantTail = tail;
        for (int call = 0; call < 2; ++call) {
            std::vector<float> x(2 * M);
            for (int q = 0; q < M; ++q) {
                x[2 * q] = static_cast<float>(std::sin(0.21 * q + call));
                x[2 * q + 1] = static_cast<float>(std::cos(0.05 * q * q) - call);
            }
            // One mean alone still has the means added back.
            const double ml = cs.k == 0 ? 0.0 : 0.3, mr = -0.7;
            stage_.meanLeft = static_cast<float>(ml);
            stage_.meanRight = static_cast<float>(mr);
            std::vector<double> L(M), R(M);
            for (int q = 0; q < M; ++q) L[q] = x[2 * q], R[q] = x[2 * q + 1];
            if (cs.mode == 1) {
                for (int i = 0; i < c; ++i) {
                    const double r = static_cast<double>(i) / c;
                    const int p = (N + i - a - 2 * c) / D, t = (N + i - a - c) / D;
                    want.push_back((L[p] * r + wantTail[i].l * (1 - r)) / D);
                    want.push_back((R[p] * r + wantTail[i].r * (1 - r)) / D);
                    wantTail[i] = StagePair{static_cast<float>(L[t]), static_cast<float>(R[t])};
                }
            } else {
                const int F = static_cast<int>(S * (cs.longFade ? 0.25f : 0.085f));
                for (int d = 1; d - 1 < F; d += D) {
                    const double g = static_cast<double>(d) / F;
                    L[(d - 1) / D] *= g, R[(d - 1) / D] *= g;
                    L[(N - d) / D] *= g, R[(N - d) / D] *= g;
                }
                for (int j = 0; j < S; j += D) {
                    L[(N - S + j) / D] += ml * (1 - win[j]), R[(N - S + j) / D] += mr * (1 - win[j]);
                    L[j / D] += ml * win[j], R[j / D] += mr * win[j];
                }
                for (int j = 0; j < N - 2 * S; j += D) L[(S + j) / D] += ml, R[(S + j) / D] += mr;
                for (int i = 0; i < S; ++i) {
                    want.push_back((wantOverlap[i / D].l + L[i / D]) / D);
                    want.push_back((wantOverlap[i / D].r + R[i / D]) / D);
                }
                for (int i = S; i < N - S; ++i) want.push_back(L[i / D] / D), want.push_back(R[i / D] / D);
                for (int i = 0; i < S; ++i)
                    wantOverlap[i / D] = StagePair{static_cast<float>(L[(N - S + i) / D]),
                                                   static_cast<float>(R[(N - S + i) / D])};
            }
            stage_.forwardFftStereo(spectrum.data(), n - cs.k, x.data());
            stage_.emitFrame(spectrum.data(), overlap.data(), cs.k);
        }
        const std::string tag = "k " + std::to_string(cs.k) + " mode " + std::to_string(cs.mode);
        ASSERT_EQ(stage_.writePos, static_cast<int>(want.size())) << tag;
        for (size_t i = 0; i < want.size(); ++i) ASSERT_NEAR(ring[i], want[i], 1e-5) << tag << " at " << i;
        for (int i = 0; i < S; ++i) {
            ASSERT_NEAR(overlap[i].l, wantOverlap[i].l, 1e-5) << tag << " at " << i;
            ASSERT_NEAR(overlap[i].r, wantOverlap[i].r, 1e-5) << tag << " at " << i;
        }
        for (int i = 0; i < c; ++i) {
            ASSERT_NEAR(tail[i].l, wantTail[i].l, 1e-5) << tag << " at " << i;
            ASSERT_NEAR(tail[i].r, wantTail[i].r, 1e-5) << tag << " at " << i;
        }
    }
}

TEST_F(TransformTest, RingFramesIgnoreStaleBlockData) {
    const int n = 8, N = 1 << n;
    stage_.setBlockBits(n);
    std::vector<StagePair> ringBuf(N, StagePair{0.0f, 0.0f}), fresh(16, StagePair{0.0f, 0.0f});
    stage_.frameRing = ringBuf.data();
    stage_.frameMode = 1;
    stage_.ringCount = 16;
    // Stale data from an earlier stage in the shared block buffer.
    for (int i = 0; i < 2 * N; ++i) ctx_.context().blockBuffer[i] = 1000.0f;
    std::vector<float> spectrum(2 * N + 8);
    stage_.buildFrame(fresh.data(), spectrum.data());
    for (float v : spectrum) ASSERT_EQ(v, 0.0f);
}

}  // namespace
}  // namespace brevant
