// Writes the display records the browser script's drawing tests read: each
// display writer on synthetic data (a sine, a silence, a pilot and its
// subcarrier, a waterfall ramp, an RF curve), framed as the live data reply
// frames it.  The files go to the directory of DISPLAY_FIXTURES_DIR.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/history/old_samples.h"
#include "params/stage_displays.h"
#include "params/wave_displays.h"
#include "platform/fft/fft.h"
#include "remote/display_writers.h"
#include "remote/live_reply.h"

namespace brevant {
namespace {

// Runs the display writers on signals made in the tests and saves the words they produce as binary
// records, one file a case. The trace and MPX tests draw into the writers' columns, which
// columns() flattens; the waterfall and RF tests take their words straight from liveWords up to
// liveWordCount. Either payload goes through record(), which adds the framing, and then save(),
// which writes the file. The fakes supply the spectrum and RF data, while the MPX test fills a
// sample ring and reads it back through a slot.
const StageContext kNoOwner{};
constexpr int kSlot = 3;

// A record: kind, count, id, idx, head, payload, 9999.
std::vector<uint16_t> record(uint16_t kind, uint16_t id, const std::vector<uint32_t>& head,
                             const uint16_t* payload, size_t n) {
    // The count covers head, payload and end mark but not the first four words: a wave of 300
    // columns has 4 + 2,400 + 1 = 2,405, in a record of 2,409 words.
    std::vector<uint16_t> r{kind, static_cast<uint16_t>(head.size() + n + 1), id, 0};
    for (const uint32_t v : head) r.push_back(static_cast<uint16_t>(v));
    r.insert(r.end(), payload, payload + n);
    r.push_back(kRecordEnd);
    return r;
}

void save(const std::string& name, const std::vector<uint16_t>& words) {
    const std::filesystem::path dir = DISPLAY_FIXTURES_DIR;
    std::filesystem::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary);
    for (const uint16_t w : words) {
        // Splitting by value fixes the order to low byte first whatever the host's: 701 (0x02BD)
        // is written as BD 02.
        const char b[2] = {static_cast<char>(w & 255), static_cast<char>(w >> 8)};
        out.write(b, 2);
    }
    ASSERT_TRUE(out.good()) << name;
}

// The column words of w columns (eight with marks, else six).
std::vector<uint16_t> columns(const DisplayWriters& d, int32_t w, bool marks) {
    std::vector<uint16_t> out;
    for (int32_t x = 0; x < w; ++x) {
        uint16_t c[8];
        const int32_t n = d.columnWords(x, marks, c);
        out.insert(out.end(), c, c + n);
    }
    return out;
}

struct FakeSpectrum : SpectrumSource {
    std::vector<float> frames = std::vector<float>(static_cast<size_t>(kFrames) * kFrames, 0.0f);
    int32_t frameCounter() const override { return kFrames; }
    const float* frame(int32_t channel, int32_t index) const override {
        // Frame length and frame count are the same constant, so it also serves as the stride;
        // index must stay below kFrames. A channel other than 0 has no data and gives null.
        return channel == 0 ? frames.data() + static_cast<size_t>(index) * kFrames : nullptr;
    }
    float level(int32_t) const override { return 3000.0f; }
};

struct FakeRf : RfDisplaySource {
    std::array<float, kCurveEntries> first{}, second{};
    int32_t changeCounter() const override { return 1; }
    void clearHolds() override {}
    bool readCurves(float* a, float* b) override {
        std::copy(first.begin(), first.end(), a);
        std::copy(second.begin(), second.end(), b);
        return true;
    }
};

class DisplayFixtures : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(init_fft()); }
    std::unique_ptr<DisplayWriters> d = std::make_unique<DisplayWriters>();
    TextArea area;
};

