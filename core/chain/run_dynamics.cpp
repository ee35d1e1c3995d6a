// The dynamics steps: AG (InputAgc), AG2 (BassAgc), AG-C and SB2
// (CompressorB, CompressorA), AG-C2 and ICN2 (CompressorB2, CompressorA2),
// MB2 (Multiband10), ND and MB3 (RavodudUrudezor, Multiband3, Multiband5),
// SB1 (FinalAgc or Singleband), ES (SmartDeesser with DeesserDeEmphasis,
// or AgcDeesser), ILDP (BassProtection), and ICN1, the incoming copy's
// factor from these stages' gains.  On the workers, each step in its group;
// the three-band stages run bands on the grid columns.  The interleaved
// steps work on the block's "incoming" set (AG leaves its output in
// agcOutput; ES and ILDP may put another set in its place), the others on
// the block in place; the multiband stages carry their bands from MB3 to
// its second stage in the worker's band hand-over buffer.
#include <algorithm>

#include "core/chain/processing_chain.h"
#include "core/chain/stage_runners.h"
#include "dsp/clip/bass_protection.h"
#include "dsp/dynamics/agc_bass.h"
#include "dsp/dynamics/agc_multiband.h"
#include "dsp/dynamics/bs412.h"
#include "dsp/dynamics/compressor.h"
#include "dsp/dynamics/compressor2.h"
#include "dsp/dynamics/deesser.h"
#include "dsp/dynamics/singleband.h"
#include "dsp/multiband/multiband2.h"
#include "dsp/multiband/multiband3.h"
#include "dsp/path/bass_boost.h"
#include "dsp/path/emphasis.h"

