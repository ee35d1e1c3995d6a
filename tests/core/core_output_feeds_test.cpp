// The core's output feeds on the collect thread: known signals on the four
// rings and the input ring go into the output histories, the captures and
// the sound-card slots; what arrives is compared with the signals halved,
// scaled, clamped and truncated here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "core/analysis_set.h"
#include "core/audio_player.h"
#include "core/core_chain.h"
#include "core/core_feeds.h"
#include "core/soundcard_set.h"
#include "dsp/path/tilt.h"
#include "platform/fft/fft.h"
#include "tests/core/fake_wave_device.h"

namespace brevant {
namespace {

constexpr int kRingFrames = 4096;
// A hop of 300 from frame 3996 takes the 100 frames up to 4095 and then frames 0 to 199.
constexpr int kPosition = kRingFrames - 100;  // regions run over the ring end
constexpr int kHop = 300;
// The input is read from its own start; frames 50 to 349 do not wrap and differ from the output
// region, so mixing up the two positions would show.
constexpr int kBypass = 50;
constexpr int kMarker = 5;
constexpr float kGain = 0.8f;
constexpr int kInput = 4;  // index of the input ring in the fixture

// A value of ring e, channel c, frame i: up to +-71,000, so halved values clamp too.
float ringValue(int e, int c, int i) {
    // The remainder runs from 0 to 20010, so values lie between -71,035.5 and 71,035.5. The
    // offsets 1237 per ring and 613 per channel give each ring and channel a different signal, so
    // a wrong source fails the comparison. The largest product, 4095 * 7919, stays well inside an
    // int.
    return static_cast<float>(((i * 7919 + e * 1237 + c * 613) % 20011) - 10005) * 7.1f;
}

int16_t to16(float x) {
    // Clamping comes before the cast, because converting a value outside the 16-bit range would be
    // undefined. Truncation goes toward zero: -1.9 becomes -1, and 40000 becomes 32767.
    return static_cast<int16_t>(std::trunc(std::clamp(static_cast<double>(x), -32768.0, 32767.0)));
}

// The signals are written once per test in SetUp, while rebuild replaces what receives them, so a
// test with several cases starts each one with empty histories and devices. The feeds object
// itself lives through every rebuild, and so does whatever it remembers about earlier blocks.
class OutputFeeds : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(init_fft());
        for (auto& c : contexts_) c.fftWork = alloc_fft_work_buffer();
        // Rings 0 to 3 are the output rings and ring 4 is the input; each holds interleaved frames
        // of kFrameFloats values.
        for (int e = 0; e < 5; ++e) {
            rings_[e].assign(static_cast<size_t>(kRingFrames) * kFrameFloats, 0.0f);
            for (int i = 0; i < kRingFrames; ++i)
                for (int c = 0; c < kFrameFloats; ++c)
                    rings_[e][static_cast<size_t>(i) * kFrameFloats + static_cast<size_t>(c)] =
                        ringValue(e, c, i);
        }
        rebuild();
    }
    // Fresh histories, sound-card set and devices.
    void rebuild(AnalysisSet::Options options = {}) {
        // The assignments below destroy the previous set and cards, so feeds_ must be given the
        // new addresses at the end, before the next block is collected.
        analysis_ = std::make_unique<AnalysisSet>(contexts_, &phase_, options);
        cards_ = std::make_unique<SoundcardSet>();
        cards_->resampler.mode = 2;  // no rate matching: slot 4 plays the block as it is
        for (int slot : {0, 4}) {
            players_[slot].close();  // before its device goes
            devices_[slot] = std::make_unique<testing::FakeDevice>(4096);
            // Only slots 0 and 4 are active with a player; a test that needs another slot sets it
            // up itself.
            cards_->active[slot] = 1;
            players_[slot].configure(devices_[slot].get(), 48000, 0.0f);
            cards_->players[slot] = &players_[slot];
        }
        // This also drops the chain of an earlier case. A test that wants one has to call
        // setDeclipActivity again after rebuild.
        feeds_.setDeclipActivity(nullptr, analysis_.get());
        feeds_.setOutputs(cards_.get(), &tilt_);
    }
    void TearDown() override {
        // The analysis set was built on the contexts, so it is destroyed before their work buffers
        // are freed.
        analysis_.reset();
        for (auto& c : contexts_) free_fft_work_buffer(c.fftWork);
    }
    CollectedBlock block(bool fullOutput, int mode) {
        CollectedBlock cb;
        cb.channels = 2;
        cb.marker = kMarker;
        cb.ringFrames = kRingFrames;
        for (int e = 0; e < kOutputRings; ++e) {
            cb.ring[e] = rings_[e].data();
            // Without full output, rings 0 and 1 are marked absent but keep their data pointers,
            // so a feed that ignored the mark would deliver samples the tests do not expect.
            const bool present = e >= 2 || fullOutput;
            cb.rings[e] = {present, kPosition, kHop, kHop, 0, 192000.0f};
        }
        cb.inputRing = rings_[kInput].data();
        cb.bypassReadPos = kBypass;
        cb.stagingBuffer = staging_.data();
        // The stride must be the plane length of the sound-card set; with another one the set
        // takes nothing, as the instance A test shows.
        cb.stagingStride = SoundcardSet::kPlaneFrames;
        cb.outputGain = kGain;
        cb.outputMode = mode;
        cb.chainRate = 48000.0f;
        return cb;
    }
    // The `count` samples of history h before its write position.
    std::vector<int16_t> lastSamples(int h, int count) {
        OldSamples& ring = analysis_->ring(h);
        OldSamples::ReadScope scope(ring, 0);
        std::vector<int16_t> out(static_cast<size_t>(count));
        // The copy ends at the write position, so right after one block a count of kHop gives
        // exactly that block's samples.
        scope.copyBefore(ring.writePosition(), out.data(), count);
        return out;
    }
    // Ring e's region, channel c, times `gain` and `scale`, as 16-bit samples.
    static std::vector<int16_t> expected(int e, int c, int start, float gain, float scale) {
        // Results are compared exactly, without a tolerance, so the factors are applied in float
        // and in a fixed order, gain first and then scale, before the cut to 16 bits.
        std::vector<int16_t> out;
        for (int i = 0; i < kHop; ++i)
            out.push_back(to16(ringValue(e, c, (start + i) % kRingFrames) * gain * scale));
        return out;
    }

