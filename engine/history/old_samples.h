// Display history: a ring of past samples kept as 16-bit values, written by
// one engine thread and read by display threads (painters, web remote) with
// no lock on the sample path.
//
// Threads and what they may call:
//   writer (collect thread or Framework front, one per history): storeSamples,
//     setMarker, publishReadPosition, adoptLongerRing.  These never allocate,
//     lock or wait.
//   readers (one thread per reader slot 0..18): beginRead, ReadScope,
//     requestLength.  requestLength allocates and beginRead may complete a ring
//     replacement; both take the mutex (at most 1,000 ms) and run off the
//     audio path.
//   any thread: the settings (mode, rate, delay, reader values) and the
//     position queries.
//   any thread but the writer: attachReader, detachReader.
//
// A history that no reader is attached to stores no samples: its positions,
// wraps and markers advance as they would, its samples stay as they were
// (a spectral one keeps its frame as it came and transforms it only when
// the first frame after an attach needs it for the cross-fade).
// Every history starts with one reader attached (a process that says
// nothing keeps the samples) unless made unread, with no page of its ring
// in memory until the first attach; a host with no display detaches it.  When
// the first reader attaches, the writer clears the ring before its next
// store (work bounded by the capacity, as adoptLongerRing's), so that the
// reader reads silence before its attach and the stored samples from then on.
//
// Every field that crosses threads is atomic.  The samples are packed four
// to an atomic 64-bit word used with relaxed order (a plain copy of samples
// another thread writes would be a data race, undefined even when a
// sequence check discards what it tore; a word per load is the cheapest
// copy the memory model allows): a reader copying while the writer stores
// gets, per word, either the old or the new samples, never a torn one; the positions
// and ring pointers that say which samples are valid are published with
// release/acquire.  The ring hand-over between the writer and the readers
// (busy flags, per-ring reader flags, ring pointers, swap flag) uses
// sequentially consistent order, because each side stores its own flag and
// then loads the other's.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "engine/history/ring_copy.h"
#include "engine/stage/aligned.h"
#include "engine/stage/audio.h"
#include "engine/stage/fresh_pages.h"
#include "engine/stage/stage_context.h"
#include "platform/threads/events.h"

namespace brevant {

constexpr int kHistoryReaderSlots = 19;
constexpr int kHistoryMarkers = 17;  // blocks use markers 0-7
// Upper bound of any ring length, so that no request can overflow a position.
constexpr int32_t kHistoryMaxLength = 1 << 24;

constexpr int kSpectralFrameFloats = 256 + 32;
constexpr int kSpectralUpsampledFloats = 1024 + 32;
constexpr int kFrameRampLength = 32;
constexpr int kCrossFadeLength = 128;

static_assert(std::atomic<uint64_t>::is_always_lock_free && sizeof(std::atomic<uint64_t>) == 8);

// One sample buffer of a history with the flags of the readers that use it.
// Sample i is bits 16 (i % 4) .. 16 (i % 4) + 15 of word i / 4.
struct HistoryRing {
    static constexpr int32_t kPerWord = 4;
    FreshArray<std::atomic<uint64_t>> words;  // (capacity + 3) / 4
    int32_t capacity;                         // samples, fixed at creation
    // False while no page of the words was written (they read 0).
    std::atomic<bool> resident;
    // Set by a reader while it reads this ring; on lines apart from the
    // fields above, which the writer reads at every store.
    alignas(64) std::atomic<int32_t> readerFlags[kHistoryReaderSlots];

    // A cleared ring; allocates (never on the audio path).  Not `resident`:
    // no page is written until makeResident.
    static HistoryRing* create(int32_t capacity, bool resident = true);
    static void destroy(HistoryRing* ring);
    // Writes every page (as zeros) unless resident; never while a writer stores.
    void makeResident();
    // Bytes of the words that are in memory.
    size_t residentBytes() const;

