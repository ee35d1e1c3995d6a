// The processing section over a real processor core.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "catalogue/basic_layout.h"
#include "catalogue/binding/core_engine.h"
#include "catalogue/configuration/configuration_section.h"
#include "catalogue/processing/processing_section.h"
#include "dsp/mpx/calibrate.h"
#include "engine/stage/block_geometry.h"
#include "params/params.h"
#include "params/registry_ids.h"
#include "platform/fft/fft.h"
#include "tests/dsp/mpx/measure.h"
#include "tests/support/kept_chain.h"
#include "tests/support/temp_dir.h"

namespace brevant {
namespace {

struct Registry : RegistryCore {};

TEST(ProcessingOnCore, DefaultsAreTheCoresValuesAndStoresReachIt) {
    CorePtr core = ProcessorCore::create();
    ASSERT_TRUE(core);
    CoreEngine engine(*core);
    Registry registry;
    ProcessingSection section(&engine);
    BasicLayout layout(&engine);
    const CatalogueSections sections{nullptr, &section, nullptr, nullptr};
    Catalogue catalogue(sections);
    TransferPasses passes(sections, &layout, &engine);
    ParamList list(registry, catalogue, &passes);
    ASSERT_EQ(list.count(), ProcessingSection::kElementCount);

    EXPECT_FLOAT_EQ(dynamic_cast<PFloat*>(list.find(6))->getDefault(), 1.0f);
    EXPECT_FLOAT_EQ(dynamic_cast<PFloat*>(list.find(3936))->getDefault(), 1.0f);
    EXPECT_TRUE(dynamic_cast<PBool*>(list.find(2455))->getDefault());
    EXPECT_TRUE(dynamic_cast<PBool*>(list.find(4100))->getDefault());
    EXPECT_FLOAT_EQ(dynamic_cast<PFloat*>(list.find(354))->getDefault(), core->settings.declip.quality);
    EXPECT_FLOAT_EQ(core->settings.noiseGate.bandLevel[3], 40.96f);

    dynamic_cast<PFloat*>(list.find(7))->setValue(0.5f);
    dynamic_cast<PBool*>(list.find(2879))->setValue(true);
    dynamic_cast<PFloat*>(list.find(2264))->setValue(1.5f);
    list.storeToEngine(registry);
    EXPECT_FLOAT_EQ(core->config.postAmplifier, 0.5f);
    EXPECT_EQ(core->config.afterDeclipper, 1);
    EXPECT_FLOAT_EQ(core->settings.ravodudUrudezor.compressorBandSettings[0]->transientAmount, 1.5f);
    core->config.preAmplifier = 2.0f;
    list.loadFromEngine(registry);
    EXPECT_FLOAT_EQ(dynamic_cast<PFloat*>(list.find(6))->getValue(), 2.0f);
}

// Records the start gains the engine hands to the chain.
struct StartGainChain : CoreChain {
    void prepareWorker(WorkerBlock&) override {}
    void runInputChain(WorkerBlock&) override {}
    ChainOutputs runProcessingChain(WorkerBlock&) override { return {}; }
    void setAgcStartGain(float g) override {
        gains[count] = g;
        ++count;
    }
    float gains[8] = {};
    int count = 0;
};

TEST(ProcessingOnCore, AgcStartGainFollowsTheStartupLevelUntilSettingsAreApplied) {
    StartGainChain* chain = nullptr;
    CoreOptions options;
    options.chain = testing::keptChain(&chain);
    CorePtr core = ProcessorCore::create(std::move(options));
    ASSERT_TRUE(core);
    ASSERT_NE(chain, nullptr);
    CoreEngine engine(*core);
    AgcMultibandSettings& agc = core->settings.inputAgc;
    struct Case {
        float start, preAmp, target, gain;
    };
    const Case cases[] = {
        {1.0f, 4.0f, 35000.0f, 35000.0f * 0.01f / 131072.0f},     // 32768 x 1 x 4
        {0.0f, 1.0f, 35000.0f, 0.01f},                            // level below 1: capped at unity
        {0.5f, 2.0f, -100.0f, 1000.0f * 0.01f / 32768.0f},        // a target below its range acts as 1000
        {5.0f, 4.0f, 35000.0f, 35000.0f * 0.01f / 131072.0f},     // a start-up level above 1 counts as 1
        {1.0f, 100.0f, 35000.0f, 35000.0f * 0.01f / 1310720.0f},  // a pre-amplifier above 40 counts as 40
    };
    for (const Case& k : cases) {
        agc.startupLevel = k.start;
        agc.target = k.target;
        core->config.preAmplifier = k.preAmp;
        const int before = chain->count;
        engine.updateAgcCoefficient();
        ASSERT_EQ(chain->count, before + 1);
        EXPECT_FLOAT_EQ(chain->gains[before], k.gain);
    }
    core->settingsApplied();
    engine.updateAgcCoefficient();
    EXPECT_EQ(chain->count, 5);  // nothing once settings were applied
}

}  // namespace
}  // namespace brevant

