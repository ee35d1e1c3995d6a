/*
 * Converts blocks between planar and interleaved layout, windows the edges of frames, and turns a
 * level curve given along log frequency into one value per transform bin. The curve builder walks
 * small steps across each bin and averages the curve under a raised-cosine weight.
 * prepare_band_curve_grid can work those steps out beforehand and publish them in a fixed table,
 * which build_band_curve searches without a lock, falling back to the direct walk on a miss. Both
 * routes go through curveBin and curvePlace, so a change to the stepping or weighting of one must
 * be made in the other too.
 */
#include "engine/stage/block_routines.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/stage/stage_context.h"
#include "platform/env/simd_clones.h"

namespace brevant {

void interleaveBlock(const float* planar, float* destination, int channels, int frames) {
    if (channels == 1) {
        for (int i = 0; i < frames; ++i) destination[2 * i] = destination[2 * i + 1] = planar[i];
        return;
    }
    const float* left = planar;
    // Plane 1 starts a full kPlaneStride after plane 0, however few frames the block has.
    const float* right = planar + kPlaneStride;
    for (int i = 0; i < frames; ++i) {
        destination[2 * i] = left[i];
        destination[2 * i + 1] = right[i];
    }
}

void deinterleaveBlock(const float* source, float* planar, int channels, int frames) {
    if (channels == 1) {
        // Half the sum, so a single channel that interleaveBlock wrote to both halves comes back
        // at its own level.
        for (int i = 0; i < frames; ++i) planar[i] = 0.5f * (source[2 * i] + source[2 * i + 1]);
        return;
    }
    float* left = planar;
    float* right = planar + kPlaneStride;
    for (int i = 0; i < frames; ++i) {
        left[i] = source[2 * i];
        right[i] = source[2 * i + 1];
    }
}

BREVANT_CLONES void apply_edge_window(float* destination, const float* source, int count, int n,
                                      bool windowFirst, bool windowLast, const float* window) {
    // Held to half the block so head and tail cannot overlap: count 5 with n 4 gives n 2 and one
    // middle value.
    n = std::clamp(n, 0, count / 2);
    for (int i = 0; i < n; ++i) destination[i] = windowFirst ? source[i] * window[i] : source[i];
    for (int i = n; i < count - n; ++i) destination[i] = source[i];
    // The window is indexed by position in the block, not from the start of the tail, so with
    // windowLast it must hold `count` values.
    for (int i = count - n; i < count; ++i) destination[i] = windowLast ? source[i] * window[i] : source[i];
}

BREVANT_CLONES void multiply_add_or_copy(const float* source, float* destination, int count, int n,
                                         bool addFirst, bool windowLast, const float* window) {
    n = std::clamp(n, 0, count / 2);
    // Only the head reads destination: with addFirst the caller must have left there the values to
    // be added to, while middle and tail overwrite theirs.
    for (int i = 0; i < n; ++i) {
        if (addFirst)
            destination[i] += source[i] * window[i];
        else
            destination[i] = source[i];
    }
    for (int i = n; i < count - n; ++i) destination[i] = source[i];
    for (int i = count - n; i < count; ++i) destination[i] = windowLast ? source[i] * window[i] : source[i];
}

namespace {

constexpr float kCurvePi = 3.1415927f;

// A bin's frequency, its neighbours' and its spread, as the curve's steps use them.
struct CurveBin {
    float o, l, h, s, stepF;
};

CurveBin curveBin(int i, float e) {
    CurveBin b;
    b.o = static_cast<float>(i) * e;
    // Bin 0 has no lower neighbour, so its l stays 0 and its steps cover only the upper side.
    b.l = static_cast<float>(std::max(i - 1, 0)) * e;
    b.h = static_cast<float>(i + 1) * e;
    b.s = std::max(b.o - b.l, b.h - b.o);
    // Just under a tenth of the spread: an inner bin gets about 21 steps from l to h, bin 0 about
    // 11.
    b.stepF = 0.09999f * b.s;
    return b;
}

// The steps of every bin for one rate and length, for curves of `count`
// values: their weights and their places among the values, which no curve
// changes.  Made whole before it is published, then only read.
struct CurveGrid {
    float sampleRate = 0.0f;
    int length = 0;
    int count = 0;
    std::vector<int> first;      // bin i's steps are first[i] .. first[i + 1] - 1
    std::vector<int> lastBelow;  // the last step of bin i at or below its centre, -1: none
    std::vector<float> weight, fraction;
    std::vector<uint8_t> index;
};

// Where a step at log frequency logB falls among a curve's m values.
struct CurvePlace {
    int index;
    float fraction;
};

// Maps 10 Hz to 0 and 24 kHz to m, as 0.12848146 is 1 / ln(2400). With m 32, 100 Hz gives p of
// about 9.47: index 9, fraction 0.47. Needs m of at least 2.
CurvePlace curvePlace(float logB, int m) {
    float p = (logB - 2.3025851f) * static_cast<float>(m) * 0.12848146f;
    // The upper bound keeps the index at m - 2 or less, so values[index + 1] exists; with m 32, 24
    // kHz ends at index 30, fraction 0.99.
    p = std::clamp(p, 0.0f, static_cast<float>(m) - 1.01f);
    const int ip = static_cast<int>(p);
    return {ip, p - static_cast<float>(ip)};
}

constexpr int kGrids = 32;
constexpr int kMaxStepsPerBin = 64;
// Slots fill from the front and a published grid is neither replaced nor freed, so a pointer from
// findGrid stays valid and the first null slot ends the search.
std::atomic<const CurveGrid*> grids[kGrids];
std::mutex gridsMutex;

// The acquire load pairs with the release store of prepare_band_curve_grid, so a grid seen here is
// complete. The rate is compared exactly; the slightest difference is a miss.
const CurveGrid* findGrid(float sampleRate, int length, int count) {
    for (const auto& slot : grids) {
        const CurveGrid* g = slot.load(std::memory_order_acquire);
        if (g == nullptr) return nullptr;
        if (g->sampleRate == sampleRate && g->length == length && g->count == count) return g;
    }
    return nullptr;
}

}  // namespace

bool prepare_band_curve_grid(float sampleRate, int length, int count) {
    // A place's index fits a byte.
    if (!(sampleRate > 0.0f) || length < 2 || length > (1 << 16) || count < 2 || count > 256) return false;
    // Held from the lookup to the store, so two callers cannot make the same grid twice or take
    // the same slot.
    const std::lock_guard<std::mutex> lock(gridsMutex);
    if (findGrid(sampleRate, length, count) != nullptr) return true;
    size_t free = 0;
    while (free < kGrids && grids[free].load(std::memory_order_relaxed) != nullptr) ++free;
    if (free == kGrids) return false;
    auto grid = std::make_unique<CurveGrid>();
    grid->sampleRate = sampleRate;
    grid->length = length;
    grid->count = count;
    const int K = std::max(1, length / 2);
    const float e = sampleRate * 0.5f / static_cast<float>(K);
    grid->first.reserve(static_cast<size_t>(K) + 1);
    grid->lastBelow.reserve(static_cast<size_t>(K));
    for (int i = 0; i < K; ++i) {
        const CurveBin b = curveBin(i, e);
        const auto steps = static_cast<int>(grid->weight.size());
        grid->first.push_back(steps);
        int below = -1;
        if (b.stepF > 0.0f) {
            for (float f = b.l; f < b.h; f += b.stepF) {
                // A step too small to move f: the grid is not made.
                if (static_cast<int>(grid->weight.size()) - steps >= kMaxStepsPerBin) return false;
                // Only the lookup and the weight use the bounded B, which also keeps log away from
                // 0 in bin 0; the loop and the centre test go by f itself.
                const float B = std::clamp(f, 10.0f, 24000.0f);
                // f rises, so the last step to pass is the nearest at or below the centre; in an
                // inner bin that is nominally step 10 from 0, at l + 0.9999 s.
                if (b.o >= f) below = static_cast<int>(grid->weight.size());
                const CurvePlace place = curvePlace(std::log(B), count);
                grid->index.push_back(static_cast<uint8_t>(place.index));
                grid->fraction.push_back(place.fraction);
                // 1 at the bin's centre, 0.5 at half the spread and 0 at the full spread.
                grid->weight.push_back(0.5f + 0.5f * std::cos((B - b.o) * kCurvePi / b.s));
            }
        }
        grid->lastBelow.push_back(below);
    }
    // One entry past the last bin, so first[i + 1] also ends the steps of bin K - 1.
    grid->first.push_back(static_cast<int>(grid->weight.size()));
    // Stored last, once nothing more is written to the grid; the table owns it from here.
    grids[free].store(grid.release(), std::memory_order_release);
    return true;
}

float build_band_curve(const BandCurveView& curve, float sampleRate, int length, float* out, bool floorMode) {
    const int K = std::max(1, length / 2);
    const int m = curve.count;
    const float e = sampleRate * 0.5f / static_cast<float>(K);
    // Each step's value along the curve at its log frequency.
    const auto valueOf = [&](CurvePlace place) {
        const int ip = place.index;
        return curve.values[ip] + (curve.values[ip + 1] - curve.values[ip]) * place.fraction;
    };
    // a is the weighted average, or the curve's first value (0 for an empty curve) when no weight
    // was summed. g is the curve at the last step not above the centre: with a -40 and g -50, mode
    // -1 gives -50 and mode 1 gives -40.
    const auto finish = [&](int i, float sumU, float sumUV, float g) {
        const float a = sumU != 0.0f ? sumUV / sumU : (m > 0 ? curve.values[0] : 0.0f);
        out[i] = curve.combineMode == -1 ? std::min(g, a) : curve.combineMode == 1 ? std::max(g, a) : a;
    };
    if (const CurveGrid* grid = m >= 2 ? findGrid(sampleRate, length, m) : nullptr) {
        // The same steps, their places and weights made before.
        const int* first = grid->first.data();
        const int* below = grid->lastBelow.data();
        const uint8_t* index = grid->index.data();
        const float* fraction = grid->fraction.data();
        const float* weight = grid->weight.data();
        for (int i = 0; i < K; ++i) {
            float sumU = 0.0f, sumUV = 0.0f, g = 0.0f;
            for (int k = first[i]; k < first[i + 1]; ++k) {
                const float v = valueOf({index[k], fraction[k]});
                const float u = weight[k];
                sumU += u;
                sumUV += u * v;
                if (k == below[i]) g = v;
            }
            finish(i, sumU, sumUV, g);
        }
    } else {
        for (int i = 0; i < K; ++i) {
            const CurveBin b = curveBin(i, e);
            float sumU = 0.0f, sumUV = 0.0f, g = 0.0f;
            // Interpolation needs two values, and a step of 0 would never end the loop.
            if (m >= 2 && b.stepF > 0.0f) {
                for (float f = b.l; f < b.h; f += b.stepF) {
                    const float B = std::clamp(f, 10.0f, 24000.0f);
                    const float v = valueOf(curvePlace(std::log(B), m));
                    const float u = 0.5f + 0.5f * std::cos((B - b.o) * kCurvePi / b.s);
                    sumU += u;
                    sumUV += u * v;
                    if (b.o >= f) g = v;
                }
            }
            finish(i, sumU, sumUV, g);
        }
    }
    if (floorMode) {
        for (int i = 0; i < K; ++i) out[i] = std::max(out[i], curve.floor);
    } else {
        // The slope limit grows as the transform shortens: length 4096 gives 2, 2048 gives 2.25,
        // 1024 gives 2.75.
        const float d = 2.0f * (1.0f + (4096.0f / static_cast<float>(length) - 1.0f) * 0.125f);
        // Starts from bin K - 1, which keeps its value, and moves each lower bin within d of the
        // one above: with d 2, the values 0, 10, 0 become 0, 2, 0.
        for (int i = K - 2; i >= 0; --i) out[i] = std::clamp(out[i], out[i + 1] - d, out[i + 1] + d);
        for (int i = 1; i < K; ++i) out[i] = std::clamp(out[i], out[i - 1] - d, out[i - 1] + d);
    }
    // Only bins 0 to K - 1 are computed; the closing one repeats its neighbour, so out needs K + 1
    // places.
    out[K] = out[K - 1];
    return out[K];
}

}  // namespace brevant
