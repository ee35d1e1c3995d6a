// The JACK driver's test rig: a probe client that feeds a sine and records,
// the slots' side that moves input blocks to an output, and a sine fit.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "hosts/standalone/jack_asio_device.h"
#include "platform/audio/jack_client.h"

namespace brevant::testing {

using Clock = std::chrono::steady_clock;
constexpr double kPi = 3.14159265358979323846;

// Waits up to `ms` for `done`.
template <typename F>
inline bool within(int ms, F done) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A client of the test: a sine on "out" (997 Hz, -12 dBFS) and a recorder
// on "in", both into preallocated storage.
class Probe : public JackClient::Handler {
public:
    explicit Probe(size_t capacity) : recorded_(capacity) {}
    bool start(const std::string& name) {
        if (!client.open(name, {}, this) || client.registerPort("out", false) != 0 ||
            client.registerPort("in", true) != 1)
            return false;
        rate_ = client.sampleRate();
        return client.activate();
    }
    int process(uint32_t frames) override {
        float* out = client.buffer(0, frames);
        const float* in = client.buffer(1, frames);
        for (uint32_t i = 0; i < frames; ++i) {
            out[i] =
                static_cast<float>(0.25 * std::sin(2 * kPi * 997.0 * static_cast<double>(phase_++) / rate_));
        }
        size_t n = count_.load(std::memory_order_relaxed);
        for (uint32_t i = 0; i < frames && n < recorded_.size(); ++i) recorded_[n++] = in[i];
        count_.store(n, std::memory_order_release);
        return 0;
    }
    size_t count() const { return count_.load(std::memory_order_acquire); }
    const std::vector<float>& recorded() const { return recorded_; }

    JackClient client;

private:
    std::vector<float> recorded_;
    std::atomic<size_t> count_{0};
    uint64_t phase_ = 0;
    double rate_ = 48000;
};

// The worst residual (dBFS) of 100 ms windows of `x` against a fitted
// 997 Hz sine, from the first window that carries the sine.
inline double worstResidualDb(const std::vector<float>& x, size_t n, double rate, int& windows) {
    const size_t w = static_cast<size_t>(rate / 10);
    double worst = -400;
    windows = 0;
    size_t start = 0;
    while (start < n && std::fabs(x[start]) < 1e-3f) ++start;
    start += w / 10;  // past the onset
    for (size_t a = start; a + w <= n; a += w) {
        // Least squares on sin, cos and a constant.
        double m[3][3] = {}, v[3] = {};
        for (size_t i = 0; i < w; ++i) {
            const double t = 2 * kPi * 997.0 * static_cast<double>(a + i) / rate;
            const double b[3] = {std::sin(t), std::cos(t), 1.0};
            for (int r = 0; r < 3; ++r) {
                v[r] += b[r] * x[a + i];
                for (int c = 0; c < 3; ++c) m[r][c] += b[r] * b[c];
            }
        }
        // Gaussian elimination.
        for (int p = 0; p < 3; ++p)
            for (int r = p + 1; r < 3; ++r) {
                const double f = m[r][p] / m[p][p];
                for (int c = p; c < 3; ++c) m[r][c] -= f * m[p][c];
                v[r] -= f * v[p];
            }
        double k[3];
        for (int r = 2; r >= 0; --r) {
            double s = v[r];
            for (int c = r + 1; c < 3; ++c) s -= m[r][c] * k[c];
            k[r] = s / m[r][r];
        }
        double e = 0;
        for (size_t i = 0; i < w; ++i) {
            const double t = 2 * kPi * 997.0 * static_cast<double>(a + i) / rate;
            const double d = x[a + i] - (k[0] * std::sin(t) + k[1] * std::cos(t) + k[2]);
            e += d * d;
        }
        const double amp = std::hypot(k[0], k[1]);
        EXPECT_NEAR(amp, 0.25, 0.001) << "window at " << a;
        worst = std::max(worst, 10 * std::log10(e / static_cast<double>(w) + 1e-30));
        ++windows;
    }
    return worst;
}

// Loads and opens one input and one output channel (0) at 48 kHz.
inline bool openLoop(JackAsioDevice& d, float normalLatency = 0.02f) {
    if (!d.load(0, 1, 1)) return false;
    d.useInputChannel(0);
    d.useOutputChannel(0);
    d.open(48000.0f, 0.1f, normalLatency, 0.0f, 0.0f);
    return d.running();
}

// The slots' side: reads blocks of main input row 0 and writes them to
// normal output row 0 until stopped.
class Mover {
public:
    explicit Mover(JackAsioDevice& d) : d_(d), thread_([this] { run(); }) {}
    ~Mover() {
        stop_ = true;
        thread_.join();
    }

private:
    void run() {
        std::vector<float> block(2 * 256);
        const int32_t pair[2] = {0, -1};
        while (!stop_) {
            const int frames = std::clamp(d_.blockSize(), 1, 256);
            d_.readBlock(0, pair, frames, 0, block.data());
            if (!d_.running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            for (int i = 0; i < frames; ++i) d_.writeSample(0, 0, block[2 * static_cast<size_t>(i)]);
        }
    }
    JackAsioDevice& d_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace brevant::testing
