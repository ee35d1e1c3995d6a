// The bottom bar: rows and their layout rules, warning boxes and the answers
// the passes copy into the configuration settings.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <set>
#include <string>

#include "catalogue/bands/bands_section.h"
#include "catalogue/bottombar/bottombar_section.h"
#include "catalogue/configuration/configuration_section.h"
#include "catalogue/detached_engine.h"
#include "catalogue/processing/processing_section.h"
#include "catalogue/transfer_passes.h"
#include "params/params.h"

namespace brevant::testing {
namespace {

// Checks the bottom bar's structure, its layout rules and its warning boxes, mostly on lists that
// hold just the configuration and bottom bar sections. The engine here adds plain configuration
// values to a detached engine, so a test can preset an answer before the list is built. Most tests
// take a BarFixture, set an element by hand and call loadFromEngine or storeToEngine, because the
// transfer passes are what apply the layout rules and copy answered boxes into their settings.
// Tests about creation itself assemble the parts one by one, since the values have to be in place
// before the ParamList constructor runs. The last test puts all four sections together and checks
// ids, keys and copies across the whole list.
class Engine : public DetachedEngine, public ConfigurationEngine {
public:
    ConfigurationValues& configurationValues() override { return values; }
    ConfigurationValues values;
};

// Members are built in the order of their declaration, and that order is needed: the sections come
// before the table of their addresses, the catalogue and passes take that table, and the list
// takes engine, catalogue and passes. Destruction runs the other way, so the list goes before
// everything it was built from. The table points at sibling members, so a fixture has to stay
// where it was built.
struct BarFixture {
    explicit BarFixture(Flavour f, bool withConfiguration = true)
        : configuration(f),
          bar(f),
          sections{withConfiguration ? &configuration : nullptr, nullptr, nullptr, &bar},
          catalogue(sections),
          passes(sections, nullptr),
          list(std::make_unique<ParamList>(engine, catalogue, &passes)) {}
    Engine engine;
    ConfigurationSection configuration;
    BottomBarSection bar;
    // Four slots: configuration, processing, bands and bottom bar. An empty slot is null, as the
    // middle two are here.
    CatalogueSections sections;
    Catalogue catalogue;
    TransferPasses passes;
    std::unique_ptr<ParamList> list;

