/*
 * Keeps the device slots (0, 1 and 4 are outputs, 2 and 3 inputs) in step with the settings and
 * feeds blocks to the outputs. pollStatus compares the settings with their `reported` copies and
 * raises `changed`; restartDevices then closes the slots and opens the wanted ones from those
 * copies. Code that uses a slot's device brackets itself with enterSlot and leaveSlot, and
 * closeSlot waits for such use to end before it stops the device. For slot 4, pushOutput may first
 * run the block through the resampler bank, whose ratio follows the player's fill.
 */
#include "core/soundcard_set.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "core/audio_player.h"
#include "core/audio_recorder.h"
#include "platform/log/error_state.h"

namespace brevant {

// Puts the loop back to its starting values. `lastCallSeconds` at 0 makes the next track, when it
// runs on the wall clock, see a long pause and start with the gain factor at 2 instead of the 1
// set here.
void ResamplerBank::reset() {
    baseGain = 0.005f;
    mode = 0;
    active = 0;
    drift = 0.0f;
    gainFactor = 1.0f;
    count = 16;
    fastGain = 0.1f;
    limit = 0.01f;
    clockLimit = 0.001f;
    target = 0.0f;
    for (auto& r : ratios) r = 1.0f;
    clockStart = 0;
    clockFrames = 0;
    lastFill = 0.0f;
    bestDeviation = 2.0f;
    lastDeviation = 0.0f;
    locked = 0;
    warmUp = 1;
    historyIndex = 0;
    fillHistory.fill(0.0f);
    ratioHistory.fill(0.0f);
    historyCount = 0;
    blockCount = 0;
    // The converters are not touched here; the flag makes the next track configure them.
    reconfigure = 1;
    seconds = 0.0f;
    lastCallSeconds = 0;
    settleCount = 0;
    lastTarget = 0.0f;
    appliedHalfWidth = 0;
    // Has to come last: it replaces the zeros in `fillHistory` with the neutral 0.5.
    restartHistories();
}

// Fills the histories with neutral values: 1 for ratios, 0.5 for fills. `valueHistory` and the
// current sorted copy must hold the same set of values, because track finds the leaving value in
// the sorted copy by exact comparison; so both are filled together. `historyIndex` stays where it
// is.
void ResamplerBank::restartHistories() {
    valueHistory.fill(1.0f);
    for (auto& s : sortedValues) s.fill(1.0f);
    sortedCurrent = 0;
    fillHistory.fill(0.5f);
    appliedHistory.fill(1.0f);
    historyFull = false;
    warmUp = 1;
}

namespace {

int64_t wallSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// One step of the rate loop per block: turns the output's fill into a raw ratio, smooths it over
// the last 1024 calls, and sets the converters of the first `channelCount` channels to the result
// times the limited clock ratio. Returns how many outputs channel 0 will give for `frames` inputs.
// It must run before the block is pushed, so that the block is converted at the new ratio.
int ResamplerBank::track(float rate, int frames, int channelCount, float fill, float latency,
                         float clockRatio) {
    constexpr int H = 1024;
    const int n = std::clamp(channelCount, 1, kChannels);
    // 1. Half-width.
    const int wanted = std::max(2, count.load());
    // A changed `count` is noticed by comparison and needs no flag. All channels are configured,
    // not just the `n` in use, so a later call with more channels finds them ready.
    if (reconfigure.load() || wanted != appliedHalfWidth) {
        appliedHalfWidth = wanted;
        for (Resample& r : channels) r.configure(rate, rate, wanted);
        reconfigure = 0;
    }
    // 2-3. Audio time, and a restart after a pause or a clock going back.
    seconds += static_cast<float>(frames) / std::max(1.0f, rate);
    const int64_t now = clock ? clock() : wallSeconds();
    // The clock counts whole seconds, so one second backwards is tolerated. A gap of more than 10
    // s means the old fills say nothing about the present, and the loop starts over with full
    // gain.
    if (now - lastCallSeconds > 10 || now < lastCallSeconds - 1) {
        seconds = 0.0f;
        gainFactor = 2.0f;
        settleCount = 0;
        bestDeviation = 2.0f;
        restartHistories();
    }
    lastCallSeconds = now;
    // 4. Fill, with its change over the history as a lead term.
    const int i = std::clamp(historyIndex.load(), 0, H - 1);
    // A fill that is not finite would stay in the histories for 1024 calls and spoil every sum
    // made from them, so it is replaced here.
    float e = std::isfinite(fill) ? fill : 0.5f;
    const float oldFill = fillHistory[static_cast<size_t>(i)];
    fillHistory[static_cast<size_t>(i)] = e;
    // Until the index has wrapped, the oldest entry may still be a filler and not a measured fill,
    // so the change over the history is not used.
    if (historyFull) {
        float t = e - oldFill;
        // The lead term fades in over one pass: its weight is i / 1024, so 0 at index 0 and 0.5 at
        // index 512, and the flag drops at index 1023.
        if (warmUp.load()) {
            t *= static_cast<float>(i) / H;
            if (i == H - 1) warmUp = 0;
        }
        // Scales the change by how much of the correction applied one history length ago is still
        // applied. With 1.004 then and 1.001 now the weight is 0.25; a correction that has changed
        // sides gives 0. A past ratio within 1e-6 of 1 would make the division meaningless and is
        // left out.
        const float u = appliedHistory[static_cast<size_t>(i)];
        if (std::fabs(u - 1.0f) > 1e-6f)
            t *= std::clamp((appliedHistory[static_cast<size_t>((i + H - 1) % H)] - 1.0f) / (u - 1.0f), 0.0f,
                            1.0f);
        e += 0.5f * t;
    }
    // 5. A new target restarts the gain schedule.
    const float tgt = target.load();
    // Old deviations were measured against the old target, so the best one is forgotten and the
    // gain goes back to full. The histories stay.
    if (tgt != lastTarget) {
        lastTarget = tgt;
        gainFactor = 2.0f;
        bestDeviation = 2.0f;
    }
    // 6. The raw value replaces the oldest one in the sorted copy.
    const float v = std::clamp(2.0f * e - tgt / std::max(1e-6f, latency), 0.5f, 2.0f);
    {
        // Moves from one sorted array to the other in a single pass, which avoids sorting 1024
        // values per block: the value leaving the ring is skipped and `v` is inserted before the
        // first larger one.
        const float leaving = valueHistory[static_cast<size_t>(i)];
        const auto& from = sortedValues[static_cast<size_t>(sortedCurrent)];
        auto& to = sortedValues[static_cast<size_t>(sortedCurrent ^ 1)];
        bool placed = false, dropped = false;
        int k = 0;
        for (int j = 0; j < H; ++j) {
            const float x = from[static_cast<size_t>(j)];
            // Only the first match is dropped, so equal values keep their right number of copies.
            // The comparison may be exact because both arrays received the very same float.
            if (!dropped && x == leaving) {
                dropped = true;
                continue;
            }
            // The value goes in ahead of `x`, and `x` is still copied below. Leaving out that
            // second step would lose an entry with each insertion.
            if (!placed && x > v) {
                to[static_cast<size_t>(k++)] = v;
                placed = true;
            }
            if (k < H) to[static_cast<size_t>(k++)] = x;
        }
        // Reached when no remaining value is larger than `v`: it belongs at the end.
        if (!placed && k < H) to[static_cast<size_t>(k++)] = v;
        while (k < H) to[static_cast<size_t>(k++)] = v;  // a leaving value not found keeps the length
        sortedCurrent ^= 1;
        valueHistory[static_cast<size_t>(i)] = v;
    }
    // 7. Trimmed mean around the median.
    const auto& sorted = sortedValues[static_cast<size_t>(sortedCurrent)];
    // Averages the 206 middle values, indices 409 to 614; the factor below is 1 / 206. Single
    // outliers in the fill readings sit at the ends of the sorted array and do not count.
    float L = 0.0f;
    for (int j = 409; j <= 614; ++j) L += sorted[static_cast<size_t>(j)];
    L *= 0.004854369f;
    // 8. Next index.
    const int next = (i + 1) % H;
    historyIndex = next;
    // The first wrap after a restart enables the lead term; the flag then stays set until the
    // histories are restarted.
    if (next == 0) historyFull = true;
    // 9. The mean keeps L on its side.
    double q = 0.0;
    // Summed in double and afresh on each call, so no rounding error builds up as it would in a
    // running sum.
    for (int j = 0; j < H; ++j) q += valueHistory[static_cast<size_t>(j)];
    const float Q = static_cast<float>(q / H);
    // The trimmed mean may not lie further from 1 than the plain mean, and becomes 1 if the plain
    // mean is on the other side. With L = 1.05 and Q = 1.02 the result is 1.02; with Q = 0.99 it
    // is 1.
    if (L > 1.0f) L = std::min(L, std::max(1.0f, Q));
    if (L < 1.0f) L = std::max(L, std::min(1.0f, Q));
    // 10-11. The applied ratio.
    const float S = (L < 1.0f && v > 1.0f) || (v < 1.0f && L > 1.0f) ? 1.0f : L;
    // Blend between the two gains: 0 is `baseGain`, 1 is `fastGain`. A gain factor of 2 gives 1;
    // at 1.1 the root pulls 0.1 down to about 0.045, so the fast part fades sooner than the factor
    // itself.
    float X = gainFactor.load() - 1.0f;
    X *= std::sqrt(std::clamp(2.0f * X, 0.0f, 1.0f));
    const float U = baseGain.load();
    // The correction grows with the square of the deviation. For S = 1.1 with the reset gains, the
    // full fast gain 0.1 gives 1 + 0.1 x 0.1 x 0.1 = 1.001, while the base gain 0.005 gives only
    // 1.00005.
    float R = (S - 1.0f) * (std::max(S, 1.0f / S) - 1.0f) * ((1.0f - X) * U + X * fastGain.load()) + 1.0f;
    // Linear correction that R may not fall short of, since the quadratic one nearly vanishes
    // close to 1. For L = 1.1 it is 1.0005: it takes over from the settled 1.00005 above, but not
    // from the fast 1.001.
    const float W = (L - 1.0f) * U + 1.0f;
    if (L > 1.0f) R = std::max(R, W);
    if (L < 1.0f) R = std::min(R, W);
    const float lim = std::max(0.0f, limit.load());
    // The bounds are reciprocal, so speeding up and slowing down are limited alike: a limit of
    // 0.01 allows 0.990 to 1.01.
    R = std::clamp(R, 1.0f / (1.0f + lim), 1.0f + lim);
    appliedHistory[static_cast<size_t>(i)] = R;
    // 12-13. The converters' ratio.
    const float cl = std::max(0.0f, clockLimit.load());
    // The unlimited clock ratio is kept apart from the limited one, because both are reported in
    // `ratios` below.
    const float d = std::isfinite(clockRatio) ? clockRatio : 1.0f;
    const float dd = std::clamp(d, 1.0f / (1.0f + cl), 1.0f + cl);
    // A ratio above 1, from a fill that is too high, lowers the output rate so that fewer samples
    // reach the player: 1.001 at 48000 Hz gives about 47952 Hz. The clamp holds whatever the two
    // limits are set to.
    const float Z = rate / std::clamp(R * dd, 0.5f, 2.0f);
    for (int c = 0; c < n; ++c) channels[static_cast<size_t>(c)].setRatio(rate, Z);
    ratios[0] = L;
    ratios[1] = R;
    ratios[2] = d;
    ratios[3] = dd;
    // 14. The gain factor shrinks as the loop settles.
    // The count stops at 2049: run on, it would overflow after months on air.
    if (seconds > 20.0f && (settleCount > 2048 || ++settleCount > 2048)) {
        // Deviation as a factor of at least 1 on either side: L = 0.8 counts as 1.25. After a
        // restart both the factor and the best deviation are 2, so the factor becomes 1.25 here
        // and follows the smallest deviation seen; it does not rise again before the next restart.
        const float m = std::max(L, 1.0f / L);
        if (bestDeviation.load() > m) {
            gainFactor = gainFactor.load() * m / bestDeviation.load();
            bestDeviation = m;
        }
    }
    return channels[0].countOutputs(frames);
}

namespace {

// Copies at most 127 characters and clears the rest, so `out` is terminated and holds no
// leftovers. For an empty message it returns false and leaves `out` as it was.
bool copyMessage(const char* stored, char (&out)[128]) {
    if (stored[0] == '\0') return false;
    const size_t n = strnlen(stored, 127);
    std::memcpy(out, stored, n);
    std::memset(out + n, 0, sizeof out - n);
    return true;
}

}  // namespace

bool streamMessage(const StreamSlotState& slot, char (&out)[128]) {
    return copyMessage(slot.message, out);
}

bool deviceMessage(const WaveDeviceState& device, char (&out)[128]) {
    return copyMessage(device.message, out);
}

// An open device with nothing pending counts as stalled only once something has been pending; a
// device just opened would otherwise be reported at once. More than 10 hangs also count, and set
// state 2.
bool pollDeviceStall(WaveDeviceState& d) {
    if (d.pending > 0) d.seen = 1;
    const bool open = d.open != 0;
    const bool stalled = open && d.pending == 0 && d.seen != 0;
    const bool hung = open && d.hangs > 10;
    if (hung) d.state = 2;
    return stalled || hung;
}

SoundcardSet::SoundcardSet() : resampled_(ResamplerBank::kChannels, static_cast<size_t>(kPlaneFrames), 0) {
    for (auto& a : activity) a = std::make_unique<SlotActivity>();
    for (int s = 0; s < kSlots; ++s) {
        openMarks[s][0] = 1;
        openMarks[s][1] = 1;
    }
    std::strcpy(slotTexts[0], kDefaultStreamCommand);
    std::strcpy(slotTexts[4], kDefaultStreamCommand);
    // The default commands are published as well, because publishStreamTexts starts from the
    // published set and would otherwise lose them at the first change. Taking over the version
    // spares the first poll a needless copy.
    std::memcpy(publishSpare_->text, slotTexts, sizeof slotTexts);
    published_.store(*publishSpare_);
    takenTexts_ = published_.version();
    resetLevels();
    setDefaults();
    resampler.count = 6;
    lastByte = 0;
}

// The raw pointers are cleared before the objects they point to are destroyed.
SoundcardSet::~SoundcardSet() {
    wakeEvent.set();
    // Each device stops itself as it goes.
    for (int s = 0; s < kSlots; ++s) {
        players[s] = nullptr;
        recorders[s] = nullptr;
        ownedRecorders_[s].reset();
        ownedPlayers_[s].reset();
    }
}

void SoundcardSet::resetLevels() {
    static constexpr float kLevels[3] = {0.70794576f, 0.5f, 1.0f};  // -3 dB, -6 dB, 0 dB
    for (int i = 0; i < 3; ++i) {
        level[i] = kLevels[i];
        secondLevel[i] = kLevels[i];
        secondLevelOn[i] = 0;
    }
    fillTargets[0] = 1.0f;
    fillTargets[1] = 0.08f;
    lowMarks[0] = 0.0f;
    lowMarks[1] = 0.0f;
    // 2 is the top of the scale (twice the player's fill) and switches the high mark off:
    // trackOutputFill tests it only below 1.9995.
    for (auto& h : highMarks) h = 2.0f;
    monitorGain = 1.0f;
    for (int s = 0; s < kSlots; ++s) {
        fillWatch[s] = 0;
        onDriver[s] = 0;
    }
    restartScore = 0;
    slot0Delay = 0;
    invert = 0;
    noResampling = 0;
    delayedChannel = 1;
    std::memset(measureFlags, 0, sizeof measureFlags);
    measureCounters[0] = 0;
    measureCounters[1] = 0;
    std::memset(measureRows, 0, sizeof measureRows);
}

void SoundcardSet::setDefaults() {
    static constexpr int32_t kPairs[kSlots][2] = {{-1, -1}, {-1, -1}, {0, 1}, {-1, -1}, {0, 1}};
    static constexpr int32_t kDevices[kSlots] = {-2, -2, -1, -1, -1};
    blockBytes = 32;
    forceRestart = 1;
    freshOpen = 1;
    for (int s = 0; s < kSlots; ++s) {
        channelPair[s][0] = kPairs[s][0];
        channelPair[s][1] = kPairs[s][1];
        device[s] = kDevices[s];
        rate[s] = 44100;
        // Values no setting has: the next poll sees every slot as changed.
        reportedLatency[s] = -1.0f;
        reportedDevice[s] = -3;
        reportedRate[s] = -1;
        previousWave[s] = 0;
        allowed[s] = 1;
        hasChannels[s] = 0;
        reportedTexts[s][0] = '\0';
        reportedStreamTexts[s][0] = '\0';
        for (int k = 0; k < 2; ++k) {
            activePair[s][k] = -1;
            reportedPair[s][k] = -1;
        }
    }
    // With no devices owned yet, this marks the slots as closed by name code and leaves them open
    // to enterSlot.
    for (int s = 0; s < kSlots; ++s) closeSlot(s);
}

namespace {

bool isInput(int slot) {
    return slot == 2 || slot == 3;
}

}  // namespace

// A null entry keeps that slot's published text. The set is published as a whole, so the current
// one is loaded first and only differing texts are replaced; longer texts are cut to `kTextChars`
// - 1.
void SoundcardSet::publishStreamTexts(const char* const (&texts)[kSlots]) {
    StreamTexts& t = *publishSpare_;
    published_.loadInto(t);
    bool changed = false;
    for (int s = 0; s < kSlots; ++s) {
        if (texts[s] == nullptr) continue;
        const size_t n = strnlen(texts[s], kTextChars - 1);
        // The terminator test catches a stored text that merely begins with the new one: "abc"
        // against a stored "abcd" matches for three characters but is a change.
        if (std::strncmp(t.text[s], texts[s], n) == 0 && t.text[s][n] == '\0') continue;
        std::memset(t.text[s], 0, kTextChars);
        std::memcpy(t.text[s], texts[s], n);
        changed = true;
    }
    // Unchanged texts leave the polls nothing to take.
    if (changed) published_.store(t);
}

// The version is read before the texts. If a newer set is stored in between, the older number is
// remembered and the next poll simply takes the texts again; the other order could miss a set.
void SoundcardSet::takeStreamTexts() {
    const uint32_t v = published_.version();
    if (v == takenTexts_) return;
    // A store under way: the next poll takes it.
    if (!published_.tryLoadInto(*takeSpare_)) return;
    std::memcpy(slotTexts, takeSpare_->text, sizeof slotTexts);
    takenTexts_ = v;
}

// Registers the caller as a user of the slot's device; each true must be matched by one leaveSlot.
// The count goes up before `closing` is read, while closeSlot sets `closing` before it reads the
// count, so at least one side sees the other and a device is not stopped under a user who got in.
bool SoundcardSet::enterSlot(int slot) {
    if (slot < 0 || slot >= kSlots) return false;
    busy[slot].fetch_add(1);
    if (closing[slot].load() == 0) return true;
    busy[slot].fetch_sub(1);
    return false;
}

void SoundcardSet::leaveSlot(int slot) {
    busy[slot].fetch_sub(1);
}

// Bars new users, waits about `kCloseWaitMs` ms for present ones, then stops the device. The
// object is kept for reuse, and the slot stays barred until startSoundCards opens it again. The
// name code -2 is what slotOpen reads as closed.
void SoundcardSet::closeSlot(int slot) {
    if (slot < 0 || slot >= kSlots) return;
    nameCode[slot] = -2;
    active[slot] = 0;
    closing[slot].store(1);
    for (int i = 0; i < kCloseWaitMs && busy[slot].load() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (busy[slot].load() != 0) {
        // Still in use: stopping it now would pull the device from under its
        // mover.  The slot stays closed; a later close stops it.
        if (!stopPending[slot]) {
            // The error is raised once per stuck close; further attempts that also fail stay
            // silent until one has succeeded.
            stopPending[slot] = 1;
            set_last_message(kCloseStuckMessage);
            flag_error();
        }
        return;
    }
    stopSlot(slot);
    stopPending[slot] = 0;
    // A slot without a device of the set's own has nothing to keep from
    // its movers.
    if (!ownedPlayers_[slot] && !ownedRecorders_[slot]) closing[slot].store(0);
}

void SoundcardSet::stopSlot(int slot) {
    if (isInput(slot)) {
        if (ownedRecorders_[slot]) ownedRecorders_[slot]->stop();
    } else if (ownedPlayers_[slot]) {
        ownedPlayers_[slot]->stop();
    }
}

// True for an open player whose device is gone or that has more than 10 stalls. The caller turns
// this into a restart.
bool SoundcardSet::playerStalled(int slot) {
    AudioPlayer* p = ownedPlayers_[slot].get();
    if (p == nullptr || !p->isOpen()) return false;
    if (!p->deviceGone() && p->stalls.load() <= 10) return false;
    p->setHangupCountdown(2);
    return true;
}

// Compares each slot's settings with the copies from the last poll, updates the copies and returns
// whether a restart is due. `changed` is only ever raised here and stays up until restartDevices
// clears it, so a change is not lost if the restart comes several polls later.
bool SoundcardSet::pollStatus(int64_t nowMs) {
    takeStreamTexts();
    // Latency changes are acted on only when the last restart is more than `kStaleMs` ago, so a
    // value being moved does not restart the devices at each step. The reported copy is left alone
    // until then, and the difference is still found later.
    const bool stale = nowMs - lastRestart.load() > kStaleMs;
    if (forceRestart) freshOpen = 1;
    const bool force = forceRestart.exchange(0) != 0;
    allowed[1] = 1;
    bool mark = false;
    for (int j = 0; j < kSlots; ++j) {
        int32_t pair[2] = {-1, -1};
        if (devicesEnabled && enabled[j]) {
            pair[0] = channelPair[j][0];
            pair[1] = channelPair[j][1];
        }
        if (pair[0] != reportedPair[j][0] || pair[1] != reportedPair[j][1]) {
            reportedPair[j][0] = pair[0];
            reportedPair[j][1] = pair[1];
            mark = true;
        }
        // A slot with a channel pair is not opened as a wave device: `wave` below is false for it
        // and restartDevices passes it over.
        hasChannels[j] = pair[0] >= 0;
        const float lat = latency[j];
        if (stale && hasChannels[j] && lat != reportedLatency[j]) {
            reportedLatency[j] = lat;
            mark = true;
        }
        const bool on = enabled[j] && allowed[j];
        const bool wave = on && !hasChannels[j];
        const int32_t dev = device[j];
        // The text matters only while the slot's device is the stream entry; editing it with a
        // wave device selected causes no restart.
        const bool textChanged = isStreamDevice(isInput(j) ? 0 : 1, dev) &&
                                 std::strncmp(slotTexts[j], reportedStreamTexts[j], kTextChars - 1) != 0;
        if (!force && wave == (previousWave[j] != 0) && rate[j] == reportedRate[j] &&
            dev == reportedDevice[j] && (lat == reportedLatency[j] || !stale) && on == (wanted[j] != 0) &&
            !textChanged)
            continue;
        reportedRate[j] = rate[j].load();
        reportedDevice[j] = dev;
        reportedLatency[j] = lat;
        previousWave[j] = wave;
        wanted[j] = on;
        std::memset(reportedStreamTexts[j], 0, kTextChars);
        std::memcpy(reportedStreamTexts[j], slotTexts[j], strnlen(slotTexts[j], kTextChars - 1));
        const char* text = nullptr;
        if (isInput(j)) {
            if (ownedRecorders_[j]) text = ownedRecorders_[j]->statusText();
        } else if (ownedPlayers_[j]) {
            text = ownedPlayers_[j]->statusText();
        }
        // The status text is saved now, because the restart that follows will reopen the device.
        std::memset(reportedTexts[j], 0, kTextChars);
        if (text != nullptr) std::memcpy(reportedTexts[j], text, strnlen(text, kTextChars - 1));
        mark = true;
    }
    for (int j : {0, 1, 4})
        if (ownedPlayers_[j] && ownedPlayers_[j]->isVlcOutput())
            streamCounters[j][0] = ownedPlayers_[j]->streamOverflows.load();
    // A stream input is stalled above 30 failed reads, a wave input above 10.
    for (int j : {2, 3})
        if (ownedRecorders_[j] && ownedRecorders_[j]->detectStall()) mark = true;
    for (int j : {4, 0})
        if (playerStalled(j)) mark = true;
    if (mark) changed = 1;
    return changed != 0;
}

// Does nothing unless a poll found a change. The flag is cleared first, so a change noted during
// the restart leads to another one. All slots are closed before the first is opened, so a device
// can move from one slot to another.
void SoundcardSet::restartDevices(int64_t nowMs) {
    if (!changed) return;
    changed = 0;
    for (int j = 0; j < kSlots; ++j) closeSlot(j);
    restartNotice[0] = 1;
    restartNotice[1] = 1;
    for (int j = 0; j < kSlots; ++j)
        for (int k = 0; k < 2; ++k) activePair[j][k] = reportedPair[j][k].load();
    const bool fresh = freshOpen != 0;
    for (int j = 0; j < kSlots; ++j)
        if (wanted[j] && !hasChannels[j] && allowed[j]) startSoundCards(j, j == 1, fresh);
    const int32_t r = rate[2];
    // Follows the rate of slot 2: 44100 gives 128, 96000 gives 256 and 192000 gives 512.
    blockBytes = 4 * (r <= 50000 ? 32 : r <= 100000 ? 64 : 128);
    freshOpen = 0;
    lastRestart = nowMs;
    restarts = restarts.load() + 1;
}

// Opens one slot from the `reported` copies, not the live settings, so it uses exactly what the
// poll saw. The player or recorder is made on first use and reused afterwards. Expects closeSlot
// to have run before; returns whether the device opened.
bool SoundcardSet::startSoundCards(int slot, bool secondOutput, bool fresh) {
    if (slot < 0 || slot >= kSlots) return false;
    openMarks[slot][0] = 1;
    openMarks[slot][1] = 1;
    // The stream output's drops since its last open, now that it is stopped.
    if (!isInput(slot) && ownedPlayers_[slot] && !stopPending[slot])
        streamCounters[slot][0] = ownedPlayers_[slot]->streamOverflows.exchange(0);
    // The counts and restart reasons of the run just ended are moved aside and cleared for the new
    // one. statusText uses the noted flags to say why the stream was restarted.
    streamCounters[slot][2] = streamCounters[slot][0].exchange(0);
    streamCounters[slot][3] = streamCounters[slot][1].exchange(0);
    overflowNoted[slot] = overflowRestart[slot].exchange(0) || streamCounters[slot][2] > 0;
    underflowNoted[slot] = underflowRestart[slot].exchange(0) || streamCounters[slot][3] > 0;
    for (auto& c : openCounters[slot]) c = 0;
    // A device a mover still held at its close was never stopped: it is
    // not opened over.
    if (stopPending[slot]) return false;
    bool opened = false;
    const int32_t dev = reportedDevice[slot];
    if (isInput(slot)) {
        if (!ownedRecorders_[slot]) {
            ownedRecorders_[slot] = std::make_unique<AudioRecorder>(activity[slot].get());
            recorders[slot] = ownedRecorders_[slot].get();
        }
        // Set when slot 0 or 4 is wanted with a latency below 0.4; the input is then told to use
        // small headers.
        const bool smallHeaders =
            (wanted[0] && reportedLatency[0] < 0.4f) || (wanted[4] && reportedLatency[4] < 0.4f);
        if (isStreamDevice(0, dev)) {
            opened = ownedRecorders_[slot]->openStreamInput(streams_->streamInput(),
                                                            reportedStreamTexts[slot], fresh);
        } else {
            std::shared_ptr<WaveInDevice> d = source_ ? source_->input(dev) : nullptr;
            opened = ownedRecorders_[slot]->openWaveInput(std::move(d), reportedRate[slot], 2, 16,
                                                          5.0f + reportedLatency[slot], smallHeaders, fresh);
        }
    } else {
        // Must come before the player of slot 4 is opened.
        if (slot == 4) prepareRateMatching();
        if (!ownedPlayers_[slot]) {
            ownedPlayers_[slot] = std::make_unique<AudioPlayer>(activity[slot].get());
            players[slot] = ownedPlayers_[slot].get();
        }
        if (isStreamDevice(1, dev)) {
            opened = ownedPlayers_[slot]->openStreamOutput(
                streams_->streamOutput(), reportedStreamTexts[slot], reportedRate[slot], fresh);
        } else {
            std::shared_ptr<WaveOutDevice> d = source_ ? source_->output(dev) : nullptr;
            opened = ownedPlayers_[slot]->openWaveOutput(std::move(d), reportedRate[slot], 2, 16,
                                                         reportedLatency[slot], fresh, secondOutput);
        }
    }
    const std::string name = sound_card_name(isInput(slot) ? 0 : 1, dev);
    // Set even if the open failed, so slotOpen tells that the slot was started, and `active`
    // whether its device runs. A device without a name gets -1, distinct from the closed mark -2.
    nameCode[slot] = name.empty() ? -1 : packNameCode(name);
    active[slot] = opened;
    // Movers may use the slot's device again.
    closing[slot].store(0);
    return opened;
}

// Gives the device's own text, extended by the device name if the slot is not active; with no such
// text, the noted reason for the last restart. Returns false, with `out` untouched, if there is
// nothing to say. On true all 128 bytes are defined.
bool SoundcardSet::statusText(int slot, char (&out)[128]) const {
    if (slot < 0 || slot >= kSlots) return false;
    const char* text = nullptr;
    if (isInput(slot)) {
        if (ownedRecorders_[slot]) text = ownedRecorders_[slot]->statusText();
    } else if (ownedPlayers_[slot]) {
        text = ownedPlayers_[slot]->statusText();
    }
    if (text != nullptr && text[0] != '\0' && !active[slot]) {
        // A device that did not open: the text names it.
        const std::string name = sound_card_name(isInput(slot) ? 0 : 1, reportedDevice[slot]);
        if (!name.empty()) {
            std::snprintf(out, sizeof out, "%.*s Device: %s", 100, text, name.c_str());
        } else {
            // A number the list does not hold: the slot and the number,
            // with as much of the text as fits before them.
            static constexpr const char* kSlotNames[kSlots] = {"normal output", "low latency output", "input",
                                                               "input 2", "FM output"};
            char named[64];
            const int n = std::snprintf(named, sizeof named, " Device: %s %d (not listed)", kSlotNames[slot],
                                        static_cast<int>(reportedDevice[slot]));
            // The ending has priority over the text. For slot 2 and device 7 the ending takes 29
            // characters, which leaves 98 for the text; more than 100 are not used in any case.
            std::snprintf(out, sizeof out, "%.*s%s", std::clamp(127 - n, 0, 100), text, named);
        }
        const size_t n = strnlen(out, sizeof out);
        std::memset(out + n, 0, sizeof out - n);
        return true;
    }
    if (text == nullptr || text[0] == '\0') {
        if (overflowNoted[slot])
            text = "Stream restarted after BUFFER OVERFLOW";
        else if (underflowNoted[slot])
            text = "Stream restarted after BUFFER UNDERFLOW";
        else
            return false;
    }
    const size_t n = strnlen(text, sizeof out - 1);
    std::memcpy(out, text, n);
    std::memset(out + n, 0, sizeof out - n);
    return true;
}

// The stream entry comes right after the wave devices: with 3 of them, numbered 0 to 2, it is
// number 3. Its number therefore shifts when a wave device is added or removed.
bool SoundcardSet::isStreamDevice(int direction, int32_t device) const {
    if ((direction != 0 && direction != 1) || streams_ == nullptr || source_ == nullptr) return false;
    const int32_t waves = source_->count(direction);
    return waves >= 0 && device == waves && streams_->available();
}

bool SoundcardSet::isVlcSlot(int slot) const {
    if (slot < 0 || slot >= kSlots) return false;
    if (isInput(slot)) {
        const AudioRecorder* r = recorders[slot].load();
        return r != nullptr && r->isVlcMode();
    }
    const AudioPlayer* p = players[slot].load();
    return p != nullptr && p->isVlcOutput();
}

int SoundcardSet::vlcInputRate() const {
    const AudioRecorder* r = recorders[2].load();
    return r != nullptr ? r->vlcInputRate() : -1;
}

std::string SoundcardSet::sound_card_name(int direction, int32_t device) const {
    if (isStreamDevice(direction, device)) return kStreamEntryName;
    if (direction == 0) return wave_input_name(device);
    if (direction == 1) return wave_output_name(device);
    return {};
}

int32_t SoundcardSet::sound_card_count(int direction) const {
    if (direction != 0 && direction != 1) return -1;
    const int32_t waves = direction == 0 ? wave_input_count() : wave_output_count();
    return waves + (isStreamDevice(direction, waves) ? 1 : 0);
}

namespace {

// At most 31 characters, trailing blanks removed; bytes kept as they are.
std::string trimmedName(std::string name) {
    // Cut first, then trimmed: the cut itself can leave a blank at the end.
    if (name.size() > 31) name.resize(31);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

}  // namespace

std::string SoundcardSet::wave_input_name(int32_t device) const {
    if (source_ == nullptr || device < -1 || device >= source_->count(0)) return {};
    return trimmedName(source_->name(0, device));
}

// Unlike an input, an output number out of range yields a readable text and not an empty one.
std::string SoundcardSet::wave_output_name(int32_t device) const {
    if (device < -1 || device >= wave_output_count()) return kInvalidDeviceText;
    if (source_ == nullptr) return {};
    return trimmedName(source_->name(1, device));
}

int32_t SoundcardSet::wave_input_count() const {
    return source_ ? std::max(0, source_->count(0)) : 0;
}

int32_t SoundcardSet::wave_output_count() const {
    return source_ ? std::max(0, source_->count(1)) : 0;
}

// Packs four characters, first one highest, taken after the first opening bracket or else from the
// start. "Speakers (USB Audio)" gives "USB " = 0x55534220; "Mic" is padded with a zero to
// 0x4D696300.
int32_t SoundcardSet::packNameCode(const std::string& name) {
    if (name == "default") return kAnyDevice;
    const size_t open = name.find('(');
    const size_t from = open == std::string::npos ? 0 : open + 1;
    uint32_t code = 0;
    for (size_t k = 0; k < 4; ++k) {
        const size_t i = from + k;
        // Through unsigned char, so a byte above 127 does not spread its sign over the characters
        // already packed.
        const auto c = static_cast<unsigned char>(i < name.size() ? name[i] : 0);
        code = (code << 8) | c;
    }
    return static_cast<int32_t>(code);
}

bool SoundcardSet::slotOpen(int slot) const {
    return slot >= 0 && slot < kSlots && nameCode[slot] != -2;
}

int SoundcardSet::levelRow(int slot) {
    switch (slot) {
        case 0:
            return 0;
        case 1:
            return 1;
        case 4:
            return 2;
        default:
            return -1;
    }
}

float SoundcardSet::lowMark(int slot) const {
    if (slot == 0) return lowMarks[0];
    if (slot == 4) return lowMarks[1];
    return 0.0f;  // slot 1 has no low mark
}

// Called per block of a watched output: adds up how long the fill has been below the low mark or
// above the high one, and asks for a restart when either lasts longer than 10 s plus the latency.
// One block back in range sets that timer to 0.
void SoundcardSet::trackOutputFill(int slot) {
    if (slot < 0 || slot >= kSlots || !fillWatch[slot] || !enterSlot(slot)) return;
    // Leaves the slot on every return path below; a missed leave would make each later close time
    // out.
    struct Leave {
        SoundcardSet& set;
        int slot;
        ~Leave() { set.leaveSlot(slot); }
    } leave{*this, slot};
    AudioPlayer* p = players[slot];
    float fill = 0.0f;
    if (p == nullptr || p->readFill(fill) != -1) return;
    const float f = 2.0f * fill;
    const float r = static_cast<float>(deviceRate.load());
    // Duration of one block in seconds, for example 1024 / 48000 = 0.021. A rate of 0 is replaced
    // to avoid the division.
    const float t = static_cast<float>(bufferSamples.load()) / (r > 0.0f ? r : 1.0f);
    // With a latency of 0.5 the limit is 10.5 s; `u` is the share of it used up, and above 1 the
    // restart is requested.
    const float span = 10.0f + latency[slot];
    float u = 0.0f;
    if (f < lowMark(slot)) {
        underTime[slot] = underTime[slot] + t;
        u = underTime[slot] / span;
    } else {
        underTime[slot] = 0.0f;
    }
    // A device that takes nothing drops blocks: that is an overflow even
    // where the high mark is off.
    const int64_t dropped = p->droppedSamples.load();
    const bool dropping = dropped != droppedSeen_[slot] || p->stalls.load() > 0;
    droppedSeen_[slot] = dropped;
    const float high = highMarks[slot];
    if ((f > high && high < 1.9995f) || dropping) {
        overTime[slot] = overTime[slot] + t;
        u = std::max(u, overTime[slot] / span);
    } else {
        overTime[slot] = 0.0f;
    }
    if (u > 1.0f) {
        restartRequest = 1;
        // The flags are taken before the timers are cleared, as they are what startSoundCards
        // later reads as the reason.
        underflowRestart[slot] = underTime[slot] > 0.0f;
        overflowRestart[slot] = overTime[slot] > 0.0f;
        underTime[slot] = 0.0f;
        overTime[slot] = 0.0f;
    }
    fillScore[slot] = u;
}

// Tells whether slots 4 and 0 play on the same device, in which case their clocks cannot drift
// apart. Two driver slots count as the same, one driver and one wave slot do not, and `kAnyDevice`
// matches any number since it may turn out to be the same device.
bool SoundcardSet::sameOutputDevice(int slot) const {
    if (slot != 4 || !active[4] || !active[0]) return false;
    if (onDriver[4]) return onDriver[0] != 0;
    if (onDriver[0]) return false;
    const int32_t a = device[4], b = device[0];
    return a == b || a == kAnyDevice || b == kAnyDevice;
}

bool SoundcardSet::rateMatching(int frames) const {
    bool on = false;
    switch (resampler.mode.load()) {
        case 1:
            on = true;
            break;
        case 0:
            // Automatic mode: needs slot 0 active on another device, and does without matching
            // when slot 4 runs at a latency below 0.25.
            on = active[0] && !sameOutputDevice(4) && !(active[4] && latency[4] < 0.25f);
            break;
        default:
            break;
    }
    return on && frames > 0 && !noResampling;
}

// Hands one planar block, channels `kPlaneFrames` apart, to the slot's output: optional delay of
// one channel (slot 0), rate matching (slot 4), then the gains. The delay writes into the caller's
// buffer; the resampled block goes into the set's own.
void SoundcardSet::pushOutput(int slot, int n, float* buffer, int frames, float trim) {
    if (restartPending || !enterSlot(slot)) return;
    n = std::clamp(n, 1, ResamplerBank::kChannels);
    frames = std::clamp(frames, 0, kPlaneFrames);
    const float* block = buffer;
    if (slot == 0) {
        const int d = delayedChannel;
        const int E = delayLength;
        const bool inv = invert != 0;
        if (slot0Delay && d >= 0 && d < n && E >= 0 && E < 200 && (E > 0 || inv)) {
            const int cells = std::max(E, 1);
            const float sign = inv ? -1.0f : 1.0f;
            // The modulo brings the position back into range after the delay has been shortened.
            int pos = delayPos_ % cells;
            float* x = buffer + static_cast<size_t>(d) * kPlaneFrames;
            for (int i = 0; i < frames; ++i) {
                // Reading the old value before storing the new one makes the ring delay by its
                // full length: with 3 cells, frame 0 comes out at frame 3.
                const float held = delayLine_[static_cast<size_t>(pos)];
                delayLine_[static_cast<size_t>(pos)] = x[i] * sign;
                x[i] = held;
                if (++pos == cells) pos = 0;
            }
            delayPos_ = pos;
        }
    }
    if (slot == 4) {
        const bool on = rateMatching(frames);
        resampler.active = on;
        if (on) {
            // Without a usable reading the fill counts as 1. The factor 2 puts it on the same
            // scale as in trackOutputFill.
            float fill = 1.0f;
            float f = 0.0f;
            if (AudioPlayer* p4 = players[4]; p4 != nullptr && p4->readFill(f) == -1) fill = 2.0f * f;
            const float t0 = timing[0], t4 = timing[4];
            const float ratio = t0 > 0.0f && t4 > 0.0f ? t0 / t4 : 1.0f;
            resampler.track(static_cast<float>(deviceRate.load()), frames, n, fill, latency[4], ratio);
            // No more than the player takes of a block: inputs not yet
            // converted wait in the converters for the next block.
            constexpr int kMaxOutputs = AudioPlayer::kBlockFrames;
            int outputs = 0;
            for (int c = 0; c < n; ++c) {
                Resample& r = resampler.channels[static_cast<size_t>(c)];
                const float* in = buffer + static_cast<size_t>(c) * kPlaneFrames;
                float* out = resampled_.data() + static_cast<size_t>(c) * kPlaneFrames;
                int k = 0;
                for (int i = 0; i < frames; ++i) {
                    // Outputs are drawn after each input, so the converter does not have to hold a
                    // whole block of them.
                    r.push(in[i]);
                    while (k < kMaxOutputs && r.hasOutput()) out[k++] = r.nextSample();
                }
                // One count serves all channels, since track gave each of them the same ratio.
                outputs = k;
            }
            block = resampled_.data();
            frames = outputs;
        }
    }
    const int row = levelRow(slot);
    if (row >= 0) {
        // `trim` is a ceiling on the level, not a factor: level 0.5 with trim 0.7 stays 0.5, with
        // trim 0.3 it becomes 0.3.
        const float gl = std::min(level[row].load(), trim);
        const float gr = std::min(secondLevelOn[row] ? secondLevel[row].load() : level[row].load(), trim);
        // A single channel is played on both sides.
        const float* right = n > 1 ? block + kPlaneFrames : block;
        if (onDriver[slot]) {
            if (DriverOutputs* d = driverOutputs_.load(std::memory_order_acquire))
                d->writeDriverBlock(slot, block, right, frames, gl, gr);
        } else if (AudioPlayer* p = players[slot]) {
            p->writeBlock(block, right, frames, gl, gr);
        }
    }
    leaveSlot(slot);
}

// The slot stays entered during the wait, so closeSlot will not stop the player while it is
// waiting here. Slots on a driver have no player to wait for.
void SoundcardSet::waitOutputSpace(int slot) {
    if (slot < 0 || slot >= kSlots || onDriver[slot] || !enterSlot(slot)) return;
    if (AudioPlayer* p = players[slot]) p->waitForSpace(false);
    leaveSlot(slot);
}

void SoundcardSet::submitOutput(int slot) {
    if (slot < 0 || slot >= kSlots || onDriver[slot] || !enterSlot(slot)) return;
    if (AudioPlayer* p = players[slot]) p->submitBuffer();
    leaveSlot(slot);
}

}  // namespace brevant
