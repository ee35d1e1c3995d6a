// PFloat, PFloatDb, PFloatInv and PTilt: texts, host values, sliders, resets.
#include "params/float_params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "params/tilt_param.h"

namespace brevant {
namespace {

// Checks how float elements turn one raw value into a settings text, a host value from 0 to 1, a
// caption, an edit text and a slider position, and back again. Loading a settings text sets both
// the raw value and the stored copy, while setValue moves only the raw value; the reset and
// visibility tests depend on that gap. Limits apply on some paths only: typed text outside the
// range is refused, host values are limited on the way out, and setValue and setNormalized store
// what they get. PFloatDb, PFloatInv and PTilt keep the raw value and change how it is shown,
// typed or placed on the slider.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Rows are filled by position, and nearly all fields are floats, so a changed field order would
// still compile and silently give every row another meaning. The order is not that of the PFloat
// constructor, which takes the multiplier last.
struct FloatRow {
    float min, max, hostScale, def;
    int32_t decimals;
    float curve, multiplier;
    const char* caption;
};

// Fills in a fixed id and names, so that rows hold only the numbers under test. The element gets
// the area by address; tests declare the area first, so it is destroyed after the element.
std::unique_ptr<PFloat> makeFloat(TextArea& area, const FloatRow& s) {
    return std::make_unique<PFloat>(&area, 3920, s.min, s.max, s.hostScale, s.def, s.decimals, s.curve,
                                    makeHostNames("PeakFr1"), "Section", "Key", makeLabelSet(s.caption),
                                    s.multiplier);
}

// Checks all slots without using up their marks, so it can be asked again with the same answer
// until a slot is polled.
bool anyPending(const Param& p) {
    for (int s = 0; s < kObserverSlots; ++s) {
        if (p.valueChangedPending(s)) return true;
    }
    return false;
}

// Nine significant digits identify a float uniquely, so 3.3e-9f, written as 3.30000005e-09, comes
// back exactly and EXPECT_EQ can be used instead of a tolerance.
TEST(PFloat, SettingsTextRoundTrips) {
    TextArea area;
    const struct {
        float v;
        const char* text;
    } cases[] = {{100.0f, "100"}, {-0.25f, "-0.25"},       {0.0f, "0"},         {1.5f, "1.5"},
                 {2.0f, "2"},     {0.000001f, "0.000001"}, {16384.0f, "16384"}, {3.3e-9f, "3.30000005e-09"}};
    auto f = makeFloat(area, {-1e9f, 1e9f, 40, 0, 2, 1, 1, "V|%.2f"});
    for (const auto& c : cases) {
        f->setValue(c.v);
        EXPECT_STREQ(f->valueToText(0), c.text);
        // Starts at 7, a value in no case, so a load that did nothing would show.
        PFloat g(&area, 1, -1e9f, 1e9f, 40, 7.0f, 2, 1, HostNames{}, "S", "K", makeLabelSet("V|%.2f"), 1);
        g.valueFromText(0, f->valueToText(0));
        EXPECT_EQ(g.rawValue(), c.v) << c.text;
        EXPECT_EQ(g.getStoredCopy(), c.v);
    }
}

// The leading number counts and the rest is ignored: "12.5 dB" gives 12.5. A text without a number
// gives 0, while nan, inf and 1e999, which overflows to infinity, give the default 7.
TEST(PFloat, SettingsTextParsing) {
    TextArea area;
    const struct {
        const char* text;
        float value;
    } cases[] = {{"12.5 dB", 12.5f}, {"abc", 0.0f}, {"  -3", -3.0f},
                 {"nan", 7.0f},      {"inf", 7.0f}, {"1e999", 7.0f}};
    for (const auto& c : cases) {
        auto f = makeFloat(area, {-100, 100, 200, 7.0f, 1, 1, 1, "V|%.1f"});
        // Differs from both 0 and the default 7, so the check can tell a text read as 0, a
        // fallback to the default and a text that was skipped.
        f->setValue(5.0f);
        f->valueFromText(0, c.text);
        EXPECT_EQ(f->rawValue(), c.value) << c.text;  // not finite: the default
        EXPECT_EQ(f->getStoredCopy(), c.value);
    }
    auto f = makeFloat(area, {-100, 100, 200, 7.0f, 1, 1, 1, "V|%.1f"});
    f->setValue(5.0f);
    // An empty text leaves the value alone but still takes it over as the stored copy, which
    // setValue had not done.
    f->valueFromText(0, "");
    EXPECT_EQ(f->rawValue(), 5.0f);
    EXPECT_EQ(f->getStoredCopy(), 5.0f);
}

TEST(PFloat, HostValuesStayWithinZeroAndOne) {
    TextArea area;
    const struct {
        FloatRow row;
        float value, host;
    } cases[] = {
        {{-20, 20, 40, 0, 1, 1, 1, "V|%.1f"}, -20, 0.0f},
        {{-20, 20, 40, 0, 1, 1, 1, "V|%.1f"}, 0, 0.5f},
        {{-20, 20, 40, 0, 1, 1, 1, "V|%.1f"}, 20, 1.0f},
        {{0, 200, 24000, 0, 0, 1, 1, "V|%.0f"}, 200, 200.0f / 24000.0f},
        {{0, 200, 24000, 0, 0, 1, 1, "V|%.0f"}, 100, 100.0f / 24000.0f},
        {{0, 200, 24000, 0, 0, 1, 1, "V|%.0f"}, 0, 0.0f},
        {{0, 100, 50, 0, 0, 1, 1, "V|%.0f"}, 100, 1.0f},   // value / host scale is 2: limited
        {{-20, 20, 10, 0, 0, 1, 1, "V|%.0f"}, -20, 0.0f},  // -1.5: limited
        {{0, 100, 50, 0, 0, 1, 1, "V|%.0f"}, -30, 0.0f},   // stored unclamped, shown limited
        {{0, 100, 50, 0, 0, 1, 1, "V|%.0f"}, kNan, 0.0f},
    };
    for (const auto& c : cases) {
        auto f = makeFloat(area, c.row);
        f->setValue(c.value);
        EXPECT_FLOAT_EQ(f->getNormalized(0), c.host) << c.value;
        // Comparisons with NaN are false, so this line also fails if the host were ever given NaN.
        EXPECT_TRUE(f->getNormalized(0) >= 0.0f && f->getNormalized(0) <= 1.0f);
    }
}

// Undoes the same formula: (0.25 - 0.5) x 40 is -10, and without a negative minimum 0.5 x 24000 is
// 12000, far above the maximum of 200. NaN leaves the value as it was.
TEST(PFloat, SetNormalizedKeepsTheFormula) {
    TextArea area;
    auto f = makeFloat(area, {-20, 20, 40, 0, 1, 1, 1, "V|%.1f"});
    f->setNormalized(0, 0.25f);
    EXPECT_FLOAT_EQ(f->rawValue(), -10.0f);
    f->setNormalized(0, 1.0f);
    EXPECT_FLOAT_EQ(f->rawValue(), 20.0f);
    f->setNormalized(0, kNan);
    EXPECT_FLOAT_EQ(f->rawValue(), 20.0f);
    auto g = makeFloat(area, {0, 200, 24000, 0, 0, 1, 1, "V|%.0f"});
    g->setNormalized(0, 0.5f);
    EXPECT_FLOAT_EQ(g->rawValue(), 12000.0f);  // no clamping of the value
}

// A host scale of 0 would mean a division by zero, so such an element reports -1, a number outside
// the host range, and ignores host input.
TEST(PFloat, HostScaleZeroIsNoHostParameter) {
    TextArea area;
    auto f = makeFloat(area, {0, 10, 0, 5, 1, 1, 1, "V|%.1f"});
    EXPECT_FALSE(f->isHostParameter());
    EXPECT_EQ(f->getNormalized(0), -1.0f);
    f->setNormalized(0, 0.3f);
    EXPECT_EQ(f->rawValue(), 5.0f);
    EXPECT_TRUE(makeFloat(area, {0, 10, 10, 5, 1, 1, 1, "V|%.1f"})->isHostParameter());
}

TEST(PFloat, CaptionsAndEditTexts) {
    TextArea area;
    // The multiplier 100 affects only what is shown: raw 0.5 reads as 50.0. The edit text is the
    // number alone, without the unit that follows it in the caption.
    auto f = makeFloat(area, {0, 1, 1, 0.5f, 1, 1, 100, "Mix|%.1f %%"});
    EXPECT_STREQ(f->lineText(3, 0), "Mix|50.0 %");
    EXPECT_STREQ(f->formatForEdit(3, 0), "50.0");
    EXPECT_STREQ(f->displayText(), "50.0");
    // Multiplies on top of the first multiplier: 0.5 x 100 x 2 is 100.
    f->setDisplayMultiplier2(2.0f);
    EXPECT_STREQ(f->lineText(3, 0), "Mix|100.0 %");
    // The offset is added in getValue, 0.5 + 0.25, and never reaches the settings text. If it did,
    // each save and load would shift the value.
    f->setOffset(0.25f);
    EXPECT_FLOAT_EQ(f->getValue(), 0.75f);
    EXPECT_STREQ(f->valueToText(0), "0.5");  // settings use the value itself
    // The second argument is the caption line. A line that does not exist gives nullptr, while an
    // existing caption without a number format gives an empty text.
    EXPECT_EQ(f->formatForEdit(3, 1), nullptr);
    auto none = makeFloat(area, {0, 1, 1, 0.5f, 1, 1, 1, "Plain|dB"});
    EXPECT_STREQ(none->formatForEdit(0, 0), "");
}

// The decimal count is limited to 0..9 for the short text: -3 prints none, so -12.3456 becomes
// -12, and 12 prints nine.
TEST(PFloat, ShortTextForOddDecimalCounts) {
    TextArea area;
    EXPECT_STREQ(makeFloat(area, {-60, 0, 60, -12.3456f, -3, 1, 1, "V|%.0f"})->displayText(), "-12");
    EXPECT_STREQ(makeFloat(area, {0, 1, 1, 0.5f, 12, 1, 1, "V|%.0f"})->displayText(), "0.500000000");
}

// Typed text outside the range is refused and the old value stays; it is not moved to the nearest
// end. The same goes for an empty text and for nan.
TEST(PFloat, TypedTextWithinTheRange) {
    TextArea area;
    auto f = makeFloat(area, {0, 100, 100, 10, 1, 1, 1, "V|%.1f"});
    f->parseUserText("150");
    EXPECT_EQ(f->rawValue(), 10.0f);
    f->parseUserText("42 %");
    EXPECT_EQ(f->rawValue(), 42.0f);
    f->parseUserText("100");  // the ends are inside
    EXPECT_EQ(f->rawValue(), 100.0f);
    f->parseUserText("42");
    f->parseUserText("");
    EXPECT_EQ(f->rawValue(), 42.0f);
    f->parseUserText("nan");
    EXPECT_EQ(f->rawValue(), 42.0f);
    auto pct = makeFloat(area, {0, 1, 1, 0, 1, 1, 100, "V|%.1f"});
    // The range is tested after the multiplier is divided out: 50 / 100 is 0.5, which lies within
    // 0..1, while 50 itself would be refused.
    pct->parseUserText("50");
    EXPECT_FLOAT_EQ(pct->rawValue(), 0.5f);
    pct->setDisplayMultiplier2(2.0f);  // typed as shown: 50 / 100 / 2
    pct->parseUserText("50");
    EXPECT_FLOAT_EQ(pct->rawValue(), 0.25f);
}

TEST(PFloat, EditTextRoundTrips) {
    TextArea area;
    auto f = makeFloat(area, {0, 1, 1, 0.37f, 2, 1, 100, "Amount|%.2f %%"});
    // Copied into a string before the element changes, so the check does not rest on how long the
    // returned pointer stays valid.
    const std::string edit = f->formatForEdit(0, 0);
    f->setValue(0.0f);
    f->parseUserText(edit.c_str());
    EXPECT_FLOAT_EQ(f->rawValue(), 0.37f);
}

// A slider position is limited to 0..1, spread over the range and rounded to the element's
// decimals: 12.34 with one decimal becomes 12.3. The way back is not limited, so a value outside
// the range gives a position outside 0..1.
TEST(PFloat, SliderLinearWithSnapping) {
    TextArea area;
    auto f = makeFloat(area, {-20, 20, 40, 0, 1, 1, 1, "V|%.1f"});
    f->setValue(3.0f);
    f->fromSliderPosition(kNan);  // no position: the value stays
    EXPECT_EQ(f->rawValue(), 3.0f);
    const struct {
        float position, value;
    } cases[] = {{(12.34f + 20.0f) / 40.0f, 12.3f},
                 {(-2.36f + 20.0f) / 40.0f, -2.4f},
                 {0.0f, -20.0f},
                 {1.0f, 20.0f},
                 {0.5f, 0.0f},
                 {-3.0f, -20.0f}};
    for (const auto& c : cases) {
        f->fromSliderPosition(c.position);
        EXPECT_FLOAT_EQ(f->rawValue(), c.value) << c.position;
    }
    f->setValue(10.0f);
    EXPECT_FLOAT_EQ(f->toSliderPosition(), 0.75f);
    f->setValue(30.0f);
    EXPECT_FLOAT_EQ(f->toSliderPosition(), 1.25f);  // outside the range, outside 0..1
    // One step per shown decimal: the range 40 times 10 for one decimal.
    EXPECT_EQ(f->sliderSteps(), 400.0f);
}

TEST(PFloat, SliderCurvesAboveFive) {
    TextArea area;
    // Above 5 the low end is expanded at 0.75 and 0.25, above 15 also at 0.5
    // and 0.125: curve 10 puts min + 1e-6 x range at 0.0283 instead of 0.2512.
    const struct {
        float curve, value, position;
    } cases[] = {{1, 0.001f, 0.000001f},   {3, 0.001f, 0.01f},        {5, 0.001f, 0.06309573f},
                 {8, 0.001f, 0.00711111f}, {10, 0.001f, 0.02830984f}, {20, 0.001f, 0.2013143f},
                 {30, 0.001f, 0.5308096f}, {10, 1e-6f, 0.00178623f},  {20, 1e-6f, 0.001290743f}};
    // Up to curve 5 the position is the curve-th root of the value's share of the range. 0.001 of
    // 1000 is 1e-6, whose cube root is 0.01 and whose fifth root is about 0.0631.
    for (const auto& c : cases) {
        auto f = makeFloat(area, {0, 1000, 1000, c.value, 0, c.curve, 1, "V|%.0f"});
        EXPECT_NEAR(f->toSliderPosition(), c.position, 2e-6f) << c.curve;
    }
    // Every curve inverts its own positions.
    for (const float curve : {1.0f, 2.0f, 5.0f, 8.0f, 10.0f, 20.0f, 30.0f}) {
        auto f = makeFloat(area, {0, 1000, 1000, 0, 3, curve, 1, "V|%.0f"});
        for (const float v : {0.5f, 3.0f, 40.0f, 250.0f, 700.0f, 999.0f}) {
            f->setValue(v);
            const float p = f->toSliderPosition();
            f->fromSliderPosition(p);
            // Three decimals snap the value to steps of 0.001, so half a step, 0.0005, is allowed,
            // plus a relative part for float error that grows with the value.
            EXPECT_NEAR(f->rawValue(), v, v * 2e-4f + 0.0005f) << curve << " " << v;
        }
        // Below min the position mirrors the one above it, below the slider.
        for (const float v : {3.0f, 250.0f}) {
            // The mirrored values also show that a curve's root is not taken of a negative number,
            // which would give NaN.
            f->setValue(v);
            const float above = f->toSliderPosition();
            f->setValue(-v);
            EXPECT_FLOAT_EQ(f->toSliderPosition(), -above) << curve << " " << v;
        }
    }
}

// The magnitude and the sign are kept apart: curve() gives 3 and the flag remembers the minus.
TEST(PFloat, NegativeCurveKeepsItsSign) {
    TextArea area;
    auto f = makeFloat(area, {0, 24000, 44100, 26, 0, -3, 1, "Frequency|%.0f Hz"});
    EXPECT_EQ(f->curve(), 3.0f);
    EXPECT_TRUE(f->curveNegative());
}

// Steps are range x multiplier x 10^decimals as a whole number. Three negative decimals divide by
// 1000, so 524288 gives 524, and 1 x 100 x 100 gives 10000.
TEST(PFloat, SliderStepsWithNegativeDecimals) {
    TextArea area;
    EXPECT_EQ(makeFloat(area, {0, 524288, 524288, 0, -3, 1, 1, "V|%.0f"})->sliderSteps(), 524.0f);
    EXPECT_EQ(makeFloat(area, {0, 1, 1, 0, 2, 1, 100, "V|%.0f"})->sliderSteps(), 10000.0f);
}

// Each case starts with stored copy 9, value 5 and default 1, so the result shows where the reset
// took its value from. In the last row the second default equals the default, and
// kResetSecondIfDiffers then changes nothing.
TEST(PFloat, ResetKinds) {
    TextArea area;
    const struct {
        int kind;
        float second;
        float value, stored;
    } cases[] = {{kResetDefault, 3, 1, 1},         {kResetDefaultOnly, 3, 1, 9},
                 {kResetToStored, 3, 9, 9},        {kResetSecond, 3, 3, 3},
                 {kResetSecondIfDiffers, 3, 3, 3}, {kResetSecondIfDiffers, 1, 5, 9}};
    for (const auto& c : cases) {
        auto f = makeFloat(area, {0, 10, 10, 1, 1, 1, 1, "V|%.1f"});
        f->setSecondDefault(c.second);
        f->valueFromText(0, "9");
        f->setValue(5);
        f->resetTo(c.kind);
        EXPECT_EQ(f->rawValue(), c.value) << c.kind;
        EXPECT_EQ(f->getStoredCopy(), c.stored) << c.kind;
    }
    auto f = makeFloat(area, {0, 10, 10, 1, 1, 1, 1, "V|%.1f"});
    f->setValue(5);
    // A locked element ignores the kinds 0 to 4, so the value stays at 5 instead of going to the
    // default 1.
    f->setResettable(false);
    for (int kind = 0; kind <= 4; ++kind) f->resetTo(kind);
    EXPECT_EQ(f->rawValue(), 5.0f);
}

// Setting a value, maximum or multiplier it already has raises no mark. Each poll uses up the mark
// of slot 0, so the next one can only see the change just before it.
TEST(PFloat, ChangeMarksOnlyOnDifference) {
    TextArea area;
    auto f = makeFloat(area, {0, 10, 10, 1, 1, 1, 1, "V|%.1f"});
    f->setValue(1.0f);
    f->setMaximum(10.0f);
    f->setDisplayMultiplier2(1.0f);
    EXPECT_FALSE(anyPending(*f));
    f->setValue(kNan);
    EXPECT_TRUE(f->pollChanged(0));
    f->setValue(kNan);  // NaN never equals: marked again
    EXPECT_TRUE(f->pollChanged(0));
    f->setMaximum(20.0f);
    EXPECT_TRUE(f->pollChanged(0));
    f->setDisplayMultiplier2(2.0f);
    EXPECT_TRUE(f->pollChanged(0));
}

TEST(PFloat, HiddenAtItsDefault) {
    TextArea area;
    auto f = makeFloat(area, {0, 10, 10, 1, 1, 1, 1, "V|%.1f"});
    f->setHideWhenInactive(true);
    EXPECT_FALSE(f->isShown());
    f->setValue(2.0f);
    EXPECT_TRUE(f->isShown());
    // An inactive element is hidden even while its value is off the default, so it has to be made
    // active again before the stored copy can be tested.
    f->setActive(false);
    EXPECT_FALSE(f->isShown());
    f->setActive(true);
    f->valueFromText(0, "3");
    f->setValue(1.0f);  // back at the default, but the stored copy is not
    EXPECT_TRUE(f->isShown());
}

// ---- PFloatDb and PFloatInv --------------------------------------------------------

struct DbCase {
    // The reference is the value shown as 0 dB; a reference of 0 means the level of value + 1 is
    // shown. The multiplier scales only the linear number in the brackets, not the decibels.
    float reference, multiplier, value;
    const char* caption;
    const char* line;
};

// The level is 20 x log10(value / reference): half the reference gives -6.02 dB. Zero and negative
// ratios have no logarithm and show as -99.
TEST(PFloatDb, CaptionsShowDecibelsAndTheLinearValue) {
    TextArea area;
    const DbCase cases[] = {
        {1, 100, 0.5f, "Volume|%+.2f dB (%.1f%%)", "Volume|-6.02 dB (50.0%)"},
        {1, 100, 0.5f, "Level|%+.2f dB (%.0f%%)", "Level|-6.02 dB (50%)"},
        {32768, 1, 16384, "Level|%.2f dB", "Level|-6.02 dB"},
        {0, 1, 0, "Gain|%.1f dB (%.2f)", "Gain|0.0 dB (0.00)"},
        {1, 1, 0, "Gain|%.0f dB", "Gain|-99 dB"},
        {1, 1, -1, "Gain|%.0f dB", "Gain|-99 dB"},
    };
    for (const auto& c : cases) {
        PFloatDb f(&area, 1, -100000, 100000, 100000, c.value, 2, 1, c.reference, c.multiplier, HostNames{},
                   "S", "K", makeLabelSet(c.caption));
        EXPECT_STREQ(f.lineText(0, 0), c.line);
    }
}

// Typed decibels go back through reference x 10^(dB / 20), so -6.0206 gives 16384 of 32768. The
// range is tested on that linear result, not on the typed number.
TEST(PFloatDb, TypedDecibels) {
    TextArea area;
    PFloatDb f(&area, 1, 0, 32768, 32768, 32768, 2, 1, 32768, 1, HostNames{}, "S", "K",
               makeLabelSet("Level|%.4f dB"));
    f.parseUserText("-6.0206");
    EXPECT_NEAR(f.rawValue(), 16384.0f, 0.05f);
    EXPECT_STREQ(f.formatForEdit(0, 0), "-6.0206");
    f.parseUserText("+12");  // 4 x reference, outside the range
    EXPECT_NEAR(f.rawValue(), 16384.0f, 0.05f);
    // With reference 0 the 1 is taken off again after the conversion: 6.0206 dB is a factor of 2,
    // so the value is 1.
    PFloatDb plus(&area, 2, -1, 10, 10, 0, 2, 1, 0, 1, HostNames{}, "S", "K", makeLabelSet("Gain|%.2f dB"));
    plus.parseUserText("6.0206");
    EXPECT_NEAR(plus.rawValue(), 1.0f, 1e-4f);  // value + 1 = 2
    EXPECT_STREQ(plus.lineText(0, 0), "Gain|6.02 dB");
    plus.setValue(0.5f);
    EXPECT_STREQ(plus.valueToText(0), "0.5");  // settings keep the linear value
    // The second display multiplier scales the shown level and the typed one.
    f.setValue(16384.0f);
    // 16384 x 2 equals the reference and shows as 0 dB. On the way back the typed level's 16384 is
    // divided by 2, which gives 8192.
    f.setDisplayMultiplier2(2.0f);
    EXPECT_STREQ(f.lineText(0, 0), "Level|0.0000 dB");
    f.parseUserText("-6.0206");
    EXPECT_NEAR(f.rawValue(), 8192.0f, 0.05f);
    f.parseUserText("-inf");  // no level at all is the range's lower end
    EXPECT_EQ(f.rawValue(), 0.0f);
}

// The second number is the factor 0.5 divided by the time: 0.5 / 0.03 rounds to 17 Hz. A time of 0
// shows 500000, the result for 0.000001 s, instead of infinity.
TEST(PFloatInv, SecondsAndHertz) {
    TextArea area;
    const struct {
        float value;
        const char* line;
    } cases[] = {{0.03f, "Rise Time|0.0300 s (17Hz)"},
                 {0.5f, "Rise Time|0.5000 s (1Hz)"},
                 {0.0f, "Rise Time|0.0000 s (500000Hz)"}};
    for (const auto& c : cases) {
        PFloatInv f(&area, 1, 0, 1, 1, c.value, 4, 1, 0.5f, 1, HostNames{}, "S", "K",
                    makeLabelSet("Rise Time|%.4f s (%.0fHz)"));
        // std::to_string prints six decimals, so the first six characters, such as 0.0300, equal
        // the four-decimal edit text for these values.
        EXPECT_STREQ(f.formatForEdit(0, 0), std::to_string(c.value).substr(0, 6).c_str());
        f.setDisplayMultiplier2(3.0f);  // not applied to the caption of this kind
        EXPECT_STREQ(f.lineText(0, 0), c.line);
    }
}

// ---- PTilt ------------------------------------------------------------------------

TEST(PTilt, TimeTexts) {
    // Times in seconds are shown in whole microseconds with a sign and thousands separators:
    // 0.000075 becomes +75. From 5 seconds up, in either direction, and for NaN the text is
    // DISABLED. The escape \xB5 ends before the s because s is no hex digit.
    const struct {
        float t;
        const char* text;
    } cases[] = {{0.000075f, "+75 \xB5s"},
                 {-0.001234f, "-1,234 \xB5s"},
                 {1.234567f, "+1,234,567 \xB5s"},
                 {4.5f, "+4,500,000 \xB5s"},
                 {5.0f, "DISABLED"},
                 {-5.0f, "DISABLED"},
                 {0.0f, "+0 \xB5s"},
                 {0.123456f, "+123,456 \xB5s"},
                 {kNan, "DISABLED"}};
    for (const auto& c : cases) {
        // Holds 15 characters and the terminator. The longest text here, +4,500,000 with its unit,
        // takes 13.
        char out[16];
        tiltTimeText(out, c.t);
        EXPECT_STREQ(out, c.text) << c.t;
        EXPECT_LE(std::strlen(out), 15u);
    }
}

// Stands in for the stage a PTilt may be linked to. It returns a fixed 75 microseconds and counts
// how often it is asked.
struct FakeTilt : TiltDifference {
    float value = 0.000075f;
    int calls = 0;
    float differenceTilt() override {
        ++calls;
        return value;
    }
};

TEST(PTilt, LineWithAndWithoutStage) {
    TextArea area;
    // The constructor takes only the maximum, 5; the minimum is its negative. The value 5 is also
    // the mark for a disabled tilt.
    PTilt plain(&area, 1, 5, 50, 5, 6, HostNames{}, "S", "ScInRc", makeLabelSet("RC|%s"), nullptr);
    EXPECT_STREQ(plain.lineText(0, 0), "RC|DISABLED");
    EXPECT_EQ(plain.getMin(), -5.0f);
    FakeTilt stage;
    // The first placeholder takes the stage's difference and the second the element's own time.
    // The stage is passed by pointer and declared before the element, so it outlives it.
    PTilt linked(&area, 2, 5, 50, -0.001234f, 6, HostNames{}, "S", "ScInRc2", makeLabelSet("RC 2|(%s)   %s"),
                 &stage);
    EXPECT_STREQ(linked.lineText(0, 0), "RC 2|(+75 \xB5s)   -1,234 \xB5s");
    // Building one caption line asks the stage exactly once.
    EXPECT_EQ(stage.calls, 1);
    EXPECT_STREQ(linked.formatForEdit(0, 0), "");
    linked.parseUserText("0.002");
    EXPECT_FLOAT_EQ(linked.rawValue(), 0.002f);
    linked.parseUserText("6");
    EXPECT_FLOAT_EQ(linked.rawValue(), 0.002f);
}

// The middle of the slider is disabled, and the two ends are 5 milliseconds with either sign.
// Shorter times lie further from the middle, so 1 ms falls beyond the end and 0 further still, at
// 1.7125.
TEST(PTilt, SliderFromDisabledToFiveMilliseconds) {
    TextArea area;
    PTilt t(&area, 1, 5, 50, 0, 6, HostNames{}, "S", "K", makeLabelSet("RC|%s"), nullptr);
    EXPECT_EQ(t.sliderSteps(), 10000.0f);
    t.setValue(0.001f);
    t.fromSliderPosition(kNan);  // no position: the value stays
    EXPECT_EQ(t.rawValue(), 0.001f);
    t.fromSliderPosition(0.5f);
    // The middle belongs to both signs, so only the magnitude is checked.
    EXPECT_EQ(std::fabs(t.rawValue()), 5.0f);
    t.fromSliderPosition(1.0f);
    EXPECT_FLOAT_EQ(t.rawValue(), 0.005f);
    t.fromSliderPosition(0.0f);
    EXPECT_FLOAT_EQ(t.rawValue(), -0.005f);
    t.setValue(5.0f);
    EXPECT_FLOAT_EQ(t.toSliderPosition(), 0.5f);
    t.setValue(0.0f);  // not negative: beyond the right end
    EXPECT_FLOAT_EQ(t.toSliderPosition(), 0.5f * (1.0f + 2.425f));
    t.setValue(0.005f);
    EXPECT_NEAR(t.toSliderPosition(), 1.0f, 5e-4f);
    t.setValue(-0.005f);
    EXPECT_NEAR(t.toSliderPosition(), 0.0f, 5e-4f);
    t.setValue(0.001f);
    EXPECT_GT(t.toSliderPosition(), 1.0f);  // shorter than 5 ms: beyond the end
    // Takes positions on both sides of the middle, so both signs have to return to where they came
    // from.
    for (const float p : {0.1f, 0.3f, 0.7f, 0.95f}) {
        t.fromSliderPosition(p);
        EXPECT_NEAR(t.toSliderPosition(), p, 1e-5f) << p;
    }
}

// The range is negative below, so 0.5 is added: 5 / 50 + 0.5 is 0.6. Going back, (0.25 - 0.5) x 50
// is -12.5, which is stored although the range ends at -5.
TEST(PTilt, HostValuesOfTheTiltSettings) {
    TextArea area;
    PTilt t(&area, 1, 5, 50, 0, 6, HostNames{}, "S", "K", makeLabelSet("RC|%s"), nullptr);
    EXPECT_FLOAT_EQ(t.getNormalized(0), 0.5f);
    t.setValue(5.0f);
    EXPECT_FLOAT_EQ(t.getNormalized(0), 0.6f);
    t.setNormalized(0, 0.25f);
    EXPECT_FLOAT_EQ(t.rawValue(), -12.5f);
    EXPECT_STREQ(t.valueToText(0), "-12.5");
    EXPECT_FLOAT_EQ(t.getNormalized(0), 0.25f);
    t.setValue(-30.0f);
    EXPECT_EQ(t.getNormalized(0), 0.0f);  // -0.1: limited
}

// Dividing by infinity would turn every finite value into the same host value, so an infinite host
// scale is treated like 0.
TEST(PFloat, InfiniteHostScaleIsNoHostParameter) {
    TextArea area;
    auto f = makeFloat(area, {0, 10, kInf, 5, 1, 1, 1, "V|%.1f"});
    EXPECT_FALSE(f->isHostParameter());
    EXPECT_EQ(f->getNormalized(0), -1.0f);
}

}  // namespace
}  // namespace brevant
