/*
 * Plays the monitor signal through a wave device or a stream encoder, each with a ring of 16-bit
 * stereo samples and a helper thread. On the wave path the writer fills the ring, waitForSpace
 * decides whether the pending run may go out, submitBuffer hands it to the device as one header,
 * and collectFinished takes played headers back in order. On the stream path the encoder pulls
 * frames with streamGet while the helper thread polls its state and restarts it after a lasting
 * fault. Opening sets up the state before the thread starts, and stopping ends the thread before
 * the device is closed.
 */
#include "core/audio_player.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <thread>

#include "platform/log/error_state.h"
#include "platform/threads/location.h"

namespace brevant {

// Fallback for a device without an event of its own. The player's loop reads a negative result as
// a lost device, a positive one as a reason to wake the writer, and 0 as neither.
int WaveOutDevice::wait(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::max(0, ms)));
    return 0;
}

// What the player's thread touches.  The thread holds it too, so a thread
// that does not end in time is detached with its state (and the ring and
// headers its device may still read) alive.
struct AudioPlayer::ThreadState {
    std::shared_ptr<WaveOutDevice> device;
    // The same event as the player's `wake_`, on which waitForSpace sleeps.
    std::shared_ptr<AutoResetEvent> data;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> open{false};
    std::atomic<bool> gone{false};
    AutoResetEvent exit{false};
    // Empty in normal running: stop() moves the player's ring and headers in here only when the
    // thread misses its deadline.
    std::unique_ptr<int16_t[]> ring;
    WaveHeaderQueue headers;

    void loop() {
        set_thread_location("AudioPlayer");
        while (!stopRequested.load(std::memory_order_acquire)) {
            const int r = device->wait(kWaitMs);
            if (r < 0) {
                // The device is gone: waiters learn it from the unplayed head.
                gone.store(true, std::memory_order_release);
                data->set();
                break;
            }
            if (r > 0 && open.load(std::memory_order_acquire)) data->set();
        }
        // Set on both ways out of the loop, a stop request and a lost device, because stop() waits
        // for it.
        exit.set();
    }
};

namespace {

// Stream time in microseconds, shared by all players in the process. Opening a stream does not set
// it back, so timestamps keep rising across restarts.
std::atomic<int64_t> g_streamClock{0};

int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// The stream output: a ring of 16-bit stereo frames (one writer, the
// collect thread; one reader, the encoder's pull) and the restart thread's
// state.  The restart thread alone calls the encoder (its state every
// wait, the restarts), so the writer neither locks nor calls the library.
struct AudioPlayer::StreamState {
    std::shared_ptr<StreamOutputDevice> device;
    std::unique_ptr<int16_t[]> ring = std::make_unique<int16_t[]>(2 * kStreamFrames);
    // Both count frames, not samples. Equal positions mean an empty ring, so one frame stays
    // unused to tell a full ring apart.
    std::atomic<int32_t> writePos{0}, readPos{0};
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> open{false};
    std::atomic<int> state{0};
    std::atomic<bool> errorFlag{false};
    std::atomic<bool> playing{false};
    std::atomic<bool> timerRunning{false};
    // Not atomic: only writeStream, on the writer's thread, reads or writes it.
    int64_t errorStart = 0;
    // Seconds a fault must last before a restart is requested.
    std::atomic<int> backoff{5};
    int rate = 44100;
    AutoResetEvent wake{false};
    AutoResetEvent done{false};
    Thread thread;
    char* status = nullptr;

