// 64-byte aligned arrays for engine buffers: allocated once by their owner,
// never on the audio path.
#pragma once

#include <cstddef>
#include <cstring>
#include <new>

namespace brevant {

constexpr size_t kEngineAlignment = 64;

template <class T>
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

    // Zero-filled storage for `count` elements (trivial types only).
    void allocate(size_t count) {
        release();
        if (count == 0) return;
        data_ = static_cast<T*>(::operator new(count * sizeof(T), std::align_val_t(kEngineAlignment)));
        std::memset(static_cast<void*>(data_), 0, count * sizeof(T));
        count_ = count;
    }
    void release() {
        if (data_) ::operator delete(data_, std::align_val_t(kEngineAlignment));
        data_ = nullptr;
        count_ = 0;
    }

    T* data() { return data_; }
    const T* data() const { return data_; }
    size_t size() const { return count_; }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }

private:
    T* data_ = nullptr;
    size_t count_ = 0;
};

}  // namespace brevant
