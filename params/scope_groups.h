// The groups of scopes that the reset, the writer and the loader treat alike.
#pragma once

#include <cstdint>

#include "params/registry_ids.h"

namespace brevant {

// Everything that shapes the sound, or more.
inline bool isWholeScope(int32_t scope) {
    return scope == kScopeAllAudio || scope == kScopeAllAudioFm || scope == kScopeAllSettings ||
           scope == kScopeSettingsPart || scope == kPageProcessing || scope == kScopeProcessing;
}

// Scopes that cover the repair stages.
inline bool isRepairGroup(int32_t scope) {
    return scope == kScopeAllAudio || scope == kScopeAllAudioFm || scope == kScopeAllSettings ||
           scope == kScopeSettingsPart || scope == kPageRepair || scope == kScopeRepair ||
           scope == kScopeFromDeclipper;
}

// Scopes whose files carry the dehummer's noise profiles when loaded (the
// writer adds 11069, which loading does not read back).
inline bool isProfileLoadScope(int32_t scope) {
    return (isRepairGroup(scope) && scope != kScopeFromDeclipper) || scope == kPageDehummer;
}

inline bool isProfileSaveScope(int32_t scope) {
    return isRepairGroup(scope) || scope == kPageDehummer;
}

}  // namespace brevant
