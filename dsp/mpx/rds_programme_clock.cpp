#include "dsp/mpx/rds_programme_clock.h"

#include <algorithm>
#include <cmath>

namespace brevant {

namespace {

constexpr int64_t kDay = 86400;
constexpr int64_t kHour = 3600;

int64_t floorDiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

bool leapYear(int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// The zone's offset east of UTC at `t`, as the C library reads TZ.
int32_t zoneOffset(int64_t t) {
    const std::time_t s = static_cast<std::time_t>(t);
    std::tm tm{};
    if (localtime_r(&s, &tm) == nullptr) return 0;
    return static_cast<int32_t>(tm.tm_gmtoff);
}

}  // namespace

void rdsCalendar(int64_t t, int32_t offset, std::tm& out) {
    const int64_t local = t + offset;
    const int64_t days = floorDiv(local, kDay);
    const int64_t second = local - days * kDay;
    // Days since 1970 to the proleptic Gregorian date, in eras of 400 years
    // that begin on 1 March.
    const int64_t z = days + 719468;
    const int64_t era = floorDiv(z, 146097);
    const int64_t dayOfEra = z - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t mp = (5 * dayOfYear + 2) / 153;
    const int64_t mday = dayOfYear - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    static constexpr int kBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    out = std::tm{};
    out.tm_sec = static_cast<int>(second % 60);
    out.tm_min = static_cast<int>(second / 60 % 60);
    out.tm_hour = static_cast<int>(second / 3600);
    out.tm_mday = static_cast<int>(mday);
    out.tm_mon = static_cast<int>(month - 1);
    out.tm_year = static_cast<int>(year - 1900);
    out.tm_wday = static_cast<int>(days + 4 - floorDiv(days + 4, 7) * 7);  // 1970-01-01 was a Thursday
    out.tm_yday = kBefore[month - 1] + static_cast<int>(mday) - 1 + (month > 2 && leapYear(year) ? 1 : 0);
    out.tm_gmtoff = offset;
}

RdsProgrammeClock::RdsProgrammeClock(std::time_t start, double lead, double span)
    : start_(static_cast<int64_t>(start)), lead_(lead) {
    ::tzset();
    // The offsets hour by hour from before the lead-in to past the end; a
    // change between two hours is found to the second.
    const int64_t from = start_ - static_cast<int64_t>(std::ceil(std::max(lead, 0.0))) - kHour;
    const int64_t to = start_ + static_cast<int64_t>(std::ceil(std::max(span, 0.0))) + kHour;
    zone_[0] = {from, zoneOffset(from)};
    zoneCount_ = 1;
    for (int64_t a = from; a < to && zoneCount_ < kZoneChanges; a += kHour) {
        const int64_t b = a + kHour;
        const int32_t next = zoneOffset(b);
        if (next == zone_[static_cast<size_t>(zoneCount_ - 1)].offset) continue;
        int64_t lo = a, hi = b;  // offset(lo) is the old one, offset(hi) the new
        while (hi - lo > 1) {
            const int64_t mid = lo + (hi - lo) / 2;
            if (zoneOffset(mid) == next)
                hi = mid;
            else
                lo = mid;
        }
        zone_[static_cast<size_t>(zoneCount_++)] = {hi, next};
    }
}

int32_t RdsProgrammeClock::offsetAt(int64_t t) const {
    int32_t offset = zone_[0].offset;
    for (int i = 1; i < zoneCount_ && zone_[static_cast<size_t>(i)].from <= t; ++i)
        offset = zone_[static_cast<size_t>(i)].offset;
    return offset;
}

void RdsProgrammeClock::streamAt(int64_t bits, int32_t pilotHz) {
    if (pilotHz <= 0 || bits <= bits_) return;
    if (pilotHz != pilot_) {
        // The part of a second gone so far, in units of the new pilot.
        streamRest_ = streamRest_ * pilotHz / pilot_;
        pilot_ = pilotHz;
    }
    // Each bit lasts 16 pilot periods.
    streamRest_ += 16 * (bits - bits_);
    streamSeconds_ += streamRest_ / pilot_;
    streamRest_ %= pilot_;
    bits_ = bits;
}

int64_t RdsProgrammeClock::seconds() const {
    const double inProgramme = static_cast<double>(streamSeconds_) - lead_ +
                               static_cast<double>(streamRest_) / static_cast<double>(pilot_);
    return start_ + static_cast<int64_t>(std::floor(inProgramme));
}

void RdsProgrammeClock::now(std::tm& utc, std::tm& local) {
    const int64_t t = seconds();
    rdsCalendar(t, 0, utc);
    rdsCalendar(t, offsetAt(t), local);
}

}  // namespace brevant
