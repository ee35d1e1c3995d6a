/*
 * Turns the engine's stage settings into the text block the console prints. printStageReport takes
 * a snapshot with stageReportValues, formats it with stageReportText and hands the result to say;
 * the formatting step works on the snapshot alone and never touches the engine. gateThresholdText
 * and crossoverText stand apart from that path: they read the settings structure directly, field
 * by field with relaxed atomic loads, and return their text to the caller, empty when the stages
 * concerned are off.
 */
#include "hosts/console/stage_report.h"

#include <atomic>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <type_traits>

#include "hosts/console/console_text.h"

namespace brevant::console {

namespace {

// A float truncated toward zero, held to the int range (NaN is 0).
int truncated(float x) {
    // Must come first: NaN fails both range tests below and would reach the cast, which is
    // undefined for it.
    if (!(x == x)) return 0;
    // As a float this constant rounds up to 2^31. The largest float below it is 2147483520, so
    // whatever passes both tests fits an int.
    if (x >= 2147483647.0f) return INT_MAX;
    if (x <= -2147483648.0f) return INT_MIN;
    return static_cast<int>(x);
}

// Rounded half up, held to the int range.
int roundedHalfUp(double x) {
    // Halves go up on both sides of zero: 87.5 gives 88, -2.5 gives -2.
    const double r = std::floor(x + 0.5);
    if (!(r == r)) return 0;
    if (r >= 2147483647.0) return INT_MAX;
    if (r <= -2147483648.0) return INT_MIN;
    return static_cast<int>(r);
}

// Declared apart from its definition to carry the attribute, which lets the compiler check the
// arguments from the third on against the format, the second.
void append(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void append(std::string& out, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // vsnprintf returns the length the whole text would have had, which may exceed the buffer. A
    // piece of 512 characters or more is therefore cut to the 511 that were stored, and a negative
    // result (a formatting error) appends nothing.
    if (n > 0)
        out.append(text, static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : sizeof text - 1);
}

const char* onOff(bool on) {
    return on ? "ON" : "OFF";
}

}  // namespace

float targetLevelDb(float target) {
    const double ratio = static_cast<double>(target) / 43550.0;
    return static_cast<float>(6.0 * (std::log(ratio) / std::log(2.0) - 1.0));
}

// Gathers the report from three sources: the core's settings, the core's configuration and the
// engine's configuration values. Integer switches become bools here, so the text side tests plain
// flags only.
StageReportValues stageReportValues(ConsoleEngine& engine) {
    ProcessorCore& core = engine.core();
    const StageSettings& s = core.settings;
    const CoreConfig& c = core.config;
    // The FM transmitter switches live in the configuration values.
    const ConfigurationValues& fm = engine.configurationValues();
    StageReportValues v;
    v.declipper = s.declip.enabled;
    v.preAmplifier = c.preAmplifier;
    v.noiseGate = s.noiseGate.enabled;
    v.noiseGateLevel = s.noiseGateLevels.totalLevel;
    // The settings' band arrays are read from entry 1, the report's from 0: report band 0 is
    // settings band 1. The multiband limits and gains below shift the same way.
    for (size_t b = 0; b < v.noiseGateBands.size(); ++b)
        v.noiseGateBands[b] = s.noiseGateLevels.bandLevel[b + 1];
    v.azimuth = s.stereo.azimuthEnabled;
    v.azimuthValues = {s.stereo.azimuthLimit, s.stereo.azimuthSpeed};
    v.stereoBoost = s.stereo.boostEnabled;
    v.boostFactor = s.multiband10.widthFactor;
    v.boostLimit = s.multiband10.widthMaxRatio;
    v.reverbProtection = s.stereoBoost.reverbProtection;
    v.stereoImage = s.stereo.imageEnabled;
    v.agc = s.inputAgc.enabled;
    v.agcTarget = s.inputAgc.target;
    v.agcClip = s.inputAgc.peakCeiling1;
    v.agcBands = s.inputAgc.bands;
    v.fmProcessing = fm.fmTransmitter;
    // -1 stands for no FM pre-emphasis, because 0 is a valid choice: the text prints 0 as 50us and
    // any higher value as 75us.
    v.preEmphasis = fm.preEmphasize ? fm.preEmphasisTime : -1;
    v.deEmphasis = !fm.outputPreEmphasized;
    v.lossyProtection = c.preEmphasize != 0;
    v.lossyTimeUs = c.emphasisValue;
    v.multiband = s.multiband10.enabled;
    for (size_t b = 0; b < v.bandLimits.size(); ++b) {
        v.bandLimits[b] = s.multiband10.bandLevel[b + 1];
        v.equalize[b] = s.multiband10.bandGain[b + 1];
    }
    v.equalizerFlags = {s.multiband10.useBandGains, s.multiband10.gainsScaleLevels};
    v.bandpass = c.bandpassFilter != 0;
    v.bandpassLowHz = s.outputFilter.highpassHz;
    v.bandpassHighHz = s.outputFilter.lowpassHz;
    v.bassBoost = s.bassBoost.enabled;
    v.bassBoostFactor = s.bassBoost.strength;
    v.bassBoostLowHz = s.bassBoost.bandRampHz;
    v.bassBoostHighHz = s.bassBoost.bandLowpassHz;
    v.singleBand = s.singleband.enabled;
    v.singleBandAgcStyle = c.rmsStyle != 0;
    v.singleBandTarget = s.finalAgc.target;
    v.singleBandFactor = s.singleband.maxVolume;
    v.singleBandLimit = s.singleband.threshold;
    v.phaseRotation = s.phaseRotation.enabled;
    v.finalLimiter = s.finalLimiter.enabled;
    v.finalLimiterFactor = s.finalLimiter.preAmp;
    v.loudness = c.advancedClipper != 0;
    v.loudnessGain = c.clipperValue;
    v.hardLimit = s.bassBoost.hardLimitOutput;
    v.postAmplifier = c.postAmplifier;
    return v;
}

std::string stageReportText(const StageReportValues& v) {
    const std::string rule(76, '-');
    std::string out = rule + "\n";
    append(out, "DECLIPPER:      %s\n", onOff(v.declipper));
    append(out, "PRE AMP:       x%.2f\n", static_cast<double>(v.preAmplifier));

    out += "NOISE GATE:     ";
    if (v.noiseGate) {
        double t[7];
        // The threshold shown is the total level times the band's own factor: 2.0 and 0.5 print as
        // 1.0%.
        for (size_t b = 0; b < 7; ++b) t[b] = static_cast<double>(v.noiseGateLevel * v.noiseGateBands[b]);
        append(out, "ON  remove below: %4.1f%% %4.1f%% %4.1f%% %4.1f%% %4.1f%% %4.1f%% %4.1f%%\n", t[0], t[1],
               t[2], t[3], t[4], t[5], t[6]);
    } else {
        out += "OFF\n";
    }

    out += "STEREO:         ";
    // Azimuth needs its limit and speed above zero as well as its switch; with either at 0 the
    // report says No_AZIMUTH even though the switch is on.
    out += v.azimuth && v.azimuthValues[0] > 0.0f && v.azimuthValues[1] > 0.0f ? "AZIMUTH, " : "No_AZIMUTH, ";
    if (v.stereoBoost)
        append(out, "BOOST x%.2f <x%.2f %s, ", static_cast<double>(v.boostFactor),
               static_cast<double>(v.boostLimit), v.reverbProtection ? "ReverbProtect" : "NoReverbProtect");
    else
        out += "No_BOOST, ";
    out += v.stereoImage ? "ST.IMAGE\n" : "No_STIMAGE\n";

    out += "AGC:            ";
    if (v.agc)
        append(out, "ON  target: %d (%.2f dB RMS), clip: %d%% (%d bands)\n", truncated(v.agcTarget),
               static_cast<double>(targetLevelDb(v.agcTarget)),
               roundedHalfUp(static_cast<double>(v.agcClip) * 100.0), v.agcBands);
    else
        out += "OFF\n";

    // Decides two lines: PRE-EMPHASIS here, and DE-EMPHASIS near the end, which can only be ON
    // while this holds.
    const bool fmEmphasis = v.fmProcessing && v.preEmphasis >= 0;
    out += "PRE-EMPHASIS:   ";
    // FM emphasis takes precedence: when lossy protection is on too, its time is not reported.
    if (fmEmphasis)
        append(out, "ON  %s\n", v.preEmphasis == 0 ? "50us (FM Europe)" : "75us (FM US)");
    else if (v.lossyProtection)
        append(out, "ON  %dus (lossy compression protection)\n", truncated(v.lossyTimeUs));
    else
        out += "OFF\n";

    out += "MULTIBAND:      ";
    if (v.multiband) {
        int l[10];
        for (size_t b = 0; b < 10; ++b) l[b] = truncated(v.bandLimits[b]);
        append(out, "ON  limit:%5d%5d%5d%5d%5d%5d%5d%5d%5d%5d\n", l[0], l[1], l[2], l[3], l[4], l[5], l[6],
               l[7], l[8], l[9]);
        // The gains get a line only when both flags are set; otherwise the limits stand alone.
        if (v.equalizerFlags[0] && v.equalizerFlags[1]) {
            double e[10];
            for (size_t b = 0; b < 10; ++b) e[b] = static_cast<double>(v.equalize[b]);
            append(out, "                 equalize:%5.2f%5.2f%5.2f%5.2f%5.2f%5.2f%5.2f%5.2f%5.2f%5.2f\n",
                   e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7], e[8], e[9]);
        }
    } else {
        out += "OFF\n";
    }