namespace brevant {
namespace {

TEST(ConfigurationOnCore, ValuesTheCoreHoldsMoveBothWays) {
    CorePtr core = ProcessorCore::create();
    ASSERT_TRUE(core);
    core->config.scaVolume[1] = 12.5f;
    core->config.bypass = 1;
    CoreEngine engine(*core);
    Registry registry;
    ConfigurationSection section(Flavour::kPlugin, &engine);
    const CatalogueSections sections{&section, nullptr, nullptr, nullptr};
    Catalogue catalogue(sections);
    TransferPasses passes(sections, nullptr, &engine);
    ParamList list(registry, catalogue, &passes);
    // Defaults are the core's values, not the literals.
    EXPECT_FLOAT_EQ(dynamic_cast<PFloat*>(list.find(504))->getValue(), 12.5f);
    EXPECT_TRUE(dynamic_cast<PBool*>(list.find(237))->getValue());
    EXPECT_EQ(dynamic_cast<PInt*>(list.find(119))->getValue(), 0xFFFF);

    dynamic_cast<PBool*>(list.find(237))->setValue(false);
    dynamic_cast<PInt*>(list.find(3839))->setValue(4500);
    dynamic_cast<PInt*>(list.find(119))->setValue(0xC201);
    dynamic_cast<PString*>(list.find(9041))->setValue("ON AIR");
    dynamic_cast<PInt*>(list.find(4066))->setValue(0x0F);
    dynamic_cast<PBool*>(list.find(9031))->setValue(true);  // the 28 kHz test: its tone at 10 kHz
    list.storeToEngine(registry);
    EXPECT_EQ(core->config.bypass, 0);
    EXPECT_EQ(core->settings.calibration.channelMode, 4);  // what the calibration stage reads
    EXPECT_EQ(core->settings.calibration.pointIndex, 10);
    EXPECT_EQ(core->uecpLink->port, 4500);
    EXPECT_EQ(core->rds->pi, 0xC201);
    EXPECT_EQ(core->rds->getPs(), "ON AIR");
    EXPECT_EQ(core->affinity.at(0).mask, 0x0F);

    core->config.webRemotePort = 9090;
    core->rds->setRadioText("from the server", false, false);
    list.loadFromEngine(registry);
    EXPECT_EQ(dynamic_cast<PInt*>(list.find(525))->getValue(), 9090);
    EXPECT_STREQ(dynamic_cast<PString*>(list.find(9042))->getText(), "from the server");
    // 3827 shows the whole hertz of the core's float, and stores them back.
    core->config.ignoreAbove = 17000.75f;
    list.loadFromEngine(registry);
    EXPECT_EQ(dynamic_cast<PInt*>(list.find(3827))->getValue(), 17000);
    list.storeToEngine(registry);
    EXPECT_FLOAT_EQ(core->config.ignoreAbove, 17000.0f);
}

}  // namespace
}  // namespace brevant

namespace brevant {
namespace {

// A configuration list over a real core of its own.
struct CoreConfigFixture {
    explicit CoreConfigFixture(Flavour f)
        : core(ProcessorCore::create()),
          engine(*core),
          section(f, &engine),
          catalogue(CatalogueSections{&section, nullptr, nullptr, nullptr}),
          passes(CatalogueSections{&section, nullptr, nullptr, nullptr}, nullptr, &engine),
          list(std::make_unique<ParamList>(registry, catalogue, &passes)) {
        list->markSettingsEnd(list->count());
    }

