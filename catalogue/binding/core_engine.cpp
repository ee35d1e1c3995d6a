// Where each configuration value lives in the core, and the two copies
// between the catalogue's mirror and those fields.
#include "catalogue/binding/core_engine.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <memory>
#include <type_traits>

#include "platform/threads/relaxed_field.h"

namespace brevant {

namespace {

template <class T>
struct IsRelaxed : std::false_type {};
template <class T>
struct IsRelaxed<Relaxed<T>> : std::true_type {
    using Type = T;
};
template <class T>
struct IsAtomic : std::false_type {};
template <class T>
struct IsAtomic<std::atomic<T>> : std::true_type {
    using Type = T;
};

// The value type of a core field: Relaxed, std::atomic or a plain field
// that the audio thread reads (StageSettings, the measurement constants).
template <class C>
auto coreLoad(C& c) {
    if constexpr (IsRelaxed<C>::value)
        return c.load();
    else if constexpr (IsAtomic<C>::value)
        return c.load(std::memory_order_relaxed);
    else
        return std::atomic_ref<C>(c).load(std::memory_order_relaxed);
}

template <class C, class V>
void coreStore(C& c, V v) {
    if constexpr (IsRelaxed<C>::value)
        c = static_cast<typename IsRelaxed<C>::Type>(v);
    else if constexpr (IsAtomic<C>::value)
        c.store(static_cast<typename IsAtomic<C>::Type>(v), std::memory_order_relaxed);
    else
        std::atomic_ref<C>(c).store(static_cast<C>(v), std::memory_order_relaxed);
}

// A float cut to an int; values outside the int range (and NaN) give 0.
int32_t cutToInt(float f) {
    if (!(std::fabs(f) < 2.0e9f)) return 0;
    return static_cast<int32_t>(f);
}

enum class Way { kPull, kPush };

struct Mover {
    Way way;

