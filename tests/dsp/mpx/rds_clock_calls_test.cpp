// The system clock on the generating worker: three minutes of groups across
// a minute, an hour and a summer-time change, on a time source the test
// drives.  The C library's calendar functions are interposed in this
// program and count their calls on the worker: they take the library's
// zone lock.  The clock-time groups decode to the UTC time and the zone's
// offset of each minute.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dsp/mpx/rds_data.h"
#include "dsp/mpx/rds_scheduler.h"
#include "tests/support/alloc_counter.h"

namespace {

thread_local bool countedThread = false;
std::atomic<int> countedCalls{0};
std::atomic<int> otherCalls{0};

void called() {
    (countedThread ? countedCalls : otherCalls).fetch_add(1, std::memory_order_relaxed);
}

template <class F>
F next(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

using TmOf = std::tm* (*)(const std::time_t*, std::tm*);
using TimeOf = std::time_t (*)(std::tm*);
using TmOfTime = std::tm* (*)(const std::time_t*);

// Resolved before any test runs, so no worker thread looks them up.
const TmOf realLocaltimeR = next<TmOf>("localtime_r");
const TmOf realGmtimeR = next<TmOf>("gmtime_r");
const TimeOf realTimegm = next<TimeOf>("timegm");
const TimeOf realMktime = next<TimeOf>("mktime");
const TmOfTime realLocaltime = next<TmOfTime>("localtime");
const TmOfTime realGmtime = next<TmOfTime>("gmtime");

}  // namespace

extern "C" {
std::tm* localtime_r(const std::time_t* t, std::tm* out) noexcept {
    called();
    return realLocaltimeR(t, out);
}
std::tm* gmtime_r(const std::time_t* t, std::tm* out) noexcept {
    called();
    return realGmtimeR(t, out);
}
std::time_t timegm(std::tm* tm) noexcept {
    called();
    return realTimegm(tm);
}
std::time_t mktime(std::tm* tm) noexcept {
    called();
    return realMktime(tm);
}
std::tm* localtime(const std::time_t* t) noexcept {
    called();
    return realLocaltime(t);
}
std::tm* gmtime(const std::time_t* t) noexcept {
    called();
    return realGmtime(t);
}
}

namespace brevant {
namespace {

constexpr uint32_t kOffsets[4] = {0x0FC, 0x198, 0x168, 0x1B4};

uint32_t crcDivide(uint32_t data) {
    uint32_t r = (data & 0xFFFFu) << 10;
    for (int bit = 25; bit >= 10; --bit)
        if (r & (1u << bit)) r ^= 0x5B9u << (bit - 10);
    return r & 0x3FFu;
}

// One group of the scheduler's bits, each block checked by its syndrome.
std::array<uint16_t, 4> nextGroup(RdsScheduler& s, bool& good) {
    std::array<uint16_t, 4> g{};
    good = true;
    for (int b = 0; b < 4; ++b) {
        uint32_t word = 0;
        for (int i = 0; i < 26; ++i) word = word << 1 | static_cast<uint32_t>(s.nextBit() & 1);
        if (((word & 0x3FFu) ^ crcDivide(word >> 10)) != kOffsets[b]) good = false;
        g[static_cast<size_t>(b)] = static_cast<uint16_t>(word >> 10);
    }
    return g;
}

struct ZoneRestore {
    ZoneRestore() {
        if (const char* tz = std::getenv("TZ")) saved = tz;
    }
    ~ZoneRestore() {
        if (saved.empty())
            ::unsetenv("TZ");
        else
            ::setenv("TZ", saved.c_str(), 1);
        ::tzset();
    }
    std::string saved;
};

std::atomic<int64_t> drivenTime{0};

std::time_t drivenNow() {
    return static_cast<std::time_t>(drivenTime.load(std::memory_order_relaxed));
}

struct ClockGroup {
    uint32_t mjd;
    int hour, minute, sign, halfHours;
};

TEST(RdsSystemClock, ThreeMinutesAcrossASummerTimeChangeCallNoCalendarFunctionOnTheWorker) {
    ZoneRestore restore;
    // Central Europe: 2024-03-31 01:00 UTC the clocks go from 02:00 to 03:00.
    ASSERT_EQ(::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1), 0);
    constexpr int64_t kStart = 1711846710;  // 2024-03-31 00:58:30 UTC, 01:58:30 local
    drivenTime = kStart;
    auto rds = std::make_unique<RdsData>();
    rds->setRtEnabled(false, false);
    rds->clockTime = 1;
    rds->setPs("\\T02h\\:\\T02m", false, false);
    const int before = otherCalls.load();
    RdsSystemClock clock(drivenNow);
    EXPECT_GT(otherCalls.load(), before);  // the hooks see the zone look-ups of the maker
    rds->scheduler().setClock(&clock);

    constexpr double kBitRate = 1187.5;
    const int groups = static_cast<int>(180.0 * kBitRate / 104.0);
    std::vector<ClockGroup> clockGroups;
    std::string early(8, '?'), late(8, '?');
    int bad = 0;
    testing::AllocationScope scope([] { return countedThread; });
    std::thread worker([&] {
        countedThread = true;
        for (int g = 0; g < groups; ++g) {
            // The time when the group's first bit begins.
            const double at = (g * 104.0 + 1.0) / kBitRate;
            drivenTime = kStart + static_cast<int64_t>(at);
            bool good = false;
            const std::array<uint16_t, 4> b = nextGroup(rds->scheduler(), good);
            countedThread = false;
            bad += good ? 0 : 1;
            const int type = b[1] >> 12;
            if (type == 0) {
                const size_t seg = b[1] & 3u;
                std::string& ps = at < 29.0 ? early : late;
                if (at < 29.0 || at > 160.0) {
                    ps[seg * 2] = static_cast<char>(b[3] >> 8);
                    ps[seg * 2 + 1] = static_cast<char>(b[3] & 0xFF);
                }
            } else if (type == 4) {
                clockGroups.push_back({static_cast<uint32_t>(b[1] & 3) << 15 | b[2] >> 1,
                                       (b[2] & 1) << 4 | b[3] >> 12, (b[3] >> 6) & 63, (b[3] >> 5) & 1,
                                       b[3] & 31});
            }
            countedThread = true;
        }
        countedThread = false;
    });
    worker.join();
    EXPECT_EQ(countedCalls.load(), 0);
    EXPECT_EQ(scope.count(), 0);
    EXPECT_EQ(bad, 0);
    // 00:59, 01:00 and 01:01 UTC on MJD 60400 (2024-03-31): one, then two
    // hours east.
    const ClockGroup want[] = {{60400, 0, 59, 0, 2}, {60400, 1, 0, 0, 4}, {60400, 1, 1, 0, 4}};
    ASSERT_EQ(clockGroups.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(clockGroups[i].mjd, want[i].mjd);
        EXPECT_EQ(clockGroups[i].hour, want[i].hour);
        EXPECT_EQ(clockGroups[i].minute, want[i].minute);
        EXPECT_EQ(clockGroups[i].sign, want[i].sign);
        EXPECT_EQ(clockGroups[i].halfHours, want[i].halfHours);
    }
    EXPECT_EQ(early, " 01:58  ");
    EXPECT_EQ(late, " 03:01  ");
}

}  // namespace
}  // namespace brevant
