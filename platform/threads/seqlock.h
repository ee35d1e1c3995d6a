// The one publication mechanism for records larger than a word that the audio
// path reads (curves, texts, coefficient sets): a sequence lock.  The writer
// makes the counter odd, writes, makes it even; a reader copies and retries
// while the counter was odd or changed.  The payload is kept as atomic words,
// so a torn read is detected and never a data race.
//
// One writer at a time (callers serialise writers); readers never block the
// writer and never allocate.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace brevant {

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
        uint64_t words[kWords] = {};
        std::memcpy(words, &value, sizeof(T));
        const uint32_t s = seq_.load(std::memory_order_relaxed);
        seq_.store(s + 1, std::memory_order_relaxed);
        // Release on every word: a reader that sees a new word also sees the odd count.
        for (size_t i = 0; i < kWords; ++i) words_[i].store(words[i], std::memory_order_release);
        seq_.store(s + 2, std::memory_order_release);
    }

    // A consistent copy.  Spins only while a store is under way.
    T load() const {
        uint64_t words[kWords];
        for (;;) {
            const uint32_t s1 = seq_.load(std::memory_order_acquire);
            if (s1 & 1u) continue;
            // Acquire on every word keeps the second count read after them (no
            // fences: ThreadSanitizer does not model them).
            for (size_t i = 0; i < kWords; ++i) words[i] = words_[i].load(std::memory_order_acquire);
            if (seq_.load(std::memory_order_relaxed) == s1) break;
        }
        T out;
        std::memcpy(&out, words, sizeof(T));
        return out;
    }

    // Even, and advanced by every store: a cheap "changed since" test.
    uint32_t version() const { return seq_.load(std::memory_order_acquire); }

private:
    std::atomic<uint32_t> seq_{0};
    std::atomic<uint64_t> words_[kWords];
};

}  // namespace brevant
