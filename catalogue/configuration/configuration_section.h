// The configuration section of the catalogue: bookkeeping, the configuration
// page and its sub-pages, created and walked from tables.  One table serves
// the three flavours: rows carry the flavours they exist in.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "catalogue/configuration/configuration_layout.h"
#include "catalogue/element.h"
#include "catalogue/transfer_passes.h"
#include "params/params.h"

namespace brevant {

enum class Flavour : uint8_t { kConsole, kPlugin, kStandalone };

// The RDS settings the catalogue mirrors, with the values after the RDS
// data's construction and reset.
struct RdsValues {
    int32_t pi = 0xFFFF;
    std::string ps;
    int32_t pty = 0;
    bool dynamicPty = false;
    bool rtEnabled = false;
    std::string radioText;
    bool charsetTranslation = true;
    bool tp = false, ta = false, ms = true;
    bool artificialHead = false, compressed = false;
    bool clockTime = true;
    std::array<int32_t, 25> af{};
};

enum class RdsField : uint8_t {
    kPi,
    kPs,
    kPty,
    kDynamicPty,
    kRtEnabled,
    kRadioText,
    kCharsetTranslation,
    kTp,
    kTa,
    kMs,
    kArtificialHead,
    kCompressed,
    kClockTime,
    kAf,
};

// The engine's RDS data as the configuration passes see it: the load pass
// reads every value, the store pass calls `write` for each value that
// differs from what the data holds (index: the alternative frequency).
class RdsAccess {
public:
    virtual void read(RdsValues& out) = 0;
    virtual void write(RdsField field, int32_t index, const RdsValues& values) = 0;

protected:
    ~RdsAccess() = default;
};

// The UECP input server's settings record.
struct UecpValues {
    bool enabled = false;
    int32_t mode = 0;
    int32_t port = 4001;
    bool specificAddress = false;
    int32_t siteAddress = 0, encoderAddress = 0, dsn = 0, psn = 0;
    bool standardOnClose = false;
    bool connected = false;
};

// The stand-alone program's two FM analysers.
struct AnalyzerValues {
    bool enabled[2] = {false, false};
    bool demodulate = true;
    int32_t deemphasis = 0;
    int32_t input[2] = {1, 2};
    int32_t monitor = 0;
    float pilotOffset[2] = {0.04f, 0.04f};  // the engine's doubles, as floats
    int32_t listenTo = 0;
};

// The configuration values as the elements see them, with the values the
// engine starts with.  An engine over a processor core copies the values
// its records hold in and out (pullConfiguration, pushConfiguration); the
// rest live only here.
struct ConfigurationValues {
    // window and bookkeeping
    int32_t windowX = -1000, windowY = -1000, windowWidth = -1000, windowHeight = -1000;
    bool maximized = false;
    int32_t startupTop = 10707, startupBottom = 10340;
    int32_t activePreset = -1;
    bool dualProcessingHack = false;
    // configuration page
    bool bypass = false;
    int32_t language = 0;
    bool startInTray = false;
    int32_t operatingMode = 1;
    bool tooltips = true;
    bool deprecatedShown = false;
    int32_t skin = 0;
    bool fullScreen = false, fullHeight = false, halfHeightScopes = false;
    bool hearButtons = true;
    bool passwordOn = false;
    int32_t virtualMachine = 0;
    bool autoStart = false, watchdogTimeouts = false, watchdogRestart = false,
         watchdogRestartTimeouts = false;
    // CPU and latency
    bool multicore = true;
    int32_t priority = 0;
    int32_t blockExponent = 12;
    float quality = 1.0f;
    float refresh = 1.0f;
    bool refreshAuto = false;
    bool ignoreHighs = false, ignoreHighsAuto = true;
    float ignoreAbove = 19000.0f;
    int32_t ignoreAboveHz = 19000;  // the element's integer view
    int32_t workers = 1;
    int32_t lowLatencyWorkers = 1;
    // plug-in, scheduler, web interface
    bool cleanBufferAtNewTrack = false;
    float newTrackGap = 1.0f;
    float externalDelay = 0.0f;
    bool syncWithFmOutput = true;
    float inputGain = 1.0f;
    float inputBalance = 1.0f;
    float pluginOutputLevel = 1.0f;
    bool pollEnabled = false;
    // The remembered answers of the warning boxes: the hidden run 236 .. 3981,
    // in creation order (495 starts at 1).
    std::array<uint8_t, 20> warningAnswers{};
    bool webEnabled = false;
    int32_t webPort = 8080;
    bool webSmallButtons = false;
    // sound cards (stand-alone)
    int32_t displaySync = 1;
    int32_t sampleRate = 44100;
    bool asioEnabled = false;
    int32_t asioDriver = -1;
    int32_t driverHangup = 0;
    bool redundantBuffers = false;
    // ASIO channels of the slots input, input 2, normal, FM, low-latency output
    int32_t asioChannels[5][2] = {{-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}};
    int32_t inputDevice = -1;
    float inputBuffer = 1.0f;
    int32_t syncToOutput = 0;
    float relativeAdjust = 0.005f;
    int32_t resampleQuality = 16;
    float turboStartSpeed = 0.1f;  // the stand-alone pass starts it at the relative adjustment
    bool tiltEnabled[2] = {false, false};
    float tiltRc[2] = {5.0f, 5.0f};
    bool tiltRc2Same = true;
    float tiltRc2 = 5.0f;
    float tiltFade = 1.0f;
    bool input2Enabled = false;
    int32_t input2Device = -1;
    bool input2Thread = false;
    bool externalRds = false, addToInput = false, backupInput = false;
    float backupLevel = 0.25f;
    float backupTime = 65.0f;
    float input2Gain = 1.0f;
    // outputs
    bool normalEnabled = false;
    int32_t normalDevice = -1;
    int32_t signalSelection = 0;
    uint8_t useSignalSelection = 0;  // the engine's routing flag; creation sets its start value
    float normalVolume = 1.0f, normalBuffer = 1.0f;
    bool normalRestart = false;
    float normalBelow = 0.0f, normalAbove = 2.0f;
    int32_t normalSyncMode = 0;
    float normalRelAdjust = 0.005f, normalMaxChange = 0.01f, normalMaxConst = 0.001f, normalTurbo = 0.005f;
    int32_t normalQuality = 6;
    float normalExtraDelay = 0.0f;
    bool fmEnabled = false;
    int32_t fmDevice = -1;
    float fmVolume = 0.707f;
    bool fmSeparate2 = false;
    float fmVolume2 = 0.707f, fmBuffer = 1.0f;
    bool fmTiltEnabled = false;
    float fmRc = 5.0f;
    bool fmRc2Same = true;
    float fmRc2 = 5.0f, fmFade = 1.0f;
    int32_t fmSyncMode2 = 0;
    float maxChange = 0.01f, maxConst = 0.001f, extraDelay = 0.0f;
    bool sfnDelay = false;
    int32_t sfnChannel = 1;
    bool sfnInvert = false;
    int32_t sfnSamples = 0;
    bool fmRestart = false;
    float fmBelow = 0.0f, fmAbove = 2.0f;
    // calibration (points 1..19; 0 unused), low-latency output, self test
    bool calEnabled = false;
    std::array<float, 20> calLevel{};
    std::array<float, 20> calPhase{};
    int32_t calTestMode = 0, calTestSelection = 0;
    bool lqEnabled = false;
    int32_t lqDevice = -1;
    float lqVolume = 0.5f;
    int32_t lqExponent = 7;
    float lqBuffer = 0.08f;
    bool selfTestOutput = false, selfTestInput = false;
    // FM transmitter
    bool extraFmEmphasis = false;
    float extraFmEmphasisTime = 0.0f;
    bool fmTransmitter = false, fmLowpass = true;
    float fmLowpassHz = 15500.0f;
    bool preEmphasize = false;
    int32_t preEmphasisTime = 0;
    bool outputPreEmphasized = false, nonPhaseLinear = false, viewRf = false;
    bool stereoEncoder = false;
    float pilotVolume = 9.0f;
    bool polarStereo = false, rdsEncoder = false;
    float rdsVolume = 4.5f;
    bool rdsPhase90 = false;
    float fmOverdrive = 1.0f;
    bool forceComposite = false;
    // password protection: the digest text (empty: no password)
    std::string passwordDigest;
    // The stream texts: the input's location and options (2714), the normal
    // (2793) and the FM output's (2794) output chains.
    std::string streamTexts[3] = {"",
                                  "--sout=#transcode{vcodec=none,acodec=mp3,ab=128,channels=2,samplerate="
                                  "44100}:std{access=http,mux=raw,"
                                  "dst=127.0.0.1:8080}",
                                  "--sout=#transcode{vcodec=none,acodec=mp3,ab=128,channels=2,samplerate="
                                  "44100}:std{access=http,mux=raw,"
                                  "dst=127.0.0.1:8080}"};
    // RDS, UECP, SCA, AM and the FM analysers
    RdsValues rds;
    UecpValues uecp;
    bool scaOn[2] = {false, false};
    float scaLevel[2] = {10.0f, 10.0f};
    float scaHz[2] = {67000.0f, 92000.0f};
    float scaLowpassHz = 7000.0f;
    bool asymmetryAlsoFm = false;
    AnalyzerValues analyzer;
    // Engine state the relayout reads where the engine keeps no field of its
    // own, and the stand-alone program's flag that the normal output cannot
    // follow the FM output's clock (the relayout writes it).
    uint8_t resamplerActive = 0, normalResamplerActive = 0, compositeNeeded = 0, chainLamp = 0;
    int32_t rdsRefreshStamp = 0;
    uint8_t outputSyncUnavailable = 0;
    // 64 thread places: code, mask (see affinityPlace)
    std::array<int32_t, 64> affinityCode{};
    std::array<int32_t, 64> affinityMask{};

