// The chain's multiplex step: the core's generator runs the stream block
// after block whichever worker holds the block, each worker's stage carries
// a copy, and the monitor request hands it over when the block's monitor
// switches or sound-card slot 0 ask for the monitor output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/chain/processing_chain.h"
#include "core/soundcard_set.h"
#include "dsp/mpx/calibrate.h"
#include "dsp/mpx/mpx.h"
#include "dsp/mpx/rds_data.h"
#include "engine/settings/stage_settings.h"
#include "platform/fft/fft.h"
#include "tests/core/chain/block_settings_support.h"
#include "tests/support/signal_measure.h"

namespace brevant {
namespace {

constexpr double kPi = 3.141592653589793;

struct MultiplexChain {
    // `onDemand`: the core's chain, whose multiplex buffers (the core's
    // stage's and the workers') wait for ensureMultiplex; `workers`: those
    // allocated with the chain.
    explicit MultiplexChain(bool onDemand = false, int workers = 2) : mpx(std::make_unique<Mpx>(!onDemand)) {
        EXPECT_TRUE(init_fft());
        context = std::make_unique<OwnedStageContext>(false);
        calibrate = std::make_unique<Calibrate>(context->context(), &settings->calibration);
        rds->enabled = 1;
        ChainEnvironment env{nullptr,   settings.get(), nullptr,         source.snaps.get(),
                             rds.get(), mpx.get(),      calibrate.get(), cards.get()};
        ChainShape shape;
        shape.onDemand = onDemand;
        chain = std::make_unique<ProcessingChain>(env, shape);
        if (workers > 1) chain->workerAllocated(1);
        desc.exponent = 12;
        desc.length = 4096;
        desc.overlap = 1024;
        desc.rate = 192000.0f;
        for (int w = 0; w < 2; ++w) pools[w] = SampleSetPool::create();
    }
    ~MultiplexChain() {
        for (SampleSetPool* p : pools) SampleSetPool::destroy(p);
    }
    // One block on worker number % 2 with the FM transmitter on or off
    // (and the subcarrier values the block carries); returns the monitor
    // request.
    MonitorRequest run(int64_t number, bool multiplexOn, const float* subcarrier = nullptr, int count = 0) {
        const uint8_t monitor[kMonitorSwitches] = {static_cast<uint8_t>(multiplexOn ? 1 : 0), 0};
        return run(number, multiplexOn, monitor, subcarrier, count);
    }
    MonitorRequest run(int64_t number, bool multiplexOn, const uint8_t (&monitor)[kMonitorSwitches],
                       const float* subcarrier = nullptr, int count = 0) {
        WorkerBlock b;
        b.worker = static_cast<int>(number % 2);
        b.number = number;
        b.sequence = number;
        b.marker = static_cast<int>(number % 8);
        b.settingsTag = source.publish(*settings, ChainSettings{});
        b.pool = pools[b.worker];
        reset_ss(b.pool);
        b.processingMpx = &desc;
        b.multiplexSwitches[0] = multiplexOn ? 1 : 0;
        b.multiplexSwitches[2] = 1;  // stereo
        b.subcarrier = subcarrier;
        b.subcarrierCount = count;
        std::copy(monitor, monitor + kMonitorSwitches, b.monitorSwitches);
        chain->prepareWorker(b);
        chain->runInputChain(b);
        chain->runMultiplexStep(b);
        chain->runProcessingChain(b);
        chain->chainFinished(b);
        const MonitorRequest m = chain->monitorOutput(b);
        chain->blockFinished(b);
        return m;
    }
    std::unique_ptr<StageSettings> settings = std::make_unique<StageSettings>();
    testing::BlockSettingsSource source;
    std::unique_ptr<RdsData> rds = std::make_unique<RdsData>();
    std::unique_ptr<Mpx> mpx;
    std::unique_ptr<SoundcardSet> cards = std::make_unique<SoundcardSet>();
    std::unique_ptr<OwnedStageContext> context;
    std::unique_ptr<Calibrate> calibrate;
    std::unique_ptr<ProcessingChain> chain;
    BlockDesc desc;
    SampleSetPool* pools[2] = {};
};

TEST(MultiplexStep, WorkersCarryOneContinuousStream) {
    MultiplexChain c;
    c.settings->mpx.rdsLevel = 0.0f;  // the composite is the pilot alone
    std::vector<float> pilot, stereo;
    for (int64_t n = 0; n < 8; ++n) {
        const MonitorRequest m = c.run(n, true);
        ASSERT_TRUE(m.wanted);
        ASSERT_TRUE(m.multiplex);
        WorkerStages* w = c.chain->workerStages(static_cast<int>(n % 2));
        ASSERT_EQ(m.mpx, &w->mpx);
        EXPECT_EQ(m.calibrate, nullptr);  // calibration off
        for (int i = c.desc.overlap; i < c.desc.length; ++i) {
            pilot.push_back(w->mpx.composite[i]);
            stereo.push_back(w->mpx.subWhole[i]);
        }
    }
    // The pilot at its volume and the stereo carrier at twice its phase,
    // sample by sample across every seam and worker change.
    const double amplitude = 0.09 * 32767;
    const double phase0 = std::atan2(pilot[0], -pilot[48]);  // 48 samples: 4.75 periods later
    double worstPilot = 0.0, worstStereo = 0.0;
    for (size_t i = 8192; i < pilot.size(); ++i) {
        const double phi = phase0 + 2.0 * kPi * 19000.0 * static_cast<double>(i) / 192000.0;
        worstPilot = testing::worse_of(worstPilot, std::fabs(pilot[i] - amplitude * std::sin(phi)));
        worstStereo = testing::worse_of(worstStereo, std::fabs(stereo[i] - std::sin(2.0 * phi)));
    }
    EXPECT_LT(worstPilot, amplitude * 1e-3);
    EXPECT_LT(worstStereo, 1e-3);
}

// Made on demand, the multiplex passes its blocks until ensureMultiplex
// made its buffers (for the workers there and those allocated later); from
// then on it carries the stream a chain made with them carries once FM is on.
TEST(MultiplexStep, AMultiplexMadeWhenFmComesOnCarriesTheStreamOfOneMadeAtTheStart) {
    constexpr int kBlocks = 6;
    for (const int workers : {2, 1}) {
        SCOPED_TRACE(workers);
        MultiplexChain atStart, late(true, workers);
        // Block 0 asks for the multiplex before it is made: it passes the
        // step as with FM off.
        atStart.run(0, false);
        const MonitorRequest first = late.run(0, true);
        EXPECT_TRUE(first.wanted);
        EXPECT_FALSE(first.multiplex);
        EXPECT_EQ(first.mpx, nullptr);
        EXPECT_FALSE(late.mpx->hasBuffers());
        late.chain->ensureMultiplex();
        if (workers == 1) late.chain->workerAllocated(1);
        EXPECT_TRUE(late.mpx->hasBuffers());
        for (int w = 0; w < 2; ++w) EXPECT_TRUE(late.chain->workerStages(w)->mpx.hasBuffers()) << w;
        // The hard limiters' upsampling into the multiplex (16 times a 4,096
        // block, channel 1 of their filter) reaches as far as at the start.
        for (int w = 0; w < 2; ++w) {
            std::vector<float> src(16384), a(65536, 3.0f), b(65536, 3.0f);
            for (size_t i = 0; i < src.size(); ++i)
                src[i] = 9000.0f * std::sin(0.05f * static_cast<float>(i));
            WorkerStages& early = *atStart.chain->workerStages(w);
            WorkerStages& made = *late.chain->workerStages(w);
            early.limiterSideFilter->upsampleChannelFft(early.columns[0], src.data(), 14, a.data(), 16, 1);
            made.limiterSideFilter->upsampleChannelFft(made.columns[0], src.data(), 14, b.data(), 16, 1);
            EXPECT_NE(a[1], 3.0f) << w;
            EXPECT_EQ(std::memcmp(a.data(), b.data(), sizeof(float) * a.size()), 0) << w;
        }
        for (int64_t n = 1; n < kBlocks; ++n) {
            atStart.run(n, true);
            ASSERT_TRUE(late.run(n, true).multiplex) << n;
            const Mpx& a = atStart.chain->workerStages(static_cast<int>(n % 2))->mpx;
            const Mpx& b = late.chain->workerStages(static_cast<int>(n % 2))->mpx;
            const size_t bytes = sizeof(float) * static_cast<size_t>(late.desc.length);
            for (const auto field : {&Mpx::composite, &Mpx::subWhole, &Mpx::quadWhole, &Mpx::auxWhole})
                EXPECT_EQ(std::memcmp(a.*field, b.*field, bytes), 0) << n;
        }
    }
}

TEST(MultiplexStep, TheBlocksSubcarrierValuesJoinTheComposite) {
    MultiplexChain c;
    c.settings->mpx.rdsLevel = 0.0f;
    c.settings->mpx.pilotLevel = 0.0f;  // the composite addition is the subcarriers alone
    const int fresh = c.desc.length - c.desc.overlap;
    std::vector<float> values(static_cast<size_t>(fresh));
    for (int i = 0; i < fresh; ++i) values[static_cast<size_t>(i)] = 1000.0f * std::sin(0.37 * i) + i;
    for (int64_t n = 0; n < 3; ++n) {
        // A block short of one value per new sample adds none.
        const int count = n == 1 ? fresh - 1 : fresh;
        c.run(n, true, values.data(), count);
        const Mpx& m = c.chain->workerStages(static_cast<int>(n % 2))->mpx;
        double worst = 0.0;
        for (int i = 0; i < fresh; ++i) {
            const double want = n == 1 ? 0.0 : values[static_cast<size_t>(i)];
            worst = testing::worse_of(worst, std::fabs(m.composite[c.desc.overlap + i] - want));
        }
        EXPECT_LT(worst, 1e-3) << n;
    }
}

TEST(MultiplexStep, OffGivesNoMonitorAndNoCalibration) {
    MultiplexChain c;
    EXPECT_FALSE(c.run(0, false).wanted);
    c.settings->calibration.channelMode = 1;
    const MonitorRequest on = c.run(1, true);
    EXPECT_TRUE(on.wanted);
    EXPECT_EQ(on.calibrate, static_cast<CalibrationSignals*>(c.calibrate.get()));
}

// The monitor output is converted when either monitor switch of the block
// (FM on, AM alone on) is set or output slot 0 is enabled and allowed; the
// multiplex comes with it only while the block generates one.
TEST(MultiplexStep, MonitorRequestFollowsTheMonitorSwitchesAndSlotZero) {
    struct Case {
        uint8_t fm, am, enabled, allowed;
        bool multiplexOn, wanted;
    };
    const Case cases[] = {
        {0, 0, 0, 0, false, false}, {1, 0, 0, 0, true, true},   {0, 1, 0, 0, false, true},
        {1, 1, 0, 0, true, true},   {0, 0, 1, 0, false, false}, {0, 0, 0, 1, false, false},
        {0, 0, 1, 1, false, true},  {0, 0, 1, 1, true, true},   {1, 0, 0, 0, false, true},
    };
    MultiplexChain c;
    int64_t n = 0;
    for (const Case& k : cases) {
        c.cards->enabled[0] = k.enabled;
        c.cards->allowed[0] = k.allowed;
        const uint8_t monitor[kMonitorSwitches] = {k.fm, k.am};
        const MonitorRequest m = c.run(n, k.multiplexOn, monitor);
        const std::string what = "case " + std::to_string(n);
        EXPECT_EQ(m.wanted, k.wanted) << what;
        EXPECT_EQ(m.multiplex, k.wanted && k.multiplexOn) << what;
        EXPECT_EQ(m.mpx, m.multiplex ? &c.chain->workerStages(static_cast<int>(n % 2))->mpx : nullptr)
            << what;
        ++n;
    }
}

}  // namespace
}  // namespace brevant