    template <class M, class C>
    void operator()(M& mirror, C& core) const {
        if (way == Way::kPull) {
            const auto v = coreLoad(core);
            if constexpr (std::is_same_v<M, bool>)
                relaxedStore(mirror, v != 0);
            else
                relaxedStore(mirror, static_cast<M>(v));
        } else {
            const M v = relaxedLoad(mirror);
            if constexpr (std::is_same_v<M, bool>)
                coreStore(core, v ? 1 : 0);
            else
                coreStore(core, v);
        }
    }
};

// Every configuration value that has a field in the core, once; `link`
// copies in the direction it was made for.
void eachLink(ProcessorCore& core, ConfigurationValues& v, const Mover& link) {
    CoreConfig& c = core.config;
    SoundcardSet& cards = core.soundcards;
    StageSettings& s = core.settings;

    // head and configuration page
    if (AnalysisSet* a = core.analysis.get()) {
        link(v.windowX, a->positions[0]);
        link(v.windowY, a->positions[1]);
        link(v.windowWidth, a->positions[2]);
        link(v.windowHeight, a->positions[3]);
        link(v.maximized, a->maximized);
        link(v.language, a->language);
        link(v.startInTray, a->startInTray);
        link(v.tooltips, a->tooltips);
        link(v.skin, a->skin);
        link(v.fullScreen, a->fullScreen);
        link(v.fullHeight, a->fullHeight);
        link(v.halfHeightScopes, a->halfHeightScopes);
        link(v.virtualMachine, a->virtualMachine);
        link(v.passwordOn, a->passwordOn);
    }
    link(v.activePreset, c.activePreset);
    link(v.dualProcessingHack, c.dualProcessingHack);
    link(v.bypass, c.bypass);
    link(v.operatingMode, c.operatingMode);
    link(v.deprecatedShown, c.deprecatedShown);
    link(v.hearButtons, c.hearButtons);
    link(v.watchdogTimeouts, c.watchdogTimeouts);
    link(v.watchdogRestart, c.watchdogRestart);
    link(v.watchdogRestartTimeouts, c.watchdogRestartTimeouts);
    link(v.priority, c.processPriority);
    link(v.lqExponent, c.lowLatencyExponent);
    link(v.lowLatencyWorkers, c.lowLatencyWorkers);
    for (int k = 0; k < 2; ++k) {
        link(v.analyzer.enabled[k], c.fmAnalyserOn[k]);
        link(v.analyzer.input[k], c.fmAnalyserInput[k]);
        link(v.analyzer.pilotOffset[k], c.fmPilotOffset[k]);
    }
    link(v.analyzer.demodulate, c.fmDemodulate);
    link(v.analyzer.monitor, c.fmMonitor);
    link(v.analyzer.listenTo, c.fmListenTo);

    // CPU and latency
    link(v.multicore, c.multicore);
    link(v.blockExponent, c.blockExponent);
    link(v.quality, c.quality);
    link(v.refresh, c.refreshSpeed);
    link(v.refreshAuto, c.refreshAuto);
    link(v.ignoreHighs, c.ignoreHighs);
    link(v.ignoreHighsAuto, c.ignoreHighsAuto);
    link(v.workers, c.threads);

    // plug-in, scheduler, web interface
    link(v.cleanBufferAtNewTrack, c.cleanBufferAtNewTrack);
    link(v.newTrackGap, c.newTrackGap);
    link(v.externalDelay, c.externalDelay);
    link(v.syncWithFmOutput, c.syncWithFmOutput);
    link(v.inputGain, c.inputGain);
    link(v.inputBalance, c.inputBalance);
    link(v.pluginOutputLevel, c.pluginOutputLevel);
    link(v.pollEnabled, c.pollStsEnabled);
    for (size_t i = 0; i < v.warningAnswers.size(); ++i) link(v.warningAnswers[i], c.warningAnswers[i]);
    link(v.webEnabled, c.webEnabled);
    link(v.webPort, c.webRemotePort);
    link(v.webSmallButtons, c.webSmallButtons);

    // sound cards: slots 0 FM, 1 low latency, 2 input, 3 second input, 4 normal output
    link(v.displaySync, c.displaySync);
    link(v.inputDevice, cards.device[2]);
    link(v.inputBuffer, cards.latency[2]);
    link(v.asioEnabled, cards.asioEnabled);
    link(v.asioDriver, cards.asioDriver);
    link(v.driverHangup, cards.driverHangup);
    // Driver channels of the input, input 2, normal, FM and low-latency output.
    static constexpr int kChannelSlots[5] = {2, 3, 4, 0, 1};
    for (int n = 0; n < 5; ++n)
        for (int k = 0; k < 2; ++k) link(v.asioChannels[n][k], cards.channelPair[kChannelSlots[n]][k]);
    link(v.syncToOutput, core.resampler.mode);
    link(v.relativeAdjust, core.resampler.baseGain);
    link(v.maxChange, core.resampler.limit);
    link(v.maxConst, core.resampler.clockLimit);
    link(v.turboStartSpeed, core.resampler.fastGain);
    link(v.resampleQuality, core.resampler.count);
    link(v.extraDelay, core.resampler.target);
    link(v.fmSyncMode2, core.resampler.secondMode);
    link(v.tiltEnabled[0], c.inputTilt);
    link(v.tiltEnabled[1], c.secondInputTilt);
    if (Tilt* t = core.tilts[0].get()) {
        link(v.tiltRc[0], t->rc_seconds);
        link(v.tiltRc2Same, t->rc2_same_as_rc);
        link(v.tiltRc2, t->rc2_seconds);
        link(v.tiltFade, t->fade_speed);
    }
    if (Tilt* t = core.tilts[1].get()) link(v.tiltRc[1], t->rc_seconds);
    link(v.input2Enabled, cards.enabled[3]);
    link(v.input2Device, cards.device[3]);
    link(v.input2Thread, cards.secondInputThread);
    link(v.externalRds, cards.externalRds);
    link(v.addToInput, cards.addToInput);
    link(v.backupInput, cards.backupInput);
    link(v.backupLevel, c.measurement[0]);
    link(v.backupTime, c.measurement[1]);
    link(v.input2Gain, c.secondInputGain);

    // outputs
    link(v.normalEnabled, cards.enabled[4]);
    link(v.normalDevice, cards.device[4]);
    link(v.signalSelection, c.signalSelection);
    link(v.useSignalSelection, c.useSignalSelection);
    link(v.normalVolume, cards.level[2]);
    link(v.normalBuffer, cards.latency[4]);
    link(v.normalRestart, cards.fillWatch[4]);
    link(v.normalBelow, cards.lowMarks[1]);
    link(v.normalAbove, cards.highMarks[4]);
    link(v.normalSyncMode, cards.resampler.mode);
    link(v.normalRelAdjust, cards.resampler.baseGain);
    link(v.normalMaxChange, cards.resampler.limit);
    link(v.normalMaxConst, cards.resampler.clockLimit);
    link(v.normalTurbo, cards.resampler.fastGain);
    link(v.normalQuality, cards.resampler.count);
    link(v.normalExtraDelay, cards.resampler.target);
    link(v.fmEnabled, cards.enabled[0]);
    link(v.fmDevice, cards.device[0]);
    link(v.fmVolume, cards.level[0]);
    link(v.fmSeparate2, cards.secondLevelOn[0]);
    link(v.fmVolume2, cards.secondLevel[0]);
    link(v.fmBuffer, cards.latency[0]);
    link(v.fmTiltEnabled, c.fmTilt);
    if (Tilt* t = core.tilts[2].get()) {
        link(v.fmRc, t->rc_seconds);
        link(v.fmRc2Same, t->rc2_same_as_rc);
        link(v.fmRc2, t->rc2_seconds);
        link(v.fmFade, t->fade_speed);
    }
    link(v.sfnDelay, cards.slot0Delay);
    link(v.sfnChannel, cards.delayedChannel);
    link(v.sfnInvert, cards.invert);
    link(v.sfnSamples, cards.delayLength);
    link(v.fmRestart, cards.fillWatch[0]);
    link(v.fmBelow, cards.lowMarks[0]);
    link(v.fmAbove, cards.highMarks[0]);

    // calibration (points 1..19) and the low-latency output
    link(v.calEnabled, c.fmCalibration);
    for (size_t i = 1; i < v.calLevel.size(); ++i) {
        link(v.calLevel[i], s.calibration.volume[i]);
        link(v.calPhase[i], s.calibration.phase[i]);
    }
    link(v.calTestMode, s.calibration.channelMode);
    link(v.calTestSelection, s.calibration.pointIndex);
    link(v.lqEnabled, cards.enabled[1]);
    link(v.lqDevice, cards.device[1]);
    link(v.lqVolume, cards.level[1]);
    link(v.lqBuffer, cards.latency[1]);

    // FM transmitter
    link(v.extraFmEmphasis, c.extraFmEmphasis);
    link(v.extraFmEmphasisTime, c.fmPreEmphasis);
    link(v.fmTransmitter, s.mpx.fmEnabled);
    link(v.fmLowpass, s.outputFilter.fmLowpassOn);
    link(v.fmLowpassHz, s.outputFilter.fmLowpassHz);
    link(v.preEmphasize, s.mpx.preEmphasize);
    link(v.preEmphasisTime, c.preEmphasisTime);
    link(v.outputPreEmphasized, s.mpx.outputPreEmphasized);
    link(v.nonPhaseLinear, s.mpx.nonPhaseLinearDeemphasis);
    link(v.viewRf, c.viewRf);
    link(v.stereoEncoder, s.mpx.stereoEncoder);
    link(v.pilotVolume, s.mpx.pilotLevel);
    link(v.polarStereo, s.mpx.polarStereo);
    link(v.rdsEncoder, s.mpx.rdsEncoder);
    link(v.rdsVolume, s.mpx.rdsLevel);
    link(v.fmOverdrive, c.fmCompositeOverdrive);
    link(v.forceComposite, c.forceComposite);

    // SCA, AM
    for (int k = 0; k < 2; ++k) {
        link(v.scaOn[k], c.scaEnabled[k]);
        link(v.scaLevel[k], c.scaVolume[k]);
        link(v.scaHz[k], c.scaFrequency[k]);
    }
    link(v.scaLowpassHz, c.scaLowpass);
    link(v.asymmetryAlsoFm, c.asymmetryAlsoFm);

    // UECP link
    if (UecpLink* u = core.uecpLink.get()) {
        link(v.uecp.port, u->port);
        link(v.uecp.enabled, u->enabled);
        link(v.uecp.mode, u->mode);
        link(v.uecp.specificAddress, u->specificAddress);
        link(v.uecp.siteAddress, u->siteAddress);
        link(v.uecp.encoderAddress, u->encoderAddress);
        link(v.uecp.dsn, u->dsn);
        link(v.uecp.psn, u->psn);
        link(v.uecp.standardOnClose, u->restoreOnClose);
    }
}

}  // namespace

void CoreRdsAccess::read(RdsValues& out) {
    const RdsData* rds = core_.rds.get();
    if (rds == nullptr) {
        out = held_;
        return;
    }
    out.pi = rds->pi;
    out.ps = rds->getPs();
    out.pty = rds->pty;
    out.dynamicPty = rds->dynamicPty != 0;
    out.rtEnabled = rds->rtEnabled != 0;
    out.radioText = rds->getRadioText();
    out.charsetTranslation = rds->charsetTranslation != 0;
    out.tp = rds->tp != 0;
    out.ta = rds->ta != 0;
    out.ms = rds->music != 0;
    out.artificialHead = rds->artificialHead != 0;
    out.compressed = rds->compressed != 0;
    out.clockTime = rds->clockTime != 0;
    for (size_t i = 0; i < out.af.size(); ++i) out.af[i] = rds->af[i];
}

void CoreRdsAccess::write(RdsField field, int32_t index, const RdsValues& v) {
    RdsData* rds = core_.rds.get();
    if (rds == nullptr) {
        if (field == RdsField::kAf) {
            if (index >= 0 && index < 25)
                held_.af[static_cast<size_t>(index)] = v.af[static_cast<size_t>(index)];
        } else {
            const auto af = held_.af;
            held_ = v;
            held_.af = af;
        }
        return;
    }
    switch (field) {
        case RdsField::kPi:
            rds->setPi(v.pi, false);
            break;
        case RdsField::kPs:
            rds->setPs(v.ps.c_str(), false, false);
            break;
        case RdsField::kPty:
            rds->setPty(v.pty, false);
            break;
        case RdsField::kDynamicPty:
            rds->setDiDynamicPty(v.dynamicPty, false);
            break;
        case RdsField::kRtEnabled:
            rds->setRtEnabled(v.rtEnabled, false);
            break;
        case RdsField::kRadioText:
            rds->setRadioText(v.radioText.c_str(), false, false);
            break;
        case RdsField::kCharsetTranslation:
            rds->setCharsetTranslation(v.charsetTranslation);
            break;
        case RdsField::kTp:
            rds->setTp(v.tp, false);
            break;
        case RdsField::kTa:
            rds->setTa(v.ta, false);
            break;
        case RdsField::kMs:
            rds->setMs(v.ms, false);
            break;
        case RdsField::kArtificialHead:
            rds->setDiArtificialHead(v.artificialHead, false);
            break;
        case RdsField::kCompressed:
            rds->setDiCompressed(v.compressed, false);
            break;
        case RdsField::kClockTime:
            rds->setClockTimeEnabled(v.clockTime);
            break;
        case RdsField::kAf:
            rds->setAf(index, index >= 0 && index < 25 ? v.af[static_cast<size_t>(index)] : 0, false);
            break;
    }
}

void CoreEngine::storeFinished() {
    // The display rotator's curve follows the rotator's settings.
    if (core_.analysis) core_.analysis->refreshPhaseDisplay();
}

void CoreEngine::updateAgcCoefficient() {
    if (!core_.startingUp()) return;
    const AgcMultibandSettings& agc = core_.settings.inputAgc;
    // The start-up level held at 0 .. 1, its range: far above, the start gain
    // fell to nothing and the AGC took minutes to rise (1e30 left -103 dBFS).
    const float startup = std::clamp(agc.startupLevel, 0.0f, 1.0f);
    const float level = 32768.0f * startup * heldPreAmplifier(core_.config.preAmplifier.load());
    float c = agc.heldTarget() * 0.01f / std::max(1.0f, level);
    c = std::min(0.01f, c);
    if (!(c >= 0.0f)) c = 0.0f;  // below 0 (or not a number)
    if (CoreChain* chain = core_.chain()) chain->setAgcStartGain(c);
}

// The stream texts' slots: the input, the normal output, the FM output.
constexpr int kStreamTextSlots[3] = {2, 4, 0};

void CoreEngine::pullConfiguration() {
    eachLink(core_, values_, Mover{Way::kPull});
    {
        auto texts = std::make_unique<SoundcardSet::StreamTexts>();
        core_.soundcards.publishedStreamTexts(*texts);
        for (int i = 0; i < 3; ++i) values_.streamTexts[i] = texts->text[kStreamTextSlots[i]];
    }
    // 3827 is an int element over the core's float.
    const float above = core_.config.ignoreAbove;
    relaxedStore(values_.ignoreAbove, above);
    relaxedStore(values_.ignoreAboveHz, cutToInt(above));
    relaxedStore(values_.sampleRate, core_.config.sampleRate.load());
    for (int i = 0; i < CpuAffinityTable::kPlaces; ++i) {
        const AffinitySetting a = core_.affinity.at(i);
        relaxedStore(values_.affinityCode[static_cast<size_t>(i)], a.code);
        relaxedStore(values_.affinityMask[static_cast<size_t>(i)], a.mask);
    }
    if (core_.uecpLink) relaxedStore(values_.uecp.connected, core_.uecpLink->connected != 0);
    if (const RdsData* rds = core_.rds.get()) relaxedStore(values_.rdsPhase90, rds->quadrature != 0);
}

void CoreEngine::setSignalRouting(bool on) {
    const uint8_t v = on ? 1 : 0;
    relaxedStore(values_.useSignalSelection, v);
    core_.config.useSignalSelection = v;
}

void CoreEngine::setOutputSyncUnavailable(bool on) {
    const uint8_t v = on ? 1 : 0;
    relaxedStore(values_.outputSyncUnavailable, v);
    core_.config.outputSyncUnavailable = v;
}

LayoutInputs CoreEngine::layoutInputs() {
    LayoutInputs in = ConfigurationEngine::layoutInputs();
    in.uecpConnected = core_.uecpLink && core_.uecpLink->connected != 0;
    if (const RdsData* rds = core_.rds.get()) in.rdsRefreshStamp = rds->refreshStamp.load();
    in.sampleRate = core_.config.sampleRate.load();
    // The core's two rate-matching resamplers: the FM output's and the
    // normal sound-card output's.
    in.resamplerActive = core_.resampler.active.load() != 0;
    in.normalResamplerActive = core_.soundcards.resampler.active.load() != 0;
    in.compositeNeeded = core_.config.compositeNeeded.load() != 0;
    return in;
}

void CoreEngine::pushConfiguration() {
    eachLink(core_, values_, Mover{Way::kPush});
    {
        const char* texts[SoundcardSet::kSlots] = {};
        for (int i = 0; i < 3; ++i) texts[kStreamTextSlots[i]] = values_.streamTexts[i].c_str();
        core_.soundcards.publishStreamTexts(texts);
    }
    CoreConfig& c = core_.config;
    const int32_t above = relaxedLoad(values_.ignoreAboveHz);
    c.ignoreAbove = static_cast<float>(above);
    relaxedStore(values_.ignoreAbove, static_cast<float>(above));
    // The pre-emphasis block takes its standard (0 = 50 us, 1 = 75 us) from
    // the time setting; without it a loaded settings file kept the block's
    // old standard while the file said otherwise.
    std::atomic_ref<int32_t>(core_.settings.emphasis1.mode)
        .store(relaxedLoad(values_.preEmphasisTime), std::memory_order_relaxed);
    // The core keeps the sample rate twice.
    const int32_t rate = relaxedLoad(values_.sampleRate);
    if (rate != c.sampleRate) {
        c.sampleRate = rate;
        c.sampleRateF = static_cast<float>(rate);
    }
    for (int i = 0; i < CpuAffinityTable::kPlaces; ++i) {
        AffinitySetting a;
        a.code = relaxedLoad(values_.affinityCode[static_cast<size_t>(i)]);
        a.mask = relaxedLoad(values_.affinityMask[static_cast<size_t>(i)]);
        core_.affinity.entries[static_cast<size_t>(i)] = a.packed();
    }
    // The RDS data takes a setting only when it changes.
    if (RdsData* rds = core_.rds.get()) {
        // A change marks the carrier tables for a rebuild before the next block.
        rds->setRdsPhase90(relaxedLoad(values_.rdsPhase90));
    }
}

}  // namespace brevant
