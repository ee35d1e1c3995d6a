// The multichannel driver of the stand-alone program over a JACK server:
// one driver, "JACK (NAME)", the server this process would use.  Loading
// opens the client "Brevant" without starting a server; channel n is the
// port "in_<n+1>" or "out_<n+1>", joined to the n-th physical port.  The
// process callback converts the ports' blocks into and out of per-channel
// rings, which the slot readers and the output writers use with their own
// positions.  A buffer-size or rate change, an xrun burst and the server's
// shutdown raise the reset request.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hosts/standalone/asio_device.h"
#include "platform/audio/jack_client.h"
#include "platform/threads/events.h"

namespace brevant {

class JackAsioDevice : public AsioDevice, private JackClient::Handler {
public:
    static constexpr char kClientName[] = "Brevant";
    static constexpr char kNoDriverText[] = "No ASIO driver selected";
    static constexpr char kLoadFailedText[] = "Could not load ASIO driver";
    static constexpr char kChannelsFailedText[] = "Could not get ASIO supported channels info";
    static constexpr char kBlockSizeFailedText[] = "Could not get ASIO perferred block size";
    static constexpr char kInputTwiceText[] = "Error: Input channel %d is used twice!";
    static constexpr char kOutputTwiceText[] = "Error: Output channel %d is used twice!";
    static constexpr char kClosestRateText[] = "Closest sample rate is %d instead of %d";
    static constexpr char kChannelText[] =
        "ASIO channel not available (does not exist or is in use; creating buffer failed)";
    static constexpr char kChannelInfoText[] = "Getting ASIO channel info failed";
    static constexpr char kStartFailedText[] =
        "Starting ASIO processing failed (settings were set correctly)";
    static constexpr char kRestartedText[] = "Sound card restarted after HANGUP!\n";
    static constexpr char kNoControlPanelTitle[] = "ASIO Control Panel not available";
    static constexpr int kStallLimit = 10;
    static constexpr int kWaitMs = 100;
    static constexpr int kMaxWaits = 6;
    static constexpr int kMaxPasses = 10;
    static constexpr int kXrunBurst = 4;  // more than this in a second
    static constexpr int kTimingPairs = 32768;
    // Frames over which the driver notes each output row's least lead (two
    // or more of the low-latency writer's blocks), and the row whose surplus
    // lead it skips (the low-latency output's).
    static constexpr int32_t kLeadWindow = 4096;
    static constexpr int kTrimmedRow = 1;

    JackAsioDevice();
    ~JackAsioDevice() override;
    JackAsioDevice(const JackAsioDevice&) = delete;
    JackAsioDevice& operator=(const JackAsioDevice&) = delete;

    void close() override;
    bool load(int32_t driver, int inputChannels, int outputChannels) override;
    void useInputChannel(int32_t channel) override;
    void useOutputChannel(int32_t channel) override;
    void open(float rate, float largestLatency, float normalLatency, float lowLatency,
              float fmLatency) override;
    bool running() const override { return running_.load(std::memory_order_acquire); }
    int32_t blockSize() const override { return block_; }
    bool resetRequested() const override { return reset_.load(std::memory_order_acquire); }
    void clearResetRequest() override { reset_.store(false, std::memory_order_release); }
    bool isStalled() const override { return stalls_.load(std::memory_order_relaxed) > kStallLimit; }
    bool detectStall() override;
    void readBlock(int row, const int32_t (&pair)[2], int frames, int ring, float* destination) override;
    float readSample(int row, int32_t channel, int ring) override;
    void writeSample(int row, int32_t channel, float value) override;
    bool inputFill(int row, int32_t channel, float& length, float& level) override;
    bool outputFill(int row, int32_t channel, float& length, float& level) override;
    double clockRatio() const override;
    int32_t driverCount() const override { return 1; }
    std::string driverName(int32_t index) const override;
    const char* statusText() const override;

