// Preset applications from two threads on one menu run one at a time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "core/host/host_interface.h"
#include "presets/preset_application.h"
#include "presets/preset_library.h"
#include "tests/presets/preset_rig.h"

namespace brevant {
namespace {

using testing::PresetRig;

constexpr PresetRow kGenericRows[] = {{PresetOp::kFloat, 7, 0, 0, 0.5f}, {PresetOp::kBool, 351, 0, 0, 1.0f}};
constexpr PresetRow kFmRows[] = {{PresetOp::kFloat, 6, 0, 0, 3.0f}, {PresetOp::kBool, 351, 0, 0, 0.0f}};
constexpr PresetData kFixtures[] = {{"preset_1_7", kGenericRows, 2, {}}, {"preset_1_7_fm", kFmRows, 2, {}}};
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

// Both entry points wait for the menu's lock: the menu entry and the
// direct application the instance start runs.
TEST(PresetThreads, BothEntryPointsWaitForTheMenusLock) {
    for (bool direct : {false, true}) {
        PresetRig rig;
        rig.menu.library = &kLibrary;
        std::unique_lock<std::mutex> hold(rig.menu.applyMutex);
        std::atomic<bool> finished{false};
        std::thread t([&] {
            if (direct)
                applyFactoryPreset(rig.menu, rig.list(), rig.target, 0, 0x1007);
            else
                applyMenuPreset(rig.menu, rig.list(), rig.target, 0, 14);
            finished = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(finished.load()) << direct;
        hold.unlock();
        t.join();
        EXPECT_TRUE(finished.load()) << direct;
        EXPECT_EQ(rig.menu.currentList, nullptr) << direct;
    }
}

// What the blocks run on, as fields the two entries set differently: the
// declipper (their data, through the store), the generic entry's clipper
// (fix-ups after the store) and the pre-emphasis standard (the FM closing).
struct Seen {
    uint8_t declipper;  // written by the store pass
    int32_t standard;
    uint8_t clipper;
    float clipperVolume;
    bool operator==(const Seen&) const = default;
};

Seen seenIn(const StageSettings& s) {
    return {static_cast<uint8_t>(s.declip.enabled ? 1 : 0), s.emphasis1.mode,
            static_cast<uint8_t>(s.finalLimiter.enabled ? 1 : 0), s.finalLimiter.preAmp};
}

TEST(PresetThreads, AppliesPublishWholePresetsOnly) {
    PresetRig rig;
    rig.menu.library = &kLibrary;
    HostInterface host(*rig.core);
    rig.target.setHost(&host, &rig.settings->engine());
    // The two complete states, as the blocks see them after each entry once
    // they alternate (the emphasis standard stays from the FM entry).
    applyMenuPreset(rig.menu, rig.list(), rig.target, 3, 14);
    applyMenuPreset(rig.menu, rig.list(), rig.target, 0, 14);
    host.publishSettings(HostSettings{});
    host.applySettings(44100.0f);
    const Seen generic = seenIn(rig.core->snapshots->slot(rig.core->snapshots->base()));
    applyMenuPreset(rig.menu, rig.list(), rig.target, 3, 14);
    host.publishSettings(HostSettings{});
    host.applySettings(44100.0f);
    const Seen fmUs = seenIn(rig.core->snapshots->slot(rig.core->snapshots->base()));
    ASSERT_FALSE(generic == fmUs);

    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::atomic<int> applies{0};
    // The audio side: every apply point adopts the newest published copy.
    std::thread blocks([&] {
        while (!done.load()) {
            host.applySettings(44100.0f);
            const Seen s = seenIn(rig.core->snapshots->slot(rig.core->snapshots->base()));
            if (!(s == generic) && !(s == fmUs)) torn.fetch_add(1);
            applies.fetch_add(1);
        }
    });
    // Another settings thread publishing what the engine holds (a host's
    // parameter write) while the presets are applied.
    std::thread writer([&] {
        while (!done.load()) {
            HostSettings settings;
            host.publishSettings(settings);
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < 100; ++i) {
        applyMenuPreset(rig.menu, rig.list(), rig.target, 0, 14);
        applyMenuPreset(rig.menu, rig.list(), rig.target, 3, 14);
    }
    done = true;
    blocks.join();
    writer.join();
    EXPECT_GT(applies.load(), 0);
    EXPECT_EQ(torn.load(), 0);
    EXPECT_FALSE(host.publishingHeld());
}

}  // namespace
}  // namespace brevant
