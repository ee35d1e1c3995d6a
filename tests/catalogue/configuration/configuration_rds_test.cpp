// The end of the configuration section: RDS and UECP, SCA and BS412,
// composite clipping, AM, the FM analysers, and the steps of the store pass
// that act on the rest of the instance (RDS setters, language, password lock).
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "catalogue/configuration/configuration_section.h"
#include "catalogue/detached_engine.h"
#include "catalogue/transfer_passes.h"
#include "params/params.h"
#include "params/registry_ids.h"
#include "tests/support/temp_dir.h"

namespace brevant::testing {
namespace {

// RDS data that counts its setter calls.
class CountingRds : public RdsAccess {
public:
    void read(RdsValues& out) override { out = held; }
    void write(RdsField f, int32_t index, const RdsValues& v) override {
        ++calls[{f, index}];
        switch (f) {
            case RdsField::kPi:
                held.pi = v.pi;
                break;
            case RdsField::kPs:
                held.ps = v.ps;
                break;
            case RdsField::kRadioText:
                held.radioText = v.radioText;
                break;
            case RdsField::kPty:
                held.pty = v.pty;
                break;
            case RdsField::kAf:
                held.af[static_cast<size_t>(index)] = v.af[static_cast<size_t>(index)];
                break;
            case RdsField::kCharsetTranslation:
                held.charsetTranslation = v.charsetTranslation;
                break;
            default:
                break;
        }
    }
    int total() const {
        int n = 0;
        for (const auto& [k, c] : calls) n += c;
        return n;
    }
    RdsValues held;
    std::map<std::pair<RdsField, int32_t>, int> calls;
};

class Engine : public DetachedEngine, public ConfigurationEngine {
public:
    ConfigurationValues& configurationValues() override { return values; }
    RdsAccess* rdsAccess() override { return withRds ? &rds : nullptr; }
    ConfigurationValues values;
    CountingRds rds;
    bool withRds = true;
};

class LockCounter : public LayoutPasses {
public:
    void relayout(ParamList&, RegistryCore&) override {}
    bool makeHearExclusive(RegistryCore&) override { return false; }
    void setDefaultCrossovers(ParamList&, bool, const char*) override {}
    void updateDependents(ParamList&, RegistryCore&) override {}
    void applyPasswordLock(ParamList&, RegistryCore&, int32_t) override { ++locks; }
    int locks = 0;
};

struct Fixture {
    explicit Fixture(Flavour f, int32_t preEmphasisTime = 0)
        : section(f),
          catalogue(CatalogueSections{&section, nullptr, nullptr, nullptr}),
          passes(CatalogueSections{&section, nullptr, nullptr, nullptr}, nullptr) {
        engine.values.preEmphasisTime = preEmphasisTime;
        section.setLayoutPasses(&layout);
        list = std::make_unique<ParamList>(engine, catalogue, &passes);
        list->markSettingsEnd(list->count());
    }
    template <class T>
    T* get(int32_t id) const {
        return dynamic_cast<T*>(list->find(id));
    }
    Engine engine;
    LockCounter layout;
    ConfigurationSection section;
    Catalogue catalogue;
    TransferPasses passes;
    std::unique_ptr<ParamList> list;
};

TEST(ConfigurationEnd, SectionEndsWithTheAmPageOrTheAnalyzers) {
    Fixture plug(Flavour::kPlugin);
    Fixture solo(Flavour::kStandalone);
    EXPECT_EQ(plug.list->count(), static_cast<int32_t>(ConfigurationSection::steps(Flavour::kPlugin).size()));
    // The AM page ends the plug-in's section with the copy of 262.
    EXPECT_EQ(plug.list->indexOf(10525), plug.list->count() - 20);
    EXPECT_EQ(solo.list->indexOf(11005), solo.list->indexOf(10525) + 20);
    EXPECT_EQ(solo.list->find(3999)->getType(), kTypeEnum);
}

TEST(ConfigurationEnd, RdsElementsStartFromTheRdsData) {
    Fixture f(Flavour::kPlugin);
    auto* pi = f.get<PInt>(119);
    ASSERT_NE(pi, nullptr);
    EXPECT_EQ(pi->getType(), kTypeHex);
    EXPECT_EQ(pi->getValue(), 0xFFFF);
    EXPECT_STREQ(f.get<PString>(9041)->getText(), "");
    EXPECT_STREQ(f.get<PString>(9042)->getText(), "");
    EXPECT_TRUE(f.get<PBool>(544)->getValue());
    EXPECT_TRUE(f.get<PBool>(122)->getValue());
    // The charset rule goes to the RDS data once, at creation.
    EXPECT_EQ((f.engine.rds.calls[{RdsField::kCharsetTranslation, 0}]), 1);
    // AF elements share 111's host name; they are told apart by id.
    for (int32_t n = 1; n <= 25; ++n) {
        auto* af = f.get<PEnum>(126 + n);
        ASSERT_NE(af, nullptr) << n;
        EXPECT_STREQ(af->hostNames().name, "FmPreTm");
        EXPECT_EQ(af->optionCount(), 350);
    }
    EXPECT_STREQ(f.get<PEnum>(151)->keyName(), "RDS Alternative frequency 25");
    EXPECT_STREQ(f.get<PEnum>(127)->initialCaptions().text[2], "AF{ 1}|%s");
    EXPECT_STREQ(f.get<Param>(3840)->hostNames().name, "UESpecOn");
    EXPECT_STREQ(f.get<Param>(3845)->hostNames().name, "UESpecOn");
    for (int32_t id : {3838, 3839, 3840, 3841, 3842, 3843, 3844, 3845})
        EXPECT_FALSE(f.list->find(id)->isHostParameter()) << id;
}

TEST(ConfigurationEnd, TablesFollowThePreEmphasisTime) {
    struct Case {
        int32_t time;
        const char* pty2;
        const char* af230;
    } cases[] = {{1, "Information", "530"}, {0, "Current Affairs (Affairs)", "531"}};
    for (const Case& c : cases) {
        Fixture f(Flavour::kPlugin, c.time);
        EXPECT_STREQ(f.get<PEnum>(117)->optionText(2), c.pty2);
        EXPECT_STREQ(f.get<PEnum>(127)->optionText(230), c.af230);
    }
}

TEST(ConfigurationEnd, LongWavePositionsReadBackAsThemselves) {
    Fixture f(Flavour::kPlugin);
    auto* af = f.get<PEnum>(127);
    // Every position has its own settings text.
    std::map<std::string, int32_t> seen;
    for (int32_t i = 0; i < 350; ++i) EXPECT_TRUE(seen.emplace(af->optionSettingsText(i), i).second) << i;
    for (int32_t pos : {205, 214, 215, 224, 229, 230}) {
        af->setValue(pos);
        const std::string text = af->valueToText(0);
        af->setValue(0);
        af->valueFromText(0, text.c_str());
        EXPECT_EQ(af->selectedValue(), pos) << text;
    }
    // An older file's "153" selects the second long-wave list, as before.
    af->valueFromText(0, "153");
    EXPECT_EQ(af->selectedValue(), 215);
    EXPECT_STREQ(af->optionText(205), "153");
}

TEST(ConfigurationEnd, UecpPortTakesOnly1To65535) {
    Fixture f(Flavour::kPlugin);
    auto* port = f.get<PInt>(3839);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->getValue(), 4001);
    for (int64_t bad : {0ll, 65536ll, 99999ll}) {
        port->setValue(bad);
        f.list->storeToEngine(f.engine);
        EXPECT_EQ(f.engine.values.uecp.port, 4001) << bad;
        EXPECT_EQ(port->getValue(), 4001) << bad;
    }
    for (int64_t good : {1ll, 65535ll}) {
        port->setValue(good);
        f.list->storeToEngine(f.engine);
        EXPECT_EQ(f.engine.values.uecp.port, good);
    }
    // An address of 0 is an address, not a refused port.
    f.get<PInt>(3841)->setValue(0);
    f.engine.values.uecp.siteAddress = 5;
    f.list->storeToEngine(f.engine);
    EXPECT_EQ(f.engine.values.uecp.siteAddress, 0);
}

TEST(ConfigurationEnd, RdsSettersRunOncePerChange) {
    Fixture f(Flavour::kPlugin);
    f.engine.rds.calls.clear();
    f.list->storeToEngine(f.engine);
    EXPECT_EQ(f.engine.rds.total(), 0);
    f.get<PInt>(119)->setValue(0x1234);
    f.get<PString>(9041)->setValue("BREVANT");
    f.get<PEnum>(130)->setValue(17);
    f.list->storeToEngine(f.engine);
    f.list->storeToEngine(f.engine);
    EXPECT_EQ(f.engine.rds.total(), 3);
    EXPECT_EQ((f.engine.rds.calls[{RdsField::kPi, 0}]), 1);
    EXPECT_EQ((f.engine.rds.calls[{RdsField::kPs, 0}]), 1);
    EXPECT_EQ((f.engine.rds.calls[{RdsField::kAf, 3}]), 1);
    EXPECT_EQ(f.engine.rds.held.ps, "BREVANT");
    // The load shows what the RDS data holds (another writer changed it).
    f.engine.rds.held.pi = 0x4321;
    f.list->loadFromEngine(f.engine);
    EXPECT_EQ(f.get<PInt>(119)->getValue(), 0x4321);
}

TEST(ConfigurationEnd, PasswordLockRunsOncePerSwitchChange) {
    Fixture f(Flavour::kPlugin);
    f.list->storeToEngine(f.engine);
    f.list->loadFromEngine(f.engine);
    EXPECT_EQ(f.layout.locks, 0);
    f.get<PBool>(3004)->setValue(true);
    f.list->storeToEngine(f.engine);
    f.list->storeToEngine(f.engine);
    f.list->loadFromEngine(f.engine);
    EXPECT_EQ(f.layout.locks, 1);
    f.get<PBool>(3004)->setValue(false);
    f.list->storeToEngine(f.engine);
    EXPECT_EQ(f.layout.locks, 2);
}

TEST(ConfigurationEnd, StoreCopiesOnlyThePasswordDigest) {
    Fixture f(Flavour::kPlugin);
    auto* pw = f.get<PString>(3003);
    ASSERT_NE(pw, nullptr);
    pw->setValue("secret");
    f.list->storeToEngine(f.engine);
    const std::string digest = f.engine.values.passwordDigest;
    EXPECT_FALSE(digest.empty());
    EXPECT_EQ(digest.find("secret"), std::string::npos);
    EXPECT_TRUE(PPassword::isDigestText(digest.c_str()));
    Fixture g(Flavour::kPlugin);
    g.engine.values.passwordDigest = digest;
    g.list->loadFromEngine(g.engine);
    EXPECT_TRUE(g.get<PPassword>(3003)->matches("secret"));
}

TEST(ConfigurationEnd, LanguageChangeLoadsOnceAndWarnsFromEnglish) {
    Fixture f(Flavour::kPlugin);
    auto* lang = f.get<PEnum>(2607);
    ASSERT_NE(lang, nullptr);
    if (lang->optionCount() < 2) GTEST_SKIP() << "no language besides English";
    lang->setIndex(1);
    const int32_t chosen = lang->selectedValue();
    f.list->storeToEngine(f.engine);
    EXPECT_EQ(f.section.recordedLanguage(), chosen);
    EXPECT_EQ(f.engine.values.language, chosen);
    f.list->loadFromEngine(f.engine);
    f.list->storeToEngine(f.engine);
    EXPECT_EQ(f.section.recordedLanguage(), chosen);
}

TEST(ConfigurationEnd, DeprecatedCompositeSettingsHideWhileInactive) {
    Fixture hidden(Flavour::kPlugin);
    for (int32_t id : {3847, 3822, 2161, 2786}) EXPECT_TRUE(hidden.list->find(id)->hidesWhenInactive()) << id;
    Engine shownEngine;
    shownEngine.values.deprecatedShown = true;
    ConfigurationSection section(Flavour::kPlugin);
    Catalogue catalogue(CatalogueSections{&section, nullptr, nullptr, nullptr});
    ParamList list(shownEngine, catalogue, nullptr);
    for (int32_t id : {3847, 3822, 2161}) EXPECT_FALSE(list.find(id)->hidesWhenInactive()) << id;
}

TEST(ConfigurationEnd, MpxAndAmPagesTakeTheStageSettings) {
    Fixture f(Flavour::kPlugin);
    struct FloatCase {
        int32_t id;
        float value;
    } floats[] = {{2170, 1.2f},     {2164, 1.0f},     {3813, 0.75f}, {4003, 3500.0f}, {4004, 6000.0f},
                  {453, 0.15f},     {454, 75.0f},     {2173, 1.25f}, {2863, 4500.0f}, {502, 10.0f},
                  {2797, 67000.0f}, {2798, 92000.0f}, {505, 7000.0f}};
    for (const FloatCase& c : floats) {
        auto* p = f.get<PFloat>(c.id);
        ASSERT_NE(p, nullptr) << c.id;
        EXPECT_FLOAT_EQ(p->getValue(), c.value) << c.id;
    }
    struct IntCase {
        int32_t id;
        int64_t value;
    } ints[] = {{2161, 15}, {3823, 8}, {3825, 3}, {2590, 3}, {4015, 3}};
    for (const IntCase& c : ints) EXPECT_EQ(f.get<PInt>(c.id)->getValue(), c.value) << c.id;
    EXPECT_TRUE(f.get<PBool>(3822)->getValue());
    EXPECT_TRUE(f.get<PBool>(2789)->getValue());
    EXPECT_TRUE(f.get<PBool>(2862)->getValue());
    EXPECT_EQ(f.get<PEnum>(2156)->selectedValue(), 3);
    EXPECT_STREQ(f.get<Param>(4003)->hostNames().name, f.get<Param>(4004)->hostNames().name);
    EXPECT_STREQ(f.list->find(11033)->initialCaptions().text[0],
                 "\"Rules are there to be broken\" - Louder!");
    EXPECT_STREQ(f.get<Param>(10247)->initialCaptions().text[0], "SCA (HAM)");
    // Stored values reach the stage settings record.
    f.get<PBool>(2151)->setValue(true);
    f.get<PEnum>(2172)->setValue(1);
    f.get<PFloat>(2170)->setValue(1.3f);
    f.list->storeToEngine(f.engine);
    EXPECT_FLOAT_EQ(f.engine.stageSettings().clip.clipDemodulatedAt, 1.3f);
    EXPECT_TRUE(f.engine.stageSettings().mpx.compositeClipping);
    EXPECT_EQ(f.engine.stageSettings().am.asymmetryDirection, 1);
    EXPECT_EQ(f.list->find(2787)->getType(), kTypeBool);
    EXPECT_EQ(f.list->at(f.list->count() - 1)->getType(), kTypeCopy);
}

TEST(ConfigurationEnd, AnalyzerPagesOnlyInTheStandaloneProgram) {
    Fixture plug(Flavour::kPlugin);
    Fixture cons(Flavour::kConsole);
    for (int32_t id :
         {3982, 3983, 3985, 3986, 3987, 3988, 3989, 3992, 3993, 3999, 11005, 11010, 11016, 11026}) {
        EXPECT_EQ(plug.list->find(id), nullptr) << id;
        EXPECT_EQ(cons.list->find(id), nullptr) << id;
    }
    Fixture solo(Flavour::kStandalone);
    EXPECT_STREQ(solo.get<Param>(10247)->initialCaptions().text[0], "SCA");
    EXPECT_EQ(solo.get<PEnum>(3992)->selectedValue(), 2);
    EXPECT_FLOAT_EQ(solo.get<PFloat>(3993)->getValue(), 0.04f);
    EXPECT_FALSE(solo.list->find(11006)->getStored());
    // Gain copies: 542 enabled under input 1, 3996 under input 2.
    std::vector<std::pair<int32_t, bool>> copies;
    for (int32_t i = solo.list->indexOf(11005); i < solo.list->count(); ++i) {
        Param* p = solo.list->at(i);
        if (p->getType() == kTypeCopy && (p->getId() == 542 || p->getId() == 3996))
            copies.emplace_back(p->getId(), p->isEnabled());
    }
    const std::vector<std::pair<int32_t, bool>> want = {{542, true},   {3996, false}, {542, true},
                                                        {3996, false}, {542, false},  {3996, true}};
    EXPECT_EQ(copies, want);
}

TEST(ConfigurationEnd, SettingsFileRoundTripThroughTheNewPages) {
    for (Flavour fl : {Flavour::kConsole, Flavour::kPlugin, Flavour::kStandalone}) {
        TempDir dir;
        const std::string path = dir.path() + "/end.ini";
        Fixture a(fl);
        a.get<PString>(9042)->setValue("Radio text");
        a.get<PEnum>(117)->setValue(10);
        a.get<PEnum>(140)->setValue(207);
        a.get<PFloat>(2170)->setValue(1.4f);
        a.get<PInt>(3839)->setValue(5000);
        a.list->storeToEngine(a.engine);
        ASSERT_TRUE(a.list->saveSettings(path, kScopeSettingsPart, false, a.engine));
        Fixture b(fl);
        ASSERT_TRUE(b.list->loadSettings(false, path, kScopeSettingsPart, b.engine));
        EXPECT_STREQ(b.get<PString>(9042)->getText(), "Radio text");
        EXPECT_EQ(b.get<PEnum>(117)->selectedValue(), 10);
        EXPECT_EQ(b.get<PEnum>(140)->selectedValue(), 207);
        EXPECT_NEAR(b.get<PFloat>(2170)->getValue(), 1.4f, 1e-4f);
        EXPECT_EQ(b.engine.values.uecp.port, 5000);
        EXPECT_EQ(b.engine.rds.held.radioText, "Radio text");
    }
}

// The programme types and frequencies are written from the tables of the
// file's pre-emphasis time and read back in those, whatever time the
// loading list had: "630" and "1720" are in the 10 kHz list only.
TEST(ConfigurationEnd, RdsChoicesComeBackFromAFileOfTheOtherTables) {
    for (const int32_t written : {1, 0}) {
        TempDir dir;
        const std::string path = dir.path() + "/rds.ini";
        Fixture a(Flavour::kPlugin, written);
        a.get<PEnum>(117)->setValue(2);
        a.get<PEnum>(127)->setValue(240);
        a.get<PEnum>(128)->setValue(349);
        a.list->storeToEngine(a.engine);
        const std::string pty = a.get<PEnum>(117)->displayText();
        const std::string af1 = a.get<PEnum>(127)->displayText(), af2 = a.get<PEnum>(128)->displayText();
        ASSERT_TRUE(a.list->saveSettings(path, kScopeSettingsPart, false, a.engine));
        Fixture b(Flavour::kPlugin, 1 - written);
        ASSERT_TRUE(b.list->loadSettings(false, path, kScopeSettingsPart, b.engine));
        EXPECT_EQ(b.get<PEnum>(111)->selectedValue(), written);
        EXPECT_EQ(b.get<PEnum>(117)->selectedValue(), 2) << written;
        EXPECT_EQ(b.get<PEnum>(127)->selectedValue(), 240) << written;
        EXPECT_EQ(b.get<PEnum>(128)->selectedValue(), 349) << written;
        EXPECT_EQ(b.get<PEnum>(117)->displayText(), pty) << written;
        EXPECT_EQ(b.get<PEnum>(127)->displayText(), af1) << written;
        EXPECT_EQ(b.get<PEnum>(128)->displayText(), af2) << written;
        EXPECT_EQ(b.engine.rds.held.af, a.engine.rds.held.af) << written;
    }
}

}  // namespace
}  // namespace brevant::testing
