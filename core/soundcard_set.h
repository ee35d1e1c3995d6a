// The sound-card and stream device set of a core, and the rate converter
// bank that it and the core hold.  The set polls, opens and closes its
// slots' wave devices over a device source (the machine's devices, or
// fakes); it owns the player and recorder objects the slots point to (none
// exist until a slot is first opened, and each stays for reuse).  Polls,
// restarts and closes run on the host interface's control thread only.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "dsp/path/resample.h"
#include "engine/framework/downsample_block.h"
#include "engine/stage/reserved_planes.h"
#include "platform/threads/events.h"
#include "platform/threads/relaxed.h"
#include "platform/threads/seqlock.h"

namespace brevant {

class AudioPlayer;
class AudioRecorder;
class StreamInputDevice;
class StreamOutputDevice;
class WaveInDevice;
class WaveOutDevice;

// The machine's wave devices as the slots see them: per direction (0 input,
// 1 output) numbered from -1, the system's default device.  The device code
// implements it; tests give fakes.  Any thread may ask for names.
class WaveDeviceSource {
public:
    virtual ~WaveDeviceSource() = default;
    // Devices of a direction (not counting -1).
    virtual int32_t count(int direction) const = 0;
    // The device's name; empty when it has none or the list lacks it.
    virtual std::string name(int direction, int32_t device) const = 0;
    // A device object to open; null when the list has no such device.
    virtual std::shared_ptr<WaveInDevice> input(int32_t device) = 0;
    virtual std::shared_ptr<WaveOutDevice> output(int32_t device) = 0;
};

// The stream devices of the stand-alone program (libvlc, or fakes).  With
// one that is available, each direction's device list ends in the stream
// entry.
class StreamDeviceSource {
public:
    virtual ~StreamDeviceSource() = default;
    virtual bool available() const = 0;
    // A new decoder or encoder to open (control thread; allocates).
    virtual std::shared_ptr<StreamInputDevice> streamInput() = 0;
    virtual std::shared_ptr<StreamOutputDevice> streamOutput() = 0;
};

// Control values of the rate tracker of sound-card slot 4.  The eight
// channel converters come with the resampler itself.
//
// Glossary: baseGain  step of the ratio adaptation; mode 0 automatic, 1
// always, other never; gainFactor  scale of the adaptation; halfWidth  sinc
// half-width setting; fastGain, limit, clockLimit  fast-adaptation gain and
// the limits of a step and of the clock ratio; target  fill target; ratios
// the four result ratios; bestDeviation  smallest deviation seen; warmUp,
// reconfigure  set until the first measurement and the next configure.
struct ResamplerBank {
    static constexpr int kChannels = 8;

