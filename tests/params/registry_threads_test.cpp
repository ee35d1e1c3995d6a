// The registry mutex and the loading flag across threads: run under
// ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "params/settings_file.h"
#include "platform/log/error_state.h"
#include "platform/threads/events.h"
#include "tests/params/registry_support.h"
#include "tests/support/temp_dir.h"

namespace brevant {
namespace {

using testing::MiniCatalogue;
using testing::TestCore;
using testing::textOf;
using testing::writeFile;

// Holds a save inside the registry mutex until released.
struct BlockingOps : FileOps {
    ManualResetEvent entered;
    ManualResetEvent release;
    bool writeNew(const std::string& p, const std::string& t, int mode) override {
        entered.set();
        release.wait();
        return FileOps::writeNew(p, t, mode);
    }
};

class RegistryThreads : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.ok());
        writeFile(input_, "[Declipper]\r\nThreshold=0.25\r\n");
    }
    testing::TempDir tmp_{"brevant-regthreads"};
    std::string input_ = tmp_ / "in.bvp";
    std::string output_ = tmp_ / "out.bvp";
    TestCore core_;
    MiniCatalogue mini_;
};

TEST_F(RegistryThreads, ALoadThatCannotGetTheMutexFailsCleanly) {
    ParamList l(core_, mini_);
    l.setMutexWaitMs(50);
    BlockingOps ops;
    l.setFileOps(&ops);
    bool saved = false;
    std::thread saver([&] { saved = l.saveSettingsLocked(output_, kScopeAllAudio, false, core_); });
    ops.entered.wait();  // the saver holds the mutex now

    static_cast<PFloat*>(l.find(20))->setValue(0.3f);
    const int32_t errors = error_state().errorCount.load();
    EXPECT_FALSE(l.loadSettings(false, input_, kScopeAllAudio, core_));
    EXPECT_EQ(textOf(l, 20), "0.300000012");  // nothing loaded
    EXPECT_FALSE(l.isLoading());
    EXPECT_EQ(error_state().errorCount.load(), errors + 1);
    EXPECT_EQ(last_message(), "ParamList::loadSettings: registry busy, settings not loaded");
    // The failed load released nothing: the saver still holds the mutex.
    EXPECT_FALSE(l.loadSettings(false, input_, kScopeAllAudio, core_));
    EXPECT_FALSE(l.saveSettingsLocked(tmp_ / "other.bvp", kScopeAllAudio, false, core_));
    EXPECT_EQ(last_message(), "ParamList::saveSettingsLocked: registry busy, settings not saved");

    ops.release.set();
    saver.join();
    EXPECT_TRUE(saved);
    EXPECT_TRUE(l.loadSettings(false, input_, kScopeAllAudio, core_));
    EXPECT_EQ(textOf(l, 20), "0.25");
}

// Runs a dependent-range pass from another thread while the load stores to
// the engine.
struct PassDuringLoad : RegistryPasses {
    RegistryCore* core = nullptr;
    std::atomic<int> ranDependents{0};
    bool otherThreadRan = true;
    bool forcedRan = false;
    void loadFromEngine(ParamList&, RegistryCore&) override {}
    void storeToEngine(ParamList& l, RegistryCore&) override {
        if (!l.isLoading()) return;
        std::thread other([&] { otherThreadRan = l.updateDependents(*core, false); });
        other.join();
        forcedRan = l.updateDependents(*core, true);
    }
    void relayout(ParamList&, RegistryCore&) override {}
    void setDefaultCrossovers(ParamList&, bool, const char*) override {}
    void updateDependents(ParamList&, RegistryCore&) override { ranDependents.fetch_add(1); }
};

TEST_F(RegistryThreads, TheDependentPassWaitsOutALoadUnlessForced) {
    PassDuringLoad passes;
    passes.core = &core_;
    ParamList l(core_, mini_, &passes);
    ASSERT_TRUE(l.loadSettings(false, input_, kScopeAllAudio, core_));
    EXPECT_FALSE(passes.otherThreadRan);
    EXPECT_TRUE(passes.forcedRan);
    EXPECT_EQ(passes.ranDependents.load(), 2);  // the forced one above and the load's own
    EXPECT_FALSE(l.dependentsBusy());
    EXPECT_TRUE(l.updateDependents(core_, false));  // after the load it runs again
}

TEST_F(RegistryThreads, SavesAndLoadsFromTwoThreadsTakeTurns) {
    ParamList l(core_, mini_);
    std::atomic<int> ok{0};
    std::thread saver([&] {
        for (int i = 0; i < 20; ++i)
            ok += l.saveSettingsLocked(output_, kScopeAllAudioFm, false, core_) ? 1 : 0;
    });
    std::thread loader([&] {
        for (int i = 0; i < 20; ++i) ok += l.loadSettings(false, input_, kScopeAllAudioFm, core_) ? 1 : 0;
    });
    // A reader that polls values without the mutex, as the painters do.
    std::atomic<bool> done{false};
    std::thread painter([&] {
        while (!done.load()) {
            l.find(20)->pollChanged(0);
            l.find(20)->lineText(0, 0);
        }
    });
    saver.join();
    loader.join();
    done = true;
    painter.join();
    EXPECT_EQ(ok.load(), 40);
    EXPECT_EQ(textOf(l, 20), "0.25");
}

}  // namespace
}  // namespace brevant
