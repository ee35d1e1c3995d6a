// Page layout elements, text and status displays.
#include <gtest/gtest.h>

#include <string>

#include "params/layout_params.h"
#include "params/status_displays.h"

namespace brevant {
namespace {

// Looks at the change marks of all observer slots. Unlike pollChanged, which takes the mark of one
// slot, it serves to show that a call marked nothing for anybody.
bool anyPending(const Param& p) {
    for (int s = 0; s < kObserverSlots; ++s) {
        if (p.valueChangedPending(s)) return true;
    }
    return false;
}

// Layout elements report -1 as their normalized value, whether or not they are stored. In PBr the
// two numbers after the id are the new line and the new column flag, followed by the column width.
TEST(LayoutKinds, TypeCodesAndDefaults) {
    TextArea area;
    PSubLevel sub(&area, 10177, 0, makeLabelSet("Repair"));
    PHr hr(&area, 10715, "Password protection", 1, 3, 10178, -1);
    PBegin begin(&area, 10378, "---AUDIO START---");
    PBr br(&area, -1, 0, 1, 2);
    PEmpty empty(&area);
    PCopy copy(&area, 42, 1, 1, -1, -1, 20);
    PBottomSwitch bottom(&area, 10350);
    PButton button(&area, 10718, makeLabelSet("Log in|"));
    // The table holds references, so the elements have to be declared before it and stay alive
    // while it is used.
    const struct {
        const Param& p;
        int32_t type;
        bool stored;
    } cases[] = {{sub, kTypeSubLevel, false},       {hr, kTypeHr, false},
                 {begin, kTypeBegin, false},        {br, kTypeBr, false},
                 {empty, kTypeEmpty, true},         {copy, kTypeCopy, true},
                 {bottom, kTypeBottomSwitch, true}, {button, kTypeButton, true}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.p.getType(), c.type);
        EXPECT_EQ(c.p.getStored(), c.stored) << c.type;
        EXPECT_FALSE(c.p.isHostParameter()) << c.type;
        EXPECT_EQ(c.p.getNormalized(0), -1.0f);
    }
    EXPECT_EQ(empty.getId(), -1);
    EXPECT_EQ(copy.getWidth(), -1);
    EXPECT_EQ(copy.getHeight(), -1);
    EXPECT_EQ(copy.getExtraHeight(), 20);
    EXPECT_TRUE(copy.isCompact());
    EXPECT_EQ(bottom.getWidth(), 30);
    EXPECT_EQ(hr.columnCount(), 3);
    EXPECT_TRUE(hr.isCollapsible());
    EXPECT_EQ(hr.linkedId(false), 10178);
    EXPECT_EQ(hr.linkedId(true), -1);
    EXPECT_EQ(br.getColumnWidth(), 2);
    EXPECT_TRUE(br.isNewColumn());
    EXPECT_FALSE(br.isNewLine());
}

// A heading without a format gets a closing "|". PBegin returns its text untouched, percent signs
// included, and a button returns its caption with "%s" unfilled. Null means there is no such text:
// a variant the element lacks, or a kind without text such as PBr.
TEST(LayoutKinds, LineTexts) {
    TextArea area;
    PHr limiter(&area, 10001, "Limiter", 0, 1, -1, -1);
    EXPECT_STREQ(limiter.lineText(0, 0), "Limiter|");
    EXPECT_EQ(limiter.lineText(0, 1), nullptr);
    PBegin percent(&area, 10002, "100% %d %s %n");
    EXPECT_STREQ(percent.lineText(0, 0), "100% %d %s %n");
    PButton button(&area, 10003, makeLabelSet("Log in|%s"));
    EXPECT_STREQ(button.lineText(0, 0), "Log in|%s");
    PBr br(&area, -1, 1, 0, 1);
    EXPECT_EQ(br.lineText(0, 0), nullptr);
}

// Hiding a sub-level changes the type code it reports, so code that compares types must expect
// both codes. Once setHideWhenInactive is on, the condition decides whether the element is shown,
// not its active state.
TEST(PSubLevel, HiddenTypeAndHeadingCondition) {
    TextArea area;
    PSubLevel sub(&area, 10212, 1, makeLabelSet("AGC"));
    sub.setHidden(true);
    EXPECT_EQ(sub.getType(), kTypeSubLevelOff);
    sub.setHidden(false);
    EXPECT_EQ(sub.getType(), kTypeSubLevel);
    EXPECT_EQ(sub.getLevel(), 1);
    sub.setHideWhenInactive(true);
    EXPECT_FALSE(sub.isShown());  // condition 0: hidden even while active
    sub.setHideCondition(true, 1);
    sub.setActive(false);
    EXPECT_TRUE(sub.isShown());  // condition 1: shown even while inactive
    PHr hr(&area, 10004, "Heading", 0, 1, -1, -1);
    hr.setHideWhenInactive(true);
    EXPECT_FALSE(hr.isShown());
}

// The initial text fixes the room for later ones: "Short text" has 10 characters, so a longer text
// is cut to 10. A warning that was suppressed still opens with show(true).
TEST(PWarning, ShowSuppressAnswer) {
    TextArea area;
    PWarning w(&area, 10669, 0, 1, 0, 400, 200, "Translations", "Short text", 1);
    EXPECT_EQ(w.getType(), kTypeWarning);
    EXPECT_FALSE(w.isEnabled());
    EXPECT_EQ(w.getWidth(), 0);
    w.setText("A text much longer than the first one");
    EXPECT_STREQ(w.getText(), "A text muc");  // the initial text's length
    EXPECT_STREQ(w.getTitle(), "Translations");
    w.suppress();
    w.show(true);
    EXPECT_TRUE(w.isEnabled());
    EXPECT_EQ(w.checkbox(), 1);
    EXPECT_FALSE(w.pollAnswered());
    w.setCheckbox(0);
    // Storing the checkbox is what completes the answer. pollAnswered then reports it once and
    // clears it, so a second call gives false.
    w.storeCheckbox();
    EXPECT_EQ(w.dontShowAgain(), 0);
    EXPECT_TRUE(w.pollAnswered());
    EXPECT_FALSE(w.pollAnswered());
}

// Present and enabled are separate states: the element is enabled from the start but not present,
// and elements that are not present are left out by translation and export. hasText speaks of the
// own text only; the caption does not count.
TEST(PWarningMini, ShownButNotTranslated) {
    TextArea area;
    PWarningMini m(&area, 10501, makeLabelSet("Bands|"), 2);
    EXPECT_FALSE(m.isPresent());
    EXPECT_TRUE(m.isEnabled());
    EXPECT_EQ(m.getValue(), 2);
    EXPECT_FALSE(m.hasText());
    m.setOwnText("Too many bands");
    EXPECT_TRUE(m.hasText());
}

TEST(PDisplayText, SetAndFormat) {
    TextArea area;
    PDisplayText t(&area, 10500, 8, "initial text", makeLabelSet("Status|%s"));
    EXPECT_STREQ(t.getText(), "initial ");
    // The new text is cut to 8 characters before it is compared, so a difference further on marks
    // nothing.
    t.setText("initial more");  // the same first 8 characters
    EXPECT_FALSE(anyPending(t));
    t.setText("50% done");
    EXPECT_TRUE(t.pollChanged(0));
    EXPECT_STREQ(t.lineText(1, 0), "Status|50% done");
    // A reset to the default leaves the text alone, since it is a status and not a setting.
    t.resetTo(kResetDefault);
    EXPECT_STREQ(t.getText(), "50% done");
}

// Each panel compares a new state with the one it holds and marks its observers only if they
// differ, so repeating the same state is free of effect. The first call on most panels therefore
// passes the state they were built with.
TEST(StatusPanels, MarkOnlyOnChange) {
    TextArea area;
    PDisplayDbs dbs(&area, 10600, 60.0f, 6, 1);
    EXPECT_EQ(dbs.getWidth(), 0);
    EXPECT_EQ(dbs.getSpacing(), 7);
    dbs.setLevel(60.0f, 6);
    EXPECT_FALSE(anyPending(dbs));
    dbs.setLevel2(48.0f, 6);
    EXPECT_TRUE(dbs.pollChanged(0));
    EXPECT_STREQ(dbs.lineText(0, 0), "Not implemented");
    EXPECT_EQ(dbs.lineText(0, 1), nullptr);

    PBandpassMini bp(&area, 10601, makeLabelSet("BP|"));
    bp.setState(0, 0, 1);
    EXPECT_FALSE(anyPending(bp));
    bp.setState(30, 15000, 1);
    EXPECT_TRUE(bp.pollChanged(4));

    PFmMini fm(&area, 10602, makeLabelSet("FM|"));
    // The last argument governs the text: with -1 the text passed raises no mark, with 9 the first
    // 8 characters are kept, and with 0 the text becomes empty.
    fm.setStatus(1, 50, 0, 0, 0, 0, -1.0f, "ignored", -1);
    EXPECT_FALSE(anyPending(fm));
    fm.setStatus(1, 75, 1, 1, 1, 1, 15000.0f, "RADIO ONE", 9);
    EXPECT_TRUE(fm.pollChanged(0));
    EXPECT_STREQ(fm.text(), "RADIO ON");
    // Cut to 8 characters, "RADIO ONE" and "RADIO ONX" are both "RADIO ON", so nothing has
    // changed.
    fm.setStatus(1, 75, 1, 1, 1, 1, 15000.0f, "RADIO ONX", 9);  // first 8 the same
    EXPECT_FALSE(fm.pollChanged(0));
    fm.setStatus(1, 75, 1, 1, 1, 1, 15000.0f, "RADIO ONX", 0);
    EXPECT_STREQ(fm.text(), "");

    PQualityLatencyMini q(&area, 10603, makeLabelSet("Q|"));
    PSoundcardMini s(&area, 10604, makeLabelSet("S|"));
    EXPECT_EQ(q.getType(), kTypeQualityLatencyMini);
    EXPECT_EQ(s.getType(), kTypeSoundcardMini);
    q.setState(0, 0);
    EXPECT_FALSE(anyPending(q));
    q.setState(2, 3);
    EXPECT_TRUE(q.pollChanged(1));

    PResample r(&area, 10406, 1);
    EXPECT_EQ(r.value(0), 1.0f);
    // The five values start at 1.0, which makes this call a repeat of the initial state.
    const float same[5] = {1, 1, 1, 1, 1};
    r.setStatus(false, same);
    EXPECT_FALSE(anyPending(r));
    // A step of 0.001 in one value is different enough to count; this call also turns the
    // resampling flag on.
    const float other[5] = {1.001f, 1, 1, 1, 1};
    r.setStatus(true, other);
    EXPECT_TRUE(r.pollChanged(0));
    EXPECT_TRUE(r.isResampling());
}

}  // namespace
}  // namespace brevant
