/*
 * Holds the RDS texts as fixed zero-padded arrays behind sequence locks, so that getters return a
 * whole text, and flags the encoder's tables as stale when the multiplex rate or pilot changes.
 */
#include "core/rds/rds_data.h"

#include <cstring>

namespace brevant {

namespace {

// Null gives an all-zero text. A text of the full 8192 characters has no terminator, so fromText
// bounds its scan by the array size.
RdsData::Text toText(const char* text) {
    RdsData::Text t{};
    if (text) std::memcpy(t.data(), text, strnlen(text, RdsData::kTextChars));
    return t;
}

std::string fromText(const RdsData::Text& t) {
    return std::string(t.data(), strnlen(t.data(), t.size()));
}

}  // namespace

RdsData::RdsData() = default;

void RdsData::setPs(const char* text, bool /*sendNow*/, bool noStore) {
    if (!noStore) ps_.store(toText(text));
}

void RdsData::setRadioText(const char* text, bool /*sendNow*/, bool noStore) {
    if (!noStore) radioText_.store(toText(text));
}

std::string RdsData::getPs() const {
    return fromText(ps_.load());
}

std::string RdsData::getRadioText() const {
    return fromText(radioText_.load());
}

void RdsData::setDiStereo(bool stereo, bool store) {
    diStereoSent = stereo ? 1 : 0;
    if (store) diStereo = stereo ? 1 : 0;
}

void RdsData::setSampleRate(float rate) {
    sampleRate = rate;
    if (rate > 0.0f) sampleRateInverse = 1.0f / rate;
    const int32_t pilot = pilotHz;
    // setPilotFrequency raises no flag itself: a switch from 19000 to 31250 is noticed here, at
    // the next setSampleRate.
    if (!(rate == cachedRate.load()) || pilot != tablePilot_) {
        cachedRate = rate;
        tablePilot_ = pilot;
        tablesStale = 1;
    }
}

void setPilotFrequency(RdsData& rds, bool alternative) {
    const int32_t hz = alternative ? 31250 : 19000;
    rds.pilotHz = hz;
    rds.pilotHzFloat = static_cast<float>(hz);
    rds.pilotHzDouble = static_cast<double>(hz);
}

}  // namespace brevant
