// The signal path's steps: ANAL FM DE (DeemphasisAnalysis), II
// (IirHighpass, PhaseRotationIir), PR ETC and LP2 ETC (PhaseRotation, the
// late one with its own response; LowpassBefore), the low-pass and post
// filters of LP ETC and LP2 ETC (Lowpass, PostFilterEarly, PostFilterLate),
// ST (Stereo, StereoBoost, Stereo2), SD (StereoDelay), DL (ChannelDelay),
// PE (PhaseEqualizer), EQ (Equalizer), LP ETC's BassBoost, and the
// emphasis work: the options (LP2 ETC), the alternate output's streaming
// emphasis (C/L) and the output routing with the de-emphasis (END).
// On the workers, each step in its group.  They work on the block in place
// (the filters also on the incoming copy), flip the block's toggle, and
// the emphasis work sets the block's emphasis options, mainAlternate,
// secondOutput and streamEmphasisApplied.
#include <algorithm>

#include "core/chain/processing_chain.h"
#include "core/chain/stage_runners.h"
#include "dsp/path/bass_boost.h"
#include "dsp/path/channel_delay.h"
#include "dsp/path/emphasis.h"
#include "dsp/path/equalizer.h"
#include "dsp/path/output_filter.h"
#include "dsp/path/output_filter_iir.h"
#include "dsp/path/phase_equalizer.h"
#include "dsp/path/phase_rotation.h"
#include "dsp/path/phase_rotation_iir.h"
#include "dsp/path/stereo.h"
#include "dsp/path/stereo_boost.h"
#include "dsp/path/stereo_delay.h"

