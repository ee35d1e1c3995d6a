// What a host hears after a suspend and resume, and from first blocks of
// any length, driven through the effect record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "tests/hosts/vst/vst_test_host.h"

namespace brevant::vst_test {
namespace {

constexpr float kRate = 48000.0f;
constexpr int kSecond = 48000;

class VstResume : public ::testing::Test {
protected:
    void SetUp() override {
        script().version = 2400;
        script().answerNothing = false;
        ASSERT_TRUE(lib_.loaded()) << lib_.error();
    }
    AEffect* open() {
        AEffect* e = lib_.create();
        if (e != nullptr) prepare(e, kRate, 512);
        return e;
    }
    PluginLibrary lib_{VST_PLUGIN_PATH};
};

Stereo part(const Stereo& s, int from, int to) {
    return {{s.left.begin() + from, s.left.begin() + to}, {s.right.begin() + from, s.right.begin() + to}};
}

// The largest value of frames [from, to) in dBFS.
double peakDb(const Stereo& s, int from, int to) {
    float peak = 0.0f;
    for (int k = from; k < to; ++k)
        peak = std::max(
            {peak, std::fabs(s.left[static_cast<size_t>(k)]), std::fabs(s.right[static_cast<size_t>(k)])});
    return peak > 0.0f ? 20.0 * std::log10(peak) : -1000.0;
}

// Programme up to 6.5 s, silence after; the host suspends at 6 s and
// resumes at 9 s, then plays silence until 9.5 s and the programme again:
// nothing is heard until the new programme arrives at the output, and the
// new programme is.
TEST_F(VstResume, AResumeStartsFromSilence) {
    const Stereo programme = testSignal(7 * kSecond, kRate);
    Stereo before = part(programme, 0, 6 * kSecond);
    AEffect* e = open();
    ASSERT_NE(e, nullptr);
    (void)runBlocks(e, before, {512});
    dispatch(e, vst::effMainsChanged, 0, 0);
    dispatch(e, vst::effMainsChanged, 0, 1);
    const int silence = kSecond / 2;
    Stereo after;
    after.left.assign(static_cast<size_t>(silence), 0.0f);
    after.right.assign(static_cast<size_t>(silence), 0.0f);
    after.left.insert(after.left.end(), programme.left.begin(), programme.left.begin() + 2 * kSecond);
    after.right.insert(after.right.end(), programme.right.begin(), programme.right.begin() + 2 * kSecond);
    const Stereo out = runBlocks(e, after, {512});
    dispatch(e, vst::effClose);
    // A fresh instance on the same input shows where the new programme
    // reaches the output (the block transforms spread it ahead of the delay).
    e = open();
    ASSERT_NE(e, nullptr);
    const Stereo fresh = runBlocks(e, after, {512});
    const int delay = initialDelayOf(e);
    dispatch(e, vst::effClose);
    int arrival = 0;
    while (arrival < kSecond && peakDb(fresh, arrival, arrival + 1) < -120.0) ++arrival;
    EXPECT_GE(arrival, silence);
    EXPECT_LE(arrival, silence + delay);
    EXPECT_LT(peakDb(out, 0, arrival), -120.0);
    EXPECT_GT(peakDb(out, silence + delay, silence + delay + kSecond / 10), -40.0);
}

// Block lengths from the first block on give the same output bytes as
// 512-frame blocks, the buffers' length (4096) and past it included.
TEST_F(VstResume, FirstBlockLengthsGiveTheSameOutput) {
    const Stereo in = testSignal(kSecond, kRate);
    const auto run = [&](const std::vector<int>& lengths) {
        AEffect* e = open();
        EXPECT_NE(e, nullptr);
        if (e == nullptr) return Stereo{};
        Stereo out = runBlocks(e, in, lengths);
        dispatch(e, vst::effClose);
        return out;
    };
    const Stereo reference = run({512});
    ASSERT_EQ(reference.left.size(), in.left.size());
    EXPECT_GT(peakDb(reference, kSecond / 2, kSecond), -40.0);
    std::minstd_rand random(7);
    std::vector<int> randomLengths(200);
    for (int& n : randomLengths) n = 1 + static_cast<int>(random() % 5000);
    for (const std::vector<int>& lengths :
         std::vector<std::vector<int>>{{1}, {7}, {333}, {4096}, {4097}, {8192}, {10000}, randomLengths}) {
        const Stereo out = run(lengths);
        ASSERT_EQ(out.left.size(), in.left.size());
        size_t k = 0;
        while (k < in.left.size() && std::memcmp(&out.left[k], &reference.left[k], sizeof(float)) == 0 &&
               std::memcmp(&out.right[k], &reference.right[k], sizeof(float)) == 0)
            ++k;
        EXPECT_EQ(k, in.left.size()) << "first block " << lengths[0] << " frames";
    }
}

}  // namespace
}  // namespace brevant::vst_test