    // Readers (any thread).  The copies take samples at .. at + n - 1,
    // within the capacity; a ring not resident gives zeros.
    int16_t load(int32_t i) const;
    void copy(int32_t at, int32_t n, int16_t* out) const;
    // `kernel`: one of ring_copy::scaledKernels; null: the fastest.
    void copyScaled(int32_t at, int32_t n, int32_t* out, int32_t factor,
                    ring_copy::ScaledKernel kernel = nullptr) const;
    // The writer (one thread): samples at .. at + n - 1, within the capacity.
    void store(int32_t at, const int16_t* values, int32_t n);
    void clear();
    // The first n samples of `from` (the others stay 0).
    void copyFrom(const HistoryRing& from, int32_t n);
};

class OldSamples : public Audio {
public:
    // Ring length n * factor / 8 (at least 1, at most kHistoryMaxLength).
    // With factor >= 2 the spectral buffers are allocated and cleared.  Mode 1.
    // `unread`: no reader attached, and no page of the ring in memory
    // until the first attach.
    OldSamples(const StageContext& owner, int32_t n, int32_t factor, bool unread = false);
    ~OldSamples() override;

    OldSamples(const OldSamples&) = delete;
    OldSamples& operator=(const OldSamples&) = delete;

    // ---- reader side -------------------------------------------------------

    // Before a display reads: completes a pending ring replacement when no
    // reader is busy and none still reads the previous ring (waits at most
    // 1,000 ms for the mutex, else leaves it for the next call), then copies
    // the read position into the slot's reader position.  Slots outside 0..18
    // are reported and ignored.
    void beginRead(int slot);

    // Asks for a ring of at least `samples` samples (limited to
    // kHistoryMaxLength).  Allocates the longer ring here, off the audio path,
    // and leaves it for the writer's adoptLongerRing.  False when the ring
    // (or one already asked for) is long enough or the mutex wait timed out.
    bool requestLength(int32_t samples);

    // A reader's hold on the current ring: while it lives, the ring it took
    // is not freed.  One scope per slot at a time.  An invalid slot gives an
    // empty scope (length 0).
    class ReadScope {
    public:
        ReadScope(OldSamples& history, int slot);
        ~ReadScope();
        ReadScope(const ReadScope&) = delete;
        ReadScope& operator=(const ReadScope&) = delete;

        // Samples in the ring as taken; positions wrap at this length.
        int32_t length() const { return length_; }
        // The sample at `position`, brought into [0, length) by whole lengths.
        int16_t sample(int64_t position) const;
        // Copies the `count` samples before `end` (wrapped), oldest first;
        // count is limited to the length.  Returns the number copied.
        int32_t copyBefore(int64_t end, int16_t* destination, int32_t count) const;
        // The same, each sample times `factor`, into 32-bit values (`kernel`
        // as HistoryRing::copyScaled's).
        int32_t copyScaledBefore(int64_t end, int32_t* destination, int32_t count, int32_t factor,
                                 ring_copy::ScaledKernel kernel = nullptr) const;

    private:
        HistoryRing* ring_ = nullptr;
        int slot_ = -1;
        int32_t length_ = 0;
    };

    // Attaches or detaches a reader of the samples.  The attach that ends a
    // spell without readers makes the ring's pages resident (a history made
    // unread) and has the writer clear the ring first.  Both take mutexes
    // the writer never takes.
    void attachReader();
    void detachReader();
    int32_t readers() const { return readers_.load(std::memory_order_relaxed); }
    // Bytes of the current ring's samples in memory.
    size_t residentBytes();

    // ---- writer side (one thread) ------------------------------------------

    // Stores values[i] * scale, clamped to [-32768, 32767] and truncated
    // toward zero (a NaN stores 0), at the write position, which wraps at the
    // length and counts the wraps.  While writing is suspended nothing is
    // stored and the position stays; with no reader attached the position
    // moves on and nothing is stored.  Returns the write position.
    int32_t storeSamples(const float* values, int32_t count, float scale);
    // A writer with no samples for a ring no reader reads: the positions move
    // by `count` as storeSamples' would, nothing is stored (also when a
    // reader attached meanwhile: it reads silence there).
    int32_t moveOn(int32_t count) { return store(nullptr, count, 0.0f, true); }