TEST_F(DisplayFixtures, WaveRecordsOfASineWithMarksAndOfSilence) {
    constexpr int32_t n = 2000, w = 300, h = 120;
    std::vector<int32_t> sine(n), silence(n, 0), marks(n, 0);
    for (int32_t i = 0; i < n; ++i) {
        sine[static_cast<size_t>(i)] = static_cast<int32_t>(30000.0 * std::sin(2.0 * M_PI * i / 400.0));
        if (i > 300 && i < 900) marks[static_cast<size_t>(i)] = 1;
    }
    struct Case {
        const char* name;
        const std::vector<int32_t>* values;
        const std::vector<int32_t>* marks;
        // These two go into the record's head and not into drawTrace, so the sine, ghost and
        // disabled files hold the same columns under different heads.
        uint32_t enabled, ghosting;
    };
    for (const Case c :
         {Case{"wave_sine.bin", &sine, &marks, 1, 0}, Case{"wave_ghost.bin", &sine, &marks, 1, 1},
          Case{"wave_silence.bin", &silence, nullptr, 1, 0},
          Case{"wave_disabled.bin", &sine, &marks, 0, 0}}) {
        d->resetColumns(w);
        ASSERT_TRUE(d->drawTrace(c.values->data(), c.marks ? c.marks->data() : nullptr, n, 0, w, h));
        // The mark words are asked for in the silence case too, where marks is null, so a wave
        // column has eight words in each file.
        const auto cols = columns(*d, w, true);
        // The sine spans most of the height, the silence one row.
        EXPECT_EQ(cols.size(), static_cast<size_t>(8 * w));
        save(c.name, record(kLiveWave, 701, {w, h, c.enabled, c.ghosting}, cols.data(), cols.size()));
    }
}

TEST_F(DisplayFixtures, MpxRecordOfThePilotAndTheSubcarrier) {
    OldSamples ring{kNoOwner, 192000, 1};
    ring.setRate(192000.0f);
    std::vector<float> v(20000);
    for (size_t i = 0; i < v.size(); ++i) {
        const double t = static_cast<double>(i) / 192000.0;
        // A 38 kHz sine times a 100 Hz sine has no line at 38 kHz itself: the energy sits at
        // 37,900 and 38,100 Hz with amplitude 3,000 each, beside the pilot's 2,000 at 19 kHz.
        v[i] = static_cast<float>(2000.0 * std::sin(2.0 * M_PI * 19000.0 * t) +
                                  6000.0 * std::sin(2.0 * M_PI * 38000.0 * t) *
                                      std::sin(2.0 * M_PI * 100.0 * t));
    }
    ring.storeSamples(v.data(), static_cast<int32_t>(v.size()), 1.0f);
    // The samples are stored before their end is published, and the slot begins reading after
    // that; writeMpx then reads through the same slot.
    ring.publishReadPosition(static_cast<int64_t>(v.size()));
    ring.beginRead(kSlot);
    PMpx mpx(&area, 10251, &ring, 96000, 0);
    constexpr int32_t w = 300, h = 100;
    ASSERT_EQ(d->writeMpx(mpx, kSlot, w, h), w);
    const auto cols = columns(*d, w, false);
    save("mpx.bin", record(kLiveMpx, 702, {w, h, 1}, cols.data(), cols.size()));
}

TEST_F(DisplayFixtures, WaterfallRecordOfARamp) {
    FakeSpectrum source;
    // 7919 shares no factor with 40,000, so the values scatter over 0 to 3,999.9 in a fixed order,
    // some of them above the level of 3,000 the source reports.
    for (size_t i = 0; i < source.frames.size(); ++i)
        source.frames[i] = static_cast<float>((i * 7919) % 40000) / 10.0f;
    PSpectrum spectrum(&area, 10300, &source, 0);
    constexpr int32_t w = 200, h = 100;
    d->writeWaterfall(spectrum, kSlot, w, h);
    ASSERT_GT(d->liveWordCount, w);
    save("waterfall.bin",
         record(kLiveSpectrum, 703, {w, h, 1}, d->liveWords.data(), static_cast<size_t>(d->liveWordCount)));
}

TEST_F(DisplayFixtures, RfRecordOfTwoCurves) {
    FakeRf source;
    for (int i = 0; i < FakeRf::kCurveEntries; ++i) {
        // The peaks differ in place and height, entry 122 at 1.0 and entry 100 at 0.3, so curves
        // drawn in the wrong order would show.
        source.first[static_cast<size_t>(i)] = std::exp(-0.05f * static_cast<float>(std::abs(i - 122)));
        source.second[static_cast<size_t>(i)] =
            0.3f * std::exp(-0.02f * static_cast<float>(std::abs(i - 100)));
    }
    PRf rf(&area, 10521, &source);
    constexpr int32_t w = 300, h = 100;
    d->writeRf(rf, w, h);
    ASSERT_EQ(d->liveWordCount, 3 * w);
    save("rf.bin",
         record(kLiveRf, 704, {w, h, 1}, d->liveWords.data(), static_cast<size_t>(d->liveWordCount)));
}

}  // namespace
}  // namespace brevant