    Relaxed<float> baseGain{0.0f};
    Relaxed<int32_t> mode{0};
    Relaxed<int32_t> active{0};
    Relaxed<float> drift{0.0f};
    Relaxed<float> gainFactor{0.0f};
    Relaxed<int32_t> count{0};  // converters in use: 16 in the core, 6 in the device set
    Relaxed<float> fastGain{0.0f};
    Relaxed<float> limit{0.0f};
    Relaxed<float> clockLimit{0.0f};
    Relaxed<float> target{0.0f};
    Relaxed<float> ratios[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    Relaxed<int64_t> clockStart{0};
    Relaxed<int64_t> clockFrames{0};
    Relaxed<float> lastFill{0.0f};
    Relaxed<float> bestDeviation{0.0f};
    Relaxed<float> lastDeviation{0.0f};
    Relaxed<uint8_t> locked{0};
    Relaxed<uint8_t> warmUp{0};
    Relaxed<int32_t> historyIndex{0};
    // Histories of the tracker (4,096 and 8,192 bytes), touched by its thread only.
    std::array<float, 1024> fillHistory{};
    std::array<float, 2048> ratioHistory{};
    Relaxed<int32_t> historyCount{0};
    Relaxed<int32_t> blockCount{0};
    Relaxed<uint8_t> reconfigure{0};
    Relaxed<int32_t> secondMode{0};  // the second synchronisation mode setting

    // The tracker (its thread only).  ratios: smoothed, applied, measured
    // and clamped ratio of the last call.
    std::array<Resample, kChannels> channels;
    std::array<float, 1024> valueHistory{};
    std::array<std::array<float, 1024>, 2> sortedValues{};
    int sortedCurrent = 0;
    std::array<float, 1024> appliedHistory{};
    float seconds = 0.0f;
    int64_t lastCallSeconds = 0;
    int32_t settleCount = 0;
    float lastTarget = 0.0f;
    bool historyFull = false;
    int32_t appliedHalfWidth = 0;
    // Wall-clock seconds (tests put a clock of their own here).
    int64_t (*clock)() = nullptr;

    ResamplerBank() { reset(); }
    ResamplerBank(const ResamplerBank&) = delete;
    ResamplerBank& operator=(const ResamplerBank&) = delete;

    void reset();
    // Steers the converters so that the device buffer stays about half full:
    // `fill` the buffer's fill (0..1), `latency` its length in seconds,
    // `clockRatio` the measured device clock against the engine's.  Returns
    // the outputs channel 0 gives for the next `frames` inputs.
    int track(float rate, int frames, int channelCount, float fill, float latency, float clockRatio);

private:
    void restartHistories();
};

// Activity of one slot (two counters the device threads advance).
struct SlotActivity {
    Relaxed<int32_t> blocks{0};
    Relaxed<int32_t> stalls{0};
};

// The part of a wave device that the status functions read.
struct WaveDeviceState {
    Relaxed<uint8_t> open{0};
    Relaxed<int32_t> pending{0};  // buffers not yet collected
    Relaxed<uint8_t> seen{0};     // a buffer was pending since the last open
    Relaxed<int32_t> hangs{0};
    Relaxed<int32_t> state{0};
    char message[1024] = {};
};

// A stream slot's stored message.
struct StreamSlotState {
    char message[1024] = {};
};

// Copies a stored message (at most 127 characters, the rest of `out` zero)
// into `out`; false, and `out` untouched, when the message is empty.
bool streamMessage(const StreamSlotState& slot, char (&out)[128]);
bool deviceMessage(const WaveDeviceState& device, char (&out)[128]);
// A device that is open and was seen busy but has nothing pending stalls;
// one with more than 10 hang-ups is hung (its state becomes 2).
bool pollDeviceStall(WaveDeviceState& device);

// The stand-alone program's multichannel driver as the outputs see it: a
// slot on the driver plays into its driver channels instead of a player.
class DriverOutputs {
public:
    virtual ~DriverOutputs() = default;
    // The collect thread: `frames` values of each side at the gains given.
    virtual void writeDriverBlock(int slot, const float* left, const float* right, int frames, float leftGain,
                                  float rightGain) = 0;
};

class SoundcardSet {
public:
    static constexpr int kSlots = 5;
    static constexpr int kTextChars = 1024;
    static constexpr char kDefaultStreamCommand[] =
        "--sout=#transcode{vcodec=none,acodec=mp3,ab=128,channels=2,samplerate=44100}:"
        "std{access=http,mux=raw,dst=127.0.0.1:8080}";

    SoundcardSet();
    ~SoundcardSet();
    SoundcardSet(const SoundcardSet&) = delete;
    SoundcardSet& operator=(const SoundcardSet&) = delete;

    // Gains and switches of the slots back to their factory values.
    void resetLevels();
    // Settings to defaults and every slot closed; the next poll sees every
    // slot as changed.
    void setDefaults();
    // Closes one slot's device: no mover uses it after this, and it is
    // stopped once the slot's busy mark is clear (waiting up to
    // kCloseWaitMs; a mark held longer leaves the stop to the next close).
    void closeSlot(int slot);
    bool slotOpen(int slot) const;