namespace brevant {

namespace {

using O = ChainObject;

}  // namespace

void applyCompressorMakeups(const ChainSettings& c, const StageSettings& st, float& g) {
    if (c.postAgcCompressor2On && st.compressorB2.band != nullptr)
        g *= Compressor2::makeupFor(st.compressorB2) * st.compressorB2.band->outputGain;
    if (c.postAgcCompressorOn && st.compressorB.band != nullptr)
        g *= Compressor::makeupFor(*st.compressorB.band) * st.compressorB.band->outputGain;
    if (c.singleband2On && st.compressorA.band != nullptr)
        g *= Compressor::makeupFor(*st.compressorA.band) * st.compressorA.band->outputGain;
}

// Step AG: drive, the power bands, the matrix conversion both ways and the
// band AGCs into "incoming_dualband_out".
void ProcessingChain::runInputAgc(const ChainStep&, WorkerBlock& b, StageCall&) {
    WorkerStages& w = *workers_[static_cast<size_t>(b.worker)];
    ChainBlockState& st = w.block;
    const BlockSettings bs = settingsFor(b);
    const AgcMultibandSettings& as = bs.stages.inputAgc;
    auto& agc = objectAs<AgcMultiband>(O::InputAgc);
    agc.settings = &as;
    const float start = agcStartGain_.exchange(-1.0f, std::memory_order_acq_rel);
    if (start >= 0.0f) agc.setStartGain(start);
    if (st.incoming == nullptr) return;
    float* out = w.claims.claim("incoming_dualband_out");
    float* spectrum = w.claims.claim("agc_spectrum");
    float* work = w.claims.claim("agc_filter_work");
    if (out == nullptr || spectrum == nullptr || work == nullptr) {
        w.claims.release(out);
        w.claims.release(spectrum);
        w.claims.release(work);
        return;
    }
    agc.bs412Enabled = bs.chain.bs412On;
    agc.preAmp = bs.chain.preAmplifierGain;
    const BlockDesc& desc = *b.processing;
    const size_t floats = 2 * static_cast<size_t>(std::min(desc.length, kPlaneStride));
    const float drive = as.heldDrive();
    if (drive != 1.0f)
        for (size_t i = 0; i < floats; ++i) st.incoming[i] *= drive;
    if (bs.chain.agcPowerBandsOn) {
        float* combined = w.claims.claim("incoming_dualband_combined");
        if (combined != nullptr) {
            agc.measureInput(*b.context, desc, spectrum, st.incoming, st.incoming, combined);
            w.claims.release(st.incoming);
            st.incoming = combined;
        }
    }
    float* x = st.incoming;
    if (as.matrix)
        for (size_t i = 0; i < floats; i += 2) {
            const float l = x[i], r = x[i + 1];
            x[i] = (l + r) * 0.5f;
            x[i + 1] = (l - r) * 0.5f;
        }
    agc.process(*b.context, work, desc, spectrum, x, x, out);
    if (as.matrix) {
        const float k = as.matrixReduce;
        for (size_t i = 0; i < floats; i += 2) {
            const float m = out[i], s = out[i + 1];
            out[i] = m + s * k;
            out[i + 1] = m - s * k;
            const float mx = x[i], sx = x[i + 1];
            x[i] = mx + sx;
            x[i + 1] = mx - sx;
        }
    }
    w.claims.release(spectrum);
    w.claims.release(work);
    st.agcOutput = out;
}

// Step AG2: the bass AGC on the interleave buffer, with the main AGC's
// target, channel separation and ratio.
void ProcessingChain::runBassAgc(const ChainStep&, WorkerBlock& b, StageCall&) {
    WorkerStages& w = *workers_[static_cast<size_t>(b.worker)];
    ChainBlockState& st = w.block;
    if (st.incoming == nullptr) return;
    const BlockSettings bs = settingsFor(b);
    const AgcMultibandSettings& as = bs.stages.inputAgc;
    auto& bass = objectAs<AgcBass>(O::BassAgc);
    bass.settings = &bs.stages.bassAgc;
    bass.referenceLevel = as.heldTarget();
    bass.channelSeparation = as.channelSeparation;
    bass.ratio = as.ratio;
    bass.dbStyle = as.ratioDbStyle;
    float* spectrum = w.claims.claim("agc_spectrum");
    float* work = w.claims.claim("agc_filter_work");
    if (spectrum != nullptr && work != nullptr)
        bass.process(*b.context, work, *b.processing, spectrum, st.incoming);
    w.claims.release(spectrum);
    w.claims.release(work);
}

void ProcessingChain::runCompressor(const ChainStep& s, WorkerBlock&, StageCall& call) {
    auto& [desc, ctx, bs, block, ch, w, toggle] = call;
    auto& comp = objectAs<Compressor>(s.object);
    const CompressorBandSettings& cs =
        s.object == O::CompressorB ? bs.stages.compressorB : bs.stages.compressorA;
    if (cs.band == nullptr) return;
    comp.settings = &cs;
    if (s.object == O::CompressorB) comp.thresholdScale = bs.stages.inputAgc.heldTarget();
    if (!w.difference.storeInput(w.claims, block, cs.band->differenceMonitor)) return;
    comp.process(ctx, desc, block, ch, toggle);
    const float makeup = s.object == O::CompressorB ? Compressor::makeupFor(*cs.band) : 1.0f;
    w.difference.apply(w.claims, block, makeup * cs.band->outputGain);
}

void ProcessingChain::runCompressor2(const ChainStep& s, WorkerBlock& b, StageCall&) {
    const ChainObject object = s.object;
    const BlockSettings bs = settingsFor(b);
    WorkerStages& w = *workers_[static_cast<size_t>(b.worker)];
    auto& comp = objectAs<Compressor2>(object);
    const bool postAgc = object == O::CompressorB2;
    const Compressor2BandSettings& record = postAgc ? bs.stages.compressorB2 : bs.stages.compressorA2;
    if (record.band == nullptr) return;
    comp.settings = &record;
    comp.writeBack = postAgc ? &env_.settings->compressorB2 : &env_.settings->compressorA2;
    const BandSettings& band = *record.band;
    if (!w.difference.storeInput(w.claims, b.chainBlock, band.differenceMonitor != 0)) return;
    if (postAgc) {
        // Threshold relative to the AGC's target, ceilings in its units.
        comp.thresholdScale = bs.stages.inputAgc.heldTarget();
        comp.ceilingScale = bs.stages.inputAgc.heldTarget() * 3.0517578e-05f;
    }
    // The worker's one context serves every slot: they run one after another.
    StageContext slots[Compressor2::kSlots];
    std::fill(std::begin(slots), std::end(slots), *b.context);
    comp.attachBlock(*b.context);
    comp.process(slots, *b.processing, b.chainBlock, b.channels, w.block.toggle);
    w.difference.apply(w.claims, b.chainBlock,
                       postAgc ? comp.makeupGain() * band.outputGain : band.outputGain * band.outputTrim);
}

void ProcessingChain::runMultiband10(const ChainStep&, WorkerBlock&, StageCall& call) {
    auto& [desc, ctx, bs, block, ch, w, toggle] = call;
    auto& mb = objectAs<Multiband2Compressor10>(O::Multiband10);
    mb.settings = &bs.stages.multiband10;
    mb.prepareBlock(ctx, desc);
    mb.process(block, bs.stages.multiband10.outputDifference);
}

void ProcessingChain::runMultiband3(const ChainStep& s, WorkerBlock& b, StageCall&) {
    const ChainObject object = s.object;
    const BlockSettings bs = settingsFor(b);
    WorkerStages& w = *workers_[static_cast<size_t>(b.worker)];
    auto& mb = objectAs<Multiband3>(object);
    const Multiband3Settings& ms = object == O::RavodudUrudezor ? bs.stages.ravodudUrudezor
                                   : object == O::Multiband3    ? bs.stages.multiband3
                                                                : bs.stages.multiband5;
    mb.settings = &ms;
    if (historyClears_[object == O::RavodudUrudezor ? 0 : object == O::Multiband3 ? 1 : 2].take())
        mb.clearCompressorHistories();
    mb.writeBack = object == O::RavodudUrudezor ? &env_.settings->ravodudUrudezor
                   : object == O::Multiband3    ? &env_.settings->multiband3
                                                : &env_.settings->multiband5;
    mb.multicore = gridColumns(b) ? 1 : 0;
    // Band monitors count while the Hear and Difference buttons are enabled.
    mb.monitorEnabled = bs.hearSwitch ? 1 : 0;
    // The first stage hands its bands to the second when both run with the
    // same number of bands; with different counts the second would drop the
    // first's upper bands or take bands no stage wrote, so it splits the
    // block itself.
    const bool handover =
        bs.chain.combineMultibands && bs.chain.multiband3On && bs.chain.multiband5On &&
        Multiband3::bandsOf(bs.stages.multiband3) == Multiband3::bandsOf(bs.stages.multiband5);
    float* outputBands = object == O::Multiband3 && handover ? w.bandHandover.data() : nullptr;
    float* inputBands = object == O::Multiband5 && handover ? w.bandHandover.data() : nullptr;
    uint8_t toggle = w.block.toggle ? 1 : 0;
    if (object == O::RavodudUrudezor) {
        mb.differenceListening = ms.differenceListening;
        if (!w.difference.storeInput(w.claims, b.chainBlock, ms.differenceListening != 0)) return;
    }
    mb.process(w.columns.data(), &grid_, b.worker, true, toggle, *b.processing, b.chainBlock, b.channels,
               inputBands, outputBands);
    w.block.toggle = toggle != 0;
    if (object == O::RavodudUrudezor) w.difference.apply(w.claims, b.chainBlock, 1.0f);
}

// Step SB1: one of the two single-band styles on the interleaved block, in
// the stage's difference hook.
void ProcessingChain::runSingleband(const ChainStep& s, WorkerBlock& b, StageCall&) {
    WorkerStages& w = *workers_[static_cast<size_t>(b.worker)];
    ChainBlockState& st = w.block;
    if (st.incoming == nullptr || b.chainBlock == nullptr) return;
    const BlockSettings bs = settingsFor(b);
    const SinglebandSettings& sb = bs.stages.singleband;
    const BlockDesc& desc = *b.processing;
    if (!w.difference.storeInput(w.claims, b.chainBlock, sb.difference)) return;
    interleaveBlock(b, false);
    const int n = std::min(desc.length, kPlaneStride);
    float gain = 1.0f;
    if (s.object == O::FinalAgc) {
        auto& agc = objectAs<SinglebandFinalAgc>(O::FinalAgc);
        agc.settings = &bs.stages.finalAgc;
        agc.process(*b.context, desc, w.levelScratch.data(), st.incoming, st.incoming, st.incoming, n);
    } else {
        auto& follower = objectAs<Singleband>(O::Singleband);
        follower.settings = &sb;
        follower.process(desc, st.incoming, n);
        gain = sb.maxVolume;
    }
    interleaveBlock(b, true);
    w.difference.apply(w.claims, b.chainBlock, gain);
}

// Step ES: the smart de-esser with FM pre-emphasis, else the AGC de-esser,
// whose result becomes the interleave buffer.
void ProcessingChain::runDeesser(const ChainStep& s, WorkerBlock& b, StageCall&) {
    WorkerStages& w = *workers_[static_cast<size_t>(b.worker)];
    ChainBlockState& st = w.block;
    if (st.incoming == nullptr || b.chainBlock == nullptr) return;
    const BlockSettings bs = settingsFor(b);
    const ChainSettings& c = bs.chain;
    const BlockDesc& desc = *b.processing;
    float* spectrum = w.claims.claim("deesser_spectrum");
    float* work = w.claims.claim("deesser_filter_work");
    if (spectrum != nullptr && work != nullptr) {
        interleaveBlock(b, false);
        if (s.object == O::SmartDeesser) {
            auto& smart = objectAs<SmartDeesser>(O::SmartDeesser);
            // Its own filter: the streaming end's (48) may be in use by an
            // earlier block on another worker.
            auto& de = objectAs<Emphasis>(O::DeesserDeEmphasis);
            pointSettings(O::DeesserDeEmphasis,
                          bs.stages);  // the block's de-emphasis settings, not the live ones
            EmphasisOptions o = st.deMain;
            o.nonPhaseLinear = 0;
            o.applyTo(de);
            smart.settings = &bs.stages.smartDeesser;
            smart.levelDivisor = c.clipperDriveOffset;
            smart.levelNumerator = std::max(1.0f, bs.stages.agcDeesser.limit);
            smart.process(*b.context, desc, spectrum, st.incoming, de);
        } else {
            auto& deesser = objectAs<AgcDeesser>(O::AgcDeesser);
            deesser.settings = &bs.stages.agcDeesser;
            deesser.limitDivisor = c.clipperDriveOffset;
            float* x = st.incoming;
            deesser.process(*b.context, work, desc, spectrum, x);
            if (x != st.incoming) {
                w.claims.adopt(st.incoming, x);
                st.incoming = x;
            }
        }
        interleaveBlock(b, true);
    }
    w.claims.release(spectrum);
    w.claims.release(work);
}

// Step ILDP: the bass protection from the interleave buffer into a new
// set, which becomes the interleave buffer.
void ProcessingChain::runBassProtection(const ChainStep&, WorkerBlock& b, StageCall&) {
    WorkerStages& w = *workers_[static_cast<size_t>(b.worker)];
    ChainBlockState& st = w.block;
    if (st.incoming == nullptr || b.chainBlock == nullptr) return;
    const BlockSettings bs = settingsFor(b);
    float* out = w.claims.claim("bass_protection_out");
    if (out == nullptr) return;
    auto& ildp = objectAs<ImprovedLoudnessDistortionProtection>(O::BassProtection);
    ildp.settings = &bs.stages.bassProtection;
    ildp.bassProtectionGain = bs.chain.clipperDriveOffset;
    interleaveBlock(b, false);
    float* work = w.claims.claim("bass_protection_work");
    if (work != nullptr) {
        ildp.process(*b.context, work, *b.processing, w.levelScratch.data(), st.incoming, out);
        w.claims.release(st.incoming);
        st.incoming = out;
        interleaveBlock(b, true);
        w.claims.release(work);
    } else {
        w.claims.release(out);
    }
}

void ProcessingChain::makeIncomingCopy(WorkerBlock& b) {
    WorkerStages& w = *workers_[static_cast<size_t>(b.worker)];
    ChainBlockState& st = w.block;
    if (!st.icnOn || st.passing || st.mainPassing || b.processing == nullptr) return;
    st.incomingCopy = w.claims.claim("incoming_copy");
    if (st.incomingCopy == nullptr) {
        st.icnOn = false;  // the copy's steps pass
        return;
    }
    // F: 1.125 times the gains of the stages that come before the
    // equaliser; the equaliser's own comes in its group.
    float F = 1.125f;
    const BlockSettings bs = settingsFor(b);
    const ChainSettings& c = bs.chain;
    // The AGC's gains only when it ran on this block: switched on but not
    // heard, its meters hold the gains of the last block it ran.
    const auto* agc = static_cast<const AgcMultiband*>(object(O::InputAgc));
    if (agc != nullptr && st.agcOutput != nullptr) {
        const float band = agc->bandGainMeter();
        if (c.agcOn && band > 0.0f) F *= band;  // 0: the AGC has not run yet
        if (c.agcPowerBandsOn) F *= agc->powerGainMeter();
    }
    applyCompressorMakeups(bs.chain, bs.stages, F);
    // The bass boost's band comes out pi/2 louder at full strength.
    if (bs.chain.bassBoostOn) F *= 1.0f + 0.7991149f * BassBoost::strengthOf(bs.stages.bassBoost);
    if (bs.chain.multiband2On && bs.stages.multiband10.useBandGains) {
        const auto& g = bs.stages.multiband10.bandGain;
        F *= *std::max_element(g.begin() + 1, g.end());
    }
    if (c.bs412On) {
        F *= BS412::amplificationOf(bs.stages.bs412);
    } else {
        const StageSettings& stages = settingsFor(b).stages;
        if (c.singlebandOn && !c.singlebandRmsMode) F *= stages.singleband.maxVolume;
        if (c.advancedClipperOn && c.bassProtectionOn)
            F *= ImprovedLoudnessDistortionProtection::gainFactor(stages.bassProtection);
    }
    for (const ChainObject object : {O::Multiband3, O::Multiband5}) {
        if (!(object == O::Multiband3 ? c.multiband3On : c.multiband5On) || this->object(object) == nullptr)
            continue;
        const Multiband3Settings& ms = object == O::Multiband3 ? bs.stages.multiband3 : bs.stages.multiband5;
        const auto& mb = objectAs<const Multiband3>(object);
        F *= ms.effectiveDrive() * Multiband3::outputGainOf(ms) * mb.largestBandGain(ms);
    }
    const int frames = b.processing->length;
    for (int ch = 0; ch < 2; ++ch) {
        float* y = st.incomingCopy + static_cast<size_t>(kPlaneStride) * ch;
        if (st.agcOutput != nullptr && st.incoming != nullptr) {
            // The AGC ran: its input, still in the interleave buffer.
            for (int i = 0; i < frames; ++i) y[i] = st.incoming[2 * i + ch] * F;
            continue;
        }
        const float* x = b.chainBlock + static_cast<size_t>(kPlaneStride) * std::min(ch, b.channels - 1);
        for (int i = 0; i < frames; ++i) y[i] = x[i] * F;
    }
}

}  // namespace brevant
