// The configuration section: per-flavour structure, sampled elements and the
// bindings of every setting (fingerprint round trip).
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "catalogue/configuration/configuration_section.h"
#include "catalogue/detached_engine.h"
#include "catalogue/processing/processing_section.h"
#include "catalogue/transfer_passes.h"
#include "params/asio_latency.h"
#include "params/params.h"
#include "params/registry_ids.h"
#include "tests/support/temp_dir.h"

namespace brevant::testing {
namespace {

class ConfigEngine : public DetachedEngine, public ConfigurationEngine {
public:
    ConfigurationValues& configurationValues() override { return values; }
    ConfigurationValues values;
};

struct ConfigFixture {
    // `cpus`: the CPUs the process may run on (0: the machine's).
    explicit ConfigFixture(Flavour f, uint64_t cpus = 0)
        : section(f),
          catalogue(CatalogueSections{&section, nullptr, nullptr, nullptr}),
          passes(CatalogueSections{&section, nullptr, nullptr, nullptr}, nullptr),
          list((engine.setProcessCpus(cpus), std::make_unique<ParamList>(engine, catalogue, &passes))) {
        // The settings part is the whole list here (no later sections).
        list->markSettingsEnd(list->count());
    }

    Param* find(int32_t id) const { return list->find(id); }
    int32_t indexOf(int32_t id) const { return list->indexOf(id); }

