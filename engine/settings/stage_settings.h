// The working settings of every processing stage of one engine instance: one
// block per stage kind, in a fixed order, ending with the Hear switches.  The
// store-to-engine pass writes the blocks, each stage reads its own block
// through a pointer.  Built once, before any engine thread starts; nothing
// is allocated afterwards.  The record is large (about 90 KB): embed
// it in a heap object, never on a stack.
#pragma once

#include <array>
#include <cstddef>
#include <type_traits>

#include "engine/settings/agc_settings.h"
#include "engine/settings/band_settings.h"
#include "engine/settings/clip_settings.h"
#include "engine/settings/curve_table.h"
#include "engine/settings/enhancer_settings.h"
#include "engine/settings/filter_settings.h"
#include "engine/settings/hear_selection.h"
#include "engine/settings/mpx_settings.h"
#include "engine/settings/multiband2_settings.h"
#include "engine/settings/multiband3_settings.h"
#include "engine/settings/restore_settings.h"
#include "engine/settings/stereo_settings.h"

namespace brevant {

struct StageSettings {
    StereoSettings stereo;                // 1  image stage, step ST ("Stereo")
    StereoSettings stereo2;               // 2  second image object, step C/L (copied by the settings step)
    StereoSettings multipathStereo;       // 3  multipath switch and frequencies ("BS412")
    Multiband2Settings<11> multiband10;   // 4  ten-band compressor, step MB2 ("Multiband Compressor")
    PhaseRotationSettings phaseRotation;  // 5  ("Phase Rotator")
    SinglebandSettings singleband;        // 6  step SB1 ("Singleband Compressor")
    AgcMultibandSettings inputAgc;        // 7  step AG ("Pre Compressor")
    ChannelDelaySettings channelDelay;    // 8  ("Channel Delay")
    IirFilterSettings iirFilter;          // 9  step II ("Output Filter")
    OutputFilterSettings outputFilter;    // 10 ("Output Filter", "FM Transmitter", "AM Transmitter")
    OutputFilterSettings outputFilter2;   // 11 no parameter writes it
    CurveSettings emphasis1;              // 12 emphasis in mode 1 ("FM Transmitter")
    CurveSettings emphasis2;              // 13 emphasis in mode 0
    Multiband2Settings<8> noiseGate;      // 14 step NG ETC ("Noise Gate")
    Multiband2Settings<8> highsGate;      // 15 gate inside the treble enhancement
    GateLevels noiseGateLevels;           // 16 ("Noise Gate")
    GateLevels highsGateLevels;           // 17 ("Zodudiro Vevad")
    LoudnessProtectionSettings bassProtection;  // 18 ("Common")
    SinglebandFinalAgcSettings finalAgc;        // 19 ("Singleband Compressor")
    FmHissSettings fmHiss;                      // 20 step FH ("FM Hiss")
    AgcDeesserSettings agcDeesser;              // 21 step ES ("Common")
    AgcBassSettings bassAgc;                    // 22 step AG2 ("Pre Compressor Bass")
    PhaseRotationIirSettings phaseRotationIir;  // 23 step II ("Phase Rotator")
    DeclipSettings declip;                      // 24 step DC ("Declipper")
    DequantizerSettings dequantizer;            // 25 step DQ ("Dequantizer")
    FinalClipperSettings finalLimiter;          // 26 step FC ("Final Limiter")
    SmartDeesserSettings smartDeesser;          // 27 step ES ("Common")
    ClipSettings clip;                          // 28 both clippers ("Common", "BS412")
    CompressorBandSettings compressorA;         // 29 ("Singleband Compressor 2"), band record bandA
    Multiband3Settings multiband3;              // 30 ("Multiband Compressor 3")
    Multiband3Settings multiband5;              // 31 ("Multiband Compressor 5")
    EqualizerSettings equalizer;                // 32 step EQ ("Equalizer")
    PhaseEqualizerSettings phaseEqualizer;      // 33 step PE ("Phase Equalizer")
    CompressorBandSettings compressorB;         // 34 ("Post Agc Compressor"), band record bandB
    Multiband3Settings ravodudUrudezor;         // 35 ("Ravodud Urudezor 2")
    DeLossifierSettings delossifier;            // 36 ("Delossifier")
    PnrSettings noiseRemover;                   // 37 ("PNR")
    Compressor2BandSettings compressorA2;       // 38 ("Singleband Compressor 2"), band record bandA
    BandSettings bandB;                         // 39 shared by compressorB and compressorB2
    BandSettings bandA;                         // 40 shared by compressorA and compressorA2
    Compressor2BandSettings compressorB2;       // 41 ("Post Agc Compressor"), band record bandB
    BassBoostConfig bassBoost;                  // 42 step LP ETC ("Bass Boost")
    StereoBoostWrapperSettings stereoBoost;     // 43 second part of step ST ("Stereo")
    StereoDelaySettings stereoDelay;            // 44 step SD ("Stereo Delay")
    VezoRuvaSettings trueBass;                  // 45 ("Vezo Ruva")
    RariDuDeriDudaSettings absoluteHighs;       // 46 ("Zodudiro Vevad")
    RariDuDeriDudaSettings holeFiller;          // 47 the delossifier's spectral hole filler ("Delossifier")
    BS412Settings bs412;                        // 48 steps 412-1/412-2 ("BS412", "Singleband Compressor")
    CalibrationSettings calibration;            // 49 ("FM Transmitter", "Direct soundcard access")
    MpxSettings mpx;                            // 50 ("FM Transmitter", "BS412", "Common")
    AmSettings am;                              // 51 ("AM Transmitter")
    CurveSettings emphasis3;                    // 52 emphasis of step ANAL FM DE
    HearSelection hear;                         // 53 one "Hear" parameter per stage

