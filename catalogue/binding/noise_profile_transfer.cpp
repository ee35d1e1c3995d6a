/*
 * Carries one noise profile between the chain's noise remover and slot 0 of the settings store, in
 * both directions. A heap-allocated PnrProfile stands between the two layouts, so the remover
 * hands over or receives a whole profile in one call. The last function judges a store by its
 * bytes and expects the copy from the core to have run just before it.
 */
#include "catalogue/binding/noise_profile_transfer.h"

#include <algorithm>
#include <memory>

#include "core/processor_core.h"
#include "dsp/restoration/pnr.h"
#include "params/noise_profiles.h"
#include "platform/threads/relaxed_field.h"

namespace brevant {

namespace {

// Compares raw bytes, not values: a field holding -0.0f has a set sign bit and counts as written.
bool unwritten(const NoiseProfile& p) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&p);
    return std::all_of(bytes, bytes + sizeof p, [](unsigned char b) { return b == 0; });
}

Pnr* noiseRemover(ProcessorCore& core) {
    CoreChain* chain = core.chain();
    return chain != nullptr ? chain->noiseRemover() : nullptr;
}

}  // namespace

void noiseProfilesFromCore(ProcessorCore& core, NoiseProfileStore& store) {
    Pnr* pnr = noiseRemover(core);
    if (pnr == nullptr) return;
    auto p = std::make_unique<PnrProfile>();
    pnr->currentProfile(*p);
    NoiseProfile& out = store.profiles[0];
    out.blockSize = p->blockSize;
    out.overlap = p->overlap;
    out.channels = p->channelCount;
    for (int c = 0; c < kNoiseProfileChannels; ++c) {
        std::copy(p->minimumCurve[c].begin(), p->minimumCurve[c].end(), out.channel[c].min);
        std::copy(p->averageCurve[c].begin(), p->averageCurve[c].end(), out.channel[c].avg);
        std::copy(p->sigmaCurve[c].begin(), p->sigmaCurve[c].end(), out.channel[c].sig);
    }
    // Both conditions are needed: a raised ready flag with block size 0 still gives 0, and
    // noiseProfilesToCore then hands nothing back.
    store.present = relaxedLoad(core.settings.noiseRemover.profileReady) && p->blockSize > 0 ? 1 : 0;
}

void noiseProfilesToCore(const NoiseProfileStore& store, ProcessorCore& core) {
    Pnr* pnr = noiseRemover(core);
    if (pnr == nullptr || store.present == 0) return;
    auto p = std::make_unique<PnrProfile>();
    const NoiseProfile& in = store.profiles[0];
    p->blockSize = in.blockSize;
    p->overlap = in.overlap;
    p->channelCount = in.channels;
    for (int c = 0; c < kNoiseProfileChannels; ++c) {
        // The store's arrays are plain, so the length comes from kNoiseProfileBins; the profile's
        // curves need room for that many values.
        std::copy(in.channel[c].min, in.channel[c].min + kNoiseProfileBins, p->minimumCurve[c].begin());
        std::copy(in.channel[c].avg, in.channel[c].avg + kNoiseProfileBins, p->averageCurve[c].begin());
        std::copy(in.channel[c].sig, in.channel[c].sig + kNoiseProfileBins, p->sigmaCurve[c].begin());
    }
    pnr->publishProfile(*p);
}

bool noiseProfilesOnlyFromCore(ProcessorCore& core, const NoiseProfileStore& store) {
    // The refresh writes slot 0 and `present` when there is a noise remover,
    // nothing otherwise.
    if (noiseRemover(core) == nullptr && (store.present != 0 || !unwritten(store.profiles[0]))) return false;
    // noiseProfilesFromCore writes no slot but 0, so a set byte in a later slot came from
    // elsewhere and would be lost.
    for (int k = 1; k < kNoiseProfileCount; ++k)
        if (!unwritten(store.profiles[k])) return false;
    return true;
}

}  // namespace brevant
