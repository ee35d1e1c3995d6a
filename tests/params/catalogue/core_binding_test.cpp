// The processing section over a real processor core.
#include <gtest/gtest.h>

#include "params/catalogue/basic_layout.h"
#include "params/catalogue/configuration_section.h"
#include "params/catalogue/core_engine.h"
#include "params/catalogue/processing_section.h"
#include "params/model/params.h"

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
    list.storeToEngine(registry);
    EXPECT_EQ(core->config.bypass, 0);
    EXPECT_EQ(core->uecpLink->port, 4500);
    EXPECT_EQ(core->rds->pi, 0xC201);
    EXPECT_EQ(core->rds->getPs(), "ON AIR");
    EXPECT_EQ(core->affinity.at(0).mask, 0x0F);

    core->config.webRemotePort = 9090;
    core->rds->setRadioText("from the server", false, false);
    list.loadFromEngine(registry);
    EXPECT_EQ(dynamic_cast<PInt*>(list.find(525))->getValue(), 9090);
    EXPECT_STREQ(dynamic_cast<PString*>(list.find(9042))->getText(), "from the server");
}

}  // namespace
}  // namespace brevant