    // ---- device code (the control thread) -------------------------------------
    static constexpr int kCloseWaitMs = 1000;
    static constexpr int64_t kStaleMs = 249;  // latency changes wait this long after a restart
    static constexpr char kCloseStuckMessage[] = "Sound card not stopped: its data is still moving";
    // The devices the slots open (must outlive the set); null: none.
    void setDeviceSource(WaveDeviceSource* source) { source_ = source; }
    WaveDeviceSource* deviceSource() const { return source_; }
    // The stream devices (must outlive the set); null: no stream entry.
    void setStreamSource(StreamDeviceSource* source) { streams_ = source; }
    static constexpr char kStreamEntryName[] = "Stream (via VLC)";
    // Whether `device` is the stream entry of the direction's list (its
    // last, after the wave devices).
    bool isStreamDevice(int direction, int32_t device) const;
    // The slot's device object is open on a stream.
    bool isVlcSlot(int slot) const;
    bool isVlcInput() const { return isVlcSlot(2); }
    // The main input stream's own rate; -1 without a main-input recorder.
    int vlcInputRate() const;
    // Compares the settings with what the devices were opened with and asks
    // the devices whether they stalled; true when a restart is due.
    bool pollStatus(int64_t nowMs);
    // When a poll found a change: closes every slot and opens the wanted
    // wave slots in slot order.
    void restartDevices(int64_t nowMs);
    // Opens one slot's device with the reported values; true when opened.
    bool startSoundCards(int slot, bool secondOutput, bool fresh);
    // The slot's device text, else a stream restart note; false: none.
    bool statusText(int slot, char (&out)[128]) const;
    // Names and counts: direction 0 input, 1 output, others none; the
    // stream entry is counted and named.
    std::string sound_card_name(int direction, int32_t device) const;
    int32_t sound_card_count(int direction) const;
    std::string wave_input_name(int32_t device) const;
    std::string wave_output_name(int32_t device) const;
    int32_t wave_input_count() const;
    int32_t wave_output_count() const;
    // The code of a device name: its first four characters after the first
    // "(" (else from the start), first character highest; "default" counts
    // as every device.
    static int32_t packNameCode(const std::string& name);
    static constexpr char kInvalidDeviceText[] = "ERROR: INVALID DEVICEID";

    // Movers (the collect thread, the statistics) hold a slot's busy mark
    // while they use its device; false (and no mark) while it is closed.
    bool enterSlot(int slot);
    void leaveSlot(int slot);

    // Output hand-off, on the collect thread.  Per collected block:
    // trackOutputFill for each active slot, pushOutput as each slot's data
    // is ready, then waitOutputSpace and submitOutput for every active slot.
    static constexpr int32_t kAnyDevice = 0x4D696372;  // matches every device
    // Planes of a block buffer lie this far apart: the framework's staging
    // planes.
    static constexpr int kPlaneFrames = kHostPlaneStride;
    // Fill statistics of one slot; asks for a restart after (10 + latency)
    // seconds beyond a mark, or of a device that takes nothing.
    void trackOutputFill(int slot);
    // Plays `frames` of the `n` planes of `buffer` on the slot at gains
    // capped by `trim` (slot 0 through its delay line, slot 4 rate-matched
    // when needed).  The buffer's delayed channel is changed in place.
    // A slot on the driver (onDriver) writes into the driver outputs.
    void pushOutput(int slot, int n, float* buffer, int frames, float trim);
    // A control thread, before slot 4 is active: its rate-matched planes
    // resident (reserved with the set, no page in memory until then).
    void prepareRateMatching() { resampled_.commit(static_cast<size_t>(kPlaneFrames)); }
    // Pages of those planes in memory (the kernel's page map).
    size_t rateMatchingPages() const { return resampled_.residentPages(); }
    // The driver's outputs (must outlive the set); null: none.
    void setDriverOutputs(DriverOutputs* outputs) {
        driverOutputs_.store(outputs, std::memory_order_release);
    }
    void waitOutputSpace(int slot);
    void submitOutput(int slot);
    // Slot 4 plays on the device of slot 0.
    bool sameOutputDevice(int slot) const;
    // Whether slot 4 is rate-matched for a block of `frames` (the decision
    // pushOutput stores in the bank's active flag).
    bool rateMatching(int frames) const;

    ResamplerBank resampler;
    AutoResetEvent wakeEvent{false};

