// The wave devices over ALSA.  A header is one transfer of its samples:
// the owner's thread calls wait(), which polls the PCM for at most the
// given time and moves what snd_pcm_avail_update grants between the PCM
// and the oldest queued header, marking each header done when it is full
// (input) or played out (output).  Headers are queued without blocking in
// a fixed ring, so nothing allocates, locks or opens a file after open().
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/audio_player.h"
#include "core/audio_recorder.h"
#include "platform/audio/alsa_pcm.h"

namespace brevant {

// Single-producer, single-consumer ring of header pointers.
template <class Header>
class HeaderRing {
public:
    static constexpr uint32_t kSize = 1024;
    bool push(Header* h) {
        const uint32_t t = tail_.load(std::memory_order_relaxed);
        if (t - head_.load(std::memory_order_acquire) == kSize) return false;
        slots_[t % kSize] = h;
        tail_.store(t + 1, std::memory_order_release);
        return true;
    }
    Header* front() const {
        const uint32_t h = head_.load(std::memory_order_relaxed);
        return h == tail_.load(std::memory_order_acquire) ? nullptr : slots_[h % kSize];
    }
    void pop() { head_.store(head_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

private:
    Header* slots_[kSize] = {};
    std::atomic<uint32_t> head_{0};
    std::atomic<uint32_t> tail_{0};
};

// Counters both directions keep (any thread reads them).
struct AlsaDeviceCounters {
    std::atomic<int64_t> xruns{0};       // -EPIPE recovered
    std::atomic<int64_t> emptyWaits{0};  // waits that moved nothing
    std::atomic<int64_t> frames{0};      // frames moved
    std::atomic<int> lastError{0};
};

class AlsaWaveInDevice : public WaveInDevice {
public:
    explicit AlsaWaveInDevice(std::string pcmName) : name_(std::move(pcmName)) {}
    int open(int rate, int headerSamples) override;
    bool add(WaveInHeader& header) override { return queue_.push(&header); }
    void start() override;
    void reset() override;
    void close() override { pcm_.close(); }
    int wait(int ms) override;
    void wakeWait() override { pcm_.wake(); }

    const PcmGranted& granted() const { return pcm_.granted(); }
    AlsaDeviceCounters counters;
    // A capture PCM gives at most this much more than its rate over time
    // (alsa-lib's null PCM gives as fast as it is read).
    static constexpr double kMostOverRate = 1.25;

private:
    // Frames a read may take: gained at kMostOverRate x the rate, up to a
    // buffer and a period, or a tenth of a second.
    void gainCredit();

    std::string name_;
    AlsaPcm pcm_;
    HeaderRing<WaveInHeader> queue_;
    int32_t offset_ = 0;  // samples of the front header filled
    double credit_ = 0;
    double creditCap_ = 0;
    int64_t creditAt_ = 0;  // steady_clock, ns
};

class AlsaWaveOutDevice : public WaveOutDevice {
public:
    explicit AlsaWaveOutDevice(std::string pcmName) : name_(std::move(pcmName)) {}
    // 0 or a negative errno; periods of `periodFrames`, a buffer of
    // `bufferFrames`.
    int open(int rate, int64_t periodFrames, int64_t bufferFrames);
    // Periods of a quarter of the latency (64 .. 8192 frames), four of them.
    int open(int rate, int latencyFrames) override;
    // Queues without blocking and wakes the player's thread.
    bool write(WaveHeader& header) override;
    // The player's thread: plays queued headers for up to `ms`; 1 something
    // moved, 0 nothing, negative the device is gone.  With nothing queued
    // it waits for a write or a wake only.
    int wait(int ms) override;
    void wake() { pcm_.wake(); }
    void wakeWait() override { pcm_.wake(); }
    // Drops what the PCM holds and marks every queued header done.
    void reset() override;
    void close() override { pcm_.close(); }

    const PcmGranted& granted() const { return pcm_.granted(); }
    AlsaDeviceCounters counters;

private:
    std::string name_;
    AlsaPcm pcm_;
    HeaderRing<WaveHeader> queue_;
    int32_t offset_ = 0;  // samples of the front header played
};

// ALSA's result for an error path of a transfer: recovered (true) or not.
bool recoverPcm(AlsaPcm& pcm, int error, AlsaDeviceCounters& counters);

// The machine's PCMs as the sound-card slots number them: -1 "default",
// then the hint list of each direction as it was when the list was built
// (a later change of the cards shows at the next build).  Names: a PCM of a
// card "<PCM name> (<card id>)" with the CARD argument taken out of the PCM
// name, cut to 31 characters keeping the card part; any other PCM its name.
// The "default" PCM and repeated names are listed once.
class AlsaDeviceList : public WaveDeviceSource {
public:
    static constexpr size_t kNameChars = 31;
    struct Entry {
        std::string pcm;   // what ALSA opens
        std::string name;  // what the lists show
    };

    AlsaDeviceList();
    // From given hints (tests): inputs, outputs.
    AlsaDeviceList(const std::vector<PcmHint>& inputs, const std::vector<PcmHint>& outputs);

    int32_t count(int direction) const override;
    std::string name(int direction, int32_t device) const override;
    std::shared_ptr<WaveInDevice> input(int32_t device) override;
    std::shared_ptr<WaveOutDevice> output(int32_t device) override;
    // The PCM a device number opens; empty when there is none.
    std::string pcm(int direction, int32_t device) const;

    static std::string displayName(const std::string& pcm);

private:
    static std::vector<Entry> entries(const std::vector<PcmHint>& hints);
    std::vector<Entry> lists_[2];
};

}  // namespace brevant
