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

// A set of chain objects and of the chain's other parts made on demand:
// 128 bits, bit n for object n (objectBit) and the named bits below.
class ObjectSet {
public:
    static constexpr int kBits = 128;
    constexpr ObjectSet() = default;
    // The set of the low 64 bits `low` (0: the empty set).
    constexpr ObjectSet(uint64_t low) : words_{low, 0} {}  // NOLINT(google-explicit-constructor)
    static constexpr ObjectSet bit(int n) {
        ObjectSet s;
        s.words_[n / 64] = uint64_t{1} << (n % 64);
        return s;
    }
    constexpr bool test(int n) const { return ((words_[n / 64] >> (n % 64)) & 1) != 0; }
    constexpr bool any() const { return (words_[0] | words_[1]) != 0; }
    constexpr explicit operator bool() const { return any(); }
    // The highest bit set at or below `top` among bits first .. top, minus
    // first, plus 1 (0: none set).
    constexpr int countUpTo(int first, int top) const {
        for (int n = top; n >= first; --n)
            if (test(n)) return n - first + 1;
        return 0;
    }

    constexpr ObjectSet operator~() const {
        ObjectSet s;
        s.words_[0] = ~words_[0];
        s.words_[1] = ~words_[1];
        return s;
    }
    constexpr ObjectSet& operator|=(const ObjectSet& o) {
        words_[0] |= o.words_[0];
        words_[1] |= o.words_[1];
        return *this;
    }
    constexpr ObjectSet& operator&=(const ObjectSet& o) {
        words_[0] &= o.words_[0];
        words_[1] &= o.words_[1];
        return *this;
    }
    friend constexpr ObjectSet operator|(ObjectSet a, const ObjectSet& b) { return a |= b; }
    friend constexpr ObjectSet operator&(ObjectSet a, const ObjectSet& b) { return a &= b; }
    constexpr bool operator==(const ObjectSet&) const = default;

private:
    uint64_t words_[2] = {0, 0};
};

// The object's bit in a set of objects.
constexpr ObjectSet objectBit(ChainObject o) {
    return ObjectSet::bit(static_cast<int>(o));
}

// Bits of no object in a set of objects: the workers' own hole fillers,
// their own clippers, the BS.412 limiter's history and measurement rings
// and the multiband stages' first-kind band sets.
constexpr ObjectSet kHoleFillersBit = objectBit(ChainObject::None);
constexpr ObjectSet kWorkerClipsBit = ObjectSet::bit(63);
constexpr ObjectSet kBs412HistoryBit = ObjectSet::bit(62);
// The Compressor band sets (mode 1) of the two multiband stages with both kinds.
constexpr ObjectSet kMultiband3FirstKindBit = ObjectSet::bit(61);
constexpr ObjectSet kMultiband5FirstKindBit = ObjectSet::bit(60);
// The clipper of the chain's output passes (the extra loudness).
constexpr ObjectSet kPassClipBit = ObjectSet::bit(59);
// That clipper's parts for the AM stereo pair and the alternate output.
constexpr ObjectSet kPassClipPartsBit = ObjectSet::bit(58);
// Its two-channel pair (the composite clip).
constexpr ObjectSet kPassClipPairBit = ObjectSet::bit(57);
// The Compressor2 bands of the two multiband stages with both kinds: band b
// of the first at bit kMultiband3BandsFirst + b, of the second at
// kMultiband5BandsFirst + b (nine each).
constexpr int kMultibandBandBits = 9;
constexpr int kMultiband3BandsFirst = 64;
constexpr int kMultiband5BandsFirst = kMultiband3BandsFirst + kMultibandBandBits;
// Bands 0 .. count - 1 of the stage's first bit `first`.
constexpr ObjectSet multibandBandBits(int first, int count) {
    ObjectSet s;
    for (int b = 0; b < count && b < kMultibandBandBits; ++b) s |= ObjectSet::bit(first + b);
    return s;
}
static_assert(kChainObjects < 57 && kMultiband5BandsFirst + kMultibandBandBits <= ObjectSet::kBits);
constexpr ObjectSet kMultibandBandsBits = multibandBandBits(kMultiband3BandsFirst, kMultibandBandBits) |
                                          multibandBandBits(kMultiband5BandsFirst, kMultibandBandBits);

// The object's index in tables of kChainObjects + 1 entries (0: none).
constexpr size_t objectIndex(ChainObject o) {
    return static_cast<size_t>(o);
}

}  // namespace brevant
