// What the block driver and the settings application hand to the other
// parts of the engine: chain switches and multiplex levels to the workers,
// the RDS encoder's values, the SCA filters, the resampler status, the
// servers' placement and the sound-card call order.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/host/host_interface.h"

namespace brevant {
namespace {

class RecordingHooks : public HostBlockHooks {
public:
    // Control thread.
    void wakeServers(float latency, AffinitySetting placement) override {
        std::lock_guard<std::mutex> lock(mutex);
        lastLatency = latency;
        lastPlacement = placement;
    }
    void pollSoundcards() override { record('p'); }
    void restartDevices() override { record('r'); }
    // Audio thread.
    void readResamplerStatus(float (&values)[2], int32_t (&counts)[3]) override {
        values[0] = factor;
        values[1] = 1.0f;
        counts[0] = count;
    }
    bool takeRestartNotice() override {
        calls += "t";
        return notice;
    }
    void clearRestartCounters() override { calls += "c"; }

    void record(char c) {
        std::lock_guard<std::mutex> lock(mutex);
        controlCalls += c;
    }
    // Waits up to 10 s for the control thread's calls to be `expected`.
    std::string waitForControlCalls(const std::string& expected) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (controlCalls == expected || std::chrono::steady_clock::now() > deadline)
                    return controlCalls;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::mutex mutex;
    std::string controlCalls;
    float lastLatency = -1.0f;
    AffinitySetting lastPlacement{0, 0};
    float factor = 1.0f;
    int32_t count = 0;
    bool notice = false;
    std::string calls;  // audio thread
};

// A chain that only records what each block brought.
class RecordingChain : public CoreChain {
public:
    int phaseEqualizerDelay() const override { return phaseDelay.load(std::memory_order_relaxed); }
    void prepareWorker(WorkerBlock& b) override {
        if (const HostInterface* h = host.load(std::memory_order_acquire)) {
            if (const BlockSettings* r = h->snapshots().blockSettings(b)) {
                const ChainSettings& c = r->chain;
                switchExponent.store(c.blockExponent[b.worker], std::memory_order_relaxed);
                switchAmOnly.store(c.amOnly, std::memory_order_relaxed);
            }
        }
        amOnly.store(b.multiplexLevels.amOnly, std::memory_order_relaxed);
        amGain.store(b.multiplexLevels.amPathGains[0], std::memory_order_relaxed);
        subcarrier.store(b.multiplexLevels.subcarrierLevel, std::memory_order_relaxed);
        mainGain.store(b.multiplexLevels.mainChannelGain, std::memory_order_relaxed);
        blocks.fetch_add(1, std::memory_order_relaxed);
    }
    void runInputChain(WorkerBlock&) override {}
    ChainOutputs runProcessingChain(WorkerBlock&) override { return {}; }

