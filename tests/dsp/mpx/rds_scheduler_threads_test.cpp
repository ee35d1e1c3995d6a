// Setters on three threads while the scheduler sends: every PS that goes on
// air is one that was set, and every PI one that was set.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dsp/mpx/rds_scheduler.h"

namespace brevant {
namespace {

// Three stress tests change texts, files and PI from writer threads while the test thread plays
// receiver. Two of them pull bits from the scheduler, cut them into 26-bit blocks and four-block
// groups, and rebuild the PS two characters at a time; the third reads the live PS directly. Each
// accepts only whole values that were set, so a torn mixture of two texts shows up as an unknown
// string. An atomic flag stops the writers, which are joined before the results are judged. The
// remainder below, of 16 data bits shifted up by 10, is what the first test checks blocks with.
uint32_t crcDivide(uint32_t data) {
    uint32_t r = (data & 0xFFFFu) << 10;
    for (int bit = 25; bit >= 10; --bit)
        if (r & (1u << bit)) r ^= 0x5B9u << (bit - 10);
    return r & 0x3FFu;
}

TEST(RdsSchedulerThreads, TextsAndPiSetWhileGroupsAreSent) {
    auto rds = std::make_unique<RdsData>();
    rds->setClockTimeEnabled(false);
    rds->setRtEnabled(true, false);
    std::vector<std::string> names;
    for (int i = 0; i < 16; ++i) {
        char t[16];
        // Eight characters fill a PS exactly, from NAME0000 to NAME0555, so a PS put together from
        // two names is unlikely to be in the allowed set.
        std::snprintf(t, sizeof t, "NAME%04d", i * 37);
        names.emplace_back(t);
    }
    const std::set<std::string> allowed(names.begin(), names.end());
    // No PI is set before the threads start, so 0xFFFF is accepted besides the three values
    // piWriter sets.
    const std::set<int> pis = {0xFFFF, 0x1111, 0x2222, 0x3333};
    rds->setPs(names[0].c_str(), false, false);
    RdsScheduler& s = rds->scheduler();
    s.nextBit();  // the first group takes the text set
    // With the call above this makes 104 bits, one whole group of 4 x 26, so the loop below starts
    // on a group boundary.
    for (int i = 1; i < 104; ++i) s.nextBit();
    std::atomic<bool> done{false};

    std::thread psWriter([&] {
        for (size_t i = 0; !done.load(std::memory_order_acquire); ++i) {
            rds->setPs(names[i % names.size()].c_str(), true, (i & 1) != 0);
            std::this_thread::yield();
        }
    });
    std::thread rtWriter([&] {
        std::string text(200, 'r');
        for (size_t i = 0; !done.load(std::memory_order_acquire); ++i) {
            // One letter changes per pass, so each call hands over a different text of 200
            // characters.
            text[i % text.size()] = static_cast<char>('a' + i % 26);
            rds->setRadioText(text.c_str(), (i & 3) == 0, false);
            std::this_thread::yield();
        }
    });
    std::thread piWriter([&] {
        const int values[3] = {0x1111, 0x2222, 0x3333};
        for (size_t i = 0; !done.load(std::memory_order_acquire); ++i) {
            rds->setPi(values[i % 3], (i & 1) != 0);
            std::this_thread::yield();
        }
    });

    int badBlocks = 0, badPi = 0, psCycles = 0;
    std::vector<std::string> badPs;
    std::string ps;
    int nextSegment = 0;
    for (int g = 0; g < 4000; ++g) {
        uint16_t d[4];
        for (int b = 0; b < 4; ++b) {
            uint32_t w = 0;
            // Bits arrive highest first: after 26 shifts the data is in bits 25 to 10 and the
            // check bits in 9 to 0.
            for (int i = 0; i < 26; ++i) w = w << 1 | static_cast<uint32_t>(s.nextBit() & 1);
            const uint32_t offsets[4] = {kRdsOffsetA, kRdsOffsetB, kRdsOffsetC, kRdsOffsetD};
            // Removing the remainder from the check bits must leave the offset of this block's
            // position. Data 0x0001 gives the remainder 0x1B9, so its check bits have to be 0x1B9
            // xor the offset.
            if (((w & 0x3FFu) ^ crcDivide(w >> 10)) != offsets[b]) ++badBlocks;
            d[b] = static_cast<uint16_t>(w >> 10);
        }
        if (!pis.count(d[0])) ++badPi;
        if ((d[1] >> 11) != 0) continue;  // not 0A
        const int seg = d[1] & 3;
        if (seg == 0) {
            ps.clear();
            nextSegment = 0;
        }
        // After a gap the expected segment stays put, so nothing more is added until segment 0
        // starts a new PS. After a full PS it is 4, which no segment matches.
        if (seg != nextSegment) continue;
        ps += static_cast<char>(d[3] >> 8);
        ps += static_cast<char>(d[3] & 0xFF);
        if (++nextSegment == 4) {
            ++psCycles;
            if (!allowed.count(ps)) badPs.push_back(ps);
        }
    }
    // This has to come before the joins, since the writers loop until they see it.
    done.store(true, std::memory_order_release);
    psWriter.join();
    rtWriter.join();
    piWriter.join();
    EXPECT_EQ(badBlocks, 0);
    EXPECT_EQ(badPi, 0);
    // Without complete PS texts badPs would be empty and prove nothing; 4000 groups can hold at
    // most 1000 of them.
    EXPECT_GT(psCycles, 100);
    for (const std::string& b : badPs)
        ADD_FAILURE() << "PS on air that was never set: " << b << " (" << b.size() << ")";
}

// A file rewritten and reread on other threads while the scheduler sends
// it: every PS on air is one the file held.
TEST(RdsSchedulerThreads, FileRereadWhileGroupsAreSent) {
    namespace fs = std::filesystem;
    std::string folder = (fs::temp_directory_path() / "rds_threads_XXXXXX").string();
    // mkdtemp replaces the X's in place, so folder holds the real path from here on.
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    // The temporary stream is closed at the end of its statement, before the rename. The rename
    // then swaps the whole file in, so a reader finds the old or the new content but no
    // half-written one.
    const auto put = [&](const std::string& bytes) {
        std::ofstream(folder + "/.tmp") << bytes;
        fs::rename(folder + "/.tmp", folder + "/ps");
    };
    put("FILEAAAA");
    auto rds = std::make_unique<RdsData>();
    rds->setClockTimeEnabled(false);
    rds->setRtEnabled(false, false);
    rds->files().setFolder(folder);
    rds->setPs("\\R\"ps\"", false, false);
    RdsScheduler& s = rds->scheduler();
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; !done.load(std::memory_order_acquire); ++i) {
            // The first pass writes FILEBBBB over the initial FILEAAAA, so each pass really
            // changes the content.
            put(i & 1 ? "FILEAAAA" : "FILEBBBB");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::thread rereader([&] {
        while (!done.load(std::memory_order_acquire)) rds->files().refresh();
    });
    // Eight spaces pass as well, which is why the test also demands that one of the file's texts
    // was seen.
    const std::set<std::string> allowed = {"FILEAAAA", "FILEBBBB", "        "};
    std::set<std::string> seen;
    std::vector<std::string> bad;
    std::string ps;
    int nextSegment = 0;
    for (int g = 0; g < 3000; ++g) {
        uint16_t d[4];
        for (int b = 0; b < 4; ++b) {
            uint32_t w = 0;
            for (int i = 0; i < 26; ++i) w = w << 1 | static_cast<uint32_t>(s.nextBit() & 1);
            d[b] = static_cast<uint16_t>(w >> 10);
        }
        // The group type is not looked at here, unlike in the first test; radio text and clock
        // time were switched off above.
        const int seg = d[1] & 3;
        if (seg == 0) {
            ps.clear();
            nextSegment = 0;
        }
        if (seg != nextSegment) continue;
        ps += static_cast<char>(d[3] >> 8);
        ps += static_cast<char>(d[3] & 0xFF);
        if (++nextSegment == 4) {
            seen.insert(ps);
            if (!allowed.count(ps)) bad.push_back(ps);
        }
        // Up to 60 pauses of 1 ms stretch the run, so that the file changes while groups are still
        // being sent.
        if (g % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    done.store(true, std::memory_order_release);
    // Both threads must end before the folder goes: a rename in a removed folder would throw
    // inside the writer thread.
    writer.join();
    rereader.join();
    std::error_code ec;
    fs::remove_all(folder, ec);
    EXPECT_TRUE(seen.count("FILEAAAA") || seen.count("FILEBBBB"));
    for (const std::string& b : bad) ADD_FAILURE() << "PS on air that the file never held: " << b;
}

// Two writers at once (the instance thread and the UECP server): the texts
// on air and in the store are always one writer's whole text.
TEST(RdsSchedulerThreads, TwoTextWritersTakeTurns) {
    auto rds = std::make_unique<RdsData>();
    // Each text repeats a single letter, so one foreign character anywhere makes it differ from
    // both.
    const std::string a(3000, 'a'), b(3000, 'b');
    std::atomic<bool> done{false};
    auto writer = [&](const std::string& text) {
        while (!done.load(std::memory_order_acquire)) {
            rds->setPs(text.c_str(), false, false);
            rds->setRadioText(text.c_str(), true, false);
        }
    };
    // std::thread copies its arguments; cref hands both writers the original strings instead.
    std::thread first(writer, std::cref(a)), second(writer, std::cref(b));
    int mixed = 0, reads = 0;
    // At least 300 ms, and on until one read got through (a slow, loaded run).
    const auto start = std::chrono::steady_clock::now();
    const auto busy = start + std::chrono::milliseconds(300);
    const auto limit = start + std::chrono::seconds(20);
    for (auto now = start; now < limit && (now < busy || reads == 0);
         now = std::chrono::steady_clock::now()) {
        RdsData::LiveText t;
        // A failed load is skipped and not counted, so reads holds only the texts that were
        // compared.
        if (!rds->livePs().tryLoad(t)) continue;
        ++reads;
        const std::string got(t.text.data());
        // An empty text is accepted because a read may come before the first setPs.
        if (got != a && got != b && !got.empty()) ++mixed;
    }
    done.store(true, std::memory_order_release);
    first.join();
    second.join();
    EXPECT_GT(reads, 0);
    EXPECT_EQ(mixed, 0);
    // With both writers joined the store no longer changes, and empty is no longer accepted.
    const std::string ps = rds->getPs();
    EXPECT_TRUE(ps == a || ps == b);
}

}  // namespace
}  // namespace brevant