    ConfigurationValues() {
        affinityCode.fill(1022);
        affinityMask.fill(-1);
        warningAnswers[1] = 1;
        calLevel.fill(1.0f);
    }
};

// Places of the affinity table: worker n (1..7) main 8(n-1), second 8(n-1)+1.
namespace affinityPlace {
constexpr int32_t kServer = 60, kGui = 61, kInput = 62, kRecombine = 63;
constexpr int32_t workerMain(int32_t k) {
    return 8 * k;
}
constexpr int32_t workerSecond(int32_t k) {
    return 8 * k + 1;
}
// The low-latency path's two workers.
constexpr int32_t lowLatency(int32_t k) {
    return 56 + k;
}
}  // namespace affinityPlace

// Engine state the relayout reads; other threads write it, so a change
// during a pass reaches the next one.
struct LayoutInputs {
    bool resamplerActive = false;        // the FM output's synchronisation resampler runs
    bool normalResamplerActive = false;  // the normal output's
    bool compositeNeeded = false;        // the FM output's slot is wanted or the composite forced
    uint8_t chainLamp = 0;               // the processing chain's status byte
    bool uecpConnected = false;
    int32_t rdsRefreshStamp = 0;  // not 0: the block driver holds the RDS path
    int32_t sampleRate = 44100;
};

// Implemented beside ProcessingEngine by the engine adapters that carry the
// configuration values; the bindings find it by a cast.
class ConfigurationEngine {
public:
    virtual ConfigurationValues& configurationValues() = 0;
    // The RDS data; null: the values live in configurationValues().rds only.
    virtual RdsAccess* rdsAccess() { return nullptr; }
    // An engine whose own records hold some of the values copies them into
    // configurationValues() before the section is created or loaded, and
    // back after a store.
    virtual void pullConfiguration() {}
    virtual void pushConfiguration() {}
    // The routing flag the layout pass computes: one relaxed byte store
    // (the block code reads it at the start of a block).
    virtual void setSignalRouting(bool on) {
        std::atomic_ref<uint8_t>(configurationValues().useSignalSelection)
            .store(on ? 1 : 0, std::memory_order_relaxed);
    }
    // The state the relayout reads; by default the mirror's fields.
    virtual LayoutInputs layoutInputs() {
        ConfigurationValues& v = configurationValues();
        auto byte = [](uint8_t& b) { return std::atomic_ref<uint8_t>(b).load(std::memory_order_relaxed); };
        LayoutInputs in;
        in.resamplerActive = byte(v.resamplerActive) != 0;
        in.normalResamplerActive = byte(v.normalResamplerActive) != 0;
        in.compositeNeeded = byte(v.compositeNeeded) != 0;
        in.chainLamp = byte(v.chainLamp);
        in.uecpConnected = std::atomic_ref<bool>(v.uecp.connected).load(std::memory_order_relaxed);
        in.rdsRefreshStamp = std::atomic_ref<int32_t>(v.rdsRefreshStamp).load(std::memory_order_relaxed);
        in.sampleRate = std::atomic_ref<int32_t>(v.sampleRate).load(std::memory_order_relaxed);
        return in;
    }
    // The stand-alone program's flag that the normal output cannot follow
    // the FM output's clock; one relaxed byte store, as the routing flag.
    virtual void setOutputSyncUnavailable(bool on) {
        std::atomic_ref<uint8_t>(configurationValues().outputSyncUnavailable)
            .store(on ? 1 : 0, std::memory_order_relaxed);
    }
    // The tilt stage an "RC 2" element (`id`) shows the difference tilt of;
    // null: none.
    virtual TiltDifference* tiltStage(int32_t id) {
        (void)id;
        return nullptr;
    }

protected:
    ~ConfigurationEngine() = default;
};

class ConfigurationSection : public CatalogueSection {
public:
    struct Step {
        const catalogue::Element* element;
        int32_t band;
        catalogue::Kind kind;
        int32_t id;
    };

