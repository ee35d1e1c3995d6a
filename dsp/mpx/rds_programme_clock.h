// The clock of a programme rendered off line: a start moment plus the bit
// stream's position, so that the clock-time groups and the texts' time
// variables follow the programme rather than the wall clock, and the same
// render gives the same stream.  The zone's offsets over the programme are
// worked out when the clock is made, from TZ as the system clock reads it;
// a reading on the generating worker is arithmetic alone (no library call,
// no lock).
#pragma once

#include <cstdint>
#include <ctime>

#include "dsp/mpx/rds_calendar.h"
#include "dsp/mpx/rds_scheduler.h"

namespace brevant {

class RdsProgrammeClock : public RdsClock {
public:
    // `start` (seconds since 1970, UTC) is the time at stream position
    // `lead` seconds; the zone's changes are looked up over `span` seconds
    // from the start.
    RdsProgrammeClock(std::time_t start, double lead, double span);

    void streamAt(int64_t bits, int32_t pilotHz) override;
    void now(std::tm& utc, std::tm& local) override;

    // The programme's time at the last stream position (whole seconds).
    int64_t seconds() const;

private:
    int64_t start_ = 0;
    double lead_ = 0.0;
    // Stream time: whole seconds and the rest in units of 1 / pilot_ s.
    int64_t streamSeconds_ = 0;
    int64_t streamRest_ = 0;
    int64_t bits_ = 0;
    int32_t pilot_ = 19000;
    RdsZoneTable zone_;
};

}  // namespace brevant