    StageContext contexts_[7];
    PhaseRotationSettings phase_;
    std::unique_ptr<AnalysisSet> analysis_;
    std::vector<float> rings_[5];
    std::vector<float> staging_ = std::vector<float>(8 * static_cast<size_t>(SoundcardSet::kPlaneFrames));
    std::unique_ptr<SoundcardSet> cards_;
    std::unique_ptr<testing::FakeDevice> devices_[5];
    // Declared after the devices and so destroyed before them: a player never outlives the device
    // it was configured with.
    AudioPlayer players_[5];
    Tilt tilt_;
    CoreFeeds feeds_{nullptr};
};

TEST_F(OutputFeeds, HistoriesAndSlotsTakeTheirRingsOrTheInputOrSilence) {
    struct Case {
        const char* name;
        bool fullOutput, alternate;
        int mode;
        int hostSource;  // ring index, kInput, or -1 for silence
    };
    // Output mode 2 selects the processed host output and mode 1 silence; the other modes tried, 0
    // and 7, select the input. The mode governs the host output alone: the meter histories and the
    // monitor keep their own rings in every case.
    const Case cases[] = {
        {"processed output", true, false, 2, kHostOutputRing},
        {"processed output, alternate monitor", true, true, 2, kHostOutputRing},
        {"silence", true, false, 1, -1},
        {"unprocessed input", true, false, 0, kInput},
        {"unprocessed input, any other mode", true, false, 7, kInput},
        {"no monitor data: histories 10 and 11 follow the host output", false, false, 2, kHostOutputRing},
        {"no monitor data, silence", false, false, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rebuild();
        CollectedBlock cb = block(c.fullOutput, c.mode);
        cb.alternateMonitor = c.alternate;
        feeds_.collected(cb);
        const int hostStart = c.hostSource == kInput ? kBypass : kPosition;
        // The output gain of 0.8 applies to the unprocessed input as well as to the host output.
        // Silence is a full hop of zeros, not a missing block.
        auto host = [&](int ch, float gain, float scale) {
            return c.hostSource < 0 ? std::vector<int16_t>(kHop, 0)
                                    : expected(c.hostSource, ch, hostStart, kGain * gain, scale);
        };
        // Histories store half the signal. A host peak of 71,035.5 * 0.8 * 0.5 gives 28,414 and
        // fits, while a meter peak, which has no output gain, gives 35,517 and is clamped to
        // 32,767.
        for (int ch = 0; ch < 2; ++ch) {
            EXPECT_EQ(lastSamples(CoreFeeds::kHostHistory + ch, kHop), host(ch, 1.0f, 0.5f)) << "host " << ch;
            EXPECT_EQ(lastSamples(CoreFeeds::kMeterHistory + ch, kHop),
                      expected(kMeterRing, ch, kPosition, 1.0f, 0.5f))
                << "meter " << ch;
            for (int h : {CoreFeeds::kHostHistory + ch, CoreFeeds::kMeterHistory + ch})
                EXPECT_EQ(analysis_->ring(h).markerPosition(kMarker), analysis_->ring(h).writePosition());
        }
        // History 11 is plain: the monitor's right channel, or the host output's.
        EXPECT_EQ(lastSamples(11, kHop),
                  c.fullOutput ? expected(kMonitorRing, 1, kPosition, 1.0f, 0.5f) : host(1, 1.0f, 0.5f));
        // Slot 0 plays the monitor (ring 1 for the alternate one) at its level.
        const float l0 = cards_->level[0];
        // Stays empty when there is no monitor data: slot 0 then gets no samples at all, not
        // zeros.
        std::vector<int16_t> slot0;
        if (c.fullOutput) {
            const int e = c.alternate ? kAlternateMonitorRing : kMonitorRing;
            const auto left = expected(e, 0, kPosition, l0, 1.0f),
                       right = expected(e, 1, kPosition, l0, 1.0f);
            for (int i = 0; i < kHop; ++i)
                slot0.insert(slot0.end(), {left[static_cast<size_t>(i)], right[static_cast<size_t>(i)]});
        }
        devices_[0]->play(kHop);
        EXPECT_EQ(devices_[0]->played, slot0);
        // Slot 4 plays the host output at its level (0 dB).
        std::vector<int16_t> slot4;
        // Slot 4 takes its level from entry 2, so the slot number is not the index into level. In
        // the silent cases the slot still plays 300 frames of zeros, which keeps its device
        // supplied.
        const auto left = host(0, cards_->level[2], 1.0f), right = host(1, cards_->level[2], 1.0f);
        for (int i = 0; i < kHop; ++i)
            slot4.insert(slot4.end(), {left[static_cast<size_t>(i)], right[static_cast<size_t>(i)]});
        devices_[4]->play(kHop);
        EXPECT_EQ(devices_[4]->played, slot4);
    }
}

TEST_F(OutputFeeds, CapturesHoldTheMonitorBeforeAndAfterTheTiltAtHalfTheSlotZeroLevel) {
    tilt_.rc_seconds = 0.002f;
    tilt_.rc2_seconds = 0.002f;
    // The first flag switches the tilt on, the second the alignment of the displays and the third
    // the RF view.
    feeds_.setDisplayValues(true, false, false);
    // The filter carries state from sample to sample, so the expected values come from a second
    // Tilt with the same constants. It runs at the monitor ring's 192000, not at the chain rate of
    // 48000, and its coefficients are computed after all three values are set.
    Tilt reference;
    reference.rc_seconds = 0.002f;
    reference.rc2_seconds = 0.002f;
    reference.sampleRate = 192000.0f;
    reference.updateCoefficients();
    const float k = 0.5f * cards_->level[0];
    std::vector<int16_t> slot0;  // both channels after the tilt, at the slot's level
    // The three blocks carry the same samples, but the reference is not reset between them, so a
    // tilt that lost its state at a block boundary would fail from the second block on.
    for (int b = 0; b < 3; ++b) {
        feeds_.collected(block(true, 2));
        std::vector<int16_t> pre, post;
        for (int i = 0; i < kHop; ++i) {
            const float x = ringValue(kMonitorRing, 0, (kPosition + i) % kRingFrames);
            // Each channel has its own filter state and each sample may pass only once; y is
            // therefore reused for the slot below.
            const float y = reference.filterSample(x, 0);
            pre.push_back(to16(x * k));
            post.push_back(to16(y * k));
            const float r = ringValue(kMonitorRing, 1, (kPosition + i) % kRingFrames);
            slot0.push_back(to16(y * cards_->level[0]));
            slot0.push_back(to16(reference.filterSample(r, 1) * cards_->level[0]));
        }
        devices_[0]->play(kHop);
        EXPECT_EQ(devices_[0]->played, slot0);
        EXPECT_EQ(lastSamples(CoreFeeds::kPreTiltCapture, kHop), pre);
        EXPECT_EQ(lastSamples(CoreFeeds::kPostTiltCapture, kHop), post);
        EXPECT_NE(pre, post);  // the tilt changed the signal
        for (int h : {CoreFeeds::kPreTiltCapture, CoreFeeds::kPostTiltCapture})
            EXPECT_EQ(analysis_->ring(h).markerPosition(kMarker), analysis_->ring(h).writePosition());
    }
}

TEST_F(OutputFeeds, CapturesStayEmptyWithoutTheTilt) {
    // The display flags were never set here, so the monitor is played without the tilt and neither
    // capture receives a sample.
    feeds_.collected(block(true, 2));
    EXPECT_EQ(analysis_->ring(CoreFeeds::kPreTiltCapture).writePosition(), 0);
    EXPECT_EQ(analysis_->ring(CoreFeeds::kPostTiltCapture).writePosition(), 0);
}

// A chain whose input part delays every block by `delay` samples (the
// pre-ringing killer on) or not.
struct DelayChain : CoreChain {
    // Tests change this between the worker's call and the collect thread's, to show which of the
    // two reads it.
    int32_t delay = 0;
    void prepareWorker(WorkerBlock&) override {}
    void runInputChain(WorkerBlock&) override {}
    ChainOutputs runProcessingChain(WorkerBlock&) override { return {}; }
    int32_t displayDelaySamples(const WorkerBlock&) const override { return delay; }
};

// A chain whose first declipper shows an activity ramp on every worker.
struct ActivityChain : DelayChain {
    std::vector<float> values = std::vector<float>(4096);
    // The same values are returned whichever worker asks.
    const float* declipActivity(int) const override { return values.data(); }
};

TEST_F(OutputFeeds, DeclipActivityGoesToHistory19FromHalfTheOverlapAtTheChainLengthOnly) {
    ActivityChain chain;
    // The ramp rises by 2 per value, so after the halving each stored sample equals its index in
    // the ramp: the first shown is 1024, the last 3071.
    for (size_t i = 0; i < chain.values.size(); ++i) chain.values[i] = 2.0f * static_cast<float>(i);
    BlockDesc processing, atChain, other;
    processing.length = atChain.length = 4096;
    processing.overlap = 2048;
    other.length = 2048;
    struct Case {
        BlockDesc* chainDesc;
        bool shown;
    };
    // Counts on over both cases, because feeds_ survives the rebuild and an old number could match
    // what it noted for an earlier block.
    int64_t number = 0;
    for (const Case c : {Case{&atChain, true}, Case{&other, false}}) {
        SCOPED_TRACE(c.shown);
        rebuild();
        feeds_.setDeclipActivity(&chain, analysis_.get());
        WorkerBlock wb;
        wb.worker = 2;
        wb.number = ++number;
        wb.processing = &processing;
        wb.chain = c.chainDesc;
        feeds_.workerDisplays(wb);
        CollectedBlock cb = block(true, 2);
        // Worker and number must equal those given to workerDisplays; they tie the collected block
        // to the activity the worker left for it.
        cb.worker = 2;
        cb.number = number;
        feeds_.collected(cb);
        // P - Q = 2048 values from Q / 2 = 1024 on, halved in the history.
        std::vector<int16_t> want(2048, 0);
        if (c.shown)
            for (int i = 0; i < 2048; ++i) want[static_cast<size_t>(i)] = static_cast<int16_t>(1024 + i);
        // The position moves by 2048 even when the chain length differs and only silence is
        // stored, so the history keeps pace with the blocks.
        EXPECT_EQ(analysis_->ring(AnalysisSet::kDeclipActivity).writePosition(), 2048);
        EXPECT_EQ(lastSamples(AnalysisSet::kDeclipActivity, 2048), want);
        for (int slot : {0, 4}) devices_[slot]->play(kHop);  // before the players close
    }
}

// A set whose readers are all detached beside one read throughout, fed the
// same blocks: while unread its output histories and history 19 store
// nothing and transform no spectral frame, their positions, wraps and
// markers move as the read ones'; once attached, every sample stored since
// is the read set's, and the part before it silent.  A set made with its
// rings unread has no page of any ring in memory until the attach.
TEST_F(OutputFeeds, UnreadHistoriesMoveOnAndHoldTheReadSetsSamplesOnceAttached) {
    ActivityChain chain;
    // The part that is shown begins at value 1024, which is 3072, so the samples stored in history
    // 19 after the attach cannot all be zero.
    for (size_t i = 0; i < chain.values.size(); ++i) chain.values[i] = 3.0f * static_cast<float>(i % 5000);
    BlockDesc processing;
    processing.length = 4096;
    processing.overlap = 2048;
    // Without and with the monitor's full output (the host output staged
    // alone); the unread set's feeds with the activity slots from the start
    // or made just before the attach; the set detached or made unread.
    for (const bool full : {false, true})
        for (const bool onDemand : {false, true})
            for (const bool madeUnread : {false, true}) {
                SCOPED_TRACE(::testing::Message()
                             << (full ? "full output" : "host output only")
                             << (onDemand ? ", slots on demand" : "") << (madeUnread ? ", made unread" : ""));
                rebuild();
                AnalysisSet::Options unreadOptions;
                unreadOptions.unreadRings = madeUnread;
                auto unread = std::make_unique<AnalysisSet>(contexts_, &phase_, unreadOptions);
                if (!madeUnread) unread->detachReaders();
                auto everyHistory = [&](auto&& f) {
                    for (int h = 0; h < AnalysisSet::kRings; ++h) f(unread->ring(h));
                    f(unread->compositeDisplay());
                };
                CoreFeeds other{nullptr, onDemand};
                feeds_.setDeclipActivity(&chain, analysis_.get());
                other.setDeclipActivity(&chain, unread.get());
                // No sound cards and no tilt: only the histories are compared here.
                feeds_.setOutputs(nullptr, nullptr);
                other.setOutputs(nullptr, nullptr);
                int64_t number = 0;
                auto run = [&](int blocks) {
                    for (int b = 0; b < blocks; ++b) {
                        WorkerBlock wb;
                        wb.worker = 1;
                        wb.number = ++number;
                        wb.processing = &processing;
                        wb.chain = &processing;
                        CollectedBlock cb = block(full, 2);
                        cb.worker = 1;
                        cb.number = number;
                        cb.marker = static_cast<int>(number % 8);
                        // The start moves 37 frames per block, so successive blocks differ and a
                        // block stored late or twice would show.
                        for (int e = 0; e < kOutputRings; ++e)
                            cb.rings[e].position = static_cast<int32_t>(37 * number);
                        // Both feeds get the very same blocks in the same order, worker's part
                        // first; the sets differ only in being read.
                        for (CoreFeeds* f : {&feeds_, &other}) {
                            f->workerDisplays(wb);
                            f->collected(cb);
                        }
                    }
                };
                const int histories[] = {10, 11, 12, 13, 14, 15, AnalysisSet::kDeclipActivity};
                auto samples = [](OldSamples& h) {
                    OldSamples::ReadScope scope(h, 0);
                    // Copies the whole ring, oldest sample first, so the newest samples stand at
                    // the end whatever the write position is.
                    std::vector<int16_t> out(static_cast<size_t>(scope.length()));
                    scope.copyBefore(h.writePosition(), out.data(), scope.length());
                    return out;
                };
                // A copy taken before the first block; if it still equals the frame after five
                // blocks, no transform has written there.
                const std::vector<float> upsampled(
                    unread->ring(10).spectralUpsampled(0),
                    unread->ring(10).spectralUpsampled(0) + kSpectralUpsampledFloats);
                run(5);
                int64_t at[AnalysisSet::kRings] = {};
                for (int h : histories) {
                    SCOPED_TRACE(h);
                    OldSamples &r = analysis_->ring(h), &u = unread->ring(h);
                    ASSERT_GT(r.writePosition() + r.wrapCount(), 0);
                    EXPECT_EQ(u.writePosition(), r.writePosition());
                    EXPECT_EQ(u.wrapCount(), r.wrapCount());
                    for (int m = 0; m < 8; ++m) EXPECT_EQ(u.markerPosition(m), r.markerPosition(m));
                    const std::vector<int16_t> s = samples(u);
                    EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](int16_t v) { return v == 0; }))
                        << "stored unread";
                    // Total samples passed so far, stored or not. For history 19 with 6000
                    // samples, five blocks of 2048 make 10,240: one wrap and position 4240.
                    at[h] = static_cast<int64_t>(u.wrapCount()) * u.historyLength() + u.writePosition();
                }
                EXPECT_GT(analysis_->ring(AnalysisSet::kDeclipActivity).wrapCount(), 0);
                EXPECT_TRUE(
                    std::equal(upsampled.begin(), upsampled.end(), unread->ring(10).spectralUpsampled(0)))
                    << "a spectral frame transformed unread";
                // Checked only for the set made unread; the detached one started with its readers
                // attached and may have touched its pages.
                if (madeUnread)
                    everyHistory([](OldSamples& h) { EXPECT_EQ(h.residentBytes(), 0u) << "written unread"; });
                if (onDemand) other.ensureActivitySlots();
                unread->attachReaders();
                // Once attached, all the samples of each history must be in memory, including the
                // composite display's, which is not one of the rings.
                everyHistory([](OldSamples& h) {
                    EXPECT_GE(h.residentBytes(), sizeof(int16_t) * static_cast<size_t>(h.historyLength()));
                });
                run(2);
                for (int h : histories) {
                    SCOPED_TRACE(h);
                    OldSamples &r = analysis_->ring(h), &u = unread->ring(h);
                    EXPECT_EQ(u.writePosition(), r.writePosition());
                    EXPECT_EQ(u.wrapCount(), r.wrapCount());
                    const int64_t L = u.historyLength();
                    // Samples passed since the attach. For history 19 these are 2 * 2048 = 4096,
                    // so in the copy of 6000 samples the first 1904 are older and must be silent.
                    // More than one ring length would make that offset negative, which is why only
                    // two blocks are run.
                    const int64_t fresh = static_cast<int64_t>(u.wrapCount()) * L + u.writePosition() - at[h];
                    ASSERT_GT(fresh, 0);
                    ASSERT_LE(fresh, L);
                    const std::vector<int16_t> got = samples(u), want = samples(r);
                    ASSERT_EQ(got.size(), want.size());
                    const auto from = static_cast<std::ptrdiff_t>(L - fresh);
                    EXPECT_TRUE(std::equal(got.begin() + from, got.end(), want.begin() + from))
                        << "stored since the attach";
                    EXPECT_TRUE(std::all_of(got.begin(), got.begin() + from, [](int16_t v) {
                        return v == 0;
                    })) << "from before the attach";
                    // Guards the comparison above, which two silent histories would also pass.
                    EXPECT_TRUE(std::any_of(got.begin() + from, got.end(), [](int16_t v) { return v != 0; }));
                }
            }
}

