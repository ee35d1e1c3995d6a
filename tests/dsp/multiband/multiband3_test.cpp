#include "dsp/multiband/multiband3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "platform/fft/fft.h"
#include "tests/dsp/path/path_test_util.h"
#include "tests/support/stage_bench.h"

namespace brevant {
namespace {

using testing::Planar;
using testing::StageBench;

// The first multiband block: Compressor and Compressor2 band records.
std::unique_ptr<Multiband3Settings> multibandBlock() {
    auto s = std::make_unique<Multiband3Settings>();
    s->init(0, 1, 3, 0);
    return s;
}

// Ratio 1, limiters off, no coupling: the bands pass at unit gain.
void neutral(Multiband3Settings& s) {
    s.coupling = 0.0f;
    for (int b = 0; b < Multiband3Settings::kBands; ++b) {
        BandSettings& band = *s.bandSettings[b];
        band.ratio = 1.0f;
        band.peakCeiling = 2000000.0f;
    }
}

struct Runner {
    explicit Runner(int exponent, int channels = 2, float rate = 44100.0f)
        : bench(exponent, 1 << (exponent - 1), rate, channels), channels(channels) {
        for (auto& c : contexts) c = std::make_unique<OwnedStageContext>();
        for (int c = 0; c < 8; ++c) set[c] = contexts[c]->context();
    }
    void run(Multiband3& stage, const Planar& in, Planar& out) {
        bench.run(in.data.data(), out.data.data(), in.frames,
                  [&](StageContext&, BlockDesc& desc, float* p, int ch) {
                      stage.process(set, nullptr, 0, false, toggle, desc, p, ch, nullptr, nullptr);
                  });
    }
    StageBench bench;
    int channels;
    std::unique_ptr<OwnedStageContext> contexts[8];
    StageContext set[8];
    uint8_t toggle = 0;
};

Planar noise(int frames, int channels, double amplitude) {
    Planar p(frames, channels);
    for (int c = 0; c < channels; ++c) testing::fill_noise(p.ch(c), frames, amplitude, 11u + unsigned(c));
    return p;
}

// Error of out against g x in over the frames two blocks cover, in dB.
double errorDb(const Planar& in, const Planar& out, int channels, double g, int from, int to) {
    double e = 0.0, r = 0.0;
    for (int c = 0; c < channels; ++c)
        for (int i = from; i < to; ++i) {
            const double want = g * in.ch(c)[i];
            const double d = out.ch(c)[i] - want;
            e += d * d;
            r += want * want;
        }
    return 10.0 * std::log10(std::max(e, 1e-300) / r);
}

class Multiband3Test : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(init_fft()); }
};

TEST_F(Multiband3Test, NeutralBandsGiveTheInputTimesTheGains) {
    struct Case {
        int mode;
        float flatness;
        uint8_t flatTops;
    };
    const Case cases[] = {{1, 0.0f, 0}, {1, 0.54f, 0}, {1, 0.54f, 1},
                          {2, 0.0f, 0}, {2, 0.54f, 0}, {2, 0.0f, 1}};
    const Planar in = noise(6 * 4096, 2, 3000.0);
    for (const Case& k : cases)
        for (int n = 1; n <= 9; ++n) {
            auto s = multibandBlock();
            neutral(*s);
            s->mode = k.mode;
            s->flatness = k.flatness;
            s->flatTops = k.flatTops;
            s->bandCount = n;
            s->density = 1.25f;
            s->outputGain = 0.6f;
            Multiband3 stage(false, s.get(), 30);
            Runner r(12);
            Planar out(in.frames, 2);
            r.run(stage, in, out);
            EXPECT_LT(errorDb(in, out, 2, 1.25 * 0.6, 2048, in.frames - 4096), -80.0)
                << "mode " << k.mode << " flatness " << k.flatness << " tops " << int(k.flatTops) << " bands "
                << n;
        }
}

}  // namespace
}  // namespace brevant
