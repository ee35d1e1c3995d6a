// The device slots of the stand-alone program over the core's sound-card
// set: opening all five (wave, stream or the low-latency driver), block
// reads for the input slots' readers, the change poll, fills, the rate
// feed of the resampler, the same-card test, the watchdog's timeout poll
// and the device lists.  The plug-in's forms of these stay the set's own.
//
// Slots: 0 FM output, 1 low-latency output, 2 main input (always enabled),
// 3 second input, 4 normal output.  The set's fields keep their meaning:
// `allowed` is a slot's device switch, `hasChannels` its use of the
// driver, `wanted` its active flag, `closing` its closed flag.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "core/host/host_interface.h"
#include "core/host/soundcard_hooks.h"
#include "core/soundcard_set.h"
#include "hosts/standalone/asio_device.h"
#include "platform/threads/events.h"
#include "platform/threads/relaxed.h"

namespace brevant {

class StandaloneSlots : private DriverOutputs {
public:
    static constexpr int kSlots = SoundcardSet::kSlots;
    static constexpr int kReaders = 2;
    // Per slot: the driver row it uses.
    static constexpr int kAsioRow[kSlots] = {2, 1, 0, 1, 0};
    static constexpr int kStartWaitMs = 200;
    static constexpr int64_t kStaleMs = 250;
    static constexpr int32_t kTimeoutMs = 40000;
    // The resampler's output for the longest block, at the tracker's
    // largest ratio (2).
    static constexpr int kMaxBlock = AsioDevice::kMaxBlock;
    static constexpr int kResampledFrames = 2 * kMaxBlock + 16;

    // `asio` null: no driver; `clock` null: the process clock.  Both must
    // outlive this.  `inputWindow`/`outputWindow`: the long windows'
    // lengths (tests shorten them).  `rates`: the engine's rate tracker and
    // converters, which take the main input to the output's clock (null: a
    // bank of the slots' own); it must outlive this.
    StandaloneSlots(SoundcardSet& set, AsioDevice* asio = nullptr, HostClock* clock = nullptr,
                    uint32_t inputWindow = SoundcardHooks::kInputWindow,
                    uint32_t outputWindow = SoundcardHooks::kOutputWindow, ResamplerBank* rates = nullptr);
    ~StandaloneSlots() override;
    // Before the set goes (with its engine): the set writes no more driver
    // outputs here, and the destructor touches nothing of it.
    void releaseSet();
    StandaloneSlots(const StandaloneSlots&) = delete;
    StandaloneSlots& operator=(const StandaloneSlots&) = delete;

    SoundcardSet& set() { return set_; }
    AsioDevice& asio() { return *asio_; }

    // ---- the playback thread -----------------------------------------------------
    // Reopens every slot when a poll found a change.
    void openSoundcards();
    // `frames` stereo frames of input slot 2 or 3 for `reader` (0 the
    // playback thread and the second-input thread, 1 the low-latency
    // thread) as floats at 16-bit full scale; a closed, stalled or missing
    // device leaves `destination`.
    void transferSoundcardBlock(int slot, int frames, int reader, float* destination);
    // True when anything changed since the last open (also sets the set's
    // changed flag).
    bool pollStatus();
    // Frames the resampler gives for this input block (`frames` when it is
    // not active); `rate` is the main input's.
    int feed_rate_statistics(float rate, int frames);
    // While the last feed switched the resampler on: `frames` interleaved
    // stereo frames (at most kMaxBlock) through the two converters into
    // resampled(); returns the frames it holds now.
    int resampleBlock(const float* input, int frames);
    ResamplerBank& rates() { return *rates_; }
    // The block granularity of the playback loop (read by the latency lines
    // on other threads).
    int32_t granularity() const { return granularity_.load(std::memory_order_relaxed); }
    int64_t lastOpenMs() const { return lastOpen_; }
    // ---- any thread: the last open as the latency lines show it ----------------
    // Opens of all slots so far (acquire: the figures below are its).
    uint32_t opens() const { return opens_.load(std::memory_order_acquire); }
    // The driver's rate and block at that open (0 when it did not run).
    float driverRate() const { return driverRate_.load(std::memory_order_relaxed); }
    int32_t driverBlock() const { return driverBlock_.load(std::memory_order_relaxed); }
    // The resampler's output (interleaved, kResampledFrames frames).
    float* resampled() { return resampled_.get(); }