TEST_F(OutputFeeds, DisplaysAreAlignedAfterEveryBlockByTheChainOverlapAndTheInputDelay) {
    struct Case {
        float rate;
        int32_t overlap;
        bool preRinging;
    };
    DelayChain chain;
    feeds_.setDeclipActivity(&chain, analysis_.get());
    BlockDesc processing;
    processing.length = 4096;
    processing.overlap = 2048;
    int64_t number = 0;
    for (const Case c : {Case{48000.0f, 0, false}, Case{48000.0f, 0, true}, Case{48000.0f, 1024, false},
                         Case{48000.0f, 1024, true}, Case{44100.0f, 3000, true}, Case{192000.0f, 511, false},
                         Case{192000.0f, 511, true}, Case{0.0f, 100, false}, Case{0.0f, 100, true}}) {
        SCOPED_TRACE(::testing::Message() << c.rate << " " << c.overlap << " " << c.preRinging);
        feeds_.setDisplayValues(false, true, false);
        // 2880 samples are 0.06 s at a chain rate of 48000.
        chain.delay = c.preRinging ? 2880 : 0;
        // The worker's block, then the collect thread's.
        WorkerBlock wb;
        wb.worker = 1;
        wb.number = ++number;
        wb.processing = &processing;
        // The worker's call has to note the input delay together with the block number, since the
        // collect thread may run after the chain has moved on.
        feeds_.workerDisplays(wb);
        chain.delay = -12345;  // the worker's next block must not matter
        CollectedBlock cb = block(true, 2);
        cb.worker = 1;
        cb.number = number;
        cb.chainRate = c.rate;
        cb.chainOverlap = c.overlap;
        // Nothing feeds the input histories in this test, so their rate is set by hand; it stays
        // at 48000 while the chain rate varies, which keeps the two conversions apart.
        for (int h = 0; h < 6; ++h) analysis_->ring(h).setRate(48000.0f);
        feeds_.collected(cb);
        const double extra = c.preRinging ? 2880.0 : 0.0;
        // A rate of zero counts as 1, so an overlap of 100 becomes a delay of 100 s instead of a
        // division by zero.
        const double r = std::max(1.0, static_cast<double>(c.rate));
        // The input histories wait for the whole overlap, the declip activity for half of it, in
        // whole samples: 511 gives 255. At 48000 with overlap 1024 and delay 2880, a is 3904 /
        // 48000 = 0.0813 s and b is 3392 / 48000 = 0.0707 s.
        const double a = (extra + c.overlap) / r, b = (extra + c.overlap / 2) / r;
        for (int h = 0; h < 6; ++h) {
            OldSamples& ring = analysis_->ring(h);
            EXPECT_NEAR(ring.displayDelay(), a, 1e-6 * (1.0 + a)) << h;
            const int64_t L = ring.historyLength();
            // The delay can span many ring lengths, and % keeps the sign of a negative difference,
            // so the length is added before the second %.
            const int64_t want = ((ring.markerPosition(kMarker) - std::llround(48000.0 * a)) % L + L) % L;
            EXPECT_EQ(ring.readPosition(), want) << h;
        }
        EXPECT_NEAR(analysis_->ring(AnalysisSet::kDeclipActivity).displayDelay(), b, 1e-6 * (1.0 + b));
        // Histories without a delay read from the block's marker.
        for (int h : {12, 14})
            EXPECT_EQ(analysis_->ring(h).readPosition(), analysis_->ring(h).markerPosition(kMarker));
    }
    // A block the worker did not describe has no input delay.
    CollectedBlock cb = block(true, 2);
    // No worker call used this number, so there is nothing noted to match it.
    cb.number = 1000;
    cb.chainRate = 48000.0f;
    feeds_.collected(cb);
    EXPECT_EQ(analysis_->ring(0).displayDelay(), 0.0f);
    // Without the mirror nothing moves.
    feeds_.setDisplayValues(false, false, false);
    // A value the alignment would not produce from these blocks; finding it unchanged afterwards
    // shows that the delay was not written.
    analysis_->ring(0).setDelay(-1.0f);
    feeds_.collected(block(true, 2));
    EXPECT_EQ(analysis_->ring(0).displayDelay(), -1.0f);
}

