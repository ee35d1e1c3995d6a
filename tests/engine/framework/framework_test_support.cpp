/*
 * Drives a Framework from the calling thread and measures what comes back, while the chain hooks
 * record or disturb the blocks. Seeded generators make interleaved input, run() passes it through
 * frame by frame, and delayedError() compares the result with the input shifted by
 * latencyFrames(). The chain's log, counters and fault settings are atomics, so a test can set or
 * read them while blocks run on other threads.
 */
#include "tests/engine/framework/framework_test_support.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <thread>

#include "platform/threads/location.h"
#include "tests/support/signal_measure.h"

namespace brevant::testing {

// Kernel thread ids are not reused at once, unlike pthread handles.
uint64_t currentThreadTag() {
    return static_cast<uint64_t>(gettid());
}

namespace {

// Thrown by a failing step; carries nothing, so the throw allocates nothing
// through operator new (counted scopes may hold a crash).
struct StepFailed {};

}  // namespace

void PassChain::runInputChain(WorkerBlock& block) {
    Entry& e = log[block.number % kLog];
    e.worker.store(block.worker);
    e.marker.store(block.marker);
    e.hostLength.store(block.host->length);
    e.thread.store(currentThreadTag());
    sched_param param{};
    // A pid of 0 asks about the calling thread, so the entry holds the scheduling in force for
    // this block.
    e.policy.store(sched_getscheduler(0));
    e.priority.store(sched_getparam(0, &param) == 0 ? param.sched_priority : -1);
    // Stored last: a reader that finds its block number here also sees the fields above, until the
    // block kLog later reuses the slot.
    e.number.store(block.number);
}

ChainOutputs PassChain::runProcessingChain(WorkerBlock& block) {
    block.location->store("Chain_HQ PC TEST");
    if (const int ms = sleepMs.load(); ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    // The throw comes after the sleep and before the count, so blocksRun leaves out the failed
    // block.
    if (block.number == throwAtBlock.load()) throw StepFailed{};
    blocksRun.fetch_add(1);
    return {};
}

std::vector<float> sines(int frames, int channels, float rate, float limitHz, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> frac(0.05, 0.9), phase(0.0, 2.0 * std::numbers::pi);
    std::vector<float> out(static_cast<size_t>(frames) * channels);
    for (int c = 0; c < channels; ++c) {
        for (int k = 0; k < 4; ++k) {
            // With limitHz 19200 at rate 48000, the highest sine is 0.9 * 19200 = 17280 Hz. Four
            // sines of 6000 keep each sample within 24000.
            const double w = 2.0 * std::numbers::pi * frac(rng) * limitHz / rate;
            const double ph = phase(rng);
            for (int t = 0; t < frames; ++t)
                out[static_cast<size_t>(t) * channels + c] +=
                    static_cast<float>(6000.0 * std::sin(w * t + ph));
        }
    }
    return out;
}

std::vector<float> noise(int frames, int channels, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> uni(-20000.0f, 20000.0f);
    std::vector<float> out(static_cast<size_t>(frames) * channels);
    for (float& x : out) x = uni(rng);
    return out;
}

std::vector<float> run(Framework& fw, const std::vector<float>& in, int channels) {
    std::vector<float> out(in);
    const size_t frames = in.size() / channels;
    // Each frame is processed in place, so the copy turns from input into output as the loop
    // advances.
    for (size_t t = 0; t < frames; ++t) fw.processFrame(out.data() + t * channels);
    return out;
}

double delayedError(const std::vector<float>& in, const std::vector<float>& out, int channels, int delay,
                    int from, int to) {
    double peak = 0.0, worst = 0.0;
    for (float x : in) peak = std::max(peak, static_cast<double>(std::abs(x)));
    for (int t = from; t < to; ++t) {
        for (int c = 0; c < channels; ++c) {
            // Frames earlier than the delay have no input yet and are held against silence.
            const double want = t - delay >= 0 ? in[static_cast<size_t>(t - delay) * channels + c] : 0.0;
            worst = testing::worse_of(worst, std::abs(out[static_cast<size_t>(t) * channels + c] - want));
        }
    }
    // The floor keeps an all-zero input from dividing by zero.
    return worst / std::max(peak, 1e-30);
}

int latencyFrames(const BlockParams& p, int workers) {
    // With a host length of 4096 and a hop of 1024, one worker gives 4095 frames and three give
    // 6143.
    return p.hostLength - 1 + (workers - 1) * p.hostHop();
}

}  // namespace brevant::testing
