/*
 * Puts a live StageSettings back to factory values in place, with a freshly built scratch record
 * as the source. Some blocks are plainly assigned from that record; others run their own init or
 * defaults routine, or pass through a helper that saves chosen values first and writes them back
 * afterwards. The curves handled here follow one order: reinitialise, set the change counter,
 * publish last.
 */
#include "core/stage_settings_reset.h"

#include <memory>
#include <new>

namespace brevant {

namespace {

// Runs `reinit` on a curve's holder and leaves the curve's counter one past
// its value before, whatever the re-initialisation set it to.
template <class F>
void advancingCounter(CurveTable& curve, F&& reinit) {
    // Must be read before reinit runs, since that may overwrite the counter. A curve at 7 ends at
    // 8 even if reinit zeroes it, so a stage that remembers 7 still sees a difference.
    const int32_t before = curve.changeCounter;
    reinit();
    curve.changeCounter = before + 1;
}

void restoreStereo(StereoSettings& s, const StereoSettings& fresh) {
    // The settings step derives these; the reset leaves them.
    const uint8_t azimuth = s.azimuthActive, image = s.imageActive, last = s.lastSwitch;
    // The whole-struct assignment also overwrites the three switches, hence the copies taken
    // above.
    s = fresh;
    s.azimuthActive = azimuth;
    s.imageActive = image;
    s.lastSwitch = last;
}

void restoreInputAgc(AgcMultibandSettings& s) {
    // Rebuilt in place: the block and its side-chain record keep their addresses.
    const int32_t before = s.sideChain ? s.sideChain->curve.changeCounter : 0;
    // The old counter has to be read before this destructor call. A block that had no side chain
    // counts from 0 and ends at 1.
    s.~AgcMultibandSettings();
    new (&s) AgcMultibandSettings();
    s.init();
    s.sideChain->curve.changeCounter = before + 1;
    s.sideChain->publishCurve();
}

void restoreCompressor(CompressorBandSettings& comp, BandSettings& band) {
    advancingCounter(band.peqCurve, [&] { band.reset(); });
    comp.setDefaults();
    // Runs after setDefaults because it takes the kind and mode flag just restored, and after the
    // band reset, which would otherwise come on top of its result.
    band.applyCompressorKind(comp.kind, comp.modeFlag);
    band.publishPeqCurve();
}

void restoreBs412(BS412Settings& s, const BS412Settings& fresh, bool withDevices) {
    // Parameter values only: the derived values stay, and the configuration
    // section's values (headroom, deviation, target) only with the devices.
    const BS412Settings keep = s;
    s = fresh;
    // Without devices, a headroom of 3 dB set earlier survives the assignment above; with devices,
    // the factory value stands.
    if (!withDevices) {
        s.headroomDb = keep.headroomDb;
        s.maxDeviationKhz = keep.maxDeviationKhz;
        s.targetMaxLevelDb = keep.targetMaxLevelDb;
    }
    // These go back in both cases, whatever withDevices says.
    s.referenceLevel = keep.referenceLevel;
    s.mainTarget = keep.mainTarget;
    s.audioTarget = keep.audioTarget;
    s.deEsserFactor = keep.deEsserFactor;
    s.deBasserFactor = keep.deBasserFactor;
    s.mpxRate = keep.mpxRate;
}

}  // namespace

void resetDefaults(StageSettings& s, bool withDevices) {
    const auto fresh = std::make_unique<StageSettings>();
    const StageSettings& f = *fresh;

    // Restored completely.
    restoreStereo(s.stereo, f.stereo);
    restoreStereo(s.stereo2, f.stereo2);
    restoreStereo(s.multipathStereo, f.multipathStereo);
    s.multiband10 = f.multiband10;
    s.phaseRotation = f.phaseRotation;
    s.singleband = f.singleband;
    s.channelDelay = f.channelDelay;
    s.iirFilter = f.iirFilter;
    s.finalAgc = f.finalAgc;
    s.bassProtection = f.bassProtection;
    s.fmHiss = f.fmHiss;
    s.agcDeesser = f.agcDeesser;
    s.bassAgc = f.bassAgc;
    s.declip = f.declip;
    s.dequantizer = f.dequantizer;
    s.finalLimiter = f.finalLimiter;
    s.smartDeesser = f.smartDeesser;
    s.noiseGate = f.noiseGate;
    s.highsGate = f.highsGate;
    s.noiseGateLevels = f.noiseGateLevels;
    s.bassBoost = f.bassBoost;
    s.stereoBoost = f.stereoBoost;

    // Parameter values.
    restoreInputAgc(s.inputAgc);
    for (CurveSettings* e : {&s.emphasis1, &s.emphasis2, &s.emphasis3}) {
        advancingCounter(e->curve, [e] { e->init(); });
        e->publishCurve();
    }
    s.multiband3.setDefaults();
    s.multiband5.setDefaults();
    s.ravodudUrudezor.setDefaults();
    restoreCompressor(s.compressorA, s.bandA);
    restoreCompressor(s.compressorB, s.bandB);
    s.compressorB2.setDefaults();
    advancingCounter(s.equalizer.curve, [&] { s.equalizer.init(); });
    // Copied explicitly, so the final switch doesn't depend on what init does with it.
    s.equalizer.enabled = f.equalizer.enabled;
    s.equalizer.publishCurve();
    advancingCounter(s.phaseEqualizer.delayCurve, [&] { s.phaseEqualizer.init(); });
    s.phaseEqualizer.enabled = f.phaseEqualizer.enabled;
    s.phaseEqualizer.directConvolution = f.phaseEqualizer.directConvolution;
    s.phaseEqualizer.lookaheadAmount = f.phaseEqualizer.lookaheadAmount;
    s.phaseEqualizer.fadeFraction = f.phaseEqualizer.fadeFraction;
    s.phaseEqualizer.publishDelayCurve();
    s.trueBass.init();
    s.absoluteHighs = f.absoluteHighs;
    restoreBs412(s.bs412, f.bs412, withDevices);
    s.clip.setDefaults(withDevices);
}

}  // namespace brevant
