/*
 * Runs the preset setters against a real parameter list and checks the value, text or refusal each
 * one leaves behind. A setter finds its list through the menu's currentList, which withList sets
 * for the length of a body and then clears; the US adaptation is handed its list instead and runs
 * outside such a body. Refused writes are read from the shared error state, so it is reset before
 * each call whose message is checked. Elements are named by their numeric ids throughout.
 */
#include "presets/preset_setters.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "platform/log/error_state.h"
#include "tests/presets/preset_rig.h"

namespace brevant {
namespace {

using testing::PresetRig;

// Every setter goes through the settings text; the element ends with the
// value that text parses to and holds it as its stored copy.
TEST(PresetSetters, FloatsPassNineDecimalsAndBecomeTheStoredCopy) {
    PresetRig rig;
    struct Case {
        int32_t id;
        float value;
        const char* text;  // what "%.9f" of the float gives
    };
    const Case cases[] = {
        {7, 0.95f, "0.949999988"},
        {311, 0.15f, "0.150000006"},
        {443, 0.0157f, "0.015699999"},
    };
    // A failing ASSERT inside the body returns from the lambda only, so withList still clears
    // currentList afterwards.
    rig.withList([&] {
        for (const Case& c : cases) {
            presetSetFloat(rig.menu, c.id, c.value);
            auto* p = rig.get<PFloat>(c.id);
            ASSERT_NE(p, nullptr) << c.id;
            // Compared exactly, not nearly: the element has to hold the very float the
            // nine-decimal text parses to.
            EXPECT_EQ(p->getValue(), std::strtof(c.text, nullptr)) << c.id;
            EXPECT_EQ(p->getValue(), p->getStoredCopy()) << c.id;
        }
    });
}

// A text element keeps the text a setter passes as it stands, with a '.'
// under a locale whose decimal mark is a comma as well.
TEST(PresetSetters, NumbersArriveAsNineDecimals) {
    PresetRig rig;
    struct Case {
        float value;
        const char* text;
    };
    const Case cases[] = {{0.95f, "0.949999988"}, {0.15f, "0.150000006"}, {-12.0f, "-12.000000000"}};
    // A later setlocale call may overwrite the returned string, so the name is copied before the
    // loop changes the locale.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous != nullptr ? previous : "C";
    rig.withList([&] {
        for (const char* locale : {"C", "de_DE.UTF-8"}) {
            // A locale that isn't installed yields null and leaves the current one in force, so it
            // is skipped.
            if (std::setlocale(LC_NUMERIC, locale) == nullptr) continue;
            for (const Case& c : cases) {
                // Element 9054 holds text and doesn't parse it, so the digits the setter wrote can
                // be read back unchanged.
                presetSetFloat(rig.menu, 9054, c.value);
                EXPECT_STREQ(rig.list().find(9054)->valueToText(0), c.text) << locale;
            }
        }
        // The locale belongs to the whole process; left changed, it would reach the tests that run
        // after this one.
        std::setlocale(LC_NUMERIC, saved.c_str());
        // Only 1 counts as on: 2 arrives as the text "0".
        presetSetBool(rig.menu, 9054, 2);
        EXPECT_STREQ(rig.list().find(9054)->valueToText(0), "0");
        presetSetBool(rig.menu, 9054, 1);
        EXPECT_STREQ(rig.list().find(9054)->valueToText(0), "1");
    });
}

TEST(PresetSetters, CurvePointsBoolsIntsAndChoices) {
    PresetRig rig;
    rig.withList([&] {
        presetSetIndexed(rig.menu, 1548, 25, -12.0f);
        Param* curve = rig.list().find(1548);
        ASSERT_NE(curve, nullptr);
        EXPECT_EQ(std::strtof(curve->valueToText(25), nullptr), -12.0f);

        presetSetBool(rig.menu, 351, 1);
        EXPECT_TRUE(rig.get<PBool>(351)->getValue());
        presetSetBool(rig.menu, 351, 2);  // only 1 is on
        EXPECT_FALSE(rig.get<PBool>(351)->getValue());
        EXPECT_STREQ(rig.list().find(351)->valueToText(0), "0");

        // An integer element takes the float setter too: the text "7.000000000" ends as the whole
        // number 7.
        presetSetFloat(rig.menu, 829, 7.0f);
        ASSERT_NE(rig.get<PInt>(829), nullptr);
        EXPECT_EQ(rig.get<PInt>(829)->getValue(), 7);

        // "RMS" is also the start of "RMS (improved)", so the two calls show that the whole text
        // decides: the first selects 1, the second 4.
        presetSetText(rig.menu, 1532, "RMS");
        EXPECT_EQ(rig.get<PEnum>(1532)->selectedValue(), 1);
        presetSetText(rig.menu, 1532, "RMS (improved)");
        EXPECT_EQ(rig.get<PEnum>(1532)->selectedValue(), 4);
        EXPECT_EQ(rig.get<PEnum>(1532)->getStoredCopy(), 4);

        presetSetText(rig.menu, 371, "3");
        EXPECT_STREQ(rig.list().find(371)->valueToText(0), "3");
    });
}

TEST(PresetSetters, UnknownIdsAndPointsBeyondTheCurveAreSkippedAndRecorded) {
    PresetRig rig;
    rig.withList([&] {
        Param* curve = rig.list().find(1548);
        const std::string before = curve->valueToText(255);
        // Points count from 0, so n itself is the first index past the curve.
        const int n = curve->storedValueCount();
        // Cleared so that the message read below can only come from the call that follows.
        reset_error_state();
        presetSetIndexed(rig.menu, 1548, static_cast<uint32_t>(n), 3.0f);
        EXPECT_NE(last_message().find("value index"), std::string::npos);
        EXPECT_EQ(curve->valueToText(255), before);
        reset_error_state();
        presetSetFloat(rig.menu, 987654, 1.0f);
        EXPECT_NE(last_message().find("no element"), std::string::npos);
    });
}

// Outside a preset function the menu names no list: every setter records
// that and writes nothing.
TEST(PresetSetters, WithoutAListNothingIsWritten) {
    PresetRig rig;
    const std::string before = rig.list().find(7)->valueToText(0);
    ASSERT_EQ(rig.menu.currentList, nullptr);
    // Each pass tries one of the four setters on the same element. The error state is cleared
    // every time, so each setter has to record the refusal itself.
    for (int k = 0; k < 4; ++k) {
        reset_error_state();
        switch (k) {
            case 0:
                presetSetFloat(rig.menu, 7, 0.5f);
                break;
            case 1:
                presetSetIndexed(rig.menu, 7, 0, 0.5f);
                break;
            case 2:
                presetSetBool(rig.menu, 7, 1);
                break;
            default:
                presetSetText(rig.menu, 7, "0.5");
                break;
        }
        EXPECT_NE(last_message().find("no list"), std::string::npos) << k;
        EXPECT_EQ(rig.list().find(7)->valueToText(0), before) << k;
    }
}

TEST(PresetSetters, DetectionTypesConvertOnlyTheCompatibilityRms) {
    PresetRig rig;
    struct Pair {
        int32_t type, threshold;
    };
    std::vector<Pair> pairs;
    // The first nine pairs run in step, 873 with 893 up to 881 with 901; the last two follow no
    // such pattern and are listed singly.
    for (int i = 0; i < 9; ++i) pairs.push_back({873 + i, 893 + i});
    pairs.push_back({1532, 1262});
    pairs.push_back({822, 552});
    // Type 1 becomes 4 and its threshold is multiplied by 1.175. Types 0 and 4 must stay put; 4
    // matters because converting twice must not scale the threshold twice.
    for (int32_t start : {1, 0, 4}) {
        // Read afresh for each start value, since the pass that starts from 1 leaves the
        // thresholds scaled.
        std::vector<float> thresholds;
        for (const Pair& p : pairs) {
            rig.get<PEnum>(p.type)->setValue(start);
            thresholds.push_back(rig.get<PFloat>(p.threshold)->getValue());
        }
        rig.withList([&] { presetConvertDetectionTypes(rig.menu); });
        for (size_t i = 0; i < pairs.size(); ++i) {
            EXPECT_EQ(rig.get<PEnum>(pairs[i].type)->selectedValue(), start == 1 ? 4 : start)
                << pairs[i].type;
            EXPECT_FLOAT_EQ(rig.get<PFloat>(pairs[i].threshold)->getValue(),
                            start == 1 ? thresholds[i] * 1.175f : thresholds[i])
                << pairs[i].threshold;
        }
    }
}

TEST(PresetSetters, UsAdaptationRaisesHighsPriorityAndLowersLoudness) {
    struct Case {
        float highs, expected;
    };
    // 0.5 and 0.9 both rise by 0.25, while 1.3 is already high enough and stays. Loudness is
    // divided by 1.15 in each case, so 2.0 ends near 1.739.
    for (const Case c : {Case{0.5f, 0.75f}, Case{0.9f, 1.15f}, Case{1.3f, 1.3f}}) {
        PresetRig rig;
        auto* highs = rig.get<PFloat>(443);
        auto* loudness = rig.get<PFloat>(8);
        highs->setValue(c.highs);
        loudness->setValue(2.0f);
        adaptPresetForUs75(rig.menu, rig.list());
        EXPECT_FLOAT_EQ(highs->getValue(), c.expected) << c.highs;
        EXPECT_FLOAT_EQ(loudness->getValue(), 2.0f / 1.15f);
    }
}

// Pins one point of the relation: 311 at 0.6 puts 546 at 0.8.
TEST(PresetSetters, FallbackClipLevelFollowsTheStrictLevel) {
    PresetRig rig;
    rig.get<PFloat>(311)->setValue(0.6f);
    rig.withList([&] { presetFallbackClipLevel(rig.menu); });
    EXPECT_FLOAT_EQ(rig.get<PFloat>(546)->getValue(), 0.8f);
}

}  // namespace
}  // namespace brevant
