// A driver the slot tests drive: what it was loaded and opened with, the
// channels registered, and read values that count up.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "hosts/standalone/asio_device.h"

namespace brevant::testing {

// Stands in for a driver by recording calls in public fields and answering queries from fields a
// test sets beforehand. A load only notes its arguments and returns loadResult; open then copies
// runs into isRunning, which close clears. Channel lists, written samples and counters are not
// cleared by close or load, so they add up across reopens.
class FakeAsio : public AsioDevice {
public:
    void close() override {
        ++closes;
        isRunning = false;
        // Called after isRunning is cleared, so the callback already sees a stopped device.
        if (onClose) onClose();
    }
    bool load(int32_t driver, int in, int out) override {
        ++loads;
        loadedDriver = driver;
        inputs = in;
        outputs = out;
        return loadResult;
    }
    void useInputChannel(int32_t c) override {
        // Negative channels are dropped without a trace; duplicates are kept in call order.
        if (c >= 0) inputList.push_back(c);
    }
    void useOutputChannel(int32_t c) override {
        if (c >= 0) outputList.push_back(c);
    }
    void open(float r, float largest, float normal, float low, float fm) override {
        rate = r;
        latencies = {largest, normal, low, fm};
        isRunning = runs;
    }
    bool running() const override { return isRunning; }
    int32_t blockSize() const override { return block; }
    float sampleRate() const override { return rate; }
    bool resetRequested() const override { return reset; }
    void clearResetRequest() override { reset = false; }
    bool isStalled() const override { return stalled; }
    // Unlike isStalled, this needs a running device: stalled set after a close gives false here.
    bool detectStall() override { return isRunning && stalled; }
    void readBlock(int, const int32_t (&)[2], int frames, int, float* d) override {
        // Fills 2 * frames floats from the counter readSample also advances: a first read of 64
        // frames gives 1 to 128, and the next readSample 129.
        for (int i = 0; i < 2 * frames; ++i) d[i] = next++;
    }
    float readSample(int, int32_t, int) override { return next++; }
    void writeSample(int row, int32_t channel, float value) override {
        written.push_back({row, channel, value});
    }
    bool inputFill(int, int32_t, float& length, float& level) override {
        length = 1.0f;
        level = 0.5f;
        // length and level are written even when the result is false.
        return isRunning;
    }
    bool outputFill(int, int32_t, float& length, float& level) override {
        length = 1024.0f;
        level = 512.0f;
        return isRunning;
    }
    double clockRatio() const override { return ratio; }
    int32_t driverCount() const override { return 2; }
    std::string driverName(int32_t i) const override { return i == 0 ? "dummy" : i == 1 ? "other" : ""; }
    const char* statusText() const override { return ""; }
    void setHangupPasses(int passes) override { hangupPasses = passes; }
    const char* showAsioControlPanel() override {
        ++panels;
        return AsioDevice::showAsioControlPanel();
    }

    bool loadResult = true, runs = true, isRunning = false, reset = false, stalled = false;
    int32_t block = 64;
    int loads = 0, closes = 0, loadedDriver = -1, inputs = -1, outputs = -1;
    float rate = 0;
    std::vector<float> latencies;
    std::vector<int32_t> inputList, outputList;
    float next = 1.0f;
    double ratio = 1.0;
    std::function<void()> onClose;
    // Atomic, as is panels, so another thread may poll it; the plain fields need outside
    // synchronization. -1 means no call has set it yet.
    std::atomic<int> hangupPasses{-1};
    std::atomic<int> panels{0};
    struct Written {
        int row;
        int32_t channel;
        float value;
    };
    std::vector<Written> written;
};

}  // namespace brevant::testing