    // Every factory default, the band records of the three multiband blocks
    // and the links between the compressor blocks and their band records.
    StageSettings();
    StageSettings(const StageSettings&) = delete;  // blocks point into the record
    StageSettings& operator=(const StageSettings&) = delete;

    // Makes this record a copy of `from`'s values and published curves,
    // keeping its own links: every pointer that points into `from` is set to
    // the same place in this record.  The write-back fields (below) are read
    // with relaxed loads, since stages store them into `from` meanwhile.
    // Runs on `from`'s only writer (the store pass's thread) while nothing
    // reads this record; allocates nothing.
    void copyValues(const StageSettings& from);

    // The links between blocks, each a pointer into the record: the AGC's
    // side chain, the compressors' band records and the multiband tables
    // (with the band records' own band pointers).  `f(T*& link)`.
    template <class F>
    void forEachLink(F&& f);

    // Fields the stages write back into the live record while blocks run,
    // with relaxed stores: the multiband coupling rows and their changed
    // flag, the Compressor2 shape fixes (both compressors and the multiband
    // band records), the noise remover's collect switch, request bytes,
    // ready flag and profiles' geometry match.  `f(field&)`, in the order of
    // the record.  A stage that writes back a field adds it here.
    template <class R, class F>
    static void forEachWriteBack(R& record, F&& f);
};

template <class F>
void StageSettings::forEachLink(F&& f) {
    f(inputAgc.sideChain);
    for (CompressorBandSettings* c : {&compressorA, &compressorB}) f(c->band);
    for (Compressor2BandSettings* c : {&compressorA2, &compressorB2}) f(c->band);
    for (Multiband3Settings* m : {&multiband3, &multiband5, &ravodudUrudezor}) {
        for (auto& p : m->bandSettings) f(p);
        for (auto& p : m->compressorBandSettings) f(p);
        for (auto& p : m->compressor2BandSettings) f(p);
        // Through the tables just visited: the band records' own links.
        for (auto* p : m->compressorBandSettings)
            if (p != nullptr) f(p->band);
        for (auto* p : m->compressor2BandSettings)
            if (p != nullptr) f(p->band);
    }
}

template <class R, class F>
void StageSettings::forEachWriteBack(R& record, F&& f) {
    static_assert(std::is_same_v<std::remove_const_t<R>, StageSettings>);
    for (auto* m : {&record.multiband3, &record.multiband5, &record.ravodudUrudezor}) {
        f(m->couplingMatrix);
        f(m->matrixChanged);
        for (auto* c : m->compressor2BandSettings) {
            if (c == nullptr) continue;
            f(c->attackShapeFix);
            f(c->releaseShapeFix);
        }
    }
    f(record.noiseRemover.collect);
    f(record.noiseRemover.restartRequest);
    for (auto& profile : record.noiseRemover.profiles) f(profile.geometryMatches);
    f(record.noiseRemover.profileReady);
    f(record.noiseRemover.resyncRequest);
    for (auto* c : {&record.compressorA2, &record.compressorB2}) {
        f(c->attackShapeFix);
        f(c->releaseShapeFix);
    }
}

}  // namespace brevant
