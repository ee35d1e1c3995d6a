/*
 * Captures audio from a sound card or a stream decoder and serves it to two readers as stereo
 * values. In wave mode an event thread takes filled headers back, queues new ones over a ring and
 * advances the fill position; readers copy up to it and wait on their own event when they catch
 * up. In stream mode the decoder's threads publish one buffer at a time, and a reader that
 * finishes it signals for the next. Both modes share one State with its open flag and stall
 * counter. Call detectStall before stop, which clears that counter, and stop before opening again.
 */
#include "core/audio_recorder.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/log/error_state.h"
#include "platform/threads/location.h"

namespace brevant {

// Everything the event thread touches.  The thread holds it too, so a
// thread that does not end in time is detached with its state alive.
struct AudioRecorder::State {
    explicit State(SlotActivity* a) : timing(kTimingEntries), activity(a) { timing.reset(); }

    std::atomic<bool> open{false};
    // Separate from `open`: it ends the event thread's loop and keeps the decoder's calls from
    // waiting or publishing. Each open that gets past its first checks clears it.
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> gone{false};  // the device went away (until the next open)
    AutoResetEvent dataEvent{false};
    AutoResetEvent secondDataEvent{false};
    std::shared_ptr<WaveInDevice> device;
    std::unique_ptr<int16_t[]> ring;
    DeviceTimingRing timing;
    int rate = 1;
    float latency = 100.0f;
    // Counted in 16-bit values, two per stereo frame. The reader, header and fill positions use
    // the same unit.
    int32_t ringLength = 0;
    // What is allocated, which may exceed the length in use; -1 makes the first configureBuffers
    // allocate.
    int64_t ringCapacity = -1;  // bytes
    int32_t readers[4] = {};
    // 0 means no mark. That is unambiguous because the ring holds at least eight headers, so a
    // wrap never happens at position 0.
    int32_t readerMarks[kReaders] = {};  // where the reader's data ends before 0 (wrapped writer)
    int32_t headerPos = 0;
    Relaxed<int32_t> fillPos{0};
    Relaxed<int32_t> wrapPoint{0};
    int32_t wrapCopy = 0;
    int32_t headerLength = 1024;
    WaveInHeader headers[kMaxHeaders];
    // The headers in flight are the `queueCount` entries from `queueHead` on, modulo kMaxHeaders,
    // oldest first.
    int queueHead = 0;
    int queueCount = 0;
    // True until the first completed header has been taken back; that completion does not advance
    // fillPos.
    bool firstBuffer = false;
    // Raised by the event thread's empty waits and also by reads that give up, so either side can
    // bring the recorder to the stall limit.
    Relaxed<int32_t> stalls{0};
    int32_t countdown = 0;
    char status[kStatusChars] = {};
    SlotActivity* activity = nullptr;

    // Stream mode.  The decoder's thread writes the buffer fields, then
    // publishes the buffer; a reader that has read all its values clears it.
    bool streamMode = false;
    bool previousStream = false;
    std::shared_ptr<StreamInputDevice> stream;
    AutoResetEvent consumedEvent{false};
    std::atomic<const uint8_t*> current{nullptr};
    Relaxed<int32_t> currentChannels{0}, currentRate{0}, currentValues{0}, currentBytes{2};
    // Bytes asked for in the last prerender that lent `lent`; it bounds both the postrender check
    // and the readers' accesses.
    Relaxed<int64_t> currentSize{0};
    std::unique_ptr<uint8_t[]> lent;
    size_t lentBytes = 0;
    // Lent while the readers still hold `lent`; never published.
    std::unique_ptr<uint8_t[]> scratch;
    size_t scratchBytes = 0;
    // Outgrown lent buffers: a reader may still hold one until stop.
    std::vector<std::unique_ptr<uint8_t[]>> retired;
    // Each buffer's number; a reader starts at the head of a new one.
    std::atomic<uint32_t> generation{0};
    uint32_t readerGeneration[kReaders] = {};
    int32_t readerCount[kReaders] = {};
    int64_t readerByte[kReaders] = {};
    // Extra stalls charged when a read fails on an ended or failed stream. Each stream open lowers
    // it by 1, down to 0, and a value that arrives restores it, so a stream that keeps failing is
    // declared stalled more slowly.
    Relaxed<int32_t> backoff{kStreamBackoff};

    bool readStreamValue(int reader, int16_t& out);

