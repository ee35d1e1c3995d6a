// Test doubles for the framework: a resampling filter built on Audio's
// zero-extending rate change, chains that pass the block through (and can
// record, sleep or throw), and helpers to drive a Framework frame by frame.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/framework/chain_runner.h"
#include "engine/framework/conversion_interfaces.h"
#include "engine/framework/framework.h"
#include "engine/stage/aligned.h"
#include "engine/stage/audio.h"

namespace brevant::testing {

class PlainFilter : public ResamplingFilter, public Audio {
public:
    PlainFilter() : spectrum_(4 * 16384 + 8) {}
    int enableWord() const override { return 1; }
    float* spectrum() override { return spectrum_.data(); }
    int spectrumFloats() const override { return static_cast<int>(spectrum_.size()); }
    int* cutoffCache() override { return cache_; }
    void upsampleChannelFft(const StageContext& context, const float* src, int orderIn, float* dst,
                            int orderOut) override {
        attachBlock(context);
        upsampleChannelSpectrum(src, orderIn, dst, orderOut, spectrum_.data(), recorded_);
    }

private:
    AlignedArray<float> spectrum_;
    int cache_[2] = {0, 0};
    int recorded_[2] = {0, 0};
};

class PlainFilters : public ResamplingFilterFactory {
public:
    std::unique_ptr<ResamplingFilter> createResamplingFilter() override {
        return std::make_unique<PlainFilter>();
    }
};

// Leaves every block as the conversion made it.  Records per block number
// (modulo kLog) the worker, marker, host length, thread and its scheduling;
// can sleep in or throw from a step.
class PassChain : public ChainRunner {
public:
    static constexpr int kLog = 4096;

    void prepareWorker(WorkerBlock&) override {}
    void runInputChain(WorkerBlock& block) override;
    ChainOutputs runProcessingChain(WorkerBlock& block) override;
    void blockAbandoned(WorkerBlock&) override { abandoned.fetch_add(1); }

    std::atomic<int64_t> throwAtBlock{-1};  // runProcessingChain throws for this block number
    std::atomic<int> sleepMs{0};            // runProcessingChain sleeps this long
    std::atomic<int> abandoned{0};
    std::atomic<int64_t> blocksRun{0};

    struct Entry {
        std::atomic<int64_t> number{-1};
        std::atomic<int> worker{-1};
        std::atomic<int> marker{-1};
        std::atomic<int> hostLength{-1};
        std::atomic<uint64_t> thread{0};
        std::atomic<int> policy{-1};  // the worker's scheduling while it ran the block
        std::atomic<int> priority{-1};
    };
    Entry log[kLog];
    const Entry& entry(int64_t number) const { return log[number % kLog]; }
};

// A band-limited test signal: a few sines per channel (frequencies as
// fractions of `limitHz`), interleaved.
std::vector<float> sines(int frames, int channels, float rate, float limitHz, uint32_t seed);
std::vector<float> noise(int frames, int channels, uint32_t seed);

// Runs the interleaved input through the front frame by frame.
std::vector<float> run(Framework& fw, const std::vector<float>& in, int channels);

// Largest |out(t) - in(t - delay)| over frames [from, to), relative to the
// largest |in|.
double delayedError(const std::vector<float>& in, const std::vector<float>& out, int channels, int delay,
                    int from, int to);

// Latency of the host output in frames with n workers in the rotation.
int latencyFrames(const BlockParams& p, int workers);

uint64_t currentThreadTag();

}  // namespace brevant::testing
