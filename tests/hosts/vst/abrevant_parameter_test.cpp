// The host parameter table of the effect class: the map and its names, the
// reports of values the host does not know, bad host values, the texts and
// the window's changes reaching the instance's own host.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/bands/bands_section.h"
#include "catalogue/basic_layout.h"
#include "catalogue/bottombar/bottombar_section.h"
#include "catalogue/configuration/configuration_section.h"
#include "catalogue/detached_engine.h"
#include "catalogue/processing/processing_section.h"
#include "catalogue/transfer_passes.h"
#include "core/analysis_set.h"
#include "core/processor_core.h"
#include "hosts/vst/abrevant.h"
#include "params/enum_params.h"
#include "params/int_params.h"
#include "params/string_params.h"
#include "platform/gui/x11_window.h"
#include "tests/support/display_env.h"
#include "tests/support/xvfb.h"
#include "ui/window/window_thread.h"

namespace brevant::vst_host {
namespace {

// What each effect's host was told (reports may come from the control thread).
struct Reports {
    std::mutex mutex;
    std::map<vst::AEffect*, std::vector<int32_t>> automated;
    std::map<vst::AEffect*, int> ioChanged;

    std::vector<int32_t> take(vst::AEffect* e) {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<int32_t> out;
        out.swap(automated[e]);
        return out;
    }
    int ioChanges(vst::AEffect* e) {
        std::lock_guard<std::mutex> lock(mutex);
        return ioChanged[e];
    }
};

Reports& reports() {
    static Reports r;
    return r;
}

intptr_t host(vst::AEffect* e, int32_t opcode, int32_t index, intptr_t, void*, float) {
    if (opcode == vst::audioMasterVersion) return 2400;
    std::lock_guard<std::mutex> lock(reports().mutex);
    if (opcode == vst::audioMasterAutomate) reports().automated[e].push_back(index);
    if (opcode == vst::audioMasterIOChanged) ++reports().ioChanged[e];
    return 0;
}

class Instance {
public:
    Instance() : effect_(createEffectInstance(host)) {}
    ~Instance() { close(); }
    void close() {
        if (effect_ == nullptr) return;
        vst::AEffect* e = effect_->getAeffect();
        e->dispatcher(e, vst::effClose, 0, 0, nullptr, 0.0f);
        effect_ = nullptr;
    }
    ABrevant* operator->() { return effect_; }
    ABrevant* get() { return effect_; }
    vst::AEffect* e() { return effect_->getAeffect(); }
    Param* element(int32_t id) { return effect_->app()->params()->find(id); }
    // A change made in the window: the element, then its store pass.
    void windowSets(int32_t id, float x) {
        element(id)->setNormalized(0, x);
        effect_->app()->params()->storeToEngine(effect_->app()->registry());
    }
    std::string text(int32_t opcode, int32_t index) {
        char b[64];
        std::memset(b, 'x', sizeof b);
        e()->dispatcher(e(), opcode, index, 0, b, 0.0f);
        return b;
    }

private:
    ABrevant* effect_;
};

// The plug-in's catalogue over a detached engine, as the catalogue dump builds it.
struct DumpedCatalogue {
    class Engine : public DetachedEngine, public ConfigurationEngine {
    public:
        ConfigurationValues& configurationValues() override { return values; }
        ConfigurationValues values;
    };
    Engine engine;
    ConfigurationSection configuration{Flavour::kPlugin};
    ProcessingSection processing;
    BandsSection bands;
    BottomBarSection bar{Flavour::kPlugin};
    BasicLayout layout;
    CatalogueSections sections{&configuration, &processing, &bands, &bar};
    Catalogue catalogue{sections};
    TransferPasses passes{sections, &layout};
    ParamList list{engine, catalogue, &passes};
};

// Every index's name and unit, built from the listed ids by the map rule,
// and each index's element and sub-value as ids.
TEST(HostParameterTable, NamesFollowTheCatalogueByTheMapRule) {
    DumpedCatalogue dump;
    ASSERT_EQ(dump.list.count(), 4835);
    // Id -> the last listed element with it that is no copy (a later one wins).
    std::map<int32_t, Param*> byId;
    for (int32_t pos = 0; pos < dump.list.count(); ++pos) {
        Param* p = dump.list.at(pos);
        if (p != nullptr && p->getId() >= 0 && p->getType() != kTypeCopy) byId[p->getId()] = p;
    }
    Instance plugin;
    ASSERT_NE(plugin.get(), nullptr);
    int multi = 0, empty = 0;
    for (int32_t i = 0; i < kHostParameters; ++i) {
        Param* p = nullptr;
        int32_t sub = 0;
        if (auto it = byId.find(i); it != byId.end()) {
            p = it->second;
        } else if (auto below = byId.lower_bound(i); below != byId.begin()) {
            --below;
            if (i - below->first < below->second->hostValueCount()) {
                p = below->second;
                sub = i - below->first;
            }
        }
        // An element without a host name shows the placeholder, its unit too
        // when it has none.
        const bool named = p != nullptr && p->hostNames().name[0] != '\0';
        const bool unit = p != nullptr && (named || p->hostNames().unit[0] != '\0');
        const std::string name = named ? std::string(p->hostNames().name).substr(0, 8) : "--------";
        const std::string label = unit ? std::string(p->hostNames().unit).substr(0, 8) : "--------";
        ASSERT_EQ(plugin.text(vst::effGetParamName, i), name) << i;
        ASSERT_FALSE(name.empty()) << i;
        ASSERT_EQ(plugin.text(vst::effGetParamLabel, i), label) << i;
        const Param* mapped = plugin->hostMap().slots[static_cast<size_t>(i)];
        ASSERT_EQ(mapped ? mapped->getId() : -1, p ? p->getId() : -1) << i;
        ASSERT_EQ(plugin->hostMap().subIndex[static_cast<size_t>(i)], sub) << i;
        multi += sub > 0;
        empty += p == nullptr;
    }
    EXPECT_GT(multi, 0);
    EXPECT_GT(empty, 0);
    // No index is nameless: the median display, its reset button and the
    // band count's heading of the five-band compressor have no host name.
    for (int32_t i : {3189, 3190, 3192}) {
        EXPECT_NE(plugin->hostMap().slots[static_cast<size_t>(i)], nullptr) << i;
        EXPECT_EQ(plugin.text(vst::effGetParamName, i), "--------") << i;
        EXPECT_EQ(plugin.text(vst::effGetParamLabel, i), "--------") << i;
    }
    EXPECT_EQ(plugin.text(vst::effGetParamName, 3191), "Mb5HiMed");
    EXPECT_EQ(plugin.text(vst::effGetParamName, 237), "GlobByps");
    EXPECT_EQ(plugin.text(vst::effGetParamName, 263), "GlobLate");
    EXPECT_EQ(plugin.text(vst::effGetParamName, 3939), "MainPosP");
    EXPECT_EQ(plugin.text(vst::effGetParamLabel, 3939), "");
    EXPECT_EQ(plugin.text(vst::effGetProgramName, 0), "Settings");
}

TEST(HostParameterTable, ReportsWhatTheHostDoesNotKnowOnce) {
    Instance plugin;
    ASSERT_NE(plugin.get(), nullptr);
    vst::AEffect* e = plugin.e();
    reports().take(e);
    // A write after which nothing else differs: no report (the written
    // index neither); the window learns of it.
    plugin->app()->hostChangedParams = false;
    e->setParameter(e, 237, 1.0f);
    EXPECT_EQ(e->getParameter(e, 237), 1.0f);
    EXPECT_TRUE(reports().take(e).empty());
    EXPECT_TRUE(plugin->app()->hostChangedParams.load());
    // Two values changed in the window: the next host write reports exactly
    // those, in index order, once.
    plugin.windowSets(3939, 0.005f);
    plugin.windowSets(263, 0.5f);
    e->setParameter(e, 237, 0.0f);
    EXPECT_EQ(reports().take(e), (std::vector<int32_t>{263, 3939}));
    e->setParameter(e, 237, 1.0f);
    EXPECT_TRUE(reports().take(e).empty());
    // A write to an index without an element: the latency the window's
    // change gave is reported, nothing else.
    int32_t none = -1;
    for (int32_t i = 0; i < kHostParameters && none < 0; ++i)
        if (plugin->hostMap().slots[static_cast<size_t>(i)] == nullptr) none = i;
    ASSERT_GE(none, 0);
    e->setParameter(e, 237, 0.0f);
    plugin.windowSets(263, 0.45f);  // 512 samples
    plugin->windowMessageHandled();
    EXPECT_EQ(reports().take(e), (std::vector<int32_t>{263}));
    const int before = reports().ioChanges(e);
    EXPECT_NE(plugin->initialDelay(), 512);
    e->setParameter(e, none, 0.75f);
    EXPECT_EQ(plugin->initialDelay(), 512);
    EXPECT_EQ(reports().ioChanges(e), before + 1);
    EXPECT_TRUE(reports().take(e).empty());
    EXPECT_EQ(e->getParameter(e, none), 0.0f);
}

// NaN, infinities and values outside 0..1: nothing outside the element's
// range is stored, NaN changes nothing, and nothing is reported.
TEST(HostParameterTable, BadHostValuesStayInRange) {
    Instance plugin;
    ASSERT_NE(plugin.get(), nullptr);
    vst::AEffect* e = plugin.e();
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float x;
        float level;  // what the level element then holds; NaN: unchanged
    };
    const Case cases[] = {{0.005f, 0.5f}, {nan, 0.5f},   {inf, 1.0f}, {2.0f, 1.0f},    {0.5f, 1.0f},
                          {-inf, 0.0f},   {-1.0f, 0.0f}, {nan, 0.0f}, {0.0025f, 0.25f}};
    auto* level = dynamic_cast<PFloat*>(plugin.element(3939));
    ASSERT_NE(level, nullptr);
    reports().take(e);
    for (const Case& c : cases) {
        e->setParameter(e, 3939, c.x);
        EXPECT_FLOAT_EQ(level->getValue(), c.level) << c.x;
        EXPECT_FLOAT_EQ(plugin->app()->core()->config.pluginOutputLevel.load(), c.level) << c.x;
        EXPECT_TRUE(reports().take(e).empty()) << c.x;
    }
    // A choice: the latency keeps one of its options.
    for (float x : {nan, inf, -inf, 7.0f, -3.0f, 0.99f}) {
        e->setParameter(e, 263, x);
        const int32_t exponent = plugin->app()->core()->config.blockExponent.load();
        EXPECT_GE(exponent, 9) << x;
        EXPECT_LE(exponent, 12) << x;
        EXPECT_TRUE(reports().take(e).empty()) << x;
    }
}

TEST(HostParameterTable, TextsAreCutToEightCharacters) {
    Instance plugin;
    ASSERT_NE(plugin.get(), nullptr);
    // A multi-value element: its later indices carry its name and show
    // nothing; its own index shows its value.
    int32_t later = -1;
    for (int32_t i = 0; i < kHostParameters && later < 0; ++i)
        if (plugin->hostMap().subIndex[static_cast<size_t>(i)] > 0) later = i;
    ASSERT_GT(later, 0);
    const Param* p = plugin->hostMap().slots[static_cast<size_t>(later)];
    EXPECT_EQ(plugin.text(vst::effGetParamName, later), std::string(p->hostNames().name).substr(0, 8));
    EXPECT_EQ(plugin.text(vst::effGetParamDisplay, later), "");
    EXPECT_NE(plugin.text(vst::effGetParamDisplay, p->getId()), "");
    // "4096 samples": 9 bytes written, the byte after them untouched.
    char b[16];
    std::memset(b, 'x', sizeof b);
    plugin.e()->dispatcher(plugin.e(), vst::effGetParamDisplay, 263, 0, b, 0.0f);
    EXPECT_EQ(std::string(b, 9), std::string("4096 sam\0", 9));
    EXPECT_EQ(b[9], 'x');
    std::memset(b, 'x', sizeof b);
    plugin.e()->dispatcher(plugin.e(), vst::effGetParamName, 237, 0, b, 0.0f);
    EXPECT_EQ(std::string(b, 9), std::string("GlobByps\0", 9));
    EXPECT_EQ(b[9], 'x');

    struct Cut {
        const char* text;
        const char* shown;
    };
    const Cut cuts[] = {
        {"", ""},
        {"12345678", "12345678"},
        {"123456789", "12345678"},
        {"1234567\xC3\xA9", "1234567"},                  // é split after its lead byte
        {"123456\xC3\xA9x", "123456\xC3\xA9"},           // é whole
        {"12345\xE2\x82\xAC\x31", "12345\xE2\x82\xAC"},  // € whole
        {"123456\xE2\x82\xAC", "123456"},                // € split after two bytes
        {"12345678\xB0", "12345678"},                    // a lone byte after the cut
        {"1234567\xB0\xB0", "1234567\xB0"},              // no sequence: cut as bytes
    };
    for (const Cut& c : cuts) {
        char out[10];
        std::memset(out, 'x', sizeof out);
        copyShortText(out, c.text);
        EXPECT_STREQ(out, c.shown) << c.text;
        EXPECT_EQ(out[9], 'x') << c.text;
    }
    copyShortText(b, nullptr);
    EXPECT_EQ(b[0], '\0');
}

// Each instance reports its own window's changes to its own host, also
// after another instance (the first created) is gone.
TEST(HostParameterTable, WindowChangesReachTheirOwnHostOnce) {
    Instance first, second;
    ASSERT_NE(first.get(), nullptr);
    ASSERT_NE(second.get(), nullptr);
    vst::AEffect* e2 = second.e();
    vst::AEffect* e1 = first.e();
    first.close();
    reports().take(e1);
    reports().take(e2);
    second.windowSets(3939, 0.0025f);
    second->windowMessageHandled();
    second->windowMessageHandled();
    EXPECT_EQ(reports().take(e2), (std::vector<int32_t>{3939}));
    EXPECT_TRUE(reports().take(e1).empty());
    // The last change of the window reaches the host when the instance goes.
    second.windowSets(3939, 0.005f);
    second.close();
    EXPECT_EQ(reports().take(e2), (std::vector<int32_t>{3939}));
}

// A pass in which a value changed wakes the display thread once, only while
// the window is shown; a pass that changes nothing wakes nothing.
TEST(HostParameterTable, ChangesWakeTheDisplayWhileTheWindowIsShown) {
    Instance plugin;
    ASSERT_NE(plugin.get(), nullptr);
    AnalysisSet& analysis = *plugin->app()->core()->analysis;
    analysis.windowOpen = 0;
    plugin.e()->setParameter(plugin.e(), 3939, 0.0025f);
    EXPECT_EQ(plugin->displayWakes(), 0);
    analysis.windowOpen = 1;
    plugin.e()->setParameter(plugin.e(), 3939, 0.005f);  // only the written value changes
    EXPECT_EQ(plugin->displayWakes(), 1);
    plugin.e()->setParameter(plugin.e(), 3939, 0.005f);
    plugin->syncHostParameters();
    EXPECT_EQ(plugin->displayWakes(), 1);
    plugin.windowSets(3939, 0.0025f);  // a window change the host does not know
    plugin->windowMessageHandled();
    EXPECT_EQ(plugin->displayWakes(), 2);
    analysis.windowOpen = 0;
}

// While the settings are locked by their password, a host write to what the
// lock holds (the protection switch among it) changes nothing; other
// elements still follow the host.
TEST(HostParameterTable, TheHostCannotWriteWhatThePasswordLocks) {
    Instance plugin;
    ASSERT_NE(plugin.get(), nullptr);
    ParamList* list = plugin->app()->params();
    auto* password = dynamic_cast<PPassword*>(list->find(3003));
    auto* protection = dynamic_cast<PBool*>(list->find(3004));
    ASSERT_NE(password, nullptr);
    ASSERT_NE(protection, nullptr);
    password->setValue(
        "pbkdf2-sha256$1000$000102030405060708090a0b0c0d0e0f$"
        "4efb2bbb6d2eb58ea8deaed54417ae2fd87fd50a8a8568709363da60d4560606");
    protection->setValue(true);
    list->applyPasswordLock(plugin->app()->registry(), false);
    ASSERT_FALSE(list->configUnlocked());
    int locked = 0;
    for (int32_t index = 0; index < kHostParameters; ++index) {
        const Param* p = plugin->hostMap().hostElement(index);
        if (p == nullptr || !list->passwordLocks(p->getId())) continue;
        const float before = plugin.e()->getParameter(plugin.e(), index);
        plugin.e()->setParameter(plugin.e(), index, before < 0.5f ? 1.0f : 0.0f);
        EXPECT_EQ(plugin.e()->getParameter(plugin.e(), index), before) << index << " (" << p->getId() << ")";
        ++locked;
    }
    EXPECT_GT(locked, 0);
    EXPECT_TRUE(protection->getValue());
    EXPECT_FALSE(list->configUnlocked());
    // The output level is not locked.
    plugin.e()->setParameter(plugin.e(), 3939, 0.004f);
    EXPECT_FLOAT_EQ(plugin.e()->getParameter(plugin.e(), 3939), 0.004f);
}

// A change the window's message makes without a store (the pending mode
// command) reaches the host at the end of that message.
TEST(HostParameterTable, AWindowMessagesChangeReachesTheHostAtItsEnd) {
    if (std::system("command -v Xvfb > /dev/null 2>&1") != 0) GTEST_SKIP() << "no Xvfb";
    brevant::testing::Xvfb x("1280x1024x24");
    ASSERT_TRUE(x.ok());
    const brevant::testing::DisplayEnv display(x.display().c_str());
    Instance plugin;
    ASSERT_NE(plugin.get(), nullptr);
    ui::InstanceWindows* windows = plugin->steps().windows();
    ASSERT_TRUE(windows != nullptr && windows->main() != nullptr);
    constexpr int32_t kMode = 1545;
    ASSERT_NE(plugin->hostMap().slots[size_t(kMode)], nullptr);
    auto* mode = dynamic_cast<PEnum*>(plugin.element(kMode));
    ASSERT_NE(mode, nullptr);
    ASSERT_NE(mode->selectedValue(), 3);
    vst::AEffect* e = plugin.e();
    reports().take(e);
    ASSERT_TRUE(plugin->app()->core()->analysis->queueCommand(20));
    std::string error;
    auto other = gui::X11Connection::open(x.display().c_str(), error);
    ASSERT_TRUE(other) << error;
    other->sendClientMessage(windows->main()->id(), ui::kTagType, ui::kTagGui, 0);
    std::vector<int32_t> told;
    for (int i = 0; i < 200 && told.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        told = reports().take(e);
    }
    EXPECT_EQ(told, (std::vector<int32_t>{kMode}));
    EXPECT_EQ(mode->selectedValue(), 3);
    EXPECT_FLOAT_EQ(e->getParameter(e, kMode), mode->getNormalized(0));
}

}  // namespace
}  // namespace brevant::vst_host