    // ---- any thread ---------------------------------------------------------------
    // Status -2 driver, -1 wave, -4 stream, -3 nothing; true when known.
    bool input_device_fill(int slot, float& fraction, int& status);
    // Status -2 driver, -1 wave, -4 stream playing, -5 not playing, -3
    // nothing.
    bool outputFill(int slot, float& fraction, int& status);
    // 1 without a device object, -1 while the window is not full.
    double long_window_mean(int slot);
    bool same_sound_card(int a, int b) const;
    // Whether the slot uses the driver (as the last poll saw it).
    bool usesAsio(int slot) const;
    bool isVlcSlot(int slot) const;

    // ---- the watchdog -------------------------------------------------------------
    void pollSoundcardTimeout(int32_t elapsedMs, bool& timeout, bool& allDelivered);

    // ---- device lists ---------------------------------------------------------------
    int32_t input_device_count() const { return set_.sound_card_count(0); }
    int32_t output_device_count() const { return set_.sound_card_count(1); }
    // 0 inputs, 1 outputs, 2 the drivers, -1 otherwise.
    int32_t sound_card_count(int kind) const;
    std::string input_device_name(int32_t device) const { return set_.sound_card_name(0, device); }
    std::string output_device_name(int32_t device) const { return set_.sound_card_name(1, device); }
    // Directions 0 and 1 as the set names them, 2 the drivers.
    std::string sound_card_name(int direction, int32_t device) const;

    // ---- the second input (slot 3) --------------------------------------------------
    // One value for `channel` (0 left, 1 right) by reader 0.
    float readSecondInputSample(int channel);
    // Slot 3 delivers (a device open on it, or its driver channels running).
    bool secondInputActive() const;

    // ---- the playback thread's bypass copies ----------------------------------------
    // One value for `channel` (0 left, 1 right) of output slot 0, 1 or 4:
    // at the slot's gain (at most 1), clipped to -32768..32767; dropped
    // while the slots change, and on the driver while the slot's reader
    // waits for its start (a driver slot's right value also without a
    // right channel).
    void writeOutputSample(int slot, int channel, float value);

    // Start synchronisation (tests read it).
    bool startFlag(int i) const { return startFlags_[i].load() != 0; }

private:
    bool setReleased_ = false;
    // The collect thread: an output slot's block into its driver channels.
    void writeDriverBlock(int slot, const float* left, const float* right, int frames, float leftGain,
                          float rightGain) override;
    bool slotEnabled(int slot) const;
    int64_t now() const;

    SoundcardSet& set_;
    NoAsioDevice noAsio_;
    AsioDevice* asio_;
    HostClock defaultClock_;
    HostClock* clock_;
    std::atomic<int32_t> granularity_{256};
    int64_t lastOpen_ = 0;
    std::atomic<uint32_t> opens_{0};
    std::atomic<float> driverRate_{0.0f};
    std::atomic<int32_t> driverBlock_{0};
    std::atomic<uint8_t> startFlags_[2] = {};
    AutoResetEvent startEvent_{false};
    float lastSecondValue_ = 0.0f;
    std::unique_ptr<ResamplerBank> ownRates_;
    ResamplerBank* rates_;
    std::unique_ptr<float[]> resampled_;
    // Per slot; made here, on the control thread.
    std::unique_ptr<LongWindowMean> windows_[kSlots];
};

}  // namespace brevant