    explicit ConfigurationSection(Flavour flavour, ProcessingEngine* engine = nullptr)
        : flavour_(flavour), engine_(engine) {}

    void create(ParamList& list, RegistryCore& core, int32_t& position, int32_t& mode) override;
    void load(ParamList& list, RegistryCore& core, int32_t& position, int32_t& mode) override;
    void store(ParamList& list, RegistryCore& core, int32_t& position, int32_t& mode) override;
    // The RDS programme types and alternative frequencies follow the
    // pre-emphasis time.
    void followOptionTables(ParamList& list) override;
    // The section's layout rules (configuration_layout.h).
    void relayout(ParamList& list, RegistryCore& core) override;
    // Level-reached flags by the descriptors' minimum modes.
    void modePass(ParamList& list, RegistryCore& core, int32_t mode) override;

    // The flattened creation order of one flavour (built once per flavour).
    static const std::vector<Step>& steps(Flavour flavour);
    static std::span<const catalogue::Table> tables();
    Flavour flavour() const { return flavour_; }

    // The layout passes that take the password lock after a change of the
    // protection switch; null: no lock step.
    void setLayoutPasses(LayoutPasses* layout) { layout_ = layout; }
    // The language the store pass loaded last (0: English).
    int32_t recordedLanguage() const { return recordedLanguage_.load(); }

