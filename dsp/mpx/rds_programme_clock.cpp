#include "dsp/mpx/rds_programme_clock.h"

#include <algorithm>
#include <cmath>

namespace brevant {

namespace {

constexpr int64_t kHour = 3600;

}  // namespace

RdsProgrammeClock::RdsProgrammeClock(std::time_t start, double lead, double span)
    : start_(static_cast<int64_t>(start)), lead_(lead) {
    ::tzset();
    // The offsets hour by hour from before the lead-in to past the end; a
    // change between two hours is found to the second.
    const int64_t from = start_ - static_cast<int64_t>(std::ceil(std::max(lead, 0.0))) - kHour;
    const int64_t to = start_ + static_cast<int64_t>(std::ceil(std::max(span, 0.0))) + kHour;
    zone_.build(from, to, kHour);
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
    rdsCalendar(t, zone_.offsetAt(t), local);
}

}  // namespace brevant
