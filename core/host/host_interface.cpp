#include "core/host/host_interface.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "core/audio_player.h"
#include "core/audio_recorder.h"
#include "core/host/chain_latency.h"
#include "core/host/stereo_split.h"
#include "dsp/mpx/mpx.h"
#include "engine/framework/crash_history.h"
#include "engine/stage/bounded_int.h"
#include "platform/log/error_state.h"
#include "platform/threads/crash_guard.h"
#include "platform/threads/denormals.h"
#include "platform/threads/relaxed_field.h"

namespace brevant {

namespace {

// Frame noise: 15-bit steps of 1.5258789e-14, at most about 5e-10, keeps
// the stages out of denormals on digital silence.
constexpr float kNoiseStep = 1.5258789e-14f;
constexpr int kDriverChannels = 2;

int outputModeOf(int selection) {
    // 0 "Silence", 1 "Nothing": silence; 2 "Unprocessed input"; 3-6 processed.
    if (selection == 2) return 0;
    if (selection >= 3 && selection <= 6) return 2;
    return 1;
}

}  // namespace

int64_t HostClock::nowMs() {
    return process_clock_ms();
}

HostInterface::HostInterface(ProcessorCore& core, HostBlockHooks* hooks, HostClock* clock)
    : core_(core),
      hooks_(hooks ? hooks : &defaultHooks_),
      clock_(clock ? clock : &defaultClock_),
      snapshots_(*core.snapshots) {
    // The first apply adopts the record as it stands.
    publishWith(settings_, [] {});
    statistics_.probes = &probes_;
    statistics_.analysis = core_.analysis.get();
    statistics_.timerA = &core_.timerA;
    statistics_.sources = &defaultSources_;
    flags_.inputGain.fill(1.0f);
    hooks_->attachHost(this);
    if (hooks) control_.start(hooks);
}

bool HostInterface::CoreSources::recorderLevel(int slot, float& length, float& fill) {
    SoundcardSet& cards = core_.soundcards;
    if (!cards.enterSlot(slot)) return false;
    AudioRecorder* r = cards.recorders[slot];
    const bool ok = r != nullptr && cards.active[slot] && r->bufferLevel(length, fill);
    cards.leaveSlot(slot);
    return ok;
}

bool HostInterface::CoreSources::playerLevel(int slot, float& length, float& lowestFill, float& timing) {
    SoundcardSet& cards = core_.soundcards;
    if (!cards.enterSlot(slot)) return false;
    AudioPlayer* p = cards.players[slot];
    const bool ok = p != nullptr && cards.active[slot] && p->bufferLevel(length, lowestFill);
    timing = cards.timing[slot];
    cards.leaveSlot(slot);
    return ok;
}

HostInterface::~HostInterface() {
    control_.stop(kEngineTeardownJoinMs);
    hooks_->attachHost(nullptr);
}

// ---- settings thread ----------------------------------------------------------

void HostInterface::publishSettings(const HostSettings& settings) {
    std::lock_guard<std::mutex> lock(publishMutex_);
    if (publishHeld_.load(std::memory_order_relaxed)) return;
    publishWith(settings, [] {});
    afterPublish(settings);
}

void HostInterface::holdPublishing() {
    std::lock_guard<std::mutex> lock(publishMutex_);
    publishHeld_.store(true, std::memory_order_relaxed);
}

void HostInterface::releasePublishing(const HostSettings& settings) {
    std::lock_guard<std::mutex> lock(publishMutex_);
    publishHeld_.store(false, std::memory_order_relaxed);
    publishWith(settings, [] {});
    afterPublish(settings);
}

void HostInterface::announceRate(float rate) {
    std::lock_guard<std::mutex> lock(publishMutex_);
    const float told = std::isfinite(rate) ? std::max(rate, 0.0f) : 0.0f;
    announcedRate_.store(told, std::memory_order_relaxed);
    const ObjectSet demand = rateDemand(lastPublished_, told, core_.soundcards.enabled[0] != 0);
    if (CoreChain* chain = core_.chain()) chain->ensureStages(demand);
    if (CoreChain* chain = core_.lowLatencyChain()) chain->ensureStages(demand);
    // The workers' windows and resampling filters for the rate's factor
    // before its blocks come.
    if (told > 0.0f && core_.frameworksRunning()) {
        const int factor = hostRateFactor(told);
        core_.frameworkB().prepareWindows(lastPublished_.latencyExponent, factor,
                                          lastPublished_.fmOn ? 4 : factor);
    }
}

void HostInterface::sleepForPublish() {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void HostInterface::afterPublish(const HostSettings& settings) {
    if (core_.frameworksRunning()) {
        Framework& fw = core_.frameworkB();
        fw.setWorkerCount(std::clamp(settings.threads, 1, kMaxWorkers));
        fw.setFrontAffinity(settings.hostPlacement.packed());
        fw.setCollectAffinity(settings.collectPlacement.packed());
    }
    core_.requestApply();
}

void HostInterface::takeSettings() {
    // A store under way is not published yet: keep the copy we have.
    bool taken = snapshots_.adoptNewest();
    // A store that found no free copy, unless a newer one came since.
    if (snapshots_.adoptParked([this](int slot) { hostCopies_[static_cast<size_t>(slot)] = hostSpare_; }) >=
        0)
        taken = true;
    if (!taken) return;
    settings_ = hostCopies_[static_cast<size_t>(snapshots_.base())];
    settingsTaken_.fetch_add(1, std::memory_order_relaxed);
}

// The loudness passes change the published record's loudness and hard
// limiter switches; a return to mode 3 takes the record as published again.
void HostInterface::applyPassMode() {
    const int mode = core_.r128PassMode.load(std::memory_order_relaxed);
    const int base = snapshots_.base();
    if (base >= 0 && (mode != 3 || passMode_ != 3)) settings_ = hostCopies_[static_cast<size_t>(base)];
    passMode_ = mode;
    if (mode == 1) {
        settings_.extraLoudness = false;
        settings_.hardLimitOutput = false;
    } else if (mode == 2) {
        settings_.extraLoudness = true;
        settings_.hardLimitOutput = true;
        settings_.loudnessDrive = core_.r128Gain.load(std::memory_order_relaxed) - 1.0f;
        // The chain takes the input part as the block came in: the
        // pre-ringing killer's look-ahead is no part of this pass's delay.
        settings_.delossifierLookAhead = 0;
    }
}

// ---- settings application -------------------------------------------------------

void HostInterface::applySettings(float sampleRate) {
    applyWith(sampleRate, core_.takeEnvironmentApply());
}

void HostInterface::applyWith(float sampleRate, bool environment) {
    hostRateSeen_.store(sampleRate, std::memory_order_relaxed);
    HostRequestBatch batch(control_);
    takeSettings();
    applyPassMode();
    // The phase equaliser's look-ahead as the chain last designed it: the
    // published record may have been gathered before that design.
    if (const CoreChain* chain = core_.chain()) settings_.phaseEqualizerDelay = chain->phaseEqualizerDelay();
    ++driver_.applyCount;
    const float x = sampleRate;
    ready_ = x > 0.0f && std::isfinite(x);
    if (!ready_) return;
    core_.settingsApplied();

    for (int i = 0; i < 2; ++i)
        if (Tilt* t = core_.tilts[static_cast<size_t>(i)].get()) {
            t->sampleRate = x;
            t->updateCoefficients();
        }

    RunFlagInputs in;
    SoundcardSet& cards = core_.soundcards;
    in.slot0Wanted = cards.enabled[0] != 0;
    in.devicesEnabled = cards.devicesEnabled != 0;
    in.outputRate = applied_.outputRate;
    in.latencyExponent = applied_.latencyExponent;
    in.mainChannelGain = applied_.mainChannelGain;
    in.fmOnBefore = applyState_.keyRate > 0.0f && applied_.out.mpxGenerate;
    in.compositeClipActive = applied_.compositeClipActive;
    in.gainBypass = driver_.gainBypass;
    deriveRunFlags(settings_, in, flags_);
    core_.config.compositeNeeded = flags_.mpxOutputAvailable ? 1 : 0;
    control_.ask(HostControl::kPollSoundcards);

    ApplyInputs a;
    a.hostRate = x;
    a.channels = channelCount_;
    a.slot0HasChannels = cards.hasChannels[0] != 0;
    a.environmentApply = environment;
    deriveSettings(settings_, flags_, a, applyState_, applied_);
    AppliedChecks checks;
    checks.outputRate = applied_.outputRate;
    checks.rdsInUse = flags_.rdsOn ? 1 : 0;
    checks.stereoEncoder = settings_.stereoEncoder ? 1 : 0;
    checks.analysisLength = applied_.analysisLength;
    checks.frameworkBlockLength = applied_.frameworkBlockLength;
    core_.appliedChecks.store(checks);

    // Rates as the devices take them, bounded first: a WAV header may name
    // up to 4,294,967,295 Hz.
    const auto rateOf = [](float r) { return bounded_int(r, 0, std::numeric_limits<int32_t>::max(), 0); };
    cards.rate[0] = rateOf(applied_.mpxRate);
    cards.rate[1] = rateOf(x);
    cards.rate[2] = settings_.inputSampleRate;
    cards.rate[3] = settings_.inputSampleRate;
    cards.rate[4] = rateOf(x);
    cards.allowed[0] = settings_.fmOn || flags_.amOnly;
    control_.ask(HostControl::kRestartDevices);

    if (ScaGenerator* sca = core_.sca.get()) {
        // The band-pass filters' edges with the generator's settings.
        ScaSetup setup;
        setup.bands = true;
        for (int k = 0; k < 2; ++k) {
            setup.lowerEdge[k] = applied_.scaBands[k].lowerEdge;
            setup.upperEdge[k] = applied_.scaBands[k].upperEdge;
        }
        setup.on[0] = flags_.sca1Active;
        setup.on[1] = flags_.sca2Active;
        setup.carrier[0] = settings_.sca1Carrier;
        setup.carrier[1] = settings_.sca2Carrier;
        setup.level[0] = Mpx::scaLevelOf(settings_.sca1Level);
        setup.level[1] = Mpx::scaLevelOf(settings_.sca2Level);
        setup.deviation = applied_.scaDeviation;
        setup.rate = applied_.outputRate;
        setup.filterRate = applied_.reducedOutputRate;
        sca->configure(setup);
    }

    if (AnalysisSet* analysis = core_.analysis.get())
        setRingRates(*analysis, probes_, applied_.reducedRate, x, applied_.processingRate, applied_.mpxRate);
    refreshHistoryReaders();
    // Derived into the copy the blocks will run on, before any block has it,
    // once: a copy's first apply takes the previous apply's output rate,
    // latency, main channel gain and clip latch, which the applies after it
    // change without a new copy.  The copy takes the flags they settle on,
    // so a record published once runs as one published again.
    if (StageSettings* s = snapshots_.freshBase()) {
        RunFlags settled = flags_;
        RunFlagInputs next = in;
        next.outputRate = applied_.outputRate;
        next.latencyExponent = applied_.latencyExponent;
        next.mainChannelGain = applied_.mainChannelGain;
        next.fmOnBefore = applyState_.keyRate > 0.0f && applied_.out.mpxGenerate;
        for (int i = 0; i < 2; ++i) {
            next.compositeClipActive = settled.compositeClipRequested;
            deriveRunFlags(settings_, next, settled);
        }
        splitStereoStages(s->hear, flags_.boostPath, s->stereo, s->stereo2);
        // The stereo boost's per-band width runs in the ten-band compressor
        // when the chain's own stereo boost step is off.
        s->multiband10.widthOn = applied_.stereoBoostProcessing ? 1 : 0;
        trackerSingleSideband_ = Mpx::inModeFour(true, s->mpx.singleSideband, s->mpx.singleSidebandType);
        deriveBs412(settings_, settled, applied_, x, s->bs412);
        for (Multiband3Settings* m : {&s->multiband3, &s->multiband5, &s->ravodudUrudezor})
            m->copyBandFactors();
    }
    // The live record is the store pass's: the blocks read the derived
    // fields from their copy, the collect thread only the feed.
    if (CoreFeeds* feeds = core_.feeds()) {
        const Bs412Feed feed = bs412Feed(settings_);
        feeds->setBs412Feed(feed.meterOn, feed.atMeterRing, feed.stereo);
        feeds->setMeteringOn(settings_.fmOn || settings_.amOn);
        feeds->setDisplayValues(core_.config.fmTilt != 0, true, flags_.rfSpectrum);
        // The meter takes the meter ring (host rate) or the monitor ring.
        if (Metering* m = core_.metering.get())
            m->rate.store(feed.atMeterRing ? x : applied_.mpxRate, std::memory_order_relaxed);
    }
    if (RdsData* rds = core_.rds.get()) {
        rds->setDiStereo(flags_.stereoOn, true);
        rds->setEnabled(flags_.rdsOn);
        setPilotFrequency(*rds, flags_.pilotAltMode);
        rds->setSampleRate(applied_.reducedOutputRate);
        const RateRatio r = rdsTrackerRatio(applied_.reducedOutputRate, x);
        core_.trackerMultiplier = r.multiplier;
        core_.trackerDivisor = r.divisor;
        core_.trackerModeFour = flags_.stereoOn && trackerSingleSideband_;
    }

    // Block descriptors: analysis geometry at S, framework geometry at F,
    // with the chain's window option.
    const AppliedSettings& p = applied_;
    const bool windowOption = core_.chain() && core_.chain()->windowOption();
    if (BlockDesc* d = core_.blockDescs[0].get())
        d->set(p.latencyExponent, p.analysisLength, p.analysisOverlap, settings_.quality, p.reducedRate,
               windowOption);
    if (BlockDesc* d = core_.blockDescs[1].get())
        d->set(p.latencyExponent, p.frameworkBlockLength, p.frameworkOverlap, settings_.quality, p.baseRate,
               windowOption);

    handOverSetup();
    refreshChainSwitches();
    if (hooks_->takeRestartNotice()) hooks_->clearRestartCounters();
}

void HostInterface::takeRefreshCredit() {
    float acc = refreshAccumulator_.load(std::memory_order_relaxed);
    while (!refreshAccumulator_.compare_exchange_weak(acc, std::max(0.0f, acc - 1.0f),
                                                      std::memory_order_relaxed)) {
    }
}

bool HostInterface::windowShown() {
    const AnalysisSet* analysis = core_.analysis.get();
    return analysis && analysis->windowOpen.load() != 0 && !hooks_->displayHidden();
}

void HostInterface::refreshChainSwitches() {
    ChainSwitchInputs in;
    in.gainBypass = driver_.gainBypass;
    in.windowShown = windowShown();
    updateChainSwitches(settings_, flags_, applied_, in, chain_);
    chain_.r128PassMode = passMode_;
    // The latched clip request and the AM-path gains the core keeps.
    applied_.compositeClipActive = flags_.compositeClipRequested;
    for (int i = 0; i < 3; ++i) amGains_[static_cast<size_t>(i)] = chain_.amPathGains[i];
    // Both frameworks' blocks hold the records they carry.
    const bool running = core_.frameworksRunning();
    const Framework* b = running ? &core_.frameworkB() : nullptr;
    const Framework* a = running ? &core_.frameworkA() : nullptr;
    const int32_t tag =
        snapshots_.refresh(chain_, static_cast<uint8_t>(core_.config.hearButtons.load() != 0),
                           [a, b](int32_t t) { return b ? b->blocksHolding(t) + a->blocksHolding(t) : 0; });
    // Framework A's front takes the tag on its own thread.
    if (running) core_.frameworkB().setSettingsTag(tag);
    publishedTag_.store(tag, std::memory_order_release);
}

bool HostInterface::phaseDelayChanged() const {
    const CoreChain* chain = core_.chain();
    return settings_.allPhaseEffects && settings_.phaseDelay && chain != nullptr &&
           chain->phaseEqualizerDelay() != settings_.phaseEqualizerDelay;
}

int HostInterface::pipelineWorkers() {
    const int workers = std::clamp(settings_.threads, 1, kMaxWorkers);
    return core_.frameworksRunning() ? std::max(workers, core_.frameworkB().blocksInFlight()) : workers;
}

void HostInterface::handOverSetup() {
    outputMode_ = outputModeOf(settings_.signalSelection);
    const ChainLatency latency =
        chainLatency(settings_, ChainRates{applied_.rateMultiplier, applied_.baseRate, applied_.reducedRate});
    reportedLatency_.store(latency.reported, std::memory_order_relaxed);
    processingLatency_.store(latency.processing, std::memory_order_relaxed);
    scaSteps_ = applied_.rateMultiplier == 4 ? 1 : applied_.rateMultiplier == 2 ? 2 : 4;
    statistics_.rateMultiplier = static_cast<float>(applied_.rateMultiplier);
    statistics_.baseRate = applied_.baseRate;
    if (!core_.frameworksRunning()) return;
    Framework& fw = core_.frameworkB();
    fw.setOutputMode(outputMode_);
    fw.setOutputGain(heldPostAmplifier(settings_.postAmplifier));
    const OutputSwitches& o = applied_.out;
    const uint8_t switches[kMultiplexSwitches] = {o.mpxGenerate,          applied_.compositeClipActive,
                                                  flags_.stereoOn,        o.rdsFullRate,
                                                  o.compositeOverdrive4x, flags_.compositeCapable};
    fw.setMultiplexSwitches(switches);
    // The chain's monitor switches (its fmOn and amOnly).
    const uint8_t monitor[kMonitorSwitches] = {static_cast<uint8_t>(settings_.fmOn ? 1 : 0),
                                               static_cast<uint8_t>(flags_.amOnly ? 1 : 0)};
    fw.setMonitorSwitches(monitor);
    MultiplexLevels levels;
    if (flags_.amOnly)
        for (int i = 0; i < 3; ++i) levels.amPathGains[i] = amGains_[static_cast<size_t>(i)];
    levels.amOnly = flags_.amOnly;
    levels.subcarrierLevel =
        (Mpx::rdsLevelOf(settings_.rdsVolume) + Mpx::pilotLevelOf(settings_.pilotVolume)) * 0.01f;
    // Without composite clipping the audio takes the chain switches' main
    // gain: the main-channel gain, times the composite limiter's overdrive
    // while that drives the multiplex.
    levels.mainChannelGain =
        applied_.compositeClipActive
            ? 1.0f
            : applied_.mainChannelGain * (o.compositeOverdrive4x ? settings_.compositeOverdrive : 1.0f);
    fw.setMultiplexLevels(levels);
    fw.setBlockParams(applied_.params);
    if (applied_.frameworkReset) {
        // The restarted count shifts the next blocks against those in
        // flight, also when the front keeps its geometry (a second block
        // size came before it took the first): the whole delay is muted.
        fw.requestFrameCountReset();
        driver_.flushPending = true;
    }
    const BlockParams& bp = fw.pendingParams();
    // The front delays by (host length - 1) + (workers - 1) x hop frames;
    // the stages add theirs.
    const int workers = pipelineWorkers();
    // The stages' delays in host frames.
    const int stageDelay = latency.stageFrames;
    latencyFrames_.store(bp.hostLength - 1 + (workers - 1) * bp.hostHop() + stageDelay,
                         std::memory_order_relaxed);
    stageDelayFrames_ = stageDelay;
}

// ---- per-sample entry -----------------------------------------------------------

[[gnu::always_inline]] inline void HostInterface::sampleStep(float* sample, float sampleRate, bool apply,
                                                             int channel) {
    const int c = std::clamp(channel, 0, kMaxChannels - 1);
    if (c == 0) {
        frameNoise_ = static_cast<float>(core_.random().next()) * kNoiseStep;
        // The environment's first apply comes with the next frame.
        const bool environment = core_.environmentApplyWaiting() && core_.takeEnvironmentApply();
        if (apply || environment) applyWith(sampleRate, environment);
    }
    if (!ready_) {
        // No usable rate yet: silence.
        *sample = 0.0f;
        return;
    }
    const float x = *sample + frameNoise_;
    float g = passMode_ == 2 ? x : x * flags_.inputGain[static_cast<size_t>(c)];

    if (c < 2) {
        if (settings_.inputTilt && !driver_.gainBypass) {
            if (Tilt* t = core_.tilts[0].get()) {
                if (c == 0) {
                    if (historiesRead_) {
                        historyBatch_[7][static_cast<size_t>(historyFill_[7]++)] = g;
                        g = t->filterSample(g, 0);
                        historyBatch_[6][static_cast<size_t>(historyFill_[6]++)] = g;
                    } else {
                        ++unreadTiltFrames_;
                        g = t->filterSample(g, 0);
                    }
                } else {
                    g = t->filterSample(g, 1);
                }
            }
        }
        if (historiesRead_) {
            historyBatch_[static_cast<size_t>(c)][static_cast<size_t>(historyFill_[c]++)] = x;
            historyBatch_[static_cast<size_t>(2 + c)][static_cast<size_t>(historyFill_[2 + c]++)] = g;
            historyBatch_[static_cast<size_t>(4 + c)][static_cast<size_t>(historyFill_[4 + c]++)] = g;
            if (historyFill_[0] == kHistoryBatch || historyFill_[1] == kHistoryBatch) pushHistories();
        } else {
            ++unreadFrames_[c];
        }
    }

    // A NaN, infinite or far out-of-range sample from the host enters as
    // silence: the stages that would clear it do not run in every chain,
    // and a transform spreads one over whole blocks.
    if (!(std::fabs(g) < 4e8f)) g = 0.0f;
    inputFrame_[static_cast<size_t>(c)] = g;
    inputFrameFlags_[static_cast<size_t>(c)] = 0;
    *sample = outputFrame_[static_cast<size_t>(c)];

    if (c != channelCount_ - 1) return;
    const float* scaInput = scaFrame_ != nullptr ? scaFrame_ : inputFrame_.data();
    hooks_->generateScaFrame(scaInput, scaSteps_);
    // The frame goes through in outputFrame_, whose values this frame has
    // read: copied a channel at a time (a wide copy of values just stored
    // one by one waits for the stores).  The framework takes channelCount_.
    float* frame = outputFrame_.data();
    for (int k = 0; k < channelCount_; ++k) frame[k] = inputFrame_[static_cast<size_t>(k)];
    if (core_.frameworksRunning()) {
        Framework& fw = core_.frameworkB();
        std::array<float, ScaGenerator::kMaxSteps> subcarrier;
        const float* values = nullptr;
        int steps = -1;  // no generator: no subcarrier values
        if (ScaGenerator* sca = core_.sca.get()) {
            steps = scaSteps_;
            if (sca->active()) {
                subcarrier.fill(0.0f);
                sca->generateFrame(scaInput, scaSteps_, subcarrier.data());
                values = subcarrier.data();
            }
        }
        // A hop the pipeline did not deliver in time is silent (the
        // framework has flagged the error).
        const int64_t bypassed = fw.processHostFrame(frame, values, steps);
        if (bypassed != bypassedSeen_) {
            bypassedSeen_ = bypassed;
            silentFrames_ = fw.activeParams().hostHop();
        }
        if (silentFrames_ > 0) {
            --silentFrames_;
            outputFrame_.fill(0.0f);
        }
    } else if (outputMode_ == 1) {
        outputFrame_.fill(0.0f);
    }
    ++framesSinceStatistics_;
    const int hop = std::max(1, applied_.frameworkHop * applied_.rateMultiplier);
    while (framesSinceStatistics_ >= hop) {
        const int n = std::max(1, std::min(framesSinceStatistics_, hop));
        runStatistics(n);
        framesSinceStatistics_ -= n;
    }
}

void HostInterface::processSample(float* sample, float sampleRate, bool apply, int channel) {
    sampleStep(sample, sampleRate, apply, channel);
}

void HostInterface::processSamples(float* samples, int count, float sampleRate, bool apply, int channel) {
    int i = 0;
    if (count > 0 && channel == 1) {
        sampleStep(samples, sampleRate, apply, 1);
        apply = false;
        i = 1;
    }
    // Whole frames, each channel's step with its index known; after the
    // frame that applies, in runs where they serve.
    for (; i + 1 < count;) {
        if (!apply) {
            if (const int done = stepFrames(samples + i, (count - i) / 2); done > 0) {
                i += 2 * done;
                continue;
            }
        }
        sampleStep(samples + i, sampleRate, apply, 0);
        apply = false;
        sampleStep(samples + i + 1, sampleRate, false, 1);
        i += 2;
    }
    if (i < count) sampleStep(samples + i, sampleRate, apply, 0);
    if (!historiesRead_) pushHistories();
}

int HostInterface::stepFrames(float* samples, int frames) {
    // What the runs leave out: the tilt, the histories' values, the
    // subcarrier's, the per-frame hooks of a host and a waiting apply.
    if (!ready_ || !core_.frameworksRunning() || hooks_ != &defaultHooks_ || channelCount_ != 2 ||
        historiesRead_ || scaFrame_ != nullptr || (settings_.inputTilt && !driver_.gainBypass) ||
        core_.environmentApplyWaiting())
        return 0;
    const ScaGenerator* sca = core_.sca.get();
    if (sca != nullptr && sca->active()) return 0;
    Framework& fw = core_.frameworkB();
    if (fw.pendingParams().channels != 2) return 0;
    const int steps = sca != nullptr ? scaSteps_ : -1;
    // Statistics come after the hop's last frame: a run ends there.
    const int hop = std::max(1, applied_.frameworkHop * applied_.rateMultiplier);
    const int m = std::min({frames, kRunFrames, std::max(1, hop - framesSinceStatistics_)});

    float* run = runFrames_.data();
    core_.random().fill(runNoise_.data(), m, kNoiseStep);
    const bool gained = passMode_ != 2;
    const float gain0 = flags_.inputGain[0], gain1 = flags_.inputGain[1];
    for (int k = 0; k < m; ++k) {
        const float noise = runNoise_[static_cast<size_t>(k)];
        float g0 = samples[2 * k] + noise;
        float g1 = samples[2 * k + 1] + noise;
        if (gained) {
            g0 *= gain0;
            g1 *= gain1;
        }
        if (!(std::fabs(g0) < 4e8f)) g0 = 0.0f;
        if (!(std::fabs(g1) < 4e8f)) g1 = 0.0f;
        run[2 * k] = g0;
        run[2 * k + 1] = g1;
    }
    unreadFrames_[0] += m;
    unreadFrames_[1] += m;
    inputFrame_[0] = run[2 * m - 2];
    inputFrame_[1] = run[2 * m - 1];
    inputFrameFlags_[0] = inputFrameFlags_[1] = 0;
    frameNoise_ = runNoise_[static_cast<size_t>(m - 1)];

    // Each value leaves one frame later: the first takes the frame before the run's.
    samples[0] = outputFrame_[0];
    samples[1] = outputFrame_[1];
    bool silenced = false;
    for (int at = 0; at < m;) {
        const int taken = fw.processHostFrames(run + 2 * at, m - at, steps);
        // Only a hand-off, the run's last frame, changes the count.
        for (int k = at; k < at + taken; ++k) {
            if (k == at + taken - 1) {
                const int64_t bypassed = fw.bypassedBlocks();
                if (bypassed != bypassedSeen_) {
                    bypassedSeen_ = bypassed;
                    silentFrames_ = fw.activeParams().hostHop();
                }
            }
            if (silentFrames_ > 0) {
                --silentFrames_;
                run[2 * k] = run[2 * k + 1] = 0.0f;
                silenced = true;
            }
        }
        at += taken;
    }
    std::copy_n(run, 2 * (m - 1), samples + 2);
    outputFrame_[0] = run[2 * m - 2];
    outputFrame_[1] = run[2 * m - 1];
    if (silenced) std::fill(outputFrame_.begin() + 2, outputFrame_.end(), 0.0f);

    framesSinceStatistics_ += m;
    while (framesSinceStatistics_ >= hop) {
        const int n = std::max(1, std::min(framesSinceStatistics_, hop));
        runStatistics(n);
        framesSinceStatistics_ -= n;
    }
    return m;
}

void HostInterface::refreshHistoryReaders() {
    AnalysisSet* analysis = core_.analysis.get();
    bool read = false;
    for (int k = 0; analysis && k < kHistoryRings; ++k)
        read = read || analysis->ring(AnalysisSet::kHostRingSlots[k]).readers() > 0;
    // What was gathered before the change goes out first, in either direction.
    pushHistories();
    historiesRead_ = read;
}

void HostInterface::pushHistories() {
    AnalysisSet* analysis = core_.analysis.get();
    // The frames no reader took: the positions move as the stores' would.
    // Rings 0-5 by channel, 6 and 8 with the tilt's left channel.
    if (unreadFrames_[0] + unreadFrames_[1] + unreadTiltFrames_ > 0) {
        for (int k = 0; k < kHistoryRings; ++k) {
            const int32_t count = k < 6 ? unreadFrames_[k & 1] : unreadTiltFrames_;
            if (analysis && count > 0) analysis->ring(AnalysisSet::kHostRingSlots[k]).moveOn(count);
        }
        unreadFrames_[0] = unreadFrames_[1] = unreadTiltFrames_ = 0;
    }
    for (int k = 0; k < kHistoryRings; ++k) {
        if (historyFill_[k] == 0) continue;
        if (analysis) {
            OldSamples& ring = analysis->ring(AnalysisSet::kHostRingSlots[k]);
            ring.adoptLongerRing();  // this thread is the ring's writer
            ring.storeSamples(historyBatch_[static_cast<size_t>(k)].data(), historyFill_[k], 0.5f);
        }
        historyFill_[k] = 0;
    }
}

void HostInterface::runStatistics(int frames) {
    ThreadLoad timerB;
    measureThreadLoad(core_.timerB, timerB);
    measuredLoad_.store(timerB.load, std::memory_order_relaxed);
    if (core_.frameworksRunning()) {
        for (int w = 0; w < kMaxWorkers; ++w)
            measureThreadLoad(core_.frameworkB().timer(w), statistics_.loads[w]);
        for (int w = 0; w < 2; ++w) measureThreadLoad(core_.frameworkA().timer(w), statistics_.loads[7 + w]);
    }
    statistics_.loads[9] = timerB;
    core_.history.rateMultiplier = static_cast<float>(applied_.rateMultiplier);
    core_.history.processingMultiplier = static_cast<float>(applied_.processingMultiplier);
    core_.history.baseRate = applied_.baseRate;
    core_.history.boostPath = flags_.boostPath;
    core_.history.fmOn = settings_.fmOn;
    core_.history.fmPreemphasis = settings_.fmPreemphasis && settings_.fmPreemphasisTime >= 0;
    core_.history.amOnly = flags_.amOnly;
    core_.history.nrscPreemphasis = settings_.nrscPreemphasis;
    core_.history.rmsStyle = chain_.singlebandRmsMode != 0;
    blockStatistics(core_.history, frames, statistics_);
}

// ---- block driver -----------------------------------------------------------------

namespace {

// The driver's block as the hosts hand it: interleaved, processed in place
// in the output buffer.
struct InterleavedBlock {
    using Value = float;
    static constexpr bool kChannels = false;
    const float* input;
    float* output;

    bool hasInput() const { return input != nullptr; }
    bool hasOutput() const { return output != nullptr; }
    float gain(const HostSettings&) const { return 1.0f; }
    // Values [from, to) of the block silent.
    void silence(int from, int to, float) const { std::fill(output + from, output + to, 0.0f); }
    // The input as it came (the bypass), also the loop's start.
    void pass(int count, float) const {
        if (output != input) std::memmove(output, input, sizeof(float) * static_cast<size_t>(count));
    }
};

// Two host channels of float or double: each input value enters at
// `inputScale` times (rounded to float), each output value leaves at the
// output level of the block's settings times `outputScale` (in T), silence
// as 0 times that.  An output may be its channel's input: each value is
// read before the value at its place is written.
template <class T>
struct StereoBlock {
    using Value = T;
    static constexpr bool kChannels = true;
    const T* input[2];
    T* output[2];
    T inputScale;
    T outputScale;

    bool hasInput() const { return true; }
    bool hasOutput() const { return true; }
    T gain(const HostSettings& s) const { return static_cast<T>(s.pluginOutputLevel) * outputScale; }
    float in(int c, int k) const { return static_cast<float>(input[c][k] * inputScale); }
    // Interleaved values [from, to): value i is frame i / 2 of channel i % 2.
    void silence(int from, int to, T gain) const {
        const T zero = T(0) * gain;
        for (int c = 0; c < 2; ++c)
            for (int k = (from - c + 1) / 2; k < (to - c + 1) / 2; ++k) output[c][k] = zero;
    }
    void pass(int count, T gain) const {
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < count / 2; ++k) output[c][k] = static_cast<T>(in(c, k)) * gain;
    }
};

}  // namespace

void HostInterface::Modify_samples(const float* input, float* output, int frames, int /*bits*/, int channels,
                                   int sampleRate, const float* multiplex, const float* sca) {
    InterleavedBlock block{input, output};
    scaBlock_ = sca;
    drive(block, frames, channels, sampleRate, multiplex);
    scaBlock_ = nullptr;
    scaFrame_ = nullptr;
}

void HostInterface::processStereo(const float* left, const float* right, float* outLeft, float* outRight,
                                  int frames, int sampleRate, float inputScale, float outputScale) {
    StereoBlock<float> block{{left, right}, {outLeft, outRight}, inputScale, outputScale};
    drive(block, frames, kDriverChannels, sampleRate, nullptr);
}

void HostInterface::processStereo(const double* left, const double* right, double* outLeft, double* outRight,
                                  int frames, int sampleRate, double inputScale, double outputScale) {
    StereoBlock<double> block{{left, right}, {outLeft, outRight}, inputScale, outputScale};
    drive(block, frames, kDriverChannels, sampleRate, nullptr);
}

template <class Block>
void HostInterface::drive(Block& block, int frames, int channels, int sampleRate, const float* multiplex) {
    // The host's thread: flush-to-zero for the call, the host's state back after it.
    const ScopedFlushToZero flushToZero;
    HostRequestBatch batch(control_);
    control_.ask(HostControl::kUpdateServers);
    driver_.gainBypass = false;
    audioSeen_.store(true, std::memory_order_relaxed);
    frames = std::clamp(frames, 0, INT32_MAX / kDriverChannels);
    const int count = frames * kDriverChannels;

    BlockScope scope(core_.blockGate());
    if (!scope.entered()) {
        if (block.hasOutput()) block.silence(0, count, block.gain(settings_));
        return;
    }
    // The chain switches' per-block inputs.
    if (ready_ && (chain_.gainBypass != 0 || (chain_.windowShown != 0) != windowShown()))
        refreshChainSwitches();

    // Apply decision.
    Driver& d = driver_;
    if (sampleRate > 0) {
        d.audioSinceApply += static_cast<float>(frames) / static_cast<float>(sampleRate);
        if (static_cast<double>(d.audioSinceApply) > kApplyInterval) {
            d.audioSinceApply = 0.0f;
            d.applyPending = true;
        }
    }
    if (sampleRate != d.previousSampleRate) {
        d.previousSampleRate = sampleRate;
        d.applyPending = true;
    }
    if (core_.takePendingApply()) d.applyPending = true;
    if (phaseDelayChanged()) d.applyPending = true;
    if (d.applyPending) takeSettings();

    const bool ready = sampleRate > 0 && block.hasInput() && block.hasOutput();
    // Bypass passes the block before the decoder of a received multiplex.
    if (ready && multiplex && sampleRate > 120000 && !settings_.bypass)
        core_.trackRdsClock(multiplex, frames, std::max(channels, 1), static_cast<float>(sampleRate));

    // Bypass needs no engine state: it passes the block also before the
    // host has given a rate.
    if (settings_.bypass && block.hasInput() && block.hasOutput()) {
        if (ready && d.applyPending) applySettings(static_cast<float>(sampleRate));
        block.pass(count, block.gain(settings_));
        d.bypassed = true;
        return;
    }
    if (!ready) {
        // Not ready: nothing to process at this rate.
        if (block.hasOutput()) block.silence(0, count, block.gain(settings_));
        return;
    }

    // New-track detection.
    const int64_t now = clock_->nowMs();
    const int64_t gap = now > d.lastBlockClockMs ? now - d.lastBlockClockMs : 0;
    d.lastBlockClockMs = now;
    if (settings_.newTrackClean && static_cast<float>(gap) * 0.001f > settings_.newTrackSeconds) {
        d.applyPending = true;
        d.muteSampleRate = -1;
        d.flushPending = true;
    }
    if (d.bypassed) {
        d.bypassed = false;
        d.flushPending = true;
    }

    int done = 0;
    bool resampledBlock = false;
    const bool ok = run_guarded(location_, [&] {
        d.displayFrames += frames;
        d.pollFrames += frames;
        channelCount_ = kDriverChannels;
        const bool resampled =
            scaBlock_ == nullptr && hooks_->feed_rate_statistics(static_cast<float>(sampleRate), frames);
        resampledBlock = resampled;
        const auto rate = static_cast<float>(sampleRate);
        if constexpr (Block::kChannels) {
            using T = typename Block::Value;
            const T* in0 = block.input[0];
            const T* in1 = block.input[1];
            T* out0 = block.output[0];
            T* out1 = block.output[1];
            const T scale = block.inputScale;
            if (resampled) {
                // The resampler may apply at any value: the level follows
                // the loop.
                for (int k = 0; k < frames; ++k) {
                    auto x = static_cast<float>(in0[k] * scale);
                    hooks_->processSampleResampled(&x, rate, d.applyPending, 0);
                    d.applyPending = false;
                    out0[k] = static_cast<T>(x);
                    done = 2 * k + 1;
                    x = static_cast<float>(in1[k] * scale);
                    hooks_->processSampleResampled(&x, rate, false, 1);
                    out1[k] = static_cast<T>(x);
                    done = 2 * k + 2;
                }
            } else {
                // An apply comes only with the first frame: the level is
                // the block's from there on.
                T gain = T(0);
                for (int k = 0; k < frames; ++k) {
                    auto x = static_cast<float>(in0[k] * scale);
                    sampleStep(&x, rate, d.applyPending, 0);
                    d.applyPending = false;
                    if (k == 0) gain = block.gain(settings_);
                    out0[k] = static_cast<T>(x) * gain;
                    done = 2 * k + 1;
                    x = static_cast<float>(in1[k] * scale);
                    sampleStep(&x, rate, false, 1);
                    out1[k] = static_cast<T>(x) * gain;
                    done = 2 * k + 2;
                }
            }
        } else {
            // The block works in place in the output buffer.
            block.pass(count, 1.0f);
            float* output = block.output;
            // The channel index is i modulo the channel count, counted along.
            for (int i = 0, channel = 0; i < count; ++i) {
                if (scaBlock_ != nullptr) scaFrame_ = scaBlock_ + (i - channel);
                if (resampled)
                    hooks_->processSampleResampled(output + i, rate, d.applyPending, channel);
                else
                    sampleStep(output + i, rate, d.applyPending, channel);
                d.applyPending = false;
                done = i + 1;
                if (++channel == channelCount_) channel = 0;
            }
        }
        if (scaBlock_ == nullptr) publishResamplerStatus(resampledBlock);
        // The resampler's values take the level after the loop, the muted ones too.
        const int muted = afterLoop(sampleRate, count);
        using Value = typename Block::Value;
        if (muted > 0) block.silence(0, muted, resampled ? Value(1) : block.gain(settings_));
    });
    if constexpr (Block::kChannels) {
        // What the resampler gave, at the level it leaves.
        if (resampledBlock) {
            const float gain = block.gain(settings_);
            for (int i = 0; i < done; ++i) block.output[i & 1][i >> 1] *= gain;
        }
    }
    if (!ok) {
        flag_error();
        // What the loop did not reach is silence, never the input.
        block.silence(done, count, block.gain(settings_));
    }
    d.lastBlockClockMs = clock_->nowMs();
    pushHistories();

    // Display delays of the history rings.
    if (AnalysisSet* analysis = core_.analysis.get()) {
        const AppliedSettings& p = applied_;
        const auto L = static_cast<float>(chainLatency(settings_).stageDelay);
        const float f = std::max(1.0f, p.baseRate), s = std::max(1.0f, p.reducedRate);
        for (int r = 0; r < 6; ++r)
            analysis->ring(r).setDelay(static_cast<float>(p.frameworkOverlap) / f + L / s);
        for (int r : {6, 7, 8, 9, 17, 18}) analysis->ring(r).setDelay(0.0f);
        analysis->ring(19).setDelay((static_cast<float>(p.analysisOverlap / 2) + L) / s);
    }
    if (RdsData* rds = core_.rds.get()) rds->setRefreshStamp(0);
}

void HostInterface::publishResamplerStatus(bool active) {
    ResamplerStatus s = lastResamplerStatus_;
    s.active = active ? 1 : 0;
    hooks_->readResamplerStatus(s.values, s.counts);
    const ResamplerStatus& o = lastResamplerStatus_;
    const bool same = s.active == o.active && s.values[0] == o.values[0] && s.values[1] == o.values[1] &&
                      s.counts[0] == o.counts[0] && s.counts[1] == o.counts[1] && s.counts[2] == o.counts[2];
    if (same) return;
    lastResamplerStatus_ = s;
    resamplerStatus_.store(s);
}

int HostInterface::afterLoop(int sampleRate, int count) {
    Driver& d = driver_;
    // Display refresh credit, every 1024 samples at 44,100 Hz.
    if (d.displayFrames >= static_cast<int>(static_cast<int64_t>(sampleRate) * 1024 / 44100)) {
        float v = settings_.refreshSpeed;
        if (settings_.refreshAuto) v *= 1.0f - measuredLoad_.load(std::memory_order_relaxed);
        const float add = hooks_->displayHidden() ? v / 3.0f : v;
        // The display thread takes from it meanwhile.
        float acc = refreshAccumulator_.load(std::memory_order_relaxed);
        while (!refreshAccumulator_.compare_exchange_weak(acc, acc + add, std::memory_order_relaxed)) {
        }
        if (acc + add >= 1.0f) hooks_->wakeDisplayThread();
        d.displayFrames = 0;
    }
    control_.setServerWake(settings_.hostLatencySeconds, settings_.serverPlacement);
    control_.ask(HostControl::kWakeServers);

    // An empty block before the apply it asked for has not met the new
    // rate, geometry or delay yet: the block that applies them mutes.
    if (!d.applyPending) {
        // A deeper pipeline (a raised worker count) delays what a running
        // mute silences by as much: the mute grows by the added delay.
        const int latency = std::max(0, latencyFrames());
        if ((d.muteRemaining > 0 || d.mutedToEnd) && latency > d.latencySeen)
            d.muteRemaining = static_cast<int>(std::min<int64_t>(
                int64_t{d.muteRemaining} + int64_t{kDriverChannels} * (latency - d.latencySeen), INT32_MAX));
        d.latencySeen = latency;
        // Mute after a change of rate or quality (NaN counts as a change).
        if (sampleRate != d.muteSampleRate || !(settings_.quality == d.muteQuality)) {
            d.muteSampleRate = sampleRate;
            d.muteQuality = settings_.quality;
            d.muteRemaining = applied_.muteCount;
            d.flushPending = true;
        }
        // And from where the front took a new geometry while running (at the
        // apply, or later once its set-ups are made): the last old block and the
        // first new ones overlap out of step (a gap, or ring frames of a rotation
        // ago) until the first new block's overlap has been played.
        const BlockParams& now = core_.frameworkB().activeParams();
        if (now.hostLength != d.geometryLength || now.hostOverlap != d.geometryOverlap) {
            if (d.geometryLength > 0) {
                // The front may have taken it at any frame of this block (a
                // geometry waiting for its set-ups), the mute runs from the
                // block's start: this block's frames are added.
                const int64_t workers = pipelineWorkers();
                const int64_t frames = int64_t{d.geometryLength - d.geometryOverlap} +
                                       workers * now.hostHop() +
                                       std::max(d.geometryOverlap, now.hostOverlap) + stageDelayFrames_ +
                                       count / kDriverChannels;
                d.muteRemaining =
                    std::max<int64_t>(d.muteRemaining, std::min<int64_t>(2 * frames, INT32_MAX));
            }
            d.geometryLength = now.hostLength;
            d.geometryOverlap = now.hostOverlap;
        }
        // The whole delay, every worker's block in flight included: also that
        // of a geometry the front still runs while the new one waits for its
        // set-ups (the latency told is the new one's).
        if (d.flushPending) {
            d.flushPending = false;
            const int64_t running = int64_t{now.hostLength} - 1 +
                                    int64_t{pipelineWorkers() - 1} * now.hostHop() + stageDelayFrames_;
            const int64_t values =
                int64_t{kDriverChannels} * (std::max<int64_t>({0, latencyFrames(), running}) + 1);
            d.muteRemaining =
                static_cast<int>(std::max<int64_t>(d.muteRemaining, std::min<int64_t>(values, INT32_MAX)));
        }
    }
    const int muted = std::max(0, std::min(d.muteRemaining, count));
    d.muteRemaining -= muted;
    // An empty block changes nothing.
    if (count > 0) d.mutedToEnd = muted == count;
    if (d.pollFrames > sampleRate / 4) {
        d.pollFrames = 0;
        if (settings_.pollEnabled) {
            pollRequest_.store(true, std::memory_order_relaxed);
            hooks_->wakeDisplayThread();
        }
    }
    return muted;
}

}  // namespace brevant
