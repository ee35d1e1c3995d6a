// The per-stage "Hear" switches: listening to the signal as it leaves one
// stage cuts off every later step of a Hear group.
#pragma once

#include <array>
#include <cstdint>

namespace brevant {

struct HearSelection {
    // Switch positions, with the host name of the parameter that writes each.
    enum Position : int {
        kNoiseRemover = 0,  // PnHear
        kDeclipper,         // DcHear
        kDequantizer,       // DqHear
        kDelossifier,       // DLPrHear
        kHoleFiller,        // DLPrHoHe ("Spectral hole filler - Hear")
        kStereoImage,       // StAzHear
        kNoiseGate,         // NoisHear
        kRavodudUrudezor,   // NDHear
        kPhaseRotator,      // PrHear
        kPhaseEqualizer,    // PdHear
        kInputAgc,          // AgHear
        kCompressorB,       // PACHear
        kUnused12,
        kUnused13,
        kStereoDelay,  // StDlHear
        kUnused15,
        kEqualizer,      // EqHear
        kTrueBass,       // VruvHear
        kAbsoluteHighs,  // ZvevHear
        kMultiband3,     // Mb3Hear
        kMultiband5,     // Mb5Hear
        kOutputFilter,   // BpHear
        kBassBoost,      // BbHear
        kCompressorA,    // Si2Hear
        kUnused24,
        kSwitchCount
    };
    static constexpr int32_t kNoneSelected = 99;

    std::array<uint8_t, kSwitchCount> switches{};  // key "Hear"
    int32_t selected = kNoneSelected;              // chain position listened to; 99: none
    uint8_t active = 1;

    // Whether the chain step at Hear position n runs: always with the
    // selection inactive, otherwise up to and including the selected position.
    bool isAudible(int32_t n) const { return !(active && selected < n); }

    // Selects one switch and keeps only it on.  The candidate is the first
    // switch on, replaced by every later one on that is not the previous
    // selection, so a newly switched one wins (the highest of several new
    // ones) and the previous one only when it is alone.  Stores it as
    // `selected` (99 with none on); with fewer than two on the switches stay
    // as they are and the result is false, otherwise true.  Relaxed access:
    // the store pass's thread writes while the audio thread reads.
    bool makeExclusive();
};

}  // namespace brevant
