// The one publication mechanism for records larger than a word that the audio
// path reads (curves, texts, coefficient sets): a sequence lock.  The writer
// makes the counter odd, writes, makes it even; a reader copies and retries
// while the counter was odd or changed.  The payload is kept as atomic words,
// so a torn read is detected and never a data race.
//
// One writer at a time (callers serialise writers); readers never block the
// writer and never allocate.  load() waits for a store under way to end, so
// only threads that cannot hold up the writer use it; audio threads use
// tryLoad() and keep their previous copy when it fails (a writer preempted
// mid-store by a real-time thread on its CPU would never finish).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace brevant {

// Tries an audio-thread reader makes at one apply point.  A try that meets a
// store under way costs one load; a reader that fails keeps its previous
// copy and tries again at its next apply point.
inline constexpr int kAudioReadAttempts = 64;

template <class T>
class SeqLock {
    static_assert(std::is_trivially_copyable_v<T>, "published records are plain data");
    static constexpr size_t kWords = (sizeof(T) + sizeof(uint64_t) - 1) / sizeof(uint64_t);

public:
    SeqLock() { store(T{}); }
    explicit SeqLock(const T& value) { store(value); }
    SeqLock(const SeqLock&) = delete;
    SeqLock& operator=(const SeqLock&) = delete;

    void store(const T& value) {
        storeHolding(value, [] {});
    }

    // Test hook: a store that runs `held` after making the count odd and
    // before writing the record, as a writer preempted mid-store would.
    template <class F>
    void storeHolding(const T& value, F&& held) {
        const uint32_t s = seq_.load(std::memory_order_relaxed);
        seq_.store(s + 1, std::memory_order_relaxed);
        held();
        // Word by word from the value (large records never pass through the
        // stack).  Release on every word: a reader that sees a new word also
        // sees the odd count.
        const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
        for (size_t i = 0; i < kWords; ++i) {
            uint64_t w = 0;
            const size_t at = i * sizeof(uint64_t);
            std::memcpy(&w, bytes + at, std::min(sizeof(uint64_t), sizeof(T) - at));
            words_[i].store(w, std::memory_order_release);
        }
        seq_.store(s + 2, std::memory_order_release);
    }

    // A consistent copy.  Spins while a store is under way, without bound.
    T load() const {
        uint64_t words[kWords];
        while (!tryCopy(words)) {
        }
        T out;
        std::memcpy(&out, words, sizeof(T));
        return out;
    }

    // A consistent copy into `out` within `attempts` tries (at least one).
    // False, and `out` untouched, when a store was under way at every try.
    bool tryLoad(T& out, int attempts = kAudioReadAttempts) const {
        uint64_t words[kWords];
        for (int i = 0; i < std::max(attempts, 1); ++i) {
            if (tryCopy(words)) {
                std::memcpy(&out, words, sizeof(T));
                return true;
            }
        }
        return false;
    }

    // For records too large for the stack: a consistent copy straight into
    // the caller's `out` within `attempts` tries.  False when a store was
    // under way at every try; `out` then holds a torn copy (read into a
    // spare record and switch to it on success).
    bool tryLoadInto(T& out, int attempts = kAudioReadAttempts) const {
        auto* bytes = reinterpret_cast<unsigned char*>(&out);
        for (int t = 0; t < std::max(attempts, 1); ++t) {
            const uint32_t s1 = seq_.load(std::memory_order_acquire);
            if (s1 & 1u) continue;
            for (size_t i = 0; i < kWords; ++i) {
                const uint64_t w = words_[i].load(std::memory_order_acquire);
                const size_t at = i * sizeof(uint64_t);
                std::memcpy(bytes + at, &w, std::min(sizeof(uint64_t), sizeof(T) - at));
            }
            if (seq_.load(std::memory_order_relaxed) == s1) return true;
        }
        return false;
    }
    // The same without a bound, for threads that cannot hold up the writer.
    void loadInto(T& out) const {
        while (!tryLoadInto(out, 1)) {
        }
    }

    // Even, and advanced by every store: a cheap "changed since" test.
    uint32_t version() const { return seq_.load(std::memory_order_acquire); }

private:
    bool tryCopy(uint64_t (&words)[kWords]) const {
        const uint32_t s1 = seq_.load(std::memory_order_acquire);
        if (s1 & 1u) return false;
        // Acquire on every word keeps the second count read after them (no
        // fences: ThreadSanitizer does not model them).
        for (size_t i = 0; i < kWords; ++i) words[i] = words_[i].load(std::memory_order_acquire);
        return seq_.load(std::memory_order_relaxed) == s1;
    }

    std::atomic<uint32_t> seq_{0};
    std::atomic<uint64_t> words_[kWords];
};

}  // namespace brevant
