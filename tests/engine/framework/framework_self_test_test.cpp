// The self test's call points: the checker sees each block's input before
// the chain, the sender's block replaces the host output, and without an
// attached object (or with a sender that declines) the output is the
// chain's.  Both framework instances.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/framework/framework.h"
#include "platform/fft/fft.h"
#include "tests/engine/framework/framework_test_support.h"

namespace brevant::testing {
namespace {

// Runs a 0.5-amplitude sine through a framework with one worker, for each of the two instance
// configurations, and checks the peak of the last hop. Attaching the test object goes through
// three phases on one running rig: nothing attached, attached but declining, attached and sending.
// The callbacks publish what they saw through atomics, which the test thread reads between runs.
// Detaching comes last and must bring the chain's sine back.
constexpr double kPi = 3.14159265358979323846;

class Points : public SelfTestPoints {
public:
    void inputBlock(const BlockDesc& block, int channels, const float* planes, int stride) override {
        // The peak covers this block alone, over all channels. Samples are planar, so channel c
        // starts at c * stride, and each call overwrites the previous result.
        float peak = 0.0f;
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < block.length; ++i)
                peak = std::max(peak, std::fabs(planes[static_cast<size_t>(c) * stride + i]));
        inputPeak.store(peak);
        inputLength.store(block.length);
        inputs.fetch_add(1);
    }
    bool outputBlock(int g, float, int, int, int channels, int frames, float* planes, int stride) override {
        // Stored before the decline, because the test reads the group while send is still false.
        group.store(g);
        if (!send.load()) return false;
        // Different values per channel make swapped or duplicated channels show up, and both are
        // exact in float, so the test can compare with equality.
        for (int c = 0; c < channels; ++c)
            std::fill_n(planes + static_cast<size_t>(c) * stride, frames, c == 0 ? 0.25f : -0.5f);
        return true;
    }
    std::atomic<bool> send{false};
    std::atomic<int> inputs{0}, inputLength{0}, group{-1};
    std::atomic<float> inputPeak{0.0f};
};

struct Rig {
    explicit Rig(const FrameworkConfig& config) : fw(std::make_unique<Framework>(config, &filters, &chain)) {
        fw->setWorkerCount(1);
        EXPECT_TRUE(fw->prepareGeometry(p));
        fw->setBlockParams(p);
    }
    // A 0.5 sine through `hops` hops; the last hop's output frames.
    std::vector<float> run(int hops) {
        std::vector<float> out;
        float frame[2];
        for (int i = 0; i < hops * p.hostHop(); ++i) {
            // n carries on across calls, so successive runs join without a phase jump. One period
            // is 48 frames, so sample 12 hits the full 0.5.
            frame[0] = frame[1] = static_cast<float>(0.5 * std::sin(2.0 * kPi * 1000.0 * (n++) / 48000.0));
            fw->processFrame(frame);
            // processFrame overwrites frame with the output. Of 8 hops only the eighth is kept, by
            // which time earlier output has drained.
            if (i >= (hops - 1) * p.hostHop()) out.insert(out.end(), frame, frame + 2);
        }
        return out;
    }
    PlainFilters filters;
    PassChain chain;
    BlockParams p = computeBlockParams(9, 1.0, 48000.0f);
    // Declared after filters and chain, whose addresses it holds, so it is destroyed before them.
    std::unique_ptr<Framework> fw;
    int64_t n = 0;
};

TEST(FrameworkSelfTest, TheSenderReplacesTheOutputAndTheCheckerSeesTheInput) {
    ASSERT_TRUE(init_fft());
    for (const bool second : {false, true}) {
        Rig rig(second ? FrameworkConfig::instanceA() : FrameworkConfig::instanceB());
        Points points;
        auto peak = [](const std::vector<float>& v) {
            float m = 0.0f;
            for (const float x : v) m = std::max(m, std::fabs(x));
            return m;
        };
        EXPECT_NEAR(peak(rig.run(8)), 0.5f, 0.01f) << second;
        rig.fw->setSelfTest(&points);
        EXPECT_NEAR(peak(rig.run(8)), 0.5f, 0.01f) << second;  // declined: the chain's
        EXPECT_GT(points.inputs.load(), 4) << second;
        EXPECT_EQ(points.inputLength.load(), rig.p.hostLength) << second;
        EXPECT_NEAR(points.inputPeak.load(), 0.5f, 0.01f) << second;
        EXPECT_EQ(points.group.load(), second ? 1 : 0);
        points.send = true;
        const auto sent = rig.run(8);
        for (size_t i = 0; i < sent.size(); i += 2) {
            ASSERT_EQ(sent[i], 0.25f) << second << " " << i;
            ASSERT_EQ(sent[i + 1], -0.5f) << second << " " << i;
        }
        // points is declared after rig and dies first, so it is detached before the scope ends.
        rig.fw->setSelfTest(nullptr);
        const int inputs = points.inputs.load();
        EXPECT_NEAR(peak(rig.run(8)), 0.5f, 0.01f) << second;
        EXPECT_LE(points.inputs.load(), inputs + 2) << second;  // blocks in flight at the detach
        rig.fw->stop();
    }
}

}  // namespace
}  // namespace brevant::testing
