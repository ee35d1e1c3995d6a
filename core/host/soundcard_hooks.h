// The sound-card hooks of a core: the slots' poll and restart on the host
// interface's control thread, and the output-synchronised mode on the audio
// thread.
//
// Output-synchronised mode ("Synchronize to output" On): the host's samples
// go into the core's rate converters, whose ratio follows the measured clocks
// of the main input and of the output device, and the engine runs from what
// they give; the host gets silence.  The long-window clock means are running
// sums over rings that the control thread makes when the mode is first
// switched on (the audio thread allocates nothing).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/host/host_hooks.h"
#include "core/host/host_interface.h"
#include "core/processor_core.h"

namespace brevant {

// Mean of a slot device's clock ratio over a long window: one value per call.
class LongWindowMean {
public:
    explicit LongWindowMean(uint32_t entries);
    // Adds `ratio`; -1 until the ring is full, then the mean over it.
    double add(double ratio);
    uint32_t entries() const { return static_cast<uint32_t>(size_); }

private:
    std::unique_ptr<float[]> values_;
    size_t size_;
    size_t index_ = 0;
    bool full_ = false;
    double sum_ = 0.0;
    float mean_ = -1.0f;
};

class SoundcardHooks : public HostBlockHooks {
public:
    static constexpr uint32_t kInputWindow = 131072;
    static constexpr uint32_t kOutputWindow = 16384;
    static constexpr int kChannels = 2;  // host blocks are stereo
    static constexpr int kModeOn = 1;

    // `clock` (null: the process clock) must outlive the hooks.
    explicit SoundcardHooks(ProcessorCore& core, HostClock* clock = nullptr);

    void attachHost(HostInterface* host) override { host_.store(host, std::memory_order_release); }

    // ---- control thread -------------------------------------------------------
    void pollSoundcards() override;
    void restartDevices() override;

    // ---- audio thread ---------------------------------------------------------
    bool feed_rate_statistics(float rate, int frames) override;
    void processSampleResampled(float* sample, float rate, bool apply, int channel) override;
    void readResamplerStatus(float (&values)[2], int32_t (&counts)[3]) override;
    bool takeRestartNotice() override;
    void clearRestartCounters() override;

    // The clock ratio mean of a slot's device: 1 without a device, -1
    // while it is not running or its window is not yet full.
    double long_window_mean(int slot);

private:
    void ensureWindows();

    ProcessorCore& core_;
    HostClock defaultClock_;
    HostClock* clock_;
    std::atomic<HostInterface*> host_{nullptr};
    // Slots 2, 0 and 4 (the ones the mode reads); made on the control thread.
    std::unique_ptr<LongWindowMean> windowStore_[SoundcardSet::kSlots];
    std::atomic<LongWindowMean*> windows_[SoundcardSet::kSlots] = {};
};

}  // namespace brevant
