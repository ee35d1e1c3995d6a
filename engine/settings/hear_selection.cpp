/*
 * Settles which Hear switch stays on in two passes: the first finds a candidate and counts, the
 * second rewrites the switches.
 */
#include "engine/settings/hear_selection.h"

#include "platform/threads/relaxed_field.h"

namespace brevant {

bool HearSelection::makeExclusive() {
    const int32_t previous = relaxedLoad(selected);
    int32_t candidate = kNoneSelected;
    int count = 0;
    for (int32_t i = 0; i < kSwitchCount; ++i) {
        if (relaxedLoad(switches[static_cast<size_t>(i)]) == 0) continue;
        // Previous 7 with 3 and 7 on: 3 is taken, 7 skipped.
        if (count == 0 || i != previous) candidate = i;
        ++count;
    }
    relaxedStore(selected, candidate);
    if (count < 2) return false;
    for (int32_t i = 0; i < kSwitchCount; ++i)
        relaxedStore(switches[static_cast<size_t>(i)], static_cast<uint8_t>(i == candidate));
    return true;
}

}  // namespace brevant
