#include "engine/settings/stage_settings.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <functional>

#include "platform/threads/relaxed_field.h"

namespace brevant {
namespace {

void setTenBandDefaults(Multiband2Settings<11>& s) {
    // Band 0 is no band; bands 1-8 double from 44100/1024 Hz, then 10 and 15 kHz.
    constexpr std::array<float, 11> kLevel = {1000.0f, 6270.0f, 7290.0f, 7290.0f, 7120.0f, 7120.0f,
                                              6780.0f, 5420.0f, 3560.0f, 2200.0f, 1190.0f};
    constexpr std::array<float, 11> kClip = {1.5f, 3.0f, 3.0f, 2.5f, 2.0f, 2.0f,
                                             2.0f, 2.0f, 2.0f, 2.0f, 2.0f};
    s.bandLevel = kLevel;
    s.releaseRate.fill(5.0e-5f);
    s.attackMix.fill(4.0e-4f);
    s.clipRatio = kClip;
    s.finalLimiterClip = 2.5f;
    float centre = 44100.0f / 1024.0f;
    for (int b = 1; b <= 8; ++b, centre *= 2.0f) s.bandCentreHz[b] = centre;
    s.bandCentreHz[9] = 10000.0f;
    s.bandCentreHz[10] = 15000.0f;
    s.bandGain.fill(1.0f);
}

void setGateDefaults(Multiband2Settings<8>& s) {
    s.bandLevel.fill(32.768f);
    s.releaseRate.fill(1.5e-4f);
    s.attackMix.fill(0.2f);
    s.clipRatio.fill(1.5f);
    s.bandGain.fill(1.0f);
    for (int b = 1; b <= 7; ++b) s.bandCentreHz[b] = 0.0f;
    // The lowest band releases slowly and never clips; the next one at half speed.
    s.releaseRate[1] = 1.25e-5f;
    s.attackMix[1] = 0.025f;
    s.clipRatio[1] = 20.0f;
    s.releaseRate[2] *= 0.5f;
    s.attackMix[2] *= 0.5f;
}

void linkCompressor(CompressorBandSettings& comp, Compressor2BandSettings& comp2, BandSettings& band,
                    int32_t kind) {
    comp.band = &band;
    comp.kind = kind;
    comp.setDefaults();
    comp2.band = &band;
    comp2.setDefaults();
    band.applyCompressorKind(kind, comp.modeFlag);
}

struct Range {
    size_t offset;
    size_t size;
};

// Enough for the write-back list: three multiband blocks with nine band
// records each, the noise remover's four fields and two profiles, two
// compressors.
constexpr size_t kMaxWriteBacks = 3 * (2 + 2 * Multiband3Settings::kBands) + 4 + 2 + 2 * 2;

template <class T>
void copyRelaxed(T& to, const T& from) {
    if constexpr (std::is_arithmetic_v<T>) {
        relaxedStore(to, relaxedLoad(from));
    } else {
        for (size_t i = 0; i < from.size(); ++i) copyRelaxed(to[i], from[i]);
    }
}

}  // namespace

void StageSettings::copyValues(const StageSettings& from) {
    if (&from == this) return;
    const char* const base = reinterpret_cast<const char*>(&from);
    char* const own = reinterpret_cast<char*>(this);

    // Write-back fields are reached through the record's band tables; one
    // outside the record (a table pointing elsewhere) is never written here.
    const std::less<const char*> before;
    const auto inside = [&](const auto& field) {
        const char* p = reinterpret_cast<const char*>(&field);
        const bool in = !before(p, base) && !before(base + sizeof(StageSettings) - sizeof(field), p);
        assert(in);
        return in;
    };
    std::array<Range, kMaxWriteBacks> skip{};
    size_t count = 0;
    forEachWriteBack(from, [&](const auto& field) {
        assert(count < skip.size());
        if (count < skip.size() && inside(field))
            skip[count++] = {static_cast<size_t>(reinterpret_cast<const char*>(&field) - base),
                             sizeof(field)};
    });
    std::sort(skip.begin(), skip.begin() + static_cast<std::ptrdiff_t>(count),
              [](const Range& a, const Range& b) { return a.offset < b.offset; });

    // Plain bytes between the write-back fields.
    size_t at = 0;
    for (size_t i = 0; i <= count; ++i) {
        const size_t end = i < count ? skip[i].offset : sizeof(StageSettings);
        if (end > at) std::memcpy(own + at, base + at, end - at);
        if (i < count) at = std::max(at, skip[i].offset + skip[i].size);
    }
    forEachWriteBack(from, [&](const auto& field) {
        using T = std::remove_cvref_t<decltype(field)>;
        if (!inside(field)) return;
        const size_t offset = static_cast<size_t>(reinterpret_cast<const char*>(&field) - base);
        copyRelaxed(*reinterpret_cast<T*>(own + offset), field);
    });

    // The links came across pointing into `from`.
    forEachLink([&](auto*& link) {
        const char* p = reinterpret_cast<const char*>(link);
        if (p == nullptr || before(p, base) || !before(p, base + sizeof(StageSettings))) return;
        link = reinterpret_cast<std::remove_reference_t<decltype(link)>>(own + (p - base));
    });
}

StageSettings::StageSettings() {
    setTenBandDefaults(multiband10);
    inputAgc.init();
    emphasis1.init();
    emphasis2.init();
    setGateDefaults(noiseGate);
    setGateDefaults(highsGate);
    clip.init();
    equalizer.init();
    phaseEqualizer.init();
    bandB.reset();
    bandA.reset();
    trueBass.init();
    for (int p = 1; p <= 19; ++p) {
        calibration.phase[p] = 0.0f;
        calibration.volume[p] = 1.0f;
    }
    emphasis3.init();

    // The multipath object keeps the phases up to 3.5 kHz and gives both
    // channels the mid phase above 6 kHz.
    multipathStereo.phaseAmplifier = 0.0f;
    multipathStereo.fullPhaseBelow = 3500.0f;
    multipathStereo.noPhaseAbove = 6000.0f;
    multipathStereo.spareWord = 2;

    linkCompressor(compressorB, compressorB2, bandB, 1);
    linkCompressor(compressorA, compressorA2, bandA, 0);

    multiband3.init(0, 1, 3, 0);
    multiband5.init(0, 2, 3, 1);
    ravodudUrudezor.init(1, 1, 1, 0);

    // The hole filler starts from the absolute-highs values and differs here.
    holeFiller.enabled = true;
    holeFiller.strength = 1.41f;
    holeFiller.bandDistance = 0.25f;
    holeFiller.slopeUpTo = 800.0f;
    holeFiller.generationAbove = 600.0f;
    holeFiller.fineWindow = 1;
}

}  // namespace brevant
