// The working values of a core: the configuration, output and FM values and
// the engine's state flags that parameters and the settings application
// share.  Each is written on the instance thread (resets, the store pass)
// and read by the block driver at its apply points.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/threads/affinity.h"
#include "platform/threads/relaxed.h"

namespace brevant {

// 64 thread places, each a packed (code, mask) setting.
struct CpuAffinityTable {
    static constexpr int kPlaces = 64;
    std::array<Relaxed<int64_t>, kPlaces> entries;

    CpuAffinityTable() {
        for (auto& e : entries) e = AffinitySetting{}.packed();
    }
    AffinitySetting at(int place) const {
        return AffinitySetting::from_packed(entries[static_cast<size_t>(place)]);
    }
};

// The UECP server's settings record, shared with the server (36 bytes in
// all).  The catalogue writes every field but `connected`, which the server
// sets while a client is connected.
struct UecpLink {
    Relaxed<int32_t> enabled{0};          // "Enable UECP"
    Relaxed<int32_t> mode{0};             // 0 binary frames, 1 text commands
    Relaxed<int32_t> port{4001};          // "UECP Port"
    Relaxed<int32_t> specificAddress{0};  // the page's switch; the filters act whatever it is
    Relaxed<int32_t> encoderAddress{0};   // 0..63
    Relaxed<int32_t> siteAddress{0};      // 0..1023
    Relaxed<int32_t> psn{0};              // 0: any
    Relaxed<int32_t> dsn{0};              // 0: any
    Relaxed<uint8_t> restoreOnClose{0};   // stored RDS values back when a client leaves
    Relaxed<uint8_t> connected{0};
};

// Cut-offs of the three band filters of the RDS clock tracker (the filters
// come with the tracker).
struct ClockTrackerBands {
    float highHz[3] = {59500.0f, 2475.0f, 4750.0f};
    float lowHz[3] = {54500.0f, 2275.0f, 0.0f};
};

// The core's working values, grouped by feature.  A value that a configuration
// setting writes starts at the default that setting lists (the catalogue reads
// it back as its default).
struct CoreConfig {
    // ---- stream and block size ---------------------------------------------
    Relaxed<int32_t> sampleRate{44100};
    Relaxed<float> sampleRateF{44100.0f};  // the same rate as a float
    Relaxed<int32_t> blockExponent{12};    // blocks of 2^n samples
    Relaxed<float> blockScale{1.0f};

    // ---- whole-engine switches and modes ------------------------------------
    Relaxed<uint8_t> bypass{0};               // "BYPASS", GlobByps
    Relaxed<int32_t> operatingMode{1};        // "Operating mode"
    Relaxed<int32_t> activePreset{-1};        // "Preset active"
    Relaxed<uint8_t> dualProcessingHack{0};   // "HACK: LowLatencyDualProcessingHack"
    Relaxed<uint8_t> deprecatedShown{0};      // "Show deprecated settings"
    Relaxed<uint8_t> hearButtons{1};          // "Enable Hear and Difference/Monitor buttons"
    Relaxed<uint8_t> stereoEnabled{1};        // the stereo section's "Enabled"
    Relaxed<uint8_t> allPhaseEffects{1};      // "All phase effects"
    Relaxed<uint8_t> allBassHighs{1};         // "All bass/highs effects Enabled"
    Relaxed<uint8_t> saveSettingsOnClose{0};  // the windows save the settings when they close

