// The verbose stage report: one line per main stage, read from the
// engine's working settings after the settings were chosen.
#pragma once

#include <array>
#include <string>

#include "hosts/console/console_settings.h"

namespace brevant::console {

// What the report shows, as the engine holds it.
struct StageReportValues {
    bool declipper = false;
    float preAmplifier = 1.0f;
    bool noiseGate = false;
    float noiseGateLevel = 1.0f;            // common level
    std::array<float, 7> noiseGateBands{};  // thresholds of bands 1-7
    bool azimuth = false;
    std::array<float, 2> azimuthValues{};  // limit and change speed
    bool stereoBoost = false;
    float boostFactor = 1.0f;
    float boostLimit = 1.0f;
    bool reverbProtection = false;
    bool stereoImage = false;
    bool agc = false;
    float agcTarget = 0.0f;
    float agcClip = 0.0f;
    int agcBands = 0;
    bool fmProcessing = false;
    int preEmphasis = -1;  // below 0 none, 0 50 us, else 75 us
    bool deEmphasis = false;
    bool lossyProtection = false;
    float lossyTimeUs = 0.0f;
    bool multiband = false;
    std::array<float, 10> bandLimits{};
    std::array<bool, 2> equalizerFlags{};
    std::array<float, 10> equalize{};
    bool bandpass = false;
    float bandpassLowHz = 0.0f;
    float bandpassHighHz = 0.0f;
    bool bassBoost = false;
    float bassBoostFactor = 1.0f;
    float bassBoostLowHz = 0.0f;
    float bassBoostHighHz = 0.0f;
    bool singleBand = false;
    bool singleBandAgcStyle = false;
    float singleBandTarget = 0.0f;
    float singleBandFactor = 1.0f;
    int singleBandLimit = 0;
    bool phaseRotation = false;
    bool finalLimiter = false;
    float finalLimiterFactor = 1.0f;
    bool loudness = false;
    float loudnessGain = 0.0f;  // factor minus 1
    bool hardLimit = false;
    float postAmplifier = 1.0f;
};

StageReportValues stageReportValues(ConsoleEngine& engine);
// The report's text, framing lines included.
std::string stageReportText(const StageReportValues& v);
// Level of a target on the report's dB scale.
float targetLevelDb(float target);

// Writes the report to standard error.
void printStageReport(ConsoleEngine& engine);
// The noise gate's band thresholds the passes derived (sample units), one
// line; empty while the gate is off.
std::string gateThresholdText(const StageSettings& s);
// The crossovers of the third multiband compressor (the bands in use) and
// the stereo delay's filter corners, in Hz; a line only for a block that is on.
std::string crossoverText(const StageSettings& s);

}  // namespace brevant::console
