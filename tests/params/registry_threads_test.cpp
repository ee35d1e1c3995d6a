// The registry mutex and the loading flag across threads: run under
// ThreadSanitizer too.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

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
    // Set from inside the save. The test waits for it because starting the saver thread alone does
    // not prove that the mutex is already taken.
    ManualResetEvent entered;
    ManualResetEvent release;
    bool writeNew(const std::string& p, const std::string& t, int mode) override {
        // Signals before it blocks: the test sets `release` only after it has seen `entered`, so
        // the other order would leave both threads waiting for each other.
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
    // Built from `tmp_`, which therefore has to be declared first: members are initialised in
    // declaration order.
    std::string input_ = tmp_ / "in.bvp";
    std::string output_ = tmp_ / "out.bvp";
    TestCore core_;
    MiniCatalogue mini_;
};

TEST_F(RegistryThreads, ALoadThatCannotGetTheMutexFailsCleanly) {
    ParamList l(core_, mini_);
    // Shortens the time a call waits for the mutex, since three calls below run into that limit.
    l.setMutexWaitMs(50);
    BlockingOps ops;
    l.setFileOps(&ops);
    bool saved = false;
    // `saved` is a plain bool. It is read only after join(), which orders the saver's write before
    // the read.
    std::thread saver([&] { saved = l.saveSettingsLocked(output_, kScopeAllAudio, false, core_); });
    ops.entered.wait();  // the saver holds the mutex now

    // 0.3 is neither the element's default of 0.5 nor the 0.25 in the input file, so the text
    // below tells a refused load from one that stored anything.
    static_cast<PFloat*>(l.find(20))->setValue(0.3f);
    // The counter outlives this list, so the test compares a difference and not an absolute count.
    const int32_t errors = error_state().errorCount.load();
    EXPECT_FALSE(l.loadSettings(false, input_, kScopeAllAudio, core_));
    EXPECT_EQ(textOf(l, 20), "0.300000012");  // nothing loaded
    EXPECT_FALSE(l.isLoading());
    EXPECT_EQ(error_state().errorCount.load(), errors + 1);
    EXPECT_EQ(last_message(), "ParamList::loadSettings: registry busy, settings not loaded");
    // The failed load released nothing: the saver still holds the mutex.
    EXPECT_FALSE(l.loadSettings(false, input_, kScopeAllAudio, core_));
    // Another target file makes no difference: the mutex guards the list, not the path.
    EXPECT_FALSE(l.saveSettingsLocked(tmp_ / "other.bvp", kScopeAllAudio, false, core_));
    EXPECT_EQ(last_message(), "ParamList::saveSettingsLocked: registry busy, settings not saved");

    // Has to come before join(), as the saver is still blocked in writeNew.
    ops.release.set();
    saver.join();
    EXPECT_TRUE(saved);
    // The same call now succeeds, so the refused attempts left neither the mutex nor the loading
    // flag behind.
    EXPECT_TRUE(l.loadSettings(false, input_, kScopeAllAudio, core_));
    EXPECT_EQ(textOf(l, 20), "0.25");
}

