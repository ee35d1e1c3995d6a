// The per-channel work areas of RariDuDeriDuda's kernel (private to the stage).
#pragma once

#include <array>

#include "dsp/restoration/rari_du_deri_duda.h"

namespace brevant {

struct RariDuDeriDuda::Column {
    static constexpr int kAreaFloats = 4 * kMaxLength + 16;

    // Glossary: W the input's spectrum, G the generated part (spectrum or
    // time), area a band's rectified product (up to 4 N), acc the overlap-add
    // of the framed shaping, xf / gf one 1,024-point frame of input and
    // generated part, X / Y the bin gains and flags of the shaping (before
    // it the factors of the generation's fades).
    alignas(64) std::array<float, kMaxLength + 16> W;
    alignas(64) std::array<float, kMaxLength + 16> G;
    alignas(64) std::array<float, kAreaFloats> area;
    alignas(64) std::array<float, kMaxLength + 16> acc;
    alignas(64) std::array<float, kFrame + 16> xf;
    alignas(64) std::array<float, kFrame + 16> gf;
    alignas(64) std::array<float, kAreaFloats> fftWork;
    std::array<float, kMaxBins + 4> a, g, cmp, X, Y;
    std::array<float, kMaxBins + 4> peakLogs;  // peakDistance's logs
    std::array<float, kMaxBins + 4> ratio;     // entries -1 .. n + 1 at offset 1
    std::array<float, kMaxBins + 4> spread, excess;
    std::array<float, kMaxBins + 4> windowPeak, windowSum, product;  // the fine shaping's windows
    std::array<std::array<float, kFrameBins>, kMaxFrames> state;
    std::array<float, kFrameBins> sorted;
};

}  // namespace brevant
