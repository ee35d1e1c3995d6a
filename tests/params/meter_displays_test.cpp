// PDisplayOne and PDisplayTwo reading level histories per observer.
#include "params/meter_displays.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace brevant {
namespace {

TEST(ValueChangedEnough, CoarseAndFineReaders) {
    const struct {
        float a, b;
        bool coarse, fine;
    } cases[] = {{0.5f, 0.501f, false, true}, {0.004f, 0.002f, true, true},  {0.5f, 0.5f, false, false},
                 {0.5f, 0.51f, true, true},   {0.999f, 0.9995f, true, true}, {0.5f, 0.5002f, false, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(valueChangedEnough(c.a, c.b, false), c.coarse) << c.a << " " << c.b;
        EXPECT_EQ(valueChangedEnough(c.a, c.b, true), c.fine) << c.a << " " << c.b;
    }
}

struct History {
    std::unique_ptr<LevelHistory> h = std::make_unique<LevelHistory>();
    explicit History(float duration = 0.01f) { h->entryDuration = duration; }
    void push(float a, float b = 0.0f, float c = 0.0f) { h->push(a, b, c); }
};

TEST(LevelHistoryRead, AggregatesSinceTheLastPoll) {
    History hist;
    for (const float v : {0.2f, 0.9f, 0.4f, 0.1f, 0.3f}) hist.push(v);
    MeterValues out;
    readLevelHistory(*hist.h, 3, 0.0f, true, out);  // from position 0 up to the newest
    EXPECT_EQ(out.series[0], 0.9f);
    EXPECT_EQ(hist.h->readPositions[3].load(), 4);
    for (const float v : {0.5f, 0.7f}) hist.push(v);
    readLevelHistory(*hist.h, 3, 0.0f, false, out);  // minimum: 0.3 (position 4) .. 0.5
    EXPECT_EQ(out.series[0], 0.3f);
    EXPECT_EQ(hist.h->readPositions[3].load(), 6);
    EXPECT_EQ(hist.h->readPositions[4].load(), 0);   // other observers untouched
    readLevelHistory(*hist.h, 3, 0.02f, true, out);  // two entries' time: the reader stays behind
    EXPECT_EQ(hist.h->readPositions[3].load(), 4);
}

TEST(LevelHistoryRead, NegativeDurationTakesTheNewestEntry) {
    History hist(-1.0f);
    hist.push(0.1f, 0.2f, 0.3f);
    hist.push(0.6f, 0.7f, 0.8f);
    hist.h->current = 0.25f;
    MeterValues out;
    readLevelHistory(*hist.h, 0, 100.0f, false, out);
    EXPECT_EQ(out.series[0], 0.6f);
    EXPECT_EQ(out.series[2], 0.8f);
    EXPECT_EQ(out.current, 0.25f);
}

TEST(LevelHistoryRead, OutsideTimesAndPositionsAreSafe) {
    History hist;
    hist.push(0.5f);
    hist.h->readPositions[1] = -123456;
    MeterValues out;
    readLevelHistory(*hist.h, 1, std::nanf(""), false, out);
    readLevelHistory(*hist.h, 1, 1e30f, false, out);
    hist.h->entryDuration = 0.0f;
    readLevelHistory(*hist.h, 1, 1.0f, true, out);
    EXPECT_GE(hist.h->readPositions[1].load(), 0);
    EXPECT_LT(hist.h->readPositions[1].load(), LevelHistory::kEntries);
}

std::unique_ptr<PDisplayOne> meter(TextArea& area, LevelHistory* h, int32_t mode, uint8_t percent,
                                   uint8_t maxMode = 1, SoundcardStatus* status = nullptr) {
    return std::make_unique<PDisplayOne>(&area, 10100, -40.0f, h, 0, maxMode, mode, status, 0, percent,
                                         makeLabelSet("Input|"));
}

TEST(PDisplayOne, FirstPollReportsUnlessTheDefaultDrawing) {
    TextArea area;
    History hist;
    EXPECT_TRUE(meter(area, hist.h.get(), 2, 0)->pollChanged(0, 0.0f));
    EXPECT_FALSE(meter(area, hist.h.get(), -1, 0)->pollChanged(0, 0.0f));
}

TEST(PDisplayOne, TwoPollsWithinOneEntryBringNothingNew) {
    TextArea area;
    History hist;
    auto m = meter(area, hist.h.get(), -1, 0);
    hist.push(0.5f);
    hist.push(0.5f);
    m->pollChanged(2, 0.0f);  // reads 0.5: reported one poll later
    EXPECT_TRUE(m->pollChanged(2, 0.0f));
    EXPECT_FALSE(m->pollChanged(2, 0.001f));
    EXPECT_FALSE(m->pollChanged(2, 0.001f));
}

TEST(PDisplayOne, ObserversAreIndependent) {
    TextArea area;
    History hist;
    auto m = meter(area, hist.h.get(), -1, 0);
    hist.push(0.8f);
    m->pollChanged(5, 0.0f);
    EXPECT_TRUE(m->pollChanged(5, 0.0f));
    EXPECT_FALSE(m->pollChanged(5, 0.0f));
    m->pollChanged(6, 0.0f);
    EXPECT_TRUE(m->pollChanged(6, 0.0f));  // slot 6 sees it too
    EXPECT_EQ(m->observerValues(5).series[0], 0.8f);
    EXPECT_EQ(m->observerValues(7).series[0], -1.0f);
}

// A level step up and back down, written in bursts of four 10 ms entries
// every 40 ms and read every 20 ms with a clock that jitters by 0.1 ms: a
// poll between bursts may ask for one entry more than the last one did.
// Peak and quiet readings follow the signal, never an entry seconds old.
TEST(PDisplayOne, JitteredPollsBetweenBurstsShowTheRecentLevel) {
    TextArea area;
    for (const uint8_t maxMode : {1, 0}) {
        SCOPED_TRACE(static_cast<int>(maxMode));
        History hist;
        auto m = meter(area, hist.h.get(), -1, 0, maxMode);
        const float quiet = 0.1f, loud = 0.9f;  // -20 dBFS, a burst at -0.9 dBFS
        float loudest = 0.0f, afterBurst = 0.0f, quietest = 1.0f, duringBurst = 1.0f;
        for (int tick = 0; tick < 100; ++tick) {  // 4 s
            // 0.2 s of the loud level from 1.0 s on
            for (int e = 0; e < 4; ++e) hist.push(tick >= 25 && tick < 30 ? loud : quiet);
            for (int poll = 0; poll < 2; ++poll) {
                m->pollChanged(3, poll == 0 ? 0.0199f : 0.0201f);
                const float v = m->observerValues(3).series[0];
                if (tick >= 26 && tick < 30) {
                    loudest = std::max(loudest, v);
                    duringBurst = std::min(duringBurst, v);
                }
                if (tick >= 35) afterBurst = std::max(afterBurst, v);
                if (tick >= 2 && tick < 25) quietest = std::min(quietest, v);
            }
        }
        EXPECT_EQ(loudest, loud);
        EXPECT_EQ(duringBurst, loud);
        EXPECT_EQ(afterBurst, quiet);
        EXPECT_EQ(quietest, quiet);
    }
}

TEST(PDisplayOne, PercentageLine) {
    TextArea area;
    History hist;
    auto m = meter(area, hist.h.get(), -1, 1);
    hist.push(0.4567f);
    m->pollChanged(4, 0.0f);
    EXPECT_STREQ(m->lineText(4, 0), "45.7 %");
    EXPECT_EQ(m->lineText(4, 1), nullptr);
    EXPECT_STREQ(meter(area, hist.h.get(), -1, 0)->lineText(4, 0), "");
}

struct FakeStatus : SoundcardStatus {
    std::string text;
    bool statusText(int32_t, char* out128) override {
        if (text.empty()) return false;
        std::strncpy(out128, text.c_str(), 127);
        out128[127] = '\0';
        return true;
    }
};

TEST(PDisplayOne, StatusText) {
    TextArea area;
    FakeStatus status;
    auto m = meter(area, nullptr, -1, 0, 0, &status);
    char out[128];
    EXPECT_FALSE(m->pollChanged(0, 0.0f));
    EXPECT_FALSE(m->getExtraText(out));
    status.text = "Stream restarted after BUFFER UNDERFLOW";
    EXPECT_TRUE(m->pollChanged(0, 0.0f));
    EXPECT_FALSE(m->pollChanged(1, 0.0f));  // already stored
    ASSERT_TRUE(m->getExtraText(out));
    EXPECT_STREQ(out, "Stream restarted after BUFFER UNDERFLOW");
    status.text.clear();
    m->pollChanged(0, 0.0f);
    EXPECT_FALSE(m->getExtraText(out));
}

std::unique_ptr<PDisplayTwo> pair(TextArea& area, LevelHistory* a, LevelHistory* b) {
    return std::make_unique<PDisplayTwo>(&area, 10200, 20.0f, a, b, 0, 1, 3, "Output", 0);
}

TEST(PDisplayTwo, HoldColourForThirtySeconds) {
    TextArea area;
    History a, b;
    auto d = pair(area, a.h.get(), b.h.get());
    d->setAltColour(1, PDisplayTwo::kAltColour);
    a.push(1.0f);
    d->pollChanged(0, 0.0f);
    EXPECT_EQ(d->holdFirst(), 30.0f);
    EXPECT_EQ(d->holdSecond(), 0.0f);
    a.push(0.5f);
    d->pollChanged(0, 0.0f);  // still aggregates the full-scale entry
    d->pollChanged(0, 0.0f);
    EXPECT_EQ(d->holdFirst(), 30.0f);
    const float rate = 10.0f;  // paints per second
    int altPaints = 0;
    for (int i = 0; i < 400; ++i) {
        if (d->colourForFirst(rate) == PDisplayTwo::kAltColour) ++altPaints;
        EXPECT_TRUE(d->pollChanged(0, 0.0f) || altPaints >= 300) << i;
    }
    EXPECT_EQ(altPaints, 300);
    EXPECT_EQ(d->colourForSecond(rate), 3);
    d->pollChanged(0, 0.0f);  // the last held report
    EXPECT_FALSE(d->pollChanged(0, 0.0f));
}

TEST(PDisplayTwo, CaptionNumberAndLines) {
    TextArea area;
    auto d = pair(area, nullptr, nullptr);
    EXPECT_STREQ(d->captionText(), "Output");
    EXPECT_TRUE(d->pollChanged(3, 0.0f));  // the caption is drawn once at first
    EXPECT_FALSE(d->pollChanged(3, 0.0f));
    d->setCaptionNumber("%d Hz", 150);
    EXPECT_STREQ(d->captionText(), "150 Hz");
    EXPECT_TRUE(d->pollChanged(3, 0.0f));
    d->setCaptionNumber("%d Hz", 150);
    EXPECT_FALSE(d->pollChanged(3, 0.0f));
    d->setCaptionNumber("%d Hz", 123456789);
    EXPECT_STREQ(d->captionText(), "12345678");  // never past the 8 characters
    d->setCaptionNumber("%n%s", 5);
    EXPECT_STREQ(d->captionText(), "%n%s");
    EXPECT_STREQ(d->lineText(0, 0), "Not implemented");
    EXPECT_EQ(d->lineText(0, 1), nullptr);
    EXPECT_NEAR(d->dbFactor(), 0.4342945 / 20.0, 1e-9);
}

TEST(PDisplayTwo, OverloadAndValues) {
    TextArea area;
    History a, b;
    auto d = pair(area, a.h.get(), b.h.get());
    a.h->flag = 1;
    a.push(0.25f, 0.5f, 0.75f);
    b.push(0.1f, 0.2f, 0.3f);
    d->pollChanged(2, 0.0f);
    float v[8];
    uint8_t overload = 0;
    d->readRawValues(2, v, &overload);
    EXPECT_EQ(overload, 1);
    EXPECT_EQ(v[2], 0.25f);
    EXPECT_EQ(v[3], 0.1f);
    EXPECT_EQ(v[7], 0.3f);
}

}  // namespace
}  // namespace brevant