namespace brevant {

namespace {

using O = ChainObject;

}  // namespace

void ProcessingChain::runDeemphasisAnalysis(const ChainStep&, WorkerBlock&, StageCall& call) {
    auto& [desc, ctx, bs, block, ch, w, toggle] = call;
    if (bs.chain.deemphasisAnalysisMode >= 0)
        objectAs<Emphasis>(O::DeemphasisAnalysis).process(ctx, desc, block, block, ch, toggle);
}

void ProcessingChain::runIirHighpass(const ChainStep&, WorkerBlock&, StageCall& call) {
    auto& [desc, ctx, bs, block, ch, w, toggle] = call;
    auto& iir = objectAs<OutputFilterIIR>(O::IirHighpass);
    if (!w.difference.storeInput(w.claims, block, bs.stages.outputFilter.highpassDifference)) return;
    iir.cutoff_hz = bs.stages.outputFilter.highpassHz;
    iir.process(desc, block, ch, toggle);
    w.difference.apply(w.claims, block, 1.0f);
}

void ProcessingChain::runPhaseRotationIir(const ChainStep&, WorkerBlock&, StageCall& call) {
    auto& [desc, ctx, bs, block, ch, w, toggle] = call;
    // The rotation the design follows: its own, so that it never
    // rebuilds the one step PR ETC applies to an earlier block.
    iirRotation_->settings = &bs.stages.phaseRotation;
    objectAs<PhaseRotationIIR>(O::PhaseRotationIir).process(ctx, desc, block, ch, *iirRotation_, toggle);
}

void ProcessingChain::runPhaseRotation(const ChainStep& s, WorkerBlock&, StageCall& call) {
    auto& [desc, ctx, bs, block, ch, w, toggle] = call;
    // The late rotation has its own response (region 22), so it never
    // rebuilds the early one's while a later block uses it.
    auto& rotation = s.kind == StepKind::SubStep ? *lateRotation_ : objectAs<PhaseRotation>(O::PhaseRotation);
    rotation.process(ctx, desc, block, ch, toggle);
}

void ProcessingChain::runFilter(OutputFilter& f, WorkerBlock& b, float cutoffHz, bool highpass,
                                const HighpassEdge* edge) {
    const BlockDesc& desc = *b.processing;
    *f.settings = settingsFor(b).stages.outputFilter;
    f.settings->lowpassHz = std::min(cutoffHz, 100000.0f);
    f.settings->highpassOn = highpass ? 1 : 0;
    if (edge != nullptr) {
        f.settings->highpassExactEdge = edge->exact ? 1 : 0;
        f.settings->highpassEdgeBelow = edge->below ? 1 : 0;
    }
    f.configure(desc.exponent);
    f.sampleRate = desc.rate;
    ChainBlockState& st = workers_[static_cast<size_t>(b.worker)]->block;
    f.process(*b.context, b.chainBlock, b.channels, st.toggle);
    if (st.icnOn && st.incomingCopy != nullptr) f.process(*b.context, st.incomingCopy, 2, st.toggle);
}

void ProcessingChain::runLowpassBefore(const ChainStep&, WorkerBlock& b, StageCall&) {
    WorkerStages& w = *workers_[static_cast<size_t>(b.worker)];
    const ChainBlockState& st = w.block;
    runFilter(objectAs<OutputFilter>(O::LowpassBefore), b, std::max(16000.0f, st.lowpassHz + 250.0f), false);
}

void ProcessingChain::runLowpass(const ChainStep&, WorkerBlock& b, StageCall& call) {
    auto& [desc, ctx, bs, block, ch, w, toggle] = call;
    const ChainBlockState& st = w.block;
    const OutputFilterSettings& of = bs.stages.outputFilter;
    const bool lpf = of.lowpassDifference;
    const bool hpf = of.highpassDifference && bs.chain.bandpassOn && bs.chain.postFilterLinear;
    if (!w.difference.storeInput(w.claims, block, lpf || hpf)) return;
    const bool highpass = bs.chain.bandpassOn && bs.chain.postFilterLinear && (hpf || !(lpf || hpf));
    runFilter(objectAs<OutputFilter>(O::Lowpass), b, hpf && !lpf ? 100000.0f : st.lowpassHz, highpass);
    w.difference.apply(w.claims, block, 1.0f);
}

void ProcessingChain::runPostFilter(const ChainStep& s, WorkerBlock& b, StageCall& call) {
    auto& [desc, ctx, bs, block, ch, w, toggle] = call;
    const ChainBlockState& st = w.block;
    const HighpassEdge edge{bs.chain.postFilterLinear != 0, bs.chain.postFilterReduceArtifacts != 0};
    runFilter(objectAs<OutputFilter>(s.object), b, st.lowpassHz + 500.0f,
              bs.chain.postFilterHighpassOn && bs.chain.postFilterOn, &edge);
}

void ProcessingChain::runStereo(const ChainStep& s, WorkerBlock&, StageCall& call) {
    auto& [desc, ctx, bs, block, ch, w, toggle] = call;
    // The first object boosts only when the second does not follow.
    const ChainSettings& c = bs.chain;
    const bool second = s.object == O::Stereo2;
    const bool hear = bs.stages.stereo.imageDifference && (second || !c.stereoSecondOn);
    if (!w.difference.storeInput(w.claims, block, hear)) return;
    const bool boost = c.stereoImageActive && (second || !c.stereoSecondOn);
    objectAs<Stereo>(s.object).process(ctx, desc, block, boost, toggle, 0);
    w.difference.apply(w.claims, block, 1.0f);
}

void ProcessingChain::runStereoBoost(const ChainStep&, WorkerBlock&, StageCall& call) {
    auto& [desc, ctx, bs, block, ch, w, toggle] = call;
    auto& wrapper = objectAs<StereoBoostWrapper>(O::StereoBoost);
    wrapper.settings = &bs.stages.stereoBoost;
    wrapper.foldBands(bs.stages.multiband10);
    wrapper.process(ctx, desc, block);
}

void ProcessingChain::runStereoDelay(const ChainStep&, WorkerBlock& b, StageCall& call) {
    auto& [desc, ctx, bs, block, ch, w, toggle] = call;
    if (!w.difference.storeInput(w.claims, block, bs.stages.stereoDelay.difference)) return;
    auto& delay = objectAs<StereoDelay>(O::StereoDelay);
    // After blocks that skipped the step the delay line holds older
    // programme: it restarts from silence.
    if (stereoDelayBlock_ != b.sequence - 1) delay.skip();
    stereoDelayBlock_ = b.sequence;
    delay.process(ctx, desc, block);
    w.difference.apply(w.claims, block, 1.0f);
}

void ProcessingChain::runChannelDelay(const ChainStep&, WorkerBlock&, StageCall& call) {
    auto& [desc, ctx, bs, block, ch, w, toggle] = call;
    objectAs<ChannelDelay>(O::ChannelDelay).process(desc, block);
}

void ProcessingChain::runPhaseEqualizer(const ChainStep&, WorkerBlock&, StageCall& call) {
    auto& [desc, ctx, bs, block, ch, w, toggle] = call;
    objectAs<PhaseEqualizer>(O::PhaseEqualizer).process(ctx, desc, block, ch, toggle);
}

void ProcessingChain::runEqualizer(const ChainStep&, WorkerBlock&, StageCall& call) {
    auto& [desc, ctx, bs, block, ch, w, toggle] = call;
    objectAs<Equalizer>(O::Equalizer).process(ctx, desc, block, ch, toggle);
}

void ProcessingChain::runBassBoost(const ChainStep&, WorkerBlock&, StageCall& call) {
    auto& [desc, ctx, bs, block, ch, w, toggle] = call;
    // The clip level is absolute, or relative to the level the
    // ten-band compressor lets its lowest bands reach.
    auto& boost = objectAs<BassBoost>(O::BassBoost);
    const BassBoostConfig& cfg = bs.stages.bassBoost;
    const auto& level = bs.stages.multiband10.bandLevel;
    const float reference =
        cfg.relative && bs.chain.multiband2On ? level[1] + level[2] + 0.5f * level[3] : 32768.0f;
    boost.settings = &cfg;
    boost.clip_level = cfg.clipLevel * reference;
    boost.difference_active = w.difference.enabled();
    boost.processPlanar(ctx, desc, block);
}

void ProcessingChain::emphasisSetup(WorkerBlock& b) {
    ChainBlockState& st = workers_[static_cast<size_t>(b.worker)]->block;
    const BlockSettings bs = settingsFor(b);
    const ChainSettings& c = bs.chain;
    if (!c.fmPreemphasisOn && !c.amPreemphasisOn) {
        for (EmphasisOptions* o : {&st.preMain, &st.deMain, &st.streamDe}) {
            o->nrscCurve = 0;
            o->customTimeConstant = c.lossyPreemphasisOn;
            o->timeConstantUs = c.lossyPreemphasisUs;
        }
        st.deMain.nonPhaseLinear = 0;
        st.streamDeEnd.nonPhaseLinear = 0;
    } else {
        for (EmphasisOptions* o : {&st.preMain, &st.deMain, &st.streamDe}) {
            o->customTimeConstant = 0;
            o->nrscCurve = c.amPreemphasisOn;
        }
        // Both take out the main pre-emphasis: the pre-emphasis block's standard.
        st.deMain.standard = bs.stages.emphasis1.mode;
        st.streamDe.standard = bs.stages.emphasis1.mode;
        // The stream's own pre-emphasis, with the "lossy" time; the end
        // takes out exactly that.
        for (EmphasisOptions* o : {&st.streamPre, &st.streamDeEnd}) {
            o->customTimeConstant = c.lossyOutputOn;
            o->timeConstantUs = c.lossyPreemphasisUs;
        }
        st.deMain.nonPhaseLinear = c.fmPreemphasisOn ? c.nonPhaseLinearDeemphasis : 0;
        st.streamDeEnd.nonPhaseLinear = st.deMain.nonPhaseLinear;
    }
    nonPhaseLinear_.store(st.deMain.nonPhaseLinear != 0, std::memory_order_relaxed);
    if (!c.preemphasisActive || st.passing || st.mainPassing || b.processing == nullptr) return;
    auto& pre = objectAs<Emphasis>(O::PreEmphasis);
    pointSettings(O::PreEmphasis, bs.stages);
    st.preMain.applyTo(pre);
    pre.process(*b.context, *b.processing, b.chainBlock, b.chainBlock, b.channels, st.toggle);
}

void ProcessingChain::outputStart(WorkerBlock& b) {
    ChainBlockState& st = workers_[static_cast<size_t>(b.worker)]->block;
    if (st.passing || st.mainPassing || b.processing == nullptr || b.spareBlock == nullptr) return;
    st.mainAlternate = st.twoOutputs;
    if (!st.twoOutputs) return;
    for (int c = 0; c < b.channels; ++c) {
        const size_t at = static_cast<size_t>(kPlaneStride) * c;
        std::copy(b.chainBlock + at, b.chainBlock + at + b.processing->length, b.spareBlock + at);
    }
    const BlockSettings bs = settingsFor(b);
    if (!bs.chain.preemphasisActive || bs.chain.outputSelection != 6) return;
    // The streaming copy: without the main pre-emphasis, with its own when
    // it has one (the end takes only that out again).
    auto run = [&](ChainObject object, const EmphasisOptions& o) {
        auto& e = objectAs<Emphasis>(object);
        pointSettings(object, bs.stages);
        o.applyTo(e);
        e.process(*b.context, *b.processing, b.spareBlock, b.spareBlock, b.channels, st.toggle);
    };
    run(O::StreamDeEmphasis, st.streamDe);
    if (st.streamPre.customTimeConstant != 0) {
        run(O::StreamPreEmphasis, st.streamPre);
        st.streamEmphasisApplied = true;
    }
}

void ProcessingChain::routeOutputs(WorkerBlock& b) {
    ChainBlockState& st = workers_[static_cast<size_t>(b.worker)]->block;
    if (st.passing || st.mainPassing || b.processing == nullptr || b.spareBlock == nullptr ||
        b.chainOutput == nullptr)
        return;
    const BlockSettings bs = settingsFor(b);
    const ChainSettings& c = bs.chain;
    const int frames = b.processing->length;
    pointSettings(O::DeEmphasis, bs.stages);
    auto copy = [&](const float* from, float* to) {
        for (int ch = 0; ch < b.channels; ++ch) {
            const size_t at = static_cast<size_t>(kPlaneStride) * ch;
            std::copy(from + at, from + at + frames, to + at);
        }
    };
    auto& de = objectAs<Emphasis>(O::DeEmphasis);
    auto deEmphasize = [&](const float* from, float* to) {
        st.deMain.applyTo(de);
        de.process(*b.context, *b.processing, from, to, b.channels, st.toggle);
    };
    if (c.finalGain != 1.0f) scalePlanes(b.chainBlock, b.channels, frames, c.finalGain);
    const int sel = c.outputSelection;
    bool handled = false;
    if (c.preemphasisRoute && !st.twoOutputs) {
        if (sel == 4) {
            st.secondOutput = true;
            copy(b.chainBlock, b.spareBlock);
            copy(b.chainBlock, b.chainOutput);
            st.mainAlternate = true;
            deEmphasize(b.chainBlock, b.chainBlock);
            handled = true;
        } else {
            st.mainAlternate = !c.transmitterPreemphasis;
            if (c.transmitterPreemphasis) {
                st.secondOutput = true;
                copy(b.chainBlock, b.chainOutput);
                deEmphasize(b.chainBlock, b.chainBlock);
            } else {
                deEmphasize(b.chainBlock, b.spareBlock);
            }
            handled = c.transmitterPreemphasis;
        }
    }
    if (c.preemphasisRoute && st.twoOutputs) {
        st.mainAlternate = true;
        if (c.transmitterPreemphasis) {
            st.secondOutput = true;
            copy(b.chainBlock, b.chainOutput);
        }
        deEmphasize(b.chainBlock, b.chainBlock);
        handled = true;
    }
    if (st.streamEmphasisApplied) {
        auto& end = objectAs<Emphasis>(O::StreamDeEmphasisEnd);
        pointSettings(O::StreamDeEmphasisEnd, bs.stages);
        st.streamDeEnd.applyTo(end);
        end.process(*b.context, *b.processing, b.spareBlock, b.spareBlock, b.channels, st.toggle);
    }
    const bool deemphasisRoute = sel == 5 || (sel == 3 && !c.preemphasisRoute);
    if (deemphasisRoute && (!handled || st.mainAlternate)) {
        if (!st.mainAlternate) {
            copy(b.chainBlock, b.spareBlock);
            st.mainAlternate = true;
        }
        deEmphasize(b.spareBlock, b.spareBlock);
    }
    if (st.levelAdjust != 1.0f) scalePlanes(b.chainBlock, b.channels, frames, st.levelAdjust);
}

}  // namespace brevant
