// 64-byte aligned arrays for engine buffers: allocated once by their owner,
// never on the audio path.
#pragma once

#include <cstddef>
#include <cstring>
#include <new>

namespace brevant {

constexpr size_t kEngineAlignment = 64;

// Where an owning array's storage comes from: the heap, 64-byte aligned
// and zero-filled.
struct AlignedHeap {
    static void* take(size_t bytes) {
        void* p = ::operator new(bytes, std::align_val_t(kEngineAlignment));
        std::memset(p, 0, bytes);
        return p;
    }
    static void give(void* p, size_t /*bytes*/) { ::operator delete(p, std::align_val_t(kEngineAlignment)); }
};

// `count` elements of trivial type T on storage that reads as zero, owned
// and released with the array.
template <class T, class Storage = AlignedHeap>
class AlignedArray {
public:
    AlignedArray() = default;
    explicit AlignedArray(size_t count) { allocate(count); }
    AlignedArray(const AlignedArray&) = delete;
    AlignedArray& operator=(const AlignedArray&) = delete;
    AlignedArray(AlignedArray&& o) noexcept : data_(o.data_), count_(o.count_) {
        o.data_ = nullptr;
        o.count_ = 0;
    }
    AlignedArray& operator=(AlignedArray&& o) noexcept {
        if (this != &o) {
            release();
            data_ = o.data_;
            count_ = o.count_;
            o.data_ = nullptr;
            o.count_ = 0;
        }
        return *this;
    }
    ~AlignedArray() { release(); }

    // What was held before is released first.
    void allocate(size_t count) {
        release();
        if (count == 0) return;
        data_ = static_cast<T*>(Storage::take(count * sizeof(T)));
        count_ = count;
    }
    void release() {
        if (data_) Storage::give(data_, bytes());
        data_ = nullptr;
        count_ = 0;
    }

    T* data() { return data_; }
    const T* data() const { return data_; }
    size_t size() const { return count_; }
    size_t bytes() const { return count_ * sizeof(T); }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }

private:
    T* data_ = nullptr;
    size_t count_ = 0;
};

}  // namespace brevant
