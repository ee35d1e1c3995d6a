// The effect class driven directly: the adding block paths, which no host
// entry reaches, and the heap use of the block path.
#include "hosts/vst/abrevant.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "core/analysis_set.h"
#include "platform/threads/cpu_clock.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/temp_dir.h"

// Heap allocations, through the shared counter, on the threads that set
// g_counting (the test's own, around the calls it checks).
namespace {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

thread_local bool g_counting = false;

class CountedAllocations {
public:
    // Counting starts again from 0.
    void reset() {
        scope_.reset();
        scope_.emplace([] { return g_counting; });
    }
    int64_t count() const { return scope_ ? scope_->count() : 0; }

private:
    std::optional<brevant::testing::AllocationScope> scope_;
};
CountedAllocations g_allocations;
}  // namespace

namespace brevant::vst_host {
namespace {

intptr_t version(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

TEST(ABrevantAdding, AddsTheScaledOutputToWhatTheOutputsHold) {
    ABrevant* effect = createEffectInstance(version);
    ASSERT_NE(effect, nullptr);
    vst::AEffect* e = effect->getAeffect();
    e->dispatcher(e, vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    e->setParameter(e, 237, 1.0f);
    e->setParameter(e, 3939, 0.005f);  // 0.5
    // Bypassed: the input the reported latency later, silence before it.
    const int L = effect->initialDelay();
    ASSERT_GT(L, 0);
    const int kFrames = L + 600;
    std::vector<float> l(kFrames), r(kFrames), ol(kFrames, 0.125f), orr(kFrames, -0.125f);
    std::vector<double> dol(kFrames, 0.25), dor(kFrames, -0.25);
    for (int k = 0; k < kFrames; ++k) {
        l[static_cast<size_t>(k)] = 0.5f * std::sin(0.05f * static_cast<float>(k));
        r[static_cast<size_t>(k)] = 0.25f * std::cos(0.03f * static_cast<float>(k));
    }
    std::vector<double> dl(l.begin(), l.end()), dr(r.begin(), r.end());
    float* ins[2] = {l.data(), r.data()};
    float* outs[2] = {ol.data(), orr.data()};
    double* dins[2] = {dl.data(), dr.data()};
    double* douts[2] = {dol.data(), dor.data()};
    effect->processAdding(ins, outs, kFrames);
    effect->processDoubleAdding(dins, douts, kFrames);
    // The double run follows the float one: its first frames are the float
    // run's last.
    for (int k = 0; k < kFrames; ++k) {
        const auto i = static_cast<size_t>(k), j = static_cast<size_t>(k >= L ? k - L : k + kFrames - L);
        ASSERT_NEAR(ol[i], 0.125f + (k >= L ? 0.5f * l[j] : 0.0f), 1e-6f) << k;
        ASSERT_NEAR(orr[i], -0.125f + (k >= L ? 0.5f * r[j] : 0.0f), 1e-6f) << k;
        ASSERT_NEAR(dol[i], 0.25 + 0.5 * dl[j], 1e-6) << k;
        ASSERT_NEAR(dor[i], -0.25 + 0.5 * dr[j], 1e-6) << k;
    }
    // Without a usable rate nothing is added.
    e->dispatcher(e, vst::effSetSampleRate, 0, 0, nullptr, 0.0f);
    std::vector<float> before = ol;
    effect->processAdding(ins, outs, kFrames);
    EXPECT_EQ(ol, before);
    e->dispatcher(e, vst::effClose, 0, 0, nullptr, 0.0f);
}

// The block path allocates nothing: not for the host's announced length,
// not for a shorter or a longer one (processed in pieces), on either path.
TEST(ABrevantBlocks, AllocateNothing) {
    ABrevant* effect = createEffectInstance(version);
    ASSERT_NE(effect, nullptr);
    vst::AEffect* e = effect->getAeffect();
    e->dispatcher(e, vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    e->dispatcher(e, vst::effSetBlockSize, 0, 512, nullptr, 0.0f);
    e->dispatcher(e, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
    e->setParameter(e, 2782, 1.0f);  // the DeLossifier's transforms run
    constexpr int kMax = 3 * kMinBufferFrames + 17;
    std::vector<float> l(kMax, 0.1f), r(kMax, -0.1f), ol(kMax), orr(kMax);
    std::vector<double> dl(kMax, 0.1), dr(kMax, -0.1), dol(kMax), dor(kMax);
    float* ins[2] = {l.data(), r.data()};
    float* outs[2] = {ol.data(), orr.data()};
    double* dins[2] = {dl.data(), dr.data()};
    double* douts[2] = {dol.data(), dor.data()};
    // The first blocks start what starts once (the engine's first apply).
    for (int i = 0; i < 8; ++i) effect->processReplacing(ins, outs, 512);
    for (int frames : {512, 33, 1, kMinBufferFrames, kMax, 512}) {
        g_allocations.reset();
        g_counting = true;
        effect->processReplacing(ins, outs, frames);
        effect->processDoubleReplacing(dins, douts, frames);
        g_counting = false;
        EXPECT_EQ(g_allocations.count(), 0) << frames << " frames";
    }
    e->dispatcher(e, vst::effClose, 0, 0, nullptr, 0.0f);
}

// The resume sets the framework workers' block descriptors for the geometry
// the first apply hands them: the first chain blocks recompute no window
// table (a double sine a value, on the audio path's first blocks before).
TEST(ABrevantBlocks, TheResumeMakesTheFirstBlocksWindows) {
    for (const float rate : {44100.0f, 48000.0f, 96000.0f}) {
        ABrevant* effect = createEffectInstance(version);
        ASSERT_NE(effect, nullptr);
        vst::AEffect* e = effect->getAeffect();
        e->dispatcher(e, vst::effSetSampleRate, 0, 0, nullptr, rate);
        e->dispatcher(e, vst::effSetBlockSize, 0, 512, nullptr, 0.0f);
        e->dispatcher(e, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
        const Framework& fw = effect->app()->core()->frameworkB();
        const int prepared = fw.descriptorRebuilds(0);
        EXPECT_GT(prepared, 0) << rate;
        std::vector<float> l(512), r(512), ol(512), orr(512);
        float* ins[2] = {l.data(), r.data()};
        float* outs[2] = {ol.data(), orr.data()};
        // Until the first chain block's output is heard.
        float peak = 0.0f;
        for (int i = 0; i < 400 && peak < 1e-3f; ++i) {
            for (int k = 0; k < 512; ++k)
                l[static_cast<size_t>(k)] = r[static_cast<size_t>(k)] =
                    0.25f * std::sin(0.05f * static_cast<float>(512 * i + k));
            effect->processReplacing(ins, outs, 512);
            for (const float v : ol) peak = std::max(peak, std::fabs(v));
        }
        EXPECT_GE(peak, 1e-3f) << rate;
        EXPECT_EQ(fw.descriptorRebuilds(0), prepared) << rate;
        e->dispatcher(e, vst::effClose, 0, 0, nullptr, 0.0f);
    }
}

// A block size announced while blocks run (the host did not suspend) does
// not re-size the buffers a block may be using; the next resume does, and
// the longer blocks before it go in pieces with the same output.
TEST(ABrevantBlocks, BlockSizeWhileRunningWaitsForTheResume) {
    ABrevant* effect = createEffectInstance(version);
    ASSERT_NE(effect, nullptr);
    vst::AEffect* e = effect->getAeffect();
    e->dispatcher(e, vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    e->dispatcher(e, vst::effSetBlockSize, 0, 512, nullptr, 0.0f);
    e->dispatcher(e, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
    e->setParameter(e, 237, 1.0f);
    e->setParameter(e, 3939, 0.005f);  // 0.5
    constexpr int kLong = 2 * kMinBufferFrames + 100;
    std::vector<float> l(kLong), r(kLong), ol(kLong), orr(kLong);
    for (int k = 0; k < kLong; ++k) {
        l[static_cast<size_t>(k)] = 0.5f * std::sin(0.01f * static_cast<float>(k));
        r[static_cast<size_t>(k)] = -l[static_cast<size_t>(k)];
    }
    float* ins[2] = {l.data(), r.data()};
    float* outs[2] = {ol.data(), orr.data()};
    effect->processReplacing(ins, outs, 512);
    const int32_t before = effect->bufferFrames();
    ASSERT_LT(before, kLong);
    e->dispatcher(e, vst::effSetBlockSize, 0, kLong, nullptr, 0.0f);
    EXPECT_EQ(effect->bufferFrames(), before);
    effect->processReplacing(ins, outs, kLong);
    // Bypassed: the input the reported latency back, of the 512 frames before
    // and of this block.
    std::vector<float> stream(l.begin(), l.begin() + 512);
    stream.insert(stream.end(), l.begin(), l.end());
    const int L = effect->initialDelay();
    for (int k = 0; k < kLong; ++k) {
        const int from = 512 + k - L;
        ASSERT_NEAR(ol[static_cast<size_t>(k)], from >= 0 ? 0.5f * stream[static_cast<size_t>(from)] : 0.0f,
                    1e-6f)
            << k;
    }
    e->dispatcher(e, vst::effMainsChanged, 0, 0, nullptr, 0.0f);
    e->dispatcher(e, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
    EXPECT_EQ(effect->bufferFrames(), kLong);
    e->dispatcher(e, vst::effClose, 0, 0, nullptr, 0.0f);
}

enum Layout { kApart, kInPlace, kCrossed };

// One instance's output for a second of `left`, `right` in blocks of 441,
// 5000 and 32 frames (more than the interleave buffer holds among them),
// through output buffers of the layout, at the output level 0.3.
template <class T>
std::array<std::vector<T>, 2> layoutOutput(Layout layout, bool bypass, const std::vector<float>& left,
                                           const std::vector<float>& right) {
    const int lengths[] = {441, 5000, 32};
    const auto frames = static_cast<int>(left.size());
    ABrevant* effect = createEffectInstance(version);
    if (effect == nullptr) return {};
    vst::AEffect* e = effect->getAeffect();
    e->dispatcher(e, vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    e->dispatcher(e, vst::effSetBlockSize, 0, 512, nullptr, 0.0f);
    e->dispatcher(e, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
    e->setParameter(e, 237, bypass ? 1.0f : 0.0f);
    e->setParameter(e, 3939, 0.003f);  // 0.3
    std::vector<T> a(left.size()), b(left.size()), oa(left.size(), T(7)), ob(left.size(), T(7));
    for (int at = 0, i = 0; at < frames; ++i) {
        const int n = std::min(frames - at, lengths[i % 3]);
        const auto k = static_cast<size_t>(at);
        std::copy_n(left.begin() + at, n, a.begin() + at);
        std::copy_n(right.begin() + at, n, b.begin() + at);
        T* ins[2] = {a.data() + k, b.data() + k};
        T* apart[2] = {oa.data() + k, ob.data() + k};
        T* crossed[2] = {b.data() + k, a.data() + k};
        T** outs[] = {apart, ins, crossed};
        if constexpr (std::is_same_v<T, float>)
            effect->processReplacing(ins, outs[layout], n);
        else
            effect->processDoubleReplacing(ins, outs[layout], n);
        at += n;
    }
    // The settings saved at the stop are the start-up's again.
    e->dispatcher(e, vst::effMainsChanged, 0, 0, nullptr, 0.0f);
    e->setParameter(e, 237, 0.0f);
    e->setParameter(e, 3939, 0.01f);
    e->dispatcher(e, vst::effClose, 0, 0, nullptr, 0.0f);
    if (layout == kApart) return {oa, ob};
    if (layout == kInPlace) return {a, b};
    return {b, a};
}

// The host's buffers as the driver may read and write them value by value
// (apart, or each output its own input) give to the bit what buffers it
// must interleave first give (the outputs crossed over the inputs), on
// both paths, processed and bypassed.
TEST(ABrevantBlocks, ChannelLayoutsGiveTheSameOutput) {
    constexpr int kFrames = 48000;
    std::vector<float> sl(kFrames), sr(kFrames);
    uint32_t seed = 1;
    for (int k = 0; k < kFrames; ++k) {
        seed = seed * 1664525u + 1013904223u;
        const float noise = static_cast<float>(seed >> 8) * 0x1p-24f - 0.5f;
        sl[static_cast<size_t>(k)] = 0.4f * std::sin(0.031f * static_cast<float>(k)) + 0.3f * noise;
        sr[static_cast<size_t>(k)] = 0.6f * noise;
    }
    const auto check = [&](auto zero, bool bypass) {
        using T = decltype(zero);
        const auto reference = layoutOutput<T>(kCrossed, bypass, sl, sr);
        ASSERT_EQ(reference[0].size(), sl.size());
        // The chain's output, well above silence, or the input at the level.
        double energy = 0.0;
        for (T x : reference[0]) energy += static_cast<double>(x) * static_cast<double>(x);
        EXPECT_GT(10.0 * std::log10(energy / kFrames), -40.0) << bypass;
        if (bypass) {
            // The input the latency of the start-up settings back.
            ABrevant* effect = createEffectInstance(version);
            ASSERT_NE(effect, nullptr);
            const auto L = static_cast<size_t>(effect->initialDelay());
            effect->getAeffect()->dispatcher(effect->getAeffect(), vst::effClose, 0, 0, nullptr, 0.0f);
            ASSERT_GT(L, 0u);
            for (size_t k = 0; k < kFrames; k += 997)
                ASSERT_NEAR(static_cast<double>(reference[1][k]), k >= L ? 0.3 * sr[k - L] : 0.0, 1e-6) << k;
        }
        for (Layout layout : {kApart, kInPlace}) {
            const auto out = layoutOutput<T>(layout, bypass, sl, sr);
            for (int ch = 0; ch < 2; ++ch) {
                // The first value that differs in its bits.
                size_t k = 0;
                while (k < kFrames && std::memcmp(&out[ch][k], &reference[ch][k], sizeof(T)) == 0) ++k;
                EXPECT_EQ(k, kFrames) << sizeof(T) << "-byte values, bypass " << bypass << ", layout "
                                      << layout << ", channel " << ch;
            }
        }
    };
    check(0.0f, false);
    check(0.0f, true);
    check(0.0, false);
}

}  // namespace
}  // namespace brevant::vst_host

namespace brevant::vst_host {
namespace {

struct Blocks {
    explicit Blocks(ABrevant* effect, int frames) : effect(effect), frames(frames) {
        vst::AEffect* e = effect->getAeffect();
        e->dispatcher(e, vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
        e->dispatcher(e, vst::effSetBlockSize, 0, frames, nullptr, 0.0f);
        e->dispatcher(e, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
        for (size_t k = 0; k < l.size(); ++k) {
            l[k] = 0.25f * std::sin(0.07f * static_cast<float>(k));
            r[k] = -l[k];
        }
    }
    // Input frame k of a block, the reported latency back (the blocks repeat).
    float delayedInput(int k) const {
        const int back = (k - effect->initialDelay()) % frames;
        return l[static_cast<size_t>(back < 0 ? back + frames : back)];
    }
    // One block; its heap allocations are counted.
    void run() {
        float* ins[2] = {l.data(), r.data()};
        float* outs[2] = {ol.data(), orr.data()};
        g_counting = true;
        effect->processReplacing(ins, outs, frames);
        g_counting = false;
    }
    ABrevant* effect;
    int frames;
    std::vector<float> l = std::vector<float>(4096), r = l, ol = l, orr = l;
};

// Runs blocks until (bounded) no store is due or under way and the control
// thread is done with the last block's pass.
bool storesSettled(ABrevant* effect, Blocks& blocks) {
    for (int i = 0; i < 2000; ++i) {
        blocks.run();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (effect->storeIdle()) return true;
    }
    return false;
}

// Host writes from the audio thread between blocks (automation): nothing
// allocated there, and a write pair reaches the blocks together, also while
// the control thread's pass for the block before it runs, from the block
// after its store completed on.
TEST(ABrevantParameters, AudioThreadWritesReachTheBlocksWhole) {
    ABrevant* effect = createEffectInstance(version);
    ASSERT_NE(effect, nullptr);
    vst::AEffect* e = effect->getAeffect();
    Blocks blocks(effect, 64);
    // More than the latency: a bypass plays the blocks' input.
    for (int i = 0; i < 160; ++i) blocks.run();
    const HostInterface* host = effect->hostInterface();
    ASSERT_NE(host, nullptr);
    g_allocations.reset();
    for (int round = 0; round < 12; ++round) {
        ASSERT_TRUE(storesSettled(effect, blocks));
        // Its control pass runs while the pair is written.
        blocks.run();
        const bool bypass = round % 2 == 0;
        const float level = bypass ? 0.5f : 0.25f;
        g_allocations.reset();
        g_counting = true;
        e->setParameter(e, 237, bypass ? 1.0f : 0.0f);
        g_counting = false;
        // The control thread's pass for the block before (20 ms at most)
        // does not part the pair.
        const int64_t before = effect->storePasses();
        for (int i = 0; i < 20 && effect->storePasses() == before; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        g_counting = true;
        e->setParameter(e, 3939, level / 100.0f);
        g_counting = false;
        EXPECT_EQ(g_allocations.count(), 0) << "writes of round " << round;
        const int64_t passes = effect->storePasses();
        const int64_t parked = host->publishesDropped();
        bool stored = false;
        for (int b = 0; b < 4000; ++b) {
            const bool storedBefore = effect->storePasses() > passes && !effect->storePending();
            blocks.run();
            const HostSettings& s = host->settings();
            // Both of the write pair or neither.
            const bool isNew = s.bypass == bypass && s.pluginOutputLevel == level;
            const bool isOld = s.bypass != bypass && s.pluginOutputLevel == (bypass ? 0.25f : 0.5f);
            ASSERT_TRUE(isNew || (round == 0 ? s.pluginOutputLevel == 1.0f : isOld))
                << "round " << round << " block " << b << ": bypass " << s.bypass << " level "
                << s.pluginOutputLevel;
            // Bypassed, the output is the delayed input at the record's level.
            if (s.bypass) {
                ASSERT_FLOAT_EQ(blocks.ol[10], blocks.delayedInput(10) * s.pluginOutputLevel)
                    << "round " << round;
            }
            // A record that found no free copy (parked) comes with a later apply.
            if (storedBefore && !isNew && host->publishesDropped() != parked) continue;
            if (storedBefore) {
                EXPECT_TRUE(isNew) << "the block after the store, round " << round;
                if (bypass) {
                    EXPECT_FLOAT_EQ(blocks.ol[10], blocks.delayedInput(10) * level);
                }
                stored = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        EXPECT_TRUE(stored) << round;
        EXPECT_EQ(g_allocations.count(), 0) << "blocks of round " << round;
    }
    e->dispatcher(e, vst::effClose, 0, 0, nullptr, 0.0f);
}

double threadCpuMicroseconds() {
    return 1e6 * threadCpuSeconds();
}

// 4217 changed values written on one thread while 64-frame blocks at
// 48 kHz run on another (bypassed, so that the blocks' own work is small
// and even).  A block that takes a new settings record works several times
// longer than the median, whatever the record holds: so no block of the
// burst may work (processor time of its thread) longer than 3 times the
// slowest of as many blocks that take records of unchanged values, and
// their median no more than 3 times that median.  None allocates, and
// every value ends in the engine.
TEST(ABrevantParameters, BurstOfWritesBesideTheBlocks) {
    ABrevant* effect = createEffectInstance(version);
    ASSERT_NE(effect, nullptr);
    vst::AEffect* e = effect->getAeffect();
    e->setParameter(e, 237, 1.0f);
    Blocks blocks(effect, 64);
    for (int i = 0; i < 64; ++i) blocks.run();
    const auto measure = [&](std::vector<double>& work) {
        const auto start = std::chrono::steady_clock::now();
        const double cpu = threadCpuMicroseconds();
        blocks.run();
        work.push_back(threadCpuMicroseconds() - cpu);
        // 64 frames at 48 kHz: 1.33 ms apart.
        std::this_thread::sleep_until(start + std::chrono::microseconds(1333));
    };
    const auto medianOf = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    // A loaded machine can stretch any one block: the bounds must hold in
    // one of three rounds (each a fresh burst of changed values).
    std::string timing;
    for (int round = 0; round < 3; ++round) {
        // The same value written again and again: blocks take new records of
        // unchanged values.
        std::vector<double> quiet;
        std::atomic<bool> quietDone{false};
        std::thread same([&] {
            while (!quietDone.load()) {
                e->setParameter(e, 237, 1.0f);
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
        });
        while (quiet.size() < 512) measure(quiet);
        quietDone = true;
        same.join();
        const double quietMax = *std::max_element(quiet.begin(), quiet.end());
        std::vector<float> wanted(kHostParameters);
        for (int32_t i = 0; i < kHostParameters; ++i)
            wanted[static_cast<size_t>(i)] = e->getParameter(e, i) < 0.5f ? 0.75f : 0.25f;
        wanted[237] = 1.0f;
        std::atomic<bool> done{false};
        const int64_t passesBefore = effect->storePasses();
        std::thread writer([&] {
            for (int32_t i = 0; i < kHostParameters; ++i)
                e->setParameter(e, i, wanted[static_cast<size_t>(i)]);
            done = true;
        });
        std::vector<double> work;
        g_allocations.reset();
        while (!done.load() || work.size() < 512 || effect->storePending() ||
               effect->storePasses() == passesBefore) {
            measure(work);
            ASSERT_LT(work.size(), 20000u) << "the stores did not end";
        }
        writer.join();
        EXPECT_EQ(g_allocations.count(), 0);
        // Processor time bounds in the uninstrumented build: under a sanitizer
        // a block's time follows its shadow-memory work and the machine's load
        // (one burst block of 506 us against 3 x 159 us under ThreadSanitizer).
        if (kSanitized) break;
        const double slowest = *std::max_element(work.begin(), work.end());
        timing.clear();
        if (slowest > 3.0 * quietMax)
            timing += "slowest " + std::to_string(slowest) + " us, unchanged values at most " +
                      std::to_string(quietMax) + " us; ";
        if (medianOf(work) > 3.0 * medianOf(quiet))
            timing += "median " + std::to_string(medianOf(work)) + " us, unchanged values " +
                      std::to_string(medianOf(quiet)) + " us";
        if (timing.empty()) break;
        ASSERT_TRUE(storesSettled(effect, blocks));
    }
    EXPECT_EQ(timing, "");
    ASSERT_TRUE(storesSettled(effect, blocks));
    // The engine holds what the elements hold: loading from it changes none.
    std::vector<float> held(kHostParameters);
    for (int32_t i = 0; i < kHostParameters; ++i) held[static_cast<size_t>(i)] = e->getParameter(e, i);
    effect->app()->params()->loadFromEngine(effect->app()->registry());
    int differ = 0;
    for (int32_t i = 0; i < kHostParameters; ++i)
        differ += e->getParameter(e, i) != held[static_cast<size_t>(i)];
    EXPECT_EQ(differ, 0);
    e->dispatcher(e, vst::effClose, 0, 0, nullptr, 0.0f);
}

// More writes between two blocks than the queue holds: every element ends
// with the host's last write to it (the ones past the full queue are not
// overtaken by the earlier ones the control thread takes after them).
TEST(ABrevantParameters, WritesPastAFullQueueKeepTheLastValue) {
    ABrevant* effect = createEffectInstance(version);
    ASSERT_NE(effect, nullptr);
    vst::AEffect* e = effect->getAeffect();
    e->setParameter(e, 237, 1.0f);
    Blocks blocks(effect, 64);
    for (int i = 0; i < 8; ++i) blocks.run();
    const auto writeAll = [&](float x) {
        for (int32_t i = 0; i < kHostParameters; ++i)
            if (i != 237) e->setParameter(e, i, x);
    };
    const auto held = [&] {
        std::vector<float> v(kHostParameters);
        for (int32_t i = 0; i < kHostParameters; ++i) v[static_cast<size_t>(i)] = e->getParameter(e, i);
        return v;
    };
    // What the last value alone leaves, from either earlier value.
    writeAll(0.8f);
    ASSERT_TRUE(storesSettled(effect, blocks));
    const std::vector<float> high = held();
    writeAll(0.2f);
    ASSERT_TRUE(storesSettled(effect, blocks));
    const std::vector<float> low = held();
    ASSERT_GT(3 * (kHostParameters - 1), static_cast<int32_t>(HostWriteQueue::kCapacity));
    // Three rounds between two blocks: the second round fills the queue.
    writeAll(0.8f);
    writeAll(0.2f);
    writeAll(0.8f);
    ASSERT_TRUE(storesSettled(effect, blocks));
    const std::vector<float> after = held();
    int differ = 0, distinct = 0;
    size_t first = 0;
    for (size_t i = 0; i < after.size(); ++i) {
        // The post amplifier and its limit follow each other in the store
        // pass (above 0 dB the limit goes off): their end depends on where
        // the passes fall between the writes.
        if (i == 7 || i == 540) continue;
        if (after[i] != high[i] && differ++ == 0) first = i;
        distinct += high[i] != low[i];
    }
    EXPECT_GT(distinct, 1000);
    EXPECT_EQ(differ, 0) << "first: parameter " << first;
    e->dispatcher(e, vst::effClose, 0, 0, nullptr, 0.0f);
}

// What only a window or a transmitter reads is made when first needed: the
// monitor rings before the first block with FM on (on the control thread,
// the blocks allocate nothing), the display histories at the editor's open,
// made on the host's thread while blocks run.
TEST(ABrevantMemory, MonitorRingsAndHistoriesAreMadeWhenFirstNeeded) {
    // A first start: no settings an earlier test saved.
    brevant::testing::TempDir config("abrevant-memory");
    const std::string saved = std::getenv("XDG_CONFIG_HOME") != nullptr ? std::getenv("XDG_CONFIG_HOME") : "";
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    ABrevant* effect = createEffectInstance(version);
    ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    ASSERT_NE(effect, nullptr);
    vst::AEffect* e = effect->getAeffect();
    Blocks blocks(effect, 512);
    ProcessorCore& core = *effect->app()->core();
    ASSERT_TRUE(storesSettled(effect, blocks));
    ASSERT_FALSE(effect->hostInterface()->settings().fmOn);
    EXPECT_EQ(core.frameworkB().outputRing(0), nullptr);
    EXPECT_EQ(core.frameworkB().outputRing(1), nullptr);
    EXPECT_NE(core.frameworkB().outputRing(2), nullptr);
    EXPECT_FALSE(core.history.kept());
    // No reader of the history rings: the input history moves on, stores nothing.
    AnalysisSet& analysis = *core.analysis;
    const auto inputSamples = [&] {
        OldSamples::ReadScope scope(analysis.ring(0), 0);
        std::vector<int16_t> s(static_cast<size_t>(scope.length()));
        scope.copyBefore(analysis.ring(0).writePosition(), s.data(), scope.length());
        return std::count_if(s.begin(), s.end(), [](int16_t v) { return v != 0; });
    };
    for (int r = 0; r < AnalysisSet::kRings; ++r) EXPECT_EQ(analysis.ring(r).readers(), 0) << r;
    EXPECT_GT(analysis.ring(0).writePosition() + analysis.ring(0).wrapCount(), 0);
    EXPECT_EQ(inputSamples(), 0);

    e->setParameter(e, 109, 1.0f);  // FM on
    ASSERT_TRUE(storesSettled(effect, blocks));
    // The record with FM on is published: its rings exist.
    EXPECT_NE(core.frameworkB().outputRing(0), nullptr);
    EXPECT_NE(core.frameworkB().outputRing(1), nullptr);
    g_allocations.reset();
    for (int i = 0; i < 2000 && !effect->hostInterface()->settings().fmOn; ++i) blocks.run();
    ASSERT_TRUE(effect->hostInterface()->settings().fmOn);
    for (int i = 0; i < 32; ++i) blocks.run();
    EXPECT_EQ(g_allocations.count(), 0);

    std::atomic<bool> opened{false};
    std::thread host([&] {
        e->dispatcher(e, vst::effEditOpen, 0, 0, nullptr, 0.0f);
        opened.store(true);
    });
    while (!opened.load()) blocks.run();
    host.join();
    EXPECT_TRUE(core.history.kept());
    g_allocations.reset();
    for (int i = 0; i < 32; ++i) blocks.run();
    EXPECT_EQ(g_allocations.count(), 0);
    // The rings have their reader once, however often the editor opens; the
    // input history stores the sine from then on.
    e->dispatcher(e, vst::effEditOpen, 0, 0, nullptr, 0.0f);
    for (int r = 0; r < AnalysisSet::kRings; ++r) EXPECT_EQ(analysis.ring(r).readers(), 1) << r;
    EXPECT_GT(inputSamples(), 32 * 512 / 2);
    // The statistics' points reach the kept tracks.
    const auto tracksWithPoints = [&] {
        int n = 0;
        for (int t = 0; t < HistorySet::kTracks; ++t) n += core.history.track(t).writeIndex.load() != 0;
        return n;
    };
    for (int i = 0; i < 4000 && tracksWithPoints() == 0; ++i) blocks.run();
    EXPECT_GT(tracksWithPoints(), 0);
    e->dispatcher(e, vst::effClose, 0, 0, nullptr, 0.0f);
}

}  // namespace
}  // namespace brevant::vst_host