// Runs a dependent-range pass from another thread while the load stores to
// the engine.
struct PassDuringLoad : RegistryPasses {
    RegistryCore* core = nullptr;
    std::atomic<int> ranDependents{0};
    // Both results start at the opposite of what the test expects, so a hook that never probes
    // fails the test.
    bool otherThreadRan = true;
    bool forcedRan = false;
    bool probed = false;
    void loadFromEngine(ParamList&, RegistryCore&) override {}
    void storeToEngine(ParamList& l, RegistryCore&) override {
        // The load's first store (it stores again after its own pass).
        if (!l.isLoading() || probed) return;
        // Set before the probing calls, so the load's second store returns early and the counts
        // stay exact.
        probed = true;
        // The unforced call has to return at once and not wait for the load: the load is inside
        // this hook and cannot go on until join() returns.
        std::thread other([&] { otherThreadRan = l.updateDependents(*core, false); });
        other.join();
        // The forced call runs nested in the store, on the loading thread itself, so the list has
        // to accept re-entry from there.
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
        // Each successful call adds 1. Every one has to get its turn within the default wait, or
        // the total falls short of 40.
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
    // The painter is stopped only after both workers have ended, so its reads overlap all of their
    // work.
    saver.join();
    loader.join();
    done = true;
    painter.join();
    EXPECT_EQ(ok.load(), 40);
    // Holds whichever thread finishes last, because saves leave the values alone and every load
    // brings in 0.25.
    EXPECT_EQ(textOf(l, 20), "0.25");
}

// Every walk notes how many walks are inside at once; `holdMs` keeps the
// named one inside for a while (another thread's turn comes meanwhile).
struct OverlapPasses : RegistryPasses {
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    std::atomic<int> walks{0};
    std::atomic<int> layouts{0};
    std::atomic<int> holdRelayoutMs{0};
    std::atomic<int> holdDependentsMs{0};
    ManualResetEvent holding;
    void enter(int holdMs) {
        // Counts this walk too: a lone walk sees 1, and a second one entering meanwhile sees 2,
        // which `most` then keeps.
        const int now = inside.fetch_add(1) + 1;
        int m = most.load();
        // A failed exchange reloads `m` with the current maximum, so the loop ends once this
        // thread's count is stored or another thread has stored one at least as high.
        while (now > m && !most.compare_exchange_weak(m, now)) {
        }
        if (holdMs > 0) {
            // Signalled while the walk is already counted in `inside`, so a test that waits for it
            // knows the list is busy.
            holding.set();
            std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
        } else {
            // Gives other threads a chance to enter here, which makes a missing lock show up in
            // `most`.
            std::this_thread::yield();
        }
        walks.fetch_add(1);
        inside.fetch_sub(1);
    }
    void loadFromEngine(ParamList&, RegistryCore&) override { enter(0); }
    void storeToEngine(ParamList&, RegistryCore&) override { enter(0); }
    void relayout(ParamList&, RegistryCore&) override { enter(holdRelayoutMs.load()); }
    void setDefaultCrossovers(ParamList&, bool, const char*) override { enter(0); }
    void updateDependents(ParamList&, RegistryCore&) override { enter(holdDependentsMs.load()); }
    void updateLayout(ParamList&, RegistryCore&) override {
        // Counted apart from the other walks, because a busy list may skip this one and the total
        // is then not known beforehand.
        layouts.fetch_add(1);
        enter(0);
    }
};

TEST_F(RegistryThreads, WalksFromEveryThreadTakeTurns) {
    OverlapPasses passes;
    ParamList l(core_, mini_, &passes);
    // Walks made while the list was being built are not part of the sum checked below.
    const int built = passes.walks.load();
    std::atomic<int> dependents{0};  // a load running skips them
    std::atomic<bool> go{false};
    // Holds the threads until all are created, so that the early ones do not finish before the
    // late ones start.
    const auto start = [&] {
        while (!go.load()) std::this_thread::yield();
    };
    std::vector<std::thread> threads;
    threads.emplace_back([&] {  // host automation
        start();
        for (int i = 0; i < 200; ++i) l.storeToEngine(core_);
    });
    threads.emplace_back([&] {  // web remote
        start();
        for (int i = 0; i < 200; ++i) {
            l.relayout(core_);
            dependents += l.updateDependents(core_, false) ? 1 : 0;
        }
    });
    threads.emplace_back([&] {  // window
        start();
        for (int i = 0; i < 200; ++i) {
            l.loadFromEngine(core_);
            l.updateLayout(core_);
        }
    });
    threads.emplace_back([&] {  // loader
        start();
        for (int i = 0; i < 20; ++i) EXPECT_TRUE(l.loadSettings(false, input_, kScopeAllAudio, core_));
    });
    go = true;
    for (auto& t : threads) t.join();
    // The fixed part of the sum below is 200 stores, 200 relayouts, 200 engine loads and 20 * 7 =
    // 140 walks from loads, 740 in all.
    EXPECT_EQ(passes.most.load(), 1);
    // Each load walks seven times (three crossover processors, store,
    // dependents, relayout, store); a busy list skips the display's layout walks.
    EXPECT_EQ(passes.walks.load() - built,
              200 + 200 + dependents.load() + 200 + 20 * 7 + passes.layouts.load());
}

TEST_F(RegistryThreads, TheLoaderWaitsOutARunningDependentPassOrReportsTheTimeOut) {
    // The pass is held for 300 ms: a limit of 10000 ms outlasts it and the load succeeds, a limit
    // of 50 ms does not.
    const struct {
        int waitMs;
        bool loads;
    } cases[] = {{10000, true}, {50, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.waitMs);
        OverlapPasses passes;
        ParamList l(core_, mini_, &passes);
        l.setMutexWaitMs(c.waitMs);
        static_cast<PFloat*>(l.find(20))->setValue(0.3f);
        // Longer than the 100 ms the loader once gave a busy dependent pass.
        passes.holdDependentsMs = 300;
        std::thread web([&] { l.updateDependents(core_, false); });
        // Without this the load could take the mutex first and find nothing to wait for.
        passes.holding.wait();
        const int32_t errors = error_state().errorCount.load();
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(l.loadSettings(false, input_, kScopeAllAudio, core_), c.loads);
        const auto waited = std::chrono::steady_clock::now() - t0;
        web.join();
        EXPECT_EQ(passes.most.load(), 1);
        EXPECT_EQ(textOf(l, 20), c.loads ? "0.25" : "0.300000012");
        if (c.loads) {
            // The clock starts a little after the 300 ms hold does, so the bound is only half of
            // it.
            EXPECT_GE(waited, std::chrono::milliseconds(150));
        } else {
            EXPECT_EQ(error_state().errorCount.load(), errors + 1);
            EXPECT_EQ(last_message(), "ParamList::loadSettings: registry busy, settings not loaded");
        }
    }
}

TEST_F(RegistryThreads, TheDisplaysLayoutPassSkipsAFrameRatherThanWait) {
    OverlapPasses passes;
    ParamList l(core_, mini_, &passes);
    passes.holdRelayoutMs = 300;
    std::thread web([&] { l.relayout(core_); });
    passes.holding.wait();
    std::vector<double> frameMs;
    int skipped = 0;
    // Fifty frames with 2 ms pauses take roughly 100 ms, inside the 300 ms hold; the break below
    // ends the loop if a slow machine outlasts it.
    for (int frame = 0; frame < 50; ++frame) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!l.updateLayout(core_)) ++skipped;
        frameMs.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (passes.inside.load() == 0) break;
    }
    web.join();
    EXPECT_GT(skipped, 10);
    // Each frame either ran the layout hook once or was reported as skipped, never both.
    EXPECT_EQ(passes.layouts.load(), static_cast<int>(frameMs.size()) - skipped);
    // A preempted frame may take longer on a loaded machine; the median cannot.
    std::sort(frameMs.begin(), frameMs.end());
    EXPECT_LT(frameMs[frameMs.size() / 2], 1.0);
    // With 50 frames this is index 45, so up to four slow outliers are tolerated.
    EXPECT_LT(frameMs[frameMs.size() * 9 / 10], 1.0);
    EXPECT_TRUE(l.updateLayout(core_));
    EXPECT_EQ(passes.most.load(), 1);
}

}  // namespace
}  // namespace brevant
