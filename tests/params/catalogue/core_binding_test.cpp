// The processing section over a real processor core.
#include <gtest/gtest.h>

#include "params/catalogue/basic_layout.h"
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
