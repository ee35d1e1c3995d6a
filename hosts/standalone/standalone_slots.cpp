/*
 * Keeps five sound-card slots matched to their settings and moves audio between them and the
 * engine: slots 2 and 3 are inputs, 0, 1 and 4 outputs, each played through a sound card, a stream
 * or the low-latency driver. Control runs in two steps: pollStatus compares the wanted settings
 * with those last taken over and raises the set's changed flag, then openSoundcards clears the
 * flag and reopens the slots. Output through the driver stays silent after an open until the first
 * reads clear the start flags. The fill and clock measurements of the open devices feed the rate
 * matching, whose result resampleBlock applies to interleaved stereo.
 */
#include "hosts/standalone/standalone_slots.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/audio_player.h"
#include "core/audio_recorder.h"

namespace brevant {

namespace {

// The two recording slots; the other valid ones, 0, 1 and 4, play.
bool isInput(int slot) {
    return slot == 2 || slot == 3;
}

// Checked before a slot number from a caller is used as an array index.
bool validSlot(int slot) {
    return slot >= 0 && slot < SoundcardSet::kSlots;
}

}  // namespace

// A null asio, clock or rates falls back to a member, so the pointers set here are never null.
// Arguments that are passed in stay the caller's and must outlive this object.
StandaloneSlots::StandaloneSlots(SoundcardSet& set, AsioDevice* asio, HostClock* clock, uint32_t inputWindow,
                                 uint32_t outputWindow, ResamplerBank* rates)
    : set_(set),
      asio_(asio != nullptr ? asio : &noAsio_),
      clock_(clock != nullptr ? clock : &defaultClock_),
      ownRates_(rates != nullptr ? nullptr : std::make_unique<ResamplerBank>()),
      rates_(rates != nullptr ? rates : ownRates_.get()),
      resampled_(std::make_unique<float[]>(static_cast<size_t>(2 * kResampledFrames))) {
    // One averaging window per slot, so that the clock ratio of one device never mixes with that
    // of another.
    for (int s = 0; s < kSlots; ++s)
        windows_[s] = std::make_unique<LongWindowMean>(isInput(s) ? inputWindow : outputWindow);
    // From here on the set can call back into this object, so it comes last, when the buffers and
    // windows exist.
    set_.setDriverOutputs(this);
}

StandaloneSlots::~StandaloneSlots() {
    // Unhooks this object from the set, unless releaseSet was called before.
    releaseSet();
}

void StandaloneSlots::releaseSet() {
    // Only the first call touches the set. After an early call the destructor leaves it alone, so
    // the set may then go before this object.
    if (std::exchange(setReleased_, true)) return;
    set_.setDriverOutputs(nullptr);
}

namespace {

float clipSample(float x) {
    // std::clamp would hand a NaN through, and turning that into an int16_t in writeOutputSample
    // is undefined behaviour.
    if (!(x == x)) return 0.0f;  // NaN
    return std::clamp(x, -32768.0f, 32767.0f);
}

}  // namespace

// Writes a block to the driver's channels of an output slot. It does nothing while a reopen is
// pending, since the channel pairs are about to be replaced.
void StandaloneSlots::writeDriverBlock(int slot, const float* left, const float* right, int frames,
                                       float leftGain, float rightGain) {
    SoundcardSet& s = set_;
    if (!validSlot(slot) || isInput(slot) || s.changed) return;
    // Nothing before the first normal read of the open.
    if (startFlags_[slot == 1 ? 1 : 0].load()) return;
    // A negative first channel means the slot is not on the driver; a negative second one means
    // mono, and then only the left signal is written.
    const int32_t l = s.activePair[slot][0], r = s.activePair[slot][1];
    if (l < 0) return;
    const int row = kAsioRow[slot];
    // Gains only attenuate: 0.5 halves the sample, 1.5 counts as 1.
    const float gl = std::min(leftGain, 1.0f), gr = std::min(rightGain, 1.0f);
    for (int i = 0; i < frames; ++i) {
        asio_->writeSample(row, l, clipSample(left[i] * gl));
        if (r >= 0) asio_->writeSample(row, r, clipSample(right[i] * gr));
    }
}

// Single-sample counterpart of writeDriverBlock that also serves slots on a player, and takes the
// level from the set instead of from the caller.
void StandaloneSlots::writeOutputSample(int slot, int channel, float value) {
    SoundcardSet& s = set_;
    if (!validSlot(slot) || isInput(slot) || (channel != 0 && channel != 1) || s.changed) return;
    const int row = slot == 0 ? 0 : slot == 1 ? 1 : 2;
    // The right channel follows the second level only where that is switched on; otherwise both
    // channels share one level.
    const float level =
        channel == 1 && s.secondLevelOn[row] ? s.secondLevel[row].load() : s.level[row].load();
    const float v = clipSample(value * std::min(level, 1.0f));
    if (!usesAsio(slot)) {
        // Holds the slot while the player is used; each successful enterSlot needs its leaveSlot,
        // on every path.
        if (!s.enterSlot(slot)) return;
        // The cast drops the fraction, and clipSample has already brought the value into the range
        // of int16_t.
        if (AudioPlayer* p = s.players[slot].load()) p->writeSample(static_cast<int16_t>(v));
        s.leaveSlot(slot);
        return;
    }
    if (startFlags_[slot == 1 ? 1 : 0].load()) return;
    const int32_t c = s.activePair[slot][channel];
    if (c < 0 || !s.enterSlot(slot)) return;
    asio_->writeSample(kAsioRow[slot], c, v);
    s.leaveSlot(slot);
}

int64_t StandaloneSlots::now() const {
    return clock_->nowMs();
}

// The main input, slot 2, counts as enabled whatever its flag says.
bool StandaloneSlots::slotEnabled(int slot) const {
    return slot == 2 || set_.enabled[slot] != 0;
}

// Follows hasChannels, which pollStatus updates from the settings. activePair changes only in
// openSoundcards, so the two can differ while a reopen is pending.
bool StandaloneSlots::usesAsio(int slot) const {
    return validSlot(slot) && set_.hasChannels[slot] != 0;
}

// Returns true when something found in this pass calls for a reopen. The reported values are
// updated along the way, so the same change is not found again in the next pass.
bool StandaloneSlots::pollStatus() {
    SoundcardSet& s = set_;
    s.takeStreamTexts();
    bool mark = false;
    // The exchange consumes the request, so one request forces one reopen; freshOpen carries it on
    // to openSoundcards.
    const bool force = s.forceRestart.exchange(0) != 0;
    if (force) s.freshOpen = 1;
    if (asio_->resetRequested()) mark = true;
    asio_->setHangupPasses(s.driverHangup);
    // A latency change alone counts only once kStaleMs have passed since the last open, so a value
    // that keeps moving does not cause a reopen at each step.
    const bool stale = now() - lastOpen_ >= kStaleMs;
    const bool asioOn = s.asioEnabled != 0;
    // The low-latency output is off while the main input is the stream.
    const bool mainOnAsio = asioOn && s.channelPair[2][0] >= 0;
    s.allowed[1] = !(s.isStreamDevice(0, s.device[2]) && !mainOnAsio);
    for (int j = 0; j < kSlots; ++j) {
        const bool enabled = slotEnabled(j);
        int32_t pair[2] = {-1, -1};
        if (asioOn && enabled) {
            pair[0] = s.channelPair[j][0];
            pair[1] = s.channelPair[j][1];
        }
        // A disabled slot, or a driver that is switched off, compares as the pair -1, -1, so
        // switching either off also shows up here as a change.
        if (pair[0] != s.reportedPair[j][0] || pair[1] != s.reportedPair[j][1]) {
            s.reportedPair[j][0] = pair[0];
            s.reportedPair[j][1] = pair[1];
            mark = true;
        }
        const bool asio = pair[0] >= 0;
        s.hasChannels[j] = asio;
        const float lat = s.latency[j];
        // Driver slots take their latency over here; the general comparison below then finds it
        // equal.
        if (stale && asio && lat != s.reportedLatency[j]) {
            s.reportedLatency[j] = lat;
            mark = true;
        }
        const bool on = enabled && s.allowed[j];
        const bool wave = on && !asio;
        const int32_t dev = s.device[j];
        // The text matters only for stream devices: editing it on a slot with an ordinary sound
        // card causes no reopen.
        const bool text =
            s.isStreamDevice(isInput(j) ? 0 : 1, dev) &&
            std::strncmp(s.slotTexts[j], s.reportedStreamTexts[j], SoundcardSet::kTextChars - 1) != 0;
        // One difference is enough to take over the slot's whole state, including a latency that
        // is not yet due on its own.
        if (!force && wave == (s.previousWave[j] != 0) && dev == s.reportedDevice[j] &&
            s.rate[j] == s.reportedRate[j] && (!stale || lat == s.reportedLatency[j]) &&
            on == (s.wanted[j] != 0) && !text)
            continue;
        s.previousWave[j] = wave;
        s.wanted[j] = on;
        s.reportedDevice[j] = dev;
        s.reportedRate[j] = s.rate[j].load();
        s.reportedLatency[j] = lat;
        // Clearing first and copying at most kTextChars - 1 bytes keeps the stored text
        // null-terminated, even when the source fills its array.
        std::memset(s.reportedStreamTexts[j], 0, SoundcardSet::kTextChars);
        std::memcpy(s.reportedStreamTexts[j], s.slotTexts[j],
                    strnlen(s.slotTexts[j], SoundcardSet::kTextChars - 1));
        mark = true;
    }
    if (asio_->detectStall()) mark = true;
    for (int j : {2, 3})
        if (AudioRecorder* r = s.recorders[j]; r != nullptr && r->detectStall()) mark = true;
    // Slot 1's player is not watched.
    for (int j : {4, 0}) {
        AudioPlayer* p = s.players[j];
        // Eleven stalls are the first count that asks for a reopen; ten are still tolerated.
        if (p != nullptr && p->isOpen() && (p->deviceGone() || p->stalls.load() > 10)) {
            p->setHangupCountdown(2);
            mark = true;
        }
    }
    // Only ever raised here. A flag from an earlier pass stays up until openSoundcards takes it.
    if (mark) s.changed = 1;
    return mark;
}

// Closes and reopens all slots together, even if only one changed, because several of them can
// share the one driver.
void StandaloneSlots::openSoundcards() {
    SoundcardSet& s = set_;
    // Cleared before the work starts, so a change raised during the open is kept and leads to
    // another one.
    if (s.changed.exchange(0) == 0) return;
    bool asio[kSlots];
    bool anyAsio = false;
    for (int j = 0; j < kSlots; ++j) {
        asio[j] = s.hasChannels[j] != 0;
        anyAsio = anyAsio || asio[j];
    }
    // The slots close before the driver does, so that none is still open on it when it goes.
    for (int j = 0; j < kSlots; ++j) s.closeSlot(j);
    // Raised before anything opens: driver outputs then discard samples until the matching reader
    // has made its first read, flag 1 for slot 1 and flag 0 for slots 0 and 4.
    startFlags_[0] = 1;
    startFlags_[1] = 1;
    asio_->close();
    const bool fresh = s.freshOpen != 0;
    for (int j = 0; j < kSlots; ++j) {
        // Takes over the pairs pollStatus settled on; the transfer methods choose between driver
        // and sound card by these copies.
        s.activePair[j][0] = s.reportedPair[j][0].load();
        s.activePair[j][1] = s.reportedPair[j][1].load();
        if (s.wanted[j] && !asio[j]) s.startSoundCards(j, j == 1, fresh);
    }
    asio_->clearResetRequest();
    if (anyAsio) {
        // Counts driver channels, one for a mono slot and two for a stereo one: a stereo slot 2
        // with a mono slot 3 gives 3, three stereo outputs give 6.
        auto channels = [&](std::initializer_list<int> slots) {
            int n = 0;
            for (int j : slots)
                if (s.activePair[j][0] >= 0) n += 1 + (s.activePair[j][1] >= 0 ? 1 : 0);
            return std::min(n, 6);
        };
        if (asio_->load(s.asioDriver, channels({2, 3}), channels({0, 1, 4}))) {
            for (int j : {2, 3})
                if (s.activePair[j][0] >= 0) {
                    asio_->useInputChannel(s.activePair[j][0]);
                    asio_->useInputChannel(s.activePair[j][1]);
                }
            for (int j : {0, 1, 4})
                if (s.activePair[j][0] >= 0) {
                    asio_->useOutputChannel(s.activePair[j][0]);
                    asio_->useOutputChannel(s.activePair[j][1]);
                }
            // The closed flags go (a slot still held by a mover stays closed).
            for (int j = 0; j < kSlots; ++j)
                if (!s.stopPending[j]) s.closing[j].store(0);
            const float largest = std::max({s.reportedLatency[4].load(), s.reportedLatency[1].load(),
                                            s.reportedLatency[0].load(), s.reportedLatency[2].load()});
            // The driver runs at one rate for all its slots, that of the main input.
            asio_->open(static_cast<float>(s.reportedRate[2].load()), largest, s.reportedLatency[4],
                        s.reportedLatency[1], s.reportedLatency[0]);
        }
    }
    // Driver outputs play through the driver while it runs.
    const bool driverUp = anyAsio && asio_->running();
    for (int j : {0, 1, 4}) {
        // onDriver records the choice even when the driver failed to start; active is set only if
        // it runs and the slot is wanted.
        s.onDriver[j] = asio[j];
        if (!(asio[j] && driverUp && s.wanted[j])) continue;
        if (j == 4) s.prepareRateMatching();
        s.active[j] = 1;
    }
    // The block size follows the main input. On a sound card it is 128 frames at 48000, 256 at
    // 96000 and 512 at 192000; on a running driver it is the driver's own block, limited to
    // kMaxBlock.
    if (!asio[2]) {
        const int32_t r = s.reportedRate[2];
        granularity_ = 4 * (r <= 50000 ? 32 : r <= 100000 ? 64 : 128);
    } else if (asio_->running()) {
        granularity_ = std::clamp(asio_->blockSize(), 1, kMaxBlock);
    } else {
        granularity_ = 256;
    }
    s.restartNotice[0] = 1;
    s.restartNotice[1] = 1;
    s.restarts = s.restarts.load() + 1;
    s.freshOpen = 0;
    lastOpen_ = now();
    s.lastRestart = lastOpen_;
    const bool driverRuns = anyAsio && asio_->running();
    driverRate_.store(driverRuns ? asio_->sampleRate() : 0.0f, std::memory_order_relaxed);
    driverBlock_.store(driverRuns ? asio_->blockSize() : 0, std::memory_order_relaxed);
    // Counted last with release order: a thread that reads the new count with acquire also sees
    // the driver rate and block stored just above.
    opens_.fetch_add(1, std::memory_order_release);
}

// Reads a block from an input slot for one of its readers. If the slot is closing or its device is
// stalled, destination is left untouched, so the caller must not rely on it being filled.
void StandaloneSlots::transferSoundcardBlock(int slot, int frames, int reader, float* destination) {
    if (!isInput(slot) || reader < 0 || reader >= kReaders || frames <= 0 || destination == nullptr) return;
    SoundcardSet& s = set_;
    if (!s.enterSlot(slot)) return;
    if (reader == 1) {
        // Reader 1 waits for the first read of reader 0. After a timeout the flag stays up: this
        // call still reads, the next one waits again, and slot 1 stays silent on the driver
        // meanwhile.
        if (startFlags_[1].load()) {
            // At most 200 ms for the first normal read, ended by a close.
            bool started = false;
            for (int waited = 0; waited < kStartWaitMs && !s.closing[slot].load(); waited += 5)
                if ((started = startEvent_.wait_for(5))) break;
            if (started) startFlags_[1] = 0;
        }
    } else if (startFlags_[0].exchange(0) != 0) {
        startEvent_.set();
    }
    // Checked again because a close may have begun during the wait.
    if (!s.closing[slot].load()) {
        if (s.activePair[slot][0] < 0) {
            AudioRecorder* r = s.recorders[slot];
            if (r != nullptr && !r->isStalled()) r->readBlock(frames, reader, destination);
        } else if (!asio_->isStalled()) {
            const int32_t pair[2] = {s.activePair[slot][0], s.activePair[slot][1]};
            asio_->readBlock(kAsioRow[slot], pair, frames, reader, destination);
        }
    }
    s.leaveSlot(slot);
}

// Status tells the source: -2 the driver, -1 a sound card, -4 a stream, -3 unknown, which goes
// with a false return.
bool StandaloneSlots::input_device_fill(int slot, float& fraction, int& status) {
    fraction = 0.0f;
    status = -3;
    if (!isInput(slot)) return false;
    SoundcardSet& s = set_;
    float length = 0.0f, level = 0.0f;
    if (s.activePair[slot][0] >= 0) {
        if (!asio_->inputFill(kAsioRow[slot], s.activePair[slot][0], length, level)) return false;
        status = -2;
    } else {
        if (!s.enterSlot(slot)) return false;
        AudioRecorder* r = s.recorders[slot];
        const bool known = r != nullptr && r->bufferLevel(length, level);
        const bool stream = known && r->isVlcMode();
        s.leaveSlot(slot);
        if (!known) return false;
        status = stream ? -4 : -1;
    }
    // Half means that the level equals the nominal length: length 0.2 and level 0.2 give 0.5. A
    // length of zero gives 0 instead of a division by zero.
    fraction = length > 0.0f ? level / length / 2.0f : 0.0f;
    return true;
}

// Uses the same status codes as input_device_fill, plus -5 for a stream output that gives no level
// yet; that code survives the false return.
bool StandaloneSlots::outputFill(int slot, float& fraction, int& status) {
    fraction = 0.0f;
    status = -3;
    if (!validSlot(slot) || isInput(slot)) return false;
    SoundcardSet& s = set_;
    float length = 0.0f, level = 0.0f;
    bool known = false;
    if (s.activePair[slot][0] >= 0) {
        known = asio_->outputFill(kAsioRow[slot], s.activePair[slot][0], length, level);
        if (known) status = -2;
    } else if (s.enterSlot(slot)) {
        if (AudioPlayer* p = s.players[slot]; p != nullptr) {
            if (p->isVlcOutput()) {
                status = p->bufferLevel(length, level) ? -4 : -5;
                // A stream output needs both values above zero, as an empty buffer there counts as
                // unknown.
                known = length > 0.0f && level > 0.0f;
            } else if (p->bufferLevel(length, level)) {
                status = -1;
                known = true;
            }
        }
        s.leaveSlot(slot);
    }
    if (!known) {
        if (status != -5) status = -3;
        return false;
    }
    fraction = level / std::max(length, 0.00001f) / 2.0f;
    return true;
}

// Measured clock rate over nominal rate, averaged over the slot's window. Each measurement adds a
// value to that window, so an extra call shifts the mean. The early returns, 1 for no device and
// -1 for one that is not running, leave the window as it is.
double StandaloneSlots::long_window_mean(int slot) {
    if (!validSlot(slot)) return 1.0;
    SoundcardSet& s = set_;
    double r = 1.0;
    if (s.activePair[slot][0] >= 0) {
        if (!asio_->running()) return -1.0;
        const double measured = asio_->clockRatio();
        if (measured > 0.0) r = measured;
    } else {
        const bool input = isInput(slot);
        if (input ? s.recorders[slot].load() == nullptr : s.players[slot].load() == nullptr) return 1.0;
        if (!s.enterSlot(slot)) return -1.0;
        const bool running = s.active[slot] != 0;
        double measured = 0.0, nominal = 0.0;
        if (running) {
            const DeviceTimingRing* t = nullptr;
            if (input) {
                AudioRecorder* rec = s.recorders[slot];
                t = &rec->timing();
                nominal = rec->rate();
            } else {
                AudioPlayer* p = s.players[slot];
                t = &p->timing();
                nominal = p->rate();
            }
            const double wall = t->sumWall();
            // With a nominal rate of 48000, an audio sum of 10.001 over a wall sum of 10 gives
            // 48004.8, a ratio of 1.0001.
            if (wall > 0.0) measured = nominal * t->sumAudio() / wall;
        }
        s.leaveSlot(slot);
        if (!running) return -1.0;
        // Audio time not above 1 counts as 1.
        if (!(measured > 1.0)) measured = 1.0;
        r = measured / std::max(1.0, nominal);
    }
    return windows_[slot]->add(r);
}

// Tells whether two slots run on one clock. Two driver slots do, a driver slot and a sound card do
// not, and kAnyDevice matches any other sound card. A slot that is not wanted matches nothing.
bool StandaloneSlots::same_sound_card(int a, int b) const {
    if (!validSlot(a) || !validSlot(b)) return false;
    const SoundcardSet& s = set_;
    if (!s.wanted[a] || !s.wanted[b]) return false;
    if (usesAsio(a)) return usesAsio(b);
    if (usesAsio(b)) return false;
    const int32_t x = s.nameCode[a], y = s.nameCode[b];
    return x == y || x == SoundcardSet::kAnyDevice || y == SoundcardSet::kAnyDevice;
}

// Decides whether the main input must be resampled to the output's clock and returns the frame
// count to expect; with matching off, that is the count passed in.
int StandaloneSlots::feed_rate_statistics(float rate, int frames) {
    SoundcardSet& s = set_;
    ResamplerBank& bank = *rates_;
    // The synchronised output: the FM output when enabled, else the normal one.
    const int out = s.enabled[0] ? 0 : s.enabled[4] ? 4 : -1;
    bool sync = false;
    switch (bank.mode.load()) {
        case 1:
            sync = true;
            break;
        case 0:
            // The automatic mode leaves matching off when input and output share a card, or when
            // slot 0 or 4 is enabled with a latency below 0.25.
            sync = out >= 0 && !same_sound_card(out, 2) &&
                   !((s.enabled[0] && s.latency[0] < 0.25f) || (s.enabled[4] && s.latency[4] < 0.25f));
            break;
        default:
            break;
    }
    const int fm = bank.secondMode;
    const bool streamSync = isVlcSlot(2) && s.enabled[0] && (fm == 1 || (fm == 0 && !same_sound_card(0, 2)));
    const bool on = (sync || streamSync) && frames > 0;
    bank.active = on;
    if (!on) return frames;
    float fill = 1.0f, latency = 0.0f;
    double outRatio = 1.0;
    if (out >= 0) {
        int status = 0;
        float f = 0.0f;
        // Undoes the halving in outputFill, so 1 means that the level equals the nominal length.
        if (outputFill(out, f, status)) fill = 2.0f * f;
        latency = s.latency[out];
        outRatio = long_window_mean(out);
    }
    const double inRatio = long_window_mean(2);
    // Input 1.0001 over output 0.9999 gives about 1.0002. If either side reports -1, the ratio
    // stays at 1.
    const double ratio = inRatio > 0.0 && outRatio > 0.0 ? inRatio / outRatio : 1.0;
    frames = std::min(frames, kMaxBlock);
    const int produced = bank.track(rate, frames, 2, fill, latency, static_cast<float>(ratio));
    // Never more than the frames resampled_ has room for.
    return std::clamp(produced, 0, kResampledFrames);
}

// Runs interleaved stereo through the two converters into resampled_ and returns the number of
// frames written.
int StandaloneSlots::resampleBlock(const float* input, int frames) {
    ResamplerBank& bank = *rates_;
    Resample& left = bank.channels[0];
    Resample& right = bank.channels[1];
    float* out = resampled_.get();
    frames = std::clamp(frames, 0, kMaxBlock);
    int k = 0;
    // Each input frame, then every output it completes: the converters'
    // rings never hold more than their kernel.
    for (int i = 0; i < frames; ++i) {
        left.push(input[2 * i]);
        right.push(input[2 * i + 1]);
        // The left converter answers for both: they get the same number of samples, so they must
        // also run at the same ratio.
        while (k < kResampledFrames && left.hasOutput()) {
            out[2 * k] = left.nextSample();
            out[2 * k + 1] = right.nextSample();
            ++k;
        }
    }
    return k;
}

bool StandaloneSlots::isVlcSlot(int slot) const {
    if (!validSlot(slot)) return false;
    // An open driver pair takes precedence over a stream device chosen for the same slot.
    if (set_.asioEnabled && set_.activePair[slot][0] >= 0) return false;
    return set_.isVlcSlot(slot);
}

// Call it regularly with the time since the last call. allDelivered is only worked out on a
// timeout and needs a nonzero stalls count for each enabled slot.
void StandaloneSlots::pollSoundcardTimeout(int32_t elapsedMs, bool& timeout, bool& allDelivered) {
    timeout = false;
    allDelivered = false;
    SoundcardSet& s = set_;
    bool asioCounted = false;
    for (int j = 0; j < kSlots; ++j) {
        if (!slotEnabled(j)) continue;
        SlotActivity* record = nullptr;
        if (usesAsio(j)) {
            // Driver slots share one record, so it is advanced once per call; three such slots
            // would otherwise turn 5 ms into 15.
            if (asioCounted) continue;
            asioCounted = true;
            record = &asio_->status;
        } else if (!s.isStreamDevice(isInput(j) ? 0 : 1, s.device[j])) {
            record = s.activity[j].get();
        }
        if (record == nullptr) continue;  // a stream may pause
        record->blocks = record->blocks.load() + elapsedMs;
        if (record->blocks > kTimeoutMs) timeout = true;
    }
    if (!timeout) return;
    bool all = true;
    for (int j = 0; j < kSlots; ++j) {
        if (!slotEnabled(j)) continue;
        const SlotActivity& r = usesAsio(j) ? asio_->status : *s.activity[j];
        all = all && r.stalls != 0;
    }
    allDelivered = all;
    // Starting again from zero gives the devices a full timeout period before the next report.
    for (int j = 0; j < kSlots; ++j) {
        s.activity[j]->blocks = 0;
        s.activity[j]->stalls = 0;
    }
    asio_->status.blocks = 0;
    asio_->status.stalls = 0;
}

std::string StandaloneSlots::sound_card_name(int direction, int32_t device) const {
    // Direction 2 names the low-latency drivers, as kind 2 does in sound_card_count; the rest goes
    // to the set.
    if (direction == 2) return asio_->driverName(device);
    return set_.sound_card_name(direction, device);
}

int32_t StandaloneSlots::sound_card_count(int kind) const {
    if (kind == 0 || kind == 1) return set_.sound_card_count(kind);
    if (kind == 2) return asio_->driverCount();
    return -1;
}

bool StandaloneSlots::secondInputActive() const {
    const SoundcardSet& s = set_;
    // The driver does not set active for an input slot, so its running state is asked instead.
    if (s.activePair[3][0] >= 0) return s.wanted[3] && asio_->running();
    return s.active[3] != 0;
}

float StandaloneSlots::readSecondInputSample(int channel) {
    SoundcardSet& s = set_;
    if (!s.enterSlot(3)) return 0.0f;
    // Counts as a first read by reader 0, as in transferSoundcardBlock, and lets a waiting reader
    // 1 go on.
    if (startFlags_[0].exchange(0) != 0) startEvent_.set();
    float v = 0.0f;
    const int side = channel == 1 ? 1 : 0;
    if (s.activePair[3][0] >= 0) {
        const int32_t ch = s.activePair[3][side];
        // Channel 0 must be read before channel 1, or a mono input returns the value of the
        // previous frame.
        if (side == 1 && ch < 0) {
            v = lastSecondValue_;  // a mono input: its value again
        } else if (!asio_->isStalled()) {
            v = asio_->readSample(kAsioRow[3], ch, 0);
            lastSecondValue_ = v;
        }
    } else if (AudioRecorder* r = s.recorders[3]; r != nullptr && !r->isStalled()) {
        int16_t x = 0;
        // The recorder is given no channel, so here the order of the calls alone decides which
        // sample comes back.
        if (r->readSample(x, 0)) v = x;
    }
    s.leaveSlot(3);
    return v;
}

}  // namespace brevant
