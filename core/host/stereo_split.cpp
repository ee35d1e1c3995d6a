/*
 * Assigns azimuth correction and image processing to two settings objects by writing their active
 * flags, and copies the image parameters across when the second takes over the image part. Each
 * call writes all four flags, so a switch between the arrangements leaves no flag from the
 * previous one.
 */
#include "core/host/stereo_split.h"

#include <cstdint>

#include "platform/threads/relaxed_field.h"

namespace brevant {

namespace {

template <class T>
void copy(T& to, const T& from) {
    relaxedStore(to, relaxedLoad(from));
}

// The Hear selection's index beyond which the image objects stay as they are.
constexpr int32_t kLastSplitIndex = 12;

}  // namespace

bool splitStereoStages(const HearSelection& hear, bool boostPath, StereoSettings& first,
                       StereoSettings& second) {
    const bool active = relaxedLoad(hear.active) != 0;
    const int32_t selected = relaxedLoad(hear.selected);
    // With a Hear selection active, index 12 still splits and 13 does not; the boost path splits
    // whatever the selection.
    const bool split = boostPath || (active && selected <= kLastSplitIndex);
    if (!split) {
        // The second object's image parameters keep their old values here; only its flags are
        // cleared.
        relaxedStore<uint8_t>(first.azimuthActive, 1);
        relaxedStore<uint8_t>(first.imageActive, relaxedLoad(first.imageEnabled) ? 1 : 0);
        relaxedStore<uint8_t>(second.azimuthActive, 0);
        relaxedStore<uint8_t>(second.imageActive, 0);
        return false;
    }
    // Copied anew at each split call, so the second object follows later changes to the first.
    copy(second.imageEnabled, first.imageEnabled);
    copy(second.imageDifference, first.imageDifference);
    copy(second.phaseAmplifier, first.phaseAmplifier);
    copy(second.widthAmplifier, first.widthAmplifier);
    copy(second.phaseShift, first.phaseShift);
    copy(second.maxAngle, first.maxAngle);
    copy(second.maxSeparation, first.maxSeparation);
    copy(second.monoStereo, first.monoStereo);
    copy(second.centerBass, first.centerBass);
    relaxedStore<uint8_t>(first.azimuthActive, 1);
    relaxedStore<uint8_t>(first.imageActive, 0);
    relaxedStore<uint8_t>(second.azimuthActive, 0);
    // Set whatever imageEnabled holds, which travels as a copied field; the unsplit branch folds
    // it into the flag instead.
    relaxedStore<uint8_t>(second.imageActive, 1);
    return true;
}

}  // namespace brevant
