// AudioRecorder: the wave-input side of a sound-card slot.  The device
// fills headers over the recorder's ring of 16-bit interleaved stereo
// samples; the recorder's event thread takes each completed header back,
// queues the next one and makes the completed data valid for the readers.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/device_timing.h"
#include "core/soundcard_set.h"
#include "platform/threads/events.h"
#include "platform/threads/relaxed.h"
#include "platform/threads/thread.h"

namespace brevant {

// A region of the recorder's ring handed to the device to fill.
struct WaveInHeader {
    int16_t* data = nullptr;
    int32_t bytes = 0;
    std::atomic<uint8_t> done{0};  // set by the device when filled (release)
};

// The device a recorder reads from (sound-card code, or a fake in tests).
class WaveInDevice {
public:
    virtual ~WaveInDevice() = default;
    // Opens 16-bit stereo at `rate` for headers of `headerSamples`; 0 or a
    // negative errno (-EBUSY in use, -ENOENT/-ENODEV no such device).
    virtual int open(int rate, int headerSamples) = 0;
    // Queues a header to fill; false when the device refuses it.
    virtual bool add(WaveInHeader& header) = 0;
    // The device gives a filled header back.
    virtual void unprepare(WaveInHeader& /*header*/) {}
    virtual void start() {}
    // Stops and marks every queued header done.
    virtual void reset() {}
    virtual void close() {}
    // The event thread's wait: up to `ms` for a header to complete (the
    // device may move its data here).  1 something happened, 0 nothing
    // (an empty wait), negative: the device is gone.
    virtual int wait(int ms) = 0;
    // Ends a wait early (any thread).
    virtual void wakeWait() {}
};

class AudioRecorder;

// A stream decoder a recorder reads from (libvlc in the program, fakes in
// tests).  It hands its decoded buffers to the recorder's
// streamPrerender/streamPostrender on its own threads.
class StreamInputDevice {
public:
    virtual ~StreamInputDevice() = default;
    // Starts decoding `text` into `recorder`; false when it cannot.
    virtual bool open(const char* text, AudioRecorder& recorder) = 0;
    // The decoder's state: 0 nothing special, 3 playing, 6 ended, 7 error.
    virtual int state() = 0;
    // Stops decoding; no callback runs once it returns.
    virtual void close() = 0;
};

// Glossary: headerPos  where the next device buffer starts; fillPos  end
// of the valid data; wrapPoint  where the valid data ended at the last
// wrap; stalls  consecutive empty waits of the event thread; countdown
// the hang-up countdown (2 after a detected stall).
class AudioRecorder {
public:
    static constexpr int kChannels = 2;
    static constexpr uint32_t kTimingEntries = 262144;
    static constexpr int kStatusChars = 128;
    static constexpr int kMaxHeaders = 4;
    // Longest wait of the event thread, and of a stop for it.
    static constexpr int kWaitMs = 100;
    static constexpr int kJoinMs = 1000;
    // A wave thread's stack (the system's usual default).
    static constexpr size_t kThreadStackBytes = 1 << 20;

    explicit AudioRecorder(SlotActivity* activity = nullptr);
    ~AudioRecorder();
    AudioRecorder(const AudioRecorder&) = delete;
    AudioRecorder& operator=(const AudioRecorder&) = delete;

    // True when opened (control thread; allocates).  The status text holds
    // the reason when not.
    bool openWaveInput(std::shared_ptr<WaveInDevice> device, int rate, int channels, int bits, float latency,
                       bool smallHeaders, bool fresh);
    // Stream mode: true when the decoder started; the status text holds
    // "Cannot open input stream" when not.
    bool openStreamInput(std::shared_ptr<StreamInputDevice> device, const char* text, bool fresh);
    void stop();
    // True when open and stalled (more than 10 empty waits or failed
    // reads, or the device gone); sets the hang-up countdown to 2.
    bool detectStall();
    // Ring length / 2 and valid samples / 2, in seconds; false when closed.
    bool bufferLevel(float& length, float& fill) const;

    // Slot readers 0 and 1, each with its own position in the ring.  A read
    // with no data waits up to kReadWaits x kWaitMs on the reader's data
    // event; a read that gives up adds 1 to the stall counter.
    static constexpr int kReaders = 2;
    static constexpr int kReadWaits = 6;
    // `frames` stereo frames as float values of the 16-bit samples (the
    // values not read are left); true when the whole block was read.
    bool readBlock(int frames, int reader, float* destination);
    // One 16-bit value; true when read.
    bool readSample(int16_t& destination, int reader);
    // Stall counter above 10 (wave) or 30 (stream), or the device went away.
    bool isStalled() const;
    bool isVlcMode() const;

    // The decoder's side (its threads).  Prerender waits up to kJoinMs for
    // the last buffer to be read and lends a buffer of at least `bytes`;
    // postrender makes it the current buffer of `samples` frames.  A buffer
    // still being read after the wait is never written: the decoder then
    // gets a scratch buffer whose data is dropped.
    static constexpr int kStreamBackoff = 16;
    static constexpr char kStreamOpenFailed[] = "Cannot open input stream";
    uint8_t* streamPrerender(size_t bytes);
    void streamPostrender(uint8_t* buffer, unsigned channels, unsigned rate, unsigned samples,
                          unsigned bitsPerSample);
    // The current decoded buffer's rate and channels (0 before the first).
    int vlcInputRate() const;
    int vlcInputChannels() const;
    int streamBackoff() const;

    bool isOpen() const;
    // The device's thread while it runs, else null (the thread that opens
    // and closes the device).
    const Thread* deviceThread() const;
    const char* statusText() const;
    int headerLength() const;
    int ringLength() const;
    int fillPosition() const;
    int wrapPoint() const;
    int hangupCountdown() const;
    int stallCount() const;
    int rate() const;
    float latency() const;
    const int16_t* ring() const;
    const DeviceTimingRing& timing() const;
    // Sets the stall counter (tests of the hang-up countdown).
    void setStallCount(int count);
    AutoResetEvent& dataEvent();
    AutoResetEvent& secondDataEvent();
    // The reader's position in the ring (samples).
    int readerPosition(int reader) const;

    struct State;

private:
    std::shared_ptr<State> s_;
    Thread thread_;
};

}  // namespace brevant