    // ---- signal path: filters, placements, emphasis, levels, clipping -------
    // reset_defaults restores these on every call.
    Relaxed<uint8_t> filterBeforeProcessing{0};  // "Filter before processing"
    Relaxed<uint8_t> atStartOfProcessing{0};     // "At start of processing"
    Relaxed<uint8_t> postFilterAvoidDc{0};       // "Post filter to avoid DC offset"
    Relaxed<uint8_t> reducePostFilterArtifacts{0};
    Relaxed<uint8_t> bandpassFilter{0};  // "Bandpass filter"
    Relaxed<uint8_t> outputFilterSwitch{0};
    Relaxed<uint8_t> preLowpassSwitch{0};
    Relaxed<uint8_t> removeDc{0};  // "Remove DC"
    Relaxed<uint8_t> afterRemoveDc{0};
    Relaxed<uint8_t> afterDeclipper{0};  // "After Declipper"
    Relaxed<uint8_t> outputPathSwitch{0};
    Relaxed<uint8_t> preEmphasize{0};  // "Pre-emphasize"
    Relaxed<float> emphasisValue{0.0f};
    Relaxed<uint8_t> extraFmEmphasis{0};  // "Extra FM pre/de-emphasis"
    Relaxed<float> fmPreEmphasis{0.0f};
    Relaxed<float> preAmplifier{0.0f};           // "Pre amplifier"
    Relaxed<float> postAmplifier{0.0f};          // "Post amplifier"
    Relaxed<float> outputLevel{0.0f};            // "Output level", MainPosP
    Relaxed<float> relativeNonFmLoudness{0.0f};  // "Relative non-FM loudness"
    Relaxed<uint8_t> rmsStyle{0};                // "RMS style"
    Relaxed<uint8_t> advancedClipper{0};         // "Advanced Clipper"
    Relaxed<float> clipperValue{0.0f};
    Relaxed<uint8_t> oversampledLimiting{0};    // "Oversampled limiting and clipping"
    Relaxed<float> fmCompositeOverdrive{0.0f};  // "FM composite limiter overdrive"
    Relaxed<uint8_t> stateFlag{0};
    Relaxed<uint8_t> pollStsEnabled{0};  // "Poll STS Enabled"
    // The stand-alone program's watchdog and priority.
    Relaxed<uint8_t> watchdogTimeouts{0};         // WAT_SC
    Relaxed<uint8_t> watchdogRestart{0};          // WAT_RES
    Relaxed<uint8_t> watchdogRestartTimeouts{0};  // WAT_RESC
    Relaxed<int32_t> processPriority{0};          // GlobPrio: 0 normal, 1 high, 2 realtime
    // The stand-alone program's low-latency output: its block exponent
    // (VAVILate, 7 or 8) and its worker count (GlobTHRD, 1 or 2), limited
    // where the low-latency entry reads them.
    Relaxed<int32_t> lowLatencyExponent{7};
    Relaxed<int32_t> lowLatencyWorkers{1};
    // The stand-alone program's analysers of a received FM multiplex.
    Relaxed<uint8_t> fmAnalyserOn[2] = {0, 0};        // FmAnalys
    Relaxed<uint8_t> fmDemodulate{1};                 // FmAnalDe
    Relaxed<int32_t> fmAnalyserInput[2] = {1, 2};     // FmAnalIn: 1 the main input
    Relaxed<int32_t> fmMonitor{0};                    // FmAnalQU: 0 stereo, 1 difference, else quadrature
    Relaxed<double> fmPilotOffset[2] = {0.04, 0.04};  // FmAnalOf (samples)
    Relaxed<int32_t> fmListenTo{0};                   // FmAnalLT
    // Set by the analyser display while it shows both analysers.
    Relaxed<uint8_t> fmTwoAnalysers{0};
    // An analyser's audio replaces the input (the block entry writes it).
    Relaxed<uint8_t> fmAnalyserActive{0};
    Relaxed<uint8_t> secondInputTilt{0};  // ScI2TiEn

    // ---- FM transmitter: pilot, calibration, tilt corrections, SCA, lowpass --
    Relaxed<uint8_t> pilotMode{0};
    Relaxed<uint8_t> pilotOn{1};
    Relaxed<float> pilotHz{19000.0f};
    // reset_defaults restores these with the devices only.
    Relaxed<uint8_t> fmCalibration{0};  // FmCaEnab
    Relaxed<uint8_t> inputTilt{0};
    Relaxed<uint8_t> afterInputTilt{0};
    Relaxed<uint8_t> fmTilt{0};
    Relaxed<uint8_t> scaEnabled[2] = {0, 0};  // "SCA Channel 1/2 Enabled"
    Relaxed<uint8_t> scaDeviceByte{0};
    Relaxed<float> scaVolume[2] = {0.0f, 0.0f};
    Relaxed<float> scaLowpass{0.0f};
    // reset_defaults restores the frequencies on every call.
    Relaxed<float> scaFrequency[2] = {0.0f, 0.0f};
    Relaxed<int32_t> preEmphasisTime{0};  // "Pre-emphasis time" (option)
    Relaxed<uint8_t> viewRf{0};           // "View RF output"
    Relaxed<uint8_t> forceComposite{0};   // "Force generate Composite even if no output"
    Relaxed<uint8_t> asymmetryAlsoFm{0};  // "Use asymmetry settings also for FM"
    ClockTrackerBands clockBands;

    // ---- CPU, worker threads, display refresh ---------------------------------
    Relaxed<uint8_t> moreThanOneCpu{0};  // from the CPU count at environment set-up
    Relaxed<uint8_t> moreThanTwoCpus{0};
    Relaxed<uint8_t> refreshAuto{0};       // GlobRefA
    Relaxed<uint8_t> multicore{1};         // "Allow multicore processing (new)"
    Relaxed<int32_t> threads{1};           // "CPU threads"
    Relaxed<float> quality{1.0f};          // "Quality (CPU load)"
    Relaxed<float> refreshSpeed{1.0f};     // "Display refresh speed (CPU load)"
    Relaxed<uint8_t> ignoreHighs{0};       // "Ignore high frequencies"
    Relaxed<uint8_t> ignoreHighsAuto{1};   // "Automatic frequency"
    Relaxed<float> ignoreAbove{19000.0f};  // "Frequency" (Hz; the element is an int)
    // Start values of the displays' animation (from the core's generator) and its two rates.
    Relaxed<float> randomStart[2] = {0.0f, 0.0f};
    Relaxed<double> rates[2] = {0.04, 0.04};