    // The device's control panel: JACK has none, so always the message
    // (also set as the program's last message).
    const char* showAsioControlPanel() override;
    // The rate the device runs at (the server's), frames per channel of a
    // ring, a row's output latency in frames.
    float sampleRate() const override { return rate_; }
    int32_t ringLength() const { return ringLength_; }
    int32_t outputLatency(int row) const;
    // The hang-up workaround: every block is converted passes + 1 times
    // (0..10).
    void setHangupPasses(int passes) override;
    // The sample type the channels report (JACK's ports are 32-bit float;
    // tests declare others).
    void setSampleType(int32_t type) { sampleType_ = type; }
    // Reset requests raised (each burst counts once until cleared).
    int64_t resetCount() const { return resets_.load(std::memory_order_relaxed); }
    int64_t bufferSwitches() const { return switches_.load(std::memory_order_relaxed); }
    // The process callback's latest and worst time, ns.
    int64_t lastProcessNs() const { return lastProcessNs_.load(std::memory_order_relaxed); }
    int64_t worstProcessNs() const { return worstProcessNs_.load(std::memory_order_relaxed); }
    int64_t xrunCount() const { return xrunNext_.load(std::memory_order_relaxed); }
    // Windows at whose end the low-latency row skipped surplus blocks.
    int64_t leadTrims() const { return trims_.load(std::memory_order_relaxed); }
    // One buffer switch on the given blocks of the listed channels (inputs,
    // outputs in list order): the benchmark's, with the client deactivated.
    void switchBuffers(const float* const* in, float* const* out) { bufferSwitch(in, out); }
    // The client (tests disconnect and remove its ports).
    JackClient& client() { return client_; }

private:
    struct InputChannel {
        float* ring[2] = {};
        std::atomic<int32_t> readPos[2][2] = {};
        std::atomic<uint8_t> wrap[2][2] = {};
        int port = -1;
    };
    struct OutputChannel {
        float* ring = nullptr;
        std::atomic<int32_t> readPos{0};
        std::atomic<int32_t> writePos[3] = {};
        std::atomic<int8_t> row{-1};  // of the latest writer
        int port = -1;
    };
    struct FreeRing {
        void operator()(float* p) const;
    };

    int process(uint32_t frames) override;
    void bufferSwitch(const float* const* in, float* const* out);
    void trimLeads(const int8_t* rows, int32_t* next);
    void bufferSizeChanged(uint32_t frames) override;
    void sampleRateChanged(uint32_t rate) override;
    void xrun() override;
    void shutdown() override;

    void raiseReset();
    void fail(const char* text);
    // The client closed, the rings and channels' buffers freed.
    void releaseBuffers();
    void setText(const char* text);
    void wakeReaders();
    float* newRing();
    void recordTiming();
    // Frames a reader may take from channel `c` (row, ring); a reader
    // nearly a lap behind moves on to the newest block first.
    int32_t available(int c, int ring, int row);
    AutoResetEvent& event(int ring, int row, int side) { return events_[ring * 4 + row * 2 + side]; }

    JackClient client_;
    std::string server_;
    std::atomic<bool> running_{false};
    std::atomic<bool> reset_{false};
    std::atomic<bool> shutdown_{false};
    std::atomic<int64_t> resets_{0};
    std::atomic<int64_t> switches_{0};
    std::atomic<int64_t> lastProcessNs_{0};
    std::atomic<int64_t> worstProcessNs_{0};
    int32_t block_ = 0;
    float rate_ = 0.0f;
    // Copies for the notification thread's compares.
    std::atomic<int32_t> openBlock_{0};
    std::atomic<float> openRate_{0.0f};
    int32_t ringLength_ = 0;
    int inputCount_ = 0, outputCount_ = 0;
    int32_t sampleType_ = 19;
    std::atomic<int> passes_{0};
    // Registered channels in order.
    int32_t inputList_[kMaxChannels] = {};
    int32_t outputList_[kMaxChannels] = {};
    int inputsListed_ = 0, outputsListed_ = 0;
    bool inputUsed_[kMaxChannels] = {};
    bool outputUsed_[kMaxChannels] = {};
    InputChannel inputs_[kMaxChannels];
    OutputChannel outputs_[kMaxChannels];
    std::unique_ptr<float[], FreeRing> ringStore_[3 * kMaxChannels];
    int ringsMade_ = 0;
    // The rings and staging of clients left behind.
    std::vector<std::unique_ptr<float[], FreeRing>> leftRings_;
    std::vector<std::unique_ptr<unsigned char[]>> leftStaging_;
    std::atomic<int32_t> inputWrite_{0};
    std::atomic<int32_t> fill_{0};
    int32_t latencies_[3] = {};
    // The driver's: each row's least output lead in the window, switches left.
    int32_t lowLead_[3] = {INT32_MAX, INT32_MAX, INT32_MAX};
    int32_t windowLeft_ = 1;
    std::atomic<int64_t> trims_{0};
    AutoResetEvent events_[8];
    std::atomic<int32_t> stalls_{0};
    std::atomic<int32_t> restartState_{0};
    char status_[128] = {};
    char shutdownText_[128] = {};
    std::atomic<uint32_t> idleCalls_{0};
    std::vector<std::string> capturePorts_, playbackPorts_;
    // Per listed channel one block in the declared type (not float).
    std::unique_ptr<unsigned char[]> staging_;
    size_t stagingStride_ = 0;
    // Xrun times (ns of the steady clock), the latest kXrunBurst + 1.
    std::atomic<int64_t> xruns_[kXrunBurst + 1] = {};
    std::atomic<int64_t> xrunNext_{0};
    // Timing statistics: wall and block seconds of the latest switches.
    std::unique_ptr<double[]> timing_;
    int timingPos_ = 0;
    bool timingFull_ = false;
    double sumWall_ = 0.0, sumAudio_ = 0.0;
    std::atomic<double> ratio_{0.0};
    std::chrono::steady_clock::time_point lastSwitch_{};
    bool haveLastSwitch_ = false;
};

}  // namespace brevant
