// Programme time through mpx_render: with --start the clock-time groups
// and the time in the PS follow the input's samples from the given local
// time, decoded from the rendered multiplex by the test's receiver; the
// same input and start give the same bytes; a start that is no time is
// refused before anything is written.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/hosts/console/console_support.h"
#include "tests/hosts/console/rds_receiver.h"

namespace brevant {
namespace {

using namespace brevant::testing;
using namespace brevant::testing::rds_receiver;

constexpr int kInputRate = 30000;  // the lowest: a 120 kHz multiplex
constexpr double kGroupSeconds = 104.0 / 1187.5;

struct Render {
    int exitCode = -1;
    std::string out;  // the output's path
    std::string err;
};

// `seconds` of a quiet tone, clock time on and the PS showing the local
// hour and minute, rendered with TZ=`zone` and `start` (none: no option).
Render render(TempHome& home, const std::string& exported, int seconds, const char* zone, const char* start,
              const std::string& name = "out.wav") {
    std::vector<int16_t> samples;
    for (int i = 0; i < seconds * kInputRate; ++i) {
        const auto v =
            static_cast<int16_t>(std::lround(3000.0 * std::sin(2.0 * kPi * 440.0 * i / kInputRate)));
        samples.push_back(v);
        samples.push_back(v);
    }
    WavLayout layout;
    layout.rate = kInputRate;
    const std::string in = home.path + "/in.wav";
    writeFile(in, makeWav(samples, layout));
    const std::string text = editSettings(exported, {{"[FM Transmitter]", "Enabled", "1"},
                                                     {"[FM Transmitter]", "Stereo encoder enabled", "1"},
                                                     {"[FM Transmitter]", "RDS encoder enabled", "1"},
                                                     {"[FM Transmitter]", "RDS PS text", "\\T02h\\:\\T02m"},
                                                     {"[FM Transmitter]", "RDS PI", "53794"},
                                                     {"[FM Transmitter]", "RDS RadioText Enabled", "0"},
                                                     {"[FM Transmitter]", "RDS ClockTime Enabled", "1"}});
    const std::string settings = home.path + "/clock.bvp";
    writeFile(settings, std::vector<uint8_t>(text.begin(), text.end()));
    Render r;
    r.out = home.path + "/" + name;
    const std::string err = home.path + "/err.txt";
    std::string command = "TZ='" + std::string(zone) + "' '" MPX_RENDER_PATH "' -s '" + settings + "'";
    if (start != nullptr) command += " --start '" + std::string(start) + "'";
    command += " '" + in + "' '" + r.out + "' 2>'" + err + "'";
    r.exitCode = runShell(command, home.path);
    const std::vector<uint8_t> e = readFile(err);
    r.err.assign(e.begin(), e.end());
    return r;
}

struct ClockGroup {
    double at = 0.0;  // seconds into the file
    uint32_t mjd = 0;
    int hour = 0, minute = 0, sign = 0, halfHours = 0;
};

std::vector<ClockGroup> clockGroupsOf(const Received& r, uint32_t rate) {
    std::vector<ClockGroup> found;
    for (size_t i = 0; i < r.groups.size(); ++i) {
        const auto& g = r.groups[i];
        if ((g[1] >> 11) != 8) continue;  // 4A
        ClockGroup c;
        c.at = r.groupStarts[i] / rate;
        c.mjd = static_cast<uint32_t>(g[1] & 3) << 15 | g[2] >> 1;
        c.hour = (g[2] & 1) << 4 | g[3] >> 12;
        c.minute = (g[3] >> 6) & 63;
        c.sign = (g[3] >> 5) & 1;
        c.halfHours = g[3] & 31;
        found.push_back(c);
    }
    return found;
}

// The PS of the 0A groups that begin in [from, to) seconds ('?' unseen).
std::string psBetween(const Received& r, uint32_t rate, double from, double to) {
    std::string ps(8, '?');
    for (size_t i = 0; i < r.groups.size(); ++i) {
        const auto& g = r.groups[i];
        const double at = r.groupStarts[i] / rate;
        if ((g[1] >> 11) != 0 || at < from || at >= to) continue;
        const size_t seg = g[1] & 3u;
        ps[seg * 2] = static_cast<char>(g[3] >> 8);
        ps[seg * 2 + 1] = static_cast<char>(g[3] & 0xFF);
    }
    return ps;
}

// The modified Julian day of a date, counted day by day from 1970-01-01 (MJD 40587).
uint32_t mjdOf(int year, int month, int day) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int64_t days = 0;
    for (int y = 1970; y < year; ++y) days += (y % 4 == 0 && y % 100 != 0) || y % 400 == 0 ? 366 : 365;
    for (int m = 1; m < month; ++m)
        days += kDays[m - 1] + (m == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0) ? 1 : 0);
    return static_cast<uint32_t>(40587 + days + day - 1);
}