    // ---- plug-in host, inputs and display synchronisation ---------------------
    Relaxed<uint8_t> cleanBufferAtNewTrack{0};  // GlobWinE
    Relaxed<float> newTrackGap{1.0f};           // GlobWinT
    Relaxed<float> externalDelay{0.0f};         // GlobDSyT
    Relaxed<uint8_t> syncWithFmOutput{1};       // "Synchronize display with audio: FM Output"
    Relaxed<int32_t> displaySync{1};            // "Synchronize display with"
    Relaxed<float> inputGain{1.0f};             // ScInGain
    Relaxed<float> inputBalance{1.0f};          // ScInGaiB
    Relaxed<float> secondInputGain{1.0f};       // ScInGai2
    Relaxed<float> pluginOutputLevel{1.0f};     // "Plug-in output level"
    Relaxed<int32_t> signalSelection{0};        // "Signal selection" / "Send to host"
    Relaxed<uint8_t> useSignalSelection{0};     // routing by the signal selection
    // The stand-alone program's normal output cannot follow the FM output's clock.
    Relaxed<uint8_t> outputSyncUnavailable{0};
    // The composite signal is needed: the FM output's slot is wanted or
    // generating it is forced (each settings application sets it).
    Relaxed<uint8_t> compositeNeeded{0};
    // The backup input: [0] threshold level, [1] minimum silence (s); [2], [3]
    // are read by nothing yet.
    float measurement[4] = {0.25f, 65.0f, 1.0f, 0.1f};

    // ---- warning boxes ---------------------------------------------------------
    // The remembered answers ("Don't show ... again"), in the order the
    // configuration section creates their hidden settings (236, 495, 417 ...).
    Relaxed<uint8_t> warningAnswers[20] = {0, 1};

    // ---- web remote --------------------------------------------------------------
    Relaxed<uint8_t> webEnabled{0};  // "Enable web interface"
    Relaxed<int32_t> webRemotePort{8080};
    Relaxed<uint8_t> webSmallButtons{0};  // "Small buttons"
    char allowList[1024] = {};            // address allow-list

    // ---- environment: profile, module and ini names (init_environment) --------
    char profileCopy[256] = {};  // the user profile folder
    char moduleFileName[260] = {};
    char moduleBaseName[260] = {};
    const char* iniBaseName = nullptr;
    uint8_t iniNamedAfterModule = 0;
    Relaxed<uint8_t> environmentReady{0};
    // The flavour of the program as five bytes (the plug-in: 0, 0, 0, 0, 1);
    // the catalogue takes its flavour as an argument instead.
    Relaxed<uint8_t> buildFlags[5] = {0, 0, 0, 0, 1};

    // ---- two rings of ten millisecond stamps and two counters -------------------
    int64_t timeStamps[2][10] = {};
    int32_t timeStampIndex[2] = {0, 0};
    int32_t timeStampCount[2] = {0, 0};
    Relaxed<int32_t> counters[2] = {0, 0};

    // ---- start values that no part built yet reads ------------------------------
    // They keep the values the core gives them until their readers exist.
    Relaxed<int32_t> lastInputIndex{-1};
    Relaxed<int32_t> lastOutputIndex{-1};
    Relaxed<float> lastLevel{-1.0f};
    Relaxed<int32_t> lastLevelIndex{-1};
    Relaxed<int32_t> stateOnes[3] = {1, 1, 1};
    Relaxed<int32_t> stateModes[3] = {2, 4, 2};
    Relaxed<float> gains[9] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    Relaxed<uint8_t> gainsFlag{1};
    std::array<float, 256> table1{};  // every entry 1024 after construction
    std::array<float, 256> table2{};
    float tableTail[6] = {};  // the six values after table2
    std::array<uint8_t, 2048> historyArea{};
    Relaxed<uint8_t> thirdBytes[3] = {0, 0, 0};
    Relaxed<int32_t> unsetMarkers[5] = {0, 0, 0, 0, 0};  // -1 after construction
    Relaxed<uint8_t> unsetByte{1};
    Relaxed<double> sampleClock{43050.0};
    Relaxed<float> clockGains[3] = {1.0f, 1.0f, 1.0f};
    Relaxed<int32_t> tailInts[2] = {0, 8};
    Relaxed<uint8_t> tailBytes[2] = {0, 1};
};

// The pre-amplifier gain as it is applied: its size held to 40, the range's
// top; far past it the samples leave what the chain keeps (1e20 gave silence).
inline float heldPreAmplifier(float gain) {
    return std::clamp(gain, -40.0f, 40.0f);
}
// The input gain likewise: its size held to 40, its range's top (-1e30 gave
// silence).
inline float heldInputGain(float gain) {
    return std::clamp(gain, -40.0f, 40.0f);
}
// The post amplifier (the host output's gain) likewise: its size held to
// 10, its range's top (1e38 made every output sample infinite).
inline float heldPostAmplifier(float gain) {
    return std::clamp(gain, -10.0f, 10.0f);
}

}  // namespace brevant
