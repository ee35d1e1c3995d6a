// PBool, PInt, PHex and PDec.
#include "params/int_params.h"

#include <gtest/gtest.h>

#include <limits>

namespace brevant {
namespace {

// Checks the switch, integer, hex and decimal elements through their settings texts, host values,
// slider positions, typed texts and resets. As with the float elements, loading a settings text
// sets the value and the stored copy, and setValue sets only the value. The paths treat bad input
// differently: PInt limits a loaded text to its range but refuses a typed one outside it, and PHex
// and PDec can hold numbers above their maximum. Many cases therefore start from a value that
// neither a limit nor the default would produce.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// The text is read as a leading decimal integer, and anything but 0 is on. " 0x1" stops at the x,
// so it reads as 0 and is off.
TEST(PBool, SettingsTexts) {
    TextArea area;
    const struct {
        const char* text;
        bool value;
    } cases[] = {{"2", true}, {"0", false}, {"no digits", false}, {"1", true}, {"-7", true}, {" 0x1", false}};
    for (const auto& c : cases) {
        PBool b(&area, 1, true, 0, HostNames{}, "S", "K", makeLabelSet("B|%s"));
        b.valueFromText(0, c.text);
        EXPECT_EQ(b.getValue(), c.value) << c.text;
        EXPECT_EQ(b.getStoredCopy(), c.value);
        EXPECT_STREQ(b.valueToText(0), c.value ? "1" : "0");
    }
    PBool b(&area, 1, false, 0, HostNames{}, "S", "K", makeLabelSet("B|%s"));
    b.setValue(true);
    // An empty text keeps the value but takes it over as the stored copy, which is why both are
    // true here although the default is off.
    b.valueFromText(0, "");
    EXPECT_TRUE(b.getValue());
    EXPECT_TRUE(b.getStoredCopy());
}

TEST(PBool, HostValuesAndTexts) {
    TextArea area;
    // The 1 after the default makes this a main switch; the other switches in these tests pass 0.
    PBool b(&area, 1, false, 1, HostNames{}, "S", "K", makeLabelSet("Enabled|%s"));
    EXPECT_TRUE(b.isMainSwitch());
    EXPECT_EQ(b.getNormalized(0), 0.0f);
    // The threshold belongs to the upper half: 0.5 is on and 0.4999 is off. The host is only ever
    // given 0 or 1 back.
    b.setNormalized(0, 0.5f);
    EXPECT_TRUE(b.getValue());
    EXPECT_EQ(b.getNormalized(0), 1.0f);
    EXPECT_STREQ(b.displayText(), "YES");
    EXPECT_STREQ(b.lineText(1, 0), "Enabled|YES");
    b.setNormalized(0, 0.4999f);
    EXPECT_FALSE(b.getValue());
    b.setNormalized(0, kNan);
    EXPECT_FALSE(b.getValue());
    EXPECT_STREQ(b.displayText(), "NO");
    EXPECT_TRUE(b.isActiveAndOff());
    b.setValue(true);
    EXPECT_TRUE(b.isOnAndActive());
}

// Each case starts with stored copy on, value off, default off and second default on.
// kResetDefault and kResetDefaultOnly therefore differ only in what becomes of the stored copy.
TEST(PBool, ResetKindsAndTheAlwaysResettableSwitch) {
    TextArea area;
    const struct {
        int kind;
        bool value, stored;
    } cases[] = {{kResetDefault, false, false},
                 {kResetDefaultOnly, false, true},
                 {kResetToStored, true, true},
                 {kResetSecond, true, true},
                 {kResetSecondIfDiffers, true, true}};
    for (const auto& c : cases) {
        PBool b(&area, 1, false, 0, HostNames{}, "S", "K", makeLabelSet("B|%s"));
        b.setSecondDefault(true);
        b.valueFromText(0, "1");
        b.setValue(false);
        b.resetTo(c.kind);
        EXPECT_EQ(b.getValue(), c.value) << c.kind;
        EXPECT_EQ(b.getStoredCopy(), c.stored) << c.kind;
    }
    PBool locked(&area, 1, false, 0, HostNames{}, "S", "K", makeLabelSet("B|%s"));
    locked.setValue(true);
    locked.setResettable(false);
    locked.resetTo(kResetDefault);
    EXPECT_TRUE(locked.getValue());
    // The switch with this id ignores the reset lock: the same steps that leave the locked one on
    // turn this one off.
    PBool debasser(&area, kAlwaysResettableSwitchId, false, 0, HostNames{}, "BS412",
                   "De-basser compatibility mode (no ITU.1770)", makeLabelSet("B|%s"));
    debasser.setSecondDefault(true);
    debasser.setValue(true);
    debasser.setResettable(false);
    debasser.resetTo(kResetDefault);
    EXPECT_FALSE(debasser.getValue());
}

// Filled by position; the host scale comes before the default, as in the PInt constructor.
struct IntRow {
    int64_t min, max, hostScale, def;
};

// With hide-when-inactive, shown only while the value or the stored copy is
// off the default.
TEST(PBool, HiddenAtItsDefault) {
    TextArea area;
    PBool b(&area, 1, false, 0, HostNames{}, "S", "K", makeLabelSet("On|%s"));
    PInt i(&area, 2, 0, 8, 8, 2, HostNames{}, "S", "L", makeLabelSet("N|%d"));
    b.setHideWhenInactive(true);
    i.setHideWhenInactive(true);
    EXPECT_FALSE(b.isShown());
    EXPECT_FALSE(i.isShown());
    // The loads move the stored copies to on and 5. When the values return to their defaults
    // below, the stored copies alone keep both elements shown.
    b.valueFromText(0, "1");
    i.valueFromText(0, "5");
    b.setValue(false);
    i.setValue(2);
    EXPECT_TRUE(b.isShown());
    EXPECT_TRUE(i.isShown());
    b.setActive(false);
    i.setActive(false);
    EXPECT_FALSE(b.isShown());
    EXPECT_FALSE(i.isShown());
}

// The text is read as a floating-point number, so 1e3 is 1000 and 7.9 is cut to 7. Finite numbers
// are limited to the range, 1e300 to 10, while nan and infinity give the default 5.
TEST(PInt, SettingsTexts) {
    TextArea area;
    const struct {
        IntRow row;
        const char* text;
        int64_t value;
    } cases[] = {{{0, 10, 10, 5}, "7.9", 7},        {{0, 10, 10, 5}, "-3.5", 0},
                 {{0, 5000, 5000, 5}, "1e3", 1000}, {{0, 10, 10, 5}, "99", 10},
                 {{0, 10, 10, 5}, "nan", 5},        {{0, 10, 10, 5}, "-inf", 5},
                 {{-10, 10, 20, 5}, "1e300", 10},   {{0, 10, 10, 5}, "x", 0}};
    for (const auto& c : cases) {
        PInt i(&area, 1, c.row.min, c.row.max, c.row.hostScale, c.row.def, HostNames{}, "S", "K",
               makeLabelSet("Bands|%d"));
        i.valueFromText(0, c.text);
        EXPECT_EQ(i.getValue(), c.value) << c.text;
        EXPECT_EQ(i.getStoredCopy(), c.value);
        PInt back(&area, 2, c.row.min, c.row.max, c.row.hostScale, 0, HostNames{}, "S", "K", LabelSet{});
        back.valueFromText(0, i.valueToText(0));
        EXPECT_EQ(back.getValue(), c.value);
    }
}

// Host input is multiplied by the scale, raised by 0.125 and cut. The small addition keeps float
// error from dropping a whole number to the one below, but 2.64 still becomes 2.
TEST(PInt, HostValues) {
    TextArea area;
    PInt i(&area, 1, 0, 8, 8, 0, HostNames{}, "S", "K", makeLabelSet("N|%d"));
    i.setNormalized(0, 0.374f);  // 2.992 + 0.125
    EXPECT_EQ(i.getValue(), 3);
    EXPECT_FLOAT_EQ(i.getNormalized(0), 0.375f);
    i.setNormalized(0, 0.33f);  // 2.64 + 0.125: truncated, not rounded
    EXPECT_EQ(i.getValue(), 2);
    // Multiples of 1/8 match whole values at host scale 8, so they return unchanged.
    for (const float x : {0.0f, 0.125f, 0.5f, 0.875f, 1.0f}) {
        i.setNormalized(0, x);
        EXPECT_FLOAT_EQ(i.getNormalized(0), x);
    }
    i.setNormalized(0, 1e30f);
    EXPECT_EQ(i.getValue(), 8);
    i.setNormalized(0, kNan);
    EXPECT_EQ(i.getValue(), 8);
    // Unlike PFloat, a negative minimum adds no 0.5 here: -10 / 20 is -0.5 and is limited to 0.
    PInt negative(&area, 1, -10, 10, 20, -10, HostNames{}, "S", "K", LabelSet{});
    EXPECT_EQ(negative.getNormalized(0), 0.0f);  // -0.5, limited to the host range
    PInt none(&area, 1, 0, 8, 0, 3, HostNames{}, "S", "K", LabelSet{});
    EXPECT_FALSE(none.isHostParameter());
    EXPECT_EQ(none.getNormalized(0), -1.0f);
    none.setNormalized(0, 1.0f);
    EXPECT_EQ(none.getValue(), 3);
}

// The position is spread over the range and rounded: -10 + 0.76 x 20 is 5.2, which gives 5. Typed
// text is handled as in PFloat, where a number outside the range leaves the value alone.
TEST(PInt, SliderEditAndTypedText) {
    TextArea area;
    PInt i(&area, 1, -10, 10, 20, 0, HostNames{}, "S", "K",
           makeLabelSet("Very low bass - Clipping from 0 Hz upto|%d Hz", "Bands|%d"));
    i.fromSliderPosition(0.0f);
    EXPECT_EQ(i.getValue(), -10);
    i.fromSliderPosition(0.5f);
    EXPECT_EQ(i.getValue(), 0);
    i.fromSliderPosition(0.76f);  // 5.2
    EXPECT_EQ(i.getValue(), 5);
    EXPECT_FLOAT_EQ(i.toSliderPosition(), 0.75f);
    EXPECT_EQ(i.sliderSteps(), 20.0f);
    i.fromSliderPosition(0.625f);  // 2.5: halves upward
    EXPECT_EQ(i.getValue(), 3);
    // Adding 0.5 and rounding down sends halves upward on both sides of zero, so -2.5 becomes -2
    // and not -3.
    i.fromSliderPosition(0.375f);  // -2.5
    EXPECT_EQ(i.getValue(), -2);
    i.fromSliderPosition(1e30f);
    EXPECT_EQ(i.getValue(), std::numeric_limits<int64_t>::max());  // unclamped, saturated
    i.setValue(5);
    i.fromSliderPosition(kNan);  // no position: the value stays
    EXPECT_EQ(i.getValue(), 5);
    // The edit text keeps the unit, unlike PFloat's, so parseUserText has to accept a number
    // followed by one.
    EXPECT_STREQ(i.formatForEdit(0, 0), "5 Hz");
    EXPECT_STREQ(i.formatForEdit(0, 1), "5");
    EXPECT_STREQ(i.lineText(0, 1), "Bands|5");
    i.parseUserText("7 Hz");
    EXPECT_EQ(i.getValue(), 7);
    i.parseUserText("70");
    EXPECT_EQ(i.getValue(), 7);
    // Does not fit 32 bits either; it has to be refused, not wrapped to a number that might fall
    // inside the range.
    i.parseUserText("99999999999999");
    EXPECT_EQ(i.getValue(), 7);
    i.parseUserText("-10");  // both ends of the range are typed values
    EXPECT_EQ(i.getValue(), -10);
    i.parseUserText("10");
    EXPECT_EQ(i.getValue(), 10);
}

TEST(PInt, ResetKinds) {
    TextArea area;
    PInt i(&area, 1, 0, 100, 100, 10, HostNames{}, "S", "K", LabelSet{});
    // Equal to the default, so kResetSecondIfDiffers below has nothing to do and leaves both the
    // value and the stored copy at 50.
    i.setSecondDefault(10);
    i.valueFromText(0, "50");
    i.resetTo(kResetSecondIfDiffers);  // second default equals the default
    EXPECT_EQ(i.getValue(), 50);
    EXPECT_EQ(i.getStoredCopy(), 50);
    i.setValue(20);
    i.resetTo(kResetToStored);
    EXPECT_EQ(i.getValue(), 50);
    i.resetTo(kResetDefault);
    EXPECT_EQ(i.getValue(), 10);
    EXPECT_EQ(i.getStoredCopy(), 10);
}

// The digit count sets the maximum: 8 hex digits give 16^8 - 1 = 4294967295 and 4 give 65535. The
// host scale equals that maximum.
TEST(PHex, DigitsAndTexts) {
    TextArea area;
    PHex mask(&area, 4066, 8, 255, HostNames{}, "S", "K", makeLabelSet("Mask|%d"));
    EXPECT_EQ(mask.getType(), kTypeHex);
    EXPECT_EQ(mask.getMax(), 4294967295);
    EXPECT_EQ(mask.hostScale(), 4294967295);
    // The shown text uses small letters and formatValue capitals.
    EXPECT_STREQ(mask.displayText(), "ff");
    EXPECT_STREQ(mask.formatValue(false), "FF");
    const struct {
        const char* text;
        bool force;
        int64_t value;
    } cases[] = {{"0x1F", false, 0}, {" 1F", false, 31},          {"zz", false, 31},
                 {"zz", true, 0},    {"abcDEF", false, 0xABCDEF}, {"FFFFFFFFFFFFFFFFFFFF", false, -1}};
    // The rows run in order on one element, so "zz" without force keeps the 31 of the row before
    // it, and with force gives 0. "0x1F" stops at the x. Twenty F digits overflow to all 64 bits
    // set, which reads as -1.
    for (const auto& c : cases) {
        mask.setFromText(c.text, c.force);
        EXPECT_EQ(mask.getValue(), c.value) << c.text;
    }
    mask.setValue(0);
    // With true, a value of 0 is written as an empty text; PDec does the same and writes "0" with
    // false.
    EXPECT_STREQ(mask.formatValue(true), "");
    PHex pi(&area, 1, 4, 0, HostNames{}, "S", "K", LabelSet{});
    EXPECT_EQ(pi.getMax(), 65535);
    EXPECT_EQ(pi.getDigits(), 4);
}

TEST(PDec, DigitsAndTexts) {
    TextArea area;
    PDec port(&area, 1, 5, 0, HostNames{}, "S", "K", makeLabelSet("Port|%d"));
    EXPECT_EQ(port.getType(), kTypeDec);
    EXPECT_EQ(port.getMax(), 99999);
    EXPECT_STREQ(port.formatValue(true), "");
    EXPECT_STREQ(port.formatValue(false), "0");
    // Characters before the first digit are skipped and reading stops after the last one, so a
    // number inside other text is found.
    port.setFromText("port 8080/tcp", false);
    EXPECT_EQ(port.getValue(), 8080);
    EXPECT_STREQ(port.displayText(), "8080");
    // Too large for 32 bits, so it stops at the largest int32_t, which is still above getMax() of
    // 99999.
    port.setFromText("99999999999999", false);
    EXPECT_EQ(port.getValue(), std::numeric_limits<int32_t>::max());
    // Without force an empty text changes nothing; with force it sets 0.
    port.setFromText("", false);
    EXPECT_EQ(port.getValue(), std::numeric_limits<int32_t>::max());
    port.setFromText("", true);
    EXPECT_EQ(port.getValue(), 0);
}

}  // namespace
}  // namespace brevant
