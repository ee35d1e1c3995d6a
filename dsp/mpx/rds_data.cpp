/*
 * Keeps the RDS settings and texts for the scheduler and generates the pilot, stereo and RDS
 * carriers sample by sample. The setters write a live value and, unless told not to, a stored copy
 * that reloadFromSettings can replay. A change of rate or pilot, noticed by setSampleRate, or of
 * quadrature raises tablesStale, and takes effect in the tables once rebuildTables has run on the
 * generating thread. signalStep hands out finished samples from the ring while there are any;
 * otherwise it steps its own carriers and calls startBit after 16 pilot periods.
 */
#include "dsp/mpx/rds_data.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "dsp/mpx/rds_scheduler.h"

namespace brevant {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Zero-filled first and cut to 8,191 characters, so the result is always terminated; null gives an
// empty text.
RdsData::Text toText(const char* text) {
    RdsData::Text t{};
    if (text) std::memcpy(t.data(), text, strnlen(text, RdsData::kTextChars - 1));
    return t;
}

std::string fromText(const RdsData::Text& t) {
    return std::string(t.data(), strnlen(t.data(), t.size()));
}

}  // namespace

// The scheduler is declared last in the class, so the tables, ring and text stores it can reach
// through *this exist before it is built and outlive it.
RdsData::RdsData(bool readyRing)
    : stepTable_(kTableCapacity),
      pilotTable_(kTableCapacity),
      stereoSinTable_(kTableCapacity),
      stereoCosTable_(kTableCapacity),
      rdsCarrierTable_(kTableCapacity),
      shapeTable_(kShapeLength),
      ring_(readyRing ? kRingLength : 0),
      scheduler_(std::make_unique<RdsScheduler>(*this)) {
    bitSource = scheduler_.get();
}

// Defined here because the unique_ptr needs the complete RdsScheduler type, which the header only
// declares.
RdsData::~RdsData() = default;

void RdsData::setPs(const char* text, bool sendNow, bool noStore, bool rdsCoded) {
    const Text t = toText(text);
    const std::lock_guard<std::mutex> lock(textWriters_);
    // The file names go to the reader before the text is published, so a file is asked for before
    // the scheduler can meet the command naming it.
    files_.want(0, t.data());
    psLive_.store(LiveText{t, static_cast<uint8_t>(rdsCoded ? 1 : 0)});
    if (sendNow) psSendNow = 1;
    if (!noStore) ps_.store(t);
}

void RdsData::setRadioText(const char* text, bool sendNow, bool noStore, bool rdsCoded) {
    const Text t = toText(text);
    const std::lock_guard<std::mutex> lock(textWriters_);
    // Source 1 makes the name search read \+ as a tag command with a two-character type, which it
    // does not do for the PS.
    files_.want(1, t.data());
    radioTextLive_.store(LiveText{t, static_cast<uint8_t>(rdsCoded ? 1 : 0)});
    if (sendNow) radioTextSendNow = 1;
    if (!noStore) radioText_.store(t);
}

void RdsData::setRtEnabled(bool on, bool noStore) {
    if (!noStore) rtEnabled = on ? 1 : 0;
    live.rtOn = on ? 1 : 0;
}

void RdsData::setPi(int32_t code, bool noStore) {
    if (!noStore) pi = code;
    live.pi = code;
}

void RdsData::setPty(int32_t type, bool noStore) {
    if (!noStore) pty = type;
    live.pty = type;
}

void RdsData::setTp(bool on, bool noStore) {
    if (!noStore) tp = on ? 1 : 0;
    live.tp = on ? 1 : 0;
}

void RdsData::setTa(bool on, bool noStore) {
    if (!noStore) ta = on ? 1 : 0;
    live.ta = on ? 1 : 0;
}

void RdsData::setMs(bool on, bool noStore) {
    if (!noStore) music = on ? 1 : 0;
    live.ms = on ? 1 : 0;
}

void RdsData::setDiArtificialHead(bool on, bool noStore) {
    if (!noStore) artificialHead = on ? 1 : 0;
    live.artificialHead = on ? 1 : 0;
}