    out += "BANDPASS:       ";
    if (v.bandpass)
        append(out, "ON  %d-%d Hz\n", truncated(v.bandpassLowHz), truncated(v.bandpassHighHz));
    else
        out += "OFF\n";

    out += "BASS BOOST:     ";
    if (v.bassBoost)
        append(out, "ON  x%.2f (%d-%d Hz)\n", static_cast<double>(v.bassBoostFactor),
               truncated(v.bassBoostLowHz), truncated(v.bassBoostHighHz));
    else
        out += "OFF\n";

    out += "SINGLE BAND:    ";
    // AGC style replaces the factor and limit with a target, so those two are shown only without
    // it.
    if (!v.singleBand)
        out += "OFF\n";
    else if (v.singleBandAgcStyle)
        append(out, "ON  target: %d (%.2f dB RMS, AGC style)\n", truncated(v.singleBandTarget),
               static_cast<double>(targetLevelDb(v.singleBandTarget)));
    else
        append(out, "ON  x%.2f limit: %d\n", static_cast<double>(v.singleBandFactor), v.singleBandLimit);

    append(out, "PHASE ROTATION: %s\n", onOff(v.phaseRotation));
    out += "FINAL LIMITER:  ";
    if (v.finalLimiter)
        append(out, "ON  x%.2f\n", static_cast<double>(v.finalLimiterFactor));
    else
        out += "OFF\n";
    out += "LOUDNESS:       ";
    // The gain is held as the amount above unity: 0.5 prints as x1.50.
    if (v.loudness)
        append(out, "ON  x%4.2f\n", static_cast<double>(v.loudnessGain + 1.0f));
    else
        out += "OFF\n";
    append(out, "HARD LIMIT:     %s\n", onOff(v.hardLimit));
    append(out, "DE-EMPHASIS:    %s\n", onOff(fmEmphasis && v.deEmphasis));
    append(out, "POST AMP:      x%.2f\n", static_cast<double>(v.postAmplifier));
    out += rule + "\n\n";
    return out;
}

// Prints bandLevel of noiseGate itself, entries 1 to 7, not the level products the stage report
// shows. Each load is atomic on its own but relaxed, so a line may mix values from before and
// after a concurrent change.
std::string gateThresholdText(const StageSettings& s) {
    if (!std::atomic_ref<const bool>(s.noiseGate.enabled).load(std::memory_order_relaxed)) return "";
    std::string out = "NOISE GATE THRESHOLDS:";
    for (size_t b = 1; b <= 7; ++b)
        append(out, " %.2f",
               static_cast<double>(
                   std::atomic_ref<const float>(s.noiseGate.bandLevel[b]).load(std::memory_order_relaxed)));
    out += "\n";
    return out;
}

std::string crossoverText(const StageSettings& s) {
    // Strips the reference and const that decltype yields for the parameter, then adds const back,
    // so one lambda serves the bool, integer and float fields.
    const auto load = [](const auto& field) {
        return std::atomic_ref<const std::remove_cvref_t<decltype(field)>>(field).load(
            std::memory_order_relaxed);
    };
    std::string out;
    if (load(s.multiband3.enabled) != 0) {
        // Loaded once, so that the range check and the loop bound rest on the same value even if
        // the field changes meanwhile.
        const int32_t n = load(s.multiband3.bandCount);
        // Held to 1..9, which keeps the index below within 0..8: a count of 0 or less prints one
        // entry, 12 prints nine. Entries start at 0 here, unlike the noise gate's.
        const size_t used = n < 1 ? 1 : n > 9 ? 9 : static_cast<size_t>(n);
        out += "MULTIBAND 3 CROSSOVERS:";
        for (size_t b = 0; b < used; ++b)
            append(out, " %.0f", static_cast<double>(load(s.multiband3.centreHz[b])));
        out += "\n";
    }
    // Independent of the block above: the result may hold either line, both or neither.
    if (load(s.stereoDelay.enabled))
        append(out, "STEREO DELAY BANDPASS: highpass %.0f-%.0f Hz, lowpass %.0f-%.0f Hz\n",
               static_cast<double>(load(s.stereoDelay.hpFrom)), static_cast<double>(load(s.stereoDelay.hpTo)),
               static_cast<double>(load(s.stereoDelay.lpFrom)),
               static_cast<double>(load(s.stereoDelay.lpTo)));
    return out;
}

void printStageReport(ConsoleEngine& engine) {
    // The temporary string lives until the end of this statement, so the pointer is valid for the
    // duration of the call only.
    say(stageReportText(stageReportValues(engine)).c_str());
}

}  // namespace brevant::console