    // The block writer: appends `count` samples and records marker m.  Plain
    // mode stores each sample halved.  Spectral mode (mode 2 and above,
    // factor >= 2 only) collects 256-sample frames overlapping by 32 and
    // stores each 4 times upsampled: nothing until 256 samples have arrived,
    // then 896 stored samples for every further 224.  Returns the write
    // position.
    int32_t appendBlock(const float* samples, int32_t count, int marker);
    // One value: stored halved as storeSamples does (no marker).
    void push(float value) { storeSamples(&value, 1, 0.5f); }
    // One value into the block writer's stream, without a marker: plain
    // mode as push, spectral mode into the current frame.
    void pushResampled(float value);
    // Every block marker at the write position.
    void setAllMarkers();
    // The read position for a display: marker m's position minus the display
    // delay (spectral mode: plus the samples still waiting in the frame),
    // wrapped into the ring.  Adopts a longer ring a reader prepared first,
    // unless `adopt` is false (called off the thread that stores the samples).
    void setReadPosition(int marker, bool adopt = true);
    // Records the write position for block marker m (0..16; others are
    // reported and ignored).  Recorded also while writing is suspended.
    void setMarker(int marker);

    // Brings `position` into [0, length) by whole lengths and makes it the read
    // position that beginRead hands to the readers.
    void publishReadPosition(int64_t position);

    // When a reader asked for a longer ring and no replacement is under way:
    // copies the samples into the ring the reader prepared (same indices),
    // makes it current and keeps the old one as the previous ring until
    // beginRead frees it.  The old length stays in force until then; after
    // it, the part beyond the old length reads as zeros until written.  Work
    // bounded by the length, no allocation.  True when a ring was adopted.
    bool adoptLongerRing();

    // ---- settings and state (any thread) ------------------------------------

    void setMode(int32_t mode) { mode_.store(mode, std::memory_order_relaxed); }
    int32_t mode() const { return mode_.load(std::memory_order_relaxed); }
    void setRate(float samplesPerSecond) { rate_.store(samplesPerSecond, std::memory_order_relaxed); }
    float rate() const { return rate_.load(std::memory_order_relaxed); }
    void setDelay(float seconds) { displayDelay_.store(seconds, std::memory_order_relaxed); }
    float displayDelay() const { return displayDelay_.load(std::memory_order_relaxed); }

    int32_t historyLength() const { return length_.load(std::memory_order_acquire); }
    int32_t writePosition() const { return writePosition_.load(std::memory_order_acquire); }
    int32_t wrapCount() const { return wrapCount_.load(std::memory_order_relaxed); }
    int32_t readPosition() const { return readPosition_.load(std::memory_order_acquire); }
    int32_t markerPosition(int marker) const;
    int32_t readerPosition(int slot) const;

    // Per-slot values of the displays; slots outside 0..18 read 0, write nothing.
    int32_t firstReaderValue(int slot) const;
    void setFirstReaderValue(int slot, int32_t value);
    int32_t secondReaderValue(int slot) const;
    void setSecondReaderValue(int slot, int32_t value);
    int32_t displayWord() const { return displayWord_.load(std::memory_order_relaxed); }
    void setDisplayWord(int32_t value) { displayWord_.store(value, std::memory_order_relaxed); }

    int32_t pendingLength() const { return pendingLength_.load(std::memory_order_relaxed); }
    int32_t nextLength() const { return nextLength_.load(std::memory_order_relaxed); }
    bool swapPending() const { return swapFlag_.load(std::memory_order_seq_cst); }
    bool writingSuspended() const { return suspended_.load(std::memory_order_seq_cst); }

    // Spectral state of the block writer (absent when the factor is below 2).
    float* spectralFrame(int i) { return i == 0 || i == 1 ? spectralFrame_[i].data() : nullptr; }
    float* spectralUpsampled(int i) { return i == 0 || i == 1 ? spectralUpsampled_[i].data() : nullptr; }
    const StageContext& owner() const { return owner_; }

    // Frame ramps: sqrt(0.5 - 0.5 cos((i + 0.5) pi / 32)) and its reverse.
    const float* frameRampRising() const { return frameRise_; }
    const float* frameRampFalling() const { return frameFall_; }
    // Cross-fade of consecutive upsampled frames, constant power: sqrt(t), sqrt(1 - t)
    // with t = 0.5 - 0.5 cos((i + 0.5) pi / 128).
    const float* crossFadeIn() const { return fadeIn_; }
    const float* crossFadeOut() const { return fadeOut_; }

private:
    friend struct OldSamplesTestAccess;

