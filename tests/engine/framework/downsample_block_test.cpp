// Rate conversion of single blocks against the ideal: the input times the
// analysis window, and after the round trip times the synthesis window too.
#include "engine/framework/downsample_block.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

#include "engine/framework/dft_plans.h"
#include "engine/stage/block_geometry.h"
#include "engine/stage/sample_pool.h"
#include "platform/fft/fft.h"
#include "tests/engine/framework/framework_test_support.h"

namespace brevant {
namespace {

using testing::PlainFilters;

int log2Of(int f) {
    return f == 4 ? 2 : f == 2 ? 1 : 0;
}

// One worker's converters and descriptors for one geometry (descriptor table:
// processing P, chain L, host L x F, chain x M).
struct Rig {
    explicit Rig(const BlockParams& p)
        : pool(SampleSetPool::create()),
          w1(true, 1, false),
          w2(false, 1, false),
          w3(false, 4, false),
          w5(false, 4, false),
          d1(&w1, pool),
          d2(&w2, pool),
          d3(&w3, pool),
          d5(&w5, pool),
          host(kHostBlockFloats),
          chain(kChainBlockFloats),
          out(kHostBlockFloats),
          out2(kHostBlockFloats) {
        const float ratio = 2.0f * p.processingOverlap / p.processingLength;
        d1.set(p.exponent, p.processingLength, p.processingOverlap, ratio, p.processingRate, false);
        d2.set(p.exponent, p.chainLength, p.chainOverlap, ratio, p.chainRate, false);
        d3.set(p.exponent + log2Of(p.factor), p.hostLength, p.hostOverlap, ratio, p.hostRate, false);
        d5.set(p.exponent + log2Of(p.multiplexFactor), p.chainLength * p.multiplexFactor,
               p.chainOverlap * p.multiplexFactor, ratio, p.oversampledRate, false);
        in.attach(context, &filters);
        back.attach(context, &filters);
    }
    ~Rig() { SampleSetPool::destroy(pool); }

    float* hostPlane(int c) { return host.data() + static_cast<size_t>(kHostPlaneStride) * c; }
    float* chainPlane(int c) { return chain.data() + static_cast<size_t>(kPlaneStride) * c; }
    float* outPlane(int c) { return out.data() + static_cast<size_t>(kHostPlaneStride) * c; }

    void roundTrip(int channels) {
        in.convertIn(d3, d2, d1, host.data(), channels, chain.data());
        back.convertOut(d1, d2, d3, chain.data(), out.data(), nullptr, false, nullptr, false, 1.0f, false,
                        channels, nullptr);
    }