    ConfigEngine engine;
    ConfigurationSection section;
    Catalogue catalogue;
    TransferPasses passes;
    std::unique_ptr<ParamList> list;
};

// Positions from one element up to (not including) the next.
int32_t span(const ConfigFixture& f, int32_t from, int32_t to) {
    return f.indexOf(to) - f.indexOf(from);
}

TEST(ConfigurationSection, CreatesTheStepsOfEachFlavourFromPositionZero) {
    for (Flavour fl : {Flavour::kConsole, Flavour::kPlugin, Flavour::kStandalone}) {
        ConfigFixture f(fl);
        const auto& steps = ConfigurationSection::steps(fl);
        ASSERT_GE(f.list->count(), static_cast<int32_t>(steps.size()));
        EXPECT_EQ(f.indexOf(265), 0);
        for (size_t i = 0; i < steps.size(); ++i) {
            Param* p = f.list->at(static_cast<int32_t>(i));
            ASSERT_NE(p, nullptr) << i;
            if (steps[i].id >= 0) {
                EXPECT_EQ(p->getId(), steps[i].id) << i;
            }
        }
    }
}

TEST(ConfigurationSection, PageCountsPerFlavour) {
    ConfigFixture plug(Flavour::kPlugin);
    ConfigFixture solo(Flavour::kStandalone);
    ConfigFixture cons(Flavour::kConsole);
    // bookkeeping: 265 .. 530 (31 elements)
    EXPECT_EQ(span(plug, 265, 10178), 31);
    EXPECT_EQ(span(solo, 265, 10178), 31);
    EXPECT_EQ(span(cons, 265, 10178), 31);
    // configuration page: 31 in the plug-in, 37 stand-alone, 29 console
    EXPECT_EQ(span(plug, 10178, 10181), 31);
    EXPECT_EQ(span(solo, 10178, 10181), 37);
    EXPECT_EQ(span(cons, 10178, 10181), 29);
    // "CPU & Latency": 64, the stand-alone adds 335
    EXPECT_EQ(span(plug, 10181, 10182), 64);
    EXPECT_EQ(span(solo, 10181, 11059) - 1, 65);  // up to the break before 11059
    // stand-alone low-latency block: break, 11059, 4115, 11054, 2 x 3
    EXPECT_EQ(span(solo, 11059, 10183) + 1, 10);
    EXPECT_EQ(cons.find(2713), nullptr);
    EXPECT_EQ(cons.find(10629), nullptr);
    EXPECT_EQ(plug.find(335), nullptr);
    EXPECT_NE(solo.find(335), nullptr);
    EXPECT_EQ(solo.indexOf(335), solo.indexOf(416) + 1);
}

// The RDS, UECP, SCA, BS412, Vezizoraze, composite clipping and AM pages
// are the same in every flavour; the stand-alone program ends with the
// analyzers.
TEST(ConfigurationSection, LaterPageSpansPerFlavour) {
    ConfigFixture plug(Flavour::kPlugin);
    ConfigFixture solo(Flavour::kStandalone);
    ConfigFixture cons(Flavour::kConsole);
    struct Case {
        int32_t from, to, elements;
    } cases[] = {
        {10246, 10860, 46},  // RDS
        {10860, 10247, 16},  // RDS UECP
        {10247, 10249, 10},  // SCA
        {10249, 10425, 31},  // BS412 and its details
        {10425, 10519, 19},  // Vezizoraze
        {10519, 10525, 26},  // composite clipping
    };
    for (const Case& c : cases)
        for (const ConfigFixture* f : {&plug, &solo, &cons})
            EXPECT_EQ(span(*f, c.from, c.to), c.elements) << c.from;
    EXPECT_EQ(plug.list->count() - plug.indexOf(10525), 20);
    EXPECT_EQ(cons.list->count() - cons.indexOf(10525), 20);
    EXPECT_EQ(span(solo, 10525, 11005), 20);
    EXPECT_EQ(solo.list->count() - solo.indexOf(11005), 44);
}

// Whole section per flavour; both passes walk exactly the elements created.
TEST(ConfigurationSection, SectionSizeAndWalkEndPerFlavour) {
    struct Case {
        Flavour flavour;
        int32_t elements;
    } cases[] = {{Flavour::kConsole, 365}, {Flavour::kPlugin, 498}, {Flavour::kStandalone, 684}};
    for (const Case& c : cases) {
        ConfigFixture f(c.flavour);
        EXPECT_EQ(f.list->count(), c.elements);
        EXPECT_EQ(static_cast<int32_t>(ConfigurationSection::steps(c.flavour).size()), c.elements);
        f.list->loadFromEngine(f.engine);
        EXPECT_EQ(f.passes.lastEndPosition(), c.elements);
        f.list->storeToEngine(f.engine);
        EXPECT_EQ(f.passes.lastEndPosition(), c.elements);
    }
}

// The plug-in's section ends with the AM page; the processing section opens
// behind it with the loudness setting shown there, the "Repair" overview and
// the audio and repair markers, and its Dehummer page starts at 527.
TEST(ConfigurationSection, ProcessingSectionFollowsInThePlugin) {
    ConfigEngine engine;
    ConfigurationSection configuration(Flavour::kPlugin);
    ProcessingSection processing;
    const CatalogueSections sections{&configuration, &processing, nullptr, nullptr};
    Catalogue catalogue(sections);
    TransferPasses passes(sections, nullptr);
    ParamList list(engine, catalogue, &passes);
    EXPECT_EQ(list.at(497)->getType(), kTypeCopy);
    EXPECT_EQ(list.at(497)->getId(), 262);
    EXPECT_EQ(list.indexOf(3936), 498);
    EXPECT_EQ(list.indexOf(10177), 499);
    EXPECT_EQ(list.indexOf(10378), 525);
    EXPECT_EQ(list.indexOf(10710), 526);
    EXPECT_EQ(list.indexOf(10699), 527);
    list.storeToEngine(engine);
    EXPECT_EQ(passes.lastEndPosition(), 498 + ProcessingSection::kElementCount);
}

TEST(ConfigurationSection, CrashHeadingAndWatchdogShareTheirId) {
    ConfigFixture plug(Flavour::kPlugin);
    ConfigFixture solo(Flavour::kStandalone);
    EXPECT_STREQ(plug.find(10649)->initialCaptions().text[0], "Crash (only for development)");
    EXPECT_EQ(plug.indexOf(10649), plug.indexOf(10612) + 1);
    EXPECT_EQ(solo.indexOf(10661), solo.indexOf(10612) + 1);
    EXPECT_EQ(solo.indexOf(10660), solo.indexOf(4170) + 2);
    EXPECT_EQ(solo.list->at(solo.indexOf(4170) + 1)->getType(), kTypeEmpty);
}

void expectSetting(const ConfigFixture& f, int32_t id, ParamType type, const char* section, const char* key,
                   const char* host, const char* caption) {
    Param* p = f.find(id);
    ASSERT_NE(p, nullptr) << id;
    EXPECT_EQ(p->getType(), type) << id;
    EXPECT_STREQ(p->sectionName(), section) << id;
    EXPECT_STREQ(p->keyName(), key) << id;
    EXPECT_STREQ(p->hostNames().name, host) << id;
    EXPECT_STREQ(p->initialCaptions().text[0], caption) << id;
}

TEST(ConfigurationSection, SampledElements) {
    ConfigFixture f(Flavour::kPlugin);
    expectSetting(f, 265, kTypeInt, "Brevant Configuration", "Main Window position X", "GlobWPX",
                  "Main Window position X|%d");
    auto* x = static_cast<PInt*>(f.find(265));
    EXPECT_EQ(x->getMin(), -32768);
    EXPECT_EQ(x->getMax(), 32768);
    EXPECT_EQ(x->getDefault(), -1000);
    EXPECT_FALSE(x->isPresent());
    EXPECT_FALSE(x->isResettable());
    EXPECT_TRUE(x->getStored());

    expectSetting(f, 9054 + 19, kTypeString, "Presets", "Recent file 20", "PresF020", "Recent file 20|%s");
    expectSetting(f, 237, kTypeBool, "Brevant Configuration", "Bypass Brevant", "GlobByps",
                  "Bypass processing|%s");
    EXPECT_STREQ(f.find(237)->initialCaptions().text[1], "BYPASS|%s");
    expectSetting(f, 1545, kTypeEnum, "Brevant Configuration", "Operating mode", "MODE", "Operating mode|%s");
    EXPECT_EQ(static_cast<PEnum*>(f.find(1545))->selectedValue(), 1);
    expectSetting(f, 263, kTypeEnum, "Common", "Latency (samples)", "GlobLate", "Latency|%s");
    EXPECT_EQ(static_cast<PEnum*>(f.find(263))->selectedValue(), 12);
    expectSetting(f, 4057, kTypeFloat, "Common", "CPU usage - Quality (new style)", "GlobQual",
                  "Quality (CPU load)|%3.f%%");
    EXPECT_FLOAT_EQ(static_cast<PFloat*>(f.find(4057))->getDefault(), 1.0f);
    expectSetting(f, 3827, kTypeInt, "Brevant Configuration", "Ignore high frequencies above", "Glob38KF",
                  "Frequency|%d Hz");
    EXPECT_EQ(static_cast<PInt*>(f.find(3827))->getDefault(), 19000);
    expectSetting(f, 4091, kTypeHex, "Brevant Configuration", "Affinity Input", "GlobAInp", "Mask|%llX");
    EXPECT_EQ(static_cast<PInt*>(f.find(4091))->getValue(), 0xFFFFFFFFll);
    expectSetting(f, 4058, kTypeEnum, "Brevant Configuration", "Affinity Processing main - list", "GlobEN1",
                  "Processing main core thread 1|%s");
    expectSetting(f, 4064, kTypeEnum, "Brevant Configuration", "Affinity Processing main - list 7", "GlobEN1",
                  "Processing main core thread 7|%s");
    expectSetting(f, 4088, kTypeHex, "Brevant Configuration", "Affinity Processing secondary 7", "GlobAN2",
                  "Mask|%llX");
    EXPECT_EQ(static_cast<PEnum*>(f.find(4064))->selectedValue(), 1022);
    // The worker rows alternate main choice, main mask, second choice, second mask.
    EXPECT_EQ(f.indexOf(4066), f.indexOf(4058) + 1);
    EXPECT_EQ(f.indexOf(4059), f.indexOf(4082) + 1);
    // Password: a masked digest element, never a host parameter.
    auto* pw = dynamic_cast<PPassword*>(f.find(3003));
    ASSERT_NE(pw, nullptr);
    EXPECT_FALSE(pw->isHostParameter());
    EXPECT_TRUE(pw->isMasked());
    auto* login = dynamic_cast<PString*>(f.find(10717));
    ASSERT_NE(login, nullptr);
    EXPECT_FALSE(login->getStored());
    EXPECT_TRUE(login->isMasked());
}

TEST(ConfigurationSection, IdsAndKeysUniqueAmongStoredElements) {
    for (Flavour fl : {Flavour::kConsole, Flavour::kPlugin, Flavour::kStandalone}) {
        ConfigFixture f(fl);
        std::set<int32_t> ids;
        std::set<std::string> keys;
        const int32_t n = static_cast<int32_t>(ConfigurationSection::steps(fl).size());
        for (int32_t i = 0; i < n; ++i) {
            Param* p = f.list->at(i);
            // 10649 names the crash heading or the watchdog heading, never both.
            if (p->getId() >= 0 && p->getType() != kTypeCopy) {
                EXPECT_TRUE(ids.insert(p->getId()).second) << p->getId();
            }
            if (p->getStored() && p->keyName() != nullptr && p->keyName()[0] != '\0') {
                EXPECT_TRUE(keys.insert(std::string(p->sectionName()) + "/" + p->keyName()).second)
                    << p->keyName();
            }
        }
    }
}

// Every bound field gets a distinct value; the load pass shows it, the store
// pass writes each element's changed value back to its own field.
TEST(ConfigurationSection, FingerprintRoundTrip) {
    ConfigFixture f(Flavour::kStandalone);
    ConfigurationValues& v = f.engine.values;
    for (size_t i = 0; i < 64; ++i) {
        v.affinityCode[i] = static_cast<int32_t>(i % 16);
        v.affinityMask[i] = static_cast<int32_t>(0x100 + i);
    }
    v.windowX = 11;
    v.windowY = 12;
    v.windowWidth = 13;
    v.windowHeight = 14;
    v.startupTop = 15;
    v.startupBottom = 16;
    v.activePreset = 17;
    v.operatingMode = 3;
    v.skin = 6;
    v.virtualMachine = 2;
    v.blockExponent = 10;
    v.quality = 0.5f;
    v.refresh = 0.25f;
    v.ignoreAboveHz = 17000;
    v.workers = 5;
    v.priority = 2;
    v.lowLatencyWorkers = 2;
    v.bypass = true;
    v.tooltips = false;
    f.list->loadFromEngine(f.engine);

    auto intOf = [&](int32_t id) { return static_cast<PInt*>(f.find(id))->getValue(); };
    auto choiceOf = [&](int32_t id) { return static_cast<PEnum*>(f.find(id))->selectedValue(); };
    EXPECT_EQ(intOf(265), 11);
    EXPECT_EQ(intOf(268), 14);
    EXPECT_EQ(intOf(527), 15);
    EXPECT_EQ(intOf(528), 16);
    EXPECT_EQ(intOf(532), 17);
    EXPECT_EQ(choiceOf(1545), 3);
    EXPECT_EQ(choiceOf(3810), 6);
    EXPECT_EQ(choiceOf(2713), 2);
    EXPECT_EQ(choiceOf(263), 10);
    EXPECT_EQ(choiceOf(335), 2);
    EXPECT_FLOAT_EQ(static_cast<PFloat*>(f.find(4057))->getValue(), 0.5f);
    EXPECT_FLOAT_EQ(static_cast<PFloat*>(f.find(1))->getValue(), 0.25f);
    EXPECT_EQ(intOf(3827), 17000);
    EXPECT_EQ(intOf(4042), 5);
    EXPECT_EQ(intOf(4115), 2);
    EXPECT_TRUE(static_cast<PBool*>(f.find(237))->getValue());
    EXPECT_FALSE(static_cast<PBool*>(f.find(3963))->getValue());
    using namespace affinityPlace;
    const std::map<int32_t, int32_t> codes = {
        {4092, kInput}, {4094, kRecombine}, {3009, kGui}, {3010, kServer}};
    const std::map<int32_t, int32_t> masks = {
        {4091, kInput}, {4093, kRecombine}, {2854, kGui}, {2855, kServer}};
    for (auto [id, place] : codes) EXPECT_EQ(choiceOf(id), place % 16) << id;
    for (auto [id, place] : masks) EXPECT_EQ(intOf(id), 0x100 + place) << id;
    for (int32_t k = 0; k < 7; ++k) {
        EXPECT_EQ(choiceOf(4058 + k), workerMain(k) % 16) << k;
        EXPECT_EQ(intOf(4066 + k), 0x100 + workerMain(k)) << k;
        EXPECT_EQ(choiceOf(4074 + k), workerSecond(k) % 16) << k;
        EXPECT_EQ(intOf(4082 + k), 0x100 + workerSecond(k)) << k;
    }
    for (int32_t k = 0; k < 2; ++k) {
        EXPECT_EQ(choiceOf(4107 + k), lowLatency(k) % 16) << k;
        EXPECT_EQ(intOf(4111 + k), 0x100 + lowLatency(k)) << k;
    }

    // Store: every mask and code back to its own place.
    ConfigurationValues fresh;
    for (int32_t k = 0; k < 7; ++k) {
        static_cast<PInt*>(f.find(4066 + k))->setValue(0x8000 + k);
        static_cast<PInt*>(f.find(4082 + k))->setValue(0x9000 + k);
    }
    static_cast<PInt*>(f.find(2855))->setValue(0xFFFFFFFFll);
    static_cast<PInt*>(f.find(265))->setValue(-5);
    f.list->storeToEngine(f.engine);
    for (int32_t k = 0; k < 7; ++k) {
        EXPECT_EQ(v.affinityMask[static_cast<size_t>(workerMain(k))], 0x8000 + k);
        EXPECT_EQ(v.affinityMask[static_cast<size_t>(workerSecond(k))], 0x9000 + k);
    }
    EXPECT_EQ(v.affinityMask[kServer], -1);
    EXPECT_EQ(v.windowX, -5);
    EXPECT_EQ(v.affinityCode[kGui], kGui % 16);
}

TEST(ConfigurationSection, PluginSchedulerAndWebPages) {
    ConfigFixture plug(Flavour::kPlugin);
    ConfigFixture solo(Flavour::kStandalone);
    ConfigFixture cons(Flavour::kConsole);
    // "Plug-in": 11 elements in the plug-in, 9 in the console, none stand-alone
    EXPECT_EQ(span(plug, 10182, 10183), 11);
    EXPECT_EQ(span(cons, 10182, 10183), 9);
    EXPECT_EQ(solo.find(10182), nullptr);
    EXPECT_STREQ(solo.find(542)->sectionName(), "Soundcard - Input");
    EXPECT_EQ(cons.find(232), nullptr);
    EXPECT_EQ(cons.find(233), nullptr);
    EXPECT_EQ(cons.indexOf(234), cons.indexOf(10049) + 1);
    // "Scheduler" 4 and the hidden run of 18, then "Web interface" 6
    for (ConfigFixture* f : {&plug, &solo, &cons}) EXPECT_EQ(span(*f, 10183, 10184), 22);
    EXPECT_EQ(span(plug, 10184, 10191), 6);
    EXPECT_EQ(span(cons, 10184, 10380), 6);
    EXPECT_EQ(span(solo, 10184, 10185), 6);
    EXPECT_EQ(solo.indexOf(10183), solo.indexOf(11056) + 1);
    EXPECT_EQ(plug.indexOf(10182), plug.indexOf(10667) + 1);
    EXPECT_EQ(plug.indexOf(10191), 165);

    expectSetting(plug, 234, kTypeFloat, "Brevant Configuration",
                  "Display synchronization - External delay before audio is played ()", "GlobDSyT",
                  "Synchronize display with audio: Plug-in host latency|%.02f sec");
    expectSetting(plug, 542, kTypeFloatDb, "Brevant Configuration", "Gain", "ScInGain",
                  "Input gain|%+.2f dB (%.1f%%)");
    expectSetting(plug, 3945, kTypeBool, "Brevant Configuration",
                  "Butterworth De-emphasis - Don't show warning", "GlobDBD",
                  "Butterworth De-emphasis GUI - Don't show warning|%s");
    EXPECT_TRUE(static_cast<PBool*>(plug.find(495))->getDefault());
    EXPECT_FALSE(static_cast<PBool*>(plug.find(236))->getDefault());
    EXPECT_FALSE(plug.find(495)->isPresent());
    expectSetting(plug, 525, kTypeDec, "Brevant Configuration", "Port", "WebPort", "Port|%d");
    EXPECT_EQ(static_cast<PInt*>(plug.find(525))->getValue(), 8080);
    EXPECT_FALSE(plug.find(525)->isHostParameter());
    EXPECT_FALSE(plug.find(524)->isHostParameter());
    EXPECT_FALSE(plug.find(4121)->isHostParameter());
    EXPECT_STREQ(static_cast<PString*>(plug.find(4121))->getText(), "127.0.0.1/32");
}

// The CPU page's widths follow the operating mode in both passes: the
// refresh speed narrows in mode 4, the automatic frequency from mode 3.
TEST(ConfigurationSection, CpuPageWidthsFollowTheOperatingMode) {
    struct Case {
        int32_t mode;
        int32_t refresh, automatic;
    };
    const Case cases[] = {{-1, 100, 100}, {0, 100, 100}, {2, 100, 100}, {3, 100, 26}, {4, 70, 26}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ConfigFixture f(Flavour::kConsole);
        f.list->layoutState().lastOperatingMode = c.mode;
        f.list->loadFromEngine(f.engine);
        EXPECT_EQ(f.find(1)->getWidth(), c.refresh);
        EXPECT_EQ(f.find(3949)->getWidth(), c.automatic);
        EXPECT_EQ(f.find(3914)->getWidth(), 30);
        EXPECT_EQ(f.find(3827)->getWidth(), 34);
        f.list->storeToEngine(f.engine);
        EXPECT_EQ(f.find(3949)->getWidth(), c.automatic);
    }
}

TEST(ConfigurationSection, WebPortTakesOnly1To65535) {
    ConfigFixture f(Flavour::kPlugin);
    auto* port = static_cast<PInt*>(f.find(525));
    for (int64_t bad : {int64_t{73616}, int64_t{0}, int64_t{99999}}) {
        port->setValue(bad);
        f.list->storeToEngine(f.engine);
        EXPECT_EQ(f.engine.values.webPort, 8080) << bad;
        EXPECT_EQ(port->getValue(), 8080) << bad;
    }
    for (int64_t good : {int64_t{1}, int64_t{65535}, int64_t{8081}}) {
        port->setValue(good);
        f.list->storeToEngine(f.engine);
        EXPECT_EQ(f.engine.values.webPort, good);
    }
}

TEST(ConfigurationSection, SoundCardPageOfTheStandaloneProgram) {
    ConfigFixture solo(Flavour::kStandalone);
    ConfigFixture plug(Flavour::kPlugin);
    ConfigFixture cons(Flavour::kConsole);
    EXPECT_EQ(span(solo, 10185, 10190), 90);
    EXPECT_EQ(plug.find(10185), nullptr);
    EXPECT_EQ(cons.find(533), nullptr);
    // Copies come first and never enter the id map.
    EXPECT_EQ(solo.list->at(solo.indexOf(10286) + 1)->getType(), kTypeCopy);
    EXPECT_EQ(solo.find(10281)->getType(), kTypeDisplayOne);
    EXPECT_EQ(solo.find(516)->getType(), kTypeEnum);
    EXPECT_EQ(solo.list->at(solo.indexOf(10281) + 1)->getType(), kTypeCopy);
    expectSetting(solo, 3996, kTypeFloatDb, "Soundcard - Input 2", "Gain", "ScInGai2",
                  "Input gain 2|%+.2f dB (%.1f%%)");
    expectSetting(solo, 506, kTypeEnum, "Direct soundcard access", "ASIO Override channel 1", "ScFmAs1",
                  "ASIO output Left/1  |%s");
    auto* asio = static_cast<PEnum*>(solo.find(516));
    EXPECT_EQ(asio->selectedValue(), -1);
    expectSetting(solo, 458, kTypeTilt, "Soundcard - Input", "Tilt correction - RC", "ScInRc", "RC|%s");
    EXPECT_FALSE(solo.find(10389)->getStored());
    EXPECT_FALSE(solo.find(10390)->getStored());
    EXPECT_FLOAT_EQ(solo.engine.values.turboStartSpeed, 0.005f);
    expectSetting(solo, 500, kTypeEnum, "Soundcard - Input", "Sample rate", "ScInSamp", "Sample rate|%s");
    EXPECT_EQ(static_cast<PEnum*>(solo.find(500))->selectedValue(), 44100);
}

// 533 is a three-way choice: "Off" (2) must come back as "Off".
TEST(ConfigurationSection, SynchronizeToOutputTransfersTheChoice) {
    ConfigFixture f(Flavour::kStandalone);
    auto* sync = static_cast<PEnum*>(f.find(533));
    ASSERT_NE(sync, nullptr);
    sync->setValue(2);
    f.list->storeToEngine(f.engine);
    EXPECT_EQ(f.engine.values.syncToOutput, 2);
    f.engine.values.syncToOutput = 1;
    f.list->loadFromEngine(f.engine);
    EXPECT_EQ(sync->selectedValue(), 1);
    f.engine.values.syncToOutput = 2;
    f.list->loadFromEngine(f.engine);
    EXPECT_EQ(sync->selectedValue(), 2);
}

TEST(ConfigurationSection, OutputPages) {
    ConfigFixture solo(Flavour::kStandalone);
    ConfigFixture plug(Flavour::kPlugin);
    ConfigFixture cons(Flavour::kConsole);
    EXPECT_EQ(span(plug, 10191, 10248), 44);
    EXPECT_EQ(span(solo, 10190, 10248), 73);
    EXPECT_EQ(plug.indexOf(10248), 209);
    EXPECT_EQ(cons.find(10191), nullptr);
    EXPECT_EQ(cons.find(152), nullptr);
    for (int32_t id : {508,  9049, 2793, 509,  510,  10283, 10435, 3796, 3797,  3798, 3803,
                       3804, 3805, 3806, 3807, 3808, 3809,  4123,  2794, 10436, 2715})
        EXPECT_EQ(plug.find(id), nullptr) << id;
    auto* fmPage = plug.find(10191);
    EXPECT_STREQ(fmPage->initialCaptions().text[0], "FM Output sound card");
    EXPECT_STREQ(fmPage->initialCaptions().text[2], "FM Out");
    EXPECT_STREQ(solo.find(10191)->initialCaptions().text[0], "FM Output");
    expectSetting(plug, 523, kTypeEnum, "Direct soundcard access", "Send to host", "ScFmWina",
                  "Send to host|%s");
    expectSetting(solo, 523, kTypeEnum, "Soundcard - Normal output", "Signal selection", "ScFmWina",
                  "Signal selection|%s");
    EXPECT_FLOAT_EQ(static_cast<PFloat*>(plug.find(535))->getValue(), 0.1f);
    EXPECT_FLOAT_EQ(static_cast<PFloat*>(solo.find(535))->getValue(), 0.005f);
    for (int32_t id : {10174, 10175, 10176, 10646, 10172}) EXPECT_FALSE(plug.find(id)->getStored()) << id;
    EXPECT_FLOAT_EQ(static_cast<PFloat*>(plug.find(10176))->getValue(), 30.0f);
    EXPECT_STREQ(static_cast<PString*>(solo.find(2794))->getText(),
                 "--sout=#transcode{vcodec=none,acodec=mp3,ab=128,channels=2,samplerate=44100}:std{access="
                 "http,mux=raw,"
                 "dst=127.0.0.1:8080}");
    expectSetting(plug, 3835, kTypeEnum, "Direct soundcard access", "Delay one of the MPX outpus - channel",
                  "ScFm12C", "Channel|%s");
    EXPECT_EQ(static_cast<PEnum*>(plug.find(3835))->selectedValue(), 1);
    // The ASIO latency lines: the model's kind once the program hands its factory.
    EXPECT_EQ(solo.find(10435)->getType(), kTypeDisplayOne);
    ConfigurationSection::setAsioLatencyFactory([](TextArea* area, int32_t id, const LabelSet& c) -> Param* {
        return new PAsioLatency(area, id, c);
    });
    ConfigFixture solo2(Flavour::kStandalone);
    ConfigurationSection::setAsioLatencyFactory(nullptr);
    EXPECT_EQ(solo2.find(10435)->getType(), kTypeAsioLatency);
    EXPECT_EQ(solo2.list->count(), solo.list->count());
    solo2.list->loadFromEngine(solo2.engine);
    solo2.list->storeToEngine(solo2.engine);
}

TEST(ConfigurationSection, SignalRoutingStartValuePerFlavour) {
    // Without passes no relayout follows the creation.
    for (auto [flavour, start] : {std::tuple{Flavour::kPlugin, 0}, std::tuple{Flavour::kStandalone, 1}}) {
        ConfigEngine engine;
        ConfigurationSection section(flavour);
        Catalogue catalogue(CatalogueSections{&section, nullptr, nullptr, nullptr});
        ParamList list(engine, catalogue, nullptr);
        EXPECT_EQ(engine.values.useSignalSelection, start);
    }
}

// Routing by the signal selection follows the output switches at every
// relayout, and 523 is active exactly while it does.  "Force generating the
// composite" counts only while the FM transmitter is on (it is greyed else).
TEST(ConfigurationSection, SignalRoutingFollowsTheOutputSwitches) {
    struct Case {
        Flavour flavour;
        bool normal, fm, transmitter, force;
        uint8_t routed;
    };
    const Case cases[] = {
        {Flavour::kPlugin, false, false, true, false, 0},
        {Flavour::kPlugin, false, false, true, true, 1},
        {Flavour::kPlugin, false, false, false, true, 0},
        {Flavour::kPlugin, false, true, true, false, 1},
        {Flavour::kPlugin, false, true, false, false, 1},
        {Flavour::kStandalone, false, true, true, false, 0},
        {Flavour::kStandalone, false, true, true, true, 0},
        {Flavour::kStandalone, true, false, true, false, 0},
        {Flavour::kStandalone, true, true, true, false, 1},
        {Flavour::kStandalone, true, false, true, true, 1},
        {Flavour::kStandalone, true, false, false, true, 0},
        {Flavour::kConsole, false, false, true, true, 0},
    };
    for (const Case& c : cases) {
        ConfigFixture f(c.flavour);
        const std::string what = std::to_string(static_cast<int>(c.flavour)) + " normal " +
                                 std::to_string(c.normal) + " fm " + std::to_string(c.fm) + " transmitter " +
                                 std::to_string(c.transmitter) + " force " + std::to_string(c.force);
        // Every switch off first: no routing.
        f.list->relayout(f.engine);
        EXPECT_EQ(f.engine.values.useSignalSelection, 0) << what;
        if (auto* p = static_cast<PBool*>(f.find(508))) p->setValue(c.normal);
        if (auto* p = static_cast<PBool*>(f.find(152))) p->setValue(c.fm);
        static_cast<PBool*>(f.find(109))->setValue(c.transmitter);
        static_cast<PBool*>(f.find(3821))->setValue(c.force);
        f.list->storeToEngine(f.engine);
        f.list->relayout(f.engine);
        EXPECT_EQ(f.engine.values.useSignalSelection, c.routed) << what;
        if (Param* selection = f.find(523)) {
            EXPECT_EQ(selection->isActive(), c.routed != 0) << what;
            EXPECT_EQ(selection->getWidth(), 90) << what;
        }
    }
    // The load pass takes the switches from the engine and ends with the relayout.
    ConfigFixture plug(Flavour::kPlugin);
    plug.engine.values.fmEnabled = true;
    plug.list->loadFromEngine(plug.engine);
    EXPECT_EQ(plug.engine.values.useSignalSelection, 1);
    EXPECT_TRUE(plug.find(523)->isActive());
    plug.engine.values.fmEnabled = false;
    plug.list->loadFromEngine(plug.engine);
    EXPECT_EQ(plug.engine.values.useSignalSelection, 0);
    EXPECT_FALSE(plug.find(523)->isActive());
}

// In the plug-ins 533 keeps the resampler's three-way mode: "Off" stays "Off".
TEST(ConfigurationSection, PluginFmSynchronisationTransfersTheChoice) {
    ConfigFixture f(Flavour::kPlugin);
    auto* sync = dynamic_cast<PEnum*>(f.find(533));
    ASSERT_NE(sync, nullptr);
    sync->setValue(2);
    f.list->storeToEngine(f.engine);
    EXPECT_EQ(f.engine.values.syncToOutput, 2);
    f.list->loadFromEngine(f.engine);
    EXPECT_EQ(sync->selectedValue(), 2);
}

// Every stored element's settings text, by section and key.
std::map<std::string, std::string> storedTexts(const ConfigFixture& f) {
    std::map<std::string, std::string> out;
    for (int32_t i = 0; i < f.list->count(); ++i) {
        Param* p = f.list->at(i);
        if (p == nullptr || !p->getStored() || p->keyName() == nullptr || p->keyName()[0] == '\0') continue;
        const char* t = p->valueToText(0);
        out[std::string(p->sectionName()) + "/" + p->keyName()] = t != nullptr ? t : "";
    }
    return out;
}

TEST(ConfigurationSection, SettingsFileRoundTripPerFlavour) {
    for (Flavour fl : {Flavour::kConsole, Flavour::kPlugin, Flavour::kStandalone}) {
        TempDir dir;
        const std::string path = dir.path() + "/config.ini";
        ConfigFixture a(fl);
        static_cast<PInt*>(a.find(265))->setValue(123);
        static_cast<PEnum*>(a.find(263))->setValue(10);
        static_cast<PInt*>(a.find(4070))->setValue(0xABCDEF);
        static_cast<PEnum*>(a.find(1545))->setValue(3);
        if (PString* t = dynamic_cast<PString*>(a.find(9054 + 3))) t->setValue("preset four.bvp");
        a.list->storeToEngine(a.engine);
        ASSERT_TRUE(a.list->saveSettings(path, kScopeSettingsPart, false, a.engine));
        ConfigFixture b(fl);
        ASSERT_TRUE(b.list->loadSettings(false, path, kScopeSettingsPart, b.engine));
        const auto ta = storedTexts(a);
        const auto tb = storedTexts(b);
        EXPECT_EQ(ta.size(), tb.size());
        // Every value comes back as written, "no active preset" (-1) included.
        for (const auto& [key, value] : ta) EXPECT_EQ(tb.count(key) ? tb.at(key) : "<missing>", value) << key;
        EXPECT_EQ(b.engine.values.affinityMask[static_cast<size_t>(affinityPlace::workerMain(4))], 0xABCDEF);
        EXPECT_EQ(b.engine.values.blockExponent, 10);
    }
}

// The affinity choices of every engine thread offer "Any", the CPUs the
// process may run on (of 0-15) and "Use mask", nothing else.
TEST(ConfigurationSection, AffinityChoicesOfferTheProcessCpus) {
    struct Case {
        uint64_t cpus;
        std::vector<int32_t> offered;
    } cases[] = {
        {0x3, {1022, 0, 1, 1023}},                     // taskset -c 0,1
        {0xFF, {1022, 0, 1, 2, 3, 4, 5, 6, 7, 1023}},  // eight CPUs
        {0xA0, {1022, 5, 7, 1023}},                    // taskset -c 5,7
        {0xFFFF0000, {1022, 1023}},                    // none below 16
        {~uint64_t{0}, {1022, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 1023}},
    };
    std::vector<int32_t> choices = {4092, 4094, 3009, 3010};
    for (int32_t k = 0; k < 7; ++k) choices.insert(choices.end(), {4058 + k, 4074 + k});
    for (const Case& c : cases)
        for (Flavour fl : {Flavour::kPlugin, Flavour::kStandalone}) {
            ConfigFixture f(fl, c.cpus);
            std::vector<int32_t> ids = choices;
            if (fl == Flavour::kStandalone) ids.insert(ids.end(), {4107, 4108});
            for (int32_t id : ids) {
                auto* e = dynamic_cast<PEnum*>(f.find(id));
                ASSERT_NE(e, nullptr) << id;
                std::vector<int32_t> offered;
                for (int32_t i = 0; i < e->optionCount(); ++i) offered.push_back(e->optionValue(i));
                EXPECT_EQ(offered, c.offered) << id << " cpus " << std::hex << c.cpus;
            }
        }
}

// A stored CPU the process may not run on is kept through the engine, the
// settings file and a second store, and shows no option selected.
TEST(ConfigurationSection, AffinityChoicesKeepAStoredCpuTheyDoNotOffer) {
    using namespace affinityPlace;
    TempDir dir;
    const std::string path = dir.path() + "/cpus.ini";
    const size_t main3 = static_cast<size_t>(workerMain(2));
    {
        // From the engine: a value made on a machine with more CPUs.
        ConfigFixture f(Flavour::kPlugin, 0x3);
        f.engine.values.affinityCode[main3] = 5;
        f.engine.values.affinityCode[kServer] = 1;
        f.list->loadFromEngine(f.engine);
        auto* kept = static_cast<PEnum*>(f.find(4060));
        EXPECT_TRUE(kept->holdsUnoffered());
        EXPECT_EQ(kept->selectedValue(), 5);
        EXPECT_STREQ(kept->displayText(), "");
        EXPECT_FALSE(static_cast<PEnum*>(f.find(3010))->holdsUnoffered());
        EXPECT_STREQ(static_cast<PEnum*>(f.find(3010))->displayText(), "Core 1");
        f.list->storeToEngine(f.engine);
        EXPECT_EQ(f.engine.values.affinityCode[main3], 5);
        ASSERT_TRUE(f.list->saveSettings(path, kScopeSettingsPart, false, f.engine));
    }
    {
        // From the file, into a process on two other CPUs.
        ConfigFixture f(Flavour::kPlugin, 0xC);
        ASSERT_TRUE(f.list->loadSettings(false, path, kScopeSettingsPart, f.engine));
        EXPECT_EQ(f.engine.values.affinityCode[main3], 5);
        EXPECT_EQ(f.engine.values.affinityCode[kServer], 1);
        auto* kept = static_cast<PEnum*>(f.find(4060));
        EXPECT_STREQ(kept->valueToText(0), "5");
        EXPECT_FLOAT_EQ(kept->getNormalized(0), 5.0f / 1024.0f);
        // Choosing an offered option replaces the kept value.
        kept->setValue(3);
        EXPECT_FALSE(kept->holdsUnoffered());
        f.list->storeToEngine(f.engine);
        EXPECT_EQ(f.engine.values.affinityCode[main3], 3);
    }
    {
        // A value of no option at all is not kept: the choice falls back.
        ConfigFixture f(Flavour::kPlugin, 0x3);
        f.engine.values.affinityCode[main3] = 35;
        f.list->loadFromEngine(f.engine);
        EXPECT_FALSE(static_cast<PEnum*>(f.find(4060))->holdsUnoffered());
        EXPECT_NE(static_cast<PEnum*>(f.find(4060))->selectedValue(), 35);
    }
}

TEST(ConfigurationSection, PluginFileLoadsInTheConsoleFlavour) {
    TempDir dir;
    const std::string path = dir.path() + "/plugin.ini";
    ConfigFixture plug(Flavour::kPlugin);
    static_cast<PFloat*>(plug.find(233))->setValue(2.5f);
    static_cast<PEnum*>(plug.find(2713))->setValue(2);
    static_cast<PInt*>(plug.find(4042))->setValue(4);
    ASSERT_TRUE(plug.list->saveSettings(path, kScopeSettingsPart, false, plug.engine));
    ConfigFixture cons(Flavour::kConsole);
    ASSERT_TRUE(cons.list->loadSettings(false, path, kScopeSettingsPart, cons.engine));
    EXPECT_EQ(static_cast<PInt*>(cons.find(4042))->getValue(), 4);
    EXPECT_EQ(cons.engine.values.workers, 4);
    EXPECT_EQ(cons.engine.values.virtualMachine, 0);
}

TEST(ConfigurationSection, CalibrationLowLatencyAndSelfTest) {
    ConfigFixture solo(Flavour::kStandalone);
    ConfigFixture plug(Flavour::kPlugin);
    ConfigFixture cons(Flavour::kConsole);
    EXPECT_EQ(span(plug, 10248, 10380), 85);
    EXPECT_EQ(plug.indexOf(10380), 294);
    EXPECT_EQ(span(solo, 10248, 10192), 85);
    EXPECT_EQ(span(solo, 10192, 10380), 16);
    EXPECT_EQ(cons.find(162), nullptr);
    EXPECT_EQ(cons.find(9040), nullptr);
    for (int32_t id :
         {156, 157, 158, 4105, 4216, 9050, 10057, 10192, 10285, 10437, 11070, 11071, 11072, 11073})
        EXPECT_EQ(plug.find(id), nullptr) << id;
    EXPECT_EQ(plug.list->at(plug.indexOf(10380) - 1)->getId(), 9040);
    EXPECT_EQ(static_cast<PSubLevel*>(plug.find(10248))->getLevel(), 2);
    EXPECT_EQ(static_cast<PSubLevel*>(solo.find(10248))->getLevel(), 3);
    // Points in the order 20, 19000, 40, ... 10240 Hz; keys carry the frequency.
    EXPECT_EQ(plug.indexOf(163), plug.indexOf(10133) + 1);
    EXPECT_EQ(plug.indexOf(173), plug.indexOf(163) + 4);
    EXPECT_EQ(plug.indexOf(9028), plug.indexOf(9038) - 1);
    expectSetting(plug, 172, kTypeFloatDb, "FM Transmitter", "FM Transmitter Calibration - Volume 10240 Hz",
                  "FmCaV10", "Volume {10240} Hz|%.2f dB (%.2f%%)");
    expectSetting(plug, 163, kTypeFloatDb, "FM Transmitter", "FM Transmitter Calibration - Volume 20 Hz",
                  "FmCaV1", "Volume {20} Hz|%.2f dB (%.2f%%)");
    expectSetting(plug, 192, kTypeFloat, "FM Transmitter",
                  "FM Transmitter Calibration - Phase shift 19000 Hz", "FmCaP11",
                  "Phase {19000} Hz|%.2f deg");
    EXPECT_FLOAT_EQ(static_cast<PFloat*>(plug.find(163))->getDefault(), 1.0f);
    for (int32_t id = 9000; id <= 9040; ++id) {
        if (id == 9018) continue;  // no such switch
        ASSERT_NE(plug.find(id), nullptr) << id;
        EXPECT_FALSE(plug.find(id)->getStored()) << id;
        EXPECT_FALSE(static_cast<PBool*>(plug.find(id))->getValue()) << id;
    }
    EXPECT_FALSE(solo.find(11072)->getStored());
    EXPECT_TRUE(solo.find(4216)->getStored());
    expectSetting(solo, 4105, kTypeEnum, "Low latency output", "Latency (samples)", "VAVILate", "Latency|%s");
}

TEST(ConfigurationSection, CalibrationTestSwitchesFollowTheTestMode) {
    using catalogue::calibrationTestOn;
    // mode 3: only the 19000 Hz phase test
    for (int32_t id = 9000; id <= 9040; ++id) EXPECT_EQ(calibrationTestOn(id, 3, 7), id == 9029) << id;
    EXPECT_TRUE(calibrationTestOn(9004, 1, 5));
    EXPECT_TRUE(calibrationTestOn(9020, 2, 2));
    EXPECT_TRUE(calibrationTestOn(9031, 4, 10));
    EXPECT_TRUE(calibrationTestOn(9032, 4, 9));
    EXPECT_TRUE(calibrationTestOn(9034, 5, 9));
    EXPECT_TRUE(calibrationTestOn(9035, 5, 10));
    EXPECT_TRUE(calibrationTestOn(9030, 2, 12));
    EXPECT_FALSE(calibrationTestOn(9030, 2, 11));
    EXPECT_TRUE(calibrationTestOn(9038, -1, -1));
    EXPECT_TRUE(calibrationTestOn(9040, -1, -3));
    ConfigEngine engine;
    engine.values.calTestMode = 3;
    ConfigurationSection section(Flavour::kPlugin);
    Catalogue catalogue(CatalogueSections{&section, nullptr, nullptr, nullptr});
    ParamList list(engine, catalogue, nullptr);
    EXPECT_TRUE(static_cast<PBool*>(list.find(9029))->getValue());
    EXPECT_FALSE(static_cast<PBool*>(list.find(9028))->getValue());
}

// The store pass turns a switched test into the engine's selection, ends it
// when its switch goes off, and both passes show the selected switch only.
TEST(ConfigurationSection, CalibrationTestSwitchesSelectTheMeasurement) {
    ConfigFixture f(Flavour::kPlugin);
    const auto button = [&](int32_t id) { return static_cast<PBool*>(f.find(id)); };
    f.list->storeToEngine(f.engine);  // the marks of creation
    struct Step {
        int32_t id;
        bool on;
        int32_t mode, selection;
    } steps[] = {{9000, true, 1, 1},  {9031, true, 4, 10},  {9000, false, 4, 10},
                 {9029, true, 3, 10}, {9029, false, 0, 10}, {9039, true, -1, -2}};
    for (const Step& s : steps) {
        button(s.id)->setValue(s.on);
        f.list->storeToEngine(f.engine);
        EXPECT_EQ(f.engine.values.calTestMode, s.mode) << s.id;
        EXPECT_EQ(f.engine.values.calTestSelection, s.selection) << s.id;
        for (int32_t id = 9000; id <= 9040; ++id)
            EXPECT_EQ(button(id)->getValue(), catalogue::calibrationTestOn(id, s.mode, s.selection))
                << s.id << " then " << id;
    }
    f.engine.values.calTestMode = 1;
    f.engine.values.calTestSelection = 3;
    f.list->loadFromEngine(f.engine);
    EXPECT_TRUE(button(9002)->getValue());
    EXPECT_FALSE(button(9039)->getValue());
}

// Behind 538 (plug-in) and 3809 (stand-alone) both passes raise the turbo
// to the relative adjustment; the raised value reaches the engine next store.
TEST(ConfigurationSection, TurboIsRaisedToTheRelativeAdjustmentInBothPasses) {
    for (auto [flavour, turbo, relative] :
         {std::tuple{Flavour::kPlugin, 535, 534}, std::tuple{Flavour::kStandalone, 3806, 3804}}) {
        ConfigFixture f(flavour);
        auto* t = static_cast<PFloat*>(f.find(turbo));
        auto* r = static_cast<PFloat*>(f.find(relative));
        ASSERT_NE(t, nullptr);
        ASSERT_NE(r, nullptr);
        t->setValue(0.1f);
        r->setValue(0.5f);
        f.list->storeToEngine(f.engine);
        EXPECT_FLOAT_EQ(t->getValue(), 0.5f) << turbo;
        t->setValue(0.2f);
        f.list->loadFromEngine(f.engine);
        EXPECT_GE(t->getValue(), r->getValue()) << turbo;
        f.list->storeToEngine(f.engine);
        f.list->storeToEngine(f.engine);
        f.list->loadFromEngine(f.engine);
        EXPECT_FLOAT_EQ(t->getValue(), 0.5f) << turbo;
    }
}

TEST(ConfigurationSection, FmTransmitterPage) {
    ConfigFixture solo(Flavour::kStandalone);
    ConfigFixture plug(Flavour::kPlugin);
    ConfigFixture cons(Flavour::kConsole);
    EXPECT_EQ(plug.indexOf(10246) - plug.indexOf(10380), 36);
    EXPECT_EQ(solo.indexOf(10246) - solo.indexOf(10380), 37);
    EXPECT_EQ(cons.indexOf(10246) - cons.indexOf(10380), 36);
    EXPECT_EQ(plug.indexOf(10246), 330);
    // The console goes from the web interface straight to the marker.
    EXPECT_EQ(cons.indexOf(10380), cons.indexOf(10170) + 1);
    EXPECT_EQ(plug.indexOf(116), plug.indexOf(114) + 1);
    EXPECT_EQ(solo.indexOf(116), solo.indexOf(114) + 2);
    expectSetting(plug, 3942, kTypeFloat, "Lossy compression output optimization",
                  "Spike Protation pre-emphasis time FM", "LoTimeFM", "Pre-emphasis time|%.2f \xB5s");
    expectSetting(plug, 2861, kTypeFloat, "FM Transmitter", "FM lowpass frequency", "FmLowP",
                  "Lowpass frequency|%.0f Hz");
    EXPECT_FLOAT_EQ(static_cast<PFloat*>(plug.find(2861))->getDefault(), 15500.0f);
    EXPECT_FALSE(plug.find(2168)->isEnabled());
    EXPECT_TRUE(plug.find(2168)->getStored());
    auto* over = static_cast<PEnum*>(plug.find(161));
    EXPECT_EQ(over->selectedValue(), 2);
    EXPECT_FALSE(over->getStored());
    EXPECT_EQ(plug.find(10521)->getType(), kTypeRf);
    EXPECT_EQ(plug.find(10251)->getType(), kTypeMpx);
    EXPECT_EQ(plug.find(10260)->getType(), kTypeRds);
    EXPECT_EQ(plug.list->at(plug.indexOf(10246) - 1)->getType(), kTypeCopy);
    EXPECT_FALSE(plug.find(10321)->getStored());
}

TEST(ConfigurationSection, WalksWithoutAConfigurationEngine) {
    // An engine that carries no configuration values: elements exist, nothing moves.
    DetachedEngine engine;
    ConfigurationSection section(Flavour::kPlugin);
    Catalogue catalogue(CatalogueSections{&section, nullptr, nullptr, nullptr});
    TransferPasses passes(CatalogueSections{&section, nullptr, nullptr, nullptr}, nullptr);
    ParamList list(engine, catalogue, &passes);
    list.loadFromEngine(engine);
    list.storeToEngine(engine);
    EXPECT_EQ(passes.lastEndPosition(),
              static_cast<int32_t>(ConfigurationSection::steps(Flavour::kPlugin).size()));
}

}  // namespace
}  // namespace brevant::testing
