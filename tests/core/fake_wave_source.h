// Wave devices of both directions for the slot tests: named fakes, each
// device object kept, and the thread that asked for the last one.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/soundcard_set.h"
#include "tests/core/fake_wave_device.h"
#include "tests/core/fake_wave_in_device.h"

namespace brevant::testing {

// Named devices of both directions; every device object it hands out is kept.
class FakeSource : public WaveDeviceSource {
public:
    std::vector<std::string> names[2] = {{"Line In (USB Audio)", "Mic"},
                                         {"Speakers (High Definition)", "jack"}};
    int32_t count(int direction) const override {
        return direction == 0 || direction == 1 ? static_cast<int32_t>(names[direction].size()) : -1;
    }
    std::string name(int direction, int32_t device) const override {
        if (device == -1) return "default";
        if (device < 0 || device >= count(direction)) return {};
        return names[direction][static_cast<size_t>(device)];
    }
    std::shared_ptr<WaveInDevice> input(int32_t device) override {
        if (device < -1 || device >= count(0)) return nullptr;
        std::lock_guard<std::mutex> lock(mutex);
        opener = std::this_thread::get_id();
        auto d = std::make_shared<FakeInDevice>();
        d->openResult = inputResult;
        inputs.push_back(d);
        return d;
    }
    std::shared_ptr<WaveOutDevice> output(int32_t device) override {
        if (device < -1 || device >= count(1)) return nullptr;
        std::lock_guard<std::mutex> lock(mutex);
        opener = std::this_thread::get_id();
        auto d = std::make_shared<FakeDevice>();
        d->openResult = outputResult;
        outputs.push_back(d);
        return d;
    }
    int inputResult = 0, outputResult = 0;
    std::vector<std::shared_ptr<FakeInDevice>> inputs;
    std::vector<std::shared_ptr<FakeDevice>> outputs;
    std::mutex mutex;
    std::thread::id opener;
};

}  // namespace brevant::testing
