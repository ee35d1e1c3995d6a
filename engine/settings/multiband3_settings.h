// Settings block of one Multiband3 stage (first and second multiband
// compressor, and the nine-band enhancer).  Arrays of nine hold one value per
// band, index 0 the lowest band.  The per-band records live in the block; the
// pointer tables are what the stages and their band compressors hold.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "engine/settings/band_settings.h"

namespace brevant {

struct Multiband3Settings {
    static constexpr int kBands = 9;
    template <typename T>
    using PerBand = std::array<T, kBands>;

    uint8_t enabled = 0;              // Mb3Enab / Mb5Enab "Enabled"
    uint8_t differenceListening = 0;  // NDDiff "Difference" (enhancer block)
    uint8_t built = 0;                // set by init
    int32_t kindFlags = 0;            // bit 0: Compressor-side band records, bit 1: Compressor2-side too
    int32_t mode = 0;                 // Mb34 "Compressor Type": 1 Compressor bands, else Compressor2 bands
    int32_t storedKind = 0;           // the kind given to init
    int32_t sevenBand = 0;            // init's option: seven-band layout
    int32_t bandCount = 0;            // Mb3Bands / Mb5Bands "Number of bands"
    float drive = 0.0f;               // Mb3Drive "Drive"
    float density = 0.0f;             // Mb3Dens "Density"
    float outputGain = 0.0f;          // Mb3Amp "Output level"
    float flatness = 0.0f;            // Mb3Flat "Flat frequency response new"
    PerBand<float> steepLeft{};       // Mb3Steep "Steepness left band %d"
    PerBand<float> steepRight{};      // Mb3Steep "Steepness right band %d"
    PerBand<float> centreHz{};        // Mb3Frq%02d; the last entry is the upper frequency
    PerBand<uint8_t> monitor{};       // MbMonito "Monitor"
    float aggressiveness = 0.0f;      // Mb3Aggr "Aggressiveness"
    float attackMultiplier = 0.0f;    // Mb3AttM "Attack multiplier"
    float releaseMultiplier = 0.0f;   // Mb3RelM "Release multiplier"
    float holdMultiplier = 0.0f;      // Mb3ReHM "Release Hold multiplier"
    float attackDivisor = 0.0f;
    float softReleaseMultiplier = 0.0f;
    float coupling = 0.0f;                                // Mb3Coup "Band coupling"
    uint8_t onlyPullDown = 0;                             // Mb3CoDo
    float firstFreedom = 0.0f;                            // Mb3LoLo "Band coupling - First band freedom"
    float lastFreedom = 0.0f;                             // Mb3LoHi
    float link21 = 0.0f;                                  // Mb3L1_0 "Band coupling - 2 -> 1"
    float link32 = 0.0f;                                  // Mb3L2_1
    float linkN2N1 = 0.0f;                                // Mb3LN2N1
    float linkN1N = 0.0f;                                 // Mb3LN1N
    uint8_t nonLinear = 0;                                // Mb3NonLi "Band coupling - Non-linear"
    uint8_t hideMedian = 0;                               // Mb3HiMed "Hide median"
    uint8_t flatTops = 0;                                 // Mb3FlatTp "Flat band tops"
    PerBand<float> flatTopValue{};                        // Mb3FlatV
    int32_t protectShapes = 0;                            // Mb3FlatPr "Flat band tops - Protect weird shapes"
    std::array<PerBand<float>, kBands> couplingMatrix{};  // Mb3Coup, one row per band
    PerBand<uint8_t> couplingAuto{};                      // Mb3CoupA
    PerBand<uint8_t> couplingNormalize{};                 // Mb3CoupN
    uint8_t matrixChanged = 0;
    float wideGateSpeed = 0.0f;          // M4GSpdW "Release Gate Speed"
    float wideGateStop = 0.0f;           // M4GStpW "Release Gate Stop"
    float wideGateLevel = 0.0f;          // Mb4GatW "Gate level"
    uint8_t compatFlatResponse = 0;      // Mb4FlatBF "Flat Frequency Response compatibility mode (bad)"
    uint8_t levelLinkOn = 0;             // Mb5SBCOn "Spectral Balance Compensation on"
    uint8_t levelLinkCurved = 0;         // Mb5SBCSm "Spectral Balance Compensation  - Start from 100%"
    PerBand<float> levelLinkWidth{};     // Mb5SBCTh "Band %d SBC threshold"
    PerBand<float> levelLinkAmount{};    // Mb5SBCSl "Band %d SBC slope"
    PerBand<float> levelLinkExponent{};  // Mb5SBCPw "Band %d SBC power"
    uint8_t combineWithPrevious = 0;     // Mb5Comb "Combine with previous filter"
    float globalMultiplier = 0.0f;       // XpMultTt "Global multiplier" (enhancer block)
    int32_t nineBand = 0;                // init's mode: nine-band enhancer layout

    PerBand<BandSettings*> bandSettings{};
    PerBand<CompressorBandSettings*> compressorBandSettings{};
    PerBand<Compressor2BandSettings*> compressor2BandSettings{};  // null without flag bit 1

    Multiband3Settings() = default;
    Multiband3Settings(const Multiband3Settings&) = delete;  // the tables point into the block
    Multiband3Settings& operator=(const Multiband3Settings&) = delete;

    // Builds the nine band records and their side records (Compressor2 side
    // only with flag bit 1), links them, and ends with setDefaults.
    // layoutMode 1 is the nine-band layout, option the seven-band layout.
    void init(int32_t layoutMode, int32_t kind, int32_t flags, int32_t option);
    // Factory values of the block and its band records.
    void setDefaults();
    // Copies the stage-wide drive, aggressiveness and time factors into every
    // band's records, where the band compressors read them.
    void copyBandFactors();
    // The drive the stage applies: one at or below 0 (out of range, from a
    // file) is none, since the band thresholds floor it while the make-up
    // would take it as it stands; one above 100, the range's top, acts as 100
    // (far past it the bands left the float range the chain keeps).
    float effectiveDrive() const { return drive > 0.0f ? std::min(drive, 100.0f) : 1.0f; }

private:
    PerBand<BandSettings> bandStore_{};
    PerBand<CompressorBandSettings> compressorStore_{};
    PerBand<Compressor2BandSettings> compressor2Store_{};
};

}  // namespace brevant