    std::atomic<const HostInterface*> host{nullptr};
    std::atomic<int> switchExponent{-1};
    std::atomic<int> switchAmOnly{-1};
    std::atomic<int> amOnly{-1};
    std::atomic<float> amGain{0.0f}, subcarrier{-1.0f}, mainGain{-1.0f};
    std::atomic<int> blocks{0};
    std::atomic<int> phaseDelay{0};
};

struct Rig {
    explicit Rig(const HostSettings& s, bool withChain = false)
        : core(ProcessorCore::create(options(withChain))), host(*core, &hooks) {
        if (chain) chain->host.store(&host, std::memory_order_release);
        host.publishSettings(s);
    }
    CoreOptions options(bool withChain) {
        CoreOptions o;
        if (withChain)
            o.chain = [this](const ChainEnvironment&) {
                auto c = std::make_unique<RecordingChain>();
                chain = c.get();
                return c;
            };
        return o;
    }
    void blocks(int n, int rate = 44100) {
        std::vector<float> in(2 * 512, 100.0f), out(in.size());
        for (int b = 0; b < n; ++b) host.Modify_samples(in.data(), out.data(), 512, 32, 2, rate);
    }
    RecordingHooks hooks;
    RecordingChain* chain = nullptr;
    CorePtr core;
    HostInterface host;
};

TEST(HostCalls, WorkersSeeTheChainSwitchesAndMultiplexLevels) {
    HostSettings s;
    s.amOn = true;  // AM only
    s.asymmetry = true;
    s.chain.asymmetryStrength = 1.4f;  // X = 1.4 without the option
    s.rdsVolume = 4.0f;
    s.pilotVolume = 9.0f;
    s.latencyExponent = 11;
    Rig rig(s, /*withChain=*/true);
    ASSERT_NE(rig.chain, nullptr);
    rig.blocks(60);
    ASSERT_GT(rig.chain->blocks.load(), 2);
    EXPECT_EQ(rig.chain->switchExponent.load(), 11);
    EXPECT_EQ(rig.chain->switchAmOnly.load(), 1);
    EXPECT_EQ(rig.chain->amOnly.load(), 1);
    EXPECT_FLOAT_EQ(rig.chain->amGain.load(), 1.4f);
    EXPECT_FLOAT_EQ(rig.chain->subcarrier.load(), 0.13f);
    EXPECT_FLOAT_EQ(rig.chain->mainGain.load(), rig.host.applied().mainChannelGain);
    EXPECT_FLOAT_EQ(rig.host.amPathGains()[0], 1.4f);

    // Without AM only the framework gets unity gains whatever the chain computed.
    s.amOn = false;
    s.amPreOut = true;
    s.fmOn = true;
    s.asymmetryFm = true;
    rig.host.publishSettings(s);
    rig.blocks(60);
    EXPECT_EQ(rig.chain->amOnly.load(), 0);
    EXPECT_FLOAT_EQ(rig.chain->amGain.load(), 1.0f);
    EXPECT_FLOAT_EQ(rig.host.amPathGains()[0], 1.4f);
}

// With FM and a multiplex output at 44.1 kHz: slot 0 runs at the multiplex
// rate, slots 1 and 4 at the host's; the four-times overdrive of the
// composite limiter raises the main channel's gain.
TEST(HostCalls, MultiplexSlotRateAndOverdrivenMainGain) {
    HostSettings s;
    s.fmOn = s.stereoEncoder = true;
    s.pilotVolume = 9.0f;
    s.compositeOverdrive = 1.5f;
    Rig rig(s, /*withChain=*/true);
    ASSERT_NE(rig.chain, nullptr);
    rig.core->soundcards.enabled[0] = 1;
    rig.host.applySettings(44100.0f);
    rig.blocks(60);
    ASSERT_TRUE(rig.host.applied().out.compositeOverdrive4x);
    EXPECT_EQ(rig.core->soundcards.rate[0].load(), 176400);
    EXPECT_EQ(rig.core->soundcards.rate[1].load(), 44100);
    EXPECT_EQ(rig.core->soundcards.rate[4].load(), 44100);
    EXPECT_FLOAT_EQ(rig.chain->mainGain.load(), 0.91f * 1.5f);
}

// A new phase equaliser delay shows as a change until an apply takes it in,
// and only while the equaliser is on.
TEST(HostCalls, PhaseDelayChangeShowsUntilTheNextApply) {
    HostSettings s;
    s.allPhaseEffects = s.phaseDelay = true;
    Rig rig(s, /*withChain=*/true);
    ASSERT_NE(rig.chain, nullptr);
    rig.blocks(4);
    EXPECT_FALSE(rig.host.phaseDelayChanged());
    rig.chain->phaseDelay = 300;
    EXPECT_TRUE(rig.host.phaseDelayChanged());
    rig.host.applySettings(44100.0f);
    EXPECT_FALSE(rig.host.phaseDelayChanged());
    s.phaseDelay = false;
    rig.host.publishSettings(s);
    rig.host.applySettings(44100.0f);
    rig.chain->phaseDelay = 500;
    EXPECT_FALSE(rig.host.phaseDelayChanged());
}

TEST(HostCalls, PublishedSwitchesFollowEveryApplyAndTheWindow) {
    HostSettings s;
    s.dehummer = true;
    Rig rig(s);
    auto stamped = [&rig] {
        const BlockSettings* r = rig.host.snapshots().blockSettings(rig.host.settingsTag());
        EXPECT_NE(r, nullptr);
        return r != nullptr ? r->chain : ChainSettings{};
    };
    rig.blocks(2);
    EXPECT_EQ(stamped().noiseReductionOn, 1);
    EXPECT_EQ(stamped().windowShown, 0);
    s.dehummer = false;
    rig.host.publishSettings(s);
    rig.blocks(1);
    EXPECT_EQ(stamped().noiseReductionOn, 0);
    // The window opens between applies: the next block carries it.
    const int32_t before = rig.host.settingsTag();
    rig.core->analysis->windowOpen = 1;
    rig.blocks(1);
    EXPECT_EQ(stamped().windowShown, 1);
    EXPECT_NE(rig.host.settingsTag(), before);
}

TEST(HostCalls, CompositeClipLatchFollowsTheRequest) {
    // The request needs FM with stereo, the advanced clipper, a multiplex
    // rate of 120 kHz or more and FM already on at the previous apply.
    HostSettings s;
    s.fmOn = s.stereoEncoder = s.extraLoudness = s.compositeClipper = true;
    s.forceComposite = true;
    Rig rig(s);
    rig.blocks(8);
    ASSERT_TRUE(rig.host.runFlags().compositeClipRequested);
    EXPECT_TRUE(rig.host.applied().compositeClipActive);
    EXPECT_EQ(rig.host.chainSettings().compositeClipActive, 1);
    s.compositeClipper = false;
    rig.host.publishSettings(s);
    rig.blocks(2);
    EXPECT_FALSE(rig.host.applied().compositeClipActive);
}

// Each apply tells the relayout whether the composite is needed: the FM
// output's sound-card slot is wanted, or generating it is forced.
TEST(HostCalls, TheCompositeIsNeededWhileTheFmOutputIsWantedOrForced) {
    struct Case {
        bool forced;
        uint8_t slotWanted;
        uint8_t needed;
    } cases[] = {{false, 0, 0}, {true, 0, 1}, {false, 1, 1}, {true, 1, 1}};
    HostSettings s;
    s.fmOn = true;
    Rig rig(s);
    for (const Case& c : cases) {
        s.forceComposite = c.forced;
        rig.core->soundcards.enabled[0] = c.slotWanted;
        rig.host.publishSettings(s);
        rig.blocks(2);
        EXPECT_EQ(rig.core->config.compositeNeeded.load(), c.needed) << c.forced << int(c.slotWanted);
    }
}

TEST(HostCalls, ImageProcessingFollowsTheBoostPathAtEachApply) {
    // Image and boost on with an extra phase shift: the image moves behind the boost.
    HostSettings s;
    s.stereoSection = s.image = s.boost = true;
    s.extraPhase = 0.5f;
    Rig rig(s);
    rig.core->settings.stereo.imageEnabled = true;
    rig.core->settings.stereo.phaseShift = 0.5f;
    rig.host.publishSettings(s);
    rig.blocks(2);
    // The blocks' copy holds the derived fields; the live record keeps the stored ones.
    auto blocks = [&] { return rig.host.snapshots().stageSettings(rig.host.settingsTag()); };
    ASSERT_TRUE(rig.host.runFlags().boostPath);
    ASSERT_NE(blocks(), nullptr);
    EXPECT_EQ(blocks()->stereo.imageActive, 0);
    EXPECT_EQ(blocks()->stereo2.imageActive, 1);
    EXPECT_EQ(blocks()->stereo2.phaseShift, 0.5f);
    EXPECT_EQ(rig.core->settings.stereo2.imageActive, StereoSettings{}.imageActive);
    EXPECT_EQ(rig.core->settings.stereo2.phaseShift, StereoSettings{}.phaseShift);
    s.boost = false;
    rig.host.publishSettings(s);
    rig.blocks(2);
    EXPECT_FALSE(rig.host.runFlags().boostPath);
    EXPECT_EQ(blocks()->stereo.imageActive, 1);
    EXPECT_EQ(blocks()->stereo2.imageActive, 0);
}

TEST(HostCalls, RdsEncoderValuesAndRefreshStamp) {
    struct Case {
        bool stereo, polar, rds;
        uint8_t di, enabled;
        int32_t pilot;
    };
    for (const Case& c : {Case{true, false, true, 1, 1, 19000}, Case{true, true, true, 1, 0, 31250},
                          Case{false, false, true, 0, 1, 19000}}) {
        HostSettings s;
        s.fmOn = true;
        s.stereoEncoder = c.stereo;
        s.polarStereo = c.polar;
        s.rdsEncoder = c.rds;
        Rig rig(s);
        RdsData& rds = *rig.core->rds;
        rds.refreshStamp = 5;
        rig.blocks(1);
        EXPECT_EQ(rds.diStereoSent.load(), c.di);
        // Stored: when the stored values come back (a UECP client has
        // left), the stereo bit is the encoder's again.
        EXPECT_EQ(rds.diStereo.load(), c.di);
        rds.setDiStereo(!c.di, false);
        rds.reloadFromSettings();
        EXPECT_EQ(rds.diStereoSent.load(), c.di);
        EXPECT_EQ(rds.enabled.load(), c.enabled);
        EXPECT_EQ(rds.pilotHz.load(), c.pilot);
        EXPECT_DOUBLE_EQ(rds.pilotHzDouble.load(), c.pilot);
        EXPECT_FLOAT_EQ(rds.sampleRate.load(), rig.host.applied().reducedOutputRate);
        EXPECT_FLOAT_EQ(rds.sampleRateInverse.load(), 1.0f / rig.host.applied().reducedOutputRate);
        EXPECT_EQ(rds.tablesStale.load(), 1);
        EXPECT_EQ(rds.refreshStamp.load(), 0);
    }
}

// Every apply publishes what the window's warnings follow: the FM output
// rate, RDS in use (not with stereo and polar stereo both on), the applied
// stereo encoder, and the two block lengths, which differ while high
// frequencies are ignored.
TEST(HostCalls, EveryApplyPublishesTheWarningsValues) {
    struct Case {
        bool stereo, polar, rds, ignoreHighs, slot0;
        float outputRate;
        uint8_t rdsInUse;
        bool lengthsDiffer;
    } const cases[] = {
        {false, false, false, false, false, 44100.0f, 0, false},
        {true, false, false, false, true, 176400.0f, 0, false},
        {false, false, true, false, false, 44100.0f, 1, false},
        {true, true, true, false, false, 44100.0f, 0, false},
        {false, false, false, true, false, 44100.0f, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.stereo << c.polar << c.rds << c.ignoreHighs << c.slot0);
        HostSettings s;
        s.fmOn = true;
        s.stereoEncoder = c.stereo;
        s.polarStereo = c.polar;
        s.rdsEncoder = c.rds;
        s.ignoreHighs = c.ignoreHighs;
        Rig rig(s);
        EXPECT_EQ(rig.core->appliedChecks.load().frameworkBlockLength, 0);
        rig.core->soundcards.enabled[0] = c.slot0 ? 1 : 0;
        rig.host.applySettings(44100.0f);
        const AppliedChecks a = rig.core->appliedChecks.load();
        EXPECT_FLOAT_EQ(a.outputRate, c.outputRate);
        EXPECT_EQ(a.rdsInUse, c.rdsInUse);
        EXPECT_EQ(a.stereoEncoder, c.stereo ? 1 : 0);
        EXPECT_EQ(a.analysisLength, 1 << 12);
        EXPECT_EQ(a.frameworkBlockLength != a.analysisLength, c.lengthsDiffer) << a.frameworkBlockLength;
    }
}

TEST(HostCalls, RdsTablesAskedForAgainOnlyOnAChange) {
    RdsData rds;
    rds.setSampleRate(176400.0f);
    ASSERT_EQ(rds.tablesStale.load(), 1);
    rds.tablesStale = 0;  // the encoder rebuilt them
    rds.setSampleRate(176400.0f);
    EXPECT_EQ(rds.tablesStale.load(), 0);
    setPilotFrequency(rds, true);
    rds.setSampleRate(176400.0f);
    EXPECT_EQ(rds.tablesStale.load(), 1);
    rds.tablesStale = 0;
    rds.setSampleRate(0.0f);  // not ready: the inverse stays
    EXPECT_EQ(rds.tablesStale.load(), 1);
    EXPECT_FLOAT_EQ(rds.sampleRateInverse.load(), 1.0f / 176400.0f);
}

TEST(HostCalls, ScaFiltersGetTheirBandAndRate) {
    HostSettings s;
    s.fmOn = true;
    s.forceComposite = true;
    s.sca1Carrier = 67000.0f;
    s.sca2Carrier = 92000.0f;
    s.scaDeviation = 6000.0f;
    s.sca1 = s.sca2 = true;
    Rig rig(s);
    rig.blocks(1, 48000);
    const float edges[2][2] = {{60750.0f, 73250.0f}, {85750.0f, 98250.0f}};
    for (int k = 0; k < 2; ++k) {
        const OutputFilter& f = *rig.core->outputFilters[static_cast<size_t>(k)];
        EXPECT_FLOAT_EQ(f.settings->highpassHz, edges[k][0]) << k;
        EXPECT_FLOAT_EQ(f.settings->lowpassHz, edges[k][1]) << k;
        EXPECT_EQ(f.settings->highpassOn, 1);
        EXPECT_FLOAT_EQ(f.sampleRate, 192000.0f);  // M = 4 x 48 kHz, S = F
    }
    EXPECT_FLOAT_EQ(rig.host.applied().scaDeviation, 6000.0f);
}

TEST(HostCalls, ResamplerStatusPublishedWhenItChanges) {
    Rig rig(HostSettings{});
    rig.blocks(1);
    ResamplerStatus st = rig.host.resamplerStatus();
    EXPECT_EQ(st.active, 0);
    EXPECT_FLOAT_EQ(st.values[0], 1.0f);
    rig.hooks.factor = 1.25f;
    rig.hooks.count = 3;
    rig.blocks(1);
    st = rig.host.resamplerStatus();
    EXPECT_FLOAT_EQ(st.values[0], 1.25f);
    EXPECT_EQ(st.counts[0], 3);
}

TEST(HostCalls, ServersGetLatencyAndPlacement) {
    HostSettings s;
    s.hostLatencySeconds = 0.25f;
    s.serverPlacement = AffinitySetting{kCustomMask, 0x6};
    Rig rig(s);
    rig.blocks(1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (rig.host.controlPasses() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::lock_guard<std::mutex> lock(rig.hooks.mutex);
    EXPECT_FLOAT_EQ(rig.hooks.lastLatency, 0.25f);
    EXPECT_EQ(rig.hooks.lastPlacement.code, kCustomMask);
    EXPECT_EQ(rig.hooks.lastPlacement.mask, 0x6);
}

TEST(HostCalls, SoundcardCallsInApplyOrderAndTheRestartNotice) {
    HostSettings s;
    s.inputSampleRate = 48000;
    Rig rig(s);
    rig.blocks(1);
    // Poll and restart on the control thread, the notice in the apply.
    EXPECT_EQ(rig.hooks.waitForControlCalls("pr"), "pr");
    EXPECT_EQ(rig.hooks.calls, "t");  // nothing to clear
    EXPECT_EQ(rig.core->soundcards.rate[2].load(), 48000);
    EXPECT_EQ(rig.core->soundcards.rate[3].load(), 48000);
    rig.hooks.calls.clear();
    rig.hooks.notice = true;
    rig.host.applySettings(44100.0f);
    EXPECT_EQ(rig.hooks.calls, "tc");
    EXPECT_EQ(rig.hooks.waitForControlCalls("prpr"), "prpr");
}

}  // namespace
}  // namespace brevant
