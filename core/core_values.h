// The working values of a core: the configuration, output and FM values and
// the engine's state flags that parameters and the settings application
// share.  Each is written on the instance thread (resets, the store pass)
// and read by the block driver at its apply points.
#pragma once

#include <array>
#include <cstdint>

#include "core/core_value.h"
#include "platform/threads/affinity.h"

namespace brevant {

// 64 thread places, each a packed (code, mask) setting.
struct CpuAffinityTable {
    static constexpr int kPlaces = 64;
    std::array<CoreValue<int64_t>, kPlaces> entries;

    CpuAffinityTable() {
        for (auto& e : entries) e = AffinitySetting{}.packed();
    }
    AffinitySetting at(int place) const {
        return AffinitySetting::from_packed(entries[static_cast<size_t>(place)]);
    }
};

// Shared with the UECP server (36 bytes in all).
struct UecpLink {
    CoreValue<uint8_t> active{0};
    CoreValue<int32_t> clients{0};
    CoreValue<int32_t> port{4001};
    CoreValue<uint8_t> enabled{0};
    CoreValue<int32_t> counters[4] = {0, 0, 0, 0};
    CoreValue<uint8_t> flags[2] = {0, 0};
};

// Cut-offs of the three band filters of the RDS clock tracker (the filters
// come with the tracker).
struct ClockTrackerBands {
    float highHz[3] = {59500.0f, 2475.0f, 4750.0f};
    float lowHz[3] = {54500.0f, 2275.0f, 0.0f};
};

struct CoreConfig {
    // ---- first group: configuration, output and FM -------------------------
    CoreValue<int32_t> sampleRate{44100};
    CoreValue<float> sampleRateF{44100.0f};
    CoreValue<int32_t> blockExponent{12};
    CoreValue<float> blockScale{1.0f};
    CoreValue<uint8_t> pilotMode{0};
    CoreValue<uint8_t> pilotOn{1};
    CoreValue<float> pilotHz{19000.0f};
    CoreValue<uint8_t> bypass{0};  // "BYPASS", GlobByps
    CoreValue<int32_t> lastInputIndex{-1};
    CoreValue<int32_t> lastOutputIndex{-1};
    CoreValue<float> lastLevel{-1.0f};
    CoreValue<int32_t> lastLevelIndex{-1};
    CoreValue<int32_t> stateOnes[3] = {1, 1, 1};
    CoreValue<int32_t> stateModes[3] = {2, 4, 2};
    CoreValue<int32_t> webRemotePort{8080};

    // reset_defaults, every call
    CoreValue<uint8_t> filterBeforeProcessing{0};  // "Filter before processing"
    CoreValue<uint8_t> atStartOfProcessing{0};     // "At start of processing"
    CoreValue<uint8_t> postFilterAvoidDc{0};       // "Post filter to avoid DC offset"
    CoreValue<uint8_t> reducePostFilterArtifacts{0};
    CoreValue<uint8_t> bandpassFilter{0};  // "Bandpass filter"
    CoreValue<uint8_t> outputFilterSwitch{0};
    CoreValue<uint8_t> afterDeclipper{0};  // "After Declipper"
    CoreValue<uint8_t> outputPathSwitch{0};
    CoreValue<uint8_t> preEmphasize{0};  // "Pre-emphasize"
    CoreValue<float> emphasisValue{0.0f};
    CoreValue<uint8_t> extraFmEmphasis{0};  // "Extra FM pre/de-emphasis"
    CoreValue<float> fmPreEmphasis{0.0f};
    CoreValue<uint8_t> rmsStyle{0};  // "RMS style"
    CoreValue<uint8_t> stateFlag{0};
    CoreValue<float> preAmplifier{0.0f};    // "Pre amplifier"
    CoreValue<float> postAmplifier{0.0f};   // "Post amplifier"
    CoreValue<float> outputLevel{0.0f};     // "Output level", MainPosP
    CoreValue<uint8_t> advancedClipper{0};  // "Advanced Clipper"
    CoreValue<float> clipperValue{0.0f};
    CoreValue<float> relativeNonFmLoudness{0.0f};  // "Relative non-FM loudness"
    CoreValue<float> scaFrequency[2] = {0.0f, 0.0f};
    CoreValue<uint8_t> preLowpassSwitch{0};
    CoreValue<uint8_t> removeDc{0};  // "Remove DC"
    CoreValue<uint8_t> afterRemoveDc{0};
    CoreValue<uint8_t> oversampledLimiting{0};    // "Oversampled limiting and clipping"
    CoreValue<float> fmCompositeOverdrive{0.0f};  // "FM composite limiter overdrive"
    CoreValue<uint8_t> pollStsEnabled{0};         // "Poll STS Enabled"

    // reset_defaults with devices: transmitter and SCA set-up
    CoreValue<uint8_t> fmCalibration{0};  // FmCaEnab
    CoreValue<uint8_t> inputTilt{0};
    CoreValue<uint8_t> afterInputTilt{0};
    CoreValue<uint8_t> fmTilt{0};
    CoreValue<uint8_t> scaEnabled[2] = {0, 0};  // "SCA Channel 1/2 Enabled"
    CoreValue<uint8_t> scaDeviceByte{0};
    CoreValue<float> scaVolume[2] = {0.0f, 0.0f};
    CoreValue<float> scaLowpass{0.0f};

