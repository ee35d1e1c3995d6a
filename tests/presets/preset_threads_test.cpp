// Preset applications from two threads on one menu run one at a time.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "presets/preset_application.h"
#include "presets/preset_library.h"
#include "tests/presets/preset_rig.h"

namespace brevant {
namespace {

using testing::PresetRig;

constexpr PresetRow kGenericRows[] = {{PresetOp::kFloat, 7, 0, 0, 0.5f}, {PresetOp::kBool, 351, 0, 0, 1.0f}};
constexpr PresetRow kFmRows[] = {{PresetOp::kFloat, 6, 0, 0, 3.0f}, {PresetOp::kBool, 351, 0, 0, 0.0f}};
constexpr PresetData kFixtures[] = {{"preset_1_7", kGenericRows, 2}, {"preset_1_7_fm", kFmRows, 2}};
constexpr PresetLibrary kLibrary{kFixtures, 2};

// Every stored value of the list, as its settings texts.
std::string stateOf(ParamList& list) {
    std::string s;
    for (int32_t i = 0; i < list.count(); ++i) {
        Param* p = list.at(i);
        if (p == nullptr) continue;
        for (int j = 0; j < p->storedValueCount(); ++j)
            if (const char* t = p->valueToText(j)) s.append(t).push_back('\n');
    }
    return s;
}

struct Entry {
    int32_t group, entry;
};

std::string sequential(Entry first, Entry second) {
    PresetRig rig;
    rig.menu.library = &kLibrary;
    applyMenuPreset(rig.menu, rig.list(), rig.target, first.group, first.entry);
    applyMenuPreset(rig.menu, rig.list(), rig.target, second.group, second.entry);
    return stateOf(rig.list());
}

TEST(PresetThreads, TwoThreadsEndInOneOfTheSequentialStates) {
    const Entry generic{0, 14};  // 0x1007
    const Entry fmUs{3, 14};     // 0x1007
    const std::string genericLast = sequential(fmUs, generic);
    const std::string fmLast = sequential(generic, fmUs);
    ASSERT_NE(genericLast, fmLast);

    PresetRig rig;
    rig.menu.library = &kLibrary;
    ASSERT_EQ(rig.menu.item(0, 14)->typeId, 0x1007);
    ASSERT_EQ(rig.menu.item(3, 14)->typeId, 0x1007);
    auto run = [&](Entry e) {
        for (int i = 0; i < 200; ++i) applyMenuPreset(rig.menu, rig.list(), rig.target, e.group, e.entry);
    };
    std::thread a(run, generic);
    std::thread b(run, fmUs);
    a.join();
    b.join();
    const std::string end = stateOf(rig.list());
    EXPECT_TRUE(end == genericLast || end == fmLast);
    EXPECT_EQ(rig.menu.currentList, nullptr);
}

}  // namespace
}  // namespace brevant
