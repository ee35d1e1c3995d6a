// Calendar arithmetic for the RDS clocks: the calendar fields of a moment
// and the time zone's offsets, looked up in a table that the thread making
// a clock fills from TZ.  A reading on the generating worker is arithmetic
// alone (no library call, no lock).
#pragma once

#include <array>
#include <cstdint>
#include <ctime>

namespace brevant {

// The calendar fields of `t` seconds since 1970 (UTC), offset by `offset`
// seconds east: tm_sec..tm_year, tm_wday, tm_yday and tm_gmtoff.
void rdsCalendar(int64_t t, int32_t offset, std::tm& out);

// Seconds from 1970-01-01 00:00 to the start of a calendar day (proleptic
// Gregorian; month 1..12, days past the month's end run on, as timegm's).
int64_t rdsDaySeconds(int year, int month, int day);

// The zone's offsets east of UTC over a span of time, as the C library
// reads TZ when the table is built.
class RdsZoneTable {
public:
    // Changes kept beyond the first offset (later ones keep the last).
    static constexpr int kChanges = 47;

    // The offsets from `from` to `to` (seconds since 1970, UTC), probed
    // every `step` seconds; a change between two probes is found to the
    // second.  Calls the C library: not on the generating worker.
    void build(int64_t from, int64_t to, int64_t step);
    // The offset at `t`; before the span the first, after it the last.
    int32_t offsetAt(int64_t t) const;
    int count() const { return count_; }

private:
    struct Change {
        int64_t from = 0;  // first second (UTC) of the offset
        int32_t offset = 0;
    };
    std::array<Change, kChanges + 1> changes_{};
    int count_ = 0;
};

}  // namespace brevant