    void loop() {
        set_thread_location("AudioPlayer");
        while (!stopRequested.load(std::memory_order_acquire)) {
            wake.wait_for(kWaitMs);
            if (!open.load() || stopRequested.load()) continue;
            // Clearing both flags after play() lets the writer time the next fault from its
            // beginning. The wait doubles with each restart up to a minute: 5, 10, 20, 40, 60
            // seconds. It returns to 5 once writeStream sees state 3.
            if (errorFlag.load() && open.load()) {
                std::snprintf(status, kStatusChars, "%s", kStreamRestarted);
                device->play();
                errorFlag = false;
                timerRunning = false;
                backoff = std::min(60, 2 * backoff.load());
            }
            state = device->state();
        }
        done.set();
    }
};

AudioPlayer::AudioPlayer(SlotActivity* activity) : activity_(activity), t_(std::make_shared<ThreadState>()) {
    timing_.reset();
}

AudioPlayer::~AudioPlayer() {
    if (isVlcOutput()) stop();
    // A player set up by configure() alone belongs to its caller's device.
    if (owned_ != nullptr) stop();
}

// Replaces every node, so header pointers handed out before become invalid; the device must hold
// none of them. The free list is built from the last index down, so index 0 is handed out first.
void WaveHeaderQueue::configure(int capacity) {
    capacity_ = std::max(1, capacity);
    nodes_ = std::make_unique<Node[]>(static_cast<size_t>(capacity_));
    head_ = tail_ = nullptr;
    free_ = nullptr;
    for (int i = capacity_ - 1; i >= 0; --i) {
        Node& n = nodes_[static_cast<size_t>(i)];
        n.header.index = i;
        n.next = free_;
        free_ = &n;
    }
    queued_ = 0;
    freeCount_ = capacity_;
}

// Null when every header is in use. A header taken here must end in push, once the device has
// accepted it, or in release.
WaveHeader* WaveHeaderQueue::acquire() {
    if (free_ == nullptr) return nullptr;
    Node* n = free_;
    free_ = n->next;
    n->next = nullptr;
    n->samples = 0;
    n->header.data = nullptr;
    n->header.bytes = 0;
    n->header.done.store(0, std::memory_order_relaxed);
    --freeCount_;
    return &n->header;
}

// For a header that was acquired but not queued. The stored index leads back to its node; a queued
// header returns through pop instead.
void WaveHeaderQueue::release(WaveHeader* header) {
    if (header == nullptr) return;
    Node& n = nodes_[static_cast<size_t>(header->index)];
    n.next = free_;
    free_ = &n;
    ++freeCount_;
}

void WaveHeaderQueue::push(WaveHeader* header, int32_t samples) {
    Node& n = nodes_[static_cast<size_t>(header->index)];
    n.samples = samples;
    n.next = nullptr;
    if (tail_ == nullptr)
        head_ = &n;
    else
        tail_->next = &n;
    tail_ = &n;
    ++queued_;
}

WaveHeader* WaveHeaderQueue::head(int32_t& samples) const {
    if (head_ == nullptr) {
        samples = 0;
        return nullptr;
    }
    samples = head_->samples;
    return &head_->header;
}

// The node goes straight back to the free list and may be the next one acquired, so the caller
// finishes with the header before popping it.
void WaveHeaderQueue::pop() {
    if (head_ == nullptr) return;
    Node* n = head_;
    head_ = n->next;
    if (head_ == nullptr) tail_ = nullptr;
    --queued_;
    n->next = free_;
    free_ = n;
    ++freeCount_;
}

void AudioPlayer::configure(WaveOutDevice* device, int rate, float latency) {
    // Runs while `device_` still names the old device, which has to unprepare its own queued
    // headers.
    close();
    device_ = device;
    rate_ = std::max(1, rate);
    size(latency);
    open_ = device_ != nullptr;
}

// Counts here are samples of both channels. At 44,100 Hz and 0.1 s, 4,410 frames give a threshold
// of 8,820 and a queue limit of 17,640; the ring gets 35,280, or more if a single block needs it.
// A latency that is negative or not finite counts as 0 and gives the minimum of 128 frames.
void AudioPlayer::size(float latency) {
    const float seconds = std::isfinite(latency) ? std::max(0.0f, latency) : 0.0f;
    const int64_t frames = std::max<int64_t>(128, static_cast<int64_t>(static_cast<double>(rate_) * seconds));
    // The cap leaves room for the doublings below: at most 2^27 for the queue limit and 2^28 for
    // the ring, which still fit an int.
    threshold_ = static_cast<int>(std::min<int64_t>(frames * kChannels, 1 << 26));
    queueLimit_ = 2 * threshold_;
    ringLength_ = 2 * std::max(queueLimit_, kBlockFrames * kChannels);
    ring_ = std::make_unique<int16_t[]>(static_cast<size_t>(ringLength_));
    // Every queued header holds at least one block of 64 frames but the
    // ones cut at the ring end, and queued samples stay within the ring.
    headers_.configure(std::max(64, ringLength_ / 128 + 16));
    writePos_ = 0;
    pending_ = 0;
    pendingStart_ = 0;
    queued_ = 0;
    // -1 means that no level has been measured yet; the next reading replaces it instead of being
    // compared with it.
    lowestQueued_ = -1;
    underruns_ = 0;
    submitAllowed_ = false;
    forceFlag_ = false;
    stalls = 0;
    lastHead_ = nullptr;
    levelLowest_ = -1;
}

void AudioPlayer::close() {
    open_ = false;
    // The device has let go of its headers when the player closes.
    while (headers_.queued() > 0) {
        int32_t n = 0;
        if (WaveHeader* h = headers_.head(n)) {
            if (device_ != nullptr) device_->unprepare(*h);
        }
        headers_.pop();
    }
    queued_ = 0;
}

void AudioPlayer::noteQueued(int32_t q) {
    const int32_t low = levelLowest_.load();
    levelLowest_ = low < 0 ? q : std::min(low, q);
}

// Headers finish in the order they were queued, so the scan stops at the first one still playing.
// The acquire load of `done` pairs with the device's store.
void AudioPlayer::collectFinished() {
    if (device_ == nullptr) return;
    timing_.applyReset();
    int freed = 0;
    int32_t samples = 0;
    while (WaveHeader* h = headers_.head(samples)) {
        if (h->done.load(std::memory_order_acquire) == 0) break;
        // Bytes to seconds: two bytes a sample, two samples a frame. 17,640 bytes at 44,100 Hz are
        // 0.1 s.
        timing_.add(static_cast<double>(h->bytes) / 2.0 / 2.0 / static_cast<double>(rate_));
        device_->unprepare(*h);
        headers_.pop();
        queued_ = queued_.load() - samples;
        noteQueued(queued_.load());
        if (activity_ != nullptr) {
            activity_->blocks = 0;
            activity_->stalls = 1;
        }
        ++freed;
    }
    // More than ten buffers finished in one pass with nothing left means that the writer fell far
    // behind. The force flag lets the next submission through on an empty queue, and the count
    // then has 100 steps to climb before it is back at 0.
    if (freed > 10 && queued_.load() <= 0) {
        forceFlag_ = true;
        underruns_ = -100;
    }
}

namespace {

// Expects values already scaled to the 16-bit range and cuts off the fraction: 40,000 becomes
// 32,767. NaN is caught first because clamp would pass it on, and converting it to an integer is
// undefined.
inline int16_t toSample(float x) {
    if (!(x == x)) return 0;  // NaN
    return static_cast<int16_t>(std::clamp(x, -32768.0f, 32767.0f));
}

}  // namespace

// The write position stays where it is; the pending run just starts anew from there.
void AudioPlayer::dropPending() {
    droppedSamples = droppedSamples.load() + pending_;
    pending_ = 0;
    pendingStart_ = writePos_;
}

// Samples that can be written in one piece from the write position. In a ring of 1,000 with the
// writer at 600, an oldest queued sample at 800 leaves 200, and one at 200 leaves the 400 up to
// the end. Equal positions with a header queued mean a full ring, not an empty one.
int32_t AudioPlayer::ringFreeAhead() {
    collectFinished();
    int32_t samples = 0;
    const WaveHeader* oldest = headers_.head(samples);
    if (oldest == nullptr) return ringLength_ - writePos_;
    const auto at = static_cast<int32_t>(oldest->data - ring_.get());
    return at > writePos_ ? at - writePos_ : at == writePos_ ? 0 : ringLength_ - writePos_;
}

void AudioPlayer::writeBlock(const float* left, const float* right, int frames, float gl, float gr) {
    if (stream_ != nullptr && stream_->open.load()) {
        writeStream(left, right, frames, gl, gr);
        return;
    }
    if (!open_ || frames <= 0) return;
    frames = std::min(frames, kBlockFrames);
    int done = 0;
    // At most two pieces for a block that crosses the ring's end, since a header can only describe
    // one contiguous run.
    while (done < frames) {
        const int room = (ringLength_ - writePos_) / kChannels;
        const int e = std::min(frames - done, room);
        // Samples the device holds stay until it has played them: a block
        // with no room before the oldest queued one is dropped.
        if (e > ringFreeAhead() / kChannels) {
            droppedSamples = droppedSamples.load() + kChannels * (frames - done);
            return;
        }
        int16_t* out = ring_.get() + writePos_;
        for (int i = 0; i < e; ++i) {
            out[2 * i] = toSample(left[done + i] * gl);
            out[2 * i + 1] = toSample(right[done + i] * gr);
        }
        done += e;
        writePos_ += kChannels * e;
        pending_ += kChannels * e;
        // The run cannot continue across the end, so it is submitted here even when shorter than
        // the threshold. What is still pending afterwards must be dropped before the position
        // wraps, or `pendingStart_` would no longer match it.
        if (writePos_ >= ringLength_) {
            waitForSpace(true);
            submitBuffer();
            if (pending_ > 0) dropPending();  // not allowed, or the device refused it
            writePos_ = 0;
            pendingStart_ = 0;
        }
    }
    if (pending_ >= threshold_) {
        waitForSpace(true);
        submitBuffer();
        // When the device refused the write, `submitAllowed_` is still set: the samples stay
        // pending and go out with a later, longer submission.
        if (!submitAllowed_ && pending_ > 0) dropPending();
    }
}

// Takes a single interleaved sample, so the caller supplies left and right in turn. It does
// nothing while a stream is open, and otherwise follows writeBlock's rules at the ring's end and
// at the threshold.
void AudioPlayer::writeSample(int16_t value) {
    if (!open_ || (stream_ != nullptr && stream_->open.load())) return;
    if (ringFreeAhead() < 1) {
        droppedSamples = droppedSamples.load() + 1;
        return;
    }
    ring_[static_cast<size_t>(writePos_)] = value;
    ++writePos_;
    ++pending_;
    if (writePos_ >= ringLength_) {
        waitForSpace(true);
        submitBuffer();
        if (pending_ > 0) dropPending();
        writePos_ = 0;
        pendingStart_ = 0;
    } else if (pending_ >= threshold_) {
        waitForSpace(true);
        submitBuffer();
        if (!submitAllowed_ && pending_ > 0) dropPending();
    }
}

// Decides whether the next submitBuffer may run and leaves the answer in `submitAllowed_`. Every
// early return leaves it false.
void AudioPlayer::waitForSpace(bool force) {
    submitAllowed_ = false;
    if (pending_ <= 0 || !open_) return;
    int tries = 0;
    for (;;) {
        collectFinished();
        int32_t headSamples = 0;
        const WaveHeader* head = headers_.head(headSamples);
        const int32_t q = queued_.load();
        const int32_t low = lowestQueued_.load();
        lowestQueued_ = low < 0 ? q : std::min(low, q);
        // The head buffer counts as being played and is left out. With a limit of 17,640 and
        // buffers of 8,820, two queued buffers leave 8,820 and pass; three leave 17,640 and must
        // wait.
        if (q - headSamples < queueLimit_) break;
        // A reset request ends the wait and discards the pending samples without adding them to
        // `droppedSamples`.
        if (resetFlag.load()) {
            resetFlag = 0;
            pendingStart_ = writePos_;
            pending_ = 0;
            stalls = 0;
            lastHead_ = nullptr;
            return;
        }
        // Reached after six waits of at most 100 ms each, or six immediate checks with `noWait`. A
        // stall is counted only if the head is the one remembered from an earlier timeout; a new
        // head is just remembered.
        if (tries > 5) {
            if (head == lastHead_)
                stalls = stalls.load() + 1;
            else
                lastHead_ = head;
            return;
        }
        ++tries;
        if (!noWait.load()) wake_->wait_for(100);
    }
    stalls = 0;
    lastHead_ = nullptr;
    const int32_t q = queued_.load();
    // Without either force flag, an empty queue or a positive short-queue count refuses this
    // submission. The count is cleared on the way out, so the next call passes if something is
    // queued.
    if (!((q > 0 && underruns_ <= 0) || force || forceFlag_)) {
        underruns_ = 0;
        return;
    }
    forceFlag_ = false;
    // Level below which the queue counts as short: a tenth of the limit, kept between 15,000 and
    // 44,100 samples. A limit of 17,640 gives 15,000, one of 300,000 gives 30,000.
    int t = std::min(queueLimit_ / 10, 44100);
    if (t <= 15000) t = 15000;
    // The count stops at the top: months of short queues on air would
    // overflow it.
    if (q < t)
        underruns_ += underruns_ < std::numeric_limits<int>::max() ? 1 : 0;
    else if (underruns_ >= 0)
        underruns_ = 0;
    else
        ++underruns_;
    submitAllowed_ = true;
}

// Sends the whole pending run as one buffer. The run ends at the write position and never wraps,
// because the writers submit or drop it at the ring's end.
void AudioPlayer::submitBuffer() {
    if (!submitAllowed_ || !open_ || pending_ <= 0) return;
    WaveHeader* h = headers_.acquire();
    if (h == nullptr) {
        // Every header is out: the samples wait for a later submission.
        submitAllowed_ = false;
        return;
    }
    h->data = ring_.get() + pendingStart_;
    h->bytes = pending_ * static_cast<int32_t>(sizeof(int16_t));
    // On refusal the header goes back to the free list and the pending run is kept. The counters
    // change only after the device has accepted the buffer.
    if (!device_->write(*h)) {
        headers_.release(h);
        return;
    }
    headers_.push(h, pending_);
    const int32_t q = queued_.load() + pending_;
    queued_ = q;
    const int32_t low = lowestQueued_.load();
    lowestQueued_ = low < 0 ? q : std::min(low, q);
    noteQueued(q);
    collectFinished();
    pending_ = 0;
    pendingStart_ = writePos_;
}

// Returns -3 when closed and -1 when a level was read. The fill is half the ratio of the lowest
// level to the limit: 8,820 of 17,640 gives 0.25. Each call starts a new measuring period.
int AudioPlayer::readFill(float& fill) {
    if (!open_ || queueLimit_ <= 0) {
        fill = 0.0f;
        return -3;
    }
    int32_t low = lowestQueued_.load();
    if (low < 0) low = queued_.load();
    lowestQueued_ = -1;
    fill = 0.5f * static_cast<float>(low) / static_cast<float>(queueLimit_);
    return -1;
}

bool AudioPlayer::openWaveOutput(std::shared_ptr<WaveOutDevice> device, int rate, int /*channels*/,
                                 int /*bits*/, float latency, bool fresh, bool noWaitFlag) {
    // An open player's collect thread writes the timing: it resets it itself.
    if (open_)
        timing_.requestReset();
    else
        timing_.reset();
    status_[0] = '\0';
    if (fresh) {
        countdown_ = 0;
    } else {
        if (countdown_ >= 2) std::snprintf(status_, sizeof status_, "Sound card restarted after HANGUP!\n");
        --countdown_;
    }
    // A player that is already open is refused, but its status text has been cleared and its
    // timing reset requested by then.
    if (open_) return false;
    noWait = noWaitFlag ? 1 : 0;
    if (device == nullptr || rate <= 0) {
        std::snprintf(
            status_, sizeof status_,
            "Cannot open output: BAD DEVICE ID. Please select a valid sound card or restart Velmor Brevant.");
        return false;
    }
    const float seconds = std::isfinite(latency) ? std::clamp(latency, 0.0f, 100.0f) : 0.0f;
    const int latencyFrames = std::max(128, static_cast<int>(static_cast<float>(rate) * seconds));
    // The device reports failure as a negative errno value, which selects the message below.
    const int err = device->open(rate, latencyFrames);
    if (err < 0) {
        const int code = -err;
        if (err == -EBUSY)
            std::snprintf(
                status_, sizeof status_,
                "Cannot open output: SOUND CARD IS IN USE! (%d channels, %d bits/sample, sample rate %d: %x)",
                2, 16, rate, code);
        else if (err == -ENOENT || err == -ENODEV)
            std::snprintf(status_, sizeof status_,
                          "Cannot open output: BAD DEVICE ID. Please select a valid sound card or restart "
                          "Velmor Brevant.");
        else
            std::snprintf(status_, sizeof status_,
                          "Cannot open output (%d channels, %d bits/sample, sample rate %d: Error %x)", 2, 16,
                          rate, code);
        return false;
    }
    configure(device.get(), rate, latency);
    owned_ = std::move(device);
    ThreadState& t = *t_;
    t.device = owned_;
    t.data = wake_;
    t.stopRequested = false;
    t.gone = false;
    t.open = true;
    // The thread's function holds its own share of the state, so the state outlives the player if
    // stop() has to detach the thread.
    std::shared_ptr<ThreadState> keep = t_;
    if (!thread_.start(
            "AudioPlayer", [keep] { keep->loop(); }, ThreadPriority::TimeCritical, kThreadStackBytes)) {
        // Undoes the opening in order: close() unprepares headers through `device_`, so it runs
        // before the device itself is closed and released.
        t.open = false;
        t.device.reset();
        close();
        owned_->close();
        owned_.reset();
        device_ = nullptr;
        std::snprintf(status_, sizeof status_,
                      "Cannot open output (%d channels, %d bits/sample, sample rate %d: Error %x)", 2, 16,
                      rate, EAGAIN);
        return false;
    }
    if (activity_ != nullptr) {
        activity_->blocks = 0;
        activity_->stalls = 0;
    }
    return true;
}

void AudioPlayer::writeStream(const float* left, const float* right, int frames, float gl, float gr) {
    StreamState& st = *stream_;
    frames = std::clamp(frames, 0, kBlockFrames);
    int32_t w = st.writePos.load(std::memory_order_relaxed);
    const int32_t r = st.readPos.load(std::memory_order_acquire);
    // One frame is always left free. With a ring of 8, the writer at 6 and the reader at 2, there
    // is room for 3 frames, which brings the writer to 1, just short of the reader.
    const int32_t room = (r - w - 1 + kStreamFrames) % kStreamFrames;
    // A full ring keeps the frames the encoder has not taken yet.
    if (frames > room) {
        streamOverflows = streamOverflows.load() + 1;
        frames = room;
    }
    int16_t* ring = st.ring.get();
    for (int i = 0; i < frames; ++i) {
        ring[2 * w] = toSample(left[i] * gl);
        ring[2 * w + 1] = toSample(right[i] * gr);
        w = (w + 1) % kStreamFrames;
    }
    // Published after the samples, so a reader that sees the new position also sees the frames
    // before it.
    st.writePos.store(w, std::memory_order_release);
    const int state = st.state.load();
    // These states start the fault timer. Once they have lasted longer than the back-off, over
    // 5,000 ms at first, the restart thread is woken to act. State 3 clears the timer, and any
    // other state leaves it running.
    if (state == 0 || state == 6 || state == 7) {
        st.playing = false;
        const int64_t now = streamClockMs != nullptr ? streamClockMs() : steadyMs();
        if (!st.timerRunning) {
            st.timerRunning = true;
            st.errorStart = now;
        } else if (!st.errorFlag.load() &&
                   now - st.errorStart > 1000 * static_cast<int64_t>(st.backoff.load())) {
            st.errorFlag = true;
            st.wake.set();
        }
    } else if (state == 3) {
        st.backoff = 5;
        st.playing = true;
        st.timerRunning = false;
    }
}

// The encoder's pull. It hands out a pointer into the ring instead of a copy, and the pause of 1
// ms keeps an encoder that finds nothing from spinning.
int AudioPlayer::streamGet(int64_t* dts, int64_t* pts, unsigned* flags, size_t* bytes, void** data) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    static int16_t silence[2] = {0, 0};
    if (stream_ == nullptr) {
        // Kept by a stop whose restart thread did not end: silence.
        if (bytes != nullptr) *bytes = sizeof silence;
        if (data != nullptr) *data = silence;
        return 0;
    }
    StreamState& st = *stream_;
    int16_t* ring = st.ring.get();
    const int32_t w = st.writePos.load(std::memory_order_acquire);
    int32_t r = st.readPos.load(std::memory_order_relaxed);
    int32_t frames = 0;
    int16_t* from = ring + 2 * r;
    if (st.stopRequested.load() && w == r) {
        // One silent frame while stopping.
        from = silence;
        frames = 1;
    } else {
        // Only the contiguous part is given. In a ring of 8 with the reader at 6 and the writer at
        // 2, this call returns 2 frames and the next one the other 2. An empty ring gives 0 bytes.
        const int32_t end = w >= r ? w : kStreamFrames;
        frames = end - r;
        r = end % kStreamFrames;
        st.readPos.store(r, std::memory_order_release);
    }
    // The block is stamped with the clock's value before the addition, its own start time. 441
    // frames at 44,100 Hz move the clock on by 10,000 microseconds.
    const int64_t t = g_streamClock.fetch_add(static_cast<int64_t>(frames) * 1000000 / std::max(1, st.rate));
    if (dts != nullptr) *dts = t;
    if (pts != nullptr) *pts = t;
    if (flags != nullptr) *flags = 0;
    if (bytes != nullptr) *bytes = static_cast<size_t>(frames) * kChannels * 2;
    if (data != nullptr) *data = from;
    return 0;
}