    // Per slot.
    // Set by the slot operations (or by tests); a device stays for reuse.
    std::atomic<AudioPlayer*> players[kSlots] = {};
    std::atomic<AudioRecorder*> recorders[kSlots] = {};
    std::unique_ptr<SlotActivity> activity[kSlots + 1];
    Relaxed<int32_t> openCounters[kSlots][3] = {};
    // Per slot: [0] blocks of the stream output dropped on a full ring
    // since the open (the last poll's count), [1] underflows (a stream has
    // none of its own); [2], [3] their copies taken at the last open.
    Relaxed<int32_t> streamCounters[kSlots][4] = {};
    Relaxed<int32_t> nameCode[kSlots] = {-2, -2, -2, -2, -2};  // -2: closed
    Relaxed<int32_t> slotValues[kSlots][4] = {};
    Relaxed<int32_t> openMarks[kSlots][2] = {};
    Relaxed<uint8_t> deviceBytes[kSlots] = {};
    // The slots' stream texts as the polls read them (the polling thread's
    // copy; tests may write it).  The store pass publishes new texts with
    // publishStreamTexts; each poll takes them when they changed.
    char slotTexts[kSlots][kTextChars] = {};
    struct StreamTexts {
        char text[kSlots][kTextChars];
    };
    // Any one writer thread: the texts of every slot (each cut at 1023
    // characters; null leaves a slot's text as published).
    void publishStreamTexts(const char* const (&texts)[kSlots]);
    // The texts last published (a thread that cannot hold up the writer).
    void publishedStreamTexts(StreamTexts& out) const { published_.loadInto(out); }
    // The polling thread: new published texts into slotTexts.
    void takeStreamTexts();
    Relaxed<int32_t> stateValues[3] = {};

    // Settings (written by the store pass).
    Relaxed<int32_t> channelPair[kSlots][2] = {};
    Relaxed<uint8_t> enabled[kSlots] = {};
    Relaxed<uint8_t> allowed[kSlots] = {};
    Relaxed<float> latency[kSlots] = {1.0f, 0.08f, 0.0f, 0.0f, 1.0f};  // seconds
    Relaxed<int32_t> device[kSlots] = {};
    Relaxed<int32_t> rate[kSlots] = {};
    Relaxed<uint8_t> devicesEnabled{1};
    // The stand-alone program's low-latency driver: its switch and the
    // driver chosen.
    Relaxed<uint8_t> asioEnabled{0};
    Relaxed<int32_t> asioDriver{-1};
    // The driver's hang-up workaround: every block converted this many
    // times more (0..9).
    Relaxed<int32_t> driverHangup{0};
    Relaxed<uint8_t> forceRestart{0};
    Relaxed<uint8_t> freshOpen{0};
    Relaxed<int32_t> blockBytes{0};
    // Reported values: what the open devices were opened with.
    Relaxed<float> reportedLatency[kSlots] = {};
    Relaxed<int32_t> reportedDevice[kSlots] = {};
    Relaxed<int32_t> reportedRate[kSlots] = {};
    Relaxed<uint8_t> previousWave[kSlots] = {};
    Relaxed<uint8_t> hasChannels[kSlots] = {};
    char reportedTexts[kSlots][kTextChars] = {};
    // The stream texts the open devices were opened with.
    char reportedStreamTexts[kSlots][kTextChars] = {};
    Relaxed<int32_t> activePair[kSlots][2] = {};
    Relaxed<int32_t> reportedPair[kSlots][2] = {};

