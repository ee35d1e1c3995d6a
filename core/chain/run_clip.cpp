// The clipping steps: VRUV0-2 (TrueBass, with TrueBassHighpass), ICN3
// (IncomingClip, the block held below the incoming copy), FC (FinalClipper,
// and without the advanced clipper the worker's plain clip pass), and the
// output passes' rows: the pass low-passes, the AM mono and multipath
// stereo, the extra FM emphasis, the clip pass on "j_arr" and the hard limit
// passes (the AM stereo pair as sum and difference).  On the workers: the
// steps in their groups, the pass rows in group 24, in block order, since
// the chain's pass clip carries its state from block to block; the clips
// run channels on the grid columns.  They work on the block or the
// alternate output in place; the hard limit sets the block's levelAdjust,
// the passes publish the limiter mix and the display pointers.
#include <algorithm>

#include "core/chain/final_clipper.h"
#include "core/chain/processing_chain.h"
#include "core/chain/stage_runners.h"
#include "dsp/clip/bass_protection.h"
#include "dsp/clip/clip.h"
#include "dsp/dynamics/bs412.h"
#include "dsp/dynamics/singleband.h"
#include "dsp/mpx/rds_data.h"
#include "dsp/path/emphasis.h"
#include "dsp/path/output_filter.h"
#include "dsp/path/output_filter_iir.h"
#include "dsp/path/stereo.h"
#include "dsp/path/vezo_ruva.h"

