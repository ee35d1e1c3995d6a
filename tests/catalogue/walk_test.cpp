// The section walks over the whole list of each flavour: where they start
// and end, which elements their rules reach, the drift check of rule
// tables against the built list, and a second relayout that changes nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "catalogue/basic_layout.h"
#include "catalogue/section_walk.h"
#include "params/params.h"
#include "tests/catalogue/whole_list.h"

namespace brevant::testing {
namespace {

constexpr Flavour kFlavours[] = {Flavour::kConsole, Flavour::kPlugin, Flavour::kStandalone};

// What the recording rules saw, in order.
struct Visit {
    const Param* element;
    int32_t mode;
};
std::vector<Visit>& visits() {
    static std::vector<Visit> v;
    return v;
}
void record(Param& p, ParamList&, RegistryCore&, int32_t mode) {
    visits().push_back({&p, mode});
}

TEST(ListWalks, EveryPassEndsOnTheSectionBoundariesOfEachFlavour) {
    const ElementRuleEntry configRules[] = {{1545, record}, {237, record}};
    for (Flavour fl : kFlavours) {
        SCOPED_TRACE(static_cast<int>(fl));
        WholeList w(fl);
        w.layout.setRules(WalkPass::kLayout, 0, configRules);
        int32_t begin[4], end[4];
        for (int k = 0; k < 4; ++k) w.list->sectionRange(k, begin[k], end[k]);
        EXPECT_EQ(begin[0], 0);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(end[k], begin[k + 1]);
        EXPECT_EQ(end[3], w.list->count());
        for (int k = 0; k < 4; ++k) EXPECT_LT(begin[k], end[k]);
        EXPECT_EQ(end[1] - begin[1], ProcessingSection::kElementCount);
        const auto expectEnds = [&](const char* pass) {
            for (int k = 0; k < 4; ++k) EXPECT_EQ(w.passes.lastSectionEnd(k), end[k]) << pass << " " << k;
        };
        w.list->relayout(w.engine);
        expectEnds("relayout");
        ASSERT_TRUE(w.list->updateLayout(w.engine));
        expectEnds("layout");
        ASSERT_TRUE(w.list->updateDependents(w.engine, false));
        expectEnds("dependents");
    }
}

TEST(ListWalks, RulesReachTheirElementsAndCopiesInListOrder) {
    // 237 ("Bypass processing") is on the configuration page and has a copy
    // in the bottom bar; 1545 ("Operating mode") follows it on the page.
    const ElementRuleEntry configRules[] = {{1545, record}, {237, record}, {237, record, true}};
    const ElementRuleEntry barRules[] = {{237, record, true}, {10371, record}};
    WholeList w(Flavour::kPlugin);
    w.layout.setRules(WalkPass::kLayout, 0, configRules);
    w.layout.setRules(WalkPass::kLayout, 3, barRules);
    w.list->layoutState().lastOperatingMode = 3;
    visits().clear();
    ASSERT_TRUE(w.list->updateLayout(w.engine));
    const Param* bypass = w.list->find(237);
    const Param* mode = w.list->find(1545);
    const Param* reset = w.list->find(10371);
    const Param* bypassCopy = nullptr;
    int32_t barBegin = 0, barEnd = 0;
    w.list->sectionRange(3, barBegin, barEnd);
    for (int32_t i = barBegin; i < barEnd; ++i)
        if (w.list->at(i)->getId() == 237 && w.list->at(i)->getType() == kTypeCopy)
            bypassCopy = w.list->at(i);
    ASSERT_NE(bypassCopy, nullptr);
    ASSERT_EQ(visits().size(), 4u);
    // The configuration section holds no copy of 237: that rule reaches nothing.
    EXPECT_EQ(visits()[0].element, bypass);
    EXPECT_EQ(visits()[1].element, mode);
    EXPECT_EQ(w.list->indexOf(237) < w.list->indexOf(1545), true);
    int32_t copyAt = -1;
    for (int32_t i = barBegin; i < barEnd; ++i)
        if (w.list->at(i) == bypassCopy) copyAt = i;
    const bool copyBeforeReset = copyAt < w.list->indexOf(10371);
    EXPECT_EQ(visits()[2].element, copyBeforeReset ? bypassCopy : reset);
    EXPECT_EQ(visits()[3].element, copyBeforeReset ? reset : bypassCopy);
    for (const Visit& v : visits()) EXPECT_EQ(v.mode, 3);
    EXPECT_EQ(SectionWalk::missingIds(*w.list, 0, configRules), std::vector<int32_t>{237});
}

// The drift check: every id a rule table names is in its section of every
// flavour's list; a table naming an id the list lacks, or one of another
// section, is reported.
TEST(ListWalks, RuleTablesNameOnlyIdsTheirSectionHolds) {
    for (Flavour fl : kFlavours) {
        SCOPED_TRACE(static_cast<int>(fl));
        WholeList w(fl);
        for (int p = 0; p < kWalkPassCount; ++p)
            for (int s = 0; s < 4; ++s)
                EXPECT_EQ(SectionWalk::missingIds(*w.list, s, walkRules(static_cast<WalkPass>(p), s)),
                          std::vector<int32_t>{})
                    << "pass " << p << " section " << s;
        const ElementRuleEntry drifted[] = {{237, record}, {999999, record}, {258, record}, {10371, record}};
        EXPECT_EQ(SectionWalk::missingIds(*w.list, 0, drifted), (std::vector<int32_t>{999999, 258, 10371}));
    }
}

// Rules of the kind the section passes hold: flags that follow other
// settings (among them one that a later position sets in the same sweep).
void followsBypass(Param& p, ParamList& l, RegistryCore&, int32_t) {
    auto* bypass = dynamic_cast<PBool*>(l.get(237));
    p.setActive(bypass == nullptr || !bypass->isOnAndActive());
}
void followsStartFrequency(Param& p, ParamList& l, RegistryCore&, int32_t mode) {
    auto* f = dynamic_cast<PFloat*>(l.get(258));
    p.setEnabled(f != nullptr && f->isActive());
    p.setWidth(mode == 4 ? 50 : 100);
}
void setTheRules(ListLayout& layout) {
    static const ElementRuleEntry config[] = {{1545, followsStartFrequency}};
    static const ElementRuleEntry processing[] = {{258, followsBypass}, {354, followsBypass}};
    static const ElementRuleEntry bar[] = {{10371, followsStartFrequency}, {237, followsBypass, true}};
    layout.setRules(WalkPass::kRelayout, 0, config);
    layout.setRules(WalkPass::kRelayout, 1, processing);
    layout.setRules(WalkPass::kRelayout, 3, bar);
}

TEST(Relayout, ASecondRelayoutRaisesNoChangedFlag) {
    for (void (*rules)(ListLayout&) : {static_cast<void (*)(ListLayout&)>(nullptr), &setTheRules}) {
        for (Flavour fl : kFlavours) {
            SCOPED_TRACE(static_cast<int>(fl));
            WholeList w(fl, rules);
            dynamic_cast<PBool*>(w.list->find(237))->setValue(true);
            w.list->relayout(w.engine);
            if (rules != nullptr) {
                // Three sweeps: 1545 (before 258 in the list) sees what 258 got.
                EXPECT_FALSE(w.list->find(258)->isActive());
                EXPECT_FALSE(w.list->find(1545)->isEnabled());
            }
            for (int32_t i = 0; i < w.list->count(); ++i) {
                Param* p = w.list->at(i);
                if (p == nullptr) continue;
                for (int slot = 0; slot < kObserverSlots; ++slot) {
                    p->Param::pollChanged(slot);  // the flag itself, also of displays
                    p->pollLabelsChanged(slot);
                }
            }
            w.list->relayout(w.engine);
            int raised = 0;
            for (int32_t i = 0; i < w.list->count(); ++i) {
                const Param* p = w.list->at(i);
                if (p == nullptr) continue;
                for (int slot = 0; slot < kObserverSlots; ++slot)
                    if (p->valueChangedPending(slot) || p->labelsChangedPending(slot)) {
                        ADD_FAILURE() << "position " << i << " id " << p->getId() << " slot " << slot;
                        if (++raised > 5) return;
                    }
            }
        }
    }
}

}  // namespace
}  // namespace brevant::testing