void RdsData::setDiCompressed(bool on, bool noStore) {
    if (!noStore) compressed = on ? 1 : 0;
    live.compressed = on ? 1 : 0;
}

void RdsData::setDiDynamicPty(bool on, bool noStore) {
    if (!noStore) dynamicPty = on ? 1 : 0;
    live.dynamicPty = on ? 1 : 0;
}

void RdsData::setAf(int32_t n, int32_t option, bool noStore) {
    if (n < 0 || n >= 25) return;
    if (!noStore) af[n] = option;
    live.af[n] = option;
}

void RdsData::reloadFromSettings() {
    const Text storedPs = ps_.load();
    const Text storedRt = radioText_.load();
    setPs(storedPs.data(), false, true);
    setRadioText(storedRt.data(), false, true);
    setRtEnabled(rtEnabled != 0, true);
    setPi(pi, true);
    setTp(tp != 0, true);
    setPty(pty, true);
    for (int32_t n = 0; n < 25; ++n) setAf(n, af[n], true);
    // The last flag here means store, the opposite of noStore in the other setters, so false also
    // leaves the mirror as it is.
    setDiStereo(diStereo != 0, false);
    setDiArtificialHead(artificialHead != 0, true);
    setDiCompressed(compressed != 0, true);
    setDiDynamicPty(dynamicPty != 0, true);
    setMs(music != 0, true);
    setTa(ta != 0, true);
}

void RdsData::getClockTimeText(ClockText& text, int32_t& length, bool* changed) {
    text = clockText_.load();
    text.back() = 0;
    length = static_cast<int32_t>(strnlen(text.data(), text.size()));
    // Reading and clearing are one step, so a group is reported by one fetch only; a fetch without
    // `changed` leaves the flag standing.
    if (changed) *changed = clockTextChanged_.exchange(0) != 0;
}

void RdsData::publishClockText(const char* text) {
    ClockText t{};
    std::memcpy(t.data(), text, strnlen(text, t.size() - 1));
    clockText_.store(t);
    clockTextChanged_ = 1;
}

void RdsData::publishOnAir(int source, const char* text, int32_t length) {
    OnAirText t{};
    // A negative length gives an empty text and one above 71 is cut, which keeps the last byte 0
    // as the terminator.
    std::memcpy(t.data(), text, static_cast<size_t>(std::clamp<int32_t>(length, 0, int32_t(t.size()) - 1)));
    onAir_[source & 1].store(t);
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
    // setPilotFrequency raises no flag itself; the comparison with tablePilot_ notices its change
    // on the next call. The negated equality makes a NaN rate count as changed.
    if (!(rate == cachedRate.load()) || pilot != tablePilot_) {
        cachedRate = rate;
        tablePilot_ = pilot;
        tablesStale = 1;
    }
}

void RdsData::setRdsPhase90(bool on) {
    if ((quadrature.load() != 0) == on) return;
    quadrature = on ? 1 : 0;
    tablesStale = 1;
}

// One bit lasts 16 pilot periods. At 192 kHz with a 19 kHz pilot that is 161.68 samples, rounded
// to 162, so i = 0 to 161 covers one sine period: positive in the first half of the bit, negative
// in the second.
float RdsData::biphaseShape(int i, float rate, int pilot) {
    const int samplesPerBit = static_cast<int>(static_cast<double>(rate) / pilot * 16.0 + 0.5);
    if (samplesPerBit <= 0) return 0.0f;
    return static_cast<float>(std::sin(kTwoPi * i / samplesPerBit));
}

