// The configuration section's relayout rules over the whole list of each
// flavour: where the walk ends, what a second pass changes, the CPU rows,
// the clamps, the region's option tables, the RDS and UECP rows, the
// output flags, and settings files with values no writer of ours makes.
#include "catalogue/configuration/configuration_layout.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dsp/mpx/rds_data.h"
#include "tests/catalogue/whole_list.h"
#include "tests/dsp/mpx/programme_types.h"
#include "tests/dsp/mpx/rds_group_decoder.h"
#include "tests/support/temp_dir.h"

namespace brevant::testing {
namespace {

constexpr Flavour kFlavours[] = {Flavour::kConsole, Flavour::kPlugin, Flavour::kStandalone};

void setOn(WholeList& w, int32_t id, bool on) {
    auto* b = w.get<PBool>(id);
    ASSERT_NE(b, nullptr) << id;
    b->setValue(on);
}

void setNumber(WholeList& w, int32_t id, int64_t v) {
    Param* p = w.list->find(id);
    ASSERT_NE(p, nullptr) << id;
    if (auto* e = dynamic_cast<PEnum*>(p))
        e->setValue(static_cast<int32_t>(v));
    else if (auto* i = dynamic_cast<PInt*>(p))
        i->setValue(v);
    else if (auto* f = dynamic_cast<PFloat*>(p))
        f->setValue(static_cast<float>(v));
    else
        ADD_FAILURE() << id << " holds no number";
}

bool activeOf(const WholeList& w, int32_t id) {
    const Param* p = w.list->find(id);
    EXPECT_NE(p, nullptr) << id;
    return p != nullptr && p->isActive();
}

// Every property a pass may write, and every pending flag, of one element.
struct Snapshot {
    bool active, enabled, present, stored, resettable, clickable, host, hides;
    int32_t width, height;
    uint32_t values, labels;
    bool operator==(const Snapshot&) const = default;
};

Snapshot snap(Param& p) {
    Snapshot s{p.isActive(),
               p.isEnabled(),
               p.isPresent(),
               p.getStored(),
               p.isResettable(),
               p.isClickable(),
               p.isHostParameter(),
               p.hidesWhenInactive(),
               p.getWidth(),
               p.getHeight(),
               0,
               0};
    for (int o = 0; o < 19; ++o) {
        s.values |= (p.valueChangedPending(o) ? 1u : 0u) << o;
        s.labels |= (p.labelsChangedPending(o) ? 1u : 0u) << o;
    }
    return s;
}

TEST(ConfigurationLayout, EveryRuleNamesAnElementOfItsVariant) {
    for (Flavour fl : {Flavour::kPlugin, Flavour::kStandalone}) {
        WholeList w(fl);
        EXPECT_TRUE(ConfigurationLayout::missingIds(*w.list, fl).empty()) << static_cast<int>(fl);
    }
}

// The walk leaves the position where the processing section starts; after
// one relayout another changes no property and raises no flag in the section.
TEST(ConfigurationLayout, WalkEndsOnTheBoundaryAndASecondRelayoutChangesNothing) {
    for (Flavour fl : kFlavours) {
        SCOPED_TRACE(static_cast<int>(fl));
        WholeList w(fl);
        setOn(w, 109, true);
        setOn(w, 114, true);
        setOn(w, 3838, true);
        w.list->storeToEngine(w.engine);
        w.list->relayout(w.engine);
        int32_t begin = 0, end = 0, next = 0, nextEnd = 0;
        w.list->sectionRange(0, begin, end);
        w.list->sectionRange(1, next, nextEnd);
        EXPECT_EQ(begin, 0);
        EXPECT_EQ(end, next);
        EXPECT_EQ(w.passes.lastSectionEnd(0), end);
        std::vector<Snapshot> before;
        for (int32_t pos = begin; pos < end; ++pos) {
            Param& p = *w.list->at(pos);
            for (int o = 0; o < 19; ++o) {
                (void)p.pollChanged(o);
                (void)p.pollLabelsChanged(o);
            }
            before.push_back(snap(p));
        }
        w.list->relayout(w.engine);
        for (int32_t pos = begin; pos < end; ++pos)
            EXPECT_TRUE(snap(*w.list->at(pos)) == before[static_cast<size_t>(pos - begin)])
                << "position " << pos << " id " << w.list->at(pos)->getId();
    }
}

// "RC 2" shows the RC's value: it is marked after the RC changed, not before.
TEST(ConfigurationLayout, TheSecondRcIsMarkedOnlyAfterTheRcChanged) {
    for (auto [fl, rc, rc2] :
         {std::tuple{Flavour::kPlugin, 462, 463}, std::tuple{Flavour::kStandalone, 458, 459},
          std::tuple{Flavour::kStandalone, 462, 463}}) {
        WholeList w(fl);
        w.list->relayout(w.engine);
        Param* second = w.list->find(rc2);
        ASSERT_NE(second, nullptr);
        (void)second->pollChanged(0);
        w.list->relayout(w.engine);
        EXPECT_FALSE(second->valueChangedPending(0)) << rc;
        auto* first = w.get<PFloat>(rc);
        ASSERT_NE(first, nullptr);
        first->setValue(first->getValue() + 1.0f);
        w.list->relayout(w.engine);
        EXPECT_TRUE(second->valueChangedPending(0)) << rc;
    }
}

// Processing thread i + 1's rows follow the thread count, its second-thread
// rows multicore processing too, and each mask its choice holding 1023.
TEST(ConfigurationLayout, ThreadRowsFollowTheThreadCountMulticoreAndTheirChoices) {
    struct Case {
        int32_t threads;
        bool multicore;
        int32_t maskRow;  // the row whose choices hold 1023
    };
    const Case cases[] = {{3, true, 1}, {3, false, 1}, {1, true, 0},
                          {7, true, 6}, {7, true, 3},  {2, true, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.threads) + " threads, multicore " + std::to_string(c.multicore));
        WholeList w(Flavour::kPlugin);
        setNumber(w, 4042, c.threads);
        setOn(w, 416, c.multicore);
        setNumber(w, 4058 + c.maskRow, 1023);
        setNumber(w, 4074 + c.maskRow, 1023);
        w.list->relayout(w.engine);
        for (int32_t i = 0; i < 7; ++i) {
            const bool used = i < c.threads;
            EXPECT_EQ(activeOf(w, 4058 + i), used) << i;
            EXPECT_EQ(activeOf(w, 4066 + i), used && i == c.maskRow) << i;
            EXPECT_EQ(activeOf(w, 4074 + i), used && c.multicore) << i;
            EXPECT_EQ(activeOf(w, 4082 + i), used && c.multicore && i == c.maskRow) << i;
            EXPECT_EQ(activeOf(w, 11046 + i), used) << i;
            EXPECT_EQ(w.list->find(4058 + i)->getWidth(), 50);
        }
    }
    // The I/O, GUI and server masks follow their own choices.
    WholeList w(Flavour::kStandalone);
    setNumber(w, 3009, 1023);
    w.list->relayout(w.engine);
    EXPECT_TRUE(activeOf(w, 2854));
    EXPECT_FALSE(activeOf(w, 2855));
    EXPECT_FALSE(activeOf(w, 4091));
    EXPECT_FALSE(activeOf(w, 4093));
}

TEST(ConfigurationLayout, WidthsFollowTheOperatingModeAndTheLock) {
    struct Case {
        int32_t mode;
        bool unlocked;
        int32_t language, refresh, ignore, rc;
    };
    const Case cases[] = {{4, true, 50, 70, 40, 50},
                          {3, true, 100, 100, 40, 100},
                          {3, false, 100, 100, 100, 100},
                          {2, true, 100, 100, 100, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " unlocked " + std::to_string(c.unlocked));
        WholeList w(Flavour::kPlugin);
        w.list->layoutState().lastOperatingMode = c.mode;
        w.list->setConfigUnlocked(c.unlocked);
        w.list->relayout(w.engine);
        EXPECT_EQ(w.list->find(2607)->getWidth(), c.language);
        EXPECT_EQ(w.list->find(1)->getWidth(), c.refresh);
        EXPECT_EQ(w.list->find(3826)->getWidth(), c.ignore);
        EXPECT_EQ(w.list->find(462)->getWidth(), c.rc);
    }
}

// A settings file of `values` (id: value text) for the elements of `list`.
void writeSettings(const std::string& path, const ParamList& list,
                   const std::map<int32_t, std::string>& values) {
    std::ofstream out(path, std::ios::binary);
    for (const auto& [id, text] : values) {
        Param* p = list.find(id);
        ASSERT_NE(p, nullptr) << id;
        out << "[" << p->sectionName() << "]\r\n" << p->settingsKey(0) << "=" << text << "\r\n";
    }
}

// Turbo is never below the relative adjustment once a file is loaded.
TEST(ConfigurationLayout, TurboIsRaisedToTheRelativeAdjustmentAfterALoad) {
    TempDir dir("brevant-turbo");
    ASSERT_TRUE(dir.ok());
    struct Case {
        Flavour flavour;
        int32_t turbo, adjust;
        const char* turboText;
        const char* adjustText;
        float want;
    };
    const Case cases[] = {
        {Flavour::kPlugin, 535, 534, "0.002", "0.03", 0.03f},
        {Flavour::kPlugin, 535, 534, "0.05", "0.03", 0.05f},
        {Flavour::kStandalone, 3806, 3804, "0.001", "0.02", 0.02f},
    };
    for (const Case& c : cases) {
        WholeList w(c.flavour);
        const std::string path = dir / "turbo.bvp";
        writeSettings(path, *w.list, {{c.turbo, c.turboText}, {c.adjust, c.adjustText}});
        ASSERT_TRUE(w.list->loadSettings(false, path, kScopeAllSettings, w.engine));
        EXPECT_FLOAT_EQ(w.get<PFloat>(c.adjust)->getValue(), std::stof(c.adjustText)) << c.turbo;
        EXPECT_FLOAT_EQ(w.get<PFloat>(c.turbo)->getValue(), c.want) << c.turbo << " " << c.turboText;
    }
}

// The short form in parentheses where the caption carries one.
std::string shortForm(const std::string& caption) {
    const size_t open = caption.rfind(" (");
    if (open == std::string::npos || caption.back() != ')') return caption;
    return caption.substr(open + 2, caption.size() - open - 3);
}

std::string lower(std::string s) {
    for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

// The pre-emphasis time picks the region: 75 us the RBDS types, 50 us and
// anything else the RDS ones, for the element at every relayout.
TEST(ConfigurationLayout, ProgrammeTypesAreTheStandardsNamesOfTheRegion) {
    for (int32_t time : {0, 1, 0}) {
        WholeList w(Flavour::kPlugin);
        setNumber(w, 111, time);
        w.list->relayout(w.engine);
        auto* pty = w.get<PEnum>(117);
        ASSERT_NE(pty, nullptr);
        ASSERT_EQ(pty->optionCount(), 32);
        for (int32_t i = 0; i < 32; ++i) {
            EXPECT_EQ(pty->optionValue(i), i);
            const std::string shown = pty->optionText(i);
            if (time == 1) {
                // RBDS names their case as the standard's list does not fix it; 27 and 28 carry their code.
                const std::string name = shown.rfind(" (") != std::string::npos && i >= 27 && i <= 28
                                             ? shown.substr(0, shown.rfind(" ("))
                                             : shown;
                EXPECT_EQ(lower(name), lower(kRbdsProgrammeTypes[i])) << i;
            } else {
                EXPECT_EQ(shortForm(shown), kRdsProgrammeTypes[i]) << i;
            }
        }
    }
}

// The frequency, in the shown text's units, of what the encoder sent for one
// entry: FM codes 1-204 are 87.6-107.9 MHz; after the filler 250, LF/MF
// code 1-15 is 153 + 9 (n - 1) kHz, 16-135 medium wave on the region's raster.
std::string frequencyOf(const std::vector<int>& list, bool tenKhz) {
    for (size_t k = 0; k + 1 < list.size(); ++k) {
        if (list[k] == 250) {
            const int n = list[k + 1];
            if (n >= 1 && n <= 15) return std::to_string(153 + 9 * (n - 1));
            if (n >= 16 && n <= 135) return std::to_string(tenKhz ? 530 + 10 * (n - 16) : 531 + 9 * (n - 16));
            return "bad LF/MF code " + std::to_string(n);
        }
    }
    for (int code : list)
        if (code >= 1 && code <= 204) {
            const int tenths = 875 + code;
            return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
        }
    return "--.-";
}

// Each option of an alternative-frequency choice, sent by the encoder and
// read back by a decoder of its groups, is the frequency its caption shows.
TEST(ConfigurationLayout, EveryAlternativeFrequencyGoesOutAsItsCaption) {
    for (int32_t time : {0, 1}) {
        WholeList w(Flavour::kPlugin);
        setNumber(w, 111, time);
        w.list->relayout(w.engine);
        auto* af = w.get<PEnum>(127);
        ASSERT_NE(af, nullptr);
        ASSERT_EQ(af->optionCount(), 350);
        auto rds = std::make_unique<RdsData>();
        rds->clockTime = 0;
        rds->setRtEnabled(false, false);
        RdsGroupDecoder decode(rds->scheduler());
        for (int32_t i = 0; i < 350; ++i) {
            const int32_t v = af->optionValue(i);
            rds->setAf(0, v, false);
            // Four 0A groups: the list starts again within them.
            std::vector<int> sent;
            while (sent.size() < 16) {
                const RdsGroup g = decode.next();
                ASSERT_TRUE(g.good);
                if (g.type() != 0 || g.versionB()) continue;
                sent.push_back(g.block[2] >> 8);
                sent.push_back(g.block[2] & 0xFF);
            }
            // A list of one entry: its count code 225, then the entry.
            std::vector<int> entry;
            for (size_t k = 0; k + 3 < sent.size(); ++k)
                if (sent[k] == 225 || (v == 0 && sent[k] == 224)) {
                    entry.assign(sent.begin() + static_cast<long>(k) + 1,
                                 sent.begin() + static_cast<long>(k) + 4);
                    break;
                }
            EXPECT_EQ(frequencyOf(entry, time == 1), af->optionText(i)) << "value " << v << ", time " << time;
        }
    }
}

TEST(ConfigurationLayout, RdsAndUecpRowsAreInactiveWhileTheirSwitchesAreOff) {
    const int32_t rdsValues[] = {119, 117, 118, 125, 544, 120, 122, 123, 124, 126, 127, 139, 151, 9041};
    struct Case {
        bool rds, polar, stereo;
        int32_t stamp;
        bool uecp;
        int32_t mode;
        bool usable;
    };
    const Case cases[] = {
        {true, false, true, 0, true, 0, true},  {false, false, true, 0, true, 0, false},
        {true, false, true, 7, true, 0, false}, {true, true, true, 0, true, 0, false},
        {true, true, false, 0, true, 0, true},  {true, false, true, 0, false, 0, true},
        {true, false, true, 0, true, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rds) + " polar " + std::to_string(c.polar) + " stamp " +
                     std::to_string(c.stamp) + " uecp " + std::to_string(c.uecp));
        WholeList w(Flavour::kPlugin);
        setOn(w, 109, true);
        setOn(w, 113, c.stereo);
        setOn(w, 3955, c.polar);
        setOn(w, 114, c.rds);
        setOn(w, 125, true);
        setOn(w, 120, true);
        setOn(w, 3838, c.uecp);
        setNumber(w, 4007, c.mode);
        setOn(w, 3840, true);
        w.engine.values.rdsRefreshStamp = c.stamp;
        w.list->relayout(w.engine);
        // The encoder makes no RDS with polar stereo on (the engine's rule).
        EXPECT_EQ(activeOf(w, 114), !(c.stereo && c.polar));
        for (int32_t id : rdsValues) EXPECT_EQ(activeOf(w, id), c.usable) << id;
        EXPECT_EQ(activeOf(w, 9042), c.usable);  // through 125
        EXPECT_EQ(activeOf(w, 121), c.usable);   // through 120
        EXPECT_EQ(activeOf(w, 3838), c.usable);
        const bool uecp = c.usable && c.uecp;
        for (int32_t id : {4007, 3839, 3845, 10864}) EXPECT_EQ(activeOf(w, id), uecp) << id;
        EXPECT_EQ(activeOf(w, 3840), uecp && c.mode == 0);
        for (int32_t id : {3841, 3842, 3843, 3844}) EXPECT_EQ(activeOf(w, id), uecp && c.mode == 0) << id;
    }
}

// The UECP lamp shows the server's connected byte.
TEST(ConfigurationLayout, TheUecpLampShowsTheConnection) {
    WholeList w(Flavour::kPlugin);
    for (bool connected : {true, false, true}) {
        w.engine.values.uecp.connected = connected;
        w.list->relayout(w.engine);
        EXPECT_EQ(w.get<PBool>(10864)->getValue(), connected);
    }
}

// The stand-alone program: the normal output cannot follow the FM output's
// clock while the FM output is off and its resampler runs.
TEST(ConfigurationLayout, OutputSyncUnavailableFollowsTheFmOutputAndItsResampler) {
    struct Case {
        bool fm, resampler, normalResampler;
        bool unavailable;
    };
    const Case cases[] = {{false, false, false, false},
                          {false, true, false, true},
                          {true, true, true, false},
                          {true, false, true, false},
                          {false, true, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fm) + " " + std::to_string(c.resampler) + " " +
                     std::to_string(c.normalResampler));
        WholeList w(Flavour::kStandalone);
        setOn(w, 152, c.fm);
        w.engine.values.resamplerActive = c.resampler ? 1 : 0;
        w.engine.values.normalResamplerActive = c.normalResampler ? 1 : 0;
        w.engine.values.outputSyncUnavailable = c.unavailable ? 0 : 1;
        w.list->relayout(w.engine);
        EXPECT_EQ(w.engine.values.outputSyncUnavailable, c.unavailable ? 1 : 0);
        EXPECT_EQ(activeOf(w, 3803), !c.unavailable);
        for (int32_t id : {3804, 3805, 4123, 3806, 3807, 3808, 3809})
            EXPECT_EQ(activeOf(w, id), !c.unavailable && c.normalResampler) << id;
    }
}

