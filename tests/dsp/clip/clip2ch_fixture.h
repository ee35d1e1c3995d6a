// A two-channel clipper with a block's Mpx tables built in the test: a
// stereo carrier sine (and cosine) on a bin of the half block at four times
// the rate, no composite addition, no correction.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "dsp/clip/clip_pair.h"
#include "dsp/mpx/mpx.h"
#include "engine/settings/clip_settings.h"
#include "engine/stage/stage_context.h"
#include "platform/fft/fft.h"

namespace brevant::testing {

struct PairFixture {
    PairFixture(int order, float fs) : L(1 << order), rate(fs) {
        EXPECT_TRUE(init_fft());
        settings.spikeOffset = 0.45f;
        settings.spikeExponent = 2.0f;
        settings.spikeScale = 0.56f;
        settings.maximumAsymmetry = 1.0f;
        pair = std::make_unique<Clip2Ch>();
        pair->attachBlock(first.context(), second.context(), &settings, nullptr, Clip2Ch::kJob);
        pair->setFftOrder(order);
        pair->sampleRate = fs;
        mpx = std::make_unique<Mpx>();
        mpx->setFftOrder(order + 2);
        mpx->sampleRate = 4.0f * fs;
        setCarrier(38000.0);
        pair->mpx = mpx.get();
        level.assign(L, 1.0f);
        pair->clipLevel = level.data();
        pair->clipLevelSplit = level.data();
        pair->rfLevel = level.data();
        pair->rfLevelSplit = level.data();
        planes.assign(2 * static_cast<size_t>(kPlaneStride), 0.0f);
        blocks[0] = planes.data();
        blocks[1] = planes.data() + kPlaneStride;
    }
    // The carrier on the nearest bin of a half block at 4x.
    void setCarrier(double hz) {
        const double spacing = 4.0 * rate / (2.0 * L);
        carrierHz = std::round(hz / spacing) * spacing;
        for (int i = 0; i < 4 * L; ++i) {
            const double a = 2 * std::numbers::pi * carrierHz * i / (4.0 * rate);
            mpx->subWhole[i] = mpx->subSplit[i] = static_cast<float>(std::sin(a));
            mpx->quadWhole[i] = mpx->quadSplit[i] = static_cast<float>(std::cos(a));
            mpx->auxWhole[i] = mpx->auxSplit[i] = 0.0f;
            mpx->correction[i] = 0.0f;
        }
    }
    float* block(int c) { return blocks[c]; }
    // Whole-mode passes that keep spectra: back to signals.
    void spectraToSignals() {
        std::vector<float> s(L + 2);
        for (int c = 0; c < 2; ++c) {
            std::copy(blocks[c], blocks[c] + L + 1, s.begin());
            s[L + 1] = 0.0f;
            fft_inverse(pair->order, s.data(), blocks[c]);
        }
    }

    int L;
    float rate;
    double carrierHz = 0;
    ClipSettings settings;
    OwnedStageContext first{false};
    OwnedStageContext second{false};
    std::unique_ptr<Clip2Ch> pair;
    std::unique_ptr<Mpx> mpx;
    std::vector<float> level;
    std::vector<float> planes;
    float* blocks[2];
};

}  // namespace brevant::testing