void RdsData::rebuildTables(float rate) {
    const int32_t pilot = pilotHz;
    const int32_t quad = quadrature.load() != 0 ? 1 : 0;
    const uint8_t polar = polarStereo;
    phaseOffset_ = quad ? kTwoPi / 4.0 : 0.0;
    tablesStale = 0;
    const bool sameGrid = rate == builtRate_ && pilot == builtPilot_;
    if (sameGrid && quad == builtQuadrature_ && polar == builtPolar_) return;
    builtRate_ = rate;
    builtPilot_ = pilot;
    builtQuadrature_ = quad;
    builtPolar_ = polar;
    // Same rate and pilot: the tables keep their length, and the pilot and
    // stereo carrier go on without a jump in phase.
    if (!sameGrid) tableIndex_ = 0;

    // The tables repeat without a seam only if they hold whole pilot periods. For a whole rate,
    // rate / gcd samples do: 192,000 and 19,000 share 1,000, which gives 192 samples with 19
    // periods. A fractional rate or a period above kPeriodLimit leaves 0, which selects the phase
    // accumulator.
    tableLength_ = 0;
    const double whole = std::floor(static_cast<double>(rate));
    if (rate > 0.0f && whole == static_cast<double>(rate) && pilot > 0) {
        const int64_t r = static_cast<int64_t>(whole);
        const int64_t g = std::gcd(static_cast<int64_t>(pilot), r);
        if (g > 0 && r / g <= kPeriodLimit) tableLength_ = static_cast<int32_t>(r / g);
    }
    // A period above the table capacity keeps its tableLength_ but fills no carrier table;
    // signalStep then calls carrierAt for each sample.
    const int tabled = tableLength_ <= kTableCapacity ? tableLength_ : 0;
    for (int i = 0; i < tabled; ++i) {
        CarrierSample c;
        int32_t step = 0;
        carrierAt(i, c, step);
        const size_t k = static_cast<size_t>(i);
        pilotTable_[k] = c.pilot;
        stereoSinTable_[k] = c.stereoSin;
        stereoCosTable_[k] = c.stereoCos;
        rdsCarrierTable_[k] = c.rdsCarrier;
        stepTable_[k] = step;
    }
    // Filled beyond the end of a bit, where the sine repeats, because a bit ends on a pilot period
    // and can last a sample longer than the rounded length.
    for (int i = 0; i < kShapeLength; ++i) shapeTable_[static_cast<size_t>(i)] = biphaseShape(i, rate, pilot);
}

// Needs a whole built rate above 0, as a tableLength_ above 0 implies; the integer divisions below
// rely on it. All carriers are multiples of one angle, which keeps them locked to the pilot.
void RdsData::carrierAt(int i, CarrierSample& s, int32_t& step) const {
    const double rate = static_cast<double>(builtRate_);
    const int32_t pilot = builtPilot_;
    const double f = static_cast<double>(i) / rate * pilot;
    const double theta = kTwoPi * f;
    s.pilot = static_cast<float>(std::sin(theta));
    const double stereo = builtPolar_ ? theta : 2.0 * theta;
    s.stereoSin = static_cast<float>(std::sin(stereo));
    s.stereoCos = static_cast<float>(std::cos(stereo));
    s.rdsCarrier = static_cast<float>(std::sin(3.0 * theta + phaseOffset_));
    // Pilot periods that begin at this sample (whole periods counted exactly).
    const int64_t whole = static_cast<int64_t>(builtRate_);
    // At 192 kHz and 19 kHz, i = 10 gives 0 and i = 11 gives 1, so a pilot period begins at sample
    // 11. The -1 before sample 0 counts the period starting there, for 19 in 192 samples. The
    // product can pass 32 bits with long periods.
    const int64_t now = static_cast<int64_t>(i) * pilot / whole;
    const int64_t before = i == 0 ? -1 : static_cast<int64_t>(i - 1) * pilot / whole;
    step = static_cast<int32_t>(now - before);
}

size_t RdsData::tableBytes() const {
    return stepTable_.size() * sizeof(int32_t) +
           (pilotTable_.size() + stereoSinTable_.size() + stereoCosTable_.size() + rdsCarrierTable_.size() +
            shapeTable_.size()) *
               sizeof(float);
}

// Differential coding: a 1 flips the sign, a 0 keeps it. From state 0, the bits 1, 0, 1 give the
// signs +1, +1, -1. Until the first call bitSign_ is 0, and so is the symbol.
void RdsData::startBit() {
    const int bit = bitSource ? (bitSource->nextBit() & 1) : 0;
    diffState_ = static_cast<uint8_t>(diffState_ ^ bit);
    shapeIndex_ = 0;
    bitSign_ = diffState_ ? 1.0f : -1.0f;
}

