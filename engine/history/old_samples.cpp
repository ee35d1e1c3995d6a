#include "engine/history/old_samples.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "platform/fft/fft.h"
#include "platform/log/assert_log.h"

namespace brevant {

namespace {

constexpr int kMutexWaitMs = 1000;
constexpr int kWriterWaitSleeps = 1000;  // of 1 ms each
constexpr int kWriterWaitYields = 200;

constexpr auto kSeq = std::memory_order_seq_cst;

bool validSlot(int slot) {
    return slot >= 0 && slot < kHistoryReaderSlots;
}
bool validMarker(int marker) {
    return marker >= 0 && marker < kHistoryMarkers;
}

int32_t wrapInto(int64_t position, int32_t length) {
    int64_t p = position % length;
    if (p < 0) p += length;
    return static_cast<int32_t>(p);
}

// Clamped and truncated toward zero; NaN has no integer value and stores 0.
// No branches, so the run loop below vectorises.
inline int16_t toStored(float v) {
    v = v == v ? v : 0.0f;
    v = std::min(std::max(v, -32768.0f), 32767.0f);
    return static_cast<int16_t>(static_cast<int32_t>(v));
}

size_t wordCount(int32_t samples) {
    return (static_cast<size_t>(samples) + HistoryRing::kPerWord - 1) / HistoryRing::kPerWord;
}

// Sample lane k of a word, and a word with lane k replaced.
inline int16_t lane(uint64_t w, int32_t k) {
    return static_cast<int16_t>(static_cast<uint16_t>(w >> (16 * k)));
}
inline uint64_t withLane(uint64_t w, int32_t k, int16_t v) {
    const int shift = 16 * k;
    return (w & ~(uint64_t{0xffff} << shift)) | (uint64_t{static_cast<uint16_t>(v)} << shift);
}
// Four samples as a word and back; on a little-endian machine (all ours)
// the lanes are the samples' bytes in order, so both are plain copies the
// compiler merges.
inline uint64_t pack(const int16_t* v) {
    if constexpr (std::endian::native == std::endian::little) {
        uint64_t w;
        std::memcpy(&w, v, sizeof w);
        return w;
    } else {
        uint64_t w = 0;
        for (int32_t k = 0; k < HistoryRing::kPerWord; ++k) w = withLane(w, k, v[k]);
        return w;
    }
}
inline void unpack(uint64_t w, int16_t* out) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, &w, sizeof w);
    } else {
        for (int32_t k = 0; k < HistoryRing::kPerWord; ++k) out[k] = lane(w, k);
    }
}

// Words are loaded a chunk at a time into a local buffer, whose samples a
// plain loop then converts (vectorised).
constexpr int32_t kChunkWords = 256;

template <typename Put>
void copyWords(const std::atomic<uint64_t>* words, int32_t at, int32_t n, Put&& put) {
    int16_t buffer[kChunkWords * HistoryRing::kPerWord];
    int32_t done = 0;
    while (done < n) {
        const int32_t first = at + done;
        const int32_t w0 = first / HistoryRing::kPerWord;
        const int32_t skip = first - w0 * HistoryRing::kPerWord;
        const int32_t take = std::min(n - done, kChunkWords * HistoryRing::kPerWord - skip);
        const int32_t loaded = (skip + take + HistoryRing::kPerWord - 1) / HistoryRing::kPerWord;
        for (int32_t j = 0; j < loaded; ++j)
            unpack(words[w0 + j].load(std::memory_order_relaxed), buffer + j * HistoryRing::kPerWord);
        put(buffer + skip, done, take);
        done += take;
    }
}

}  // namespace

HistoryRing* HistoryRing::create(int32_t capacity, bool resident) {
    auto ring = std::make_unique<HistoryRing>();
    // Fresh pages read as zeros, so a ring not resident is cleared without
    // a write.
    ring->words.allocate(wordCount(capacity));
    ring->capacity = capacity;
    ring->resident.store(false, std::memory_order_relaxed);
    for (auto& flag : ring->readerFlags) flag.store(0, std::memory_order_relaxed);
    if (resident) ring->makeResident();
    return ring.release();
}

void HistoryRing::destroy(HistoryRing* ring) {
    if (!ring) return;
    delete ring;
}