// The minute changes 5 s into the file: one 4A group in the first group
// slot from there, with the UTC date and time of that moment and the zone's
// offset; the PS shows the local minute before and after it.
TEST(RdsClockProgram, ClockTimeFollowsTheProgrammeFromItsStart) {
    struct Case {
        const char* zone;
        const char* start;  // local
        uint32_t mjd;       // of the UTC date at the change
        int hour, minute;   // UTC
        int sign, halfHours;
        const char* psBefore;
        const char* psAfter;
    };
    const Case cases[] = {
        {"UTC", "2027-01-01 12:00:55", mjdOf(2027, 1, 1), 12, 1, 0, 0, " 12:00  ", " 12:01  "},
        // 5:30 east: the local 05:30 is midnight UTC, the first of the year.
        {"BRV-5:30", "2027-01-01 05:29:55", mjdOf(2027, 1, 1), 0, 0, 0, 11, " 05:29  ", " 05:30  "},
    };
    TempHome home;
    const std::string exported = resetSettings(home.path);
    ASSERT_FALSE(exported.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.start);
        const Render r = render(home, exported, 10, c.zone, c.start);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        uint32_t rate = 0;
        const std::vector<float> x = floatsOf(readFile(r.out), rate);
        ASSERT_EQ(rate, 4u * kInputRate);
        const Received rx = receive(x, rate, 0);
        ASSERT_GE(static_cast<double>(rx.groups.size()), 0.95 * std::floor(10.0 / kGroupSeconds));
        const std::vector<ClockGroup> clock = clockGroupsOf(rx, rate);
        ASSERT_EQ(clock.size(), 1u);
        std::printf("4A group at %.4f s\n", clock[0].at);
        // The first group slot from the minute on; the stages' delay (a few
        // ms) may bring it that much before.
        EXPECT_GE(clock[0].at, 5.0 - 0.01);
        EXPECT_LT(clock[0].at, 5.0 + kGroupSeconds);
        EXPECT_EQ(clock[0].mjd, c.mjd);
        EXPECT_EQ(clock[0].hour, c.hour);
        EXPECT_EQ(clock[0].minute, c.minute);
        EXPECT_EQ(clock[0].sign, c.sign);
        EXPECT_EQ(clock[0].halfHours, c.halfHours);
        EXPECT_EQ(psBetween(rx, rate, 0.0, 4.5), c.psBefore);
        // A PS item stays on air for 3 s before the text is expanded again.
        EXPECT_EQ(psBetween(rx, rate, 5.0 + 3.5, 10.0), c.psAfter);
    }
}