    // The first copy of `id` after `from`; the list's first element when there is none.
    Param* firstCopy(int32_t id, int32_t from) const {
        const std::vector<Param*> all = copiesOf(id, from);
        EXPECT_FALSE(all.empty()) << id;
        // EXPECT records the failure and carries on, so a valid element is returned to let callers
        // dereference the result even when no copy was found.
        return all.empty() ? list->at(0) : all.front();
    }
    // The copies of `id` after position `from`, in order.
    std::vector<Param*> copiesOf(int32_t id, int32_t from = 0) const {
        std::vector<Param*> out;
        for (int32_t i = from; i < list->count(); ++i) {
            Param* p = list->at(i);
            if (p != nullptr && p->getType() == kTypeCopy && p->getId() == id) out.push_back(p);
        }
        return out;
    }
};

TEST(BottomBar, VerticalBlockSpacing) {
    struct Case {
        bool side, wide, transmitter;
        bar::VerticalSpacing want;
    } cases[] = {
        {false, true, false, {10, 13, 4, 10, 10}}, {false, true, true, {10, 10, 5, 7, 10}},
        {false, false, false, {0, 0, 4, 0, 0}},    {false, false, true, {0, 0, 5, 0, 0}},
        {true, true, false, {0, 0, 0, 10, 5}},
    };
    // The rule is called on a hand-made state, without a list. In a narrow window all spacings are
    // 0, while the columns still follow the transmitter: 4 without it, 5 with it. The side column
    // without a transmitter leaves 0 columns.
    for (const Case& c : cases) {
        BarState s;
        s.sideColumn = c.side;
        s.contentWide = c.wide;
        s.transmitter = c.transmitter;
        s.a = c.wide ? 7 : 0;
        s.b = c.wide ? 3 : 0;
        const bar::VerticalSpacing v = bar::verticalSpacing(s);
        EXPECT_EQ(v.heading, c.want.heading);
        EXPECT_EQ(v.breakSpacing, c.want.breakSpacing);
        EXPECT_EQ(v.columns, c.want.columns);
        EXPECT_EQ(v.scale, c.want.scale);
        EXPECT_EQ(v.secondScale, c.want.secondScale);
    }
}

TEST(BottomBar, BlocksAreHiddenAndCopiesStayOutOfTheIdMap) {
    BarFixture f(Flavour::kPlugin);
    for (int32_t id : {10361, 10340, 10343, 10344, 10345, 10346, 10341, 10347, 10348, 10837, 10408}) {
        Param* p = f.list->find(id);
        ASSERT_NE(p, nullptr) << id;
        EXPECT_EQ(p->getType(), kTypeSubLevel) << id;
        EXPECT_FALSE(p->isPresent()) << id;
    }
    // The id leads to the display itself and not to one of its three copies, which are reached by
    // walking the list.
    EXPECT_EQ(f.list->find(10301)->getType(), kTypeDisplayTwo);
    EXPECT_EQ(f.copiesOf(10301).size(), 3u);
    // The bar is the last section, so everything from its first sub-level to the end of the list
    // belongs to it.
    EXPECT_EQ(f.list->count() - f.list->indexOf(10361), BottomBarSection::elementCount());
    EXPECT_FALSE(f.list->find(10482)->getStored());
    EXPECT_FALSE(f.list->find(10689)->getStored());
}

// Elements per block, from each block's opening sub-level up to the next one
// (the status bar with its warning boxes); the same in every flavour.
TEST(BottomBar, ElementsPerBlock) {
    // The rows must stand in list order, because a block ends where the next row's id begins; the
    // last one runs to the end of the list. An element added to one block therefore fails that row
    // and the total, and leaves the other rows alone.
    const struct {
        int32_t id;
        int32_t count;
    } blocks[] = {{10361, 15}, {10340, 1},  {10343, 54},  {10344, 8}, {10345, 11}, {10346, 19},
                  {10341, 1},  {10347, 12}, {10348, 118}, {10837, 6}, {10408, 33}};
    for (Flavour fl : {Flavour::kConsole, Flavour::kPlugin, Flavour::kStandalone}) {
        BarFixture f(fl);
        int32_t total = 0;
        for (size_t k = 0; k < std::size(blocks); ++k) {
            const int32_t from = f.list->indexOf(blocks[k].id);
            const int32_t to =
                k + 1 < std::size(blocks) ? f.list->indexOf(blocks[k + 1].id) : f.list->count();
            EXPECT_EQ(to - from, blocks[k].count) << blocks[k].id << " flavour " << int(fl);
            total += blocks[k].count;
        }
        EXPECT_EQ(total, 278);
        EXPECT_EQ(BottomBarSection::elementCount(), 278);
        EXPECT_EQ(f.list->count() - f.list->indexOf(10361), 278) << int(fl);
    }
}

// The disabled "Download" button follows Help; the small warning closes the
// status displays, before the boxes.
TEST(BottomBar, DownloadButtonAndSmallWarning) {
    BarFixture f(Flavour::kPlugin);
    Param* download = f.list->find(10422);
    ASSERT_NE(download, nullptr);
    EXPECT_EQ(download->getType(), kTypeButton);
    EXPECT_EQ(f.list->indexOf(10422), f.list->indexOf(10376) + 1);
    EXPECT_FALSE(download->isEnabled());
    // The load runs the layout rules over the list, and none of them may enable the button.
    f.list->loadFromEngine(f.engine);
    EXPECT_FALSE(download->isEnabled());
    auto* mini = dynamic_cast<PWarningMini*>(f.list->find(10418));
    ASSERT_NE(mini, nullptr);
    EXPECT_EQ(f.list->indexOf(10418), f.list->indexOf(10423) + 1);
    EXPECT_EQ(f.list->at(f.list->indexOf(10418) + 1)->getId(), 10648);
    // Present and enabled are separate states: an empty small warning is enabled but not present.
    EXPECT_FALSE(mini->isPresent());
    EXPECT_TRUE(mini->isEnabled());
    EXPECT_FALSE(mini->hasText());
}

TEST(BottomBar, BandCopiesFollowTheCountsAtConstruction) {
    BarFixture f(Flavour::kPlugin);
    // Counts are 0 while the list is built: old multiband copies on, band copies off.
    const int32_t start = f.list->indexOf(10343);
    for (Param* p : f.copiesOf(10024, start)) EXPECT_TRUE(p->isEnabled());
    for (int32_t id = 10464; id <= 10472; ++id)
        for (Param* p : f.copiesOf(id, start)) EXPECT_FALSE(p->isEnabled()) << id;
    for (int32_t id = 10865; id <= 10873; ++id) EXPECT_EQ(f.copiesOf(id).size(), 2u) << id;
    // With five multiband bands shown the walk enables the first five.
    static_cast<PInt*>(f.list->find(10482))->setValue(5);
    // The load applies the count set above. Five of the nine copies come on, the 10024 copies go
    // off in exchange, and 10478 takes five columns.
    f.list->loadFromEngine(f.engine);
    int32_t enabled = 0;
    for (int32_t id = 10464; id <= 10472; ++id) enabled += f.firstCopy(id, start)->isEnabled() ? 1 : 0;
    EXPECT_EQ(enabled, 5);
    EXPECT_FALSE(f.firstCopy(10024, start)->isEnabled());
    EXPECT_EQ(f.list->find(10478)->columnValue(), 5);
}

TEST(BottomBar, FmGroupStartsDisabledAndFollowsTheFmMeters) {
    BarFixture f(Flavour::kPlugin);
    // The loop starts one element before the heading, to take in the element that opens the group,
    // and ends at the next sub-level, 10837.
    const int32_t heading = f.list->indexOf(10683);
    for (int32_t i = heading - 1; i < f.list->indexOf(10837); ++i)
        EXPECT_FALSE(f.list->at(i)->isEnabled()) << i;
    static_cast<PBool*>(f.list->find(10689))->setValue(true);
    f.list->loadFromEngine(f.engine);
    EXPECT_TRUE(f.list->find(10683)->isEnabled());
    EXPECT_TRUE(f.firstCopy(10685, heading)->isEnabled());
    // A copy has its own enabled state: the one in the bar follows the switch while the element it
    // shows stays disabled.
    EXPECT_FALSE(f.list->find(10685)->isEnabled());
}

TEST(BottomBar, WaveformsAreActiveFromTheLinkedTimeScale) {
    BarFixture f(Flavour::kPlugin);
    auto* main = dynamic_cast<PWave*>(f.list->find(2612));
    ASSERT_NE(main, nullptr);
    struct Case {
        float scale;
        bool active;
    } cases[] = {{0.002f, false}, {0.0025f, true}, {0.0125f, true}};
    for (const Case& c : cases) {
        // std::to_string writes six decimals, so 0.0025f is passed as "0.002500" and still counts
        // as active. The temporary string lives until the call has returned.
        main->valueFromText(0, std::to_string(c.scale).c_str());
        f.list->loadFromEngine(f.engine);
        EXPECT_EQ(f.list->find(10327)->isActive(), c.active) << c.scale;
        EXPECT_EQ(f.list->find(10252)->isActive(), c.active) << c.scale;
        EXPECT_EQ(f.firstCopy(10251, f.list->indexOf(10361))->isActive(), c.active) << c.scale;
    }
}

TEST(BottomBar, WarningBoxes) {
    BarFixture plug(Flavour::kPlugin);
    BarFixture solo(Flavour::kStandalone);
    int32_t boxes = 0;
    // Counted by type, because the last block also holds elements that are not boxes: 23 of its 33
    // are.
    for (int32_t i = plug.list->indexOf(10408); i < plug.list->count(); ++i)
        boxes += plug.list->at(i)->getType() == kTypeWarning ? 1 : 0;
    EXPECT_EQ(boxes, 23);
    EXPECT_STREQ(static_cast<PWarning*>(plug.list->find(10428))->getTitle(),
                 "FM Transmitter Synchronization warning");
    EXPECT_STREQ(static_cast<PWarning*>(solo.list->find(10428))->getTitle(),
                 "Sound card synchronization warning");
    auto* exception = static_cast<PWarning*>(plug.list->find(10648));
    EXPECT_EQ(exception->textCapacity(), 1050);
    EXPECT_EQ(static_cast<PWarning*>(plug.list->find(10668))->textCapacity(), 1071);
    // 1100 characters go in and 1050 come back, so the text is cut at the capacity, and the
    // capacity does not include a terminating zero.
    exception->setText(std::string(1100, 'x').c_str());
    EXPECT_EQ(std::string(exception->getText()).size(), 1050u);
    // A new box is neither shown nor answered. An answer pending from the start would be copied
    // into its setting by the first pass.
    for (int32_t i = plug.list->indexOf(10408); i < plug.list->count(); ++i) {
        Param* p = plug.list->at(i);
        if (p->getType() != kTypeWarning) continue;
        EXPECT_FALSE(p->isEnabled()) << p->getId();
        EXPECT_FALSE(static_cast<PWarning*>(p)->pollAnswered()) << p->getId();
    }
    auto* close = static_cast<PWarning*>(plug.list->find(10609));
    EXPECT_EQ(close->optionB(), 1);  // "YES, AND DON'T ASK AGAIN"
    EXPECT_EQ(close->optionC(), 0);
    // The literal is split after \xFC because a hex escape takes in all hex digits that follow,
    // and the b and e of "ber" are such digits. FC is the u umlaut in Latin-1.
    EXPECT_STREQ(static_cast<PWarning*>(plug.list->find(10432))->getTitle(),
                 "Important information about BS412 / Wichtige Informationen \xFC"
                 "ber BS412");
}

TEST(BottomBar, StoredChoiceComesFromTheMirroredSetting) {
    Engine engine;
    // Set before the list is built: there are no passes here, so the box can take its choice only
    // while the list is created.
    engine.values.warningAnswers[2] = 1;  // 417, the performance warning
    ConfigurationSection configuration(Flavour::kPlugin);
    BottomBarSection bar(Flavour::kPlugin);
    CatalogueSections sections{&configuration, nullptr, nullptr, &bar};
    Catalogue catalogue(sections);
    ParamList list(engine, catalogue, nullptr);
    ASSERT_TRUE(static_cast<PBool*>(list.find(417))->getValue());
    auto* box = static_cast<PWarning*>(list.find(10431));
    EXPECT_EQ(box->dontShowAgain(), 1);
    EXPECT_EQ(box->checkbox(), 1);
    // A box whose setting is off starts without the choice, so the 1 above does come from the
    // preset answer.
    EXPECT_EQ(static_cast<PWarning*>(list.find(10429))->dontShowAgain(), 0);
}

TEST(BottomBar, AnsweredBoxSetsItsSettingOnTheNextPass) {
    BarFixture f(Flavour::kPlugin);
    auto* box = static_cast<PWarning*>(f.list->find(10429));
    auto* setting = static_cast<PBool*>(f.list->find(497));
    ASSERT_FALSE(setting->getValue());
    // Unanswered: nothing changes.
    box->setStoredChoice(1);
    f.list->loadFromEngine(f.engine);
    EXPECT_FALSE(setting->getValue());
    // Ticking comes first, then storeCheckbox takes the tick over as the answer. The setting
    // itself changes only in the load that follows.
    box->setCheckbox(1);
    box->storeCheckbox();
    f.list->loadFromEngine(f.engine);
    EXPECT_TRUE(setting->getValue());
    // Boxes without a setting change nothing when answered.
    static_cast<PWarning*>(f.list->find(10669))->storeCheckbox();
    // Nothing is compared here; the pass just has to get past an answered box that has no setting
    // to write to.
    f.list->storeToEngine(f.engine);
}

TEST(BottomBar, SinglebandModeKeepsTheLastCompressorShown) {
    using bar::singlebandMode;
    // The arguments are the last view, classic on, second on and the type. From 0, nothing shown
    // yet, both off falls back to the type, and type 0 gives 2. From 1, both off stays at 1 even
    // with type 2; with the second on, type 2 gives 3 and type 1 gives 2.
    EXPECT_EQ(singlebandMode(0, false, false, 0), 2);
    EXPECT_EQ(singlebandMode(0, true, false, 0), 1);
    EXPECT_EQ(singlebandMode(1, false, false, 2), 1);
    EXPECT_EQ(singlebandMode(1, false, true, 2), 3);
    EXPECT_EQ(singlebandMode(3, false, true, 1), 2);
}

class HearOnce : public LayoutPasses {
public:
    void relayout(ParamList&, RegistryCore&) override {}
    // The old count is compared before it goes up, so the first call reports a change and later
    // ones do not. That asks for one reload, and the other passes do nothing.
    bool makeHearExclusive(RegistryCore&) override { return calls++ == 0; }
    void setDefaultCrossovers(ParamList&, bool, const char*) override {}
    void updateDependents(ParamList&, RegistryCore&) override {}
    int calls = 0;
};

TEST(BottomBar, CreationEndsWithTheHearRule) {
    Engine engine;
    engine.values.operatingMode = 3;
    ConfigurationSection configuration(Flavour::kPlugin);
    BottomBarSection bar(Flavour::kPlugin);
    HearOnce hear;
    // Has to be set before the list is created, because the rule is applied at the end of
    // creation.
    bar.setLayoutPasses(&hear);
    const CatalogueSections sections{&configuration, nullptr, nullptr, &bar};
    Catalogue catalogue(sections);
    TransferPasses passes(sections, nullptr);
    ParamList list(engine, catalogue, &passes);
    EXPECT_EQ(hear.calls, 1);
    // The reload ran: the whole list was walked once.
    EXPECT_EQ(passes.lastEndPosition(), list.count());
}

TEST(BottomBar, LanguageChangeLoadsItAndWarnsOnlyFromEnglish) {
    BarFixture f(Flavour::kPlugin);
    auto* lang = static_cast<PEnum*>(f.list->find(2607));
    auto* box = static_cast<PWarning*>(f.list->find(10669));
    if (lang->optionCount() < 2) GTEST_SKIP() << "no language besides English";
    // Stores the starting language first, so that the next store sees a real change; this one must
    // neither load a translation nor warn.
    f.list->storeToEngine(f.engine);
    EXPECT_FALSE(box->isEnabled());
    EXPECT_TRUE(f.list->translationMap().empty());
    lang->setIndex(1);
    f.list->storeToEngine(f.engine);
    EXPECT_TRUE(box->isEnabled());
    EXPECT_FALSE(f.list->translationMap().empty());
    // No change: no second load, no second warning.
    box->show(false);
    f.list->storeToEngine(f.engine);
    f.list->loadFromEngine(f.engine);
    EXPECT_FALSE(box->isEnabled());
    // Back to English: the translation goes, no warning.
    lang->setIndex(0);
    f.list->storeToEngine(f.engine);
    EXPECT_TRUE(f.list->translationMap().empty());
    EXPECT_FALSE(box->isEnabled());
}

// All four sections of each flavour: ids unique (copies and breaks aside),
// section and key unique among stored elements, every copy names an element.
TEST(WholeList, InvariantsPerFlavour) {
    for (Flavour fl : {Flavour::kConsole, Flavour::kPlugin, Flavour::kStandalone}) {
        Engine engine;
        ConfigurationSection configuration(fl);
        // Processing and bands take no flavour, so differences between the rounds come from the
        // other two sections.
        ProcessingSection processing;
        BandsSection bands;
        BottomBarSection bar(fl);
        const CatalogueSections sections{&configuration, &processing, &bands, &bar};
        Catalogue catalogue(sections);
        TransferPasses passes(sections, nullptr);
        ParamList list(engine, catalogue, &passes);
        std::set<int32_t> ids;
        std::set<std::string> keys;
        for (int32_t i = 0; i < list.count(); ++i) {
            Param* p = list.at(i);
            ASSERT_NE(p, nullptr) << i;
            // Copies leave the loop here, before the uniqueness check, since they share the id of
            // the element they show. That element must exist and must not be a copy itself.
            if (p->getType() == kTypeCopy) {
                Param* shown = list.find(p->getId());
                EXPECT_TRUE(shown != nullptr && shown->getType() != kTypeCopy) << "copy of " << p->getId();
                continue;
            }
            // Elements with a negative id cannot be looked up and may repeat, so they are left
            // out. For the others, insert reports false in `second` when the id was already taken.
            if (p->getId() >= 0) {
                EXPECT_TRUE(ids.insert(p->getId()).second) << p->getId() << " flavour " << int(fl);
                // The id finds this element at this position.
                EXPECT_EQ(list.find(p->getId()), p) << p->getId() << " flavour " << int(fl);
                EXPECT_EQ(list.indexOf(p->getId()), i) << p->getId() << " flavour " << int(fl);
            }
            // A key has to be unique within its section only, so both names go into the set.
            // Elements with a null or empty key are skipped, and the null check must come before
            // the first character is read.
            if (p->getStored() && p->keyName() != nullptr && p->keyName()[0] != '\0') {
                EXPECT_TRUE(keys.insert(std::string(p->sectionName()) + "/" + p->keyName()).second)
                    << p->sectionName() << "/" << p->keyName() << " flavour " << int(fl);
            }
        }
        // Both passes walk the whole list and end where it ends.
        list.storeToEngine(engine);
        EXPECT_EQ(passes.lastEndPosition(), list.count());
        list.loadFromEngine(engine);
        EXPECT_EQ(passes.lastEndPosition(), list.count());
    }
}

}  // namespace
}  // namespace brevant::testing
