// The RF display adapter: the held and the current spectrum copied, the
// current one cleared after a read without losing a peak raised since, the
// holds cleared on a reset; and the collect thread raising the holds while
// display threads read and clear them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "catalogue/binding/display_binding.h"
#include "dsp/mpx/rf.h"
#include "engine/stage/stage_context.h"
#include "platform/fft/fft.h"

namespace brevant {
namespace {

constexpr int kEntries = RfDisplaySource::kCurveEntries;
using Curve = std::array<float, kEntries>;

struct Analyser {
    Analyser() : rf(std::make_unique<Rf>(ctx.context(), nullptr)) { rf->sampleRate = 192000.0f; }
    // Frames of a carrier moved by a constant input.
    void feed(float u, int frames) {
        for (int k = 0; k < frames * 3 * Rf::kMaxBlock / 4; ++k) rf->addSample(u);
    }
    OwnedStageContext ctx{false};
    std::unique_ptr<Rf> rf;
};

struct RfDisplay : ::testing::Test {
    static void SetUpTestSuite() { ASSERT_TRUE(init_fft()); }
};

int loudest(const Curve& c) {
    return static_cast<int>(std::max_element(c.begin(), c.end()) - c.begin());
}

TEST_F(RfDisplay, ReadsBothSpectraAndClearsTheCurrentOne) {
    Analyser a;
    CoreRfDisplay display(*a.rf);
    // A carrier moved down by 20 bands (25 kHz): an input of -u x 75 kHz /
    // 32,768 shifts it.
    const float u = 25000.0f * 32768.0f / 75000.0f;
    a.feed(u, 2);
    Curve held{}, current{};
    ASSERT_TRUE(display.readCurves(held.data(), current.data()));
    EXPECT_EQ(loudest(held), Rf::kCarrierBand - 20);
    EXPECT_EQ(loudest(current), Rf::kCarrierBand - 20);
    for (int j = 0; j < kEntries; ++j) {
        ASSERT_EQ(held[static_cast<size_t>(j)], a.rf->heldBand(j)) << j;
        ASSERT_EQ(current[static_cast<size_t>(j)], a.rf->currentBand(j)) << j;
    }
    EXPECT_GT(held[Rf::kCarrierBand - 20], 0.5f);

    // A peak raised after the read waits for the next one; the rest of the
    // current spectrum goes back to 0, the held one stays.
    Rf::raiseHold(a.rf->bandPeaksB[7], 3.0f);
    display.clearAccumulation();
    Curve held2{}, current2{};
    ASSERT_TRUE(display.readCurves(held2.data(), current2.data()));
    EXPECT_EQ(held2, held);
    for (int j = 0; j < kEntries; ++j) EXPECT_EQ(current2[static_cast<size_t>(j)], j == 7 ? 3.0f : 0.0f) << j;

    // The carrier moved up by 10 bands: the current spectrum shows only the
    // new frames, the held one both positions.
    display.clearAccumulation();
    a.feed(-u / 2.0f, 2);
    ASSERT_TRUE(display.readCurves(held2.data(), current2.data()));
    EXPECT_EQ(loudest(current2), Rf::kCarrierBand + 10);
    EXPECT_LT(current2[Rf::kCarrierBand - 20], 0.01f * current2[Rf::kCarrierBand + 10]);
    EXPECT_EQ(held2[Rf::kCarrierBand - 20], held[Rf::kCarrierBand - 20]);
    EXPECT_GT(held2[Rf::kCarrierBand + 10], 0.5f);

    // A clear without a read clears all; a reset of the display both.
    display.clearAccumulation();
    Rf::raiseHold(a.rf->bandPeaksB[3], 1.0f);
    display.clearAccumulation();
    EXPECT_EQ(a.rf->currentBand(3), 0.0f);
    display.clearHolds();
    for (int j = 0; j < kEntries; ++j) {
        ASSERT_EQ(a.rf->heldBand(j), 0.0f) << j;
        ASSERT_EQ(a.rf->currentBand(j), 0.0f) << j;
    }
}

// The collect thread sweeps the carrier while two display threads read and
// clear the current spectrum: between them the reads saw every band's
// peak, that is the held spectrum, and nothing is left after the last clear.
TEST_F(RfDisplay, ReadersClearingWhileTheAnalyserRuns) {
    Analyser a;
    CoreRfDisplay display(*a.rf);
    std::atomic<bool> done{false};
    constexpr int kFrames = 400;
    std::thread writer([&] {
        for (int f = 0; f < kFrames; ++f) {
            // A carrier stepping over +-60 bands, one step a frame.
            const float shift = static_cast<float>((f * 7) % 121 - 60) * 1250.0f;
            a.feed(-shift * 32768.0f / 75000.0f, 1);
        }
        done = true;
    });
    auto reader = [&](Curve& seen) {
        Curve held{}, current{};
        int32_t counter = display.changeCounter();
        while (!done) {
            if (display.changeCounter() == counter) {
                std::this_thread::yield();
                continue;
            }
            counter = display.changeCounter();
            display.readCurves(held.data(), current.data());
            for (size_t j = 0; j < seen.size(); ++j) seen[j] = std::max(seen[j], current[j]);
            display.clearAccumulation();
        }
    };
    Curve seen1{}, seen2{};
    std::thread r1(reader, std::ref(seen1));
    std::thread r2(reader, std::ref(seen2));
    writer.join();
    r1.join();
    r2.join();
    EXPECT_EQ(a.rf->changeCounter(), kFrames);
    Curve held{}, last{};
    display.readCurves(held.data(), last.data());
    display.clearAccumulation();
    int shown = 0;
    for (size_t j = 0; j < held.size(); ++j) {
        const float seen = std::max({seen1[j], seen2[j], last[j]});
        ASSERT_EQ(seen, held[j]) << j;
        ASSERT_EQ(a.rf->currentBand(static_cast<int>(j)), 0.0f) << j;
        if (held[j] > 0.5f) ++shown;
    }
    EXPECT_GE(shown, 50);  // the swept carrier's positions
}

}  // namespace
}  // namespace brevant