    // ---- second group ------------------------------------------------------
    char profileCopy[256] = {};
    float measurement[4] = {0.25f, 65.0f, 1.0f, 0.1f};
    int64_t timeStamps[2][10] = {};
    int32_t timeStampIndex[2] = {0, 0};
    int32_t timeStampCount[2] = {0, 0};
    CoreValue<int32_t> counters[2] = {0, 0};
    CoreValue<uint8_t> leadBytes[5] = {0, 0, 0, 0, 1};

    CoreValue<float> gains[9] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    CoreValue<uint8_t> gainsFlag{1};

    // ---- third group -------------------------------------------------------
    ClockTrackerBands clockBands;
    std::array<float, 256> table1{};  // every entry 1024 after construction
    std::array<float, 256> table2{};
    float tableTail[6] = {};
    std::array<uint8_t, 2048> historyArea{};
    CoreValue<uint8_t> thirdBytes[3] = {0, 0, 0};
    CoreValue<int32_t> unsetMarkers[5] = {0, 0, 0, 0, 0};  // -1 after construction
    CoreValue<uint8_t> unsetByte{1};

    // ---- fourth group ------------------------------------------------------
    CoreValue<uint8_t> moreThanOneCpu{0};
    CoreValue<uint8_t> moreThanTwoCpus{0};
    CoreValue<uint8_t> refreshAuto{0};  // GlobRefA
    CoreValue<float> randomStart[2] = {0.0f, 0.0f};
    CoreValue<double> rates[2] = {0.04, 0.04};
    CoreValue<double> sampleClock{43050.0};
    CoreValue<float> clockGains[3] = {1.0f, 1.0f, 1.0f};

    // ---- tail ----------------------------------------------------------------
    CoreValue<uint8_t> stereoEnabled{1};    // the stereo section's "Enabled"
    CoreValue<uint8_t> allPhaseEffects{1};  // "All phase effects"
    CoreValue<uint8_t> thirdEnable{1};
    CoreValue<int32_t> tailInts[2] = {0, 8};
    CoreValue<uint8_t> tailBytes[2] = {0, 1};
    char allowList[1024] = {};  // web remote address allow-list
    char moduleFileName[260] = {};
    char moduleBaseName[260] = {};
    const char* iniBaseName = nullptr;
    uint8_t iniNamedAfterModule = 0;
    CoreValue<uint8_t> environmentReady{0};
    CoreValue<uint8_t> saveSettingsOnClose{0};  // the windows save the settings when they close

    // ---- configuration settings of the catalogue --------------------------------
    // Start values: the defaults the configuration catalogue lists.
    CoreValue<int32_t> activePreset{-1};          // "Preset active"
    CoreValue<uint8_t> dualProcessingHack{0};     // "HACK: LowLatencyDualProcessingHack"
    CoreValue<int32_t> operatingMode{1};          // "Operating mode"
    CoreValue<uint8_t> deprecatedShown{0};        // "Show deprecated settings"
    CoreValue<uint8_t> hearButtons{1};            // "Enable Hear and Difference/Monitor buttons"
    CoreValue<uint8_t> multicore{1};              // "Allow multicore processing (new)"
    CoreValue<float> quality{1.0f};               // "Quality (CPU load)"
    CoreValue<float> refreshSpeed{1.0f};          // "Display refresh speed (CPU load)"
    CoreValue<uint8_t> ignoreHighs{0};            // "Ignore high frequencies"
    CoreValue<uint8_t> ignoreHighsAuto{1};        // "Automatic frequency"
    CoreValue<float> ignoreAbove{19000.0f};       // "Frequency" (Hz; the element is an int)
    CoreValue<int32_t> threads{1};                // "CPU threads"
    CoreValue<uint8_t> cleanBufferAtNewTrack{0};  // GlobWinE
    CoreValue<float> newTrackGap{1.0f};           // GlobWinT
    CoreValue<float> externalDelay{0.0f};         // GlobDSyT
    CoreValue<uint8_t> syncWithFmOutput{1};       // "Synchronize display with audio: FM Output"
    CoreValue<float> inputGain{1.0f};             // ScInGain
    CoreValue<float> inputBalance{1.0f};          // ScInGaiB
    CoreValue<float> pluginOutputLevel{1.0f};     // "Plug-in output level"
    CoreValue<uint8_t> answers[20] = {0, 1};      // the hidden answers, in creation order
    CoreValue<uint8_t> webEnabled{0};             // "Enable web interface"
    CoreValue<uint8_t> webSmallButtons{0};        // "Small buttons"
    CoreValue<int32_t> displaySync{1};            // "Synchronize display with"
    CoreValue<float> secondInputGain{1.0f};       // ScInGai2
    CoreValue<int32_t> signalSelection{0};        // "Signal selection" / "Send to host"
    CoreValue<uint8_t> useSignalSelection{0};     // routing by the signal selection
    CoreValue<int32_t> calibrationKind{0};        // the selected calibration measurement (kind, point)
    CoreValue<int32_t> calibrationPoint{0};
    CoreValue<uint8_t> fmLowpass{1};              // "FM lowpass enabled"
    CoreValue<float> fmLowpassHz{15500.0f};       // "Lowpass frequency"
    CoreValue<int32_t> preEmphasisTime{0};        // "Pre-emphasis time" (option)
    CoreValue<uint8_t> viewRf{0};                 // "View RF output"
    CoreValue<uint8_t> forceComposite{0};         // "Force generate Composite even if no output"
    CoreValue<uint8_t> asymmetryAlsoFm{0};        // "Use asymmetry settings also for FM"
};

}  // namespace brevant