// A file no writer of ours made: a pre-emphasis time of 7, alternative
// frequencies outside the list and UECP ports outside 1-65535.
TEST(ConfigurationLayout, HostileRegionFrequenciesAndPortsFallBack) {
    TempDir dir("brevant-hostile-rds");
    ASSERT_TRUE(dir.ok());
    for (const char* port : {"0", "70000"}) {
        WholeList w(Flavour::kPlugin);
        const std::string path = dir / "hostile.bvp";
        writeSettings(
            path, *w.list,
            {{111, "7"}, {127, "-1"}, {128, "0"}, {129, "205"}, {130, "65535"}, {3839, port}, {3838, "1"}});
        ASSERT_TRUE(w.list->loadSettings(false, path, kScopeAllSettings, w.engine));
        EXPECT_TRUE(w.get<PBool>(3838)->getValue());  // the file was read
        auto* time = w.get<PEnum>(111);
        EXPECT_TRUE(time->selectedValue() == 0 || time->selectedValue() == 1) << time->selectedValue();
        EXPECT_EQ(w.get<PEnum>(117)->options(), catalogue::programmeTypes(time->selectedValue() == 1));
        for (int32_t id = 127; id <= 130; ++id) {
            auto* af = w.get<PEnum>(id);
            EXPECT_EQ(af->options(), catalogue::alternativeFrequencies(time->selectedValue() == 1));
            EXPECT_GE(af->selectedValue(), 0) << id;
            EXPECT_LT(af->selectedValue(), catalogue::kAfOptions) << id;
            const int32_t sent = w.engine.values.rds.af[static_cast<size_t>(id - 127)];
            EXPECT_TRUE(sent >= 0 && sent < catalogue::kAfOptions) << id << " " << sent;
        }
        // Files hold the options' texts: "205" names none, and the choice keeps its value.
        EXPECT_EQ(w.get<PEnum>(129)->selectedValue(), 0);
        // The port stays the engine's.
        EXPECT_EQ(w.engine.values.uecp.port, 4001) << port;
        EXPECT_EQ(w.get<PInt>(3839)->getValue(), 4001) << port;
    }
}

}  // namespace
}  // namespace brevant::testing