// The programme clock is the renderer's alone: the same input and start
// give the same bytes, another start other bytes.
TEST(RdsClockProgram, TheSameInputAndStartGiveTheSameFile) {
    TempHome home;
    const std::string exported = resetSettings(home.path);
    ASSERT_FALSE(exported.empty());
    const Render a = render(home, exported, 4, "UTC", "2027-01-01 12:00:58", "a.wav");
    const Render b = render(home, exported, 4, "UTC", "2027-01-01 12:00:58", "b.wav");
    const Render c = render(home, exported, 4, "UTC", "2027-01-01 12:01:58", "c.wav");
    ASSERT_EQ(a.exitCode, 0) << a.err;
    ASSERT_EQ(b.exitCode, 0) << b.err;
    ASSERT_EQ(c.exitCode, 0) << c.err;
    const std::vector<uint8_t> x = readFile(a.out), y = readFile(b.out), z = readFile(c.out);
    ASSERT_GT(x.size(), 44u + 4u * 4u * kInputRate * 4u - 1u);
    EXPECT_TRUE(x == y);
    EXPECT_FALSE(x == z);
}

// A --start that is no time of the form, or lies outside 1970 to 2099, or
// that the zone skips, is refused naming the option, and no file is
// written; the first and the last second of the range are taken.
TEST(RdsClockProgram, AStartThatIsNoTimeIsRefused) {
    TempHome home;
    const std::string exported = resetSettings(home.path);
    ASSERT_FALSE(exported.empty());
    struct Case {
        const char* zone;
        const char* start;
    };
    const Case refused[] = {
        {"UTC", "2027-13-01 00:00:00"},
        {"UTC", "2027-02-29 12:00:00"},
        {"UTC", "2100-02-29 12:00:00"},
        {"UTC", "1969-12-31 23:59:59"},
        {"UTC", "2100-01-01 00:00:00"},
        {"UTC", "2027-01-01 24:00:00"},
        {"UTC", "2027-01-01 12:60:00"},
        {"UTC", "2027-01-01 12:00:60"},
        {"UTC", "2027-01-01T12:00:00"},
        {"UTC", "2027-1-1 12:00:00"},
        {"UTC", " 2027-01-01 12:00:00"},
        {"UTC", "2027-01-01 12:00:00x"},
        {"UTC", "2027-01-01 +2:00:00"},
        {"UTC", ""},
        {"UTC", "now"},
        // The hour summer time skips.
        {"BRV-1BRS,M3.5.0,M10.5.0/3", "2027-03-28 02:30:00"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(std::string(c.zone) + " '" + c.start + "'");
        std::remove((home.path + "/out.wav").c_str());
        const Render r = render(home, exported, 1, c.zone, c.start);
        EXPECT_NE(r.exitCode, 0);
        EXPECT_NE(r.err.find("--start"), std::string::npos) << r.err;
        EXPECT_FALSE(fileExists(r.out));
    }
    // The option without its time.
    {
        const std::string in = home.path + "/in.wav", out = home.path + "/out.wav";
        const Render r = render(home, exported, 1, "UTC", "2027-01-01 12:00:00");
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::remove(out.c_str());
        const std::string err = home.path + "/err.txt";
        EXPECT_NE(
            runShell("'" MPX_RENDER_PATH "' '" + in + "' '" + out + "' --start 2>'" + err + "'", home.path),
            0);
        const std::vector<uint8_t> e = readFile(err);
        EXPECT_NE(std::string(e.begin(), e.end()).find("--start needs a time"), std::string::npos);
        EXPECT_FALSE(fileExists(out));
    }
    const Case taken[] = {{"UTC", "1970-01-01 00:00:00"},
                          {"UTC", "2099-12-31 23:59:59"},
                          {"BRV-5:30", "1970-01-01 00:00:00"},                    // before 1970 in UTC
                          {"BRV-1BRS,M3.5.0,M10.5.0/3", "2027-10-31 02:30:00"}};  // an hour that comes twice
    for (const Case& c : taken) {
        SCOPED_TRACE(std::string(c.zone) + " '" + c.start + "'");
        const Render r = render(home, exported, 1, c.zone, c.start);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(fileExists(r.out));
    }
}

}  // namespace
}  // namespace brevant