void HistoryRing::makeResident() {
    if (resident.load(std::memory_order_acquire)) return;
    clear();
    resident.store(true, std::memory_order_release);
}

size_t HistoryRing::residentBytes() const {
    return std::min(residentPageCount(words.data(), words.bytes()) * pageBytes(), words.bytes());
}

int16_t HistoryRing::load(int32_t i) const {
    if (!resident.load(std::memory_order_acquire)) return 0;
    return lane(words[i / kPerWord].load(std::memory_order_relaxed), i % kPerWord);
}

// A ring not resident reads as zeros without a look at its pages (a read
// would map them).
void HistoryRing::copy(int32_t at, int32_t n, int16_t* out) const {
    if (!resident.load(std::memory_order_acquire)) {
        std::fill(out, out + std::max(n, 0), int16_t{0});
        return;
    }
    copyWords(words.data(), at, n, [out](const int16_t* s, int32_t done, int32_t take) {
        std::memcpy(out + done, s, sizeof(int16_t) * static_cast<size_t>(take));
    });
}

void HistoryRing::copyScaled(int32_t at, int32_t n, int32_t* out, int32_t factor,
                             ring_copy::ScaledKernel kernel) const {
    if (!resident.load(std::memory_order_acquire)) {
        std::fill(out, out + std::max(n, 0), 0);
        return;
    }
    (kernel != nullptr ? kernel : ring_copy::bestScaledKernel())(words.data(), at, n, out, factor);
}

void HistoryRing::store(int32_t at, const int16_t* values, int32_t n) {
    // One writer: a part of a word is the word loaded, changed and stored.
    int32_t i = 0;
    for (; i < n && (at + i) % kPerWord != 0; ++i) {
        std::atomic<uint64_t>& w = words[(at + i) / kPerWord];
        w.store(withLane(w.load(std::memory_order_relaxed), (at + i) % kPerWord, values[i]),
                std::memory_order_relaxed);
    }
    for (; i + kPerWord <= n; i += kPerWord)
        words[(at + i) / kPerWord].store(pack(values + i), std::memory_order_relaxed);
    for (; i < n; ++i) {
        std::atomic<uint64_t>& w = words[(at + i) / kPerWord];
        w.store(withLane(w.load(std::memory_order_relaxed), (at + i) % kPerWord, values[i]),
                std::memory_order_relaxed);
    }
}

void HistoryRing::clear() {
    const size_t n = wordCount(capacity);
    for (size_t i = 0; i < n; ++i) words[i].store(0, std::memory_order_relaxed);
}

void HistoryRing::copyFrom(const HistoryRing& from, int32_t n) {
    const int32_t whole = n / kPerWord;
    for (int32_t i = 0; i < whole; ++i)
        words[i].store(from.words[i].load(std::memory_order_relaxed), std::memory_order_relaxed);
    // The samples of the last word up to n.
    for (int32_t k = 0; k < n - whole * kPerWord; ++k) {
        std::atomic<uint64_t>& w = words[whole];
        w.store(withLane(w.load(std::memory_order_relaxed), k, from.load(whole * kPerWord + k)),
                std::memory_order_relaxed);
    }
}

OldSamples::OldSamples(const StageContext& owner, int32_t n, int32_t factor, bool unread) : owner_(owner) {
    const int64_t wanted = static_cast<int64_t>(n) * factor / 8;
    const auto length = static_cast<int32_t>(std::clamp<int64_t>(wanted, 1, kHistoryMaxLength));
    if (factor >= 2) {
        for (int i = 0; i < 2; ++i) {
            spectralFrame_[i].allocate(kSpectralFrameFloats);
            spectralUpsampled_[i].allocate(kSpectralUpsampledFloats);
        }
    }
    current_.store(HistoryRing::create(length, !unread), kSeq);
    if (unread) readers_.store(0, kSeq);
    // The completed swap steps of a fresh history: nothing to free, the
    // length is the first ring's.
    nextLength_.store(length, kSeq);
    length_.store(length, kSeq);
    spareWords_[2].store(-1, std::memory_order_relaxed);
    spareWords_[3].store(-1, std::memory_order_relaxed);

    const double pi = std::acos(-1.0);
    for (int i = 0; i < kFrameRampLength; ++i) {
        const double t = 0.5 - 0.5 * std::cos((i + 0.5) * pi / kFrameRampLength);
        frameRise_[i] = static_cast<float>(std::sqrt(t));
        frameFall_[kFrameRampLength - 1 - i] = frameRise_[i];
    }
    for (int i = 0; i < kCrossFadeLength; ++i) {
        const double t = 0.5 - 0.5 * std::cos((i + 0.5) * pi / kCrossFadeLength);
        fadeIn_[i] = static_cast<float>(std::sqrt(t));
        fadeOut_[i] = static_cast<float>(std::sqrt(1.0 - t));
    }
}