    CorePtr core;
    CoreEngine engine;
    Registry registry;
    ConfigurationSection section;
    Catalogue catalogue;
    TransferPasses passes;
    std::unique_ptr<ParamList> list;
};

// The two "RC 2" lines show the difference tilt of their own stage (the
// sound-card input's and the FM output's) in the parentheses, then the value.
TEST(ConfigurationOnCore, RcTwoLinesShowTheirStagesDifferenceTilt) {
    CoreConfigFixture f(Flavour::kStandalone);
    f.core->tilts[0]->rc_seconds = 0.002f;
    f.core->tilts[0]->rc2_same_as_rc = false;
    f.core->tilts[0]->rc2_seconds = 0.001f;
    f.core->tilts[2]->rc_seconds = 0.003f;
    for (const auto& [id, tilt] :
         {std::pair{459, f.core->tilts[0].get()}, std::pair{463, f.core->tilts[2].get()}}) {
        auto* p = dynamic_cast<PTilt*>(f.list->find(id));
        ASSERT_NE(p, nullptr) << id;
        char difference[16], value[16];
        tiltTimeText(difference, tilt->differenceTilt());
        tiltTimeText(value, p->getValue());
        EXPECT_EQ(std::string(p->lineText(0, 0)), std::string("RC 2|(") + difference + ")   " + value) << id;
    }
}

template <class T>
struct IsCoreField : std::false_type {};
template <class T>
struct IsCoreField<Relaxed<T>> : std::true_type {
    using Type = T;
};
template <class T>
struct IsCoreField<std::atomic<T>> : std::true_type {
    using Type = T;
};

// Relaxed, std::atomic or a plain field of the stage settings.
template <class F>
double fieldValue(F& f) {
    if constexpr (IsCoreField<F>::value)
        return static_cast<double>(f.load());
    else
        return static_cast<double>(std::atomic_ref<F>(f).load());
}
template <class F>
void setField(F& f, double v) {
    if constexpr (IsCoreField<F>::value)
        f = static_cast<typename IsCoreField<F>::Type>(v);
    else
        std::atomic_ref<F>(f).store(static_cast<F>(v));
}

// Reader and writer of one core field.
#define FIELD(expr)                                              \
    [](ProcessorCore& k) -> double { return fieldValue(expr); }, \
        [](ProcessorCore& k, double x) { setField(expr, x); }

struct Row {
    int32_t id;
    double stored;  // set on the element, expected in the core after a store
    double loaded;  // written to the core, expected on the element after a load
    double (*read)(ProcessorCore&);
    void (*write)(ProcessorCore&, double);
};

void setElement(Param* p, double v) {
    if (auto* b = dynamic_cast<PBool*>(p)) return b->setValue(v != 0.0);
    if (auto* e = dynamic_cast<PEnum*>(p)) return e->setValue(static_cast<int32_t>(v));
    if (auto* i = dynamic_cast<PInt*>(p)) return i->setValue(static_cast<int64_t>(v));
    if (auto* f = dynamic_cast<PFloat*>(p)) return f->setValue(static_cast<float>(v));
    ADD_FAILURE() << "no setter for element " << p->getId();
}

double elementValue(Param* p) {
    if (auto* b = dynamic_cast<PBool*>(p)) return b->getValue() ? 1.0 : 0.0;
    if (auto* e = dynamic_cast<PEnum*>(p)) return e->selectedValue();
    if (auto* i = dynamic_cast<PInt*>(p)) return static_cast<double>(i->getValue());
    if (auto* f = dynamic_cast<PFloat*>(p)) return f->getValue();
    ADD_FAILURE() << "no getter for element " << p->getId();
    return 0.0;
}

// A sample of every page; float values are exact in binary.
const Row kPluginRows[] = {
    // head and configuration page
    {269, 1, 0, FIELD(k.analysis->maximized)},
    {532, 5, 7, FIELD(k.config.activePreset)},
    {3963, 0, 1, FIELD(k.analysis->tooltips)},
    {1545, 3, 2, FIELD(k.config.operatingMode)},
    {3952, 1, 0, FIELD(k.config.deprecatedShown)},
    {2592, 1, 0, FIELD(k.analysis->fullScreen)},
    {2713, 2, 1, FIELD(k.analysis->virtualMachine)},
    {4171, 0, 1, FIELD(k.config.hearButtons)},
    // CPU and latency
    {416, 0, 1, FIELD(k.config.multicore)},
    {263, 10, 11, FIELD(k.config.blockExponent)},
    {4057, 0.5, 0.75, FIELD(k.config.quality)},
    {3826, 1, 0, FIELD(k.config.ignoreHighs)},
    {3827, 17000, 16000, FIELD(k.config.ignoreAbove)},
    {4042, 4, 2, FIELD(k.config.threads)},
    {4058, 2, 1, [](ProcessorCore& k) -> double { return k.affinity.at(0).code; },
     [](ProcessorCore& k, double x) {
         AffinitySetting a = k.affinity.at(0);
         a.code = static_cast<int32_t>(x);
         k.affinity.entries[0] = a.packed();
     }},
    {4066, 5, 3, [](ProcessorCore& k) -> double { return k.affinity.at(0).mask; },
     [](ProcessorCore& k, double x) {
         AffinitySetting a = k.affinity.at(0);
         a.mask = static_cast<int32_t>(x);
         k.affinity.entries[0] = a.packed();
     }},
    // plug-in and web interface
    {236, 1, 0, FIELD(k.config.warningAnswers[0])},
    {233, 2.5, 1.5, FIELD(k.config.newTrackGap)},
    {232, 1, 0, FIELD(k.config.cleanBufferAtNewTrack)},
    {3939, 0.5, 0.25, FIELD(k.config.pluginOutputLevel)},
    {524, 1, 0, FIELD(k.config.webEnabled)},
    {10170, 1, 0, FIELD(k.config.webSmallButtons)},
    // direct sound-card access
    {152, 1, 0, FIELD(k.soundcards.enabled[0])},
    {2866, 1, 0, FIELD(k.soundcards.secondLevelOn[0])},
    {2867, 0.5, 0.25, FIELD(k.soundcards.secondLevel[0])},
    {461, 1, 0, FIELD(k.config.fmTilt)},
    {462, 2.5, -1.5, FIELD(k.tilts[2]->rc_seconds)},
    {2865, 0, 1, FIELD(k.tilts[2]->rc2_same_as_rc)},
    {534, 0.0078125, 0.00390625, FIELD(k.resampler.baseGain)},
    {3836, 100, 40, FIELD(k.soundcards.delayLength)},
    {3846, 1, 0, FIELD(k.soundcards.invert)},
    {3799, 1, 0, FIELD(k.soundcards.fillWatch[0])},
    // calibration
    {163, 0.5, 0.25, FIELD(k.settings.calibration.volume[1])},
    {192, 12.5, -4.5, FIELD(k.settings.calibration.phase[11])},
    {181, 1.5, 0.75, FIELD(k.settings.calibration.volume[19])},  // the last point
    {200, 0.125, -0.0625, FIELD(k.settings.calibration.phase[19])},
    // FM transmitter
    {109, 1, 0, FIELD(k.settings.mpx.fmEnabled)},
    {110, 1, 0, FIELD(k.settings.mpx.preEmphasize)},
    {2860, 0, 1, FIELD(k.settings.outputFilter.fmLowpassOn)},
    {2861, 12000, 9000, FIELD(k.settings.outputFilter.fmLowpassHz)},
    {115, 8, 7.5, FIELD(k.settings.mpx.pilotLevel)},
    {159, 1.125, 1.0625, FIELD(k.config.fmCompositeOverdrive)},
    {116, 3.5, 2.5, FIELD(k.settings.mpx.rdsLevel)},
    {3912, 1, 0, FIELD(k.rds->quadrature)},
    {3955, 1, 0, FIELD(k.settings.mpx.polarStereo)},
    {3821, 1, 0, FIELD(k.config.forceComposite)},
    // SCA and AM
    {501, 1, 0, FIELD(k.config.scaEnabled[0])},
    {2790, 1, 0, FIELD(k.config.asymmetryAlsoFm)},
    // RDS and UECP
    {117, 5, 9, FIELD(k.rds->pty)},
    {120, 1, 0, FIELD(k.rds->tp)},
    {121, 1, 0, FIELD(k.rds->ta)},
    {122, 0, 1, FIELD(k.rds->music)},
    {123, 1, 0, FIELD(k.rds->artificialHead)},
    {544, 0, 1, FIELD(k.rds->charsetTranslation)},
    {3838, 1, 0, FIELD(k.uecpLink->enabled)},
    {4007, 1, 0, FIELD(k.uecpLink->mode)},
    {3840, 1, 0, FIELD(k.uecpLink->specificAddress)},
    {3841, 5, 3, FIELD(k.uecpLink->siteAddress)},
    {3842, 2, 7, FIELD(k.uecpLink->encoderAddress)},
    {3843, 4, 6, FIELD(k.uecpLink->dsn)},
    {3844, 8, 9, FIELD(k.uecpLink->psn)},
    {3845, 1, 0, FIELD(k.uecpLink->restoreOnClose)},
};

// The stand-alone program's sound-card and output pages.
const Row kStandaloneRows[] = {
    {500, 48000, 96000, FIELD(k.config.sampleRate)},
    {457, 1, 0, FIELD(k.config.inputTilt)},
    {458, 2.5, 1.5, FIELD(k.tilts[0]->rc_seconds)},
    {460, 0.5, 0.25, FIELD(k.tilts[0]->fade_speed)},
    {3998, -2.5, 3.5, FIELD(k.tilts[1]->rc_seconds)},
    {518, 1, 0, FIELD(k.soundcards.enabled[3])},
    {521, 1, 0, FIELD(k.soundcards.secondInputThread)},
    {3946, 1, 0, FIELD(k.soundcards.backupInput)},
    {3996, 4, 2, FIELD(k.config.secondInputGain)},
    {3798, 2, 1, FIELD(k.soundcards.highMarks[4])},
    {3797, 0.5, 0.25, FIELD(k.soundcards.lowMarks[1])},
    {509, 0.5, 0.25, FIELD(k.soundcards.level[2])},
    {157, 0.75, 0.125, FIELD(k.soundcards.level[1])},
    {464, 0.5, 0.25, FIELD(k.tilts[2]->fade_speed)},
    {3800, 0.75, 0.125, FIELD(k.soundcards.lowMarks[0])},
    {2798, 76000, 67000, FIELD(k.config.scaFrequency[1])},
    {3947, 0.25, 0.125, FIELD(k.config.measurement[0])},
    {3948, 30, 12.5, FIELD(k.config.measurement[1])},
    {508, 1, 0, FIELD(k.soundcards.enabled[4])},
    {3796, 1, 0, FIELD(k.soundcards.fillWatch[4])},
    {3808, 8, 12, FIELD(k.soundcards.resampler.count)},
    {156, 1, 0, FIELD(k.soundcards.enabled[1])},
    {158, 0.125, 0.25, FIELD(k.soundcards.latency[1])},
    {515, 2.5, 0.5, FIELD(k.soundcards.latency[2])},
    {522, 1, 0, FIELD(k.soundcards.asioEnabled)},
    {516, 3, 1, FIELD(k.soundcards.channelPair[2][0])},
    {517, 4, -1, FIELD(k.soundcards.channelPair[2][1])},
    {519, 5, 2, FIELD(k.soundcards.channelPair[3][0])},
    {520, -1, 6, FIELD(k.soundcards.channelPair[3][1])},
    {511, 7, 1, FIELD(k.soundcards.channelPair[4][0])},
    {512, 2, -1, FIELD(k.soundcards.channelPair[4][1])},
    {506, 4, 3, FIELD(k.soundcards.channelPair[0][0])},
    {507, 5, 6, FIELD(k.soundcards.channelPair[0][1])},
    {513, 8, 9, FIELD(k.soundcards.channelPair[1][0])},
    {514, 9, -1, FIELD(k.soundcards.channelPair[1][1])},
    // FM analysers and the second input's tilt correction
    {3982, 1, 0, FIELD(k.config.fmAnalyserOn[0])},
    {3989, 1, 0, FIELD(k.config.fmAnalyserOn[1])},
    {3983, 0, 1, FIELD(k.config.fmDemodulate)},
    {3986, 2, 1, FIELD(k.config.fmAnalyserInput[0])},
    {3992, 1, 2, FIELD(k.config.fmAnalyserInput[1])},
    {3987, 2, 1, FIELD(k.config.fmMonitor)},
    {3988, 0.25, -0.5, FIELD(k.config.fmPilotOffset[0])},
    {3993, -1.5, 0.75, FIELD(k.config.fmPilotOffset[1])},
    {3999, 1, -1, FIELD(k.config.fmListenTo)},
    {3997, 1, 0, FIELD(k.config.secondInputTilt)},
    // the low-latency path: block exponent, workers, the affinity of its first worker
    {4105, 8, 7, FIELD(k.config.lowLatencyExponent)},
    {4115, 2, 1, FIELD(k.config.lowLatencyWorkers)},
    {4107, 3, 1, [](ProcessorCore& k) -> double { return k.affinity.at(56).code; },
     [](ProcessorCore& k, double x) {
         AffinitySetting a = k.affinity.at(56);
         a.code = static_cast<int32_t>(x);
         k.affinity.entries[56] = a.packed();
     }},
};

void expectRowsMoveBothWays(Flavour flavour, std::span<const Row> rows) {
    CoreConfigFixture f(flavour);
    for (const Row& r : rows) {
        Param* p = f.list->find(r.id);
        ASSERT_NE(p, nullptr) << r.id;
        setElement(p, r.stored);
        f.list->storeToEngine(f.registry);
        EXPECT_DOUBLE_EQ(r.read(*f.core), r.stored) << "store of " << r.id;
        r.write(*f.core, r.loaded);
        f.list->loadFromEngine(f.registry);
        EXPECT_DOUBLE_EQ(elementValue(p), r.loaded) << "load of " << r.id;
    }
}

TEST(ConfigurationOnCore, PluginPagesReachTheirCoreFields) {
    expectRowsMoveBothWays(Flavour::kPlugin, kPluginRows);
}

TEST(ConfigurationOnCore, StandalonePagesReachTheirCoreFields) {
    expectRowsMoveBothWays(Flavour::kStandalone, kStandaloneRows);
}

// The FM output's device choice is slot 0's device: the store replaces the
// engine's "no device" (-2) with the choice.
TEST(ConfigurationOnCore, FmOutputDeviceReachesSlotZero) {
    CoreConfigFixture f(Flavour::kPlugin);
    EXPECT_EQ(f.core->soundcards.device[0], -2);
    Param* p = f.list->find(9048);
    ASSERT_NE(p, nullptr);
    setElement(p, -1);
    f.list->storeToEngine(f.registry);
    EXPECT_EQ(f.core->soundcards.device[0], -1);
}

// The low-latency output's device choice is slot 1's device, as the FM
// output's is slot 0's.
TEST(ConfigurationOnCore, LowLatencyDeviceReachesSlotOne) {
    CoreConfigFixture f(Flavour::kStandalone);
    EXPECT_EQ(f.core->soundcards.device[1], -2);
    Param* p = f.list->find(9050);
    ASSERT_NE(p, nullptr);
    setElement(p, -1);
    f.list->storeToEngine(f.registry);
    EXPECT_EQ(f.core->soundcards.device[1], -1);
}

// The stream texts reach their slots at the next poll, cut at 1023
// characters whatever they hold; the load shows the slots' texts.
TEST(ConfigurationOnCore, StreamTextsReachTheirSlots) {
    CoreConfigFixture f(Flavour::kStandalone);
    SoundcardSet& cards = f.core->soundcards;
    std::string hostile;
    for (int i = 0; i < 5000; ++i)
        hostile.push_back(static_cast<char>(i % 7 == 0 ? 1 + i % 31 : 'a' + i % 26));
    const struct {
        int32_t id;
        int slot;
        std::string text;
    } cases[] = {{2714, 2, "http://127.0.0.1:8000/a.wav :network-caching=300"},
                 {2793, 4, "--sout=#transcode{acodec=s16l}:std{access=file,mux=wav,dst=/tmp/x.wav}"},
                 {2794, 0, hostile}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        auto* p = dynamic_cast<PString*>(f.list->find(c.id));
        ASSERT_NE(p, nullptr);
        p->setValue(c.text.c_str());
        f.list->storeToEngine(f.registry);
        EXPECT_NE(std::string(cards.slotTexts[c.slot]), p->getText()) << "not before the poll";
        cards.pollStatus(1000);
        std::string want(p->getText());
        want.resize(std::min<size_t>(want.size(), 1023));
        EXPECT_EQ(std::string(cards.slotTexts[c.slot]), want);
    }
    EXPECT_EQ(std::strlen(cards.slotTexts[0]), 1023u);
    // And back: the slots' texts are what a load shows.
    const char* texts[SoundcardSet::kSlots] = {nullptr, nullptr, "udp://@:5000", nullptr, nullptr};
    cards.publishStreamTexts(texts);
    f.list->loadFromEngine(f.registry);
    EXPECT_STREQ(dynamic_cast<PString*>(f.list->find(2714))->getText(), "udp://@:5000");
}

// The UECP connection display shows the link's state at every load.
TEST(ConfigurationOnCore, UecpConnectionShowsTheLinksState) {
    CoreConfigFixture f(Flavour::kPlugin);
    ASSERT_NE(f.core->uecpLink, nullptr);
    auto* shown = dynamic_cast<PBool*>(f.list->find(10864));
    ASSERT_NE(shown, nullptr);
    for (const bool connected : {true, false}) {
        f.core->uecpLink->connected = connected ? 1 : 0;
        f.list->loadFromEngine(f.registry);
        EXPECT_EQ(shown->getValue(), connected);
    }
}

// After the core dropped its RDS data the values are held: a field write
// keeps the alternative frequencies, each of which is written alone.
TEST(ConfigurationOnCore, RdsValuesAreHeldWithoutRdsData) {
    CorePtr core = ProcessorCore::create();
    ASSERT_TRUE(core);
    core->shutdown();
    ASSERT_EQ(core->rds, nullptr);
    CoreRdsAccess access(*core);
    RdsValues v;
    v.af[3] = 1234;
    v.af[4] = 99;
    access.write(RdsField::kAf, 3, v);
    access.write(RdsField::kAf, 25, v);  // no such frequency
    RdsValues w;
    w.ps = "BREVANT";
    w.ta = true;
    access.write(RdsField::kPs, 0, w);
    RdsValues out;
    access.read(out);
    EXPECT_EQ(out.ps, "BREVANT");
    EXPECT_TRUE(out.ta);
    for (size_t i = 0; i < out.af.size(); ++i) EXPECT_EQ(out.af[i], i == 3 ? 1234 : 0) << i;
}

TEST(ConfigurationOnCore, RdsValuesOfAnotherWriterSurviveTheNextStore) {
    CoreConfigFixture f(Flavour::kPlugin);
    // Written behind the catalogue's back, as the UECP server does.
    f.core->rds->tp = 1;
    f.core->rds->af[3] = 17;
    f.core->rds->quadrature = 1;
    f.core->rds->setPs("RADIO", false, false);
    f.list->loadFromEngine(f.registry);
    EXPECT_TRUE(dynamic_cast<PBool*>(f.list->find(120))->getValue());
    EXPECT_TRUE(dynamic_cast<PBool*>(f.list->find(3912))->getValue());
    dynamic_cast<PInt*>(f.list->find(119))->setValue(0xC0DE);
    f.list->storeToEngine(f.registry);
    EXPECT_EQ(f.core->rds->pi, 0xC0DE);
    EXPECT_EQ(f.core->rds->tp, 1);
    EXPECT_EQ(f.core->rds->af[3], 17);
    EXPECT_EQ(f.core->rds->quadrature, 1);
    EXPECT_EQ(f.core->rds->getPs(), "RADIO");
}

TEST(ConfigurationOnCore, SettingsFileRoundTripReproducesTheCoreValues) {
    for (Flavour fl : {Flavour::kPlugin, Flavour::kStandalone}) {
        const std::span<const Row> rows = fl == Flavour::kPlugin ? std::span<const Row>(kPluginRows)
                                                                 : std::span<const Row>(kStandaloneRows);
        testing::TempDir dir;
        const std::string path = dir.path() + "/config.ini";
        CoreConfigFixture a(fl);
        for (const Row& r : rows) setElement(a.list->find(r.id), r.stored);
        a.list->storeToEngine(a.registry);
        ASSERT_TRUE(a.list->saveSettings(path, kScopeSettingsPart, false, a.registry));
        CoreConfigFixture b(fl);
        ASSERT_TRUE(b.list->loadSettings(false, path, kScopeSettingsPart, b.registry));
        for (const Row& r : rows) {
            EXPECT_DOUBLE_EQ(r.read(*a.core), r.stored) << r.id;
            EXPECT_DOUBLE_EQ(r.read(*b.core), r.stored) << r.id;
        }
        EXPECT_DOUBLE_EQ(b.core->config.threads, fl == Flavour::kPlugin ? 4 : 1);
    }
}

// The relayout hands the routing flag to the core; the settings then take
// the value of 523.
TEST(ConfigurationOnCore, SignalRoutingReachesTheCoreAtTheRelayout) {
    CoreConfigFixture f(Flavour::kPlugin);
    EXPECT_EQ(f.core->config.useSignalSelection.load(), 0);
    dynamic_cast<PEnum*>(f.list->find(523))->setValue(4);
    for (bool fm : {true, false}) {
        dynamic_cast<PBool*>(f.list->find(152))->setValue(fm);
        f.list->storeToEngine(f.registry);
        f.list->relayout(f.registry);
        EXPECT_EQ(f.core->config.useSignalSelection.load(), fm ? 1 : 0) << fm;
        EXPECT_EQ(f.core->config.signalSelection.load(), 4) << fm;
    }
}

// The relayout reads the UECP lamp and the RDS refresh stamp from the core
// and writes the stand-alone program's sync flag into its record; the RDS
// data itself takes nothing from a relayout.
TEST(ConfigurationOnCore, RelayoutReadsTheCoresLampAndStampAndWritesItsSyncFlag) {
    CoreConfigFixture f(Flavour::kStandalone);
    ASSERT_TRUE(f.core->uecpLink && f.core->rds);
    for (int32_t id : {109, 114, 3838}) dynamic_cast<PBool*>(f.list->find(id))->setValue(true);
    f.list->storeToEngine(f.registry);
    const int32_t pi = f.core->rds->pi;
    for (auto [connected, stamp] : {std::pair{1, 0}, std::pair{0, 0}, std::pair{1, 3}}) {
        f.core->uecpLink->connected = static_cast<uint8_t>(connected);
        f.core->rds->refreshStamp = stamp;
        f.list->relayout(f.registry);
        EXPECT_EQ(dynamic_cast<PBool*>(f.list->find(10864))->getValue(), connected != 0) << connected;
        EXPECT_EQ(f.list->find(119)->isActive(), stamp == 0) << stamp;
        EXPECT_EQ(f.list->find(3838)->isActive(), stamp == 0) << stamp;
    }
    EXPECT_EQ(f.core->rds->pi, pi);
    // FM output off and its resampler running: the normal output cannot follow it.
    f.core->resampler.active = 1;
    f.list->relayout(f.registry);
    EXPECT_EQ(f.core->config.outputSyncUnavailable.load(), 1);
    dynamic_cast<PBool*>(f.list->find(152))->setValue(true);
    f.list->relayout(f.registry);
    EXPECT_EQ(f.core->config.outputSyncUnavailable.load(), 0);
    // The normal output's own resampler opens its rate rows while the sync
    // to the FM output can hold.
    for (const int32_t normal : {0, 1}) {
        f.core->soundcards.resampler.active = normal;
        f.list->relayout(f.registry);
        EXPECT_EQ(f.list->find(3804)->isActive(), normal != 0) << normal;
    }
    // The composite clipper's rule reads the core's "composite needed".
    for (const uint8_t needed : {1, 0}) {
        f.core->config.compositeNeeded = needed;
        EXPECT_EQ(f.engine.layoutInputs().compositeNeeded, needed != 0);
    }
}

// A UECP port outside 1-65535 in a loaded file never reaches the server's
// record: the port it held stays, so no server is made on the bad port.
TEST(ConfigurationOnCore, UecpPortOutsideTheRangeKeepsTheRecordsPort) {
    testing::TempDir dir;
    for (const char* port : {"0", "70000", "-1"}) {
        CoreConfigFixture f(Flavour::kPlugin);
        Param* p = f.list->find(3839);
        Param* on = f.list->find(3838);
        const std::string path = dir.path() + "/uecp.bvp";
        std::ofstream(path) << "[" << p->sectionName() << "]\r\n"
                            << on->settingsKey(0) << "=1\r\n"
                            << p->settingsKey(0) << "=" << port << "\r\n";
        ASSERT_TRUE(f.list->loadSettings(false, path, kScopeSettingsPart, f.registry));
        EXPECT_EQ(f.core->uecpLink->enabled.load(), 1) << port;
        EXPECT_EQ(f.core->uecpLink->port.load(), 4001) << port;
    }
}

// A settings file's low-latency block size and worker count outside their
// values (-1, 2^31-1, NaN) leave the core within them.
TEST(ConfigurationOnCore, LowLatencyValuesOutsideTheirRangeStayInIt) {
    testing::TempDir dir;
    for (const char* v : {"-1", "2147483647", "nan", "NaN", "-nan", "1e40"}) {
        CoreConfigFixture f(Flavour::kStandalone);
        Param* latency = f.list->find(4105);
        Param* threads = f.list->find(4115);
        ASSERT_NE(latency, nullptr);
        ASSERT_NE(threads, nullptr);
        const std::string path = dir.path() + "/ll.bvp";
        std::ofstream(path) << "[" << latency->sectionName() << "]\r\n"
                            << latency->settingsKey(0) << "=" << v << "\r\n[" << threads->sectionName()
                            << "]\r\n"
                            << threads->settingsKey(0) << "=" << v << "\r\n";
        ASSERT_TRUE(f.list->loadSettings(false, path, kScopeSettingsPart, f.registry));
        f.list->storeToEngine(f.registry);
        const int32_t e = f.core->config.lowLatencyExponent, w = f.core->config.lowLatencyWorkers;
        EXPECT_TRUE(e == 7 || e == 8) << v << ": " << e;
        EXPECT_TRUE(w == 1 || w == 2) << v << ": " << w;
    }
}

// The pre-emphasis block runs at the standard the time setting names, also
// after a store that is not a preset's.
TEST(ConfigurationOnCore, PreEmphasisTimeSetsTheEmphasisStandard) {
    CoreConfigFixture f(Flavour::kConsole);
    ASSERT_EQ(f.core->settings.emphasis1.mode, 0);
    for (const auto& [text, standard] : {std::pair{"75", 1}, std::pair{"50", 0}}) {
        f.list->find(111)->valueFromText(0, text);
        f.list->storeToEngine(f.registry);
        EXPECT_EQ(f.core->config.preEmphasisTime.load(), standard) << text;
        EXPECT_EQ(f.core->settings.emphasis1.mode, standard) << text;
    }
}

// The test-signal switch, waveform and frequency of the FM output page drive
// the calibration stage's test waveform: a tone at the set frequency (or the
// waveform's own), at the level the monitor conversion asks for.
TEST(ConfigurationOnCore, TestSignalElementsDriveTheTestWaveform) {
    ASSERT_TRUE(init_fft());
    constexpr double kRate = 192000.0;
    constexpr int kLength = 7680;  // whole periods of every tone below
    constexpr float kLevel = 0.5f;
    struct Case {
        bool on;
        int32_t waveform;
        float frequency;
        double toneHz;
        double amplitude;
    } cases[] = {
        {true, 0, 1000.0f, 1000.0, kLevel * 32767.0},    // "Sine" at the set frequency
        {true, 0, 80000.0f, 80000.0, kLevel * 32767.0},  // ... at the range's top
        {true, 3, 1000.0f, 400.0, kLevel * 32767.0},     // "400 Hz Sine" keeps its own
        {false, 0, 1000.0f, 1000.0, 0.0},                // switched off: nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.waveform * 1000000 + c.frequency + (c.on ? 0.5 : 0.0));
        CoreConfigFixture f(Flavour::kPlugin);
        dynamic_cast<PBool*>(f.list->find(10174))->setValue(c.on);
        dynamic_cast<PEnum*>(f.list->find(10175))->setValue(c.waveform);
        dynamic_cast<PFloat*>(f.list->find(10176))->setValue(c.frequency);
        f.list->storeToEngine(f.registry);

        OwnedStageContext context(false);
        Calibrate cal(context.context(), &f.core->settings.calibration);
        cal.settings = &f.core->settings.calibration;
        BlockDesc desc;
        desc.exponent = 13;
        desc.length = kLength;
        desc.overlap = 0;
        desc.rate = static_cast<float>(kRate);
        std::vector<float> planes(2 * 8192, 0.0f);
        cal.testWaveform(desc, planes.data(), 8192, 2, kLength, 0, kLevel);
        const double a = testing::lockIn(planes.data(), kLength, c.toneHz, kRate).amplitude;
        EXPECT_NEAR(a, c.amplitude, 32767.0 * 0.005);
        // Both channels carry the test waveform.
        EXPECT_NEAR(testing::lockIn(planes.data() + 8192, kLength, c.toneHz, kRate).amplitude, a, 1e-3);
    }
}

}  // namespace
}  // namespace brevant

