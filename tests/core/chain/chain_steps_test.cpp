/*
 * Pins the text notBuiltSteps makes from a few hand-made rows, then walks the real chainSteps
 * table once to check its group order, its label form and its agreement with chainObjects.
 */
#include "core/chain/chain_steps.h"

#include <gtest/gtest.h>

#include <string>

namespace brevant {
namespace {

TEST(ChainSteps, NotBuiltListsCodeAndClassOnceInChainOrder) {
    // The two ST rows share code and class, so they give one entry; the group row gives none, and
    // EQ, whose row ends in true, is left out. A span of just the group and EQ rows therefore
    // reads "none".
    const ChainStep rows[] = {
        {"AG", "Chain_HQ PC AG", StepKind::Step, LabelStore::WhenRun, 0, 10, nullptr, ChainObject::InputAgc,
         PerWorker::None, "AgcMultiband"},
        {"", "", StepKind::Group, LabelStore::None, 18},
        {"EQ", "Chain_HQ PC EQ", StepKind::Step, LabelStore::WhenRun, 0, 16, nullptr, ChainObject::Equalizer,
         PerWorker::None, "Equalizer", nullptr, true},
        {"ST", "Chain_HQ PC ST", StepKind::Step, LabelStore::Always, 0, 13, nullptr, ChainObject::Stereo,
         PerWorker::None, "Stereo"},
        {"ST", "Chain_HQ PC ST", StepKind::SubStep, LabelStore::None, 0, 13, nullptr, ChainObject::Stereo2,
         PerWorker::None, "Stereo"},
        {"C/L", "Chain_HQ PC C/L", StepKind::SubStep, LabelStore::None, 0, -1, nullptr, ChainObject::None,
         PerWorker::Clip, "Clip"},
    };
    EXPECT_EQ(notBuiltSteps(rows), "AG AgcMultiband, ST Stereo, C/L Clip");
    EXPECT_EQ(notBuiltSteps(std::span<const ChainStep>(rows + 1, 2)), "none");
}

// Groups come in ascending order, each once; every stage step's label is
// its code's, and every step names its class.
TEST(ChainSteps, TableOrderAndLabels) {
    int lastGroup = 0;
    for (const ChainStep& s : chainSteps()) {
        if (s.kind == StepKind::Group || s.kind == StepKind::Post) {
            EXPECT_GT(s.group, lastGroup);
            lastGroup = s.group;
            continue;
        }
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. Sub-steps are held to the prefix alone.
        EXPECT_EQ(std::string(s.label).rfind("Chain_HQ PC ", 0), 0u) << s.code;
        if (s.kind == StepKind::Step) {
            EXPECT_EQ(std::string(s.label), std::string("Chain_HQ PC ") + s.code);
            EXPECT_NE(s.stageClass, nullptr) << s.code;
        }
        if (s.object != ChainObject::None) {
            // Rows sit one below objectIndex.
            const ChainObjectRow& o = chainObjects()[objectIndex(s.object) - 1];
            if (s.stageClass != nullptr) {
                EXPECT_STREQ(o.stageClass, s.stageClass) << s.code;
            }
        }
    }
    EXPECT_EQ(lastGroup, 26);
}

}  // namespace
}  // namespace brevant
