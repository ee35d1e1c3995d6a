// The RF display adapter: the held spectrum copied, the current one as the
// frames published since each reader's previous read (per observer slot,
// the web's own marker, the adapter's own), so that no reader takes a peak
// from another; the held one cleared on a reset; and the collect thread
// publishing while display threads read.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <functional>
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

TEST_F(RfDisplay, EveryReaderSeesThePeaksSinceItsOwnLastRead) {
    Analyser a;
    CoreRfDisplay display(*a.rf);
    // A carrier moved down by 20 bands (25 kHz): an input of -u x 75 kHz /
    // 32,768 shifts it.
    const float u = 25000.0f * 32768.0f / 75000.0f;
    a.feed(u, 2);
    uint32_t web = 0;
    struct Reader {
        const char* name;
        std::function<void(float*, float*)> read;
    };
    const std::vector<Reader> readers = {
        {"slot 0", [&](float* h, float* c) { display.readCurvesFor(0, h, c); }},
        {"slot 2", [&](float* h, float* c) { display.readCurvesFor(2, h, c); }},
        {"web", [&](float* h, float* c) { display.readCurvesSince(web, h, c); }},
        {"own", [&](float* h, float* c) { display.readCurves(h, c); }},
    };
    Curve held{}, current{};
    for (const Reader& r : readers) {
        r.read(held.data(), current.data());
        EXPECT_EQ(loudest(held), Rf::kCarrierBand - 20) << r.name;
        EXPECT_EQ(loudest(current), Rf::kCarrierBand - 20) << r.name;
        EXPECT_GT(held[Rf::kCarrierBand - 20], 0.5f) << r.name;
        for (int j = 0; j < kEntries; ++j) ASSERT_EQ(held[static_cast<size_t>(j)], a.rf->heldBand(j)) << j;
    }
    // A peak injected between two reads of every reader shows for each of
    // them once; nothing new: an empty current spectrum, the held one kept.
    std::array<float, Rf::kBands> block{};
    block[7] = 3.0f;
    a.rf->currentBands.publish(block.data(), Rf::kBands);
    block[7] = 0.0f;
    a.rf->currentBands.publish(block.data(), Rf::kBands);
    for (const Reader& r : readers) {
        r.read(held.data(), current.data());
        for (int j = 0; j < kEntries; ++j)
            ASSERT_EQ(current[static_cast<size_t>(j)], j == 7 ? 3.0f : 0.0f) << r.name;
        r.read(held.data(), current.data());
        for (int j = 0; j < kEntries; ++j) ASSERT_EQ(current[static_cast<size_t>(j)], 0.0f) << r.name;
        EXPECT_EQ(loudest(held), Rf::kCarrierBand - 20) << r.name;
    }
    // The carrier moved up by 10 bands: the current spectrum shows only the
    // new frames, the held one both positions; a reset clears the held one.
    a.feed(-u / 2.0f, 2);
    display.readCurvesFor(0, held.data(), current.data());
    EXPECT_EQ(loudest(current), Rf::kCarrierBand + 10);
    EXPECT_LT(current[Rf::kCarrierBand - 20], 0.01f * current[Rf::kCarrierBand + 10]);
    EXPECT_GT(held[Rf::kCarrierBand - 20], 0.5f);
    EXPECT_GT(held[Rf::kCarrierBand + 10], 0.5f);
    display.clearHolds();
    for (int j = 0; j < kEntries; ++j) ASSERT_EQ(a.rf->heldBand(j), 0.0f) << j;
}

