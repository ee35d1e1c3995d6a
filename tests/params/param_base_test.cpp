// The base class: flags, setters, captions and the shared text buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "params/params.h"

namespace brevant {
namespace {

uint32_t pendingBits(const Param& p) {
    uint32_t bits = 0;
    for (int s = 0; s < kObserverSlots; ++s) bits |= p.valueChangedPending(s) ? 1u << s : 0u;
    return bits;
}

class ParamBase : public ::testing::Test {
protected:
    TextArea area;
    PBool sw{
        &area, 12, false, 0, makeHostNames("Switch"), "Section", "Key", makeLabelSet("Switch|%s", "Sw|%s")};
};

TEST_F(ParamBase, NewElementDefaults) {
    EXPECT_EQ(sw.getId(), 12);
    EXPECT_EQ(sw.getType(), kTypeBool);
    EXPECT_TRUE(sw.isEnabled());
    EXPECT_TRUE(sw.isActive());
    EXPECT_TRUE(sw.getStored());
    EXPECT_TRUE(sw.isResettable());
    EXPECT_TRUE(sw.isClickable());
    EXPECT_EQ(sw.getWidth(), 100);
    EXPECT_EQ(sw.getHeight(), 50);
    EXPECT_EQ(pendingBits(sw), 0u);
    EXPECT_STREQ(sw.sectionName(), "Section");
    EXPECT_STREQ(sw.settingsKey(0), "Key");
}

TEST_F(ParamBase, PollingOneSlotLeavesTheOthers) {
    sw.setValue(true);
    EXPECT_EQ(pendingBits(sw), ObserverFlags::kAll);
    EXPECT_TRUE(sw.pollChanged(5));
    EXPECT_FALSE(sw.pollChanged(5));
    EXPECT_TRUE(sw.pollChanged(6));
    EXPECT_EQ(pendingBits(sw), ObserverFlags::kAll & ~(1u << 5) & ~(1u << 6));
    EXPECT_FALSE(sw.pollChanged(19));  // no such slot
    EXPECT_FALSE(sw.pollChanged(-1));
}

TEST_F(ParamBase, SettingTheSameValueMarksNothing) {
    sw.setValue(false);
    EXPECT_EQ(pendingBits(sw), 0u);
}

TEST_F(ParamBase, EnabledMarksValueAndCaptionsOnlyOnChange) {
    sw.setEnabled(true);
    EXPECT_EQ(pendingBits(sw), 0u);
    EXPECT_FALSE(sw.labelsChangedPending(0));
    sw.setEnabled(false);
    EXPECT_EQ(pendingBits(sw), ObserverFlags::kAll);
    for (int s = 0; s < kObserverSlots; ++s) EXPECT_TRUE(sw.pollLabelsChanged(s));
    EXPECT_FALSE(sw.isShown());
}

TEST_F(ParamBase, PresentSetsEnabledToo) {
    sw.setPresent(false);
    EXPECT_FALSE(sw.isPresent());
    EXPECT_FALSE(sw.isEnabled());
}

TEST_F(ParamBase, ActiveMarksCaptionsOnly) {
    sw.setActive(false);
    EXPECT_EQ(pendingBits(sw), 0u);
    EXPECT_TRUE(sw.pollLabelsChanged(3));
    EXPECT_FALSE(sw.pollLabelsChanged(3));
    EXPECT_TRUE(sw.labelsChangedPending(4));
}

TEST_F(ParamBase, RangeFlagsAndTheWebSlot) {
    sw.markThirdFlags();
    EXPECT_TRUE(sw.pollWebRangeChanged());
    EXPECT_FALSE(sw.pollWebRangeChanged());
    EXPECT_FALSE(sw.rangeChangedPending(2));
    EXPECT_TRUE(sw.pollRangeChanged(18));
}

TEST_F(ParamBase, ChainedSetters) {
    Param* p =
        sw.setWidth(120)->setHeight(0)->setSpacing(54)->setStyleFlag(1)->setClickable(0)->setStored(false);
    EXPECT_EQ(p, &sw);
    EXPECT_EQ(sw.getWidth(), 120);
    EXPECT_EQ(sw.getSpacing(), 54);
    EXPECT_EQ(sw.styleFlag(), 1);
    EXPECT_FALSE(sw.isClickable());
    EXPECT_FALSE(sw.getStored());
    sw.setExtraHeight(30);
    EXPECT_EQ(sw.getHeight(), 0);
    EXPECT_EQ(sw.getExtraHeight(), 30);
    sw.setHideCondition(true, 1);
    EXPECT_FALSE(sw.isHiddenByCondition());
    sw.setHideWhenInactive(true);
    EXPECT_TRUE(sw.isHiddenByCondition());
}

TEST_F(ParamBase, LevelReached) {
    sw.updateLevelReached(100, 50);
    EXPECT_FALSE(sw.isShown());
    sw.updateLevelReached(100, 100);
    EXPECT_TRUE(sw.isShown());
}

TEST_F(ParamBase, LongNamesAreCut) {
    const std::string s200(200, 's');
    PBool b(&area, 1, false, 0, makeHostNames("TwelveLetter"), s200.c_str(), s200.c_str(), makeLabelSet("x"));
    EXPECT_EQ(std::strlen(b.sectionName()), 127u);
    EXPECT_EQ(std::strlen(b.settingsKey(0)), 127u);
    EXPECT_STREQ(b.hostNames().name, "TwelveLe");
    b.setCaptions(makeLabelSet(s200.c_str()));
    EXPECT_EQ(std::strlen(b.captions().text[0]), 127u);
    EXPECT_EQ(std::strlen(b.initialCaptions().text[0]), 1u);
    EXPECT_TRUE(b.pollLabelsChanged(0));
}

TEST_F(ParamBase, LineTextPerCaptionCount) {
    EXPECT_STREQ(sw.lineText(0, 1), "Sw|NO");
    EXPECT_EQ(sw.lineText(0, 2), nullptr);
    EXPECT_EQ(sw.lineText(19, 0), nullptr);  // the settings buffer is no observer's
    PButton none(&area, 10000, LabelSet{});
    EXPECT_EQ(none.lineText(0, 0), nullptr);
    PButton set13(&area, 10001, makeLabelSet("First|", nullptr, "Third|"));
    EXPECT_STREQ(set13.lineText(0, 1), "");
    EXPECT_STREQ(set13.lineText(0, 2), "Third|");
}

TEST_F(ParamBase, SettingsBufferNeverOverlapsTheObserverBuffers) {
    PFloat f(&area, 2, 0, 1000, 1000, 123.5f, 1, 1, makeHostNames("F"), "S", "K", makeLabelSet("F|%.1f"), 1);
    const char* line = f.lineText(0, 0);
    const std::string before = line;
    const char* text = f.valueToText(0);
    EXPECT_NE(text, line);
    EXPECT_STREQ(text, "123.5");
    EXPECT_EQ(before, line);  // slot 0 painting survives the settings writer
    f.lineText(0, 0);
    EXPECT_STREQ(text, "123.5");
    for (int b = 0; b < kObserverSlots; ++b) {
        const char* l = f.lineText(b, 0);
        EXPECT_TRUE(l + kTextBufferBytes <= text || text + kTextBufferBytes <= l) << b;
    }
}

}  // namespace
}  // namespace brevant
