// Fresh anonymous pages: they read as zero and stay free until first
// written, so storage reserved for the largest case costs only what is
// used.  Made and released off the audio path.
#pragma once

#include <cstddef>

namespace brevant {

// `bytes` of fresh pages (page aligned); throws std::bad_alloc.
void* mapFreshPages(size_t bytes);
void unmapFreshPages(void* pages, size_t bytes);

// Room for `count` elements on fresh pages, all bytes zero.  No constructor
// runs: trivial types, or storage its owner constructs in place.
template <class T>
class FreshArray {
public:
    FreshArray() = default;
    explicit FreshArray(size_t count) { allocate(count); }
    FreshArray(const FreshArray&) = delete;
    FreshArray& operator=(const FreshArray&) = delete;
    FreshArray(FreshArray&& o) noexcept : data_(o.data_), count_(o.count_) {
        o.data_ = nullptr;
        o.count_ = 0;
    }
    FreshArray& operator=(FreshArray&& o) noexcept {
        if (this != &o) {
            release();
            data_ = o.data_;
            count_ = o.count_;
            o.data_ = nullptr;
            o.count_ = 0;
        }
        return *this;
    }
    ~FreshArray() { release(); }

    // What was held before is released first.
    void allocate(size_t count) {
        release();
        if (count == 0) return;
        data_ = static_cast<T*>(mapFreshPages(count * sizeof(T)));
        count_ = count;
    }
    void release() {
        if (data_) unmapFreshPages(data_, bytes());
        data_ = nullptr;
        count_ = 0;
    }

    T* data() const { return data_; }
    size_t size() const { return count_; }
    size_t bytes() const { return count_ * sizeof(T); }
    T& operator[](size_t i) const { return data_[i]; }

private:
    T* data_ = nullptr;
    size_t count_ = 0;
};

}  // namespace brevant
