// The stand-alone block entry on a core without a chain: which blocks the
// FM analysers run on and what reaches the engine, a block without frames,
// the bypass copies to the output slots, the per-value output write, and
// the second block as the external RDS input or the SCA input.
#include "hosts/standalone/block_entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "core/audio_player.h"
#include "core/host/host_interface.h"
#include "core/processor_core.h"
#include "dsp/mpx/rds_clock_tracker.h"
#include "dsp/mpx/rds_data.h"
#include "hosts/standalone/standalone_slots.h"
#include "platform/fft/fft.h"
#include "tests/core/fake_stream_source.h"
#include "tests/core/fake_wave_source.h"
#include "tests/dsp/mpx/measure.h"
#include "tests/hosts/standalone/fake_asio_device.h"
#include "tests/support/alloc_counter.h"

namespace brevant {
namespace {

using testing::dB;
using testing::kPi;
using testing::lockIn;

thread_local bool t_counted = false;

class FakeClock : public HostClock {
public:
    int64_t nowMs() override { return now; }
    int64_t now = 100000;
};

// Keeps the SCA generator's input frames of the last block.
class ScaHooks : public HostBlockHooks {
public:
    void generateScaFrame(const float* frame, int) override {
        if (frames.size() < frames.capacity()) {
            frames.push_back(frame[0]);
            frames.push_back(frame[1]);
        }
    }
    std::vector<float> frames;
};

struct Rig {
    explicit Rig(HostSettings s = {}) {
        EXPECT_TRUE(init_fft());
        core = ProcessorCore::create();
        host = std::make_unique<HostInterface>(*core, &hooks, &clock);
        host->publishSettings(s);
        entry = std::make_unique<StandaloneBlockEntry>(*core, *host, nullptr);
    }
    ScaHooks hooks;
    FakeClock clock;
    CorePtr core;
    std::unique_ptr<HostInterface> host;
    std::unique_ptr<StandaloneBlockEntry> entry;
};

// Channel 0 of each frame: the multiplex of a left tone at `leftHz` (and
// no right), pilot 9 %; channel 1 a different signal the analyser ignores.
std::vector<float> multiplexBlock(int64_t from, int frames, double rate, double leftHz) {
    std::vector<float> b(2 * static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(from + i) / rate;
        const double l = 12000.0 * std::sin(2 * kPi * leftHz * t);
        const double theta = 2 * kPi * 19000.0 * t;
        b[2 * static_cast<size_t>(i)] =
            static_cast<float>(0.5 * l + 0.5 * l * std::sin(2 * theta) + 2949.0 * std::sin(theta));
        b[2 * static_cast<size_t>(i) + 1] =
            static_cast<float>(1000.0 * std::sin(0.01 * static_cast<double>(i)));
    }
    return b;
}

struct Blocks {
    std::vector<float> input;   // what the engine got, frame by frame (after the entry)
    std::vector<float> source;  // what the entry was given
};

// `seconds` of 512-frame blocks of the left-tone multiplex at `rate`;
// the second block (when `withSecond`) carries a 2 kHz left tone.
Blocks run(Rig& rig, double rate, double seconds, bool withSecond = false) {
    Blocks out;
    const int total = static_cast<int>(seconds * rate);
    std::vector<float> output(1024);
    for (int f = 0; f < total; f += 512) {
        std::vector<float> in = multiplexBlock(f, 512, rate, 1000.0);
        const std::vector<float> second = multiplexBlock(f, 512, rate, 2000.0);
        out.source.insert(out.source.end(), in.begin(), in.end());
        rig.entry->Modify_samples(in.data(), output.data(), 512, 16, 2, static_cast<int>(rate),
                                  withSecond ? second.data() : nullptr);
        out.input.insert(out.input.end(), in.begin(), in.end());
    }
    return out;
}

// The channel's amplitude at `hz` over the last 0.1 s.
double toneAt(const std::vector<float>& frames, int channel, double hz, double rate) {
    const int n = static_cast<int>(rate / 10);
    std::vector<float> x;
    for (size_t i = frames.size() / 2 - static_cast<size_t>(n); i < frames.size() / 2; ++i)
        x.push_back(frames[2 * i + static_cast<size_t>(channel)]);
    return lockIn(x.data(), n, hz, rate).amplitude;
}

// 96 kHz never runs an analyser; at 192 kHz analyser 0 without
// demodulation feeds the displays only; with it (or with two analysers)
// the listened analyser's audio replaces the input.
TEST(StandaloneBlockEntry, AnalysersRunAboveTheRateAndReplaceTheInputWhenListenedTo) {
    struct Case {
        const char* name;
        double rate;
        bool demodulate, two;
        int listenTo;
        bool fed, replaced;
        double toneHz;  // the left tone of the audio that replaces the input
    };
    const Case cases[] = {
        {"96 kHz", 96000.0, true, false, 0, false, false, 0.0},
        {"displays only", 192000.0, false, false, 0, true, false, 0.0},
        {"demodulated", 192000.0, true, false, 0, true, true, 1000.0},
        {"two, listen to 1", 192000.0, false, true, 1, true, true, 1000.0},
        {"two, listen to 0", 192000.0, false, true, 0, true, true, 2000.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        CoreConfig& k = rig.core->config;
        k.fmAnalyserOn[0] = 1;
        k.fmAnalyserOn[1] = 1;
        k.fmDemodulate = c.demodulate ? 1 : 0;
        k.fmTwoAnalysers = c.two ? 1 : 0;
        k.fmListenTo = c.listenTo;
        k.fmAnalyserInput[0] = 2;  // the second block (2 kHz)
        k.fmAnalyserInput[1] = 1;  // the main block (1 kHz)
        if (!c.two) k.fmAnalyserInput[0] = 1;
        const Blocks b = run(rig, c.rate, 1.0, true);
        AnalysisSet::FmDisplays& d = rig.core->analysis->fmDisplays();
        EXPECT_EQ(d.spectrum[0]->writePosition() > 0, c.fed);
        EXPECT_EQ(d.analyser[0].rms.load() > 0.0f, c.fed);
        EXPECT_EQ(k.fmAnalyserActive != 0, c.replaced);
        if (!c.replaced) {
            EXPECT_EQ(b.input, b.source) << "the block reaches the engine unchanged";
            EXPECT_EQ(d.audio[0]->writePosition(), 0);
            continue;
        }
        const double left = toneAt(b.input, 0, c.toneHz, c.rate);
        const double other = toneAt(b.input, 0, c.toneHz == 1000.0 ? 2000.0 : 1000.0, c.rate);
        EXPECT_NEAR(dB(left / 12000.0), 0.0, 0.5);
        EXPECT_GT(dB(left / toneAt(b.input, 1, c.toneHz, c.rate)), 30.0) << "right";
        EXPECT_LT(other, 1.0) << "the other analyser's audio";
    }
}

// A block of -1 frames changes no value of the input or the output.
TEST(StandaloneBlockEntry, ABlockWithoutFramesChangesNothing) {
    Rig rig;
    rig.core->config.fmAnalyserOn[0] = 1;
    run(rig, 192000.0, 0.1);
    std::vector<float> in = multiplexBlock(0, 64, 192000.0, 1000.0), out(128, 7.0f);
    const std::vector<float> before = in;
    const int position = rig.entry->analyser(0).ringPosition();
    rig.entry->Modify_samples(in.data(), out.data(), -1, 16, 2, 192000, in.data());
    EXPECT_EQ(in, before);
    EXPECT_EQ(out, std::vector<float>(128, 7.0f));
    EXPECT_EQ(rig.entry->analyser(0).ringPosition(), position);
}

// Not-a-number, infinite and full-scale square blocks through a
// demodulating analyser with the input's tilt correction: the audio that
// replaces the input, the displays and the tilt's state stay finite; and
// the blocks allocate nothing.
TEST(StandaloneBlockEntry, HostileBlocksLeaveNoNaN) {
    Rig rig;
    CoreConfig& k = rig.core->config;
    k.fmAnalyserOn[0] = 1;
    k.inputTilt = 1;
    std::vector<float> in(1024), out(1024);
    bool finite = true;
    for (int b = 0; b < 200; ++b) {
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = b % 3 == 0   ? NAN
                    : b % 3 == 1 ? (i % 2 ? INFINITY : -INFINITY)
                                 : ((i / 96) % 2 ? 32767.0f : -32768.0f);
        rig.entry->Modify_samples(in.data(), out.data(), 512, 16, 2, 192000, nullptr);
        for (const float v : in) finite = finite && std::isfinite(v);
    }
    EXPECT_TRUE(finite);
    // Steady blocks allocate nothing (this thread; the host's control thread may).
    {
        t_counted = true;
        const testing::AllocationScope scope([] { return t_counted; });
        for (int b = 0; b < 20; ++b)
            rig.entry->Modify_samples(in.data(), out.data(), 512, 16, 2, 192000, in.data());
        t_counted = false;
        EXPECT_EQ(scope.count(), 0);
    }
    AnalysisSet::FmDisplays& d = rig.core->analysis->fmDisplays();
    EXPECT_TRUE(std::isfinite(d.analyser[0].rms.load()) && std::isfinite(d.analyser[0].peak.load()));
    EXPECT_TRUE(std::isfinite(rig.core->tilts[0]->filterSample(1.0f, 0)));
}

// A core's sound-card set with fake wave devices and a fake driver.
struct SlotRig : Rig {
    explicit SlotRig(HostSettings s) : Rig(s) {
        SoundcardSet& set = core->soundcards;
        set.setDeviceSource(&waves);
        set.setStreamSource(&streams);
        slots = std::make_unique<StandaloneSlots>(set, &asio, &clock);
        for (int j = 0; j < SoundcardSet::kSlots; ++j) {
            set.device[j] = 0;
            set.channelPair[j][0] = -1;
            set.channelPair[j][1] = -1;
            set.latency[j] = 0.05f;
        }
        entry = std::make_unique<StandaloneBlockEntry>(*core, *host, slots.get());
    }
    ~SlotRig() {
        entry.reset();
        slots->releaseSet();
        slots.reset();
    }
    void open() {
        slots->pollStatus();
        slots->openSoundcards();
        for (auto& d : waves.outputs) {
            d->starts.reserve(4096);
            d->lengths.reserve(4096);
        }
    }
    // The samples a slot's device was given, in order.
    std::vector<int16_t> given(int slot) {
        AudioPlayer* p = core->soundcards.players[slot].load();
        std::vector<int16_t> v;
        for (auto& d : waves.outputs) {
            if (p == nullptr || !p->isOpen() || d.get() != deviceOf(slot)) continue;
            for (size_t h = 0; h < d->starts.size(); ++h)
                v.insert(v.end(), d->starts[h], d->starts[h] + d->lengths[h]);
        }
        return v;
    }
    testing::FakeDevice* deviceOf(int slot) {
        // Outputs open in slot order 0, 1, 4 (those enabled).
        int index = 0;
        for (int j : {0, 1, 4}) {
            if (!core->soundcards.enabled[j]) continue;
            if (j == slot)
                return index < static_cast<int>(waves.outputs.size()) ? waves.outputs[index].get() : nullptr;
            ++index;
        }
        return nullptr;
    }
    testing::FakeSource waves;
    testing::FakeStreams streams;
    testing::FakeAsio asio;
    std::unique_ptr<StandaloneSlots> slots;
};

// In bypass the normal output gets the input clipped to 16 bits (truncated
// toward zero, NaN as 0), sample for sample; the FM output only while the
// multiplex runs at the engine's rate.
TEST(StandaloneBlockEntry, BypassCopiesTheInputToTheOutputs) {
    for (const bool composite : {false, true}) {
        SCOPED_TRACE(composite ? "multiplex at four times the rate" : "at the engine's rate");
        HostSettings s;
        s.bypass = true;
        s.fmOn = composite;
        s.forceComposite = composite;
        SlotRig rig(s);
        rig.core->soundcards.enabled[0] = 1;
        rig.core->soundcards.enabled[4] = 1;
        rig.core->soundcards.level[0] = 1.0f;
        rig.open();
        std::vector<float> in(2 * 480), out(2 * 480);
        std::vector<int16_t> want;
        for (int b = 0; b < 10; ++b) {
            for (size_t i = 0; i < in.size(); ++i) {
                const double v = 50000.0 * std::sin(0.001 * static_cast<double>(b * in.size() + i) + 0.3);
                in[i] = static_cast<float>(v) + 0.75f;
            }
            in[5] = NAN;
            for (const float v : in)
                want.push_back(v == v ? static_cast<int16_t>(std::clamp(v, -32768.0f, 32767.0f)) : 0);
            rig.entry->Modify_samples(in.data(), out.data(), 480, 16, 2, 48000, nullptr);
        }
        EXPECT_EQ(rig.host->applied().mpxOversampling, composite ? 4 : 1);
        EXPECT_EQ(rig.given(4), want);
        EXPECT_EQ(rig.given(0), composite ? std::vector<int16_t>{} : want);
    }
}

// The per-value output write: nothing while the slots change or while a
// driver slot's reader waits for its start; the gain at most 1; clipped.
TEST(StandaloneBlockEntry, OutputWriteDropsWhileTheSlotsChangeAndLimitsGainAndRange) {
    SlotRig rig(HostSettings{});
    SoundcardSet& set = rig.core->soundcards;
    set.enabled[4] = 1;
    set.asioEnabled = 1;
    set.asioDriver = 0;
    set.channelPair[4][0] = 2;
    set.channelPair[4][1] = 3;
    rig.open();
    ASSERT_TRUE(rig.slots->usesAsio(4));
    StandaloneSlots& slots = *rig.slots;
    slots.writeOutputSample(4, 0, 100.0f);
    EXPECT_TRUE(rig.asio.written.empty()) << "before the readers start";
    float block[8];
    slots.transferSoundcardBlock(2, 4, 0, block);
    slots.transferSoundcardBlock(2, 4, 1, block);
    struct Case {
        float gain;
        bool changed;
        int channel;
        float value, written;  // NaN: nothing written
    };
    const Case cases[] = {
        {1.0f, false, 0, 100.0f, 100.0f},       {2.0f, false, 1, 1000.0f, 1000.0f},
        {0.5f, false, 0, 1000.0f, 500.0f},      {1.0f, false, 0, 40000.0f, 32767.0f},
        {1.0f, false, 1, -40000.0f, -32768.0f}, {1.0f, true, 0, 100.0f, NAN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.gain << " " << c.changed << " " << c.value);
        rig.asio.written.clear();
        set.level[2] = c.gain;
        set.changed = c.changed ? 1 : 0;
        slots.writeOutputSample(4, c.channel, c.value);
        if (std::isnan(c.written)) {
            EXPECT_TRUE(rig.asio.written.empty());
            continue;
        }
        ASSERT_EQ(rig.asio.written.size(), 1u);
        EXPECT_EQ(rig.asio.written[0].channel, c.channel == 0 ? 2 : 3);
        EXPECT_FLOAT_EQ(rig.asio.written[0].value, c.written);
    }
}

// With 3837 on, a 192 kHz second block goes to the external RDS decoder
// and the refresh stamp is 1; with it off the second block is the SCA
// generator's input, value for value, and no decoder runs.
TEST(StandaloneBlockEntry, SecondBlockIsTheExternalRdsOrTheScaInput) {
    for (const bool external : {true, false}) {
        SCOPED_TRACE(external ? "external RDS" : "SCA input");
        Rig rig;
        rig.core->soundcards.externalRds = external ? 1 : 0;
        run(rig, 192000.0, 0.05);
        const int64_t chunks = rig.core->clockTracker->chunks();
        rig.hooks.frames.clear();
        rig.hooks.frames.reserve(1024);
        std::vector<float> in = multiplexBlock(0, 512, 192000.0, 1000.0), out(1024);
        const std::vector<float> second = multiplexBlock(7, 512, 192000.0, 2000.0);
        rig.entry->Modify_samples(in.data(), out.data(), 512, 16, 2, 192000, second.data());
        EXPECT_EQ(rig.core->rds->refreshStamp.load(), external ? 1 : 0);
        EXPECT_EQ(rig.core->clockTracker->chunks() > chunks, external);
        if (!external) {
            EXPECT_EQ(rig.hooks.frames, second);
        }
        // Without a second block nothing is decoded.
        rig.entry->Modify_samples(in.data(), out.data(), 512, 16, 2, 192000, nullptr);
        EXPECT_EQ(rig.core->rds->refreshStamp.load(), 0);
    }
}

// Bypass passes the block before the external RDS decoder: with 3837 on
// the tracker takes nothing, no reference waits for the multiplex
// generator (which does not run), and the stamp stays 0.
TEST(StandaloneBlockEntry, InBypassTheExternalRdsDecoderDoesNotRun) {
    HostSettings s;
    s.bypass = true;
    Rig rig(s);
    rig.core->soundcards.externalRds = 1;
    std::vector<float> in = multiplexBlock(0, 512, 192000.0, 1000.0), out(1024);
    const std::vector<float> second = multiplexBlock(0, 512, 192000.0, 2000.0);
    for (int b = 0; b < 4; ++b)
        rig.entry->Modify_samples(in.data(), out.data(), 512, 16, 2, 192000, second.data());
    EXPECT_EQ(rig.core->clockTracker->chunks(), 0);
    EXPECT_EQ(rig.core->rds->readyCount(), 0);
    EXPECT_EQ(rig.core->rds->refreshStamp.load(), 0);
    EXPECT_EQ(rig.entry->externalRdsBlocks(), 0);
}

}  // namespace
}  // namespace brevant