namespace brevant {

namespace {

using O = ChainObject;

// The worker's grid row for the clip driver.
class ClipGridRow final : public ClipColumns {
public:
    ClipGridRow(WorkerGrid& grid, int row, bool columnsAllowed)
        : grid_(grid), row_(row), columnsAllowed_(columnsAllowed) {}
    void dispatch(int code, int columns, bool multicore) override {
        grid_.dispatch(row_, code, columns, multicore && columnsAllowed_, toggle_);
    }
    bool crashed(int column) const override { return column > 0 && grid_.cellCrashed(row_, column); }

private:
    WorkerGrid& grid_;
    int row_;
    bool columnsAllowed_;
    uint8_t toggle_ = 0;
};

}  // namespace

void ProcessingChain::runVezoRuva(const ChainStep&, WorkerBlock& b, StageCall&) {
    WorkerStages& w = *workers_[static_cast<size_t>(b.worker)];
    ChainBlockState& st = w.block;
    const BlockSettings bs = settingsFor(b);
    const ChainSettings& c = bs.chain;
    auto& stage = objectAs<VezoRuva>(O::TrueBass);
    // The input high-pass of step II, when it runs.
    const float d = c.highpassIirOn && bs.audible(21) ? bs.stages.outputFilter.highpassHz : 0.0f;
    vezoRuvaHighpass_.store(d, std::memory_order_relaxed);
    VezoRuvaSelection sel = stage.select(w.difference.enabled());
    if (!sel.any() || b.channels < 1) return;
    float* org[2] = {nullptr, nullptr};
    bool dropped = false;
    for (int i = 0; i < 2; ++i)
        if (sel.active[i]) {
            org[i] = w.claims.claim(i == 0 ? "vruvorg0" : "vruvorg1");
            if (org[i] == nullptr) sel.active[i] = false, dropped = true;
        }
    // A path without its buffer is dropped: the other one runs alone.
    if (dropped) {
        sel.only1 = sel.active[0] && !sel.active[1];
        sel.only2 = sel.active[1] && !sel.active[0];
    }
    if (sel.any()) {
        const int channels = std::min(b.channels, 2);
        auto& iir = objectAs<OutputFilterIIR>(O::TrueBassHighpass);
        pointSettings(O::TrueBassHighpass, bs.stages);
        *vruvHighpass_->settings = bs.stages.outputFilter;
        stage.generate(*b.context, *b.processing, b.chainBlock, channels, sel, org, d, iir, *vruvHighpass_,
                       st.toggle);
        if (!sel.active[0]) sel.only1 = false;
        if (!sel.active[1]) sel.only2 = false;
        // The gain the copy receives after the multibands; the copy only
        // with the incoming-copy path.
        float* copy = st.icnOn ? st.incomingCopy : nullptr;
        float gain = 1.0f;
        if (copy != nullptr) {
            applyCompressorMakeups(bs.chain, bs.stages, gain);
            if (c.bs412On) {
                gain *= BS412::amplificationOf(bs.stages.bs412);
            } else {
                if (c.singlebandOn && !c.singlebandRmsMode) gain *= bs.stages.singleband.maxVolume;
                if (c.advancedClipperOn && c.bassProtectionOn)
                    gain *= ImprovedLoudnessDistortionProtection::gainFactor(bs.stages.bassProtection);
            }
        }
        if (w.difference.storeInput(w.claims, b.chainBlock, sel.hearing())) {
            VezoRuva::mix(sel, b.chainBlock, copy, channels, b.processing->length, gain, org, st.toggle);
            w.difference.apply(w.claims, b.chainBlock, 1.0f);
            if (copy != nullptr && sel.hearing())
                for (int ch = 0; ch < channels; ++ch) {
                    const size_t at = static_cast<size_t>(kPlaneStride) * ch;
                    for (int k = 0; k < b.processing->length; ++k) copy[at + k] = b.chainBlock[at + k] * gain;
                }
        }
    }
    w.claims.release(org[1]);
    w.claims.release(org[0]);
}

void ProcessingChain::runIncomingClip(const ChainStep&, WorkerBlock& b, StageCall& call) {
    auto& [desc, ctx, bs, block, ch, w, toggle] = call;
    const ChainBlockState& st = w.block;
    // The block held below the copy taken at ICN1, which the frame
    // limiter overwrites; the copy is released right after.
    if (st.incomingCopy == nullptr) return;
    auto& clip = objectAs<Clip>(O::IncomingClip);
    clip.settings = &bs.stages.clip;
    ClipGridRow row(grid_, b.worker, gridColumns(b));
    clip.process(w.columns.data(), nullptr, desc, w.levelScratch.data(), block, st.incomingCopy, false,
                 1.125f, 1.25f, &row);
}

void ProcessingChain::runFinalClipper(const ChainStep&, WorkerBlock& b, StageCall& call) {
    auto& [desc, ctx, bs, block, ch, w, toggle] = call;
    auto& clipper = objectAs<FinalClipper>(O::FinalClipper);
    const FinalClipperSettings& fs = bs.stages.finalLimiter;
    clipper.settings = &fs;
    clipper.bs412On = bs.chain.bs412On;
    clipper.advancedClipperOn = bs.chain.advancedClipperOn;
    clipper.finalClipperFlag = bs.chain.finalClipperFlag;
    if (!w.difference.storeInput(w.claims, block, fs.difference)) return;
    clipper.process(desc, block, ch, toggle);
    // Without the advanced clipper the worker's clip runs its plain pass.
    if (!bs.chain.advancedClipperOn) runWorkerClip(b, block, block, false, false, true);
    w.difference.apply(w.claims, block, clipper.outputGain);
}

void ProcessingChain::runPassRow(const ChainStep& s, WorkerBlock& b, int pass) {
    WorkerStages& w = *workers_[static_cast<size_t>(b.worker)];
    ChainBlockState& st = w.block;
    const BlockSettings bs = settingsFor(b);
    const ChainSettings& c = bs.chain;
    const OutputFilterSettings& of = bs.stages.outputFilter;
    const bool first = pass == 0;
    float* buffer = first ? b.chainBlock : b.spareBlock;
    // The pass's low-pass frequency e and whether it feeds a transmitter.
    float e = c.bandpassOn ? of.lowpassHz : 100000.0f;
    bool transmitterPass = false;
    if (first || c.outputSelection == 4 || c.outputSelection == 5) {
        if (c.fmOn) {
            e = of.fmLowpassOn ? of.fmLowpassHz : 100000.0f;
            transmitterPass = true;
        } else if (first && c.amOnly) {
            e = of.amLowpassOn ? of.amLowpassHz : 100000.0f;
            transmitterPass = true;
        }
    }
    OutputFilter* filter = nullptr;
    float cutoff = e;
    switch (s.perWorker) {
        case PerWorker::Pre:
        case PerWorker::De: {
            // The extra FM emphasis around the pass's clipping, on the pass
            // buffer in place: a second transmitter pass works on the
            // alternate output, and the block is done by then.
            if (!transmitterPass || !c.extraLoudnessOn) return;
            if (ChainTrace* t = trace_.load(std::memory_order_acquire)) {
                t->stepRuns(b.worker, b.number, s);
                t->passRow(b, s, pass, buffer);
            }
            Emphasis& em = s.perWorker == PerWorker::Pre ? w.pre : w.de;
            em.customTimeConstant = 1;
            em.timeConstantUs = c.extraLoudnessUs;
            em.process(*b.context, *b.processing, buffer, buffer, b.channels, st.toggle);
            return;
        }
        case PerWorker::PassLowpass:
            if (st.lowpassHz > e) filter = &w.passLowpass;
            break;
        case PerWorker::Clip:
            if (!c.advancedClipperOn) return;
            if (ChainTrace* t = trace_.load(std::memory_order_acquire)) {
                t->stepRuns(b.worker, b.number, s);
                t->passRow(b, s, pass, buffer);
            }
            clipPass(b, buffer, first, transmitterPass, e);
            return;
        case PerWorker::HardLimit:
            hardLimitPass(s, b, pass, buffer);
            return;
        case PerWorker::Stereo2:
        case PerWorker::Multipath: {
            const bool multipath = s.perWorker == PerWorker::Multipath;
            if (!first || b.channels < 2) return;
            if (multipath ? !(c.advancedClipperOn && c.multipathStereoOn && c.fmOn) : !c.amMonoOutput) return;
            if (ChainTrace* t = trace_.load(std::memory_order_acquire)) {
                t->stepRuns(b.worker, b.number, s);
                t->passRow(b, s, pass, buffer);
            }
            Stereo& stage = multipath ? *w.multipathStereo : *w.stereo2;
            stage.settings = multipath ? &bs.stages.multipathStereo : &bs.stages.stereo2;
            if (multipath) {
                // "Multipath Stereo": on the block, the boost in its multipath form.
                if (!w.difference.storeInput(w.claims, b.chainBlock,
                                             bs.stages.multipathStereo.imageDifference))
                    return;
                stage.process(*b.context, *b.processing, b.chainBlock, true, st.toggle, 1);
                w.difference.apply(w.claims, b.chainBlock, 1.0f);
            } else {
                stage.process(*b.context, *b.processing, buffer, c.stereoImageActive && !c.stereoSecondOn,
                              st.toggle, 0);
                // "AM Downmix to mono": both channels carry (L + R) / 2.
                float* left = buffer;
                float* right = buffer + kPlaneStride;
                const int n = std::min(b.processing->length, kPlaneStride);
                for (int i = 0; i < n; ++i) left[i] = right[i] = 0.5f * (left[i] + right[i]);
            }
            return;
        }
        case PerWorker::TxLowpass:
            if (c.bandpassOn || (transmitterPass && st.lowpassHz >= e)) {
                filter = &w.txLowpass;
                cutoff = transmitterPass ? e : std::min(st.lowpassHz + 100.0f, b.processing->rate * 0.5f);
            }
            limiterMix_.store(c.compositeClipActive && first ? 1.0f : 1.0f - c.subcarrierShare,
                              std::memory_order_relaxed);
            break;
        default:
            break;
    }
    if (filter == nullptr) return;
    if (ChainTrace* t = trace_.load(std::memory_order_acquire)) {
        t->stepRuns(b.worker, b.number, s);
        t->passRow(b, s, pass, buffer);
    }
    *filter->settings = of;
    filter->settings->lowpassHz = std::min(cutoff, 100000.0f);
    filter->settings->highpassOn = 0;
    filter->configure(b.processing->exponent);
    filter->sampleRate = b.processing->rate;
    filter->process(*b.context, buffer, b.channels, st.toggle);
}

void ProcessingChain::runWorkerClip(WorkerBlock& b, const float* input, float* output, bool oversampling,
                                    bool composite, bool finalClipperStep) {
    WorkerStages& w = *workers_[static_cast<size_t>(b.worker)];
    Clip* const own = finalClipperStep ? w.clip.get() : passClip_.get();
    if (own == nullptr) return;
    Clip& clip = *own;
    w.runningClip = own;
    clip.settings = &settingsFor(b).stages.clip;
    if (finalClipperStep) {
        // The plain pass: every pass option cleared.
        clip.multicore = multicoreSet(b) ? 1 : 0;
        clip.partFlag = 0;
        clip.compositeLowReduction = 0.0f;
        clip.collectStats = 0;
        clip.stereoMaskLimit = clip.preemphasized = clip.highQuality = 0;
        clip.gainsFirstChannelOnly = 0;
        clip.partScaleA = clip.partScaleB = 1.0f;
        clip.partLimitOn = 0;
    }
    ClipGridRow row(grid_, b.worker, gridColumns(b));
    clip.processMulticore1ch(w.columns.data(), &row, *b.processing, w.levelScratch.data(), input, input,
                             output, oversampling, b.channels, composite, &w.mpx, finalClipperStep);
}

void ProcessingChain::clipPass(WorkerBlock& b, float* buffer, bool first, bool transmitterPass, float e) {
    WorkerStages& w = *workers_[static_cast<size_t>(b.worker)];
    if (!passClip_) return;
    const BlockSettings bs = settingsFor(b);
    const ChainSettings& c = bs.chain;
    const int n = b.processing->length;
    auto scale = [&](float g) { scalePlanes(buffer, b.channels, n, g); };
    // AM stereo: the left/right pair is clipped first, then clipped again as
    // sum and difference (the hard limit step turns it back).
    const bool msClip = first && c.amStereoClip && b.channels >= 2;
    // The drive into the clipper.
    float d = 1.0f;
    if (c.bs412On && first) {
        const float share = std::min(c.subcarrierShare, 0.9999f);
        d = 75.0f /
            std::max(0.0001f, 75.0f - (75.0f - BS412::maxDeviationOf(bs.stages.bs412)) / (1.0f - share));
        if (d != 1.0f) scale(d);
    } else {
        scale((1.0f + (c.bs412On ? 0.0f : c.clipperDriveOffset)) *
              (transmitterPass ? 1.0f : c.relativeNonFmLoudness) * (msClip ? 0.5f : 1.0f));
    }
    Clip& clip = *passClip_;
    clip.multicore = multicoreSet(b) ? 1 : 0;
    clip.partFlag = c.removeClipperDc;
    clip.compositeLowReduction = c.subcarrierHeadroom;
    clip.collectStats = first ? 1 : 0;
    clip.maskScale = c.compositeClipLevel;
    clip.stereoMaskLimit = c.vezizorazeOn;
    clip.preemphasized = c.vezizorazeOn && c.fmPreemphasisOn && first ? 1 : 0;
    clip.highQuality = c.vezizorazeFirstPass && first ? 1 : 0;
    const size_t floats = static_cast<size_t>(kPlaneStride) * static_cast<size_t>(std::max(b.channels, 1));
    // The composite clip needs this block's multiplex tables at four times
    // the rate (the worker's Mpx carries them when it is in use).
    const bool composite = first && c.compositeClipActive && c.oversampledClipping && w.mpx.rdsInUse;
    auto clipOnce = [&]() {
        float* jArr = w.claims.claim("j_arr");
        if (jArr == nullptr) return false;
        std::copy(buffer, buffer + floats, jArr);
        runWorkerClip(b, jArr, jArr, c.oversampledClipping != 0, composite, false);
        std::copy(jArr, jArr + floats, buffer);
        w.claims.release(jArr);
        return true;
    };
    if (msClip) {
        // The pair's clip: the larger factor's side at full level, the other
        // at 0.75; no AM stereo gains and no low-pass.
        const float pos = c.positivePeakFactor, neg = c.negativePeakFactor;
        clip.gainsFirstChannelOnly = 0;
        clip.partScaleA = pos > neg ? 1.0f : 0.75f;
        clip.partScaleB = neg > pos ? 1.0f : 0.75f;
        clip.partLimitOn = 0;
        clip.partLimit = e;
        // The pair keeps its own channel parts: their carried state (release
        // envelopes, bass history) belongs to left and right, not to the sum
        // and difference the main clip works on.
        clip.partBase = 2;
        // Without its set the pair's clip passes; the pair still becomes sum
        // and difference, which the hard limit step turns back.
        (void)clipOnce();
        clip.partBase = 0;
        float* left = buffer;
        float* right = buffer + kPlaneStride;
        for (int i = 0; i < n; ++i) {
            const float l = left[i], r = right[i];
            left[i] = l + r;
            right[i] = l - r;
        }
    }
    clip.gainsFirstChannelOnly = c.amStereoClip;
    clip.partScaleA = first ? c.positivePeakFactor : 1.0f;
    clip.partScaleB = first ? c.negativePeakFactor : 1.0f;
    clip.partLimitOn = e < 99999.0f ? 1 : 0;
    clip.partLimit = e;
    // The second pass clips the alternate output, another signal: its
    // channel parts are its own, so that neither output's carried state
    // reaches the other's next block.
    clip.partBase = first ? 0 : 4;
    // Without its set the clip passes; the drive is taken back all the same.
    (void)clipOnce();
    clip.partBase = 0;
    if (d != 1.0f) scale(std::min(1.0f, 1.0f / d));
}

void ProcessingChain::hardLimitPass(const ChainStep& row, WorkerBlock& b, int pass, float* buffer) {
    WorkerStages& w = *workers_[static_cast<size_t>(b.worker)];
    ChainBlockState& st = w.block;
    const BlockSettings bs = settingsFor(b);
    const ChainSettings& c = bs.chain;
    const bool first = pass == 0;
    const bool twoChannels = b.channels >= 2;
    const bool msClip = first && c.amStereoClip && twoChannels;
    const int L = b.processing->length;
    float* left = buffer;
    float* right = buffer + kPlaneStride;
    // Without the advanced clipper the AM stereo pair is limited as sum and
    // difference (the transmitter low-pass before is linear and per channel).
    if (msClip && !c.advancedClipperOn)
        for (int i = 0; i < L; ++i) {
            const float l = left[i], r = right[i];
            left[i] = l + r;
            right[i] = l - r;
        }
    auto setUp = [&](HardLimit& h, float positive, float negative) {
        h.releaseStep = c.limiterFineStep ? 1.0013123f : 1.0007019f;
        h.limiterFlag = c.limiterFlag;
        h.oversample_detect = c.limiterFlag;
        h.clipperPresent = (c.advancedClipperOn || bs.stages.finalLimiter.enabled) ? 1 : 0;
        h.fixed_share = c.subcarrierShare;
        h.positive_level = positive;
        h.negative_level = negative;
        h.rds_flag = env_.rds != nullptr && env_.rds->enabled.load() != 0 ? 1 : 0;
        h.asymmetryRan =
            w.runningClip && w.runningClip->clip2ChRan && bs.stages.clip.allowLrAsymmetry ? 1 : 0;
    };
    ChainTrace* t = trace_.load(std::memory_order_acquire);
    if (c.hardLimitOn) {
        if (t != nullptr) {
            t->stepRuns(b.worker, b.number, row);
            t->passRow(b, row, pass, buffer);
        }
        HardLimit& h = *w.hardLimits[pass];
        setUp(h, first ? c.positivePeakFactor : 1.0f, first ? c.negativePeakFactor : 1.0f);
        h.amStereo = c.amStereoClip;
        const bool composite = c.compositeClipActive && first;
        const bool levelAdjustFirst = c.levelAdjustOn && first;
        MultiplexAssembler* mpx = first && b.multiplexSwitches[0] && w.mpx.hasBuffers() ? &w.mpx : nullptr;
        // With a level adjustment the limiter works on an adjusted copy; the
        // block takes the factor at the routing.  Without the copy's set the
        // pass buffer is limited as it is.
        float* adjusted = nullptr;
        if (levelAdjustFirst && !composite && c.levelAdjustFactor != 1.0f) {
            adjusted = w.claims.claim("leveladjusted");
            if (adjusted != nullptr) {
                const float g = (1.0f - c.subcarrierShare) * c.levelAdjustFactor;
                for (int ch = 0; ch < b.channels; ++ch) {
                    const size_t at = static_cast<size_t>(kPlaneStride) * ch;
                    for (int i = 0; i < L; ++i) adjusted[at + i] = buffer[at + i] * g;
                }
                st.levelAdjust = c.levelAdjustFactor;
            }
        }
        h.process(*b.context, *b.processing, adjusted != nullptr ? adjusted : buffer, *w.limiterSideFilter,
                  b.channels, composite || levelAdjustFirst, mpx, st.toggle);
        if (adjusted != nullptr) w.claims.release(adjusted);
    }
    // AM stereo leaves the clipper at half level: the sum and difference
    // turn back with a factor 0.5, the pair without them is halved here.
    const bool driveApplied = c.advancedClipperOn && !(c.bs412On && first);
    if (driveApplied && first && c.amStereoOn && twoChannels && !msClip) scalePlanes(buffer, 2, L, 0.5f);
    if (!msClip) return;
    for (int i = 0; i < L; ++i) {
        const float m = left[i], s = right[i];
        left[i] = (m + s) * 0.5f;
        right[i] = (m - s) * 0.5f;
    }
    if (!c.hardLimitOn) return;
    const float p = c.positivePeakFactor, n = c.negativePeakFactor;
    HardLimit& third = *w.hardLimits[2];
    setUp(third, p > n ? 1.0f : 0.75f, n > p ? 1.0f : 0.75f);
    third.amStereo = 0;
    third.process(*b.context, *b.processing, b.chainBlock, *w.limiterSideFilter, b.channels, false, nullptr,
                  st.toggle);
}

}  // namespace brevant
