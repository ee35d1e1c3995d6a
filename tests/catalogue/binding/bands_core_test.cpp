// The bands section over a real processor core.
#include <gtest/gtest.h>

#include "catalogue/basic_layout.h"
#include "catalogue/binding/core_bands_engine.h"
#include "catalogue/processing/processing_section.h"
#include "params/params.h"

namespace brevant {
namespace {

// Checks that values cross correctly between catalogue elements and a freshly created processor
// core. Each test creates a core, presets some of its fields and only then builds the list,
// because the element defaults are taken from the core during construction. Elements are then set
// and pushed with storeToEngine, or core fields are changed and pulled with loadFromEngine, and
// the far side is compared. Elements are looked up by numeric id, with a cast to their concrete
// type.
struct Registry : RegistryCore {};

// The processing and bands sections' list over the core's values.
struct BandsList {
    explicit BandsList(ProcessorCore& core)
        : engine(core),
          processing(&engine),
          bands(&engine),
          layout(&engine),
          sections{nullptr, &processing, &bands, nullptr},
          catalogue(sections),
          passes(sections, &layout, &engine),
          list(registry, catalogue, &passes) {}
    // Members initialise in this declared order, whatever the constructor's list says. The
    // sections and layout point at engine, and passes and list use what stands above them, so
    // moving a member up could hand out something not yet built. The core is only referenced and
    // must outlive this object.
    CoreBandsEngine engine;
    Registry registry;
    ProcessingSection processing;
    BandsSection bands;
    BasicLayout layout;
    CatalogueSections sections;
    Catalogue catalogue;
    TransferPasses passes;
    ParamList list;
};

TEST(BandsOnCore, DefaultsAreTheCoresValuesAndStoresReachIt) {
    CorePtr core = ProcessorCore::create();
    ASSERT_TRUE(core);
    core->config.clipperValue = 0.5f;
    core->config.rmsStyle = 1;
    BandsList rig(*core);
    ParamList& list = rig.list;
    Registry& registry = rig.registry;
    ASSERT_EQ(list.count(), ProcessingSection::kElementCount + 2907);

    // Element 8 sits one above the core's field: 0.5 shows as 1.5 here, and the 3.0 set below is
    // stored as 2.0.
    EXPECT_FLOAT_EQ(dynamic_cast<PFloat*>(list.find(8))->getDefault(), 1.5f);
    EXPECT_FLOAT_EQ(core->config.clipperValue, 0.5f);
    EXPECT_TRUE(dynamic_cast<PBool*>(list.find(287))->getDefault());
    EXPECT_FLOAT_EQ(dynamic_cast<PFloat*>(list.find(1887))->getDefault(), core->settings.bandA.density);
    EXPECT_FLOAT_EQ(dynamic_cast<PFloat*>(list.find(3726))->getDefault(),
                    core->settings.multiband3.compressor2BandSettings[0]->driveScale);
    // The level is floored at 0.1. With a total of 1 and a band level of 0.5 the product would be
    // 3276.8 x 0.5 x 0.125 = 204.8.
    EXPECT_FLOAT_EQ(core->settings.highsGate.bandLevel[1],
                    std::max(0.1f, 3276.8f * core->settings.highsGateLevels.totalLevel *
                                       core->settings.highsGateLevels.bandLevel[1] * 0.125f));

    dynamic_cast<PBool*>(list.find(349))->setValue(true);
    dynamic_cast<PBool*>(list.find(98))->setValue(true);
    dynamic_cast<PFloat*>(list.find(279))->setValue(12.5f);
    dynamic_cast<PFloat*>(list.find(8))->setValue(3.0f);
    dynamic_cast<PFloat*>(list.find(551))->setValue(2.0f);
    list.storeToEngine(registry);
    EXPECT_EQ(core->config.oversampledLimiting, 1);
    EXPECT_EQ(core->config.bandpassFilter, 1);
    EXPECT_FLOAT_EQ(core->config.emphasisValue, 12.5f);
    EXPECT_FLOAT_EQ(core->config.clipperValue, 2.0f);
    EXPECT_FLOAT_EQ(core->settings.bandA.drive, 2.0f);
    // Changed after the store, which would otherwise overwrite it with element 539's own value.
    core->config.advancedClipper = 1;
    list.loadFromEngine(registry);
    EXPECT_TRUE(dynamic_cast<PBool*>(list.find(539))->getValue());
}

// Each core switch of the bands section with its own byte: one switch on at
// a time, in both directions.
TEST(BandsOnCore, EachCoreSwitchReachesItsOwnByte) {
    CorePtr core = ProcessorCore::create();
    ASSERT_TRUE(core);
    CoreConfig& c = core->config;
    struct Switch {
        int32_t id;
        Relaxed<uint8_t>* field;
    };
    const Switch switches[] = {
        {278, &c.preEmphasize},
        {539, &c.advancedClipper},
        {349, &c.oversampledLimiting},
        {262, &c.removeDc},
        {98, &c.bandpassFilter},
        {407, &c.postFilterAvoidDc},
        {408, &c.reducePostFilterArtifacts},
        {1884, &c.filterBeforeProcessing},
        {287, &c.rmsStyle},
    };
    BandsList rig(*core);
    ParamList& list = rig.list;
    Registry& registry = rig.registry;
    for (const Switch& on : switches) {
        // All nine are set each round, since the load that ended the previous round left them
        // inverted.
        for (const Switch& s : switches) dynamic_cast<PBool*>(list.find(s.id))->setValue(s.id == on.id);
        list.storeToEngine(registry);
        for (const Switch& s : switches)
            EXPECT_EQ(s.field->load(), s.id == on.id ? 1 : 0) << on.id << " " << s.id;
        // Writes the complement of what was just stored, so every element has to flip and a load
        // that does nothing fails. With 278 on, its byte becomes 0 and the other eight 1.
        for (const Switch& s : switches) *s.field = s.id == on.id ? 0 : 1;
        list.loadFromEngine(registry);
        for (const Switch& s : switches)
            EXPECT_EQ(dynamic_cast<PBool*>(list.find(s.id))->getValue(), s.id != on.id)
                << on.id << " " << s.id;
    }
}

// The two link switches live in the analysis set's switches 1 and 2; switch 0
// is the post amplifier limit and stays as it is.
TEST(BandsOnCore, LinkedSpeedsAreTheAnalysisSwitchesOneAndTwo) {
    CorePtr core = ProcessorCore::create();
    ASSERT_TRUE(core);
    ASSERT_NE(core->analysis, nullptr);
    Relaxed<uint8_t>* sw = core->analysis->switches;
    sw[0] = 1;
    sw[1] = 0;
    sw[2] = 1;
    BandsList rig(*core);
    ParamList& list = rig.list;
    Registry& registry = rig.registry;
    auto* attack = dynamic_cast<PBool*>(list.find(88));
    auto* decay = dynamic_cast<PBool*>(list.find(89));
    ASSERT_NE(attack, nullptr);
    ASSERT_NE(decay, nullptr);
    EXPECT_FALSE(attack->getDefault());
    EXPECT_TRUE(decay->getDefault());

    attack->setValue(true);
    decay->setValue(false);
    // Element 540 drives switch 0, which goes from 1 to 0 in this store independently of the two
    // links.
    dynamic_cast<PBool*>(list.find(540))->setValue(false);
    list.storeToEngine(registry);
    EXPECT_EQ(sw[0].load(), 0);
    EXPECT_EQ(sw[1].load(), 1);
    EXPECT_EQ(sw[2].load(), 0);
    EXPECT_EQ(sw[3].load(), 1);
    // Both links now hold the opposite of their elements, so the load must change each one.
    sw[1] = 0;
    sw[2] = 1;
    list.loadFromEngine(registry);
    EXPECT_FALSE(attack->getValue());
    EXPECT_TRUE(decay->getValue());
}

}  // namespace
}  // namespace brevant
