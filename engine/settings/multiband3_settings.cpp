/*
 * Builds the settings of a multiband stage with five, seven or nine bands and fills in their
 * defaults. init() records the layout choices, resets the per-band records and links them through
 * pointer arrays, then calls setDefaults(), which reads those choices back and so depends on
 * init() having run. copyBandFactors() afterwards carries the stage-wide multipliers into the band
 * records, which hold their own copies.
 */
#include "engine/settings/multiband3_settings.h"

#include "platform/threads/relaxed_field.h"

namespace brevant {
namespace {

using Table = Multiband3Settings::PerBand<float>;

// Crossover tables; the last entry is the upper frequency.
constexpr Table kFiveBandHz = {60, 150, 500, 2000, 10000, 12000, 15000, 20000, 22000};
// Every table has nine entries; with a band count of 7 the last two lie past the counted bands.
constexpr Table kSevenBandHz = {40, 130, 330, 860, 2240, 5800, 15000, 20000, 22000};
constexpr Table kNineBandHz = {26, 59, 131, 296, 677, 1575, 3471, 7388, 14765};

// Per-band compressor values of the nine-band enhancer, lowest band first.
struct NineBandColumn {
    Table lookAheadTime = {4.0f, 3.0f, 2.5f, 2.0f, 1.5f, 1.2f, 0.9f, 0.7f, 0.5f};
    Table transientAmount = {0.88f, 0.88f, 0.88f, 0.88f, 0.88f, 0.86f, 0.84f, 0.82f, 0.80f};
    Table transientSpan = {0.0157f, 0.0078f, 0.0062f, 0.0044f, 0.004f, 0.0032f, 0.0028f, 0.0024f, 0.0018f};
    Table holdFactor = {2.5f, 2.6f, 2.7f, 2.5f, 2.4f, 2.3f, 2.1f, 1.9f, 1.7f};
    Table preRiseSpeed = {0.15f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.85f, 0.9f};
    Table chunkReleaseSpeed = {0.01f, 0.02f, 0.03f, 0.04f, 0.05f, 0.06f, 0.07f, 0.08f, 0.09f};
    Table levelRatioOffset = {0.15f, 0.15f, 0.13f, 0.1f, 0.1f, 0.1f, 0.13f, 0.33f, 0.5f};
    Table transientLimit = {3.5f, 3.5f, 3.5f, 3.5f, 3.5f, 3.5f, 3.5f, 3.3f, 2.9f};
};

}  // namespace

void Multiband3Settings::init(int32_t layoutMode, int32_t kind, int32_t flags, int32_t option) {
    built = 1;
    nineBand = layoutMode;
    mode = kind;
    storedKind = kind;
    kindFlags = flags;
    sevenBand = option;

    for (int b = 0; b < kBands; ++b) {
        BandSettings& band = bandStore_[b];
        band.reset();
        bandSettings[b] = &band;

        CompressorBandSettings& comp = compressorStore_[b];
        comp = CompressorBandSettings{};
        comp.band = &band;
        comp.enabled = 1;
        // Layout 0 gives kind 2 with the mode flag clear; every other layout gives kind -1 with it
        // set. setDefaults() reads both back from the record.
        comp.kind = layoutMode == 0 ? 2 : -1;
        comp.modeFlag = layoutMode != 0;
        comp.setDefaults();
        band.applyCompressorKind(comp.kind, comp.modeFlag);
        compressorBandSettings[b] = &comp;

        Compressor2BandSettings& comp2 = compressor2Store_[b];
        comp2 = Compressor2BandSettings{};
        // Bit 2 of the flags decides whether the second compressor's records are linked. Without
        // it the pointers are null, so users of the array have to test each entry.
        if (flags & 2) {
            comp2.band = &band;
            comp2.setDefaults();
            compressor2BandSettings[b] = &comp2;
        } else {
            compressor2BandSettings[b] = nullptr;
        }
    }
    setDefaults();
}

// Works from the layout, kind, flags and option that init() stored and leaves them unchanged, so
// it can be called again to return to the defaults without relinking the records. Later blocks
// override earlier ones, so their order matters.
void Multiband3Settings::setDefaults() {
    const bool nine = nineBand != 0;

    enabled = 0;
    differenceListening = 0;
    combineWithPrevious = 0;
    // The kind is kept separately because mode may be overwritten: kind 0 with flags 3 gives mode
    // 2, while flags 1 gives mode 0.
    mode = (kindFlags & 2) ? 2 : storedKind;

    for (int b = 0; b < kBands; ++b) {
        // The two flag bits are independent; flags 3 resets both compressors' records of a band.
        if ((kindFlags & 1) && compressorBandSettings[b]) {
            CompressorBandSettings& comp = *compressorBandSettings[b];
            comp.band->applyCompressorKind(comp.kind, comp.modeFlag);
            comp.setDefaults();
        }
        if ((kindFlags & 2) && compressor2BandSettings[b]) compressor2BandSettings[b]->setDefaults();
    }

    wideGateSpeed = 4.0f;
    wideGateStop = 0.0f;
    wideGateLevel = 512.0f;

    if (sevenBand) {
        bandCount = 7;
        centreHz = kSevenBandHz;
        for (int b = 0; b < kBands; ++b) {
            BandSettings* band = bandSettings[b];
            if (!band) continue;
            // Faster bands for the seven-band layout, slowest at the bottom.
            band->attack = b == 0 ? 1.8f : b == 1 ? 1.2f : 0.6f;
            // Release is 3.125 times the attack in every band: 1.8 gives 5.625, 1.2 gives 3.75 and
            // 0.6 gives 1.875.
            band->release = b == 0 ? 5.625f : b == 1 ? 3.75f : 1.875f;
            band->feedbackMix = 1.0f;
            band->ratio = 1000.0f;
            band->channelSeparation = 1.0f;
        }
    } else {
        bandCount = 5;
        centreHz = kFiveBandHz;
    }

    drive = density = outputGain = 1.0f;
    flatness = nine ? 0.44f : 0.54f;
    steepLeft.fill(32.0f);
    steepRight.fill(32.0f);
    monitor.fill(0);
    aggressiveness = attackMultiplier = releaseMultiplier = 1.0f;
    holdMultiplier = attackDivisor = softReleaseMultiplier = 1.0f;
    coupling = nine ? 0.2f : 0.4f;
    onlyPullDown = 0;
    firstFreedom = lastFreedom = 0.71f;
    link21 = link32 = linkN2N1 = linkN1N = 0.0f;
    nonLinear = hideMedian = flatTops = 0;
    flatTopValue.fill(0.75f);
    protectShapes = 1;

    // Must follow the common defaults, since it replaces the band count, centre frequencies and
    // freedoms set above. If the seven-band option is also set, the nine-band count and table win,
    // but the attack and release values written for seven bands are not touched here.
    if (nine) {
        globalMultiplier = 1.0f;
        bandCount = 9;
        firstFreedom = lastFreedom = 0.61f;
        centreHz = kNineBandHz;
        if (kindFlags & 1) {
            const NineBandColumn col;
            for (int b = 0; b < kBands; ++b) {
                CompressorBandSettings* comp = compressorBandSettings[b];
                if (!comp) continue;
                comp->lookAheadTime = col.lookAheadTime[b];
                comp->expansionOffset = 0.2f;
                comp->transientAmount = col.transientAmount[b];
                comp->transientOffset = 0.0f;
                comp->transientSpan = col.transientSpan[b];
                comp->holdFactor = col.holdFactor[b];
                comp->preRiseSpeed = col.preRiseSpeed[b];
                comp->chunkReleaseSpeed = col.chunkReleaseSpeed[b];
                comp->levelRatioOffset = col.levelRatioOffset[b];
                comp->transientLimit = col.transientLimit[b];
                comp->band->mode = 0;
                // The compressor record points at the same band record as bandSettings, so this
                // also replaces a separation of 1 from the seven-band block.
                comp->band->channelSeparation = 0.0f;
                // The enhancer applies its bands' gains after the chunk hold.
                comp->chunkMode = 1;
            }
        }
    }

    // The rows and their flag are written back by the stage while blocks run.
    for (int r = 0; r < kBands; ++r)
        for (int k = 0; k < kBands; ++k) relaxedStore(couplingMatrix[r][k], r == k ? 1.0f : 0.0f);
    couplingAuto.fill(1);
    couplingNormalize.fill(1);
    relaxedStore(matrixChanged, uint8_t{1});
    compatFlatResponse = 0;
    levelLinkOn = 0;
    levelLinkCurved = 1;
    levelLinkWidth.fill(2.5f);
    levelLinkAmount.fill(3.0f);
    levelLinkExponent.fill(2.0f);
}

void Multiband3Settings::copyBandFactors() {
    for (int b = 0; b < kBands; ++b) {
        // Each pointer is tested on its own, so a band lacking one record still gets the factors
        // of the other.
        if (BandSettings* band = bandSettings[b]) {
            band->drive = effectiveDrive();
            band->aggressiveness = aggressiveness;
            band->attackMultiplier = attackMultiplier;
            band->releaseMultiplier = releaseMultiplier;
        }
        if (CompressorBandSettings* comp = compressorBandSettings[b]) {
            comp->attackDivisor = attackDivisor;
            // "Release Hold multiplier" scales every band's soft release start.
            comp->softReleaseMultiplier = softReleaseMultiplier * holdMultiplier;
            // The enhancer's "Global multiplier" scales every band's
            // transient-shaped gain.
            if (comp->chunkMode) comp->expansionAmount = globalMultiplier;
        }
    }
}

}  // namespace brevant
