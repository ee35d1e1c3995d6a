// Stream devices for the slot tests: a decoder and an encoder the test
// drives, and a source that keeps every one it hands out.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "core/audio_player.h"
#include "core/audio_recorder.h"
#include "core/soundcard_set.h"

namespace brevant::testing {

// Stands in for real stream devices: a FakeStreams source creates a FakeStreamIn or FakeStreamOut
// per request, keeps a shared pointer to it and returns the same object. A test can therefore
// reach a device after the code under test has opened or closed it, read the recorded text, rate
// and call counts, and steer its open result and state.
class FakeStreamIn : public StreamInputDevice {
public:
    bool open(const char* t, AudioRecorder&) override {
        text = t;
        ++opens;
        return openResult;
    }
    int state() override { return playerState.load(); }
    void close() override { ++closes; }
    bool openResult = true;
    // Atomic, so a test can change the state while another thread polls it.
    std::atomic<int> playerState{3};
    std::string text;
    int opens = 0, closes = 0;
};

class FakeStreamOut : public StreamOutputDevice {
public:
    bool open(const char* t, int r, AudioPlayer&) override {
        text = t;
        rate = r;
        return openResult;
    }
    int state() override { return playerState.load(); }
    void play() override { ++plays; }
    void close() override { ++closes; }
    bool openResult = true;
    std::atomic<int> playerState{3};
    std::atomic<int> plays{0};
    std::string text;
    int rate = 0, closes = 0;
};

class FakeStreams : public StreamDeviceSource {
public:
    bool available() const override { return on; }
    std::shared_ptr<StreamInputDevice> streamInput() override {
        inputs.push_back(std::make_shared<FakeStreamIn>());
        // Set before the device is handed out, so both hold from its first open; output devices
        // keep their own defaults.
        inputs.back()->openResult = inputResult;
        inputs.back()->playerState = inputState;
        return inputs.back();
    }
    std::shared_ptr<StreamOutputDevice> streamOutput() override {
        outputs.push_back(std::make_shared<FakeStreamOut>());
        return outputs.back();
    }
    bool on = true;
    bool inputResult = true;
    int inputState = 3;
    std::vector<std::shared_ptr<FakeStreamIn>> inputs;
    std::vector<std::shared_ptr<FakeStreamOut>> outputs;
};

}  // namespace brevant::testing
