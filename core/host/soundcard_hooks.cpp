/*
 * Steers the sample path through the rate converters and measures the device clocks that set their
 * ratio. For each block, feed_rate_statistics decides whether the converters are active and hands
 * them the clock ratio; processSampleResampled then obeys that decision for the block's samples,
 * so it has to run afterwards. The clock means live in windows that the control thread builds and
 * publishes through atomic pointers.
 */
#include "core/host/soundcard_hooks.h"

#include <cmath>

#include "core/audio_player.h"
#include "core/audio_recorder.h"

namespace brevant {

LongWindowMean::LongWindowMean(uint32_t entries)
    : values_(std::make_unique<float[]>(entries)), size_(entries > 0 ? entries : 1) {}

double LongWindowMean::add(double ratio) {
    const auto r = static_cast<float>(ratio);
    // The oldest value leaves the sum before its place is overwritten. Ratios are narrowed to
    // float before they are added, so the value subtracted later is the same one that went in.
    if (full_) sum_ -= values_[index_];
    values_[index_] = r;
    sum_ += r;
    // The call that fills the last place already returns a mean: with 4 entries, three calls give
    // -1 and the fourth the average.
    if (++index_ == size_) {
        index_ = 0;
        full_ = true;
    }
    if (!full_) return -1.0;
    mean_ = static_cast<float>(sum_ / static_cast<double>(size_));
    return mean_;
}

SoundcardHooks::SoundcardHooks(ProcessorCore& core, HostClock* clock)
    : core_(core), clock_(clock ? clock : &defaultClock_) {}

void SoundcardHooks::ensureWindows() {
    if (core_.resampler.mode.load() != kModeOn) return;
    for (int slot : {2, 0, 4}) {
        if (windowStore_[slot]) continue;
        windowStore_[slot] = std::make_unique<LongWindowMean>(slot == 2 ? kInputWindow : kOutputWindow);
        // The release store pairs with the acquire load in long_window_mean, so the audio thread
        // sees either null or a fully built window. The store keeps ownership, and a window once
        // made is not replaced.
        windows_[slot].store(windowStore_[slot].get(), std::memory_order_release);
    }
}

void SoundcardHooks::pollSoundcards() {
    ensureWindows();
    core_.soundcards.pollStatus(clock_->nowMs());
}

void SoundcardHooks::restartDevices() {
    core_.soundcards.restartDevices(clock_->nowMs());
}

bool SoundcardHooks::takeRestartNotice() {
    // Reading and clearing in one exchange reports a notice once, even if another is raised
    // meanwhile.
    return core_.soundcards.restartNotice[0].exchange(0) != 0;
}

void SoundcardHooks::clearRestartCounters() {
    core_.soundcards.measureCounters[0] = 0;
    core_.soundcards.measureCounters[1] = 0;
}

double SoundcardHooks::long_window_mean(int slot) {
    if (slot < 0 || slot >= SoundcardSet::kSlots) return 1.0;
    SoundcardSet& cards = core_.soundcards;
    const bool input = slot == 2 || slot == 3;
    const bool present =
        input ? cards.recorders[slot].load() != nullptr : cards.players[slot].load() != nullptr;
    if (!present) return 1.0;
    // A successful enterSlot must be matched by leaveSlot, also when the device turns out not to
    // be running; hence the returns wait until after it.
    if (!cards.enterSlot(slot)) return -1.0;
    double measured = 0.0, nominal = 0.0;
    const bool running = cards.active[slot] != 0;
    if (running) {
        const DeviceTimingRing* t = nullptr;
        if (input) {
            AudioRecorder* r = cards.recorders[slot];
            t = &r->timing();
            nominal = r->rate();
        } else {
            AudioPlayer* p = cards.players[slot];
            t = &p->timing();
            nominal = p->rate();
        }
        const double wall = t->sumWall();
        // With a nominal rate of 48000 and 999 units of audio over 1000 of wall time, this gives
        // 47952, and the ratio below becomes 0.999.
        if (wall > 0.0) measured = nominal * t->sumAudio() / wall;
    }
    cards.leaveSlot(slot);
    if (!running) return -1.0;
    // Written negated so that NaN also ends up as 1, which keeps the ratio positive.
    if (!(measured > 1.0)) measured = 1.0;
    const double r = measured / std::max(1.0, nominal);
    LongWindowMean* w = windows_[slot].load(std::memory_order_acquire);
    return w != nullptr ? w->add(r) : -1.0;
}

bool SoundcardHooks::feed_rate_statistics(float rate, int frames) {
    ResamplerBank& bank = core_.resampler;
    const bool on = bank.mode.load() == kModeOn && frames > 0;
    bank.active = on;
    if (!on) return false;
    SoundcardSet& cards = core_.soundcards;
    float fill = 1.0f, latency = 0.0f;
    double outRatio = 1.0;
    // Slot 0 goes before slot 4, and only the first wanted one is used. Without a usable buffer
    // level, fill stays 1.
    for (int slot : {0, 4}) {
        if (!cards.wanted[slot]) continue;
        float length = 0.0f, lowest = 0.0f;
        if (cards.enterSlot(slot)) {
            AudioPlayer* p = cards.players[slot];
            if (p != nullptr && cards.active[slot] && p->bufferLevel(length, lowest) && length > 0.0f)
                fill = lowest / length;
            cards.leaveSlot(slot);
        }
        latency = cards.latency[slot];
        outRatio = long_window_mean(slot);
        break;
    }
    const double inRatio = long_window_mean(2);
    // A mean of -1 on either side gives the neutral ratio 1. Otherwise 1.0002 in over 0.9998 out
    // gives about 1.0004.
    const double ratio = inRatio > 0.0 && outRatio > 0.0 ? inRatio / outRatio : 1.0;
    bank.track(rate, frames, kChannels, fill, latency, static_cast<float>(ratio));
    return true;
}

void SoundcardHooks::processSampleResampled(float* sample, float rate, bool apply, int channel) {
    HostInterface* host = host_.load(std::memory_order_acquire);
    ResamplerBank& bank = core_.resampler;
    if (!bank.active) {
        if (host != nullptr) host->processSample(sample, rate, apply, channel);
        return;
    }
    // An input sample may yield no output or several, so the request is kept in the core and
    // picked up by the values leaving the converters.
    if (apply) core_.requestApply();
    if (channel >= 0 && channel < kChannels) {
        bank.channels[static_cast<size_t>(channel)].push(*sample);
        // Draining waits for the last channel, when both converters have received the same frame.
        // Channel 0 sets the number of frames; a missing value in the other becomes 0.
        if (channel == kChannels - 1 && host != nullptr) {
            // The engine's own values are dropped: the device gets them.
            while (bank.channels[0].hasOutput())
                for (int i = 0; i < kChannels; ++i) {
                    Resample& r = bank.channels[static_cast<size_t>(i)];
                    float v = r.hasOutput() ? r.nextSample() : 0.0f;
                    host->processSample(&v, rate, core_.takePendingApply(), i);
                }
        }
    }
    *sample = 0.0f;
}

void SoundcardHooks::readResamplerStatus(float (&values)[2], int32_t (&counts)[3]) {
    const ResamplerBank& bank = core_.resampler;
    values[0] = bank.ratios[0];
    values[1] = bank.ratios[1];
    counts[0] = bank.count;
    counts[1] = bank.historyIndex;
    counts[2] = bank.blockCount;
}

}  // namespace brevant