    SampleSetPool* pool;
    BlockWindows w1, w2, w3, w5;
    BlockDesc d1, d2, d3, d5;
    OwnedStageContext context;
    PlainFilters filters;
    DownsampleBlock in, back;
    AlignedArray<float> host, chain, out, out2;
};

double toneAt(double hz, double rate, int i, double phase = 0.3) {
    return 10000.0 * std::sin(2.0 * std::numbers::pi * hz * i / rate + phase);
}

// 20 log10 of the error's RMS over the ideal's RMS.
double errorDb(const float* got, const std::vector<double>& ideal) {
    double e = 0.0, s = 0.0;
    for (size_t i = 0; i < ideal.size(); ++i) {
        e += (got[i] - ideal[i]) * (got[i] - ideal[i]);
        s += ideal[i] * ideal[i];
    }
    return 10.0 * std::log10(std::max(e, 1e-30) / s);
}

// Tones through convertIn and convertOut at F = 2 and 4 come back as the
// tone times both windows; the chain block holds the tone at the chain rate.
TEST(RateConversion, TonesComeBackAtTheHostRate) {
    ASSERT_TRUE(init_fft());
    for (float hostRate : {96000.0f, 192000.0f}) {
        const BlockParams p = computeBlockParams(12, 1.0, hostRate);
        auto rig = std::make_unique<Rig>(p);
        const int n = p.hostLength, P = p.processingLength, F = p.factor;
        const float* W = rig->d3.windows->analysisWindow();
        const float* C = rig->d3.windows->synthesisWindow();
        for (double hz : {50.0, 1000.0, 7000.0, 15000.0, 21000.0}) {
            std::vector<double> tone(n), roundTrip(n), atChainRate(P);
            for (int i = 0; i < n; ++i) {
                tone[i] = toneAt(hz, hostRate, i);
                rig->hostPlane(0)[i] = static_cast<float>(tone[i]);
                roundTrip[i] = tone[i] * W[i] * C[i];
            }
            for (int i = 0; i < P; ++i) atChainRate[i] = tone[F * i] * W[F * i];
            rig->roundTrip(1);
            const double inDb = errorDb(rig->chainPlane(0), atChainRate);
            const double outDb = errorDb(rig->outPlane(0), roundTrip);
            EXPECT_LT(inDb, -110.0) << hostRate << " Hz host, tone " << hz;
            EXPECT_LT(outDb, -110.0) << hostRate << " Hz host, tone " << hz;
            RecordProperty("in_" + std::to_string(int(hostRate)) + "_" + std::to_string(int(hz)),
                           std::to_string(inDb));
            RecordProperty("tone_" + std::to_string(int(hostRate)) + "_" + std::to_string(int(hz)),
                           std::to_string(outDb));
        }
    }
}

// Tones above the chain rate's pass band are removed.
TEST(RateConversion, TonesAboveThePassBandAreRemoved) {
    ASSERT_TRUE(init_fft());
    for (float hostRate : {96000.0f, 192000.0f}) {
        const BlockParams p = computeBlockParams(12, 1.0, hostRate);
        auto rig = std::make_unique<Rig>(p);
        const int n = p.hostLength;
        for (double hz : {24500.0, 30000.0, 40000.0, hostRate * 0.45}) {
            double inPower = 0.0, outPower = 0.0;
            for (int i = 0; i < n; ++i) {
                rig->hostPlane(0)[i] = static_cast<float>(toneAt(hz, hostRate, i));
                inPower += rig->hostPlane(0)[i] * rig->hostPlane(0)[i];
            }
            rig->roundTrip(1);
            for (int i = 0; i < n; ++i) outPower += rig->outPlane(0)[i] * rig->outPlane(0)[i];
            const double db = 10.0 * std::log10(std::max(outPower, 1e-30) / inPower);
            EXPECT_LT(db, -100.0) << hostRate << " Hz host, tone " << hz;
            RecordProperty("reject_" + std::to_string(int(hostRate)) + "_" + std::to_string(int(hz)),
                           std::to_string(db));
        }
    }
}

// A sweep across the pass band, and the DFT path of a reduced processing
// rate (L = 1.5 P) at F = 1 and F = 2.
TEST(RateConversion, SweepAndDftPath) {
    ASSERT_TRUE(init_fft());
    for (float proc : {0.0f, 32000.0f}) {
        for (float hostRate : {48000.0f, 96000.0f}) {
            const BlockParams p = computeBlockParams(11, 1.0, hostRate, proc);
            auto rig = std::make_unique<Rig>(p);
            const int n = p.hostLength;
            const double top = 0.45 * std::min(p.chainRate, p.processingRate);
            const float* W = rig->d3.windows->analysisWindow();
            const float* C = rig->d3.windows->synthesisWindow();
            std::vector<double> ideal(n);
            for (int i = 0; i < n; ++i) {
                const double t = i / static_cast<double>(hostRate), T = n / static_cast<double>(hostRate);
                const double x =
                    10000.0 * std::sin(2.0 * std::numbers::pi * (20.0 * t + 0.5 * (top - 20.0) * t * t / T));
                rig->hostPlane(0)[i] = static_cast<float>(x);
                ideal[i] = x * W[i] * C[i];
            }
            rig->roundTrip(1);
            const double db = errorDb(rig->outPlane(0), ideal);
            EXPECT_LT(db, -110.0) << "host " << hostRate << " processing " << p.processingRate;
            RecordProperty(
                "sweep_" + std::to_string(int(hostRate)) + "_" + std::to_string(int(p.processingRate)),
                std::to_string(db));
            EXPECT_EQ(rig->in.dftSetups(), p.processingLength == p.chainLength ? 0 : 1);
            rig->roundTrip(1);  // same lengths: no new set-up
            EXPECT_EQ(rig->in.dftSetups(), p.processingLength == p.chainLength ? 0 : 1);
        }
    }
}

// With a planner's set-ups a converter plans nothing itself: a length not
// made yet gives a silent block, a made one the output of a converter that
// planned it itself, bit for bit.
TEST(RateConversion, SetUpsComeFromThePlanner) {
    ASSERT_TRUE(init_fft());
    const BlockParams p = computeBlockParams(11, 1.0, 48000.0f, 32000.0f);
    ASSERT_NE(p.processingLength, p.chainLength);
    auto own = std::make_unique<Rig>(p);
    auto planned = std::make_unique<Rig>(p);
    DftPlans plans(kMaxHostLength);
    planned->in.usePlans(&plans);
    planned->back.usePlans(&plans);
    auto fill = [&](Rig& rig) {
        for (int i = 0; i < p.hostLength; ++i)
            rig.hostPlane(0)[i] = static_cast<float>(toneAt(1000.0, 48000.0, i));
    };
    fill(*planned);
    planned->roundTrip(1);
    for (int i = 0; i < p.hostLength; ++i) ASSERT_EQ(planned->outPlane(0)[i], 0.0f) << i;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!plans.ready(p) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(plans.ready(p));
    fill(*own);
    fill(*planned);
    own->roundTrip(1);
    planned->roundTrip(1);
    EXPECT_EQ(std::memcmp(own->out.data(), planned->out.data(), sizeof(float) * p.hostLength), 0);
    double energy = 0.0;
    for (int i = 0; i < p.hostLength; ++i) energy += own->outPlane(0)[i] * own->outPlane(0)[i];
    EXPECT_GT(energy, 1e6 * p.hostLength);  // the tone came back, not silence
    EXPECT_EQ(planned->in.dftSetups() + planned->back.dftSetups(), 0);
    EXPECT_EQ(own->in.dftSetups() + own->back.dftSetups(), 2);
}

// Sums the two channels: stands in for the multiplex assembly.
class SumAssembler : public MultiplexAssembler {
public:
    void assemble(float* planes, int stride, int samples, int factor, bool, bool) override {
        for (int i = 0; i < samples * factor; ++i) planes[i] += planes[stride + i];
    }
};

// With the multiplex flag at four times the chain rate every channel carries
// the multiplex signal built from channels 0 and 1, at half the scale.
TEST(RateConversion, MultiplexOutputInEveryChannel) {
    ASSERT_TRUE(init_fft());
    const BlockParams p = computeBlockParams(11, 1.0, 44100.0f, 0.0f, true, 3);
    ASSERT_EQ(p.multiplexFactor, 4);
    auto rig = std::make_unique<Rig>(p);
    const int P = p.processingLength, T = rig->d5.length;
    // A processing block as convertIn leaves it: windowed.
    const float* W = rig->d3.windows->analysisWindow();
    for (int i = 0; i < P; ++i) {
        rig->chainPlane(0)[i] = static_cast<float>(toneAt(1000.0, p.chainRate, i) * W[i]);
        rig->chainPlane(1)[i] = static_cast<float>(toneAt(3000.0, p.chainRate, i, 1.1) * W[i]);
        rig->chainPlane(2)[i] = 12345.0f;
    }
    SumAssembler mpx;
    rig->back.convertOut(rig->d1, rig->d2, rig->d5, rig->chain.data(), rig->out.data(), nullptr, true, &mpx,
                         false, 1.0f, false, 3, nullptr);
    // Reference: the plain conversion of half the sum.
    auto ref = std::make_unique<Rig>(p);
    for (int i = 0; i < P; ++i)
        ref->chainPlane(0)[i] = 0.5f * (rig->chainPlane(0)[i] + rig->chainPlane(1)[i]);
    ref->back.convertOut(ref->d1, ref->d2, ref->d5, ref->chain.data(), ref->out.data(), nullptr, false,
                         nullptr, false, 1.0f, false, 1, nullptr);
    std::vector<double> ideal(ref->outPlane(0), ref->outPlane(0) + T);
    for (int c = 0; c < 3; ++c) EXPECT_LT(errorDb(rig->outPlane(c), ideal), -120.0) << "channel " << c;
}

}  // namespace
}  // namespace brevant