// The collect thread sweeps the carrier, one position a frame, while two
// painters (slots 0 and 2) and the web's writer read: each of them saw
// every band's peak, that is the held spectrum.  The writer waits for the
// slowest reader to come within four frames (the ring keeps eight).
TEST_F(RfDisplay, ReadersWhileTheAnalyserRunsEachSeeEveryPeak) {
    Analyser a;
    CoreRfDisplay display(*a.rf);
    constexpr int kFrames = 300;
    constexpr int kReaders = 3;
    std::atomic<int> readUpTo[kReaders] = {};
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int f = 0; f < kFrames; ++f) {
            for (const auto& r : readUpTo)
                while (r.load() + 4 < f) std::this_thread::yield();
            const float shift = static_cast<float>((f * 7) % 121 - 60) * 1250.0f;
            a.feed(-shift * 32768.0f / 75000.0f, 1);
        }
        done = true;
    });
    uint32_t web = 0;
    auto reader = [&](int k, Curve& seen) {
        Curve held{}, current{};
        for (;;) {
            const bool last = done.load();
            const int published = a.rf->changeCounter();
            if (k == 2)
                display.readCurvesSince(web, held.data(), current.data());
            else
                display.readCurvesFor(2 * k, held.data(), current.data());
            for (size_t j = 0; j < seen.size(); ++j) seen[j] = std::max(seen[j], current[j]);
            readUpTo[k] = published;
            if (last) break;
            std::this_thread::yield();
        }
    };
    Curve seen[kReaders] = {};
    std::vector<std::thread> threads;
    for (int k = 0; k < kReaders; ++k) threads.emplace_back(reader, k, std::ref(seen[k]));
    writer.join();
    for (auto& t : threads) t.join();
    EXPECT_EQ(a.rf->changeCounter(), kFrames);
    Curve held{}, none{};
    display.readCurvesFor(0, held.data(), none.data());
    int shown = 0;
    for (size_t j = 0; j < held.size(); ++j) {
        for (int k = 0; k < kReaders; ++k) ASSERT_EQ(seen[k][j], held[j]) << "reader " << k << " band " << j;
        ASSERT_EQ(none[j], 0.0f) << j;
        if (held[j] > 0.5f) ++shown;
    }
    EXPECT_GE(shown, 50);  // the swept carrier's positions
}

// The clipper's pre-clip record through its adapter: the readers on slots
// 0 and 2 each see a block's peaks once, whatever the other read; a block
// published between two reads shows at the next; the order is the block's.
TEST(PreclipDisplay, EverySlotSeesEveryBlockOnce) {
    auto part = std::make_unique<Clip1Ch>();
    ClipPreclipDisplay display(*part);
    constexpr int kBins = Clip1Ch::kPreclipBins;
    std::vector<float> peaks(kBins, 0.0f), reductions(kBins, 0.0f), first(kBins), second(kBins);
    EXPECT_FALSE(display.takeDisplayChanged());
    const auto publish = [&](int bin, float v) {
        std::fill(peaks.begin(), peaks.end(), 0.0f);
        std::fill(reductions.begin(), reductions.end(), 0.0f);
        peaks[static_cast<size_t>(bin)] = v;
        reductions[static_cast<size_t>(bin) + 1] = v / 2.0f;
        part->preclipPeaks.publish(peaks.data(), 1025);
        part->preclipReductions.publish(reductions.data(), 1025);
        part->preclipOrder = 11;
    };
    publish(40, 9.0f);
    EXPECT_TRUE(display.takeDisplayChanged());
    EXPECT_FALSE(display.takeDisplayChanged());
    EXPECT_EQ(display.transformOrder(), 11);
    for (const int slot : {0, 2}) {
        ASSERT_EQ(display.readPeaks(slot, first.data(), second.data(), 1024), 1024);
        EXPECT_EQ(first[40], 9.0f) << slot;
        EXPECT_EQ(second[41], 4.5f) << slot;
        display.readPeaks(slot, first.data(), second.data(), 1024);
        EXPECT_EQ(first[40], 0.0f) << slot;
    }
    publish(41, 5.0f);
    display.readPeaks(0, first.data(), second.data(), 1024);
    publish(42, 6.0f);  // after slot 0's read, before slot 2's
    display.readPeaks(2, first.data(), second.data(), 1024);
    EXPECT_EQ(first[41], 5.0f);
    EXPECT_EQ(first[42], 6.0f);
    display.readPeaks(0, first.data(), second.data(), 1024);
    EXPECT_EQ(first[41], 0.0f);
    EXPECT_EQ(first[42], 6.0f);
    // Counts beyond the record are limited to it.
    std::vector<float> big(kBins + 10, -1.0f);
    EXPECT_EQ(display.readPeaks(5, big.data(), nullptr, kBins + 10), kBins);
    EXPECT_EQ(big[kBins], -1.0f);
}

}  // namespace
}  // namespace brevant
