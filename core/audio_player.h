// AudioPlayer: the wave-output side of a sound-card slot.  The collect
// thread converts each block to 16-bit interleaved frames in a ring and
// hands regions of it to the device as wave headers; the device marks a
// header done when it has played it.  Headers come from a fixed pool sized
// at configuration, so the block path never allocates.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/device_timing.h"
#include "core/soundcard_set.h"
#include "platform/threads/events.h"
#include "platform/threads/relaxed.h"
#include "platform/threads/thread.h"

namespace brevant {

// A region of the player's ring handed to the device.
struct WaveHeader {
    const int16_t* data = nullptr;
    int32_t bytes = 0;
    std::atomic<uint8_t> done{0};  // set by the device when played (release)
    int32_t index = 0;             // the header's place in its pool
};

// The device a player writes to (sound-card code, or a fake in tests).
class WaveOutDevice {
public:
    virtual ~WaveOutDevice() = default;
    // Prepares and queues a header; false when the device refuses it.
    virtual bool write(WaveHeader& header) = 0;
    // The device gives a finished header back (before its reuse).
    virtual void unprepare(WaveHeader& /*header*/) {}
    // Opens 16-bit stereo at `rate` for a latency of `latencyFrames`; 0 or
    // a negative errno (-EBUSY in use, -ENOENT/-ENODEV no such device).
    virtual int open(int /*rate*/, int /*latencyFrames*/) { return 0; }
    // The player's thread: plays queued headers for up to `ms`; 1 something
    // happened, 0 nothing, negative the device is gone.
    virtual int wait(int ms);
    // Ends a wait early (any thread).
    virtual void wakeWait() {}
    // Stops and marks every queued header done.
    virtual void reset() {}
    virtual void close() {}
};

class AudioPlayer;

// A stream encoder a player feeds (libvlc in the program, fakes in tests).
// It pulls frames with the player's streamGet on its own threads.
class StreamOutputDevice {
public:
    virtual ~StreamOutputDevice() = default;
    // Starts encoding 16-bit stereo at `rate` with the output `text`.
    virtual bool open(const char* text, int rate, AudioPlayer& player) = 0;
    // The encoder's state: 0 nothing special, 3 playing, 6 ended, 7 error.
    virtual int state() = 0;
    // Starts it again in place.
    virtual void play() = 0;
    // Stops and releases it; no callback runs once it returns.
    virtual void close() = 0;
};

// FIFO of the headers handed to the device, oldest first, over a fixed
// pool.  One thread (the collect thread) uses it.
class WaveHeaderQueue {
public:
    // Pool of `capacity` headers, all free (control thread).
    void configure(int capacity);
    // A free header, or null when every header is out.
    WaveHeader* acquire();
    // A header that was not queued goes back to the pool.
    void release(WaveHeader* header);
    // Appends `header` carrying `samples` at the tail.
    void push(WaveHeader* header, int32_t samples);
    // The oldest header and its samples, or null when empty.
    WaveHeader* head(int32_t& samples) const;
    // Removes the oldest header into the pool.
    void pop();

    int capacity() const { return capacity_; }
    int queued() const { return queued_; }
    int freeCount() const { return freeCount_; }

private:
    struct Node {
        WaveHeader header;
        int32_t samples = 0;
        Node* next = nullptr;
    };
    std::unique_ptr<Node[]> nodes_;
    Node* head_ = nullptr;
    Node* tail_ = nullptr;
    Node* free_ = nullptr;
    int capacity_ = 0;
    int queued_ = 0;
    int freeCount_ = 0;
};

// Glossary: ring  16-bit interleaved stereo samples, ringLength of them;
// writePos  next store; pending/pendingStart  written, not yet submitted;
// threshold  samples a write gathers before it submits (the latency);
// queueLimit  most samples queued at the device; queued  submitted, not
// yet played; lowestQueued  lowest queued since the last fill query (-1
// after one); underruns  the underrun counter; stalls/lastHead  the head
// header that stays unplayed.
class AudioPlayer {
public:
    static constexpr int kBlockFrames = 24576;
    static constexpr int kChannels = 2;

    static constexpr uint32_t kTimingEntries = 32768;
    static constexpr int kStatusChars = 128;
    // Longest wait of the thread, and of a stop for it.
    static constexpr int kWaitMs = 100;
    static constexpr int kJoinMs = 1000;
    static constexpr size_t kThreadStackBytes = 1 << 20;

    explicit AudioPlayer(SlotActivity* activity = nullptr);
    ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    // Sizes the ring, limits and header pool from the latency and opens
    // the player on `device` (control thread; allocates).
    void configure(WaveOutDevice* device, int rate, float latency);
    void close();
    bool isOpen() const { return open_; }
    // The device's thread (wave or stream) while it runs, else null (the
    // thread that opens and closes the device).
    const Thread* deviceThread() const;