// The RF analyser takes channel 0 of the monitor at the monitor ring's
// rate while the RF view is on, one spectrum per 3,072 samples.  Made on
// demand, it exists only from its first use and takes the blocks from
// then on as the one made with the set.
TEST_F(OutputFeeds, RfAnalyserTakesTheMonitorWhileTheViewIsOn) {
    for (const bool onDemand : {false, true})
        for (const bool on : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "on demand " << onDemand << ", view on " << on);
            AnalysisSet::Options options;
            options.rfOnDemand = onDemand;
            rebuild(options);
            cards_->active[0] = 0;  // nothing plays here
            cards_->active[4] = 0;
            feeds_.setDisplayValues(false, false, on);
            if (onDemand) {
                EXPECT_EQ(analysis_->madeRf(), nullptr);
                // These 9000 samples would fill two spectra. They must neither create the analyser
                // nor be counted once it exists, or the counter checked below would exceed 2.
                for (int k = 0; k < 30; ++k) feeds_.collected(block(true, 2));
                EXPECT_EQ(analysis_->madeRf(), nullptr);
            }
            Rf& rf = analysis_->rfAnalyser();
            EXPECT_EQ(analysis_->madeRf(), &rf);
            // Two spectra take 6,144 of the 6,300 samples; the other 156 wait for a third, so the
            // counter stops at 2.
            const int blocks = 21;  // 6,300 samples
            for (int k = 0; k < blocks; ++k) feeds_.collected(block(true, 2));
            EXPECT_EQ(rf.changeCounter(), on ? 2 : 0);
            if (!on) continue;
            // The rate is the monitor ring's own, not the block's chain rate of 48000. The samples
            // below are compared unscaled, without the output gain or a slot level.
            EXPECT_EQ(rf.sampleRate, 192000.0f);
            // The newest samples are the last region's channel 0.
            for (int i = 1; i <= 10; ++i)
                EXPECT_EQ(rf.analysisRing[(rf.analysisWrite - i) & (Rf::kMaxBlock - 1)],
                          ringValue(kMonitorRing, 0, (kPosition + kHop - i) % kRingFrames))
                    << i;
        }
}

