// Instance start and stop, the block gate, and what two cores in one
// process keep apart.
#include "app/app_instance.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>

#include "catalogue/binding/noise_profile_transfer.h"
#include "core/chain/processing_chain.h"
#include "params/noise_profiles.h"
#include "platform/fft/fft.h"
#include "platform/log/error_state.h"
#include "tests/core/core_test_support.h"
#include "tests/engine/framework/framework_test_support.h"

namespace brevant {
namespace {

// A server that reads the registry until it goes, as the web server does.
class RegistryServer : public InstanceServer {
public:
    explicit RegistryServer(ParamList& list) : list_(list) {}
    ~RegistryServer() override { EXPECT_GE(list_.count(), 0); }

private:
    ParamList& list_;
};

class RecordingSteps : public InstanceSteps {
public:
    ChainFactory chain() override { return testing::countingChain(&created); }
    void loadInterfaceResources(AppInstance&) override { order += "R"; }
    void applyInitialSettings(AppInstance&) override { order += "S"; }
    void startServers(AppInstance& i) override {
        order += "V";
        i.webServer = std::make_unique<RegistryServer>(*i.params());
        if (failServers) throw std::runtime_error("port 8080 in use");
        EXPECT_NE(i.core(), nullptr);
        EXPECT_NE(i.params(), nullptr);
    }
    void create_main_window(AppInstance&, const HostWindow&, int) override { order += "W"; }
    void closeWindows(AppInstance& i, bool destroy) override {
        order += destroy ? "C" : "c";
        EXPECT_TRUE(i.shuttingDown());
    }
    void releaseGui(AppInstance&) override { order += "G"; }

