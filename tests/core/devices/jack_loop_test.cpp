// A sine played by the player and recorded by the recorder through a JACK
// loop; every 100 ms window fits the sine and its phase runs with time.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "core/audio_player.h"
#include "core/audio_recorder.h"
#include "core/devices/alsa_wave_devices.h"
#include "tests/core/devices/jack_rig.h"
#include "tests/core/devices/sine_fit.h"

#ifndef BREVANT_LOOP_SECONDS
#define BREVANT_LOOP_SECONDS 4
#endif

namespace brevant {
namespace {

using testing::JackServer;
using Clock = std::chrono::steady_clock;

using testing::dbfs;
using testing::Fit;
using testing::fitSine;
using testing::kFrequency;
using testing::kPi;

class JackLoop : public ::testing::TestWithParam<int> {};

TEST_P(JackLoop, SineFitsEveryWindow) {
    if (!testing::haveJack()) GTEST_SKIP() << "jackd is not installed";
    const int rate = GetParam();
    JackServer jack(rate);
    ASSERT_TRUE(jack.ready());
    AudioRecorder rec;
    auto in = std::make_shared<AlsaWaveInDevice>("bvin");
    ASSERT_TRUE(rec.openWaveInput(in, rate, 2, 16, 1.0f, true, true)) << rec.statusText();
    AudioPlayer player;
    auto out = std::make_shared<AlsaWaveOutDevice>("bvout");
    ASSERT_TRUE(player.openWaveOutput(out, rate, 2, 16, 0.1f, true, false)) << player.statusText();
    ASSERT_TRUE(jack.connect());

    const double amplitude = 32768.0 * std::pow(10.0, -12.0 / 20.0);
    const int64_t playFrames = static_cast<int64_t>(BREVANT_LOOP_SECONDS) * rate;
    std::atomic<bool> playerFailed{false};
    std::thread writer([&] {
        constexpr int kFrames = 256;
        float l[kFrames], r[kFrames];
        int64_t at = 0;
        const auto end = Clock::now() + std::chrono::seconds(BREVANT_LOOP_SECONDS + 10);
        while (at < playFrames) {
            if (Clock::now() > end || player.deviceGone()) {
                playerFailed = true;
                break;
            }
            player.collectFinished();
            if (player.queuedSamples() + player.pendingSamples() + 2 * kFrames > player.queueLimit()) {
                player.wake().wait_for(100);
                continue;
            }
            for (int i = 0; i < kFrames; ++i) {
                const double ph = 2.0 * kPi * kFrequency * static_cast<double>(at + i) / rate;
                l[i] = r[i] = static_cast<float>(std::round(amplitude * std::sin(ph)));
            }
            player.writeBlock(l, r, kFrames, 1.0f, 1.0f);
            at += kFrames;
        }
        player.drain();
    });

    // Read the recorder's ring until the sine has passed and ended.
    std::vector<double> left;
    left.reserve(static_cast<size_t>(playFrames + 4 * rate));
    int32_t readPos = 0;
    int64_t sineAt = -1;
    // The timing sums once the loop runs (the opens and the server's joins
    // before it count as wall time with no audio).
    bool steady = false;
    std::pair<double, double> recAt, playAt;
    const auto end = Clock::now() + std::chrono::seconds(BREVANT_LOOP_SECONDS + 10);
    while ((sineAt < 0 || static_cast<int64_t>(left.size()) < sineAt + playFrames) && Clock::now() < end &&
           !rec.detectStall()) {
        rec.dataEvent().wait_for(100);
        const int32_t fill = rec.fillPosition();
        const int16_t* ring = rec.ring();
        if (fill < readPos) {
            for (int32_t i = readPos; i + 1 < rec.wrapPoint(); i += 2) left.push_back(ring[i]);
            readPos = 0;
        }
        for (int32_t i = readPos; i + 1 < fill; i += 2) left.push_back(ring[i]);
        readPos = fill;
        for (size_t i = 0; sineAt < 0 && i < left.size(); ++i)
            if (std::abs(left[i]) > 0.5) sineAt = static_cast<int64_t>(i);
        if (sineAt >= 0 && !steady) {
            steady = true;
            recAt = {rec.timing().sumAudio(), rec.timing().sumWall()};
            playAt = {player.timing().sumAudio(), player.timing().sumWall()};
        }
    }
    writer.join();
    // Audio time against wall time per completed buffer, over the run.
    const double recRatio = rec.timing().sumAudio() / rec.timing().sumWall();
    const double playRatio = player.timing().sumAudio() / player.timing().sumWall();
    const double recSteady =
        (rec.timing().sumAudio() - recAt.first) / (rec.timing().sumWall() - recAt.second);
    const double playSteady =
        (player.timing().sumAudio() - playAt.first) / (player.timing().sumWall() - playAt.second);
    player.stop();
    rec.stop();
    ASSERT_FALSE(playerFailed.load());

    // The sine's first sample, then windows of 100 ms from 500 ms after it
    // (the loop's start-up: the server may lose a cycle while clients join).
    const auto first = std::find_if(left.begin(), left.end(), [&](double v) { return std::abs(v) > 0.5; });
    ASSERT_NE(first, left.end()) << "nothing came back through the loop";
    const int64_t start = first - left.begin();
    const int window = rate / 10;
    double worst = -400, worstPhaseStep = 0;
    int windows = 0;
    double lastPhase = 0;
    for (int64_t w0 = start + 5 * window; w0 + window <= start + playFrames - window;
         w0 += window, ++windows) {
        // Time from the sine's first recorded sample: the fitted phase stays
        // put when no sample is lost or repeated.
        const Fit f = fitSine(left.data() + w0, window, w0 - start, rate);
        worst = std::max(worst, dbfs(f.residual));
        EXPECT_NEAR(f.amplitude, amplitude, 1.0) << "window " << windows;
        if (windows > 0) {
            const double step = std::remainder(f.phase - lastPhase, 2.0 * kPi);
            worstPhaseStep = std::max(worstPhaseStep, std::abs(step));
        }
        lastPhase = f.phase;
    }
    ASSERT_GE(windows, 10 * BREVANT_LOOP_SECONDS - 7);
    // The first buffers' start-up time weighs less on a long run.
    if (BREVANT_LOOP_SECONDS >= 20) {
        EXPECT_NEAR(recSteady, 1.0, 0.005);
        EXPECT_NEAR(playSteady, 1.0, 0.005);
    }
    EXPECT_LT(worst, -80.0) << "worst window residual";
    EXPECT_LT(worstPhaseStep, 1e-3) << "phase step between windows (rad)";
    std::printf(
        "rate %d: %d windows, worst residual %.1f dBFS, worst phase step %.2e rad, audio/wall %.4f (in) "
        "%.4f (out); from the sine's arrival %.4f (in) %.4f (out)\n",
        rate, windows, worst, worstPhaseStep, recRatio, playRatio, recSteady, playSteady);
    std::printf("xruns: %lld (in) %lld (out)\n", static_cast<long long>(in->counters.xruns.load()),
                static_cast<long long>(out->counters.xruns.load()));
}

// The long form's cases have names of their own (CTest labels by name).
#if BREVANT_LOOP_SECONDS >= 20
#define BREVANT_LOOP_CASES LongRates
#else
#define BREVANT_LOOP_CASES Rates
#endif
#define BREVANT_INSTANTIATE(prefix, suite, values) INSTANTIATE_TEST_SUITE_P(prefix, suite, values)
BREVANT_INSTANTIATE(BREVANT_LOOP_CASES, JackLoop, ::testing::Values(44100, 48000, 96000));

}  // namespace
}  // namespace brevant
