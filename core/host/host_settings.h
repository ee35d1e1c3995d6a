// The setting values the host block interface reads: the driver's global
// switches, the geometry inputs of the settings application and the
// switches the run flags condense.  The store pass fills a record and
// publishes it (HostInterface::publishSettings); the audio thread takes a
// copy at its next apply point and reads only that copy, so a value never
// changes in the middle of an apply.  Values are stored as set; whatever
// counts or indexes an engine array is clamped where it is read.
#pragma once

#include <cstdint>

#include "platform/threads/affinity.h"

namespace brevant {

// Switches and values of the stage settings blocks that only combine into
// the chain switches (their stages name them; the store pass fills them).
struct ChainOptions {
    bool multipathStereo = false;         // "Multipath Stereo Enabled"
    int32_t coreWord = 0;                 // the core value the chain record carries
    bool highpassAvoidArtifacts = false;  // the post filter's artifact option
    bool singlebandRmsStyle = false;      // the single-band compressor's RMS option
    bool removeClipperDc = false;         // "Forcibly remove DC caused by Advanced Clipper"
    bool amOutputOption = false;          // AM pre-emphasised output option
    bool combineWithPrevious = false;     // multiband 3 and 5 combined
    bool multibandBassMaster = false;     // bass master switch of the multibands
    bool multibandBassOption = false;
    bool bassEnhancement = false;  // band master switch of the bass enhancement
    bool bassEnhancementOptions[4] = {};
    int32_t bassEnhancementWords[2] = {};
    bool extraLoudnessOption = false;
    bool extraLoudnessCopied = false;  // the copy the settings application makes
    float extraLoudnessUs = 0.0f;      // its time constant
    bool amSecondOption = false;       // N of the AM pre-emphasis
    bool amThirdOption = false;
    uint8_t deesserCoreByte = 0;
    bool deesserOption = false;
    bool deesserAmOption = false;
    bool asymmetryOption = false;     // V
    float asymmetryStrength = 1.25f;  // W
    float asymmetryHeadroom = 1.0f;   // U
    bool vezizoraze = false;
    bool vezizorazeAlways = false;
    float vezizorazeLevel = 0.91f;  // output level assumed without a multiplex output
    float compositeGain = 1.0f;
    uint8_t fmWord = 0;  // the FM setting the record carries
};

struct HostSettings {
    // ---- block driver ---------------------------------------------------------
    bool bypass = false;               // 237 GlobByps
    float pluginOutputLevel = 1.0f;    // 3939 MainPosP, the plug-in's output gain
    bool newTrackClean = false;        // 232 GlobWinE
    float newTrackSeconds = 1.0f;      // 233 GlobWinT
    float refreshSpeed = 1.0f;         // 1 GlobRefr (fraction)
    bool refreshAuto = false;          // 3914 GlobRefA
    float hostLatencySeconds = 0.0f;   // 234 GlobDSyT
    bool pollEnabled = false;          // 9046 GlobPolE
    AffinitySetting serverPlacement;   // web remote and UECP threads (code, custom mask 2855)
    AffinitySetting collectPlacement;  // GlobACol "Affinity Recombine"
    AffinitySetting hostPlacement;     // GlobAInp "Affinity Input"

    // ---- geometry and output --------------------------------------------------
    int32_t latencyExponent = 12;      // 263 GlobLate
    float quality = 1.0f;              // 4057 GlobQual (overlap fraction)
    bool ignoreHighs = false;          // 3826 Glob38K
    bool ignoreHighsAuto = false;      // 3949 Glob38KA
    float ignoreHighsHz = 16000.0f;    // 3827 Glob38KF
    float outputLowpassHz = 15000.0f;  // the chain's output low-pass (automatic cut-off)
    bool multicore = true;             // 416 GlobMCor
    int32_t threads = 1;               // 4042 GlobTHRD
    int32_t signalSelection = 3;       // 523 "Send to host": 3 "Normal"
    bool signalRouting = true;         // the engine routes its output by 523
    float postAmplifier = 1.0f;        // 7 MainPosA (factor)
    bool inputTilt = false;            // 457 ScInTiEn
    bool fmTilt = false;               // 461 ScFmTiEn
    bool lowLatencyDelayOn = false;    // the low-latency phase rotator's look-ahead, on blocks up to 2^10
    int32_t lowLatencyDelay = 0;
    bool delossifier = false;          // 2782 DLPrEnab
    bool preRingingKiller = false;     // the DeLossifier's pre-ringing killer
    int32_t delossifierLookAhead = 0;  // samples
    int32_t phaseEqualizerDelay = 0;   // samples, counted when 1894 is on

