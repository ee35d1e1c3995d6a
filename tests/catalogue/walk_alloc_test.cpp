// The section walks allocate nothing after the first walk of a list, with a
// rule on every element (the first resolves the rule positions).
#include <gtest/gtest.h>

#include <vector>

#include "catalogue/mode_rules.h"
#include "tests/catalogue/whole_list.h"
#include "tests/support/alloc_counter.h"

namespace brevant::testing {
namespace {

void touch(Param& p, ParamList&, RegistryCore&, int32_t mode) {
    p.setActive(mode != 99);
}

TEST(ListWalkAllocations, NoneAfterTheFirstRelayout) {
    for (Flavour fl : {Flavour::kConsole, Flavour::kPlugin, Flavour::kStandalone}) {
        SCOPED_TRACE(static_cast<int>(fl));
        WholeList w(fl);
        std::vector<ElementRuleEntry> rules[ParamList::kSectionCount];
        for (int k = 0; k < ParamList::kSectionCount; ++k) {
            int32_t begin = 0, end = 0;
            w.list->sectionRange(k, begin, end);
            for (int32_t i = begin; i < end; ++i) {
                const Param* p = w.list->at(i);
                if (p != nullptr && p->getId() >= 0)
                    rules[k].push_back({p->getId(), touch, p->getType() == kTypeCopy});
            }
            for (WalkPass pass : {WalkPass::kRelayout, WalkPass::kLayout, WalkPass::kDependents})
                w.layout.setRules(pass, k, rules[k]);
        }
        {
            AllocationScope first;
            w.list->relayout(w.engine);
            EXPECT_GT(first.count(), 0);  // the rule positions, resolved once
        }
        ASSERT_TRUE(w.list->updateLayout(w.engine));
        ASSERT_TRUE(w.list->updateDependents(w.engine, false));
        AllocationScope later;
        for (int k = 0; k < 3; ++k) {
            w.list->relayout(w.engine);
            ASSERT_TRUE(w.list->updateLayout(w.engine));
            ASSERT_TRUE(w.list->updateDependents(w.engine, false));
        }
        EXPECT_EQ(later.count(), 0);
    }
}

// A frame of the display: the mode rules and the layout pass, with the
// transmitter and window inputs the bottom views read changing.
TEST(ListWalkAllocations, NoneInAFrameOfTheDisplay) {
    for (Flavour fl : {Flavour::kPlugin, Flavour::kStandalone}) {
        SCOPED_TRACE(static_cast<int>(fl));
        WholeList w(fl);
        catalogue::applyModeRules(*w.list, w.engine, false);
        catalogue::endModeUpdate(*w.list);
        ASSERT_TRUE(w.list->updateLayout(w.engine));
        AllocationScope frames;
        for (int k = 0; k < 4; ++k) {
            w.list->windowHints().fmLayout[1] = k & 1;
            w.list->windowHints().windowSize[0] = k * 500;
            catalogue::applyModeRules(*w.list, w.engine, (k & 2) != 0);
            catalogue::endModeUpdate(*w.list);
            ASSERT_TRUE(w.list->updateLayout(w.engine));
        }
        EXPECT_EQ(frames.count(), 0);
    }
}

}  // namespace
}  // namespace brevant::testing
