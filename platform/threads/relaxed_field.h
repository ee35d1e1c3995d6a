// Plain fields of settings records that one thread writes while others read
// them (the store pass fills a record the audio thread reads): relaxed
// atomic access through atomic_ref.  Nothing else is published through them.
// A value that lives on its own rather than in a copied record is a
// Relaxed<T> (relaxed.h).
#pragma once

#include <atomic>
#include <type_traits>

namespace brevant {

template <class T>
T relaxedLoad(const T& field) {
    return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
}

template <class T>
void relaxedStore(T& field, std::type_identity_t<T> value) {
    std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}

}  // namespace brevant