    // The ASIO latency lines are a kind of the stand-alone program's model
    // library; it hands its factory here.  Without one a text-less
    // single-value display stands in.
    using AsioLatencyFactory = Param* (*)(TextArea* area, int32_t id, const LabelSet& captions);
    static void setAsioLatencyFactory(AsioLatencyFactory f);

private:
    Flavour flavour_;
    ProcessingEngine* engine_;
    LayoutPasses* layout_ = nullptr;
    ConfigurationLayout rules_;
    std::atomic<int32_t> recordedLanguage_{0};
};

namespace catalogue {

// Row flags of the configuration tables (above the shared element flags).
enum : uint16_t {
    kInConsole = 1u << 9,  // none of the three: every flavour
    kInPlugin = 1u << 10,
    kInStandalone = 1u << 11,
    kHexDigits = 1u << 12,  // a kInt row made as PHex, digits in numbers.max
    kText = 1u << 13,       // a kInt row made as PString, length in numbers.max; `extra` 1: masked
    kPassword = 1u << 14,   // a kText row made as PPassword
    kWave = 1u << 15,       // a kDisplayOne row made as PWave, time scale in fixedValue
};
// kHexDigits rows with `extra` kDecimalRadix are PDec ports: the store pass
// takes 1..65535 only.
constexpr int32_t kDecimalRadix = 10;
constexpr int32_t kDecimalPlain = 11;  // ... a PDec without the port rule
constexpr int32_t kLoadOnly = 12;      // kBool row the store pass does not write
// Other row variants in `extra`.
constexpr int32_t kTiltRow = 20;               // kFloat row made as PTilt
constexpr int32_t kTiltWithStage = 21;         // ... with the input Tilt stage as reference
constexpr int32_t kResampleRow = 30;           // kDisplayOne row made as PResample
constexpr int32_t kFreeTextChoice = 40;        // kEnum row accepting free text
constexpr int32_t kAsioDriverChoiceId = 9053;  // offers the registry's driver table
constexpr int32_t kInputDeviceChoice = 41;     // ... over the registry's input-device table
constexpr int32_t kAsioLatencyRow = 31;        // kDisplayOne row made as PAsioLatency
constexpr int32_t kOutputDeviceChoice = 42;    // kEnum over the registry's output-device table
constexpr int32_t kCalibrationTest = 50;       // kBool row: value from the calibration test mode
constexpr int32_t kRfRow = 60;                 // kDisplayOne rows made as PRf, PMpx, PRds (no source yet)
constexpr int32_t kMpxRow = 61;
constexpr int32_t kRdsRow = 62;
constexpr int32_t kBs412Row = 63;   // kDisplayOne rows made as PBs412
constexpr int32_t kPtyChoice = 43;  // kEnum over the RDS or RBDS programme types
constexpr int32_t kAfChoice = 44;   // kEnum over the 9 or 10 kHz frequency list
constexpr int32_t kCpuChoice = 45;  // kEnum offering the CPUs the process may run on
constexpr int32_t kFirstPort = 1;
constexpr int32_t kLastPort = 65535;

// Rows whose element is not a host parameter carry 1 in `noSlopeLimit`
// (a PPeq byte otherwise unused here).
constexpr Element notHost(Element e) {
    e.noSlopeLimit = 1;
    return e;
}
constexpr uint16_t kFlavourMask = kInConsole | kInPlugin | kInStandalone;
constexpr uint16_t kNotConsole = kInPlugin | kInStandalone;

constexpr bool existsIn(const Element& e, Flavour f) {
    const uint16_t m = e.flags & kFlavourMask;
    if (m == 0) return true;
    return f == Flavour::kConsole  ? (m & kInConsole) != 0
           : f == Flavour::kPlugin ? (m & kInPlugin) != 0
                                   : (m & kInStandalone) != 0;
}

constexpr Element inFlavours(Element e, uint16_t which) {
    e.flags = static_cast<uint16_t>(e.flags | which);
    return e;
}

std::span<const Table> configurationPageTables();  // bookkeeping and configuration page
std::span<const Table> cpuPageTables();            // "CPU & Latency"
std::span<const Table> pluginPageTables();         // "Plug-in", "Scheduler", answers, "Web interface"
std::span<const Table> soundCardTables();          // stand-alone "Sound cards": overview, ASIO, inputs
std::span<const Table> outputTables();             // normal and FM output, test signals, tilt, FM sync, SFN
std::span<const Table> calibrationTables();  // FM calibration; stand-alone: low-latency output, self test
std::span<const Table> fmTables();           // the first FM transmitter page
std::span<const Table> rdsTables();          // RDS and UECP
std::span<const Table> mpxTables();          // SCA, BS412, Vezizoraze, composite clipping, AM
std::span<const Table> analyzerTables();     // stand-alone FM analysers
// Programme types (32 options): RBDS captions when `rbds`.
const EnumOption* programmeTypes(bool rbds);
// Alternative frequencies (350 options): medium wave in 10 kHz steps when `tenKhz`.
const EnumOption* alternativeFrequencies(bool tenKhz);
constexpr int32_t kAfOptions = 350;
// Whether calibration test switch `id` is on for the engine's test mode and selection.
bool calibrationTestOn(int32_t id, int32_t mode, int32_t selection);
// The test mode and selection switch `id` chooses (the mode-3 switch keeps
// `selection`); false for an id that is no calibration test switch.
bool calibrationTestChoice(int32_t id, int32_t& mode, int32_t& selection);

}  // namespace catalogue
}  // namespace brevant