    void configureBuffers(float x);
    void addNextBuffer();
    void markBufferValid();
    int collectFinished();
    template <class T>
    int copyFromRing(int reader, T* out, int count);
    template <class T>
    int readValues(int reader, T* out, int count);
    void eventThread();
    void setActivity(int32_t blocks, int32_t stallValue) {
        if (activity == nullptr) return;
        activity->blocks = blocks;
        activity->stalls = stallValue;
    }
};

AudioRecorder::AudioRecorder(SlotActivity* activity) : s_(std::make_shared<State>(activity)) {}

AudioRecorder::~AudioRecorder() {
    stop();
}

// Sizes the ring for `x` seconds and puts both readers back at 0. At 48000 Hz, 0.5 s gives 24000
// frames, so 48000 values or 96000 bytes; with headers of 4096 values the floor of eight headers
// is 32768, and 48000 stands. It may replace the ring, so no device or reader may be using it.
void AudioRecorder::State::configureBuffers(float x) {
    latency = x;
    const double r = rate == 0 ? 0.002 : static_cast<double>(rate);
    const double seconds = std::isfinite(x) ? std::max(0.0f, x) : 0.0f;
    // The cap keeps the value count at 2e8 or less, which fits the 32-bit ringLength. A latency
    // that is not finite counts as 0, since converting it to an integer would be undefined.
    const int64_t frames = static_cast<int64_t>(std::min(r * seconds, 1e8));
    const int64_t samples = std::max<int64_t>(frames, 128) * 2;
    ringLength = static_cast<int32_t>(std::max<int64_t>(samples, 8 * static_cast<int64_t>(headerLength)));
    const int64_t bytes = static_cast<int64_t>(ringLength) * 2;
    // The ring only grows: a shorter length reuses the allocation, and old samples stay in it.
    if (bytes > ringCapacity) {
        ring = std::make_unique<int16_t[]>(static_cast<size_t>(ringLength));
        ringCapacity = bytes;
    }
    for (int32_t& p : readers) p = 0;
    for (int32_t& m : readerMarks) m = 0;
}

void AudioRecorder::State::addNextBuffer() {
    set_thread_location("AudioRecorder EventThread AddNextBuffer 1");
    // A header must be contiguous, so one that would cross the end starts at 0 and the tail stays
    // unused. With a ring of 48000 and headers of 4096, the header after the one at 40960 would
    // start at 45056 and end at 49152, so it goes to 0.
    if (headerPos + headerLength > ringLength) headerPos = 0;
    if (queueCount < kMaxHeaders) {
        set_thread_location("AudioRecorder EventThread AddNextBuffer 3");
        WaveInHeader& h = headers[(queueHead + queueCount) % kMaxHeaders];
        h.data = ring.get() + headerPos;
        h.bytes = headerLength * 2;
        // Cleared before the header is handed over, or collectFinished could take the flag of its
        // previous use for a new completion.
        h.done.store(0, std::memory_order_relaxed);
        set_thread_location("AudioRecorder EventThread AddNextBuffer 4");
        // A header the device refuses stays in the pool.
        if (device->add(h)) {
            set_thread_location("AudioRecorder EventThread AddNextBuffer 5");
            ++queueCount;
        }
    }
    setActivity(0, 1);
    headerPos += headerLength;
    set_thread_location("AudioRecorder EventThread AddNextBuffer 8");
}

// Advances the valid data by one header, repeating addNextBuffer's wrap test so that both
// positions wrap at the same place. With a ring of 48000 and headers of 4096, a fill of 45056
// becomes wrapPoint and the new fill is 4096.
void AudioRecorder::State::markBufferValid() {
    int32_t f = fillPos.load();
    if (f + headerLength > ringLength) {
        // Stored ahead of the smaller fillPos, because a reader that finds the fill behind its own
        // position goes on to load wrapPoint.
        wrapPoint = f;
        wrapCopy = f;
        f = 0;
    }
    fillPos = f + headerLength;
    // The nominal duration of one header in seconds: 4096 values at 48000 Hz are 2048 frames,
    // about 0.0427 s.
    timing.add(static_cast<double>(headerLength) / 2.0 / static_cast<double>(rate));
}

// Takes completed headers from the front of the queue and returns how many. It stops at the first
// unfinished one even if a later one is done, which keeps the ring data in order.
int AudioRecorder::State::collectFinished() {
    int n = 0;
    while (queueCount > 0) {
        WaveInHeader& h = headers[queueHead];
        // The acquire pairs with the device's release store, so the samples are visible once the
        // flag is.
        if (h.done.load(std::memory_order_acquire) == 0) break;
        device->unprepare(h);
        queueHead = (queueHead + 1) % kMaxHeaders;
        --queueCount;
        ++n;
    }
    return n;
}

void AudioRecorder::State::eventThread() {
    set_thread_location("AudioRecorder EventThread");
    while (!stopRequested.load(std::memory_order_acquire)) {
        set_thread_location("AudioRecorder EventThread WAIT");
        const int r = device->wait(kWaitMs);
        set_thread_location("AudioRecorder EventThread WAIT DONE");
        timing.applyReset();
        if (!open.load(std::memory_order_acquire)) continue;
        if (r < 0) {
            // The device is gone: the stall test fires and the thread ends.
            stalls = std::max(stalls.load(), 11);
            gone = true;
            break;
        }
        set_thread_location("AudioRecorder EventThread Cleanup");
        const int n = collectFinished();
        if (n == 0) {
            // Only a wait that timed out counts. A wake-up without a finished header, such as the
            // one from wakeWait, is no stall.
            if (r == 0) stalls = stalls.load() + 1;
            continue;
        }
        stalls = 0;
        for (int i = 0; i < n; ++i) {
            set_thread_location("AudioRecorder EventThread AddNextBuffer");
            addNextBuffer();
            // The first completion is not counted, so the valid data trails the completed data by
            // one header: the second completion makes the first header's samples readable.
            if (firstBuffer) {
                firstBuffer = false;
            } else {
                set_thread_location("AudioRecorder EventThread NextBufferValid");
                markBufferValid();
            }
        }
        set_thread_location("AudioRecorder EventThread SetDataReceivedEvents");
        // Each reader has its own event, because an auto-reset event wakes one waiter and one
        // reader would otherwise take the other's signal.
        dataEvent.set();
        secondDataEvent.set();
    }
    set_thread_location("AudioRecorder EventThread END OF THREAD");
}

// Opens the device, sizes the ring, queues two headers and starts the event thread. The status,
// stall counter and countdown change even when the call then returns false because the recorder is
// already open.
bool AudioRecorder::openWaveInput(std::shared_ptr<WaveInDevice> device, int rate, int /*channels*/,
                                  int /*bits*/, float latency, bool smallHeaders, bool fresh) {
    State& s = *s_;
    // An open device's thread writes the timing: it resets it itself.
    if (s.open.load())
        s.timing.requestReset();
    else
        s.timing.reset();
    s.status[0] = '\0';
    s.stalls = 0;
    if (fresh) {
        s.countdown = 0;
    } else {
        if (s.countdown >= 2)
            std::snprintf(s.status, sizeof s.status, "Sound card restarted after HANGUP!\n");
        // After detectStall has set 2, the first reopen that is not fresh sees 2, reports the
        // restart and leaves 1, so a further one does not report it again.
        --s.countdown;
    }
    if (s.open.load()) return false;
    if (device == nullptr || rate <= 0) {
        std::snprintf(
            s.status, sizeof s.status,
            "Cannot open input: BAD DEVICE ID. Please select a valid sound card or restart Velmor Brevant.");
        return false;
    }
    s.stopRequested = false;
    s.gone = false;
    s.streamMode = false;
    s.previousStream = false;
    const int a = smallHeaders ? 2048 : 4096;
    const int b = smallHeaders ? 1 : 2;
    // The integer division gives whole multiples of 32000. With normal headers 48000 Hz gives 1 x
    // 4096, 192000 Hz gives 6 x 4096 = 24576, and rates below 32000 give 0, so the minimum `a`
    // applies.
    s.headerLength = std::max(a, (rate / 32000) * 2048 * b);
    const int err = device->open(rate, s.headerLength);
    if (err < 0) {
        const int code = -err;
        if (err == -EBUSY)
            std::snprintf(
                s.status, sizeof s.status,
                "Cannot open input: SOUND CARD IS IN USE! (%d channels, %d bits/sample, sample rate %d: %x)",
                2, 16, rate, code);
        else if (err == -ENOENT || err == -ENODEV)
            std::snprintf(s.status, sizeof s.status,
                          "Cannot open input: BAD DEVICE ID. Please select a valid sound card or restart "
                          "Velmor Brevant.");
        else
            std::snprintf(s.status, sizeof s.status,
                          "Cannot open input (%d channels, %d bits/sample, sample rate %d: Error %x)", 2, 16,
                          rate, code);
        return false;
    }
    s.device = std::move(device);
    s.firstBuffer = true;
    s.rate = rate;
    // Needs the rate and headerLength set above, and must come before addNextBuffer, which points
    // headers into the ring.
    s.configureBuffers(latency);
    s.headerPos = 0;
    s.fillPos = 0;
    s.wrapPoint = 0;
    s.wrapCopy = 0;
    s.queueHead = s.queueCount = 0;
    s.open = true;
    // Two headers, so the device still has one to fill while the event thread replaces the other.
    s.addNextBuffer();
    s.addNextBuffer();
    s.device->start();
    s.setActivity(0, 0);
    // The thread starts once the headers are queued: it is then the only
    // one to touch the queue until stop.
    std::shared_ptr<State> keep = s_;
    if (!thread_.start(
            "AudioRecorder EventThread", [keep] { keep->eventThread(); }, ThreadPriority::TimeCritical,
            kThreadStackBytes)) {
        s.open = false;
        s.device->reset();
        s.device->close();
        s.device.reset();
        std::snprintf(s.status, sizeof s.status,
                      "Cannot open input (%d channels, %d bits/sample, sample rate %d: Error %x)", 2, 16,
                      rate, EAGAIN);
        return false;
    }
    return true;
}

// Ends either mode. On a closed recorder it only clears the status and the stall counter.
void AudioRecorder::stop() {
    State& s = *s_;
    s.status[0] = '\0';
    s.stalls = 0;
    if (!s.open.load()) return;
    s.open = false;
    s.stopRequested.store(true, std::memory_order_release);
    if (s.streamMode) {
        // Wakes a decoder thread waiting in streamPrerender, which could otherwise hold up close
        // for as long as kJoinMs.
        s.consumedEvent.set();
        s.stream->close();
        s.stream.reset();
        // Cleared only after close has returned, since a callback still running could publish a
        // buffer again. previousStream stays true here, so the next stream open can report a
        // stream restart.
        s.current.store(nullptr);
        s.retired.clear();
        s.streamMode = false;
        return;
    }
    s.previousStream = false;
    s.device->wakeWait();
    if (!thread_.join_for(kJoinMs)) {
        // The thread runs on with its own state; a fresh one serves the
        // next open.
        thread_.detach();
        set_last_message("AudioRecorder: WaitFor hThread TIMEOUT");
        flag_error();
        auto fresh = std::make_shared<State>(s.activity);
        // Carried over so that the next open still reports the restart.
        fresh->countdown = s.countdown;
        s_ = std::move(fresh);
        return;
    }
    // The event thread has ended, so this thread may now work on the queue. The reset marks the
    // queued headers done and the loop below collects them.
    s.device->reset();
    const WaveInHeader* last = nullptr;
    int same = 0;
    for (;;) {
        s.collectFinished();
        if (s.queueCount == 0) break;
        const WaveInHeader* head = &s.headers[s.queueHead];
        same = head == last ? same + 1 : 0;
        last = head;
        // Gives up after 300 sleeps of 1 ms or more on the same header. The count starts again
        // whenever the head moves, so slow progress is not cut off.
        if (same >= 300) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    s.queueHead = s.queueCount = 0;
    s.device->close();
    s.device.reset();
    // Returns the readers to 0 and the length to its minimum; the allocation stays for the next
    // open.
    s.configureBuffers(0.0f);
}

bool AudioRecorder::detectStall() {
    State& s = *s_;
    if (!s.open.load() || !isStalled()) return false;
    s.countdown = 2;
    return true;
}

// Measures reader 0 only. Stream mode has no ring and reports a fixed length of 1 and a fill of 0.
bool AudioRecorder::bufferLevel(float& length, float& fill) const {
    const State& s = *s_;
    if (s.open.load() && s.streamMode) {
        length = 1.0f;
        fill = 0.0f;
        return true;
    }
    if (!s.open.load() || s.rate <= 0) return false;
    const double r = static_cast<double>(s.rate);
    length = static_cast<float>(s.ringLength / 2 / r / 2);
    int32_t valid = s.fillPos.load() - s.readers[0];
    // The fill has wrapped and the reader has not. With the reader at 40960, the wrap at 45056 and
    // the fill at 4096, -36864 + 45056 = 8192: 4096 values before the wrap and 4096 after it.
    if (valid < 0) valid += s.wrapPoint.load();
    fill = static_cast<float>(std::max(0, valid) / 2 / r / 2);
    return true;
}

// Copies up to `count` values the writer made valid since the reader's
// position; a reader behind a wrapped writer reads to the wrap point first.
template <class T>
int AudioRecorder::State::copyFromRing(int reader, T* out, int count) {
    const int16_t* r = ring.get();
    int32_t& pos = readers[reader];
    int32_t& mark = readerMarks[reader];
    int n = 0;
    while (n < count) {
        const int32_t fill = fillPos.load();
        // The wrap point is kept in the mark because the fill goes on growing and may pass the
        // reader's old position; the mark still tells it where to turn. A reader at 40960 with a
        // wrap at 45056 copies 4096 values and then continues from 0.
        if (mark == 0 && fill < pos) mark = wrapPoint.load();
        const int32_t end = mark != 0 ? mark : fill;
        if (pos >= end) {
            // Without a mark, reaching the end means the reader has caught up with the writer.
            if (mark == 0) break;
            pos = 0;
            mark = 0;
            stalls = 0;
            continue;
        }
        const int take = static_cast<int>(std::min<int64_t>(end - pos, count - n));
        for (int i = 0; i < take; ++i) out[n + i] = static_cast<T>(r[pos + i]);
        pos += take;
        n += take;
    }
    return n;
}

template <class T>
int AudioRecorder::State::readValues(int reader, T* out, int count) {
    // Each pass copies what is there and then waits, whatever the wait returned. New data restarts
    // the wait count, so only six waits in a row without data, about 600 ms, end the read with a
    // stall.
    AutoResetEvent& event = reader == 0 ? dataEvent : secondDataEvent;
    int n = 0;
    int waits = 0;
    while (n < count) {
        const int got = copyFromRing(reader, out + n, count - n);
        n += got;
        if (n == count) break;
        if (got > 0) waits = 0;
        // A read cut short by stop is not counted as a stall.
        if (stopRequested.load(std::memory_order_acquire) || !open.load()) return n;
        if (waits == kReadWaits) {
            stalls = stalls.load() + 1;
            return n;
        }
        event.wait_for(kWaitMs);
        ++waits;
    }
    return n;
}

bool AudioRecorder::readBlock(int frames, int reader, float* destination) {
    State& s = *s_;
    if (!s.open.load() || reader < 0 || reader >= kReaders || frames <= 0) return false;
    const int count = frames * kChannels;
    if (s.streamMode) {
        // After a value not read the rest of the block is 0 at once: one
        // stall per block, not one per value.
        bool all = true;
        for (int i = 0; i < count; ++i) {
            int16_t v = 0;
            all = all && s.readStreamValue(reader, v);
            destination[i] = all ? static_cast<float>(v) : 0.0f;
        }
        return all;
    }
    if (s.readValues(reader, destination, count) < count) return false;
    // Only a complete wave block clears the counter; readSample leaves it alone.
    s.stalls = 0;
    return true;
}

bool AudioRecorder::readSample(int16_t& destination, int reader) {
    State& s = *s_;
    if (!s.open.load() || reader < 0 || reader >= kReaders) return false;
    if (s.streamMode) return s.readStreamValue(reader, destination);
    return s.readValues(reader, &destination, 1) == 1;
}

// Delivers the next value of the current decoded buffer, alternating left and right, and waits up
// to six times for a buffer to appear. Its position belongs to the buffer's generation, so a new
// buffer is read from its start.
bool AudioRecorder::State::readStreamValue(int reader, int16_t& out) {
    AutoResetEvent& event = reader == 0 ? dataEvent : secondDataEvent;
    const uint8_t* b = current.load(std::memory_order_acquire);
    for (int waits = 0; b == nullptr; ++waits) {
        if (waits == kReadWaits || stopRequested.load(std::memory_order_acquire)) {
            stalls = stalls.load() + 1;
            const int st = stream != nullptr ? stream->state() : 7;
            // With a backoff of 15, as after the first open, a failed read on an ended stream adds
            // 1 + 15 = 16, and the second reaches 32, above the limit of 30. With 0 it takes 31
            // failed reads.
            if (st == 6 || st == 7) stalls = stalls.load() + backoff.load();
            return false;
        }
        event.wait_for(kWaitMs);
        b = current.load(std::memory_order_acquire);
    }
    backoff = kStreamBackoff;
    const uint32_t g = generation.load(std::memory_order_acquire);
    if (readerGeneration[reader] != g) {
        readerGeneration[reader] = g;
        readerCount[reader] = 0;
        readerByte[reader] = 0;
    }
    const int32_t bytes = currentBytes.load();
    const int32_t channels = currentChannels.load();
    int64_t& pos = readerByte[reader];
    int32_t& count = readerCount[reader];
    if (pos >= 0 && pos + bytes <= currentSize.load()) {
        // The top two bytes of a little-endian sample.
        int16_t v;
        // For 24-bit samples `bytes` is 3, so bytes 1 and 2 are taken and the lowest is dropped.
        std::memcpy(&v, b + pos + bytes - 2, sizeof v);
        out = v;
    } else {
        out = 0;
    }
    pos += bytes;
    const bool left = (count & 1) == 0;
    // Mono: step back so that the same sample also serves as the right value.
    if (left && channels == 1) pos -= bytes;
    // Skips the channels after the first two. With six 16-bit channels, left is at 0 and right at
    // 2, and 4 + 4 x 2 = 12 is the start of the next frame.
    if (!left && channels > 2) pos += static_cast<int64_t>(channels - 2) * bytes;
    ++count;
    if (count >= currentValues.load()) {
        count = 0;
        pos = 0;
        // The first reader to finish retires the buffer for both; the other moves to the head of
        // the next one, whatever it had left.
        current.store(nullptr, std::memory_order_release);
        consumedEvent.set();
    }
    return true;
}

uint8_t* AudioRecorder::streamPrerender(size_t bytes) {
    State& s = *s_;
    // While stopping, no wait: the decoder gets a buffer and its data is
    // dropped.
    if (!s.stopRequested.load(std::memory_order_acquire) && !s.consumedEvent.wait_for(kJoinMs) &&
        s.lent != nullptr && s.current.load(std::memory_order_acquire) == s.lent.get()) {
        // The readers are still on the lent buffer: this block is dropped.
        if (bytes > s.scratchBytes || s.scratch == nullptr) {
            s.scratchBytes = std::max<size_t>(bytes, 1);
            s.scratch = std::make_unique<uint8_t[]>(s.scratchBytes);
        }
        return s.scratch.get();
    }
    // Also reached after a timed-out wait when the last buffer was never published, as when
    // postrender rejected it.
    if (bytes > s.lentBytes || s.lent == nullptr) {
        // Retired and not freed, because a reader may have loaded the old pointer just before.
        if (s.lent != nullptr) s.retired.push_back(std::move(s.lent));
        const size_t n = std::max<size_t>(bytes, 1);
        s.lent = std::make_unique<uint8_t[]>(n);
        s.lentBytes = n;
    }
    // Not set on the scratch path above, where readers still check their accesses against the size
    // of the published buffer.
    s.currentSize = static_cast<int64_t>(bytes);
    return s.lent.get();
}

void AudioRecorder::streamPostrender(uint8_t* buffer, unsigned channels, unsigned rate, unsigned samples,
                                     unsigned bitsPerSample) {
    State& s = *s_;
    // A scratch buffer never equals `lent`, so its block is dropped here.
    if (s.stopRequested.load(std::memory_order_acquire) || buffer != s.lent.get()) return;
    const unsigned bytes = bitsPerSample / 8;
    // Checks that the block fits the size lent: 1152 stereo frames of 16 bits need 1152 x 2 x 2 =
    // 4608 bytes. Samples of 8 bits are refused, as the readers take two bytes per value.
    if (channels == 0 || samples == 0 || bytes < 2 ||
        static_cast<uint64_t>(samples) * channels * bytes > static_cast<uint64_t>(s.currentSize.load()))
        return;
    s.currentChannels = static_cast<int32_t>(channels);
    s.currentRate = static_cast<int32_t>(rate);
    // Always two values per frame, whatever the channel count, since the readers deliver stereo.
    s.currentValues = static_cast<int32_t>(std::min<uint64_t>(2ull * samples, 1u << 30));
    s.currentBytes = static_cast<int32_t>(bytes);
    s.generation.fetch_add(1, std::memory_order_release);
    // Published last: the release store makes the fields and the new generation visible to a
    // reader that loads this pointer.
    s.current.store(buffer, std::memory_order_release);
    s.dataEvent.set();
    s.secondDataEvent.set();
    s.setActivity(0, 1);
}

bool AudioRecorder::openStreamInput(std::shared_ptr<StreamInputDevice> device, const char* text, bool fresh) {
    State& s = *s_;
    s.status[0] = '\0';
    s.stalls = 0;
    if (fresh) {
        s.countdown = 0;
    } else {
        if (s.countdown >= 2)
            std::snprintf(s.status, sizeof s.status, "%s",
                          s.previousStream ? "Stream restarted after ERROR!\n"
                                           : "Sound card restarted after HANGUP!\n");
        --s.countdown;
    }
    if (s.open.load()) return false;
    s.previousStream = true;
    s.streamMode = true;
    s.backoff = std::max(0, s.backoff.load() - 1);
    s.current.store(nullptr);
    s.currentChannels = 0;
    s.currentRate = 0;
    s.currentValues = 0;
    // Everything the callbacks touch is set before the device opens, since the decoder may call
    // back while open is still running.
    for (int r = 0; r < kReaders; ++r) {
        s.readerGeneration[r] = s.generation.load();
        s.readerCount[r] = 0;
        s.readerByte[r] = 0;
    }
    s.stopRequested = false;
    s.gone = false;
    // Nothing is being read yet, so the first prerender must not wait.
    s.consumedEvent.set();
    s.setActivity(0, 0);
    if (device == nullptr || !device->open(text != nullptr ? text : "", *this)) {
        if (device != nullptr) device->close();
        s.streamMode = false;
        std::snprintf(s.status, sizeof s.status, "%s", kStreamOpenFailed);
        return false;
    }
    s.stream = std::move(device);
    s.open = true;
    return true;
}

bool AudioRecorder::isStalled() const {
    // The limit is exceeded, not reached: a count of 10 is no stall in wave mode, 11 is. A lost
    // device counts at once.
    return s_->stalls.load() > (s_->streamMode ? 30 : 10) || s_->gone.load();
}

bool AudioRecorder::isVlcMode() const {
    return s_->open.load() && s_->streamMode;
}
int AudioRecorder::vlcInputRate() const {
    return s_->currentRate.load();
}
int AudioRecorder::vlcInputChannels() const {
    return s_->currentChannels.load();
}
int AudioRecorder::streamBackoff() const {
    return s_->backoff.load();
}

int AudioRecorder::readerPosition(int reader) const {
    return reader >= 0 && reader < kReaders ? s_->readers[reader] : 0;
}

const Thread* AudioRecorder::deviceThread() const {
    // The pointer refers to a member of the recorder, so it must not outlive it.
    return thread_.joinable() && !thread_.finished() ? &thread_ : nullptr;
}

bool AudioRecorder::isOpen() const {
    return s_->open.load();
}
const char* AudioRecorder::statusText() const {
    return s_->status;
}
int AudioRecorder::headerLength() const {
    return s_->headerLength;
}
int AudioRecorder::ringLength() const {
    return s_->ringLength;
}
int AudioRecorder::fillPosition() const {
    return s_->fillPos.load();
}
int AudioRecorder::wrapPoint() const {
    return s_->wrapPoint.load();
}
int AudioRecorder::hangupCountdown() const {
    return s_->countdown;
}
int AudioRecorder::stallCount() const {
    return s_->stalls.load();
}
int AudioRecorder::rate() const {
    return s_->rate;
}
float AudioRecorder::latency() const {
    return s_->latency;
}
// Null before the first successful wave open; a later open that needs a longer ring replaces it.
const int16_t* AudioRecorder::ring() const {
    return s_->ring.get();
}
const DeviceTimingRing& AudioRecorder::timing() const {
    return s_->timing;
}
void AudioRecorder::setStallCount(int count) {
    s_->stalls = count;
}
// The reference points into the current State. A stop that times out swaps that State, so fetch it
// again after each stop.
AutoResetEvent& AudioRecorder::dataEvent() {
    return s_->dataEvent;
}
AutoResetEvent& AudioRecorder::secondDataEvent() {
    return s_->secondDataEvent;
}

}  // namespace brevant
