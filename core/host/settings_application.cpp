#include "core/host/settings_application.h"

#include <algorithm>
#include <cmath>

#include "core/host/chain_latency.h"
#include "core/sca_generator.h"
#include "dsp/mpx/mpx.h"

namespace brevant {

namespace {

// The output rates that carry RDS (57 kHz), the pilot and SCA subcarriers
// (the oversampling to kMultiplexRate makes room for them).
constexpr float kRdsRate = 120000.0f;
constexpr float kPilotRate = 38000.0f;
constexpr float kScaRate = 150000.0f;

bool differs(float a, float b) {
    return !(a == b);  // NaN counts as a change
}

}  // namespace

void reducedGeometry(int exponent, float baseRate, bool ignoreHighs, float target, float& reducedRate,
                     int32_t& blockLength) {
    const int64_t N = int64_t{1} << std::clamp(exponent, kMinBlockExponent, kMaxBlockExponent);
    // A rate past any host's (or not a number) is no rate: converted, it would overflow.
    const int64_t F = baseRate > 0.0f && baseRate < 1e9f ? static_cast<int64_t>(baseRate) : 0;
    if (!ignoreHighs || F <= 0) {
        reducedRate = baseRate;
        blockLength = static_cast<int32_t>(N);
        return;
    }
    const int64_t L = N * F;
    const float start = std::max(target, static_cast<float>(F) * 0.6666667f);
    // Compared before the conversion: a cut-off beyond the int64 range is no rate.
    int64_t S = !std::isfinite(start) || !(start < static_cast<float>(F))
                    ? F
                    : std::max<int64_t>(1, static_cast<int64_t>(start));
    while (S < F && (L % S != 0 || (L / S) % 32 != 0)) ++S;
    S = std::min(S, F);
    reducedRate = static_cast<float>(S);
    blockLength = static_cast<int32_t>(L / S);
}

void reducedRateTarget(const HostSettings& s, const RunFlags& f, bool compositeClipActive, bool& ignoreHighs,
                       float& target) {
    float cutoff = s.ignoreHighsHz;
    if (s.ignoreHighsAuto) {
        const float floor = compositeClipActive && (f.stereoOn || f.rdsOn) ? 19200.0f : 16000.0f;
        cutoff = std::max(s.outputLowpassHz + 1000.0f, floor);
    }
    target = 2.0f * cutoff;
    // The SCA subcarriers are generated at the output rate, scaSteps per
    // host frame, and reach the multiplex one per new sample: only the
    // unreduced geometry carries them (I x S = B); a reduced multiplex
    // (4 S, ~128 kHz at a 16 kHz cut-off) has no room above 64 kHz.
    ignoreHighs = s.ignoreHighs && !(s.fmOn && (f.sca1Active || f.sca2Active));
}

ChainRates chainRates(const HostSettings& s, float hostRate, const RunFlags& f, bool compositeClipActive) {
    ChainRates r;
    if (!(hostRate > 0.0f) || !std::isfinite(hostRate)) return r;
    r.multiplier = hostRateFactor(hostRate);
    r.baseRate = hostRate / static_cast<float>(r.multiplier);
    bool ignoreHighs = false;
    float target = 0.0f;
    reducedRateTarget(s, f, compositeClipActive, ignoreHighs, target);
    int32_t blockLength = 0;
    reducedGeometry(s.latencyExponent, r.baseRate, ignoreHighs, target, r.reducedRate, blockLength);
    return r;
}

void deriveSettings(const HostSettings& s, const RunFlags& f, const ApplyInputs& in, ApplyState& st,
                    AppliedSettings& out) {
    const float x = in.hostRate;
    const bool fa = s.fmOn || f.amOnly;
    out.frameworkReset = false;
    if (!(x > 0.0f) || !std::isfinite(x)) {
        // Not ready: the inverse rates and the geometry stay.
        out.mpxOversampling = 1;
        return;
    }

    // Exponent and cut-off.
    const int E = std::clamp(s.latencyExponent, kMinBlockExponent, kMaxBlockExponent);
    out.latencyExponent = E;
    out.lowLatency = E < 12;
    bool ignoreHighs = false;
    float target = 0.0f;
    reducedRateTarget(s, f, out.compositeClipActive, ignoreHighs, target);
    const int channels = std::clamp(in.channels, 1, kMaxChannels);

    // Change test.
    bool changed = differs(s.quality, st.keyQuality) || E != st.keyExponent || channels != st.keyChannels ||
                   differs(x, st.keyRate) || static_cast<int>(ignoreHighs) != st.geoIgnoreHighs ||
                   (ignoreHighs && differs(target, st.geoTarget));
    if (changed) {
        st.keyQuality = s.quality;
        st.keyExponent = E;
        st.keyChannels = channels;
        st.keyRate = x;
    }
    st.geometryChanged = changed;
    out.multicore = in.multicoreSwitch && s.multicore;

    // Rates.  The multiplex is made at four times the base rate, so its
    // factor also covers the base rate's: at 120-126 kHz (base rate x / 2)
    // a factor of 1 would reach the multiplex rate but give the block two.
    const int D = hostRateFactor(x);
    int O = 1;
    if (s.fmOn && f.mpxOutputAvailable && !in.slot0HasChannels) {
        while ((static_cast<float>(O) * x < kMultiplexRate || O * D < 4) && O <= 4) O *= 2;
        if (O > 4) O = 1;
    }
    out.mpxOversampling = O;
    out.mpxRate = static_cast<float>(O) * x;
    out.outputRate = fa && f.mpxOutputAvailable ? out.mpxRate : x;
    out.rateMultiplier = D;
    out.baseRate = x / static_cast<float>(D);
    out.hostRateInverse = 1.0f / x;
    out.outputRateInverse = 1.0f / out.outputRate;
    const int I = std::min(O * D, 4);
    out.processingMultiplier = I;
    out.processingRatio = static_cast<float>(I) / static_cast<float>(D);
    out.processingRate = static_cast<float>(I) * out.baseRate;

    // Reduced-rate geometry, cached.
    const auto Fint = static_cast<int64_t>(out.baseRate);
    if (static_cast<int>(ignoreHighs) != st.geoIgnoreHighs || E != st.geoExponent || Fint != st.geoBaseRate ||
        differs(target, st.geoTarget)) {
        st.geoIgnoreHighs = ignoreHighs;
        st.geoExponent = E;
        st.geoBaseRate = Fint;
        st.geoTarget = target;
        reducedGeometry(E, out.baseRate, ignoreHighs, target, st.geoReducedRate, st.geoBlockLength);
    }
    const float S = st.geoReducedRate;
    out.reducedRate = S;
    out.reducedRatio = S / out.baseRate;
    out.reducedOutputRate = out.outputRate * S / out.baseRate;

    // Overlap and the framework's record: the framework geometry does the
    // overlap search; the processing multiplier is this apply's.
    // SCA band limits: carrier +- (250 Hz + deviation); the modulators and
    // filters run at the reduced output rate.
    const float carriers[2] = {s.sca1Carrier, s.sca2Carrier};
    for (int k = 0; k < 2; ++k) {
        out.scaBands[k].lowerEdge = scaLowerEdge(carriers[k], s.scaDeviation);
        out.scaBands[k].upperEdge = scaUpperEdge(carriers[k], s.scaDeviation);
    }
    out.scaDeviation = s.scaDeviation;

    const float q = std::isfinite(s.quality) ? std::clamp(s.quality, 0.0f, 1.0f) : 1.0f;
    BlockParams p = computeBlockParams(E, q, x, S, false, channels);
    p.multiplexFactor = I;
    p.oversampledRate = out.baseRate * static_cast<float>(I);
    normalizeBlockParams(p);
    out.params = p;
    out.analysisLength = p.processingLength;
    out.analysisOverlap = p.processingOverlap;
    out.analysisHop = p.processingLength - p.processingOverlap;
    out.frameworkBlockLength = p.chainLength;
    out.frameworkOverlap = p.chainOverlap;
    out.frameworkHop = p.chainLength - p.chainOverlap;
    out.hopValues = out.frameworkHop * channels;
    out.hopValuesHost = out.hopValues * D;

    // Chain steps and rate.
    const bool fmPreActive = s.fmPreemphasis && s.fmPreemphasisTime >= 0;
    out.chainSteps = f.fmPlainPath && !f.mpxEncoding && fmPreActive ? st.lastProcessingRatio : 1.0f;
    out.chainRate = (f.fmPlainPath ? out.processingRate : out.outputRate) / out.chainSteps;
    out.stereoBoostProcessing = s.stereoSection && s.boost && !f.boostProtection;

    // Composite clip latch.
    if (changed || in.environmentApply || static_cast<int>(out.lowLatency) != st.lastLowLatency) {
        st.lastLowLatency = out.lowLatency;
        if (!f.compositeClipRequested) out.compositeClipActive = false;
    }

    // Subcarrier level budget.  Levels from a file are held to their sizes'
    // ranges as the multiplex makes them: a negative one makes an inverted
    // subcarrier of its size, which takes its share too.
    float sum = 0.0f;
    if (s.fmOn) {
        const float B = out.outputRate;
        const bool force = s.forceComposite;
        if (f.rdsOn && (B >= kRdsRate || force)) sum += std::fabs(Mpx::rdsLevelOf(s.rdsVolume)) * 0.01f;
        if (f.stereoOn && (B >= kPilotRate || force))
            sum += (s.pilotOff ? 0.0f : std::fabs(Mpx::pilotLevelOf(s.pilotVolume))) * 0.01f;
        // A subcarrier whose band reaches half the multiplex rate is not
        // generated, so it takes no share.
        auto fits = [&](int k) { return scaBandFits(out.scaBands[k].upperEdge, B); };
        if (s.sca1 && (B >= kScaRate || force) && fits(0))
            sum += std::fabs(Mpx::scaLevelOf(s.sca1Level)) * 0.01f;
        if (s.sca2 && (B >= kScaRate || force) && fits(1))
            sum += std::fabs(Mpx::scaLevelOf(s.sca2Level)) * 0.01f;
    }
    // Subcarriers of 100 % or more leave no main channel (never an inverted one).
    out.mainChannelGain = std::isfinite(sum) ? std::clamp(1.0f - sum, 0.0f, 1.0f) : 0.0f;

    // Latency in interleaved values (two per stereo frame).
    int64_t v = 2 * static_cast<int64_t>(out.frameworkBlockLength);
    v += 2 * static_cast<int64_t>(chainLatency(s).stageDelay);
    if (D >= 2) v *= D;
    v = std::min<int64_t>(v, INT32_MAX);
    out.latencyValues = static_cast<int32_t>(v);
    out.muteCount = v < 3 ? 2 : static_cast<int32_t>(v);

    // Output-path switches.
    const int sel = s.signalSelection;
    const bool H = sel >= 3 && sel <= 6;
    const bool Pe = s.fmOn && fmPreActive && f.mpxEncoding;
    const bool Pd = s.fmOn && fmPreActive && !f.mpxEncoding;
    const bool Ae = f.amOnly && s.nrscPreemphasis && f.amPreemphasisOut;
    const bool Ad = f.amOnly && s.nrscPreemphasis && !f.amPreemphasisOut;
    OutputSwitches& o = out.out;
    o.mpxToOutputDevice = fa && f.mpxOutputAvailable && H && (Pe || Ae);
    o.preemphasisPath = Pd || Ad || f.lossyOptimisation;
    o.transmitterPath = s.fmOn || s.amOn;
    o.mpxGenerate = s.fmOn;
    o.mpxGenerate4x = s.fmOn && I == 4;
    o.rdsFullRate =
        f.rdsOn && !(f.stereoOn && f.pilotAltMode) && (out.outputRate >= kRdsRate || s.forceComposite);
    o.compositeOverdrive4x =
        s.fmOn && (f.stereoOn || f.rdsOn) && s.compositeOverdrive > 1.01f && o.mpxGenerate4x;
    o.noMpxOutput = !(fa && f.mpxOutputAvailable);
    o.processedToHost = H;
    o.preemphasisInMpx = Pe || Ae;
    o.silentToHost = sel == 0 || sel == 1;

    // Framework reset marker.
    if (changed || D != st.lastRateMultiplier || out.frameworkHop != st.lastFrameworkHop) {
        st.lastRateMultiplier = D;
        st.lastFrameworkHop = out.frameworkHop;
        out.frameworkReset = true;
    }
    st.lastProcessingRatio = out.processingRatio;
}

RateRatio rdsTrackerRatio(float rdsRate, float hostRate) {
    if (!(rdsRate > 0.0f) || !(hostRate > 0.0f)) return {};
    const double ratio = static_cast<double>(rdsRate) / static_cast<double>(hostRate);
    for (int32_t d = 1; d <= 64; ++d) {
        const double m = std::round(ratio * d);
        if (m >= 1.0 && m <= 1024.0 && std::fabs(m / d - ratio) <= 1e-6 * ratio)
            return {static_cast<int32_t>(m), d};
    }
    return {};
}

Bs412Feed bs412Feed(const HostSettings& s) {
    Bs412Feed feed;
    const bool composite =
        s.fmPreOut || s.stereoEncoder || (s.rdsEncoder && !(s.stereoEncoder && s.polarStereo));
    const bool rdsOnly = s.rdsEncoder && !s.stereoEncoder;
    feed.meterOn = s.fmOn && s.bs412;
    feed.atMeterRing = s.fmPreemphasis && s.fmPreemphasisTime >= 0 && !composite;
    feed.stereo = s.fmOn && (feed.atMeterRing || (!s.stereoEncoder && !rdsOnly));
    return feed;
}

Bs412Feed deriveBs412(const HostSettings& s, const RunFlags& f, const AppliedSettings& applied,
                      float hostRate, BS412Settings& out) {
    out.referenceLevel = f.deviationTarget;
    out.audioTarget = f.mainDeviation;
    out.mainTarget = f.dynamicsDeviation;
    out.deEsserFactor = f.deEsserLevel;
    out.deBasserFactor = f.deBasserLevel;
    const Bs412Feed feed = bs412Feed(s);
    // The monitor ring carries the multiplex rate, the meter ring the host's.
    out.mpxRate = feed.meterOn ? (feed.atMeterRing ? hostRate : applied.mpxRate) : -1.0f;
    return feed;
}

}  // namespace brevant
