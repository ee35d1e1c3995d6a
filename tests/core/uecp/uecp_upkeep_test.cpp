// The UECP upkeep: the cheap hand-over of the wanted state, the server made
// on the control thread, ports outside 1-65535, the ini file's allow-list
// and create/destroy cycles.
#include "core/uecp/uecp_upkeep.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <memory>
#include <string>

#include "dsp/mpx/rds_data.h"
#include "platform/log/error_state.h"
#include "tests/core/uecp/uecp_test_support.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/temp_dir.h"

namespace brevant {
namespace {

using namespace brevant::testing;
using Clock = std::chrono::steady_clock;

constexpr int kSettleMs = 5000;

struct Upkept {
    Upkept() : rds(std::make_unique<RdsData>()), upkeep(link, *rds) {
        rds->setPs("STORED", false, false);
        link.mode = 1;
        port = freePort();
    }
    UecpLink link;
    std::unique_ptr<RdsData> rds;
    UecpUpkeep upkeep;
    uint16_t port = 0;
};

TEST(UecpUpkeep, HandsOverOnlyChangesAndTheServerFollowsThem) {
    Upkept u;
    EXPECT_TRUE(u.upkeep.updateServers());  // the first state
    u.upkeep.upkeep();
    EXPECT_EQ(u.upkeep.server(), nullptr);
    u.link.enabled = 1;
    u.link.port = u.port;
    {
        AllocationScope allocations;
        EXPECT_TRUE(u.upkeep.updateServers());
        EXPECT_FALSE(u.upkeep.updateServers());
        EXPECT_EQ(allocations.count(), 0);
    }
    EXPECT_EQ(u.upkeep.creations(), 0);
    u.upkeep.upkeep();
    ASSERT_NE(u.upkeep.server(), nullptr);
    EXPECT_EQ(u.upkeep.server()->port(), u.port);
    u.upkeep.upkeep();
    EXPECT_EQ(u.upkeep.creations(), 1);
    const int fd = connectWithin(u.port, kSettleMs);
    EXPECT_GE(fd, 0);
    ::close(fd);

    const uint16_t other = freePort();
    u.link.port = other;
    EXPECT_TRUE(u.upkeep.updateServers());
    u.upkeep.upkeep();
    EXPECT_EQ(u.upkeep.creations(), 2);
    EXPECT_EQ(u.upkeep.server()->port(), other);
    u.link.enabled = 0;
    EXPECT_TRUE(u.upkeep.updateServers());
    u.upkeep.upkeep();
    EXPECT_EQ(u.upkeep.server(), nullptr);
}

TEST(UecpUpkeep, PortsOutside16BitsMakeNoServerAndOneError) {
    for (const int32_t port : {0, 70000, -1}) {
        SCOPED_TRACE(port);
        reset_error_state();
        Upkept u;
        u.link.enabled = 1;
        u.link.port = port;
        for (int block = 0; block < 20; ++block) {
            u.upkeep.updateServers();
            u.upkeep.upkeep();
        }
        EXPECT_EQ(u.upkeep.server(), nullptr);
        EXPECT_EQ(u.upkeep.creations(), 0);
        EXPECT_EQ(error_state().errorCount.load(), 1);
        EXPECT_NE(last_message().find("outside 1-65535"), std::string::npos);
    }
}

TEST(UecpUpkeep, TheControlThreadMakesTheServerSoonAfterTheBlockAsks) {
    Upkept u;
    UecpHooks hooks(u.upkeep);
    HostControl control;
    ASSERT_TRUE(control.start(&hooks));
    u.link.enabled = 1;
    u.link.port = u.port;
    const auto t0 = Clock::now();
    control.ask(HostControl::kUpdateServers);
    const int fd = connectWithin(u.port, kSettleMs);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    ASSERT_GE(fd, 0);
    std::printf("the server follows in %lld ms\n", static_cast<long long>(ms));
    EXPECT_LT(ms, 1000);
    ::close(fd);
    control.stop(1000);
}

// A short form is read as inet_aton reads it: 127.1 admits 127.0.0.1.  One
// whose prefix passes its numbers is refused, with a message that names the
// entry, and the server admits nobody.
TEST(UecpUpkeep, AShortFormAdmitsTheAddressMeantOrIsRefusedByName) {
    struct Case {
        const char* list;
        bool admitted;     // a client on 127.0.0.1
        const char* said;  // in the error message (null: none)
    };
    const Case cases[] = {
        {"127.1", true, nullptr},
        {"127.0.1", true, nullptr},
        {"127.1/32", false, "the entry \"127.1/32\" has a prefix beyond its numbers: write all four"},
        {"127.0.0.1 10.1/24", false, "the entry \"10.1/24\""},
        {"127.0.0.01", false, "the entry \"127.0.0.01\" has a number with a leading zero"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        reset_error_state();
        Upkept u;
        u.upkeep.setAllowText(c.list);
        u.link.enabled = 1;
        u.link.port = u.port;
        u.upkeep.updateServers();
        u.upkeep.upkeep();
        ASSERT_NE(u.upkeep.server(), nullptr);
        EXPECT_EQ(error_state().errorCount.load(), c.said == nullptr ? 0 : 1);
        if (c.said != nullptr) {
            EXPECT_NE(last_message().find(c.said), std::string::npos) << last_message();
        }
        ASSERT_TRUE(within(kSettleMs, [&] { return u.upkeep.server()->listening(); }));
        const int fd = connectWithin(u.port, kSettleMs);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(sendAll(fd, bytesOf("PS=SHORT\n")));
        if (c.admitted) {
            EXPECT_TRUE(within(kSettleMs, [&] { return textOf(u.rds->livePs()) == "SHORT"; }));
        } else {
            EXPECT_TRUE(closedByPeer(fd, kSettleMs));
            EXPECT_EQ(textOf(u.rds->livePs()), "STORED");
        }
        ::close(fd);
    }
}

TEST(UecpUpkeep, TheIniFileHoldsTheAllowList) {
    TempDir dir("uecp-ini");
    struct Case {
        const char* text;  // null: no file
        const char* list;
    };
    const Case cases[] = {
        {nullptr, kDefaultAllowList},
        {"[Other]\nAllowed peers=0.0.0.0/0\n", kDefaultAllowList},
        {"[UECP]\r\nAllowed peers=127.0.0.0/8\r\n[Next]\r\nx=1\r\n", "127.0.0.0/8"},
        {"[UECP]\nAllowed peers=\n", ""},
        {"[UECP]\nOther=1\n", kDefaultAllowList},
        // Read as the settings reader reads the file, which is how a save of
        // the instance's settings writes it back ("[UECP]", the last entry).
        {"[UECP] ; the encoder's\nAllowed peers=10.0.0.0/8\n", "10.0.0.0/8"},
        {"\xEF\xBB\xBF[UECP]\r\nAllowed peers=10.0.0.0/8\r\n", "10.0.0.0/8"},
        {"[UECP]\nAllowed peers=0.0.0.0/0\n[UECP]\nAllowed peers=127.0.0.0/8\n", "127.0.0.0/8"},
        {"[UECP]\n Allowed peers = 10.0.0.0/8 \r\n", "10.0.0.0/8"},
    };
    for (const Case& c : cases) {
        const std::string path = dir / "module.ini";
        std::remove(path.c_str());
        if (c.text) std::ofstream(path) << c.text;
        EXPECT_EQ(readUecpAllowList(path), c.list) << (c.text ? c.text : "(none)");
    }

    std::ofstream(dir / "wide.ini") << "[UECP]\nAllowed peers=127.0.0.0/8\n";
    Upkept u;
    u.upkeep.setIniPath(dir / "wide.ini");
    u.link.enabled = 1;
    u.link.port = u.port;
    u.upkeep.updateServers();
    u.upkeep.upkeep();
    const int fd = connectWithin(u.port, kSettleMs, "127.0.0.2");
    ASSERT_TRUE(sendAll(fd, bytesOf("PS=WIDE\n")));
    EXPECT_TRUE(within(kSettleMs, [&] { return textOf(u.rds->livePs()) == "WIDE"; }));
    ::close(fd);
}

// A new list re-creates the server as a new port does, with its listener on
// the address the list asks for; the same list again keeps the server.  An
// ini file's list is read anew when its path is given again.
TEST(UecpUpkeep, ANewListRecreatesTheServerOnTheAddressItAsksFor) {
    TempDir dir("uecp-ini-change");
    const std::string path = dir / "module.ini";
    Upkept u;
    u.upkeep.setIniPath(path);
    u.link.enabled = 1;
    u.link.port = u.port;
    u.upkeep.updateServers();
    u.upkeep.upkeep();
    ASSERT_NE(u.upkeep.server(), nullptr);
    ASSERT_TRUE(within(kSettleMs, [&] { return u.upkeep.server()->listening(); }));
    EXPECT_EQ(listeningAddressOf(u.port), 0x7F000001);
    struct Step {
        const char* list;
        int64_t creations;
        int64_t address;
    };
    const Step steps[] = {
        {"127.0.0.1 10.0.0.0/8", 2, 0},
        {"127.0.0.1 10.0.0.0/8", 2, 0},
        {"127.0.0.0/8", 3, 0x7F000001},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.list);
        std::ofstream(path) << "[UECP]\nAllowed peers=" << step.list << "\n";
        const int64_t before = u.upkeep.creations();
        u.upkeep.upkeep();  // nothing new handed over: the file is not read
        EXPECT_EQ(u.upkeep.creations(), before);
        u.upkeep.setIniPath(path);
        u.upkeep.upkeep();
        EXPECT_EQ(u.upkeep.creations(), step.creations);
        ASSERT_NE(u.upkeep.server(), nullptr);
        ASSERT_TRUE(within(kSettleMs, [&] { return u.upkeep.server()->listening(); }));
        EXPECT_EQ(listeningAddressOf(u.port), step.address);
        const int fd = connectWithin(u.port, kSettleMs);
        ASSERT_TRUE(sendAll(fd, bytesOf(std::string("PS=") + std::to_string(step.creations) + "\n")));
        EXPECT_TRUE(
            within(kSettleMs, [&] { return textOf(u.rds->livePs()) == std::to_string(step.creations); }));
        ::close(fd);
    }
    // A text given instead of the file acts the same way.
    u.upkeep.setAllowText("0.0.0.0/0");
    u.upkeep.upkeep();
    EXPECT_EQ(u.upkeep.creations(), 4);
    ASSERT_TRUE(within(kSettleMs, [&] { return u.upkeep.server()->listening(); }));
    EXPECT_EQ(listeningAddressOf(u.port), 0);
}

// A FIFO in the ini file's place has no settings: it is not waited for
// (the control thread would hang until something writes to it).
TEST(UecpUpkeep, AFifoForTheIniFileGivesTheDefaultList) {
    TempDir dir("uecp-ini-fifo");
    const std::string path = dir / "module.ini";
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    auto read = std::async(std::launch::async, [&] { return readUecpAllowList(path); });
    const bool returned = read.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    if (!returned) {
        // Lets a waiting reader go on: it reads the end of the text.
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    }
    EXPECT_TRUE(returned);
    EXPECT_EQ(read.get(), kDefaultAllowList);
}

TEST(UecpUpkeep, TwoHundredCreateDestroyCyclesLeaveNothingBehind) {
    Upkept u;
    u.link.port = u.port;
    for (int cycle = 0; cycle < 200; ++cycle) {
        u.link.enabled = 1;
        ASSERT_TRUE(u.upkeep.updateServers());
        u.upkeep.upkeep();
        ASSERT_NE(u.upkeep.server(), nullptr);
        if (cycle % 50 == 0) {
            const int fd = connectWithin(u.port, kSettleMs);
            EXPECT_GE(fd, 0);
            ::close(fd);
        }
        u.link.enabled = 0;
        ASSERT_TRUE(u.upkeep.updateServers());
        u.upkeep.upkeep();
        ASSERT_EQ(u.upkeep.server(), nullptr);
    }
    EXPECT_EQ(u.upkeep.creations(), 200);
}

}  // namespace
}  // namespace brevant
