// The noise profiles between the settings files' store and the noise
// remover of the processing chain.
#include "catalogue/binding/noise_profile_transfer.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/processor_core.h"
#include "dsp/restoration/pnr.h"
#include "params/noise_profiles.h"

namespace brevant {
namespace {

// A chain that has only a noise remover, writing back into the core's settings.
struct NoiseRemoverChain : CoreChain {
    explicit NoiseRemoverChain(StageSettings* s) : pnr(&s->noiseRemover, false) {}
    void prepareWorker(WorkerBlock&) override {}
    void runInputChain(WorkerBlock&) override {}
    ChainOutputs runProcessingChain(WorkerBlock&) override { return {}; }
    Pnr* noiseRemover() override { return &pnr; }
    Pnr pnr;
};

CorePtr coreWithNoiseRemover() {
    CoreOptions options;
    options.chain = [](const ChainEnvironment& env) {
        return std::make_unique<NoiseRemoverChain>(env.settings);
    };
    return ProcessorCore::create(std::move(options));
}

// Every value of slot 0 distinct: channel, table and bin can be told apart.
void fill(NoiseProfileStore& store, int32_t blockSize, float offset) {
    store.present = 1;
    NoiseProfile& p = store.profiles[0];
    p.blockSize = blockSize;
    p.overlap = 4;
    p.channels = kNoiseProfileChannels;
    for (int c = 0; c < kNoiseProfileChannels; ++c) {
        for (int k = 0; k < kNoiseProfileBins; ++k) {
            const float v = offset + static_cast<float>(c * 10000 + k);
            p.channel[c].min[k] = v;
            p.channel[c].avg[k] = v + 0.25f;
            p.channel[c].sig[k] = v + 0.5f;
        }
    }
    store.profiles[1].blockSize = 512;
}

// The number of values of `got` that differ from `want`, over every channel and table.
int differences(const NoiseProfile& got, const NoiseProfile& want) {
    int n = 0;
    for (int c = 0; c < kNoiseProfileChannels; ++c) {
        for (int k = 0; k < kNoiseProfileBins; ++k) {
            n += got.channel[c].min[k] != want.channel[c].min[k];
            n += got.channel[c].avg[k] != want.channel[c].avg[k];
            n += got.channel[c].sig[k] != want.channel[c].sig[k];
        }
    }
    return n;
}

TEST(NoiseProfileTransfer, ALoadedProfileComesBackWholeFromTheNoiseRemover) {
    CorePtr core = coreWithNoiseRemover();
    ASSERT_TRUE(core);
    auto in = std::make_unique<NoiseProfileStore>();
    fill(*in, 1024, 0.0f);
    noiseProfilesToCore(*in, *core);
    auto out = std::make_unique<NoiseProfileStore>();
    noiseProfilesFromCore(*core, *out);
    EXPECT_EQ(out->present, 1);
    EXPECT_EQ(out->profiles[0].blockSize, 1024);
    EXPECT_EQ(out->profiles[0].overlap, 4);
    EXPECT_EQ(out->profiles[0].channels, kNoiseProfileChannels);
    EXPECT_EQ(differences(out->profiles[0], in->profiles[0]), 0);
    EXPECT_EQ(out->profiles[1].blockSize, 0);  // slot 1 is not the chain's

    // A store without profiles hands nothing over: the remover keeps the first.
    auto absent = std::make_unique<NoiseProfileStore>();
    fill(*absent, 2048, 100000.0f);
    absent->present = 0;
    noiseProfilesToCore(*absent, *core);
    noiseProfilesFromCore(*core, *out);
    EXPECT_EQ(out->profiles[0].blockSize, 1024);
    EXPECT_EQ(differences(out->profiles[0], in->profiles[0]), 0);

    // An empty profile is no profile.
    auto empty = std::make_unique<NoiseProfileStore>();
    empty->present = 1;
    noiseProfilesToCore(*empty, *core);
    noiseProfilesFromCore(*core, *out);
    EXPECT_EQ(out->present, 0);
    EXPECT_EQ(out->profiles[0].blockSize, 0);
    // ... even while a stale ready flag says otherwise.
    core->settings.noiseRemover.profileReady = true;
    noiseProfilesFromCore(*core, *out);
    EXPECT_EQ(out->present, 0);
}

TEST(NoiseProfileTransfer, WithoutANoiseRemoverTheStoreStaysAsItIs) {
    CorePtr core = ProcessorCore::create();
    ASSERT_TRUE(core);
    auto store = std::make_unique<NoiseProfileStore>();
    fill(*store, 1024, 0.0f);
    auto copy = std::make_unique<NoiseProfileStore>(*store);
    noiseProfilesToCore(*store, *core);
    noiseProfilesFromCore(*core, *store);
    EXPECT_EQ(store->present, 1);
    EXPECT_EQ(store->profiles[0].blockSize, 1024);
    EXPECT_EQ(differences(store->profiles[0], copy->profiles[0]), 0);
}

}  // namespace
}  // namespace brevant
