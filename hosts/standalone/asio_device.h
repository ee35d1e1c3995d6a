// The one low-latency multichannel driver of the stand-alone program, as
// the device slots use it.  The JACK device implements it; until then, and
// in tests, a null device or a fake.  Rows: inputs 0 main, 1 second;
// outputs 0 normal, 1 low-latency, 2 FM.  Rings: 0 the playback and
// second-input threads, 1 the low-latency thread.
#pragma once

#include <cstdint>
#include <string>

#include "core/soundcard_set.h"
#include "params/registry_services.h"
#include "platform/log/error_state.h"

namespace brevant {

class AsioDevice {
public:
    static constexpr int kMaxChannels = 32;
    static constexpr int kMaxBlock = 2048;

    virtual ~AsioDevice() = default;
    // Stops the driver and frees its rings.
    virtual void close() = 0;
    // Loads driver `driver` of the list for the channel counts; false (the
    // status text says why) when it cannot.
    virtual bool load(int32_t driver, int inputChannels, int outputChannels) = 0;
    // Registers a channel (ignored when negative): inputs before outputs.
    virtual void useInputChannel(int32_t channel) = 0;
    virtual void useOutputChannel(int32_t channel) = 0;
    // Starts the driver; success is running().
    virtual void open(float rate, float largestLatency, float normalLatency, float lowLatency,
                      float fmLatency) = 0;
    virtual bool running() const = 0;
    // The driver's block, frames.
    virtual int32_t blockSize() const = 0;
    // The rate the driver runs at (0 when it sets none).
    virtual float sampleRate() const { return 0.0f; }
    // Raised by the driver's messages; the next open of all slots clears it.
    virtual bool resetRequested() const = 0;
    virtual void clearResetRequest() = 0;
    virtual bool isStalled() const = 0;
    // Running and stalled; the next open notes the restart.
    virtual bool detectStall() = 0;
    // `frames` interleaved frames of the pair (a right channel -1 repeats
    // the left) for reader `row` from `ring`.
    virtual void readBlock(int row, const int32_t (&pair)[2], int frames, int ring, float* destination) = 0;
    virtual float readSample(int row, int32_t channel, int ring) = 0;
    // One value into output `row`'s ring of `channel` (ignored while not
    // running).
    virtual void writeSample(int row, int32_t channel, float value) = 0;
    // Seconds (inputs) or frames (outputs); false when not running.
    virtual bool inputFill(int row, int32_t channel, float& length, float& level) = 0;
    virtual bool outputFill(int row, int32_t channel, float& length, float& level) = 0;
    // The clock ratio measured over the buffer switches (0 before any).
    virtual double clockRatio() const = 0;
    // The hang-up workaround's passes (drivers without it ignore them).
    virtual void setHangupPasses(int /*passes*/) {}
    virtual int32_t driverCount() const = 0;
    virtual std::string driverName(int32_t index) const = 0;
    virtual const char* statusText() const = 0;
    // Opens the driver's control panel; a driver without one gives this
    // text (also stored as the last message).
    static constexpr char kNoControlPanelText[] = "No ASIO Control Panel is available for this ASIO device.";
    virtual const char* showAsioControlPanel() {
        set_last_message(kNoControlPanelText);
        return kNoControlPanelText;
    }
    // The status record all driver slots share (milliseconds without data,
    // delivered).
    SlotActivity status;
};

// The drivers as the registry's third device list.
class AsioDriverList : public SoundCardList {
public:
    explicit AsioDriverList(const AsioDevice& asio) : asio_(asio) {}
    int32_t sound_card_count(int32_t direction) const override {
        return direction == 2 ? asio_.driverCount() : -1;
    }
    std::string sound_card_name(int32_t direction, int32_t device) const override {
        return direction == 2 ? asio_.driverName(device) : std::string();
    }

private:
    const AsioDevice& asio_;
};

// No driver installed: nothing loads, no slot on driver channels delivers.
class NoAsioDevice : public AsioDevice {
public:
    static constexpr char kNoDriverText[] = "No ASIO driver selected";
    void close() override {}
    bool load(int32_t, int, int) override { return false; }
    void useInputChannel(int32_t) override {}
    void useOutputChannel(int32_t) override {}
    void open(float, float, float, float, float) override {}
    bool running() const override { return false; }
    int32_t blockSize() const override { return 0; }
    bool resetRequested() const override { return false; }
    void clearResetRequest() override {}
    bool isStalled() const override { return false; }
    bool detectStall() override { return false; }
    void readBlock(int, const int32_t (&)[2], int, int, float*) override {}
    float readSample(int, int32_t, int) override { return 0.0f; }
    void writeSample(int, int32_t, float) override {}
    bool inputFill(int, int32_t, float&, float&) override { return false; }
    bool outputFill(int, int32_t, float&, float&) override { return false; }
    double clockRatio() const override { return 0.0; }
    int32_t driverCount() const override { return 0; }
    std::string driverName(int32_t) const override { return {}; }
    const char* statusText() const override { return kNoDriverText; }
};

}  // namespace brevant