OldSamples::~OldSamples() {
    HistoryRing::destroy(prepared_.load(kSeq));
    HistoryRing::destroy(previous_.load(kSeq));
    HistoryRing::destroy(current_.load(kSeq));
}

// ---- reader side -----------------------------------------------------------

bool OldSamples::anyReaderBusy() const {
    for (const auto& busy : readerBusy_) {
        if (busy.load(kSeq)) return true;
    }
    return false;
}

bool OldSamples::previousRingInUse() const {
    const HistoryRing* previous = previous_.load(kSeq);
    if (!previous) return false;
    for (const auto& flag : previous->readerFlags) {
        if (flag.load(kSeq) != 0) return true;
    }
    return false;
}

void OldSamples::finishRingSwap() {
    suspended_.store(true, kSeq);
    if (swapFlag_.load(kSeq)) {
        // A store lasts microseconds and the writer drops its samples while
        // suspended, so a few yields come before the 1 ms sleeps.  Bounded:
        // the writer only ever stores into the current ring, so completing
        // after a time-out changes no more than its wrap length.
        for (int i = 0; i < kWriterWaitYields && writerBusy_.load(kSeq); ++i) std::this_thread::yield();
        for (int i = 0; i < kWriterWaitSleeps && writerBusy_.load(kSeq); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    HistoryRing::destroy(previous_.load(kSeq));
    length_.store(nextLength_.load(kSeq), kSeq);
    swapFlag_.store(false, kSeq);
    // Last, because the writer adopts the next ring only once it sees no
    // previous ring.
    previous_.store(nullptr, kSeq);
    suspended_.store(false, kSeq);
}

void OldSamples::beginRead(int slot) {
    if (!validSlot(slot)) {
        assertLog(false, "OldSamples::beginRead: slot < 19");
        return;
    }
    // Busy flags before ring flags: a reader that took the previous ring
    // before the writer replaced it shows in one of the two.  The previous
    // ring's flags are read only under the mutex, since only mutex holders
    // free rings.
    if (previous_.load(kSeq) != nullptr && !anyReaderBusy() && mutex_.lock_for(kMutexWaitMs)) {
        if (previous_.load(kSeq) != nullptr && !anyReaderBusy() && !previousRingInUse()) finishRingSwap();
        mutex_.unlock();
    }
    readerPositions_[slot].store(readPosition_.load(std::memory_order_acquire), std::memory_order_release);
}

bool OldSamples::requestLength(int32_t samples) {
    if (samples <= 0) return false;
    const auto wanted = std::min<int32_t>(samples, kHistoryMaxLength);
    // Rounded up past the request to a multiple of 16 samples.
    const auto capacity = static_cast<int32_t>(
        std::min<int64_t>((static_cast<int64_t>(wanted) + 16) / 16 * 16, kHistoryMaxLength));
    if (!mutex_.lock_for(kMutexWaitMs)) return false;
    std::unique_lock<TimedMutex> guard(mutex_, std::adopt_lock);
    // The pending length first: the writer clears it only after it made the
    // ring it took current, so a ring it is still copying into counts too.
    int32_t have = pendingLength_.load(kSeq);
    // Rings are freed only under the mutex, so both may be looked into here.
    have = std::max(have, current_.load(kSeq)->capacity);
    if (const HistoryRing* prepared = prepared_.load(kSeq)) have = std::max(have, prepared->capacity);
    if (wanted <= have) return false;
    HistoryRing* ring = HistoryRing::create(capacity);
    // The length before the ring, so that the writer which takes the ring
    // also sees the length it clears.  A ring prepared earlier and not yet
    // taken by the writer is replaced.
    pendingLength_.store(wanted, kSeq);
    HistoryRing::destroy(prepared_.exchange(ring, std::memory_order_acq_rel));
    return true;
}

OldSamples::ReadScope::ReadScope(OldSamples& history, int slot) {
    if (!validSlot(slot)) {
        assertLog(false, "OldSamples::ReadScope: slot < 19");
        return;
    }
    slot_ = slot;
    history.readerBusy_[slot].store(true, kSeq);
    ring_ = history.current_.load(kSeq);
    ring_->readerFlags[slot].store(1, kSeq);
    length_ = std::min(history.length_.load(kSeq), ring_->capacity);
    history.readerBusy_[slot].store(false, kSeq);
}

OldSamples::ReadScope::~ReadScope() {
    if (ring_) ring_->readerFlags[slot_].store(0, kSeq);
}

int16_t OldSamples::ReadScope::sample(int64_t position) const {
    if (length_ <= 0) return 0;
    return ring_->load(wrapInto(position, length_));
}

int32_t OldSamples::ReadScope::copyBefore(int64_t end, int16_t* destination, int32_t count) const {
    if (length_ <= 0 || !destination || count <= 0) return 0;
    count = std::min(count, length_);
    const int32_t p = wrapInto(end - count, length_);
    // Two runs: up to the end of the ring, then from its start.
    const int32_t first = std::min(count, length_ - p);
    ring_->copy(p, first, destination);
    ring_->copy(0, count - first, destination + first);
    return count;
}

int32_t OldSamples::ReadScope::copyScaledBefore(int64_t end, int32_t* destination, int32_t count,
                                                int32_t factor, ring_copy::ScaledKernel kernel) const {
    if (length_ <= 0 || !destination || count <= 0) return 0;
    count = std::min(count, length_);
    const int32_t p = wrapInto(end - count, length_);
    // Two runs: up to the end of the ring, then from its start.
    const int32_t first = std::min(count, length_ - p);
    ring_->copyScaled(p, first, destination, factor, kernel);
    ring_->copyScaled(0, count - first, destination + first, factor, kernel);
    return count;
}

// ---- readers' count -------------------------------------------------------------

void OldSamples::attachReader() {
    std::lock_guard<std::mutex> lock(attachMutex_);
    // The writer clears the ring before its next store: the samples it
    // stores and the clear keep their order.
    if (readers_.load(std::memory_order_relaxed) <= 0) {
        // The writer stores nothing yet, and rings are freed only under
        // the mutex.  One the writer adopts meanwhile is resident.
        mutex_.lock();
        current_.load(kSeq)->makeResident();
        mutex_.unlock();
        clearPending_.store(true, std::memory_order_relaxed);
        readers_.store(1, std::memory_order_release);
        return;
    }
    readers_.fetch_add(1, std::memory_order_release);
}

void OldSamples::detachReader() {
    std::lock_guard<std::mutex> lock(attachMutex_);
    if (readers_.load(std::memory_order_relaxed) > 0) readers_.fetch_sub(1, std::memory_order_relaxed);
}

size_t OldSamples::residentBytes() {
    std::lock_guard<TimedMutex> lock(mutex_);
    return current_.load(kSeq)->residentBytes();
}

// ---- writer side -------------------------------------------------------------

int32_t OldSamples::storeSamples(const float* values, int32_t count, float scale) {
    return store(values, count, scale, false);
}

int32_t OldSamples::store(const float* values, int32_t count, float scale, bool moveOnly) {
    // Busy before looking at the suspension: a reader sets the suspension
    // and then waits for busy to clear, so one of the two sees the other.
    writerBusy_.store(true, kSeq);
    int32_t p = writePosition_.load(std::memory_order_relaxed);
    if (!suspended_.load(kSeq) && count > 0 && (values || moveOnly)) {
        // Only this thread replaces the current ring; its capacity never
        // falls below the length in force.
        HistoryRing* ring = current_.load(std::memory_order_relaxed);
        const int32_t length = std::min(length_.load(std::memory_order_acquire), ring->capacity);
        // Acquire: the clear the attach asked for is seen with the count.
        const bool read = values != nullptr && readers_.load(std::memory_order_acquire) > 0;
        if (read && clearPending_.load(std::memory_order_relaxed)) {
            clearPending_.store(false, std::memory_order_relaxed);
            ring->clear();
        }
        if (p >= length) p = 0;
        uint32_t wraps = 0;
        if (!read && length > 0) {
            // Only the positions move: the wraps the stores would make.
            const int64_t end = static_cast<int64_t>(p) + count;
            wraps = static_cast<uint32_t>(end / length);
            p = static_cast<int32_t>(end % length);
        }
        // Converted a run at a time in a loop the compiler vectorises; the
        // stores stay atomic words for the readers.
        constexpr int32_t kRun = 256;
        int16_t converted[kRun];
        for (int32_t i = 0; read && i < count && length > 0;) {
            const int32_t n = std::min({count - i, length - p, kRun});
            for (int32_t j = 0; j < n; ++j) converted[j] = toStored(values[i + j] * scale);
            ring->store(p, converted, n);
            i += n;
            p += n;
            if (p == length) {
                p = 0;
                ++wraps;
            }
        }
        writePosition_.store(p, std::memory_order_release);
        if (wraps != 0) {
            // Counted modulo 2^32.
            const auto total = static_cast<uint32_t>(wrapCount_.load(std::memory_order_relaxed)) + wraps;
            wrapCount_.store(static_cast<int32_t>(total), std::memory_order_relaxed);
        }
    }
    writerBusy_.store(false, kSeq);
    return p;
}

int32_t OldSamples::appendBlock(const float* samples, int32_t count, int marker) {
    const bool spectral = mode_.load(std::memory_order_relaxed) >= 2 && spectralFrame_[0].data() != nullptr;
    if (!spectral)
        storeSamples(samples, count, 0.5f);
    else if (samples)
        appendSpectral(samples, count);
    setMarker(marker);
    return writePosition_.load(std::memory_order_relaxed);
}

void OldSamples::pushResampled(float value) {
    if (mode_.load(std::memory_order_relaxed) >= 2 && spectralFrame_[0].data() != nullptr)
        appendSpectral(&value, 1);
    else
        push(value);
}

void OldSamples::setAllMarkers() {
    for (int m = 0; m < kHistoryMarkers; ++m) setMarker(m);
}

void OldSamples::appendSpectral(const float* samples, int32_t count) {
    // A frame's share at a time: copied, and the in-range count taken
    // from the last sample beyond the 16-bit range.
    for (int32_t i = 0; i < count;) {
        const int32_t n = std::min(count - i, 256 - fill_);
        const float* x = samples + i;
        std::copy(x, x + n, spectralFrame_[bufferIndex_].data() + fill_);
        int32_t last = n;
        while (last > 0 && !(x[last - 1] <= -32769.0f || x[last - 1] >= 32768.0f)) --last;
        inRangeCount_ = last > 0 ? n - last + 1 : inRangeCount_ + n;
        fill_ += n;
        i += n;
        if (fill_ >= 256) storeSpectralFrame();
    }
}

void OldSamples::upsampleFrame(float* frame, float* u) {
    for (int i = 0; i < kFrameRampLength; ++i) {
        frame[i] *= frameRise_[i];
        frame[256 - kFrameRampLength + i] *= frameFall_[i];
    }
    fft_forward(8, frame, u, owner_.fftWork);
    // Bins 127 up to the 1,024-point Nyquist are cleared, then 4 times the rate.
    for (int f = 2 * 127; f < 1024 + 2; ++f) u[f] = 0.0f;
    fft_inverse_inplace(10, u, owner_.fftWork);
}

void OldSamples::storeSpectralFrame() {
    float* frame = spectralFrame_[bufferIndex_].data();
    float* next = spectralFrame_[1 - bufferIndex_].data();
    float* u = spectralUpsampled_[bufferIndex_].data();
    float* previous = spectralUpsampled_[1 - bufferIndex_].data();
    if (readers_.load(std::memory_order_acquire) <= 0) {
        // Unread: the frame stays as it came, for the cross-fade of the
        // first frame a reader gets; the positions move as the store's.
        for (int i = 0; i < kFrameRampLength; ++i) next[i] = frame[256 - kFrameRampLength + i];
        store(nullptr, 896, 1.0f, true);
        previousStale_ = true;
        bufferIndex_ = 1 - bufferIndex_;
        fill_ = kFrameRampLength;
        return;
    }
    // The previous frame came while unread: its transform, before its first
    // samples make way for this frame's last ones.
    if (previousStale_) {
        upsampleFrame(next, previous);
        previousStale_ = false;
    }
    // The last 32 samples start the next frame.
    for (int i = 0; i < kFrameRampLength; ++i) next[i] = frame[256 - kFrameRampLength + i];
    upsampleFrame(frame, u);

    float out[896];
    for (int i = 0; i < kCrossFadeLength; ++i)
        out[i] = (u[i] * fadeIn_[i] + previous[896 + i] * fadeOut_[i]) * 0.5f;
    for (int i = kCrossFadeLength; i < 896; ++i) out[i] = u[i] * 0.5f;
    storeSamples(out, 896, 1.0f);
    bufferIndex_ = 1 - bufferIndex_;
    fill_ = kFrameRampLength;
}

void OldSamples::setReadPosition(int marker, bool adopt) {
    if (!validMarker(marker)) {
        assertLog(false, "OldSamples::setReadPosition: marker < 17");
        return;
    }
    if (adopt) adoptLongerRing();
    const float rate = rate_.load(std::memory_order_relaxed);
    const float delay = displayDelay_.load(std::memory_order_relaxed);
    // A non-finite or huge delay counts as none.
    const double dd = static_cast<double>(rate) * delay + 0.5;
    const int64_t d = std::isfinite(dd) && std::abs(dd) < 1e9 ? static_cast<int64_t>(dd) : 0;
    int64_t p = markers_[marker].load(std::memory_order_acquire) - d;
    const bool spectral = mode_.load(std::memory_order_relaxed) >= 2 && spectralFrame_[0].data() != nullptr;
    if (spectral) p += 4 * static_cast<int64_t>(fill_);
    publishReadPosition(p);
}

void OldSamples::setMarker(int marker) {
    if (!validMarker(marker)) {
        assertLog(false, "OldSamples::setMarker: marker < 17");
        return;
    }
    markers_[marker].store(writePosition_.load(std::memory_order_relaxed), std::memory_order_release);
}

void OldSamples::publishReadPosition(int64_t position) {
    readPosition_.store(wrapInto(position, length_.load(std::memory_order_acquire)),
                        std::memory_order_release);
}

bool OldSamples::adoptLongerRing() {
    if (swapFlag_.load(kSeq) || previous_.load(kSeq) != nullptr) return false;
    if (prepared_.load(std::memory_order_relaxed) == nullptr) return false;
    HistoryRing* ring = prepared_.exchange(nullptr, std::memory_order_acq_rel);
    if (!ring) return false;
    int32_t asked = pendingLength_.load(kSeq);
    HistoryRing* old = current_.load(std::memory_order_relaxed);
    const int32_t n = std::min({length_.load(std::memory_order_acquire), old->capacity, ring->capacity});
    // A ring never made resident holds zeros, as the new one does.
    if (old->resident.load(std::memory_order_acquire)) ring->copyFrom(*old, n);
    current_.store(ring, kSeq);
    nextLength_.store(ring->capacity, kSeq);
    // A request that arrived meanwhile keeps its pending length (and its ring).
    pendingLength_.compare_exchange_strong(asked, 0, kSeq);
    // The flag before the previous ring: a reader that sees the ring waiting
    // also sees the flag, and so waits for this writer's stores.
    swapFlag_.store(true, kSeq);
    previous_.store(old, kSeq);
    return true;
}

// ---- queries -------------------------------------------------------------------

int32_t OldSamples::markerPosition(int marker) const {
    return validMarker(marker) ? markers_[marker].load(std::memory_order_acquire) : 0;
}

int32_t OldSamples::readerPosition(int slot) const {
    return validSlot(slot) ? readerPositions_[slot].load(std::memory_order_acquire) : 0;
}

int32_t OldSamples::firstReaderValue(int slot) const {
    return validSlot(slot) ? firstReaderValues_[slot].load(std::memory_order_relaxed) : 0;
}

void OldSamples::setFirstReaderValue(int slot, int32_t value) {
    if (validSlot(slot)) firstReaderValues_[slot].store(value, std::memory_order_relaxed);
}

int32_t OldSamples::secondReaderValue(int slot) const {
    return validSlot(slot) ? secondReaderValues_[slot].load(std::memory_order_relaxed) : 0;
}

void OldSamples::setSecondReaderValue(int slot, int32_t value) {
    if (validSlot(slot)) secondReaderValues_[slot].store(value, std::memory_order_relaxed);
}

}  // namespace brevant