TEST_F(OutputFeeds, InputHistoriesMarkEveryHandOff) {
    feeds_.setInputHistories(analysis_.get());
    const float x[64] = {};
    // The rings get 10 to 15 samples, so each has a different write position and a marker set from
    // the wrong ring would be noticed.
    for (int h = 0; h < 6; ++h) analysis_->ring(h).storeSamples(x, 10 + h, 1.0f);
    feeds_.markInputHistories(3);
    for (int h = 0; h < 6; ++h) EXPECT_EQ(analysis_->ring(h).markerPosition(3), 10 + h) << h;
}

TEST_F(OutputFeeds, InstanceAPlaysItsHostOutputOnSlotOneOnly) {
    struct Case {
        int mode;
        int source;  // ring index, kInput, or -1 for silence
        int stride;  // of the staging planes: the sound-card set takes only its own
    };
    constexpr int kPlane = SoundcardSet::kPlaneFrames;
    for (const Case c : {Case{2, kHostOutputRing, kPlane}, Case{1, -1, kPlane}, Case{0, kInput, kPlane},
                         Case{2, kHostOutputRing, kPlane / 2}}) {
        SCOPED_TRACE(::testing::Message() << c.mode << " " << c.stride);
        rebuild();
        testing::FakeDevice device(4096);
        AudioPlayer player;
        player.configure(&device, 48000, 0.0f);
        cards_->players[1] = &player;
        cards_->active[1] = 1;
        InstanceAFeeds feeds;
        feeds.setOutputs(cards_.get());
        CollectedBlock cb = block(false, c.mode);
        // Together with the absent monitor rings this leaves the host output as the only ring
        // present.
        cb.rings[kMeterRing].present = false;
        cb.stagingStride = c.stride;
        feeds.collected(cb);
        const float l1 = cards_->level[1];
        const int start = c.source == kInput ? kBypass : kPosition;
        std::vector<int16_t> want;
        // With half the plane stride nothing may reach the device, so the expected list stays
        // empty; silence, by contrast, is 300 frames of zeros.
        for (int i = 0; i < (c.stride == kPlane ? kHop : 0); ++i)
            for (int ch = 0; ch < 2; ++ch)
                want.push_back(
                    c.source < 0 ? 0 : to16(ringValue(c.source, ch, (start + i) % kRingFrames) * kGain * l1));
        device.play(kHop);
        EXPECT_EQ(device.played, want);
        // Slots 0 and 4 are active and have players, so their empty devices show that these feeds
        // serve slot 1 alone.
        devices_[0]->play(kHop);
        devices_[4]->play(kHop);
        EXPECT_TRUE(devices_[0]->played.empty());
        EXPECT_TRUE(devices_[4]->played.empty());
        // These feeds were given the sound cards but no analysis set, so the host history must not
        // move.
        EXPECT_EQ(analysis_->ring(CoreFeeds::kHostHistory).writePosition(), 0);
        player.close();
    }
}

}  // namespace
}  // namespace brevant