namespace brevant {
namespace {

// The relayout writes the gate thresholds into the core's record that the
// store pass writes; the copy a block runs on takes them from there.
TEST(ProcessingOnCore, GateThresholdsOfTheRelayoutReachTheBlocksCopy) {
    CorePtr core = ProcessorCore::create();
    ASSERT_TRUE(core);
    CoreEngine engine(*core);
    Registry registry;
    ProcessingSection section(&engine);
    BasicLayout layout(&engine);
    const CatalogueSections sections{nullptr, &section, nullptr, nullptr};
    Catalogue catalogue(sections);
    TransferPasses passes(sections, &layout, &engine);
    ParamList list(registry, catalogue, &passes);
    core->settings.noiseGateLevels.totalLevel = 1.0f;
    for (size_t k = 1; k <= 7; ++k) core->settings.noiseGateLevels.bandLevel[k] = 0.5f;
    list.relayout(registry);
    auto copy = std::make_unique<StageSettings>();
    copy->copyValues(core->settings);
    for (size_t k = 1; k <= 7; ++k) EXPECT_NEAR(copy->noiseGate.bandLevel[k], 20.48f, 1e-5f) << k;
    // Once the elements show those levels, the store that follows keeps them.
    list.loadFromEngine(registry);
    list.storeToEngine(registry);
    for (size_t k = 1; k <= 7; ++k) EXPECT_NEAR(core->settings.noiseGate.bandLevel[k], 20.48f, 1e-5f) << k;
}

}  // namespace
}  // namespace brevant