    bool anyReaderBusy() const;
    bool previousRingInUse() const;  // mutex held
    // The swap steps under the mutex: frees the previous ring and takes over
    // the next length.  Waits up to 1,000 x 1 ms for the writer's busy flag.
    void finishRingSwap();
    // storeSamples; `moveOnly` with no values: the positions move by
    // `count` as the stores' would, nothing is stored.
    int32_t store(const float* values, int32_t count, float scale, bool moveOnly);
    // One completed spectral frame: window, upsample, store 896 samples.
    // With no reader attached only the positions move on.
    void storeSpectralFrame();
    // Windows `frame` in place and gives its 4 times upsampled transform in `u`.
    void appendSpectral(const float* samples, int32_t count);
    void upsampleFrame(float* frame, float* u);

    // Glossary of the history's state: rings, positions, reader slots, the
    // spectral frames and the ring swap.  Grouped into cache lines by who
    // writes them, so that the readers' stores never take a line the writer
    // writes every block from it, and the readers' loads share only the one
    // line the writer publishes (the read position).
    static constexpr size_t kLine = 64;
    // A value on a cache line of its own.
    template <typename T>
    struct alignas(kLine) OwnLine : std::atomic<T> {
        OwnLine() : std::atomic<T>(T{}) {}
    };

    // Read mostly (the settings and the ring hand-over).
    alignas(kLine) std::atomic<int32_t> length_{0};  // samples in force; writer wraps here
    std::atomic<HistoryRing*> current_{nullptr};     // the ring the writer fills
    std::atomic<float> rate_{0.0f};                  // samples per second of the history
    std::atomic<float> displayDelay_{0.0f};          // seconds
    std::atomic<int32_t> mode_{1};                   // 1 plain, 4 spectral (4 times upsampled)
    std::atomic<int32_t> readers_{1};                // attached readers; none: the writer stores no samples
    std::atomic<bool> clearPending_{false};  // set by the attach after none; the writer clears and resets it
    std::atomic<bool> suspended_{false};     // set while the ring is replaced; the writer stores nothing
    std::atomic<bool> swapFlag_{false};      // a longer ring is current, the previous waits to be freed
    std::atomic<HistoryRing*> previous_{nullptr};  // replaced ring, kept until no reader uses it
    std::atomic<HistoryRing*> prepared_{nullptr};  // longer ring allocated by a reader for the writer
    std::atomic<int32_t> nextLength_{0};           // length taken over when the swap completes
    std::atomic<int32_t> pendingLength_{0};        // longer length asked for; 0 for none
    std::atomic<int32_t> displayWord_{0};          // written by the user interface
    std::atomic<int32_t> spareWords_[4] = {};      // 0, 0, -1, -1 at construction

    // The writer's own.
    alignas(kLine) std::atomic<bool> writerBusy_{false};  // set by the writer around each store
    std::atomic<int32_t> writePosition_{0};               // next sample index, 0 .. length - 1
    std::atomic<int32_t> wrapCount_{0};                   // wraps of the write position
    std::atomic<int32_t> markers_[kHistoryMarkers] = {};  // write position per block marker
    int32_t fill_ = 0;            // writer only: samples in the current spectral frame
    int32_t bufferIndex_ = 0;     // writer only: current spectral buffer (0/1)
    int64_t inRangeCount_ = 0;    // writer only: samples since the last one beyond 16 bits
    bool previousStale_ = false;  // writer only: previous frame not transformed

    // What the writer publishes every block for the readers.
    alignas(kLine) std::atomic<int32_t> readPosition_{0};  // set by the writer's alignment

    // The readers' own, a line per slot where a read writes it.
    OwnLine<int32_t> readerPositions_[kHistoryReaderSlots];  // set by beginRead
    OwnLine<bool> readerBusy_[kHistoryReaderSlots];          // set while a reader takes a ring
    alignas(kLine) std::atomic<int32_t> firstReaderValues_[kHistoryReaderSlots] = {};
    std::atomic<int32_t> secondReaderValues_[kHistoryReaderSlots] = {};

    alignas(kLine) AlignedArray<float> spectralFrame_[2];  // 288 floats each, factor >= 2 only
    AlignedArray<float> spectralUpsampled_[2];             // 1,056 floats each
    StageContext owner_;  // block buffer and FFT work of the spectral transforms
    float frameRise_[kFrameRampLength];
    float frameFall_[kFrameRampLength];
    float fadeIn_[kCrossFadeLength];
    float fadeOut_[kCrossFadeLength];
    TimedMutex mutex_;        // guards ring preparation and replacement only
    std::mutex attachMutex_;  // serialises attachReader and detachReader
};

}  // namespace brevant
