// The restoration steps: DC (objects DeclipWrapper over Declip), DQ
// (DequantizerWrapper over Dequantizer), PN and PN2 (NoiseRemover, then
// NoiseClip), DL (Delossifier), the worker's hole filler (TrebleRestore),
// FH (FmHiss), NG ETC (NoiseGate) and ZVEV0-2 (AbsoluteHighs, then
// HighsGate on what it added).  On the workers, each step in its group;
// the declippers and both RariDuDeriDuda run channels on the grid columns.
// They work on the block in place (the FM hiss and the noise remover's
// clip through the "incoming" set), flip or clear the block's toggle, and
// set its inputChanged (declip, noise remover), declipActivity and
// followHz (the hole filler's frequency, read by ZVEV).
#include <algorithm>
#include <string_view>

#include "core/chain/processing_chain.h"
#include "core/chain/stage_runners.h"
#include "dsp/clip/clip.h"
#include "dsp/multiband/multiband2.h"
#include "dsp/restoration/declip.h"
#include "dsp/restoration/declipper_wrapper.h"
#include "dsp/restoration/delossifier.h"
#include "dsp/restoration/fm_hiss.h"
#include "dsp/restoration/pnr.h"
#include "dsp/restoration/rari_du_deri_duda.h"

namespace brevant {

namespace {

using O = ChainObject;

// Between the two passes of a worker's hole filler: once every channel has
// finished its first pass (the one that reads and writes the measures all
// workers share) the block posts the relay step, so the next block's first
// pass may start, and waits (bounded) until the previous block has left the
// step.  The last channel to arrive does both: a slot's event wakes one
// sleeper, and the second pass reads nothing another block writes.
class HoleFillerRelay : public PassRelay {
public:
    void arm(ChainProgress* progress, int slot, int64_t sequence, int channels) {
        progress_ = progress;
        slot_ = slot;
        sequence_ = sequence;
        channels_ = channels;
        arrived_.store(0, std::memory_order_relaxed);
    }
    bool betweenPasses(int, int step) override {
        if (progress_ == nullptr) return true;
        if (arrived_.fetch_add(1, std::memory_order_acq_rel) + 1 != channels_) return true;
        progress_->postProgress(slot_, sequence_, step);
        return progress_->waitForPredecessor(slot_, sequence_, step);
    }

private:
    ChainProgress* progress_ = nullptr;
    int slot_ = 0;
    int64_t sequence_ = 0;
    int channels_ = 1;
    std::atomic<int> arrived_{0};
};

}  // namespace

std::unique_ptr<PassRelay> makeHoleFillerRelay() {
    return std::make_unique<HoleFillerRelay>();
}

void ProcessingChain::runDeclipperWrapper(ChainObject wrapperObject, Declip& stage, WorkerBlock& b,
                                          StageCall& call) {
    auto& [desc, ctx, bs, block, ch, w, toggle] = call;
    auto& wrapper = objectAs<DeclipperWrapper>(wrapperObject);
    wrapper.useAuxiliaryThreads = gridColumns(b);
    // The switch record carries no window option, so the block keeps
    // the framework's window.
    wrapper.rewindowInput = false;
    wrapper.inputAlreadyChanged = w.block.inputChanged;
    wrapper.process(ctx, w.columns.data(), &grid_, b.worker, desc, w.levelScratch.data(), block, stage, ch);
    w.block.toggle = false;
}

void ProcessingChain::runDeclip(const ChainStep&, WorkerBlock& b, StageCall& call) {
    if (object(O::Declip) == nullptr) return;
    auto& [desc, ctx, bs, block, ch, w, toggle] = call;
    auto& declip = objectAs<Declip>(O::Declip);
    declip.declipSettings = &bs.stages.declip;
    runDeclipperWrapper(O::DeclipWrapper, declip, b, call);
    w.block.inputChanged = true;
    // The activity display's copy: the shared stage takes the next
    // block's masks while this block goes on.
    if (w.declipActivity.size() >= static_cast<size_t>(kPlaneStride)) {
        const int n = std::clamp(desc.length, 0, kPlaneStride);
        const int used = std::clamp(ch, 1, Declip::kChannels);
        for (int i = 0; i < n; ++i) {
            bool kept = true;
            for (int c = 0; c < used; ++c) kept = kept && declip.keepMask[c][i] != 0;
            w.declipActivity[static_cast<size_t>(i)] = kept ? 2.0f : 0.0f;
        }
        w.block.declipActivity = true;
    }
}

// The dequantizer: as the declipper, the block's changed state passed on
// and left as it is.
void ProcessingChain::runDequantizer(const ChainStep&, WorkerBlock& b, StageCall& call) {
    if (object(O::Dequantizer) == nullptr) return;
    auto& dequantizer = objectAs<Declip>(O::Dequantizer);
    dequantizer.dequantizerSettings = &call.bs.stages.dequantizer;
    runDeclipperWrapper(O::DequantizerWrapper, dequantizer, b, call);
}

// Steps PN and PN2: the noise remover in the difference hook, then the
// first chain clip holding its result below a copy of the block.
void ProcessingChain::runNoiseRemover(const ChainStep& s, WorkerBlock& b, StageCall& call) {
    auto& [desc, ctx, bs, block, ch, w, toggle] = call;
    const int n = std::min(desc.length, kPlaneStride);
    float* copy = w.claims.claim(std::string_view(s.code) == "PN2" ? "incoming_copy_0_1" : "incoming_copy_0");
    if (copy != nullptr)
        for (int c = 0; c < ch; ++c) {
            const size_t at = static_cast<size_t>(kPlaneStride) * c;
            std::copy(block + at, block + at + n, copy + at);
        }
    w.block.toggle = !w.block.toggle;
    const PnrSettings& ps = bs.stages.noiseRemover;
    if (w.difference.storeInput(w.claims, block, ps.difference)) {
        auto& pnr = objectAs<Pnr>(O::NoiseRemover);
        pnr.settings = &ps;
        pnr.process(*b.context, desc, w.levelScratch.data(), block, ch, w.block.toggle);
        if (copy != nullptr && object(O::NoiseClip) != nullptr) {
            auto& clip = objectAs<Clip>(O::NoiseClip);
            clip.settings = &bs.stages.clip;
            StageContext parts[Clip::kParts];
            for (StageContext& p : parts) p = *b.context;
            clip.process(parts, nullptr, desc, w.levelScratch.data(), block, copy, true, 1.0f, 1.0f);
        }
        w.claims.release(copy);
        w.difference.apply(w.claims, block, 1.0f);
    } else {
        w.claims.release(copy);
    }
    w.block.inputChanged = true;
}

// Step DL runs the pre-ringing killer only while the chain's switch, the
// Hear guard and its own switch let it; after a block that skipped it the
// stage runs unprimed, so its rings restart from silence rather than
// replaying audio from before the gap.
bool ProcessingChain::deLossifierRuns(const ChainStep& s, const WorkerBlock& b, bool passing) const {
    return !passing && heardAndOn(s, b);
}

void ProcessingChain::primeDeLossifier(const WorkerBlock& b) {
    if (deLossifierBlock_ != b.sequence - 1) objectAs<DeLossifier>(O::Delossifier).clearPrimed();
    deLossifierBlock_ = b.sequence;
}

void ProcessingChain::runDelossifier(const ChainStep&, WorkerBlock&, StageCall& call) {
    auto& [desc, ctx, bs, block, ch, w, toggle] = call;
    objectAs<DeLossifier>(O::Delossifier)
        .process(ctx, desc, block, ch, &toggle, bs.stages.delossifier.difference);
}

// Step FH: the first two channels interleaved into "incoming", the stage
// (which may hand back another set of the pool in its place), and back.
void ProcessingChain::runFmHiss(const ChainStep&, WorkerBlock& b, StageCall&) {
    WorkerStages& w = *workers_[static_cast<size_t>(b.worker)];
    ChainBlockState& st = w.block;
    if (st.incoming == nullptr || b.processing == nullptr || b.context == nullptr) return;
    const BlockSettings bs = settingsFor(b);
    interleaveBlock(b, false);
    auto& hiss = objectAs<FmHiss>(O::FmHiss);
    float* set = st.incoming;
    hiss.process(*b.context, w.scratch[1].data(), *b.processing, w.scratch[2].data(), &set,
                 bs.stages.fmHiss.difference);
    if (set != st.incoming) {
        w.claims.adopt(st.incoming, set);
        st.incoming = set;
    }
    st.toggle = false;
    interleaveBlock(b, true);
}

void ProcessingChain::runNoiseGate(const ChainStep&, WorkerBlock&, StageCall& call) {
    auto& [desc, ctx, bs, block, ch, w, toggle] = call;
    // The gate subtracts its estimate; "Difference" lets the estimate through.
    auto& gate = objectAs<Multiband2Gate7>(O::NoiseGate);
    gate.settings = &bs.stages.noiseGate;
    gate.prepareBlock(ctx, desc);
    gate.process(block, !bs.stages.noiseGate.outputDifference);
    toggle = false;
}

void ProcessingChain::runWorkerStage(const ChainStep& s, WorkerBlock& b, StageCall&) {
    if (s.perWorker == PerWorker::TrebleRestore) runHoleFiller(b);
}

void ProcessingChain::runHoleFiller(WorkerBlock& b) {
    WorkerStages& w = *workers_[static_cast<size_t>(b.worker)];
    if (!w.holeFiller) return;
    const BlockSettings bs = settingsFor(b);
    RariDuDeriDuda& hf = *w.holeFiller;
    hf.settings = &bs.stages.holeFiller;
    hf.useAuxiliaryThreads = gridColumns(b);
    static_cast<HoleFillerRelay&>(*w.holeRelay).arm(&progress_, b.marker, b.sequence, b.channels);
    uint8_t toggle = w.block.toggle ? 1 : 0;
    hf.process(w.columns.data(), &grid_, b.worker, *b.processing, b.chainBlock, b.chainBlock,
               bs.stages.holeFiller.difference && bs.hearSwitch, b.channels, toggle, false, true,
               w.holeRelay.get(), b.worker, 8);
    w.block.toggle = toggle != 0;
    w.block.followHz = hf.publishedFrequency;
}

void ProcessingChain::runAbsoluteHighs(const ChainStep&, WorkerBlock& b, StageCall&) {
    WorkerStages& w = *workers_[static_cast<size_t>(b.worker)];
    ChainBlockState& st = w.block;
    const BlockSettings bs = settingsFor(b);
    const BlockDesc& desc = *b.processing;
    const RariDuDeriDudaSettings& zs = bs.stages.absoluteHighs;
    auto& zv = objectAs<RariDuDeriDuda>(O::AbsoluteHighs);
    float* block = b.chainBlock;
    const int ch = b.channels;
    const size_t frames = static_cast<size_t>(std::max(0, desc.length));
    const bool gate = bs.stages.highsGate.bandLevel[1] > 1.0f;
    const bool keepChange = st.icnOn && st.incomingCopy != nullptr;
    float* original = nullptr;
    if (keepChange || gate) {
        original = w.claims.claim("zvev_org");
        if (original == nullptr) return;
        for (int c = 0; c < ch; ++c)
            std::copy_n(block + static_cast<size_t>(kPlaneStride) * c, frames,
                        original + static_cast<size_t>(kPlaneStride) * c);
    }
    zv.settings = &zs;
    zv.useAuxiliaryThreads = gridColumns(b);
    zv.upperFrequency = st.lowpassActive ? st.lowpassHz : 100000.0f;
    zv.followFrequency = st.followHz;  // this block's own hole filler
    const bool listen = zs.difference && bs.hearSwitch;
    uint8_t toggle = st.toggle ? 1 : 0;
    zv.process(w.columns.data(), &grid_, b.worker, desc, block, block, listen && !gate, ch, toggle, false,
               true);
    st.toggle = toggle != 0;
    const auto planes = [&](auto&& f) {
        for (int c = 0; c < ch; ++c)
            for (size_t i = 0; i < frames; ++i) f(static_cast<size_t>(kPlaneStride) * c + i);
    };
    if (keepChange) planes([&](size_t i) { st.incomingCopy[i] += block[i] - original[i]; });
    if (gate && object(O::HighsGate) != nullptr) {
        // The gate works on the added signal alone.
        planes([&](size_t i) { block[i] -= original[i]; });
        auto& g = objectAs<Multiband2Gate7>(O::HighsGate);
        g.settings = &bs.stages.highsGate;
        g.prepareBlock(*b.context, desc);
        g.process(block, true);
        if (!listen) planes([&](size_t i) { block[i] += original[i]; });
    }
    if (original != nullptr) w.claims.release(original);
}

}  // namespace brevant
