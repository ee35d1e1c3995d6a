// The effect class driven directly: the adding block paths, which no host
// entry reaches, and the heap use of the block path.
#include "hosts/vst/abrevant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/support/alloc_counter.h"

namespace brevant::vst_host {
namespace {

thread_local bool t_hostThread = false;

intptr_t version(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

TEST(ABrevantAdding, AddsTheScaledOutputToWhatTheOutputsHold) {
    ABrevant* effect = createEffectInstance(version);
    ASSERT_NE(effect, nullptr);
    vst::AEffect* e = effect->getAeffect();
    e->dispatcher(e, vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    e->setParameter(e, 237, 1.0f);
    e->setParameter(e, 3939, 0.5f);
    constexpr int kFrames = 600;
    std::vector<float> l(kFrames), r(kFrames), ol(kFrames, 0.125f), orr(kFrames, -0.125f);
    std::vector<double> dol(kFrames, 0.25), dor(kFrames, -0.25);
    for (int k = 0; k < kFrames; ++k) {
        l[static_cast<size_t>(k)] = 0.5f * std::sin(0.05f * static_cast<float>(k));
        r[static_cast<size_t>(k)] = 0.25f * std::cos(0.03f * static_cast<float>(k));
    }
    std::vector<double> dl(l.begin(), l.end()), dr(r.begin(), r.end());
    float* ins[2] = {l.data(), r.data()};
    float* outs[2] = {ol.data(), orr.data()};
    double* dins[2] = {dl.data(), dr.data()};
    double* douts[2] = {dol.data(), dor.data()};
    effect->processAdding(ins, outs, kFrames);
    effect->processDoubleAdding(dins, douts, kFrames);
    for (size_t k = 0; k < kFrames; ++k) {
        ASSERT_NEAR(ol[k], 0.125f + 0.5f * l[k], 1e-6f) << k;
        ASSERT_NEAR(orr[k], -0.125f + 0.5f * r[k], 1e-6f) << k;
        ASSERT_NEAR(dol[k], 0.25 + 0.5 * dl[k], 1e-6) << k;
        ASSERT_NEAR(dor[k], -0.25 + 0.5 * dr[k], 1e-6) << k;
    }
    // Without a usable rate nothing is added.
    e->dispatcher(e, vst::effSetSampleRate, 0, 0, nullptr, 0.0f);
    std::vector<float> before = ol;
    effect->processAdding(ins, outs, kFrames);
    EXPECT_EQ(ol, before);
    e->dispatcher(e, vst::effClose, 0, 0, nullptr, 0.0f);
}

// The block path allocates nothing: not for the host's announced length,
// not for a shorter or a longer one (processed in pieces), on either path.
TEST(ABrevantBlocks, AllocateNothing) {
    ABrevant* effect = createEffectInstance(version);
    ASSERT_NE(effect, nullptr);
    vst::AEffect* e = effect->getAeffect();
    e->dispatcher(e, vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    e->dispatcher(e, vst::effSetBlockSize, 0, 512, nullptr, 0.0f);
    e->dispatcher(e, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
    e->setParameter(e, 2782, 1.0f);  // the DeLossifier's transforms run
    constexpr int kMax = 3 * kMinBufferFrames + 17;
    std::vector<float> l(kMax, 0.1f), r(kMax, -0.1f), ol(kMax), orr(kMax);
    std::vector<double> dl(kMax, 0.1), dr(kMax, -0.1), dol(kMax), dor(kMax);
    float* ins[2] = {l.data(), r.data()};
    float* outs[2] = {ol.data(), orr.data()};
    double* dins[2] = {dl.data(), dr.data()};
    double* douts[2] = {dol.data(), dor.data()};
    // The first blocks start what starts once (the engine's first apply).
    for (int i = 0; i < 8; ++i) effect->processReplacing(ins, outs, 512);
    for (int frames : {512, 33, 1, kMinBufferFrames, kMax, 512}) {
        // The host's thread: the engine's control thread may allocate.
        testing::AllocationScope scope([] { return t_hostThread; });
        t_hostThread = true;
        effect->processReplacing(ins, outs, frames);
        effect->processDoubleReplacing(dins, douts, frames);
        t_hostThread = false;
        EXPECT_EQ(scope.count(), 0) << frames << " frames";
    }
    e->dispatcher(e, vst::effClose, 0, 0, nullptr, 0.0f);
}

}  // namespace
}  // namespace brevant::vst_host