    // Levels (resetLevels).  Output slots 0, 1 and 4 in that order.
    Relaxed<float> level[3] = {};
    Relaxed<float> secondLevel[3] = {};
    Relaxed<uint8_t> secondLevelOn[3] = {};
    Relaxed<float> fillTargets[2] = {};  // output fill target (s) and its floor
    Relaxed<float> lowMarks[2] = {};
    Relaxed<float> highMarks[5] = {};
    Relaxed<float> monitorGain{0.0f};
    Relaxed<uint8_t> fillWatch[kSlots] = {};
    Relaxed<uint8_t> onDriver[kSlots] = {};
    Relaxed<int32_t> restartScore{0};
    Relaxed<uint8_t> slot0Delay{0};
    Relaxed<uint8_t> invert{0};
    Relaxed<uint8_t> noResampling{0};
    Relaxed<int32_t> delayedChannel{0};
    Relaxed<int32_t> delayLength{0};  // samples the delayed channel lags
    // Second-input switches.
    Relaxed<uint8_t> secondInputThread{0};  // "Separate thread"
    Relaxed<uint8_t> externalRds{0};        // the second input feeds the RDS encoder
    Relaxed<uint8_t> addToInput{0};         // added to the normal input
    Relaxed<uint8_t> backupInput{0};        // the backup of the normal input
    // Device measurement rows of the status display.
    uint8_t measureFlags[15] = {};
    Relaxed<int32_t> measureCounters[2] = {};
    uint8_t measureRows[7][112] = {};
    Relaxed<uint8_t> lastByte{0};

    // Output hand-off state.  active: the slot is open and in use (set by
    // the slot operations); busy: movers at work on the slot (enterSlot);
    // closing: the slot is closed to movers; restartRequest
    // / restartPending: a watched slot must restart / output waits for the
    // restart; underTime/overTime: seconds beyond the low / high mark;
    // fillScore: the last restart score; timing: the slots' long-window
    // device timing means (0: not measured).
    Relaxed<uint8_t> active[kSlots] = {};
    std::atomic<uint8_t> busy[kSlots] = {};
    std::atomic<uint8_t> closing[kSlots] = {};
    // The slot was closed while its mark stayed: the device is not stopped
    // and the slot stays closed until a close stops it.
    Relaxed<uint8_t> stopPending[kSlots] = {};
    Relaxed<uint8_t> wanted[kSlots] = {};
    Relaxed<uint8_t> changed{0};
    Relaxed<int64_t> lastRestart{0};  // ms, the clock of the polls
    // Set by every restart: [0] the block driver's, [1] the user interface's.
    Relaxed<uint8_t> restartNotice[2] = {};
    Relaxed<int64_t> restarts{0};
    // The stream flags as the last restart took them.
    Relaxed<uint8_t> overflowNoted[kSlots] = {};
    Relaxed<uint8_t> underflowNoted[kSlots] = {};
    Relaxed<uint8_t> restartRequest{0};
    Relaxed<uint8_t> restartPending{0};
    Relaxed<uint8_t> overflowRestart[kSlots] = {};
    Relaxed<uint8_t> underflowRestart[kSlots] = {};
    Relaxed<float> underTime[kSlots] = {};
    Relaxed<float> overTime[kSlots] = {};
    Relaxed<float> fillScore[kSlots] = {};
    Relaxed<float> timing[kSlots] = {};
    Relaxed<int32_t> bufferSamples{128};  // 4 x the device buffer frames
    Relaxed<int32_t> deviceRate{44100};

private:
    // The gain row of an output slot (0, 1, 4), or -1.
    static int levelRow(int slot);
    float lowMark(int slot) const;

    // Slot-0 delay line, and slot 4's rate-matched planes.
    std::array<float, 200> delayLine_{};
    int delayPos_ = 0;
    ReservedPlanes resampled_;
    int64_t droppedSeen_[kSlots] = {};
    WaveDeviceSource* source_ = nullptr;
    StreamDeviceSource* streams_ = nullptr;
    std::atomic<DriverOutputs*> driverOutputs_{nullptr};
    SeqLock<StreamTexts> published_;
    uint32_t takenTexts_ = 0;
    std::unique_ptr<StreamTexts> takeSpare_ = std::make_unique<StreamTexts>();
    std::unique_ptr<StreamTexts> publishSpare_ = std::make_unique<StreamTexts>();
    std::unique_ptr<AudioPlayer> ownedPlayers_[kSlots];
    std::unique_ptr<AudioRecorder> ownedRecorders_[kSlots];
    // Stops the slot's device now (its mark is clear).
    void stopSlot(int slot);
    bool playerStalled(int slot);
};

}  // namespace brevant
