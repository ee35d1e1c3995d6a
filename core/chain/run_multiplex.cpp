// The multiplex and power steps: the multiplex step (the core's Mpx
// generator, its reset and the host's SCA subcarriers, then the worker's Mpx
// for the composite clip), END's correction carry, the monitor's
// calibration, and 412-1 and 412-2 (Bs412, with Bs412PreEmphasis and
// Bs412DeEmphasis).  On the workers: the multiplex step in its own progress
// group 12, 412-1 in group 22 after the block before left group 23, the
// monitor after the block before finished.  They read the block's
// multiplex switches, write the worker's Mpx and the block's carried group;
// 412-1 works on the "incoming" set, 412-2 on the block in place.
#include <algorithm>
#include <string_view>

#include "core/chain/processing_chain.h"
#include "core/chain/stage_runners.h"
#include "core/soundcard_set.h"
#include "dsp/dynamics/bs412.h"
#include "dsp/mpx/calibrate.h"
#include "dsp/mpx/mpx.h"
#include "dsp/mpx/rds_data.h"
#include "dsp/path/emphasis.h"

namespace brevant {

namespace {

using O = ChainObject;

// The group of step 412-2.
constexpr int kPowerLimitGroup = 23;

}  // namespace

void ProcessingChain::runBs412(const ChainStep& s, WorkerBlock& b, StageCall& call) {
    auto& [desc, ctx, bs, block, ch, w, toggle] = call;
    if (std::string_view(s.code) == "412-1") {
        runBs412Interleaved(b);
        return;
    }
    auto& limiter = objectAs<BS412>(O::Bs412);
    limiter.settings = &bs.stages.bs412;
    limiter.reference = bs.stages.bs412.referenceLevel;
    limiter.blockNumber = b.number;
    limiter.limitMpxPowerPlanar(desc, block, block + static_cast<size_t>(kPlaneStride) * (ch > 1 ? 1 : 0));
}

// Step 412-1 on the interleaved block, with the chain's emphasis pair of
// the power limiter.
void ProcessingChain::runBs412Interleaved(WorkerBlock& b) {
    WorkerStages& w = *workers_[static_cast<size_t>(b.worker)];
    ChainBlockState& st = w.block;
    if (st.incoming == nullptr || b.chainBlock == nullptr || b.processing == nullptr) return;
    // The limiter is shared with step 412-2 of the next group: the previous
    // block must have left that group first.  This block stays in its own
    // group meanwhile (its next block may not pass it there).
    if (!progress_.waitForPredecessor(b.marker, b.sequence, kPowerLimitGroup, true)) {
        st.passing = true;
        return;
    }
    const BlockSettings bs = settingsFor(b);
    const ChainSettings& c = bs.chain;
    auto& limiter = objectAs<BS412>(O::Bs412);
    limiter.settings = &bs.stages.bs412;
    limiter.deEsserOn = c.bs412PreemphasisFlag;
    auto& pre = objectAs<Emphasis>(O::Bs412PreEmphasis);
    auto& de = objectAs<Emphasis>(O::Bs412DeEmphasis);
    pointSettings(O::Bs412PreEmphasis, bs.stages);
    pointSettings(O::Bs412DeEmphasis, bs.stages);
    const bool transmitter = c.fmPreemphasisOn || c.amPreemphasisOn;
    for (Emphasis* e : {&pre, &de}) {
        e->nrscCurve = transmitter ? c.amPreemphasisOn : 0;
        e->customTimeConstant = transmitter ? 0 : c.lossyPreemphasisOn;
        if (!transmitter) e->timeConstantUs = c.lossyPreemphasisUs;
        e->phaseCorrect = 0;
    }
    float* spectrum = w.claims.claim("bs412_spectrum");
    float* work = w.claims.claim("bs412_filter_work");
    if (spectrum != nullptr && work != nullptr) {
        interleaveBlock(b, false);
        limiter.process(*b.context, work, *b.processing, spectrum, st.incoming, pre, de);
        interleaveBlock(b, true);
    }
    w.claims.release(spectrum);
    w.claims.release(work);
}

namespace {

// The multiplex step orders the blocks through a progress group of its own,
// between the input part's groups and the main part's.
constexpr int kMultiplexGroup = 12;
// The group of END, where the core's stage keeps the correction tail.
constexpr int kEndGroup = 25;
// The monitor conversions share the core's calibration stage: each waits
// until the previous block finished.
constexpr int kBeforeFinished = ChainProgress::kFinished - 1;

void takeBlockFields(Mpx& m, const MpxSettings& s, const WorkerBlock& b, bool rdsWanted) {
    m.pilotLevel = s.pilotLevel;
    m.rdsLevel = s.rdsLevel;
    m.ssb = s.singleSideband ? 1 : 0;
    m.multipath = s.multipathClipper ? 1 : 0;
    m.multipathLevel = s.multipathLevel;
    m.ssbType = s.singleSidebandType;
    m.windowOption = s.singleSideband ? 1 : 0;
    m.stereoOn = b.multiplexSwitches[2];
    m.rdsOn = rdsWanted ? 1 : 0;
    m.rdsInUse = (b.multiplexSwitches[1] || b.multiplexSwitches[2] || b.multiplexSwitches[4]) ? 1 : 0;
    // The composite clipper's correction signal reaches only the plain
    // multiplex (no subcarrier weighting or Hilbert sideband).
    m.driverFlagA = m.windowOption && m.rdsInUse ? 0 : 1;
}

bool calibrationActive(const CalibrationSettings& c) {
    return c.channelMode != 0 || c.testToneOn;
}

}  // namespace

void ProcessingChain::runMultiplexStep(WorkerBlock& b) {
    if (!hasWorkerStages(b.worker) || env_.mpx == nullptr || env_.rds == nullptr) return;
    WorkerStages& w = *workers_[static_cast<size_t>(b.worker)];
    Mpx& core = *env_.mpx;
    w.mpx.compositeUsed = 0;  // no correction signal unless this block's clipping builds one
    if (!b.multiplexSwitches[0] || !core.hasBuffers() || !w.mpx.hasBuffers() || b.processingMpx == nullptr ||
        b.processingMpx->length > Mpx::kMaxLength) {
        w.mpx.rdsInUse = 0;
        // The main part's first steps run in the multiplex group, as after
        // the step: the block before may have run the step and be in them.
        if (w.block.carriedGroup != ChainProgress::kNone) w.block.carriedGroup = kMultiplexGroup;
        return;
    }
    storeLabel(b, "MPX");
    timers_.mark(b.worker, multiplexTimerRow());
    struct CloseTimer {
        StepTimers& timers;
        int worker;
        ~CloseTimer() { timers.close(worker); }
    } closeTimer{timers_, b.worker};
    const BlockSettings bs = settingsFor(b);
    const bool rdsWanted = env_.rds->enabled.load() != 0;
    // Past the input part's last group, which this block then passes over.
    w.block.carriedGroup = ChainProgress::kNone;
    if (!w.block.passing && !progress_.waitForPredecessor(b.marker, b.sequence, kMultiplexGroup)) {
        w.block.passing = true;
        notePassing(b);
    }
    if (!w.block.passing && env_.mpxReset != nullptr && env_.mpxReset->pending()) {
        // A reset of the core's stage waits until the block before has
        // carried its correction tail over it (END).
        if (progress_.waitForPredecessor(b.marker, b.sequence, kEndGroup, true)) {
            env_.mpxReset->take();
            core.reset();
        } else {
            w.block.passing = true;
            notePassing(b);
        }
    }
    if (!w.block.passing) {
        // The core's generator carries the stream: one block at a time, in order.
        takeBlockFields(core, bs.stages.mpx, b, rdsWanted);
        // The subcarriers the host entry generated for this hop, one per new sample.
        const BlockDesc& d = *b.processingMpx;
        const int fresh = d.length - std::clamp(d.overlap, 0, d.length);
        const float* additional =
            b.subcarrierCount > 0 && b.subcarrierCount >= fresh ? b.subcarrier : nullptr;
        core.generateBlock(d, *env_.rds, additional);
        takeBlockFields(w.mpx, bs.stages.mpx, b, rdsWanted);
        // The composite clip keeps the RF spectrum inside its mask with Vezizoraze.
        w.mpx.rfMeasure = bs.chain.vezizorazeOn;
        w.mpx.beginBlock(*b.processingMpx, core);
    }
    progress_.postProgress(b.marker, b.sequence, kMultiplexGroup);
}

void ProcessingChain::carryCorrection(WorkerBlock& b) {
    // END runs in block order (its group), after the block's clipping: the
    // core's Mpx holds the previous block's correction tail.
    if (shape_.secondInstance || !hasWorkerStages(b.worker) || env_.mpx == nullptr) return;
    WorkerStages& w = *workers_[static_cast<size_t>(b.worker)];
    w.mpx.correctionReady = 0;
    if (!w.block.passing) (void)w.mpx.carryCorrection(*env_.mpx);
}

bool ProcessingChain::slotZeroActive() const {
    const SoundcardSet* cards = env_.soundcards;
    return cards != nullptr && cards->enabled[0].load() != 0 && cards->allowed[0].load() != 0;
}

MonitorRequest ProcessingChain::monitorOutput(WorkerBlock& b) {
    MonitorRequest m;
    if (!b.monitorSwitches[0] && !b.monitorSwitches[1] && !slotZeroActive()) return m;
    m.wanted = true;
    if (hasWorkerStages(b.worker) && env_.mpx != nullptr && b.multiplexSwitches[0] &&
        workers_[static_cast<size_t>(b.worker)]->mpx.hasBuffers()) {
        m.multiplex = true;
        m.mpx = &workers_[static_cast<size_t>(b.worker)]->mpx;
    }
    m.clipperFlag = m.mpx != nullptr && workers_[static_cast<size_t>(b.worker)]->mpx.correctionReady;
    const CalibrationSettings& c = settingsFor(b).stages.calibration;
    if (env_.calibrate != nullptr && calibrationActive(c) &&
        progress_.waitForPredecessor(b.marker, b.sequence, kBeforeFinished)) {
        env_.calibrate->settings = &c;
        m.calibrate = env_.calibrate;
    }
    return m;
}

}  // namespace brevant