int64_t AudioPlayer::streamClock() {
    return g_streamClock.load();
}

bool AudioPlayer::openStreamOutput(std::shared_ptr<StreamOutputDevice> device, const char* text, int rate,
                                   bool fresh) {
    const bool wasStream = stream_ != nullptr;
    status_[0] = '\0';
    if (fresh) {
        countdown_ = 0;
    } else {
        if (countdown_ >= 2)
            std::snprintf(
                status_, sizeof status_, "%s",
                wasStream ? "Stream restarted after ERROR!\n" : "Sound card restarted after HANGUP!\n");
        --countdown_;
    }
    // One output at a time: an open wave device or an open stream refuses a second one.
    if (open_ || isVlcOutput()) return false;
    if (stream_ == nullptr) stream_ = std::make_unique<StreamState>();
    StreamState& st = *stream_;
    st.writePos = 0;
    st.readPos = 0;
    st.stopRequested = false;
    st.errorFlag = false;
    st.playing = false;
    st.timerRunning = false;
    st.backoff = 5;
    st.state = 0;
    st.rate = rate > 0 ? rate : 44100;
    st.status = status_;
    streamOverflows = 0;
    // The encoder gets this player as its source and may pull from it already during open, so the
    // ring positions and the rate are set before.
    if (device == nullptr || !device->open(text != nullptr ? text : "", st.rate, *this)) {
        if (device != nullptr) device->close();
        std::snprintf(status_, sizeof status_, "%s", kStreamOpenFailed);
        return false;
    }
    st.device = std::move(device);
    st.open = true;
    // The thread works on a plain pointer, so the state must not be destroyed while it runs;
    // stopStream gives up ownership rather than delete it under a hung thread.
    StreamState* raw = &st;
    if (!st.thread.start(
            "AudioPlayer", [raw] { raw->loop(); }, ThreadPriority::TimeCritical, kThreadStackBytes)) {
        stopStream();
        std::snprintf(status_, sizeof status_, "%s", kStreamOpenFailed);
        return false;
    }
    return true;
}