    // Opens `device` and starts the player's thread; true when opened
    // (control thread; allocates).  The status text holds the reason when
    // not.  Channels and bits are always 2 and 16.
    bool openWaveOutput(std::shared_ptr<WaveOutDevice> device, int rate, int channels, int bits,
                        float latency, bool fresh, bool noWaitFlag);
    // Stream mode: starts the encoder and the restart thread; true when
    // open.  The status text holds "Cannot open output stream" when not.
    static constexpr char kStreamOpenFailed[] = "Cannot open output stream";
    static constexpr char kStreamRestarted[] = "Stream restarted internally after ERROR!\n";
    static constexpr int kStreamFrames = 32768;
    bool openStreamOutput(std::shared_ptr<StreamOutputDevice> device, const char* text, int rate, bool fresh);
    bool isVlcOutput() const;
    // The encoder's pull (its thread): the frames written since the last
    // pull, up to the ring end, with their time stamp.  Always 0.
    int streamGet(int64_t* dts, int64_t* pts, unsigned* flags, size_t* bytes, void** data);
    // Frames dropped because the stream ring was full (counted per block).
    Relaxed<int32_t> streamOverflows{0};
    // Milliseconds for the restart timer (tests put a clock of their own).
    int64_t (*streamClockMs)() = nullptr;
    int streamBackoffSeconds() const;
    bool streamPlaying() const;
    bool streamRestartRequested() const;
    // The process's stream time stamp, microseconds.
    static int64_t streamClock();
    // Ends the thread (at most 1000 ms), takes the headers back and closes
    // the device.
    void stop();
    // Submits what is pending and waits until the device has played every
    // queued header (ends when the head stays unplayed for 300 passes).
    void drain();
    // Queue limit and the lowest queued since the previous query, in
    // seconds (the lowest then restarts at the current queue); false when
    // not running.
    bool bufferLevel(float& length, float& lowestFill);
    const char* statusText() const { return status_; }
    int hangupCountdown() const { return countdown_; }
    // Sets the hang-up countdown (a detected stall sets 2).
    void setHangupCountdown(int count) { countdown_ = count; }
    const DeviceTimingRing& timing() const { return timing_; }
    int rate() const { return rate_; }
    // The thread's device wait failed (the device is gone).
    bool deviceGone() const;

    // Stores a block (L x gl, R x gr as 16-bit frames) and submits it when
    // enough is gathered or the ring wraps.
    void writeBlock(const float* left, const float* right, int frames, float gl, float gr);
    // One 16-bit value (the channels alternate) into a wave device's ring,
    // submitted as writeBlock submits; nothing for a stream or a closed
    // player.  A value with no room before the oldest queued one is dropped.
    void writeSample(int16_t value);
    // Waits for room at the device (not at all with the no-wait flag) and
    // decides whether the pending samples may be submitted.
    void waitForSpace(bool force);
    // Hands the pending samples to the device when allowed.
    void submitBuffer();
    // Takes back the headers the device has played.
    void collectFinished();
    // Takes them back until none is queued or the head stops moving.
    void collectUntilEmptyOrStuck();
    // Values that can be written from the write position before the oldest
    // sample the device still holds (or the ring end).
    int32_t ringFreeAhead();

    // Fill query: lowest queued since the last query over the queue limit,
    // halved; -1 when read, -3 when the player is closed.
    int readFill(float& fill);

    // The collect thread never waits for the device (default on).
    Relaxed<uint8_t> noWait{1};
    // Set by a control thread: the next wait drops what is pending.
    Relaxed<uint8_t> resetFlag{0};
    // Samples dropped because the device had no room, and stalls seen.
    Relaxed<int64_t> droppedSamples{0};
    Relaxed<int32_t> stalls{0};
    // Set by the player's thread each time the device moved something.
    AutoResetEvent& wake() { return *wake_; }

    int ringLength() const { return ringLength_; }
    int threshold() const { return threshold_; }
    int queueLimit() const { return queueLimit_; }
    int queuedSamples() const { return queued_; }
    // The underrun counter (the setter for tests that start it elsewhere).
    int underruns() const { return underruns_; }
    void setUnderruns(int count) { underruns_ = count; }
    int pendingSamples() const { return pending_; }
    const WaveHeaderQueue& headers() const { return headers_; }

    struct ThreadState;
    struct StreamState;

private:
    void writeStream(const float* left, const float* right, int frames, float gl, float gr);
    void stopStream();
    void dropPending();
    void size(float latency);
    void noteQueued(int32_t q);

    WaveOutDevice* device_ = nullptr;
    bool open_ = false;
    int rate_ = 0;
    std::unique_ptr<int16_t[]> ring_;
    int ringLength_ = 0;
    int writePos_ = 0;
    int pending_ = 0;
    int pendingStart_ = 0;
    int threshold_ = 0;
    int queueLimit_ = 0;
    Relaxed<int32_t> queued_{0};
    Relaxed<int32_t> lowestQueued_{-1};
    int underruns_ = 0;
    bool submitAllowed_ = false;
    bool forceFlag_ = false;
    const WaveHeader* lastHead_ = nullptr;
    WaveHeaderQueue headers_;
    Relaxed<int32_t> levelLowest_{-1};
    DeviceTimingRing timing_{kTimingEntries};
    int32_t countdown_ = 0;
    char status_[kStatusChars] = {};
    SlotActivity* activity_ = nullptr;
    std::shared_ptr<WaveOutDevice> owned_;
    std::shared_ptr<AutoResetEvent> wake_ = std::make_shared<AutoResetEvent>(false);
    std::shared_ptr<ThreadState> t_;
    Thread thread_;
    std::unique_ptr<StreamState> stream_;
};

}  // namespace brevant
