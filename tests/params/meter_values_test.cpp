// The painters' read of the meters: range tests, reports and the dB bar.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "params/meter_displays.h"
#include "platform/log/error_state.h"

namespace brevant {
namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
const std::string kTail = ".\n\nThis is not a serious problem but it should not happen.";

// A record whose newest point is what the next poll reads.
struct Record {
    std::unique_ptr<LevelHistory> h = std::make_unique<LevelHistory>();
    Record() { h->entryDuration = -1.0f; }
    // actual, gray, black (the three columns), median (the current value).
    void set(const float (&v)[4]) {
        h->push(v[0], v[1], v[2]);
        h->current = v[3];
    }
};

float level(float v, float span) {
    return static_cast<float>(1.0 + 20.0 * std::log10(static_cast<double>(v)) / span);
}

TEST(PDisplayTwoValues, RangeReportsAndConversions) {
    const float g = level(0.25f, 30.0f);
    const struct {
        float scale;
        uint8_t gate;
        float a[4], b[4];
        float out[8];
        const char* report;  // null: none
    } cases[] = {
        // NaN in any pair gives 0, 0 for that pair and its own report.
        {0.0f,
         0,
         {kNan, 0.5f, 0.5f, 0.5f},
         {0.2f, 0.5f, 0.5f, 0.5f},
         {0, 0, .5, .5, .5, .5, .5, .5},
         "actual"},
        {0.0f, 0, {0.5f, 0.5f, 0.5f, 0.5f}, {0.5f, kNan, 0.5f, 0.5f}, {.5, .5, 0, 0, .5, .5, .5, .5}, "gray"},
        {0.0f,
         0,
         {0.5f, 0.5f, kNan, 0.5f},
         {0.5f, 0.5f, 0.5f, 0.5f},
         {.5, .5, .5, .5, 0, 0, .5, .5},
         "black"},
        {0.0f,
         1,
         {0.5f, 0.5f, kNan, 0.5f},
         {0.5f, 0.5f, 0.5f, 0.5f},
         {.5, .5, .5, .5, 0, 0, .5, .5},
         "black GATE"},
        {0.0f,
         0,
         {0.5f, 0.5f, 0.5f, 0.5f},
         {0.5f, 0.5f, 0.5f, kInf},
         {.5, .5, .5, .5, .5, .5, 0, 0},
         "median"},
        // The range: -4e11 and 4e11 are outside, -3.95e11 is raised.
        {0.0f,
         0,
         {-4e11f, 0.5f, 0.5f, 0.5f},
         {0.5f, 0.5f, 0.5f, 0.5f},
         {0, 0, .5, .5, .5, .5, .5, .5},
         "actual"},
        {0.0f,
         0,
         {0.5f, 4e11f, 0.5f, 0.5f},
         {0.5f, 0.5f, 0.5f, 0.5f},
         {.5, .5, 0, 0, .5, .5, .5, .5},
         "gray"},
        {0.0f,
         0,
         {-3.95e11f, 1e30f, 0.5f, 0.5f},
         {0.5f, 0.5f, 0.5f, 0.5f},
         {-3.9e11f, .5, 0, 0, .5, .5, .5, .5},
         "gray"},
        // Scale 0 passes the values; a scale converts those not below 0.
        {0.0f,
         0,
         {0.25f, 0.9f, 0.1f, -1.0f},
         {1.5f, 0.0f, 0.3f, 2.0f},
         {.25f, 1.5f, .9f, 0, .1f, .3f, -1, 2},
         nullptr},
        {-30.0f,
         0,
         {0.25f, 0.001f, 0.5f, 0.001f},
         {1.0f, -1.0f, 1.0f, -1.0f},
         {g, 1.0f, 0.0f, -1.0f, static_cast<float>(-20.0 * std::log10(0.5) / 30.0),
          static_cast<float>(-20.0 * std::log10(1e-11) / 30.0), -1.0f, -1.0f},
         nullptr},
        // The gate keeps the black values as they are.
        {30.0f,
         1,
         {0.25f, 0.0f, 0.5f, 1e-12f},
         {0.25f, 0.0f, 0.7f, 1.0f},
         {g, g, 0, 0, .5, .7f, 1.0f - 220.0f / 30.0f, 1},
         nullptr},
    };
    for (const auto& c : cases) {
        TextArea area;
        Record a, b;
        auto d =
            std::make_unique<PDisplayTwo>(&area, 10301, c.scale, a.h.get(), b.h.get(), 0, 1, 4, "IN ", 4);
        a.set(c.a);
        b.set(c.b);
        a.h->flag = c.gate;
        d->pollChanged(3, 1.0f);
        reset_error_state();
        float out[8];
        uint8_t gate = 9;
        d->readValues(3, out, &gate);
        const std::string name =
            std::string(c.report ? c.report : "none") + " scale " + std::to_string(c.scale);
        for (int i = 0; i < 8; ++i)
            EXPECT_NEAR(out[i], c.out[i], 1e-5f * (1.0f + std::fabs(c.out[i]))) << name << " " << i;
        EXPECT_EQ(gate, c.gate) << name;
        EXPECT_EQ(last_message(),
                  c.report ? "DisplayTwo: Got NAN input for " + std::string(c.report) + kTail : "")
            << name;
        EXPECT_EQ(error_state().messagePending.load(), c.report != nullptr) << name;
    }
}

TEST(PDisplayTwoValues, UnpolledAndOutsideSlotsReadTheStartValues) {
    TextArea area;
    Record a, b;
    PDisplayTwo d(&area, 10320, -30.0f, a.h.get(), b.h.get(), 0, 1, 4, "OUT", 4);
    a.set({0.5f, 0.5f, 0.5f, 0.5f});
    d.pollChanged(2, 1.0f);
    for (int slot : {0, -1, 19, 2147483647}) {
        float out[8];
        d.readValues(slot, out, nullptr);
        for (float v : out) EXPECT_EQ(v, -1.0f) << slot;
    }
}

TEST(PDisplayOneValues, RangeReportsAndConversions) {
    const struct {
        float span;
        float in[4];
        float out[4];
        const char* report;
    } cases[] = {
        {16.0f, {1.0f, 0.001f, 1e-12f, 1e-12f}, {1.0f, 0.0f, -12.75f, -12.75f}, nullptr},
        {0.0f, {0.3f, kNan, 0.2f, 0.1f}, {0.3f, 0.0f, 0.2f, 0.1f}, "gray"},
        {0.0f, {kNan, 0.5f, 0.2f, 0.1f}, {0.0f, 0.5f, 0.2f, 0.1f}, "actual"},
        // An invalid value goes on as 0: black and median then show -12.75.
        {16.0f,
         {0.5f, 0.5f, -kInf, 0.1f},
         {level(0.5f, 16.0f), level(0.5f, 16.0f), -12.75f, level(0.1f, 16.0f)},
         "black"},
        {16.0f, {kNan, 0.5f, 0.5f, kNan}, {0.0f, level(0.5f, 16.0f), level(0.5f, 16.0f), -12.75f}, "median"},
        {0.0f, {-3.95e11f, 0.5f, -2.0f, 4e11f}, {-3.9e11f, 0.5f, -2.0f, 0.0f}, "median"},
    };
    for (const auto& c : cases) {
        TextArea area;
        Record r;
        PDisplayOne m(&area, 10665, c.span, r.h.get(), 0, 1, 1, nullptr, -1, 1, makeLabelSet("|"));
        r.set(c.in);
        m.pollChanged(2, 1.0f);
        reset_error_state();
        float v[4];
        m.readValues(2, v[0], v[1], v[2], v[3]);
        const std::string name = c.report ? c.report : "none";
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(v[i], c.out[i], 1e-5f * (1.0f + std::fabs(c.out[i]))) << name << i;
        EXPECT_EQ(last_message(),
                  c.report ? "DisplayOne: Got NAN input for " + std::string(c.report) + kTail : "");
        // Slot 0 was never polled: -1 four times, not converted.
        m.readValues(0, v[0], v[1], v[2], v[3]);
        for (float x : v) EXPECT_EQ(x, -1.0f) << name;
    }
}

}  // namespace
}  // namespace brevant