void AudioPlayer::stopStream() {
    StreamState& st = *stream_;
    // Closing first turns writeBlock away from the stream. The stop request is set before the
    // wake, so the woken loop finds it.
    st.open = false;
    st.stopRequested = true;
    st.wake.set();
    if (st.thread.joinable()) {
        st.done.wait_for(kJoinMs);
        if (!st.thread.join_for(kJoinMs)) {
            // Cannot happen short of a hung library call: keep the state.
            st.thread.detach();
            (void)stream_.release();
            set_last_message("AudioPlayer: WaitFor hThread TIMEOUT");
            flag_error();
            return;
        }
    }
    // Released whatever its state (a player in 0, 6 or 7 too).
    if (st.device != nullptr) st.device->close();
    st.device.reset();
}

// The wave thread comes first, then the stream's; null when neither is running.
const Thread* AudioPlayer::deviceThread() const {
    if (thread_.joinable() && !thread_.finished()) return &thread_;
    if (stream_ && stream_->thread.joinable() && !stream_->thread.finished()) return &stream_->thread;
    return nullptr;
}

bool AudioPlayer::isVlcOutput() const {
    return stream_ != nullptr && stream_->open.load();
}

int AudioPlayer::streamBackoffSeconds() const {
    return stream_ != nullptr ? stream_->backoff.load() : 0;
}

