// The bands section over a real processor core.
#include <gtest/gtest.h>

#include "catalogue/basic_layout.h"
#include "catalogue/binding/core_bands_engine.h"
#include "catalogue/processing/processing_section.h"
#include "params/params.h"

namespace brevant {
namespace {

struct Registry : RegistryCore {};

TEST(BandsOnCore, DefaultsAreTheCoresValuesAndStoresReachIt) {
    CorePtr core = ProcessorCore::create();
    ASSERT_TRUE(core);
    core->config.clipperValue = 0.5f;
    core->config.rmsStyle = 1;
    CoreBandsEngine engine(*core);
    Registry registry;
    ProcessingSection processing(&engine);
    BandsSection bands(&engine);
    BasicLayout layout(&engine);
    const CatalogueSections sections{nullptr, &processing, &bands, nullptr};
    Catalogue catalogue(sections);
    TransferPasses passes(sections, &layout, &engine);
    ParamList list(registry, catalogue, &passes);
    ASSERT_EQ(list.count(), ProcessingSection::kElementCount + 2907);

    EXPECT_FLOAT_EQ(dynamic_cast<PFloat*>(list.find(8))->getDefault(), 1.5f);
    EXPECT_FLOAT_EQ(core->config.clipperValue, 0.5f);
    EXPECT_TRUE(dynamic_cast<PBool*>(list.find(287))->getDefault());
    EXPECT_FLOAT_EQ(dynamic_cast<PFloat*>(list.find(1887))->getDefault(), core->settings.bandA.density);
    EXPECT_FLOAT_EQ(dynamic_cast<PFloat*>(list.find(3726))->getDefault(),
                    core->settings.multiband3.compressor2BandSettings[0]->driveScale);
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
    core->config.advancedClipper = 1;
    list.loadFromEngine(registry);
    EXPECT_TRUE(dynamic_cast<PBool*>(list.find(539))->getValue());
}

}  // namespace
}  // namespace brevant
