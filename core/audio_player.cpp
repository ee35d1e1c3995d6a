#include "core/audio_player.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace brevant {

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
    close();
    device_ = device;
    rate_ = std::max(1, rate);
    const float seconds = std::isfinite(latency) ? std::max(0.0f, latency) : 0.0f;
    const int64_t frames = std::max<int64_t>(128, static_cast<int64_t>(static_cast<double>(rate_) * seconds));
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
    lowestQueued_ = -1;
    underruns_ = 0;
    submitAllowed_ = false;
    forceFlag_ = false;
    stalls = 0;
    lastHead_ = nullptr;
    open_ = device_ != nullptr;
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

void AudioPlayer::collectFinished() {
    int freed = 0;
    int32_t samples = 0;
    while (WaveHeader* h = headers_.head(samples)) {
        if (h->done.load(std::memory_order_acquire) == 0) break;
        device_->unprepare(*h);
        headers_.pop();
        queued_ = queued_.load() - samples;
        ++freed;
    }
    if (freed > 10 && queued_.load() <= 0) {
        forceFlag_ = true;
        underruns_ = -100;
    }
}

namespace {

inline int16_t toSample(float x) {
    if (!(x == x)) return 0;  // NaN
    return static_cast<int16_t>(std::clamp(x, -32768.0f, 32767.0f));
}

}  // namespace

void AudioPlayer::dropPending() {
    droppedSamples = droppedSamples.load() + pending_;
    pending_ = 0;
    pendingStart_ = writePos_;
}

int32_t AudioPlayer::ringFreeAhead() {
    collectFinished();
    int32_t samples = 0;
    const WaveHeader* oldest = headers_.head(samples);
    if (oldest == nullptr) return ringLength_ - writePos_;
    const auto at = static_cast<int32_t>(oldest->data - ring_.get());
    return at > writePos_ ? at - writePos_ : at == writePos_ ? 0 : ringLength_ - writePos_;
}

void AudioPlayer::writeBlock(const float* left, const float* right, int frames, float gl, float gr) {
    if (!open_ || frames <= 0) return;
    frames = std::min(frames, kBlockFrames);
    int done = 0;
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
        if (!submitAllowed_ && pending_ > 0) dropPending();
    }
}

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
        if (q - headSamples < queueLimit_) break;
        if (resetFlag.load()) {
            resetFlag = 0;
            pendingStart_ = writePos_;
            pending_ = 0;
            stalls = 0;
            lastHead_ = nullptr;
            return;
        }
        if (tries > 5) {
            if (head == lastHead_)
                stalls = stalls.load() + 1;
            else
                lastHead_ = head;
            return;
        }
        ++tries;
        if (!noWait.load()) wake.wait_for(100);
    }
    stalls = 0;
    lastHead_ = nullptr;
    const int32_t q = queued_.load();
    if (!((q > 0 && underruns_ <= 0) || force || forceFlag_)) {
        underruns_ = 0;
        return;
    }
    forceFlag_ = false;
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
    if (!device_->write(*h)) {
        headers_.release(h);
        return;
    }
    headers_.push(h, pending_);
    const int32_t q = queued_.load() + pending_;
    queued_ = q;
    const int32_t low = lowestQueued_.load();
    lowestQueued_ = low < 0 ? q : std::min(low, q);
    collectFinished();
    pending_ = 0;
    pendingStart_ = writePos_;
}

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

}  // namespace brevant
