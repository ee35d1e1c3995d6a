// The block path and the latency report, driven through the effect record.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "tests/hosts/vst/vst_test_host.h"

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace brevant::vst_test {
namespace {

constexpr float kRate = 48000.0f;

class VstBlocks : public ::testing::Test {
protected:
    void SetUp() override {
        script().version = 2400;
        script().answerNothing = false;
        script().ioChanged = 0;
        ASSERT_TRUE(lib_.loaded()) << lib_.error();
    }
    AEffect* open(int32_t blockSize) {
        AEffect* e = lib_.create();
        if (e != nullptr) prepare(e, kRate, blockSize);
        return e;
    }
    PluginLibrary lib_{VST_PLUGIN_PATH};
};

// Bypassed, the plug-in plays the input the reported latency later (so a
// host that aligns by the latency hears no jump): the output is the input
// that many frames back times the plug-in output level, on both paths.
// Every run is of the same signal, so the frames before its own input's
// are the previous run's last ones.
TEST_F(VstBlocks, BypassGivesTheDelayedInputTimesOutputLevel) {
    AEffect* e = open(512);
    ASSERT_NE(e, nullptr);
    const int32_t told = initialDelayOf(e);
    e->setParameter(e, 237, 1.0f);
    e->setParameter(e, 3939, 0.005f);  // 0.5 (-6.02 dB): the host scale is 100
    EXPECT_EQ(e->getParameter(e, 237), 1.0f);
    EXPECT_EQ(e->getParameter(e, 3939), 0.005f);
    EXPECT_EQ(initialDelayOf(e), told);
    const size_t L = static_cast<size_t>(told);
    const Stereo in = testSignal(9600, kRate);
    const size_t n = in.left.size();
    ASSERT_GE(n, L);
    bool first = true;
    // The input of frame k of a run, `L` frames back.
    const auto back = [&](const std::vector<float>& x, size_t k) {
        return k >= L ? x[k - L] : first ? 0.0f : x[n + k - L];
    };
    const Stereo out = runBlocks(e, in, {512});
    for (size_t k = 0; k < n; ++k) {
        ASSERT_NEAR(out.left[k], back(in.left, k) * 0.5f, 1e-5f) << k;
        ASSERT_NEAR(out.right[k], back(in.right, k) * 0.5f, 1e-5f) << k;
    }
    first = false;
    const auto [dl, dr] = runDoubleBlocks(e, in, 512);
    for (size_t k = 0; k < n; ++k) {
        ASSERT_NEAR(dl[k], back(in.left, k) * 0.5, 1e-5) << k;
        ASSERT_NEAR(dr[k], back(in.right, k) * 0.5, 1e-5) << k;
    }
    // While blocks run, the level follows once the control thread stored
    // it, from a block on; no block holds both levels.
    e->setParameter(e, 3939, 0.0025f);
    const Stereo halfway = runBlocks(e, in, {512});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const Stereo quarter = runBlocks(e, in, {512});
    for (size_t b = 0; b < n; b += 512) {
        const size_t end = std::min(n, b + 512);
        float off[2] = {0.0f, 0.0f};  // from the old level, from the new
        for (size_t k = b; k < end; ++k) {
            off[0] = std::max(off[0], std::fabs(halfway.left[k] - back(in.left, k) * 0.5f));
            off[1] = std::max(off[1], std::fabs(halfway.left[k] - back(in.left, k) * 0.25f));
        }
        ASSERT_LT(std::min(off[0], off[1]), 1e-5f) << "block at " << b;
    }
    for (size_t k = 0; k < n; ++k) ASSERT_NEAR(quarter.left[k], back(in.left, k) * 0.25f, 1e-5f) << k;
    EXPECT_EQ(initialDelayOf(e), told);
    dispatch(e, vst::effClose);
}

// A host block longer than the buffers is processed in pieces; every
// length gives the output of a run in 512-frame blocks, with the
// DeLossifier's transforms running on the engine's workers.
TEST_F(VstBlocks, BlockLengthsGiveTheSameOutput) {
    const Stereo in = testSignal(48000 * 2, kRate);
    const auto run = [&](const std::vector<int>& lengths) {
        AEffect* e = open(512);
        EXPECT_NE(e, nullptr);
        if (e == nullptr) return Stereo{};
        e->setParameter(e, 2782, 1.0f);
        const Stereo out = runBlocks(e, in, lengths);
        // The block, the pre-ringing killer's look-ahead and the start-up
        // settings' phase equaliser.
        EXPECT_GT(initialDelayOf(e), 6976);
        dispatch(e, vst::effClose);
        return out;
    };
    const Stereo reference = run({512});
    const Stereo mixed = run({32, 441, 4096, 8192});
    ASSERT_EQ(reference.left.size(), in.left.size());
    ASSERT_EQ(mixed.left.size(), in.left.size());
    // The chain changed the signal: not the input delayed by the latency.
    bool changed = false;
    for (size_t k = 6976; k < in.left.size() && !changed; ++k)
        changed = reference.left[k] != in.left[k - 6976];
    EXPECT_TRUE(changed);
    // Well above silence (the start-up preset's output is near -23 dBFS RMS).
    double energy = 0.0;
    for (float x : reference.left) energy += static_cast<double>(x) * x;
    EXPECT_GT(10.0 * std::log10(energy / static_cast<double>(reference.left.size())), -30.0);
    EXPECT_EQ(std::memcmp(reference.left.data(), mixed.left.data(), in.left.size() * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(reference.right.data(), mixed.right.data(), in.right.size() * sizeof(float)), 0);
}

TEST_F(VstBlocks, ZeroFramesLeaveTheOutputsUntouched) {
    AEffect* e = open(512);
    ASSERT_NE(e, nullptr);
    std::vector<float> l(16, 0.5f), r(16, 0.5f), ol(16, 3.0f), orr(16, 3.0f);
    std::vector<double> dl(16, 0.5), dr(16, 0.5), dol(16, 3.0), dor(16, 3.0);
    float* ins[2] = {l.data(), r.data()};
    float* outs[2] = {ol.data(), orr.data()};
    double* dins[2] = {dl.data(), dr.data()};
    double* douts[2] = {dol.data(), dor.data()};
    e->processReplacing(e, ins, outs, 0);
    e->processDoubleReplacing(e, dins, douts, 0);
    for (size_t k = 0; k < 16; ++k) {
        ASSERT_EQ(ol[k], 3.0f);
        ASSERT_EQ(orr[k], 3.0f);
        ASSERT_EQ(dol[k], 3.0);
        ASSERT_EQ(dor[k], 3.0);
    }
    dispatch(e, vst::effClose);
}

#if defined(__SSE__) || defined(__x86_64__)
// The block entries and parameter writes give the host its MXCSR back
// (rounding and exception masks included), flush-to-zero off as it was.
TEST_F(VstBlocks, HostFloatingPointStateIsKept) {
    AEffect* e = open(256);
    ASSERT_NE(e, nullptr);
    const unsigned saved = _mm_getcsr();
    // Round toward zero, every exception masked, no flush-to-zero.
    const unsigned host = (saved & ~0xE040u) | 0x6000u | 0x1F80u;
    const Stereo in = testSignal(1024, kRate);
    _mm_setcsr(host);
    const Stereo out = runBlocks(e, in, {256});
    const unsigned afterBlocks = _mm_getcsr();
    _mm_setcsr(host);
    e->setParameter(e, 3939, 0.005f);
    const unsigned afterParameter = _mm_getcsr();
    _mm_setcsr(host);
    (void)runDoubleBlocks(e, in, 256);
    const unsigned afterDouble = _mm_getcsr();
    _mm_setcsr(saved);
    // The sticky exception flags (bits 0-5) may be raised by the work.
    EXPECT_EQ(afterBlocks & ~0x3Fu, host & ~0x3Fu);
    EXPECT_EQ(afterParameter & ~0x3Fu, host & ~0x3Fu);
    EXPECT_EQ(afterDouble & ~0x3Fu, host & ~0x3Fu);
    EXPECT_EQ(out.left.size(), in.left.size());
    dispatch(e, vst::effClose);
}
#endif

// The reported initial delay over bypass, latency exponent, DeLossifier and
// pre-ringing killer, checked after each host write; the host hears of
// each change once, of an unchanged value never.  A bypass keeps the delay
// (the bypassed signal is delayed by it).
TEST_F(VstBlocks, LatencyFollowsTheSettingsAndIsAnnounced) {
    AEffect* e = open(512);
    ASSERT_NE(e, nullptr);
    // The table: the block length, and 4096 + the pre-ringing killer's 2880
    // samples only with both switches at 4096, bypassed or not.
    const auto expected = [](bool, int exponent, bool delossifier, bool killer) {
        return (1 << exponent) + (delossifier && killer && exponent == 12 ? 2880 : 0);
    };
    bool bypass = false, delossifier = false, killer = true;  // the killer's default is on
    int exponent = 12;
    int announced = 0;
    const auto write = [&](int index, float value) {
        const int before = initialDelayOf(e);
        const int calls = script().ioChanged.load();
        e->setParameter(e, index, value);
        const int now = initialDelayOf(e);
        EXPECT_EQ(now, expected(bypass, exponent, delossifier, killer))
            << "bypass " << bypass << " exponent " << exponent << " delossifier " << delossifier << " killer "
            << killer;
        EXPECT_EQ(script().ioChanged.load() - calls, now != before ? 1 : 0) << index << " " << value;
        announced += script().ioChanged.load() - calls;
    };
    EXPECT_EQ(initialDelayOf(e), expected(false, 12, false, true));
    for (int b = 0; b < 2; ++b) {
        bypass = b != 0;
        write(237, bypass ? 1.0f : 0.0f);
        for (int x = 12; x >= 9; --x) {
            exponent = x;
            write(263, static_cast<float>(x) / 20.0f);
            for (int d = 0; d < 2; ++d) {
                delossifier = d != 0;
                write(2782, delossifier ? 1.0f : 0.0f);
                for (int p = 0; p < 2; ++p) {
                    killer = p != 0;
                    write(3960, killer ? 1.0f : 0.0f);
                    // The same value again: nothing announced.
                    write(3960, killer ? 1.0f : 0.0f);
                }
            }
        }
    }
    EXPECT_GT(announced, 0);
    // A value above every choice takes the last one (4096 samples).
    exponent = 12;
    write(263, 0.99f);
    dispatch(e, vst::effClose);
}

}  // namespace
}  // namespace brevant::vst_test