CarrierSample RdsData::signalStep() {
    CarrierSample s;
    const int32_t r = ringRead_.load(std::memory_order_relaxed);
    // Samples from the ring bypass the local clock: phase, pilot count and bit position stand
    // still and go on from there once the ring is empty.
    if (r != ringWrite_.load(std::memory_order_acquire)) {
        s = ring_[static_cast<size_t>(r)];
        ringRead_.store((r + 1) & kRingMask, std::memory_order_release);
        return s;
    }
    const bool on = enabled.load() != 0;
    bool newBit = false;
    if (tableLength_ > 0) {
        // The index moves before the read, so after a reset to 0 the first sample is position 1,
        // and position 0 comes when the period wraps.
        if (++tableIndex_ >= tableLength_) tableIndex_ = 0;
        const size_t k = static_cast<size_t>(tableIndex_);
        CarrierSample c;
        int32_t step = 0;
        if (tableLength_ <= kTableCapacity) {
            c.pilot = pilotTable_[k];
            c.stereoSin = stereoSinTable_[k];
            c.stereoCos = stereoCosTable_[k];
            c.rdsCarrier = rdsCarrierTable_[k];
            step = stepTable_[k];
        } else {
            carrierAt(tableIndex_, c, step);
        }
        pilotCycleCount_ += step;
        if (pilotCycleCount_ >= 16) {
            pilotCycleCount_ = 0;
            newBit = true;
        }
        s.pilot = c.pilot;
        s.stereoSin = c.stereoSin;
        s.stereoCos = c.stereoCos;
        // While RDS is off, its carrier and symbol stay 0, but bits are still counted and fetched,
        // so the bit source keeps advancing.
        if (on) {
            s.rdsCarrier = c.rdsCarrier;
            s.rdsSymbol = shapeTable_[static_cast<size_t>(shapeIndex_)] * bitSign_;
            shapeIndex_ = (shapeIndex_ + 1) & (kShapeLength - 1);
        }
    } else {
        const int32_t pilot = pilotHz;
        // Before the first rebuildTables builtRate_ is -1 and sampleRate is used instead; without
        // a positive rate the phase stands still.
        const float rate = builtRate_ > 0.0f ? builtRate_ : sampleRate.load();
        if (rate > 0.0f) phase_ += kTwoPi * pilot / rate;
        if (phase_ > kTwoPi) {
            phase_ -= kTwoPi;
            if (++pilotCycleCount_ >= 16) {
                pilotCycleCount_ = 0;
                newBit = true;
            }
        }
        const double stereo = polarStereo.load() ? phase_ : 2.0 * phase_;
        s.pilot = static_cast<float>(std::sin(phase_));
        s.stereoSin = static_cast<float>(std::sin(stereo));
        s.stereoCos = static_cast<float>(std::cos(stereo));
        if (on) {
            s.rdsCarrier = static_cast<float>(std::sin(3.0 * phase_ + phaseOffset_));
            s.rdsSymbol = biphaseShape(shapeIndex_, rate, pilot) * bitSign_;
            ++shapeIndex_;
        }
    }
    // Done after the sample is formed, so the new sign and shape position 0 apply from the next
    // sample.
    if (newBit) startBit();
    return s;
}

bool RdsData::pushReady(const CarrierSample& s) {
    const int32_t w = ringWrite_.load(std::memory_order_relaxed);
    const int32_t next = (w + 1) & kRingMask;
    // One slot stays free to tell a full ring from an empty one, so it holds 262,143 samples at
    // most.
    if (ring_.size() == 0 || next == ringRead_.load(std::memory_order_acquire)) {
        ringDropped_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    ring_[static_cast<size_t>(w)] = s;
    // The release store makes the sample visible to the reader before the index that announces it.
    ringWrite_.store(next, std::memory_order_release);
    return true;
}

// In the alternative mode the stereo carrier runs at the pilot frequency itself, so polarStereo
// and the pilot values have to change together.
void setPilotFrequency(RdsData& rds, bool alternative) {
    const int32_t hz = alternative ? 31250 : 19000;
    rds.polarStereo = alternative ? 1 : 0;
    rds.pilotHz = hz;
    rds.pilotHzFloat = static_cast<float>(hz);
    rds.pilotHzDouble = static_cast<double>(hz);
}

}  // namespace brevant
