#include "core/host/stereo_split.h"

#include <atomic>
#include <cstdint>

namespace brevant {

namespace {

template <class T>
T get(T& field) {
    return std::atomic_ref<T>(field).load(std::memory_order_relaxed);
}

template <class T>
void put(T& field, T value) {
    std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}

template <class T>
void copy(T& to, T& from) {
    put(to, get(from));
}

// The Hear selection's index beyond which the image objects stay as they are.
constexpr int32_t kLastSplitIndex = 12;

}  // namespace

bool splitStereoStages(const HearSelection& hear, bool boostPath, StereoSettings& first, StereoSettings& second) {
    const bool active = std::atomic_ref<const uint8_t>(hear.active).load(std::memory_order_relaxed) != 0;
    const int32_t selected = std::atomic_ref<const int32_t>(hear.selected).load(std::memory_order_relaxed);
    const bool split = boostPath || (active && selected <= kLastSplitIndex);
    if (!split) {
        put<uint8_t>(first.azimuthActive, 1);
        put<uint8_t>(first.imageActive, get(first.imageEnabled) ? 1 : 0);
        put<uint8_t>(second.azimuthActive, 0);
        put<uint8_t>(second.imageActive, 0);
        return false;
    }
    copy(second.imageEnabled, first.imageEnabled);
    copy(second.imageDifference, first.imageDifference);
    copy(second.phaseAmplifier, first.phaseAmplifier);
    copy(second.widthAmplifier, first.widthAmplifier);
    copy(second.phaseShift, first.phaseShift);
    copy(second.maxAngle, first.maxAngle);
    copy(second.maxSeparation, first.maxSeparation);
    copy(second.monoStereo, first.monoStereo);
    copy(second.centerBass, first.centerBass);
    put<uint8_t>(first.azimuthActive, 1);
    put<uint8_t>(first.imageActive, 0);
    put<uint8_t>(second.azimuthActive, 0);
    put<uint8_t>(second.imageActive, 1);
    return true;
}

}  // namespace brevant