bool AudioPlayer::streamRestartRequested() const {
    return stream_ != nullptr && stream_->errorFlag.load();
}

bool AudioPlayer::streamPlaying() const {
    return stream_ != nullptr && stream_->playing.load();
}

void AudioPlayer::stop() {
    if (isVlcOutput()) {
        status_[0] = '\0';
        stalls = 0;
        stopStream();
        return;
    }
    status_[0] = '\0';
    stalls = 0;
    lastHead_ = nullptr;
    if (!open_) return;
    open_ = false;
    if (thread_.joinable()) {
        ThreadState& t = *t_;
        t.open = false;
        // The request is stored before the device's wait is interrupted, so the thread sees it as
        // soon as it returns.
        t.stopRequested.store(true, std::memory_order_release);
        if (t.device != nullptr) t.device->wakeWait();
        // One deadline covers both the exit event and the join, so together they take about
        // kJoinMs at most.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kJoinMs);
        t.exit.wait_until(deadline);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (!thread_.join_for(static_cast<int>(std::max<int64_t>(0, left.count())))) {
            // The thread runs on with its device, the ring and the headers;
            // fresh ones serve the next open.
            thread_.detach();
            set_last_message("AudioPlayer: WaitFor hThread TIMEOUT");
            flag_error();
            // Moving keeps the addresses, so buffers the device still holds remain valid for as
            // long as the detached thread keeps its state.
            t.ring = std::move(ring_);
            t.headers = std::move(headers_);
            headers_ = WaveHeaderQueue{};
            t_ = std::make_shared<ThreadState>();
            owned_.reset();
            device_ = nullptr;
            queued_ = 0;
            // The old ring has moved out, so this allocates a new one at the minimum size.
            size(0.0f);
            return;
        }
    }
    // The reset comes before the collecting, which can only take back headers marked as done.
    // `open_` is already false, but collectFinished needs just the device.
    if (owned_ != nullptr) owned_->reset();
    collectUntilEmptyOrStuck();
    // Headers the device never gave back are dropped from the queue.
    while (headers_.queued() > 0) headers_.pop();
    queued_ = 0;
    size(0.0f);
    if (owned_ != nullptr) {
        owned_->close();
        owned_.reset();
        t_->device.reset();
        device_ = nullptr;
    }
}