    std::string order;
    bool failServers = false;
    testing::CountingChain* created = nullptr;
};

TEST(AppInstance, StartAndStopRunTheirStepsInOrder) {
    ASSERT_TRUE(init_fft());
    const int baseline = testing::threadCount();
    RecordingSteps steps;
    {
        AppInstance instance(&steps);
        ASSERT_TRUE(instance.start_instance(HostWindow{}));
        EXPECT_TRUE(instance.started());
        EXPECT_NE(instance.instanceMutex(), nullptr);
        EXPECT_EQ(instance.core()->chain(), steps.created);
        EXPECT_EQ(instance.params()->count(), 0);  // no catalogue yet
        EXPECT_EQ(instance.core()->config.saveSettingsOnClose.load(), 1);
        instance.shutdown();
        EXPECT_EQ(instance.core(), nullptr);
        EXPECT_EQ(instance.params(), nullptr);
        EXPECT_EQ(instance.instanceMutex(), nullptr);
    }
    EXPECT_EQ(steps.order, "RSVWCG");
    // A joined thread can stay listed for a moment while the kernel reaps it.
    EXPECT_TRUE(testing::waitForThreadCount(baseline, 1000)) << testing::threadCount();
}

TEST(AppInstance, FailedStartIsReportedAndNotMarkedStarted) {
    ASSERT_TRUE(init_fft());  // the process-wide log writer runs from here on
    const int baseline = testing::threadCount();
    const int32_t errors = error_state().errorCount.load();
    RecordingSteps steps;
    steps.failServers = true;
    AppInstance instance(&steps);
    EXPECT_FALSE(instance.start_instance(HostWindow{}));
    EXPECT_FALSE(instance.started());
    EXPECT_EQ(instance.core(), nullptr);
    EXPECT_EQ(instance.params(), nullptr);
    EXPECT_EQ(last_message(), "Instance start failed: port 8080 in use");
    EXPECT_TRUE(error_state().messagePending.load());
    EXPECT_GT(error_state().errorCount.load(), errors);
    EXPECT_EQ(steps.order, "RSVG");          // no window; the interface released
    EXPECT_EQ(instance.webServer, nullptr);  // it went before the registry it reads
    EXPECT_TRUE(testing::waitForThreadCount(baseline, 1000)) << testing::threadCount();
}

// A second start while running is refused and leaves the instance as it
// was; after a shutdown the instance starts again, and its destructor
// stops the second run's engine.
TEST(AppInstance, StartsAgainOnlyAfterItsShutdown) {
    ASSERT_TRUE(init_fft());
    const int baseline = testing::threadCount();
    RecordingSteps steps;
    {
        AppInstance instance(&steps);
        ASSERT_TRUE(instance.start_instance(HostWindow{}));
        ProcessorCore* first = instance.core();
        InstanceServer* server = instance.webServer.get();
        EXPECT_FALSE(instance.start_instance(HostWindow{}));
        EXPECT_EQ(last_message(), "Instance start failed: the instance is running");
        EXPECT_EQ(instance.core(), first);
        EXPECT_EQ(instance.webServer.get(), server);
        EXPECT_TRUE(instance.started());
        instance.shutdown();
        ASSERT_TRUE(instance.start_instance(HostWindow{}));
        EXPECT_NE(instance.core(), nullptr);
        EXPECT_GT(testing::threadCount(), baseline);
    }
    EXPECT_TRUE(testing::waitForThreadCount(baseline, 1000)) << testing::threadCount();
}

// A settings load reads the noise profiles into the instance's store and
// hands them to the core; the next save takes the store again.  It must
// find what the load read, refreshed from the core, as a store kept in
// between holds it: on a chain without the noise remover (the store keeps
// everything) and on the processing chain (profile 0 and the presence
// flag come from the remover).
TEST(AppInstance, ALoadsNoiseProfilesReachTheNextSaveAsAKeptStoreHoldsThem) {
    ASSERT_TRUE(init_fft());
    class ChainSteps : public RecordingSteps {
    public:
        ChainFactory chain() override { return processingChainFactory(); }
    };
    struct Case {
        const char* name;
        int profile;  // the file's profile, -1 for none
    };
    const Case cases[] = {
        {"no profile in the file", -1}, {"a Normal profile", 0}, {"a Low Latency Monitoring profile", 1}};
    for (const bool withRemover : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << (withRemover ? ", processing chain" : ""));
            RecordingSteps counting;
            ChainSteps processing;
            AppInstance instance(withRemover ? static_cast<InstanceSteps*>(&processing) : &counting);
            ASSERT_TRUE(instance.start_instance(HostWindow{}));
            ASSERT_EQ(instance.core()->chain()->noiseRemover() != nullptr, withRemover);
            auto written = std::make_unique<NoiseProfileStore>();
            if (c.profile >= 0) {
                NoiseProfile& p = written->profiles[c.profile];
                p.blockSize = 8;
                p.overlap = 4;
                p.channels = 2;
                for (int m = 0; m <= 4; ++m) {
                    p.channel[0].min[m] = 0.5f + static_cast<float>(m);
                    p.channel[1].sig[m] = -0.25f * static_cast<float>(m + 1);
                }
            }
            SettingsMap file;
            writeNoiseProfiles(*written, file);

            RegistryCore& registry = instance.registry();
            NoiseProfileStore* store = registry.noiseProfiles();
            ASSERT_NE(store, nullptr);
            (void)readNoiseProfiles(file, *store);
            auto kept = std::make_unique<NoiseProfileStore>(*store);
            registry.noiseProfilesLoaded();
            noiseProfilesFromCore(*instance.core(), *kept);

            const NoiseProfileStore* taken = registry.noiseProfiles();
            ASSERT_NE(taken, nullptr);
            EXPECT_EQ(taken->present, kept->present);
            for (int k = 0; k < kNoiseProfileCount; ++k) {
                SCOPED_TRACE(k);
                const NoiseProfile &got = taken->profiles[k], &want = kept->profiles[k];
                EXPECT_EQ(got.blockSize, want.blockSize);
                EXPECT_EQ(got.overlap, want.overlap);
                EXPECT_EQ(got.channels, want.channels);
                EXPECT_EQ(std::memcmp(got.channel, want.channel, sizeof got.channel), 0);
            }
            if (c.profile == 1) {
                EXPECT_EQ(taken->profiles[1].channel[0].min[3], 3.5f);
            }
            instance.shutdown();
        }
}

TEST(BlockGate, ShutdownWaitsForTheBlockInProgress) {
    CorePtr core = ProcessorCore::create();
    std::atomic<bool> inBlock{false};
    std::atomic<bool> sawStopping{false};
    std::thread host([&] {
        BlockScope scope(core->blockGate());
        ASSERT_TRUE(scope.entered());
        inBlock = true;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000);
        while (!core->stopping() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sawStopping = core->stopping();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Still inside the block: the engine must be whole.
        EXPECT_TRUE(core->frameworksRunning());
    });
    while (!inBlock) std::this_thread::yield();
    EXPECT_TRUE(core->shutdown());
    host.join();
    EXPECT_TRUE(sawStopping);
    BlockScope late(core->blockGate());
    EXPECT_FALSE(late.entered());  // no block starts after the stop began
}

TEST(TwoCores, ApplyRequestsAndRandomSequencesStayApart) {
    CorePtr a = ProcessorCore::create();
    CorePtr b = ProcessorCore::create();
    a->requestApply();
    EXPECT_TRUE(a->pendingApply());
    EXPECT_FALSE(b->pendingApply());
    EXPECT_TRUE(a->takePendingApply());
    EXPECT_FALSE(a->pendingApply());

    // Both start from the fixed seed: the same start values, and drawing
    // from one leaves the other's sequence where it was.
    EXPECT_EQ(a->config.randomStart[0].load(), b->config.randomStart[0].load());
    EXPECT_EQ(a->config.randomStart[1].load(), b->config.randomStart[1].load());
    CoreRandom reference;
    reference.next();
    reference.next();  // the two start values
    std::vector<int> fromA, fromB, expected;
    for (int i = 0; i < 1000; ++i) fromA.push_back(a->random().next());
    for (int i = 0; i < 1000; ++i) fromB.push_back(b->random().next());
    for (int i = 0; i < 1000; ++i) expected.push_back(reference.next());
    EXPECT_EQ(fromA, expected);
    EXPECT_EQ(fromB, expected);
}

TEST(TwoCores, OneInputGivesIdenticalBytes) {
    const auto in = testing::noise(3 * 16384, 2, 7);
    CorePtr a = ProcessorCore::create();
    CorePtr b = ProcessorCore::create();
    const auto outA = testing::runBlock(*a, in);
    const auto outB = testing::runBlock(*b, in);
    ASSERT_EQ(outA.size(), in.size());
    ASSERT_EQ(outB.size(), in.size());
    EXPECT_EQ(std::memcmp(outA.data(), outB.data(), outA.size() * sizeof(float)), 0);
    double energy = 0.0;
    for (float x : outA) energy += double(x) * x;
    EXPECT_GT(energy, 0.0);  // the input came through
}

}  // namespace
}  // namespace brevant
