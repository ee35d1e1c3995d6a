// Runs an interleaved-block stage on the stage bench: each block's planes are
// interleaved into a sample set of the bench's pool, handed to the stage
// (which may hand back another set) and written back.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "engine/stage/sample_pool.h"
#include "tests/dsp/path/path_test_util.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/stage_bench.h"

namespace brevant::testing {

constexpr float kBenchRate = 48000.0f;

// Sets of the pool still claimed.
inline int claimedSets(const SampleSetPool* pool) {
    int n = 0;
    for (int i = 0; i < max_ss; ++i) n += pool->ss_inuse[i] != 0;
    return n;
}

struct InterleavedBench {
    using Stage = std::function<void(StageContext&, BlockDesc&, float*& block, float* spectrum, float* work)>;

    explicit InterleavedBench(int exponent = 12) : bench(exponent, (1 << exponent) / 2, kBenchRate) {}

    // Runs the stage over `input`; every block must leave the pool balanced.
    // Allocations inside the stage calls are counted.
    void run(const Planar& input, Planar& output, const Stage& stage) {
        bench.run(input.data.data(), output.data.data(), input.frames,
                  [&](StageContext& ctx, BlockDesc& desc, float* planes, int) {
                      const int n = desc.length;
                      float* block = claim_ss(desc.pool);
                      ASSERT_NE(block, nullptr);
                      for (int t = 0; t < n; ++t) {
                          block[2 * t] = planes[t];
                          block[2 * t + 1] = planes[kPlaneStride + t];
                      }
                      {
                          AllocationScope scope;
                          stage(ctx, desc, block, spectrum.data(), work.data());
                          allocations += scope.count();
                      }
                      for (int t = 0; t < n; ++t) {
                          planes[t] = block[2 * t];
                          planes[kPlaneStride + t] = block[2 * t + 1];
                      }
                      release_ss(desc.pool, block);
                      EXPECT_EQ(claimedSets(desc.pool), 0);
                  });
    }

    // The bench's own reconstruction of the input (no stage).
    Planar passThrough(const Planar& input) {
        Planar out(input.frames);
        bench.run(input.data.data(), out.data.data(), input.frames,
                  [](StageContext&, BlockDesc&, float*, int) {});
        return out;
    }

    StageBench bench;
    int64_t allocations = 0;  // inside the stage's calls
    std::vector<float> spectrum = std::vector<float>(40000), work = std::vector<float>(40000);
};

// Sum of sines, the same in both channels unless `stereo`.
inline Planar tones(int frames, std::initializer_list<std::pair<double, double>> amplitudeHz,
                    bool stereo = false) {
    Planar x(frames);
    for (int c = 0; c < 2; ++c)
        for (auto [a, hz] : amplitudeHz) {
            std::vector<float> t(static_cast<size_t>(frames));
            fill_sine(t.data(), frames, stereo && c == 1 ? 0.7 * a : a, hz, kBenchRate,
                      stereo ? 0.3 * c : 0.0);
            for (int i = 0; i < frames; ++i) x.ch(c)[i] += t[static_cast<size_t>(i)];
        }
    return x;
}

}  // namespace brevant::testing
