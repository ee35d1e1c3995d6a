// The effect class driven directly: the adding block paths, which no host
// entry reaches, and the heap use of the block path.
#include "hosts/vst/abrevant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

// Heap allocations through operator new on the thread that counts them.
namespace {
thread_local bool g_counting = false;
thread_local int g_allocations = 0;

void* counted(size_t size, size_t alignment) {
    if (g_counting) ++g_allocations;
    if (size == 0) size = 1;
    void* p = alignment > alignof(std::max_align_t)
                  ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                  : std::malloc(size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
}  // namespace

void* operator new(size_t size) {
    return counted(size, alignof(std::max_align_t));
}
void* operator new[](size_t size) {
    return counted(size, alignof(std::max_align_t));
}
void* operator new(size_t size, std::align_val_t a) {
    return counted(size, static_cast<size_t>(a));
}
void* operator new[](size_t size, std::align_val_t a) {
    return counted(size, static_cast<size_t>(a));
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    try {
        return counted(size, alignof(std::max_align_t));
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    try {
        return counted(size, alignof(std::max_align_t));
    } catch (...) {
        return nullptr;
    }
}
void* operator new(size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    try {
        return counted(size, static_cast<size_t>(a));
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    try {
        return counted(size, static_cast<size_t>(a));
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, size_t, std::align_val_t) noexcept {
    std::free(p);
}

namespace brevant::vst_host {
namespace {

intptr_t version(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

TEST(ABrevantAdding, AddsTheScaledOutputToWhatTheOutputsHold) {
    ABrevant* effect = createEffectInstance(version);
    ASSERT_NE(effect, nullptr);
    vst::AEffect* e = effect->getAeffect();
    e->dispatcher(e, vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    e->setParameter(e, 237, 1.0f);
    e->setParameter(e, 3939, 0.005f);  // 0.5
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
        g_allocations = 0;
        g_counting = true;
        effect->processReplacing(ins, outs, frames);
        effect->processDoubleReplacing(dins, douts, frames);
        g_counting = false;
        EXPECT_EQ(g_allocations, 0) << frames << " frames";
    }
    e->dispatcher(e, vst::effClose, 0, 0, nullptr, 0.0f);
}

}  // namespace
}  // namespace brevant::vst_host
