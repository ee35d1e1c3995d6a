// PEnum, PEnumAction and PEnumAction2.
#include "params/enum_params.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace brevant {
namespace {

// The signal selection of the sound-card normal output (setting 523).
const EnumOption kOutputSignal[] = {
    {3, "Normal", "De-emphasized version of FM output", 0, 0},
    {6, "Streaming", "Separately processed streaming / HD / DAB+ output", 0, 0},
    {4, "FM_Preemp", "Separately processed pre-emphasized left/right FM output", 0, 0},
    {5, "FM_Deemp", "Separately processed de-emphasized left/right FM output", 0, 0},
    {2, "Unprocessed input", "Input without processing", 0, 0},
};

// Entries 0 and 2 share the value 1, so a lookup by value has two candidates and a test can tell
// which index it settles on. Both trailing flags are 1 at index 2 and 0 elsewhere, which gives the
// flag getters two different answers to return.
const EnumOption kDuplicates[] = {{1, "A", "First", 0, 0}, {2, "B", "Second", 0, 0}, {1, "C", "Third", 1, 1}};

// Reads the marks through a const reference, so asking does not use them up the way pollChanged
// does. One marked slot is enough for true.
bool anyPending(const Param& p) {
    for (int s = 0; s < kObserverSlots; ++s) {
        if (p.valueChangedPending(s)) return true;
    }
    return false;
}

// Uses up the marks of all observer slots, so that a later anyPending reports only what happened
// after this call.
void pollAll(Param& p) {
    for (int s = 0; s < kObserverSlots; ++s) p.pollChanged(s);
}

// Five options, host scale 10 and default 6, which is option index 1. With freeText an unknown
// settings text is held instead of ignored; a def such as 99 that matches no option brings out the
// last fallback, the first option.
PEnum outputSignal(TextArea& area, bool freeText = false, int32_t def = 6) {
    return PEnum(&area, 523, kOutputSignal, freeText, 5, 10, def, makeHostNames("ScOutSig"), "Soundcard",
                 "Output signal", makeLabelSet("Signal|%s"));
}

// The host value is the option's value divided by the host scale, not its index: 6 / 10 gives 0.6,
// and 0.4 comes back as value 4 at index 2. Only the first three table entries are offered here,
// so the loop covers the values 3, 4 and 6.
TEST(PEnum, SelectsByOptionValue) {
    TextArea area;
    PEnum e(&area, 1, kOutputSignal, false, 3, 10, 6, HostNames{}, "S", "K", makeLabelSet("Signal|%s"));
    EXPECT_EQ(e.getType(), kTypeEnum);
    EXPECT_FALSE(anyPending(e));
    EXPECT_EQ(e.getIndex(), 1);
    EXPECT_FLOAT_EQ(e.getNormalized(0), 0.6f);
    e.setNormalized(0, 0.4f);
    EXPECT_EQ(e.getIndex(), 2);
    EXPECT_EQ(e.selectedValue(), 4);
    for (const float x : {0.3f, 0.4f, 0.6f}) {
        e.setNormalized(0, x);
        EXPECT_FLOAT_EQ(e.getNormalized(0), x);
    }
}

// Values of the full table the offered one leaves out are kept: set, read
// as a settings text, written and handed to the host unchanged, shown as no
// selection; an offered option or a new table that offers it takes over.
TEST(PEnum, KeepsAValueItDoesNotOffer) {
    const EnumOption all[] = {{1022, "Any", "Any", 0, 0},
                              {0, "0", "Core 0", 0, 0},
                              {1, "1", "Core 1", 0, 0},
                              {2, "2", "Core 2", 0, 0},
                              {1023, "Use mask", "Use mask", 0, 0}};
    // Offers 1022, 0 and 1023. The default 2 passed below is therefore known to the full table
    // only.
    const EnumOption offered[] = {all[0], all[1], all[4]};
    TextArea area;
    PEnum e(&area, 4058, offered, false, 3, 1024, 2, HostNames{}, "S", "K", makeLabelSet("Main|%s"));
    // Values outside the offered table are held only once the full table has been named; the last
    // element of this test skips the call and falls back to an offered option.
    e.keepUnoffered(all, 5);
    // The default no offered option has is kept, and the element is clean.
    EXPECT_TRUE(e.holdsUnoffered());
    EXPECT_EQ(e.selectedValue(), 2);
    EXPECT_FALSE(anyPending(e));
    e.setValue(0);
    EXPECT_FALSE(e.holdsUnoffered());
    EXPECT_STREQ(e.displayText(), "Core 0");
    pollAll(e);
    e.setValue(1);
    EXPECT_TRUE(anyPending(e));
    EXPECT_EQ(e.selectedValue(), 1);
    // For a kept value the two texts part ways: its key from the full table is still written, so
    // saving loses nothing, while the shown text stays empty.
    EXPECT_STREQ(e.valueToText(0), "1");
    EXPECT_STREQ(e.displayText(), "");
    EXPECT_FLOAT_EQ(e.getNormalized(0), 1.0f / 1024.0f);
    e.valueFromText(0, "Use mask");
    EXPECT_EQ(e.selectedValue(), 1023);
    e.valueFromText(0, "2 ");
    EXPECT_EQ(e.selectedValue(), 2);
    // Loading a kept value moves the stored copy as well, as loading an offered option does.
    EXPECT_EQ(e.getStoredCopy(), 2);
    e.setValue(7);  // in no table: the default's option, as without a kept value
    EXPECT_FALSE(e.holdsUnoffered());
    // The default 2 is itself not offered, so the fallback goes on to the first option, 1022.
    EXPECT_EQ(e.selectedValue(), 1022);
    e.setNormalized(0, 1.0f / 1024.0f);
    EXPECT_EQ(e.selectedValue(), 1);
    e.setIndex(0);
    EXPECT_EQ(e.selectedValue(), 1022);
    e.setValue(1);
    // Value 1 sits at index 2 of the full table, so after the swap it is an ordinary option: the
    // selection survives and only its unoffered state ends.
    e.setEngineObject(all);
    EXPECT_FALSE(e.holdsUnoffered());
    EXPECT_EQ(e.selectedValue(), 1);
    // Without a full table nothing is kept.
    PEnum plain(&area, 4059, offered, false, 3, 1024, 1022, HostNames{}, "S", "K", makeLabelSet("Main|%s"));
    plain.setValue(1);
    EXPECT_EQ(plain.selectedValue(), 1022);
}

TEST(PEnum, SettingsTextsAreTheKeysNotTheShownTexts) {
    TextArea area;
    PEnum e = outputSignal(area);
    EXPECT_STREQ(e.valueToText(0), "Streaming");
    EXPECT_STREQ(e.lineText(0, 0), "Signal|Separately processed streaming / HD / DAB+ output");
    // A load matches the key column and sets both the selection and the stored copy. A text that
    // matches no key changes neither the selection nor, without free text, anything shown.
    e.valueFromText(0, "FM_Deemp");
    EXPECT_EQ(e.selectedValue(), 5);
    EXPECT_EQ(e.getStoredCopy(), 5);
    EXPECT_STREQ(e.displayText(), "Separately processed de-emphasized left/right FM output");
    e.valueFromText(0, "Input without processing");  // a shown text is no key
    EXPECT_EQ(e.selectedValue(), 5);
    e.valueFromText(0, "fm_deemp");  // case matters
    EXPECT_EQ(e.selectedValue(), 5);
    e.valueFromText(0, "Normal \t");  // blanks after the text, as an editor leaves them
    EXPECT_EQ(e.selectedValue(), 3);
    EXPECT_EQ(e.getStoredCopy(), 3);
    e.valueFromText(0, " FM_Deemp");  // but not before it
    EXPECT_EQ(e.selectedValue(), 3);
    // Each option's key is read back by a fresh element that starts at the default, so the written
    // text alone has to carry the selection.
    for (int i = 0; i < 5; ++i) {
        PEnum back = outputSignal(area);
        e.setValue(kOutputSignal[i].value);
        back.valueFromText(0, e.valueToText(0));
        EXPECT_EQ(back.selectedValue(), kOutputSignal[i].value);
    }
}

// The stored copy is 3 from the first load, and setValue(4) moves only the selection. Loading the
// key of value 4 then finds it selected already and leaves the stored copy at 3.
TEST(PEnum, LoadingTheSelectedOptionKeepsTheStoredCopy) {
    TextArea area;
    PEnum e = outputSignal(area);
    e.valueFromText(0, "Normal");
    e.setValue(4);
    e.valueFromText(0, "FM_Preemp");  // already selected
    EXPECT_EQ(e.getStoredCopy(), 3);
}

// getIndex reports the bare lookup, -1 for no match, while selectedIndex and the texts resolve
// that to the default's option. Falling back this way raises no change mark.
TEST(PEnum, AValueInNoOptionFallsBackToTheDefaultOption) {
    TextArea area;
    PEnum e = outputSignal(area);
    e.setValue(3);
    pollAll(e);
    e.setValue(77);
    EXPECT_EQ(e.getIndex(), -1);
    EXPECT_FALSE(anyPending(e));
    e.setValue(kFreeTextValue);  // without a free text held, no option either
    EXPECT_EQ(e.getIndex(), -1);
    EXPECT_FALSE(anyPending(e));
    EXPECT_EQ(e.selectedIndex(), 1);  // the default's option
    EXPECT_EQ(e.selectedValue(), 6);
    EXPECT_STREQ(e.valueToText(0), "Streaming");
    EXPECT_STREQ(e.displayText(), kOutputSignal[1].displayText);
    // A default that is in no option either: the first option.
    PEnum odd = outputSignal(area, false, 99);
    EXPECT_EQ(odd.getIndex(), -1);
    EXPECT_EQ(odd.selectedIndex(), 0);
    EXPECT_EQ(odd.selectedValue(), 3);
}

// Selecting the option that is already selected still raises the mark, unlike PFloat::setValue,
// which marks only on a difference.
TEST(PEnum, EverySelectionMarks) {
    TextArea area;
    PEnum e = outputSignal(area);
    e.setValue(6);  // already selected
    EXPECT_TRUE(e.pollChanged(7));
    PEnum d(&area, 1, kDuplicates, false, 3, 10, 2, HostNames{}, "S", "K", LabelSet{});
    d.setValue(1);
    EXPECT_EQ(d.getIndex(), 2);  // the later of two equal values
    EXPECT_EQ(d.optionIsDouble(2), 1);
    EXPECT_EQ(d.optionHighlights(0), 0);
}

// An unknown text becomes one extra option behind the five of the table, at index 5, and
// optionCount(true) counts it. The stored copy stays at 6, because a held text has no table value
// to store.
TEST(PEnum, FreeText) {
    TextArea area;
    PEnum e = outputSignal(area, true);
    e.valueFromText(0, "USB Audio Device (hw:2)");
    EXPECT_TRUE(e.freeTextHeld());
    EXPECT_TRUE(e.freeTextSelected());
    EXPECT_STREQ(e.valueToText(0), "USB Audio Device (hw:2)");
    EXPECT_STREQ(e.displayText(), "---");
    EXPECT_STREQ(e.lineText(0, 0), "Signal|USB Audio Device (hw:2)");
    EXPECT_EQ(e.selectedValue(), kFreeTextValue);
    EXPECT_EQ(e.getStoredCopy(), 6);
    EXPECT_EQ(e.optionCount(true), 6);
    EXPECT_EQ(e.optionValue(5), kFreeTextValue);
    EXPECT_STREQ(e.optionText(5), "USB Audio Device (hw:2)");
    EXPECT_EQ(e.optionHighlights(5), 1);
    EXPECT_EQ(e.getNormalized(0), 0.0f);  // -999.9: limited
    // Selects the held text again. The same call without a held text matches no option and falls
    // back to the default.
    e.setValue(kFreeTextValue);
    EXPECT_TRUE(e.freeTextSelected());
    // Choosing a table option drops the held text, so it cannot be selected again by its value.
    e.setValue(3);
    EXPECT_FALSE(e.freeTextHeld());
    EXPECT_EQ(e.selectedValue(), 3);
    PEnum closed = outputSignal(area, false);
    closed.valueFromText(0, "USB Audio Device (hw:2)");
    EXPECT_FALSE(closed.freeTextHeld());
    EXPECT_EQ(closed.selectedValue(), 6);
    // Longer than the text that is kept: of 200 characters the first 128 remain.
    const std::string longName(200, 'd');
    e.valueFromText(0, longName.c_str());
    EXPECT_EQ(std::string(e.optionText(5)), longName.substr(0, 128));
}

// With a null table and a count of 0 the selection reads as index 0 and the default value. The
// settings text is nullptr, which differs from the empty shown text, so callers must check it
// before using it as a string.
TEST(PEnum, NoOptionsAtAll) {
    TextArea area;
    PEnum e(&area, 10374, nullptr, false, 0, 10, 0, HostNames{}, "S", "K", makeLabelSet("Preset|%s"));
    EXPECT_EQ(e.selectedIndex(), 0);
    EXPECT_EQ(e.selectedValue(), 0);
    EXPECT_EQ(e.valueToText(0), nullptr);
    EXPECT_STREQ(e.displayText(), "");
    EXPECT_STREQ(e.lineText(0, 0), "Preset|");
    e.setValue(5);
    e.valueFromText(0, "x");
    // An index outside the list answers with 0 and an empty text instead of reading the table.
    EXPECT_EQ(e.optionValue(3), 0);
    EXPECT_STREQ(e.optionText(3), "");
    // A table taken away leaves no option behind.
    PEnum t = outputSignal(area);
    t.setEngineObject(nullptr);
    EXPECT_EQ(t.optionCount(), 0);
    EXPECT_EQ(t.valueToText(0), nullptr);
    EXPECT_STREQ(t.displayText(), "");
    EXPECT_EQ(t.selectedValue(), 6);
}

TEST(PEnum, AShorterListKeepsTheSelectionOnItsLastOption) {
    TextArea area;
    PEnum e = outputSignal(area);
    e.valueFromText(0, "Unprocessed input");  // index 4
    // Leaves the indexes 0 to 3, so the selection at 4 moves to 3, which has the value 5.
    e.setOptionCount(4);
    EXPECT_EQ(e.selectedIndex(), 3);
    EXPECT_EQ(e.selectedValue(), 5);
    EXPECT_STREQ(e.valueToText(0), "FM_Deemp");
    EXPECT_STREQ(e.displayText(), "Separately processed de-emphasized left/right FM output");
    e.setOptionCount(5);
    e.setIndex(5);  // one past the list
    EXPECT_EQ(e.selectedIndex(), 4);
    EXPECT_STREQ(e.valueToText(0), "Unprocessed input");
}

// Multiplying 1e30 by the host scale gives a number no int32_t can hold, and C++ leaves such a
// conversion undefined, as it does for NaN. After all three inputs the element still reads its
// default, 6.
TEST(PEnum, OutsideHostValuesAreSafe) {
    TextArea area;
    PEnum e = outputSignal(area);
    e.setNormalized(0, std::numeric_limits<float>::quiet_NaN());
    e.setNormalized(0, 1e30f);
    e.setNormalized(0, -1e30f);
    EXPECT_EQ(e.selectedValue(), 6);
}

// Each case starts with stored copy 3, selection 4, default 6 and second default 2, so the four
// sources of a reset can be told apart. The load has to come before setValue(4), because loading
// sets both the stored copy and the selection.
TEST(PEnum, ResetKinds) {
    TextArea area;
    const struct {
        int kind;
        int32_t value, stored;
    } cases[] = {{kResetDefault, 6, 6},
                 {kResetDefaultOnly, 6, 3},
                 {kResetToStored, 3, 3},
                 {kResetSecond, 2, 2},
                 {kResetSecondIfDiffers, 2, 2}};
    for (const auto& c : cases) {
        PEnum e = outputSignal(area);
        e.setSecondDefault(2);
        e.valueFromText(0, "Normal");
        e.setValue(4);
        e.resetTo(c.kind);
        EXPECT_EQ(e.selectedValue(), c.value) << c.kind;
        EXPECT_EQ(e.getStoredCopy(), c.stored) << c.kind;
    }
}

// Being at the default is not enough to hide the element: the stored copy must be there too.
// Otherwise a pending difference from the stored setting would vanish from view.
TEST(PEnum, HiddenAtItsDefault) {
    TextArea area;
    PEnum e = outputSignal(area);
    e.setHideWhenInactive(true);
    EXPECT_FALSE(e.isShown());
    e.setValue(3);
    EXPECT_TRUE(e.isShown());
    EXPECT_TRUE(e.differsFromStored());
    // Clears the mark left by setValue(3), so the poll after the load can only see the load
    // itself.
    pollAll(e);
    e.valueFromText(0, "FM_Preemp");
    EXPECT_TRUE(e.pollChanged(0));  // another option loaded
    e.setValue(6);                  // back at the default, but the stored copy is not
    EXPECT_TRUE(e.isShown());
}

// These selectors have host scale 0, so they answer -1 to the host and ignore what it sends; the
// selection moves through setIndex.
TEST(PEnumAction, ActionSelectors) {
    TextArea area;
    const EnumOption reset[] = {{0, "Reset", "RESET", 0, 1}, {10384, "Audio", "Audio settings", 1, 0}};
    PEnumAction a(&area, 10371, reset, 2, "Reset menu", makeLabelSet("|%s"));
    EXPECT_EQ(a.getType(), kTypeEnumAction);
    EXPECT_FALSE(a.isHostParameter());  // host scale 0
    EXPECT_EQ(a.getNormalized(0), -1.0f);
    a.setNormalized(0, 1.0f);
    EXPECT_EQ(a.selectedValue(), 0);
    EXPECT_STREQ(a.sectionName(), "");
    EXPECT_STREQ(a.lineText(0, 0), "|RESET");
    a.setIndex(1);
    EXPECT_STREQ(a.lineText(0, 0), "|Audio settings");
    PEnumAction2 b(&area, 10374, reset, 2, "Preset menu", makeLabelSet("Preset: %s|%s"));
    EXPECT_EQ(b.getType(), kTypeEnumAction2);
    // Only the part after the bar is filled in. The placeholder before it stays as it is in the
    // caption.
    EXPECT_STREQ(b.lineText(0, 0), "Preset: %s|RESET");
    const EnumOption other[] = {{0, "X", "Other table", 0, 0}, {1, "Y", "Y", 0, 0}};
    // The selected index 0 is kept and its text is now read from the new table.
    b.setEngineObject(other);
    EXPECT_STREQ(b.lineText(0, 0), "Preset: %s|Other table");
}

}  // namespace
}  // namespace brevant