// Collects finished headers until none is queued or the queue's head has
// not moved for 300 passes of 1 ms (a device that gives nothing back).
void AudioPlayer::collectUntilEmptyOrStuck() {
    const WaveHeader* last = nullptr;
    int same = 0;
    for (;;) {
        collectFinished();
        int32_t n = 0;
        const WaveHeader* head = headers_.head(n);
        if (head == nullptr) break;
        // Compares header addresses: any change of head restarts the count, so a slow device that
        // still makes progress is waited for.
        same = head == last ? same + 1 : 0;
        last = head;
        if (same >= 300) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Sends the last partial run regardless of the threshold, then waits for the queue to play out.
void AudioPlayer::drain() {
    if (!open_) return;
    waitForSpace(true);
    submitBuffer();
    collectUntilEmptyOrStuck();
}

// Both results are in seconds. A limit of 17,640 samples at 44,100 Hz is 8,820 frames, or 0.2 s. A
// stream has no such queue and reports fixed values, with its playing state as the result.
bool AudioPlayer::bufferLevel(float& length, float& lowestFill) {
    if (isVlcOutput()) {
        length = 1.0f;
        lowestFill = 2.0f;
        return stream_->playing.load();
    }
    if (!open_ || rate_ <= 0) return false;
    const double r = static_cast<double>(rate_);
    const int32_t q = queued_.load();
    int32_t low = levelLowest_.load();
    if (low < 0) low = q;
    // The next period starts from the present level rather than from -1, so a call with no
    // activity in between still reports a real level.
    levelLowest_ = q;
    length = static_cast<float>(queueLimit_ / 2 / r);
    lowestFill = static_cast<float>(low / 2 / r);
    return true;
}

bool AudioPlayer::deviceGone() const {
    // Opening a wave output clears the mark. It also reads false after a timed-out stop, which
    // puts a fresh state in place.
    return t_->gone.load(std::memory_order_acquire);
}

}  // namespace brevant
