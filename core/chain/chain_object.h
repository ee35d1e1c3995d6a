// The chain's stage objects by name.  The values are the objects' numbers
// in construction order (the object table, chain_steps.cpp), so a number
// read from a table or a log still names the same object.  0 is no object:
// a step of the chain's own work or of one of the worker's own stages.
#pragma once

#include <cstddef>
#include <cstdint>

namespace brevant {

enum class ChainObject : int8_t {
    None = 0,
    DeemphasisAnalysis = 1,  // ANAL FM DE
    NoiseRemover = 2,        // PN, PN2
    Declip = 3,
    DeclipWrapper = 4,  // DC
    Dequantizer = 5,
    DequantizerWrapper = 6,  // DQ
    Delossifier = 7,         // DL (input part)
    IirHighpass = 8,         // II
    TrueBassHighpass = 9,    // the bass harmonics' IIR high-pass
    PhaseRotationIir = 10,   // II
    FmHiss = 11,             // FH
    NoiseGate = 12,          // NG ETC
    PhaseRotation = 13,      // PR ETC, LP2 ETC (its own response)
    LowpassBefore = 14,      // PR ETC
    Lowpass = 15,            // LP ETC
    OutputFilter2 = 16,
    Stereo = 17,  // ST
    Stereo2 = 18,
    StereoBoost = 19,
    StereoDelay = 20,      // SD
    ChannelDelay = 21,     // DL (main part)
    RavodudUrudezor = 22,  // ND
    InputAgc = 23,         // AG
    BassAgc = 24,          // AG2
    PhaseEqualizer = 25,   // PE
    CompressorB = 26,      // AG-C
    CompressorB2 = 27,     // AG-C2
    Equalizer = 28,        // EQ
    TrueBass = 29,         // VRUV0-2
    AbsoluteHighs = 30,    // ZVEV0-2
    HighsGate = 31,
    Multiband10 = 32,      // MB2
    Multiband3 = 33,       // MB3
    Multiband5 = 34,       // MB3, second stage
    BassBoost = 35,        // LP ETC
    PostFilterEarly = 36,  // LP ETC
    PostFilterLate = 37,   // LP2 ETC
    Bs412 = 38,            // 412-1, 412-2
    FinalAgc = 39,         // SB1, RMS style
    Singleband = 40,       // SB1
    CompressorA = 41,      // SB2
    CompressorA2 = 42,     // ICN2
    BassProtection = 43,   // ILDP
    PreEmphasis = 44,      // LP2 ETC
    StreamPreEmphasis = 45,
    Bs412PreEmphasis = 46,
    DeEmphasis = 47,  // END
    StreamDeEmphasisEnd = 48,
    DeesserDeEmphasis = 49,
    StreamDeEmphasis = 50,
    Bs412DeEmphasis = 51,
    AgcDeesser = 52,    // ES
    SmartDeesser = 53,  // ES
    FinalClipper = 54,  // FC
    NoiseClip = 55,     // after PN, PN2
    IncomingClip = 56,  // ICN3
};

constexpr int kChainObjects = 56;

constexpr int objectNumber(ChainObject o) {
    return static_cast<int>(o);
}

// The object's bit in a set of objects.
constexpr uint64_t objectBit(ChainObject o) {
    return uint64_t{1} << static_cast<int>(o);
}

// Bits of no object in a set of objects: the workers' own hole fillers,
// their own clippers, the BS.412 limiter's history and measurement rings
// and the multiband stages' first-kind band sets.
constexpr uint64_t kHoleFillersBit = objectBit(ChainObject::None);
constexpr uint64_t kWorkerClipsBit = uint64_t{1} << 63;
constexpr uint64_t kBs412HistoryBit = uint64_t{1} << 62;
// The Compressor band sets (mode 1) of the two multiband stages with both kinds.
constexpr uint64_t kMultiband3FirstKindBit = uint64_t{1} << 61;
constexpr uint64_t kMultiband5FirstKindBit = uint64_t{1} << 60;
// The clipper of the chain's output passes (the extra loudness).
constexpr uint64_t kPassClipBit = uint64_t{1} << 59;
// That clipper's parts for the AM stereo pair and the alternate output.
constexpr uint64_t kPassClipPartsBit = uint64_t{1} << 58;
// Its two-channel pair (the composite clip).
constexpr uint64_t kPassClipPairBit = uint64_t{1} << 57;

// The object's index in tables of kChainObjects + 1 entries (0: none).
constexpr size_t objectIndex(ChainObject o) {
    return static_cast<size_t>(o);
}

}  // namespace brevant
