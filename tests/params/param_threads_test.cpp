// Values and change flags shared by the host thread, painters and the web
// remote: run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "params/params.h"

namespace brevant {
namespace {

TEST(ParamThreads, ObserversPollTheirOwnSlotsWhileTheHostSetsValues) {
    TextArea area;
    PFloatDb level(&area, 1, 0, 2, 2, 1, 2, 1, 1, 100, makeHostNames("Vol"), "S", "K",
                   makeLabelSet("Volume|%+.2f dB (%.1f%%)"));
    std::atomic<bool> done{false};
    const int kReaders = 6;
    const int readerSlots[kReaders] = {0, 1, 2, 5, 9, 17};
    std::atomic<int> seen[kReaders] = {};
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r) {
        readers.emplace_back([&, r] {
            const int slot = readerSlots[r];
            while (!done.load()) {
                if (level.pollChanged(slot)) {
                    seen[r].fetch_add(1);
                    ASSERT_NE(level.lineText(slot, 0), nullptr);
                    const float h = level.getNormalized(0);
                    ASSERT_TRUE(h >= 0.0f && h <= 1.0f);
                    level.isShown();
                }
            }
        });
    }
    std::thread host([&] {
        for (int i = 0; i < 20000; ++i) {
            level.setNormalized(0, static_cast<float>(i % 100) / 100.0f);
            level.setActive(i % 2 == 0);
            if (i % 1000 == 0) level.markThirdFlags();
        }
    });
    host.join();
    level.setValue(0.123f);  // a last change every reader must see
    for (int r = 0; r < kReaders; ++r) {
        while (seen[r].load() == 0 || level.valueChangedPending(readerSlots[r])) std::this_thread::yield();
    }
    done = true;
    for (auto& t : readers) t.join();
    for (int r = 0; r < kReaders; ++r) EXPECT_GT(seen[r], 0);
    // Slots nobody polled keep their flags.
    EXPECT_TRUE(level.valueChangedPending(3));
    EXPECT_TRUE(level.rangeChangedPending(3));
}

TEST(ParamThreads, MetersReadWhileTheEngineWrites) {
    TextArea area;
    auto history = std::make_unique<LevelHistory>();
    history->entryDuration = 0.001f;
    PDisplayOne meter(&area, 10100, -40, history.get(), 0, 1, 2, nullptr, 0, 1, makeLabelSet("In|"));
    PDisplayTwo pair(&area, 10101, 20, history.get(), history.get(), 0, 1, 3, "Out", 0);
    pair.setAltColour(1, 16);
    std::atomic<bool> done{false};
    std::thread engine([&] {
        for (int i = 0; i < 50000; ++i) {
            history->push(static_cast<float>(i % 1000) / 1000.0f, 0.5f, 0.25f);
            history->current = static_cast<float>(i % 7) / 7.0f;
            history->flag = static_cast<uint8_t>(i & 1);
        }
        done = true;
    });
    std::vector<std::thread> painters;
    for (const int slot : {0, 2, 7}) {
        painters.emplace_back([&, slot] {
            while (!done.load()) {
                meter.pollChanged(slot, 0.002f);
                meter.lineText(slot, 0);
                pair.pollChanged(slot, 0.002f);
                pair.colourForEither(30.0f);
            }
        });
    }
    engine.join();
    for (auto& t : painters) t.join();
    EXPECT_GE(history->readPositions[7].load(), 0);
}

struct CountingSource : DisplayChangeSource {
    std::atomic<bool> byte{false};
    bool takeDisplayChanged() override { return byte.exchange(false); }
};

// A change one reader takes from the source stays pending for the others.
// First the readers race the source; then, with every flag drained, one
// last change must reach each of them.
TEST(ParamThreads, PendingFlagsReachEveryReader) {
    constexpr int kReaders = 3;
    TextArea area;
    CountingSource source;
    PAzimuth display(&area, 10200, &source);
    std::atomic<bool> done{false};
    std::atomic<int> sawLast[kReaders] = {};
    std::vector<std::thread> readers;
    const auto startReaders = [&] {
        for (int r = 0; r < kReaders; ++r) {
            readers.emplace_back([&, r] {
                while (!done.load()) {
                    if (display.pollChanged(r)) sawLast[r] = 1;
                }
            });
        }
    };
    const auto stopReaders = [&] {
        done = true;
        for (auto& t : readers) t.join();
        readers.clear();
        done = false;
    };
    startReaders();
    for (int i = 0; i < 10000; ++i) source.byte = true;
    stopReaders();
    for (int r = 0; r < kReaders; ++r)
        while (display.pollChanged(r)) {
        }
    for (auto& saw : sawLast) saw = 0;
    source.byte = true;
    startReaders();
    // A lost flag leaves its reader waiting for good: bounded here.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int r = 0; r < kReaders; ++r)
        while (sawLast[r].load() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
    stopReaders();
    for (int r = 0; r < kReaders; ++r) EXPECT_EQ(sawLast[r].load(), 1) << "reader " << r;
}

// A choice set again and again (host automation, the store pass) never
// shows another option to readers on other threads.
TEST(ParamThreads, AChoiceSetAgainNeverShowsAnotherOption) {
    TextArea area;
    constexpr int kOptions = 350;
    std::vector<std::string> texts(kOptions);
    std::vector<EnumOption> options(kOptions);
    for (int i = 0; i < kOptions; ++i) {
        texts[i] = std::to_string(i);
        options[i] = {i, texts[i].c_str(), texts[i].c_str(), 0, 0};
    }
    PEnum choice(&area, 1, options.data(), false, kOptions, 512, 0, makeHostNames("x"), "S", "K",
                 makeLabelSet("X|%s"));
    choice.setValue(kOptions - 1);
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::thread reader([&] {
        while (!done.load())
            if (choice.selectedValue() != kOptions - 1) wrong.fetch_add(1);
    });
    for (int k = 0; k < 20000; ++k) choice.setValue(kOptions - 1);
    done = true;
    reader.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(ParamThreads, TextsSetWhileOthersFormat) {
    TextArea area;
    PString text(&area, 1, 64, "", HostNames{}, "S", "K", makeLabelSet("RT|%s"));
    PDisplayText status(&area, 10300, 64, "", makeLabelSet("Status|%s"));
    std::atomic<bool> done{false};
    std::thread reader([&] {
        char copy[80];
        while (!done.load()) {
            text.lineText(4, 0);
            status.lineText(4, 0);
            text.copyText(copy, sizeof copy);
        }
    });
    for (int i = 0; i < 20000; ++i) {
        text.setValue(i % 2 == 0 ? "Now playing: first title" : "Now playing: second title");
        status.setText(i % 3 == 0 ? "Stream restarted" : "Running");
    }
    done = true;
    reader.join();
    EXPECT_STREQ(text.getText(), "Now playing: second title");
}

}  // namespace
}  // namespace brevant
