// A sine played by the player and recorded by the recorder through a JACK
// loop; every 100 ms window fits the sine and its phase runs with time.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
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

// One play-and-record run through the loop, measured.
struct LoopRun {
    std::string failure;  // set up or run failed: what
    int windows = 0;
    double worstAmplitudeError = 0, worst = -400, worstPhaseStep = 0;
    double recRatio = 0, playRatio = 0;    // over the run
    double recSteady = 0, playSteady = 0;  // from the sine's arrival
    long long xrunsIn = 0, xrunsOut = 0;
    bool clean() const {
        return failure.empty() && windows >= 10 * BREVANT_LOOP_SECONDS - 7 && worstAmplitudeError <= 1.0 &&
               worst < -80.0 && worstPhaseStep < 1e-3 &&
               (BREVANT_LOOP_SECONDS < 20 ||
                (std::fabs(recRatio - 1.0) <= 0.005 && std::fabs(playRatio - 1.0) <= 0.005));
    }
    void print(int rate) const {
        std::printf(
            "rate %d: %d windows, worst amplitude error %.2f, worst residual %.1f dBFS, worst phase step "
            "%.2e "
            "rad, audio/wall %.4f (in) %.4f (out), from the sine's arrival %.4f (in) %.4f (out), xruns %lld "
            "(in) "
            "%lld (out)%s%s\n",
            rate, windows, worstAmplitudeError, worst, worstPhaseStep, recRatio, playRatio, recSteady,
            playSteady, xrunsIn, xrunsOut, failure.empty() ? "" : ", ", failure.c_str());
    }
};

LoopRun runLoop(int rate) {
    LoopRun run;
    JackServer jack(rate);
    if (!jack.ready()) {
        run.failure = "no JACK server";
        return run;
    }
    AudioRecorder rec;
    auto in = std::make_shared<AlsaWaveInDevice>("bvin");
    if (!rec.openWaveInput(in, rate, 2, 16, 1.0f, true, true)) {
        run.failure = "recorder: " + std::string(rec.statusText());
        return run;
    }
    AudioPlayer player;
    auto out = std::make_shared<AlsaWaveOutDevice>("bvout");
    if (!player.openWaveOutput(out, rate, 2, 16, 0.1f, true, false)) {
        run.failure = "player: " + std::string(player.statusText());
        return run;
    }
    if (!jack.connect()) {
        run.failure = "ports not joined";
        return run;
    }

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
    run.recRatio = rec.timing().sumAudio() / rec.timing().sumWall();
    run.playRatio = player.timing().sumAudio() / player.timing().sumWall();
    run.recSteady = (rec.timing().sumAudio() - recAt.first) / (rec.timing().sumWall() - recAt.second);
    run.playSteady =
        (player.timing().sumAudio() - playAt.first) / (player.timing().sumWall() - playAt.second);
    player.stop();
    rec.stop();
    run.xrunsIn = in->counters.xruns.load();
    run.xrunsOut = out->counters.xruns.load();
    if (playerFailed.load()) {
        run.failure = "the player did not take the sine";
        return run;
    }

    // The sine's first sample, then windows of 100 ms from 500 ms after it
    // (the loop's start-up: the server may lose a cycle while clients join).
    const auto first = std::find_if(left.begin(), left.end(), [&](double v) { return std::abs(v) > 0.5; });
    if (first == left.end()) {
        run.failure = "nothing came back through the loop";
        return run;
    }
    const int64_t start = first - left.begin();
    const int window = rate / 10;
    double lastPhase = 0;
    for (int64_t w0 = start + 5 * window; w0 + window <= start + playFrames - window;
         w0 += window, ++run.windows) {
        if (w0 + window > static_cast<int64_t>(left.size())) {
            run.failure = "the recording ended early";
            break;
        }
        // Time from the sine's first recorded sample: the fitted phase stays
        // put when no sample is lost or repeated.
        const Fit f = fitSine(left.data() + w0, window, w0 - start, rate);
        run.worst = std::max(run.worst, dbfs(f.residual));
        run.worstAmplitudeError = std::max(run.worstAmplitudeError, std::fabs(f.amplitude - amplitude));
        if (run.windows > 0) {
            const double step = std::remainder(f.phase - lastPhase, 2.0 * kPi);
            run.worstPhaseStep = std::max(run.worstPhaseStep, std::abs(step));
        }
        lastPhase = f.phase;
    }
    return run;
}

class JackLoop : public ::testing::TestWithParam<int> {};

TEST_P(JackLoop, SineFitsEveryWindow) {
    if (!testing::haveJack()) GTEST_SKIP() << "jackd is not installed";
    const int rate = GetParam();
    LoopRun run = runLoop(rate);
    run.print(rate);
    if (!run.clean()) {
        // Without real-time scheduling a machine loaded past its cores can
        // make the dummy server skip a cycle, which no device reports: one
        // more run, which must be clean.
        std::printf("once more\n");
        run = runLoop(rate);
        run.print(rate);
    }
    ASSERT_EQ(run.failure, "");
    EXPECT_GE(run.windows, 10 * BREVANT_LOOP_SECONDS - 7);
    EXPECT_LE(run.worstAmplitudeError, 1.0);
    // The first buffers' start-up time weighs less on a long run.
    if (BREVANT_LOOP_SECONDS >= 20) {
        EXPECT_NEAR(run.recSteady, 1.0, 0.005);
        EXPECT_NEAR(run.playSteady, 1.0, 0.005);
    }
    EXPECT_LT(run.worst, -80.0) << "worst window residual";
    EXPECT_LT(run.worstPhaseStep, 1e-3) << "phase step between windows (rad)";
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