    // ---- FM ---------------------------------------------------------------------
    bool fmOn = false;                                     // 109 FmEnab
    bool fmPreemphasis = false;                            // 110 FmPreOn
    int32_t fmPreemphasisTime = 0;                         // 111: an index >= 0 is a time, below 0 none
    bool fmPreOut = false;                                 // 112 FmPreOut
    bool nonPhaseLinearDeemphasis = false;                 // 3944 FmDeNPL
    bool stereoEncoder = false;                            // 113 FmEncSte
    bool rdsEncoder = false;                               // 114 FmEncRds
    bool polarStereo = false;                              // 3955
    float pilotVolume = 9.0f;                              // 115 FmPilVol (percent)
    float rdsVolume = 4.5f;                                // 116 FmRdsVol (percent)
    bool pilotOff = false;                                 // the FM settings' pilot-off byte
    bool compositeClipper = false;                         // 2151 COMPOS
    float compositeDrive = 1.0f;                           // 2160
    float compositeOverdrive = 1.0f;                       // FmOverdr (factor)
    bool bs412 = false;                                    // 422 B412On
    bool forceComposite = false;                           // 3821 FmAlways
    bool sca1 = false, sca2 = false;                       // 501 FmSca1En, 503 FmSca2En
    float sca1Level = 10.0f, sca2Level = 10.0f;            // percent
    bool rfSpectrumView = false;                           // 2168 VwRf
    float targetLevelDb = 0.0f;                            // 425
    float dynamicsDb = 0.0f;                               // 426
    float deEsserDb = 0.0f;                                // 427
    float deBasserDb = 0.0f;                               // 428
    float headroom = 0.0f;                                 // 453
    bool fmCalibration = false;                            // 162 FmCaEnab
    float sca1Carrier = 67000.0f, sca2Carrier = 92000.0f;  // Hz
    float scaDeviation = 7000.0f;                          // Hz for a full-scale input
    int32_t inputSampleRate = 44100;                       // ScInSamp: the input slots 2 and 3

    // ---- AM -----------------------------------------------------------------------
    bool amOn = false;             // 2787 AmOn
    bool asymmetry = false;        // 2171
    bool asymmetryFm = false;      // 2790
    bool nrscPreemphasis = false;  // 2788 AmPreemp
    bool amPreOut = true;          // 2789 AmPreOut

    // ---- AM stereo, output limiter, bass harmonics -------------------------------
    bool amMonoOutput = true;        // 2791 AmStereo "AM mono output"
    bool amStereoCquam = true;       // 2792 AmStereo "AM Stereo C-QUAM"
    int32_t asymmetryDirection = 0;  // AmAsymDr: 0 the positive half-wave, else the negative
    bool hardLimitOutput = false;    // 10 HaEnab
    int32_t trueBassPlace = 0;       // VruvBefM

    // ---- stereo -------------------------------------------------------------------
    bool stereoSection = true;      // 4100
    bool azimuth = false;           // 225 StAzimEn
    bool image = false;             // 226 StImagEn
    bool boost = false;             // 227 StBoosEn
    float imagePhaseAmp = 1.0f;     // 19
    float imageWidthAmp = 1.0f;     // 22
    float extraPhase = 0.0f;        // 23
    float phaseAmpMaxAngle = 1.0f;  // 20
    float maxSeparation = 1.0f;     // 21
    float monoOrStereo = 0.0f;      // 24
    bool centreBass = false;        // 16 StImCBas
    float azimuthLimit = 0.0f;      // 17
    bool reverbProtection = false;  // 242 StBoRevb
    bool fakeStereo = false;        // 543
    float fakeStereoAmount = 0.0f;

    // ---- dynamics and filters -------------------------------------------------
    bool agc = false;             // 25 AgEnable
    bool powerBass = false;       // 2728 AgSepBOn
    bool powerHighs = false;      // 2748
    bool postCompressor = false;  // the post-AGC compressor record: on, type
    int32_t postCompressorType = 0;
    bool singleband2 = false;  // 549, type 3699
    int32_t singleband2Type = 0;
    bool singleband = false;              // 281
    bool multiband = false;               // 33
    bool multiband3 = false;              // 828
    bool multiband5 = false;              // 3182
    bool phaseRotation = false;           // 257 PrEnable
    bool phaseRotationEarly = false;      // 2455 PrEarly
    bool allPhaseEffects = true;          // 4102 PhEnable
    bool phaseDelay = false;              // 1894 PhEqOn
    bool outputFilter = false;            // 98
    bool lowpassFirst = false;            // 1884
    float highpassHz = 0.0f;              // 100
    int32_t highpassLinear = 0;           // 243: 0 follows the latency
    bool highpassPost = false;            // 407
    bool limiterOversampling = false;     // 349
    bool extraLoudness = false;           // 539
    float loudnessDrive = 0.0f;           // 8 LdVal
    bool bassProtection = false;          // 212
    bool lossyOutput = false;             // 278
    float lossyPreemphasis = 0.0f;        // 279 (spike-protection time)
    float preAmplifier = 1.0f;            // 6
    float inputGain = 1.0f;               // 542
    float balance = 1.0f;                 // 2829
    bool dehummer = false;                // 2868 PnEnable
    bool dehummerAfterDeclipper = false;  // 2879 PnAftDc
    bool declipper = false;               // 351 DcEnable
    bool dequantizer = false;             // 3030 DqEnable
    bool fmHiss = false;                  // 313 FmHiEnab
    bool noiseGate = false;               // 11 NoisEnab
    bool stereoDelay = false;             // 2800 StDlOn
    bool ravodudUrudezor = false;         // 2176 Mb3Enab
    bool bassAgcOld = false;              // 340 AbEnab
    bool equalizer = false;               // 1003 EqOn
    bool bassBoost = false;               // BbEnable
    bool allBassHighs = true;             // 4103 BHEnable
    float relativeNonFmLoudness = 1.0f;   // 3936 LdValNor

    ChainOptions chain;
};

}  // namespace brevant
