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
#include <vector>

#include "core/audio_player.h"
#include "core/audio_recorder.h"
#include "core/devices/alsa_wave_devices.h"
#include "tests/core/devices/jack_rig.h"

#ifndef BREVANT_LOOP_SECONDS
#define BREVANT_LOOP_SECONDS 4
#endif

namespace brevant {
namespace {

using testing::JackServer;
using Clock = std::chrono::steady_clock;

constexpr double kFrequency = 997.0;
constexpr double kPi = 3.14159265358979323846;

// Least squares of a cos + b sin + c at the known frequency over x[0, n)
// (time from sample `t0`): the residual RMS and the phase.
struct Fit {
    double residual = 0;
    double phase = 0;
    double amplitude = 0;
};

Fit fitSine(const double* x, int n, int64_t t0, int rate) {
    const double w = 2.0 * kPi * kFrequency / rate;
    double m[3][4] = {};
    for (int i = 0; i < n; ++i) {
        const double ph = w * static_cast<double>(t0 + i);
        const double v[3] = {std::cos(ph), std::sin(ph), 1.0};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) m[r][c] += v[r] * v[c];
            m[r][3] += v[r] * x[i];
        }
    }
    for (int p = 0; p < 3; ++p)  // Gauss-Jordan (the normal matrix is well conditioned)
        for (int r = 0; r < 3; ++r) {
            if (r == p) continue;
            const double f = m[r][p] / m[p][p];
            for (int c = 0; c < 4; ++c) m[r][c] -= f * m[p][c];
        }
    const double a = m[0][3] / m[0][0], b = m[1][3] / m[1][1], c = m[2][3] / m[2][2];
    double e = 0;
    for (int i = 0; i < n; ++i) {
        const double ph = w * static_cast<double>(t0 + i);
        const double d = x[i] - (a * std::cos(ph) + b * std::sin(ph) + c);
        e += d * d;
    }
    return {std::sqrt(e / n), std::atan2(-b, a), std::hypot(a, b)};
}

double dbfs(double rms) {
    return 20.0 * std::log10(std::max(rms, 1e-12) / 32768.0);
}

// One play-and-record run through the loop, measured.
struct LoopRun {
    std::string failure;  // set up or run failed: what
    int windows = 0;
    double worstAmplitudeError = 0, worst = -400, worstPhaseStep = 0;
    double recRatio = 0, playRatio = 0;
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
            "rad, audio/wall %.4f (in) %.4f (out), xruns %lld (in) %lld (out)%s%s\n",
            rate, windows, worstAmplitudeError, worst, worstPhaseStep, recRatio, playRatio, xrunsIn, xrunsOut,
            failure.empty() ? "" : ", ", failure.c_str());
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
    }
    writer.join();
    // Audio time against wall time per completed buffer, over the run.
    run.recRatio = rec.timing().sumAudio() / rec.timing().sumWall();
    run.playRatio = player.timing().sumAudio() / player.timing().sumWall();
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
        EXPECT_NEAR(run.recRatio, 1.0, 0.005);
        EXPECT_NEAR(run.playRatio, 1.0, 0.005);
    }
    EXPECT_LT(run.worst, -80.0) << "worst window residual";
    EXPECT_LT(run.worstPhaseStep, 1e-3) << "phase step between windows (rad)";
}

INSTANTIATE_TEST_SUITE_P(Rates, JackLoop, ::testing::Values(44100, 48000, 96000));

}  // namespace
}  // namespace brevant
