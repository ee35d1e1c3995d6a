#include "core/chain/processing_chain.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "core/chain/stage_runners.h"
#include "core/chain/stage_settings_snapshots.h"
#include "core/core_values.h"
#include "dsp/clip/clip.h"
#include "dsp/dynamics/bs412.h"
#include "dsp/multiband/multiband3.h"
#include "dsp/path/channel_delay.h"
#include "dsp/path/equalizer.h"
#include "dsp/path/output_filter.h"
#include "dsp/path/phase_equalizer.h"
#include "dsp/path/phase_rotation.h"
#include "dsp/path/stereo.h"
#include "dsp/restoration/delossifier.h"
#include "dsp/restoration/fm_hiss.h"
#include "dsp/restoration/pnr.h"
#include "dsp/restoration/rari_du_deri_duda.h"
#include "platform/env/environment.h"
#include "platform/fft/fft.h"
#include "platform/log/assert_log.h"
#include "platform/threads/affinity.h"

namespace brevant {

static_assert(BS412::kBlocksBehind >= kMaxWorkers,
              "the power limiter reads a block every worker count has finished");

namespace {

using O = ChainObject;

StageSettings& requireSettings(const ChainEnvironment& env) {
    if (env.settings == nullptr) throw std::runtime_error("ProcessingChain: no stage settings");
    return *env.settings;
}

}  // namespace

WorkerStages::WorkerStages(const StageSettings& settings, bool withClip, int channels, bool withMultiplex)
    : passLowpass(0, 0, 0, false),
      txLowpass(0, 0, 0, false),
      pre(true, &settings.emphasis1),
      de(false, &settings.emphasis2),
      mpx(withMultiplex) {
    for (size_t i = 0; i < scratch.size(); ++i) scratch[i].allocate(kScratchFloats[i]);
    scratch[0][kScratchFloats[0] - 1] = kScratchMark;
    const size_t own = static_cast<size_t>(std::clamp(channels, 2, kGridColumns));
    const size_t workFloats = (static_cast<size_t>(fft_work_size()) / sizeof(float) + 15) & ~size_t{15};
    for (size_t c = 0; c < own; ++c) {
        columnOwners[c] = std::make_unique<OwnedStageContext>(false);
        columns[c] = columnOwners[c]->context();
    }
    if (own < columns.size()) {
        spareWork.allocate((columns.size() - own) * workFloats);
        for (size_t c = own; c < columns.size(); ++c)
            columns[c].fftWork = spareWork.data() + (c - own) * workFloats;
    }
    if (withClip) makeColumns();
    levelScratch.allocate(static_cast<size_t>(8) * kPlaneStride);
    declipActivity.allocate(static_cast<size_t>(kPlaneStride));
    if (withClip) {
        clip = std::make_unique<Clip>(&settings.clip, Clip::kWorkerJob);
        clip->detachPreclipReaders();
    }
    for (auto& h : hardLimits) h = std::make_unique<HardLimit>(&settings.bassBoost);
    // The limiters only upsample through it: no history buffers.  Blocks of
    // at most 2^12 go up 4 times on channel 0; 16 times on channel 1 only
    // into the multiplex (with its buffers).
    limiterSideFilter = std::make_unique<OutputFilter>(-14, 0, 2, false, true);
    limiterSideFilter->makeChannelResident(0, kMaxBlockExponent + 2);
    if (withMultiplex) limiterSideFilter->makeChannelResident(1, kMaxBlockExponent + 4);
    stereo2 = std::make_unique<Stereo>(&settings.stereo2);
    multipathStereo = std::make_unique<Stereo>(&settings.multipathStereo);
    const int room = std::clamp(channels, 2, Multiband3::kChannels);  // as the multiband stages'
    bandHandover.allocate(static_cast<size_t>(Multiband3::kBands) * room * kPlaneStride);
}

void WorkerStages::makeColumns() {
    if (spareWorkReady) return;
    if (spareWork.data() != nullptr) std::memset(spareWork.data(), 0, spareWork.bytes());
    spareWorkReady = true;
}

ProcessingChain::ProcessingChain(const ChainEnvironment& env, const ChainShape& shape, ChainObject failObject)
    : env_(env),
      shape_(shape),
      progress_(shape.slots, env.handOffTimeoutMs != 0 ? env.handOffTimeoutMs : shape.timeoutMs),
      grid_(std::clamp(shape.workers, 1, kMaxWorkers), *this, shape.gridColumns),
      failObject_(failObject) {
    (void)requireSettings(env_);
    cpus_ = std::max(1, std::min(cpu_count(), CPU_COUNT(&process_cpu_set())));
    // A column whose thread is not awake when the worker's own column is
    // done has its job run by the worker rather than waited for.
    grid_.setStealing(true);
    const auto steps = chainSteps();
    placeOfRow_.assign(steps.size(), -1);
    groupOfRow_.assign(steps.size(), -1);
    int group = -1;
    for (size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].kind == StepKind::Group) group = steps[i].group;
        groupOfRow_[i] = static_cast<int8_t>(group);
        for (int k = 0; k < kPlaced; ++k)
            if (steps[i].kind == StepKind::Step && steps[i].object == kPlacedObjects[k]) {
                placeOfRow_[i] = static_cast<int8_t>(k);
                lastPlaceGroup_[static_cast<size_t>(k)] = group;
            }
        if (steps[i].work == StepWork::MainEntry && mainFrom_ == 0) mainFrom_ = i;
        if (steps[i].kind == StepKind::Step && steps[i].object == O::InputAgc) agcRow_ = i;
        if (steps[i].kind == StepKind::Step && steps[i].object == O::BassAgc) bassAgcRow_ = i;
    }
    defaults_ = std::make_unique<StageSettings>();
    holeFillersOn_ = !shape_.onDemand;
    workerClipsOn_ = !shape_.onDemand && (shape_.absent & kWorkerClipsBit) == 0;
    passClipAllParts_ = !shape_.onDemand;
    passClipPair_ = !shape_.onDemand;
    multiplexOn_ = !shape_.onDemand;
    if (multiplexOn_ && env_.mpx != nullptr && !env_.mpx->makeBuffers())
        throw std::runtime_error("ProcessingChain: the multiplex buffers not created");
    makeObjects();
    if (!shape_.onDemand && (shape_.absent & kPassClipBit) == 0) {
        passClip_ = makeClipWithParts();
        preclipClip_.store(passClip_.get(), std::memory_order_release);
    }
    vruvHighpass_ = std::make_unique<OutputFilter>(0, 0, 0, false);
    workerAllocated(0);
}

ProcessingChain::~ProcessingChain() {
    progress_.stopAll();
    grid_.stop();
}

void ProcessingChain::placeGridRow(int worker) {
    // Instance A keeps a table of its own (none given: every CPU): a place
    // per worker, its auxiliary thread's the same.
    if (env_.affinity == nullptr) return;
    if (shape_.secondInstance) {
        if (shape_.affinityPlace < 0) return;
        for (int c = 1; c < shape_.gridColumns; ++c)
            grid_.setPlacement(worker, c, env_.affinity->at(shape_.affinityPlace + worker).packed());
        return;
    }
    for (int c = 1; c < kGridColumns; ++c)
        grid_.setPlacement(worker, c, env_.affinity->at(kGridColumns * worker + c).packed());
}

void ProcessingChain::workerAllocated(int worker) {
    if (worker < 0 || worker >= grid_.rows() || workers_[static_cast<size_t>(worker)]) return;
    std::lock_guard<std::mutex> lock(ensureMutex_);
    workers_[static_cast<size_t>(worker)] =
        std::make_unique<WorkerStages>(*env_.settings, false, env_.hostChannels, multiplexOn_);
    WorkerStages& made = *workers_[static_cast<size_t>(worker)];
    // The pass clip's parts past the host's channels use the columns past them.
    if (passClipAllParts_) made.makeColumns();
    if (workerClipsOn_) makeWorkerClip(made);
    if (holeFillersOn_) makeHoleFiller(made);
    made.holeRelay = makeHoleFillerRelay();
    placeGridRow(worker);  // before the cells start: they place themselves
    if (!grid_.rowStarted(worker)) grid_.startRow(worker);
}

void ProcessingChain::ensureMultiplex() {
    std::lock_guard<std::mutex> lock(ensureMutex_);
    if (multiplexOn_) return;
    // Until both are made the multiplex step passes its blocks.
    bool made = env_.mpx == nullptr || env_.mpx->makeBuffers();
    for (auto& w : workers_) {
        if (!w) continue;
        // The limiters' channel 1 serves only the multiplex: resident before it runs.
        w->limiterSideFilter->makeChannelResident(1, kMaxBlockExponent + 4);
        made = w->mpx.makeBuffers() && made;
    }
    assertLog(made, "ProcessingChain: the multiplex buffers not created");
    multiplexOn_ = true;
}

void ProcessingChain::makeHoleFiller(WorkerStages& w) {
    if (w.holeFiller) return;
    if (!holeHistory_) {
        holeHistory_ = std::make_unique<HighsHistory>();
        holeHistoryLive_.store(holeHistory_.get(), std::memory_order_release);
    }
    w.holeFiller = std::make_unique<RariDuDeriDuda>(&env_.settings->holeFiller,
                                                    RariDuDeriDuda::kHoleFillerJob, holeHistory_.get());
}

void ProcessingChain::makeWorkerClip(WorkerStages& w) {
    // The final clipper step's clip: its blocks run from part 0, a part per
    // channel (no pair, no alternate output, no composite), so it holds none
    // of the pair's buffers.
    if (!w.clip) {
        w.clip = std::make_unique<Clip>(&env_.settings->clip, Clip::kWorkerJob,
                                        std::clamp(env_.hostChannels, 2, Clip::kParts), 0);
        w.clip->detachPreclipReaders();
    }
}

std::unique_ptr<Clip> ProcessingChain::makeClipWithParts(int parts) const {
    // The pass clip: a part per channel, the AM stereo pair's from part 2
    // and the alternate output's from part 4 on, these made only once asked.
    if (parts <= 0) parts = std::clamp(env_.hostChannels, 1, Clip::kParts) + 4;
    const int made = passClipAllParts_ ? 0 : std::clamp(env_.hostChannels, 2, Clip::kParts);
    auto clip =
        std::make_unique<Clip>(&env_.settings->clip, Clip::kWorkerJob, parts, passClipPair_ ? 1 : 0, made);
    // The pre-clip display reads part 0, once it is attached.
    clip->detachPreclipReaders();
    if (preclipAttached_) clip->parts[0].attachPreclipReader();
    return clip;
}

void ProcessingChain::attachPreclipReader() {
    const std::lock_guard<std::mutex> lock(ensureMutex_);
    if (preclipAttached_) return;
    preclipAttached_ = true;
    if (passClip_) passClip_->parts[0].attachPreclipReader();
}

bool ProcessingChain::hasWorkerStages(int worker) const {
    return worker >= 0 && worker < kMaxWorkers && workers_[static_cast<size_t>(worker)] != nullptr;
}

void ProcessingChain::clearMultibandHistories() {
    // The band compressors belong to the worker in the stage's group.
    for (ResetRequest& r : historyClears_) r.post();
}

void ProcessingChain::prepareDesigns(const StageSettings& settings, float rate, int exponent) {
    for (const auto& [stage, record] :
         {std::pair{O::RavodudUrudezor, &settings.ravodudUrudezor},
          std::pair{O::Multiband3, &settings.multiband3}, std::pair{O::Multiband5, &settings.multiband5}})
        if (object(stage) != nullptr)
            (void)objectAs<Multiband3>(stage).prepareDesign(*record, rate, exponent);
    if (object(O::PhaseEqualizer) != nullptr)
        objectAs<PhaseEqualizer>(O::PhaseEqualizer).prepareDesign(settings.phaseEqualizer, rate);
}

bool ProcessingChain::multicoreSet(const WorkerBlock& b) const {
    return settingsFor(b).chain.multicoreAllowed != 0;
}

bool ProcessingChain::gridColumns(const WorkerBlock& b) const {
    // Each worker in the rotation keeps a CPU busy; a stage's columns beside
    // it pay only while there is one more CPU per worker, else they queue
    // behind the other workers and hold their own block longer.
    return multicoreSet(b) && 2 * std::max(b.workers, 1) <= cpus_;
}

ProcessingChain::BlockSettings ProcessingChain::settingsFor(const WorkerBlock& b) const {
    if (env_.snapshots != nullptr) {
        const ::brevant::BlockSettings* r = env_.snapshots->blockSettings(b);
        const StageSettings* s = env_.snapshots->stageSettings(b);
        if (r != nullptr && s != nullptr) return {*s, r->chain, r->hearSwitch != 0};
    }
    return {*defaults_, defaultSwitches_, false};
}

void ProcessingChain::prepareWorker(WorkerBlock& b) {
    WorkerStages* w = hasWorkerStages(b.worker) ? workers_[static_cast<size_t>(b.worker)].get() : nullptr;
    assertLog(w != nullptr, "ProcessingChain: a worker without its stages");
    if (w == nullptr) return;
    const BlockSettings bs = settingsFor(b);
    // Placements of the worker (entry 0 of its row) and its grid cells, each
    // applied only when it changed; crashed cells get jobs again.
    if (env_.affinity != nullptr && !shape_.secondInstance)
        (void)apply_thread_affinity(w->placement, env_.affinity->at(kGridColumns * b.worker).packed());
    else if (env_.affinity != nullptr && shape_.affinityPlace >= 0)
        (void)apply_thread_affinity(w->placement,
                                    env_.affinity->at(shape_.affinityPlace + b.worker).packed());
    placeGridRow(b.worker);
    grid_.restartCrashedColumns(b.worker, b.channels);
    w->block = ChainBlockState{};
    w->claims.reset(b.pool, failingClaim_.load(std::memory_order_relaxed));
    w->difference.bind(b.processing ? b.processing->length : 0, b.channels, bs.hearSwitch);
    w->pre.settings = &bs.stages.emphasis1;
    w->de.settings = &bs.stages.emphasis2;
    w->noise.seed(kChainNoiseSeed + 0x9E3779B1u * static_cast<uint32_t>(b.number & 32767));
}

void ProcessingChain::storeLabel(WorkerBlock& b, const char* label) {
    if (b.location != nullptr) b.location->store(label, std::memory_order_relaxed);
    if (ChainTrace* t = trace_.load(std::memory_order_acquire)) t->labelStored(b.worker, b.number, label);
}

bool ProcessingChain::heardAndOn(const ChainStep& s, const WorkerBlock& b) const {
    return (s.hear < 0 || settingsFor(b).audible(s.hear)) && gateOn(s, b);
}

namespace {

// Helpers that only claim or release sets of the worker's own pool, or
// copy between the worker's own buffers: they need no place in the order of
// the blocks.
bool ownPoolOnly(StepWork work) {
    return work == StepWork::ClaimIncoming || work == StepWork::ReleaseIncoming ||
           work == StepWork::ClaimOutgoing || work == StepWork::ReleaseCopy || work == StepWork::Interleave ||
           work == StepWork::Deinterleave;
}

}  // namespace

void ProcessingChain::runRows(WorkerBlock& b, size_t from, size_t to) {
    WorkerStages* w = hasWorkerStages(b.worker) ? workers_[static_cast<size_t>(b.worker)].get() : nullptr;
    if (w == nullptr) return;
    const auto steps = chainSteps();
    ChainBlockState& st = w->block;
    // A group is entered (the wait for the previous block, then the post)
    // just before the first work of its steps; a group whose steps do
    // nothing for this block is passed over, so its successor is not woken
    // for it and this block does not wait for it.
    // The wait is charged to the group's own row, the rest to the row
    // that entered it (the last row when the run ends with the entry).
    int pending = ChainProgress::kNone;
    size_t pendingRow = 0;
    if (from == mainFrom_ && from > 0) {
        pending = st.carriedGroup;
        pendingRow = st.carriedRow;
        st.carriedGroup = ChainProgress::kNone;
    }
    size_t i = from;
    const auto enter = [&] {
        if (pending == ChainProgress::kNone) return;
        timers_.mark(b.worker, pendingRow);
        if (!st.passing && !progress_.waitForPredecessor(b.marker, b.sequence, pending)) {
            st.passing = true;
            notePassing(b);
        }
        progress_.postProgress(b.marker, b.sequence, pending);
        timers_.mark(b.worker, std::min(i, to - 1));
        pending = ChainProgress::kNone;
    };
    for (; i < to; ++i) {
        timers_.mark(b.worker, i);
        const ChainStep& s = steps[i];
        if (s.outputPass) {
            enter();
            size_t end = i;
            while (end < to && steps[end].outputPass) ++end;
            outputPasses(b, i, end);
            i = end - 1;
            continue;
        }
        if (s.kind == StepKind::Group) {
            if (s.group == 26 && shape_.secondInstance) {
                enter();
                progress_.finish(b.marker, b.sequence);  // instance A does not wait at the end
                continue;
            }
            pending = s.group;
            pendingRow = i;
            continue;
        }
        if (s.kind == StepKind::Post) {
            enter();
            progress_.postProgress(b.marker, b.sequence, s.group);
            continue;
        }
        if (s.store == LabelStore::Always) storeLabel(b, s.label);
        if (s.kind == StepKind::Helper) {
            if (!ownPoolOnly(s.work) && helperReadsStages(s.work, b)) enter();
            runWork(s.work, b);
            continue;
        }
        if (s.object == O::Delossifier && !present(O::Delossifier)) continue;
        if (s.object == O::Delossifier && !st.passing) {
            // A block that skips the stage passes over its group: the next
            // block that runs it finds the gap.
            if (!deLossifierRuns(s, b, i < mainFrom_ ? st.inputPassing : st.mainPassing)) continue;
            enter();
            if (!st.passing) primeDeLossifier(b);
        }
        if (s.object == O::ChannelDelay && s.built && b.channels >= 2 && !st.passing &&
            !(i < mainFrom_ ? st.inputPassing : st.mainPassing) && !heardAndOn(s, b)) {
            // Off or not heard: the rings go on taking the programme, so that
            // switching the delay on plays nothing from before.
            enter();
            if (!st.passing && b.processing != nullptr && b.chainBlock != nullptr)
                objectAs<ChannelDelay>(O::ChannelDelay).skip(*b.processing, b.chainBlock);
            continue;
        }
        if (st.passing || (i < mainFrom_ ? st.inputPassing : st.mainPassing)) continue;
        if (!heardAndOn(s, b)) continue;
        if (s.store == LabelStore::WhenRun) storeLabel(b, s.label);
        if (!s.built) continue;
        enter();
        if (st.passing) continue;
        if (placeOfRow_[i] >= 0 && !waitForLaterPlace(i, b)) {
            st.passing = true;
            notePassing(b);
            continue;
        }
        ChainTrace* t = trace_.load(std::memory_order_acquire);
        if (t != nullptr) {
            t->stepRuns(b.worker, b.number, s);
            t->stageCall(b, s, false);
        }
        runStage(s, b);
        if (t != nullptr) t->stageCall(b, s, true);
    }
    if (to == mainFrom_ && to > 0) {
        // The group goes on in the main part.
        st.carriedGroup = pending;
        st.carriedRow = pendingRow;
    } else {
        enter();
    }
    timers_.close(b.worker);
}

bool ProcessingChain::agcStepsRun(const WorkerBlock& b) const {
    const ChainBlockState& st = workers_[static_cast<size_t>(b.worker)]->block;
    if (st.passing || st.mainPassing) return false;
    for (const size_t row : {agcRow_, bassAgcRow_}) {
        const ChainStep& s = chainSteps()[row];
        if (s.built && heardAndOn(s, b)) return true;
    }
    return false;
}

bool ProcessingChain::helperReadsStages(StepWork work, const WorkerBlock& b) const {
    const ChainBlockState& st = workers_[static_cast<size_t>(b.worker)]->block;
    const bool runs = !st.passing && !st.mainPassing && b.processing != nullptr;
    switch (work) {
        case StepWork::MainEntry:
        case StepWork::PreAmplifier:
            return false;  // the block's settings and the worker's own state
        case StepWork::IncomingCopy:
            return runs && st.icnOn;
        case StepWork::CopyEqualizerGain:
            return st.icnOn && st.incomingCopy != nullptr && settingsFor(b).chain.equalizerOn && b.processing;
        case StepWork::EmphasisSetup:
            return runs && settingsFor(b).chain.preemphasisActive;
        default:
            return true;
    }
}

void ProcessingChain::runWork(StepWork work, WorkerBlock& b) {
    WorkerStages& w = *workers_[static_cast<size_t>(b.worker)];
    ChainBlockState& st = w.block;
    switch (work) {
        case StepWork::ClaimIncoming:
            st.incoming = w.claims.claim("incoming");
            if (st.incoming == nullptr) st.inputPassing = true;
            break;
        case StepWork::ReleaseIncoming:
            w.claims.release(st.incoming);
            break;
        case StepWork::MainEntry:
            mainEntry(b);
            st.incoming = w.claims.claim("incoming");
            if (st.incoming == nullptr) st.mainPassing = true;
            break;
        case StepWork::ClaimOutgoing:
            if (!st.mainPassing) st.outgoing = w.claims.claim("outgoing");
            break;
        case StepWork::PreAmplifier:
            preAmplify(b);
            break;
        case StepWork::Interleave:
            // Only the AGC steps take the interleaved block: without them
            // the round trip would give back the same block.
            st.interleaved = agcStepsRun(b);
            if (st.interleaved) interleaveBlock(b, false);
            break;
        case StepWork::Deinterleave:
            if (st.interleaved) interleaveBlock(b, true);
            break;
        case StepWork::IncomingCopy:
            makeIncomingCopy(b);
            // The AGC's output becomes the interleave buffer.
            if (st.agcOutput != nullptr) {
                w.claims.release(st.incoming);
                st.incoming = st.agcOutput;
                st.agcOutput = nullptr;
            }
            break;
        case StepWork::CopyEqualizerGain:
            // The gain the equaliser left with the previous block, read in
            // its group before this block's run, as a sequential chain would.
            if (helperReadsStages(work, b)) {
                scalePlanes(st.incomingCopy, 2, b.processing->length,
                            objectAs<Equalizer>(O::Equalizer).maxGain());
            }
            break;
        case StepWork::ReleaseCopy:
            if (st.incomingCopy != nullptr) {
                if (ChainTrace* t = trace_.load(std::memory_order_acquire))
                    t->copyReleased(b, st.incomingCopy);
            }
            w.claims.release(st.incomingCopy);
            break;
        case StepWork::EmphasisSetup:
            emphasisSetup(b);
            break;
        case StepWork::OutputStart:
            outputStart(b);
            break;
        case StepWork::End:
            carryCorrection(b);
            routeOutputs(b);
            w.claims.release(st.outgoing);
            w.claims.release(st.incoming);
            break;
        default:
            break;
    }
}

void ProcessingChain::runStage(const ChainStep& s, WorkerBlock& b) {
    if (b.processing == nullptr || b.context == nullptr || b.chainBlock == nullptr) return;
    // A stage made on demand and not made yet, or one this chain has not.
    if (s.object != O::None && ((kOnDemandObjects | shape_.absent) & objectBit(s.object)) != 0 &&
        object(s.object) == nullptr)
        return;
    const BlockSettings bs = settingsFor(b);
    if (s.kind == StepKind::SubStep && s.object == ChainObject::PhaseRotation)
        lateRotation_->settings = &bs.stages.phaseRotation;
    else
        pointSettings(s.object, bs.stages);
    const StageRunner run = stageRunner(s.object);
    if (run == nullptr) return;
    WorkerStages& w = *workers_[static_cast<size_t>(b.worker)];
    StageCall call{*b.processing, *b.context, bs, b.chainBlock, b.channels, w, w.block.toggle};
    (this->*run)(s, b, call);
    publishDisplays(s.object, bs);
}

const float* ProcessingChain::declipActivity(int worker) const {
    if (!hasWorkerStages(worker)) return nullptr;
    const WorkerStages& w = *workers_[static_cast<size_t>(worker)];
    return w.block.declipActivity ? w.declipActivity.data() : nullptr;
}

Pnr* ProcessingChain::noiseRemover() {
    return static_cast<Pnr*>(object(O::NoiseRemover));
}

int ProcessingChain::phaseEqualizerDelay() const {
    const auto* e = static_cast<const PhaseEqualizer*>(object(O::PhaseEqualizer));
    return e != nullptr ? e->publishedDelay() : 0;
}

int32_t ProcessingChain::displayDelaySamples(const WorkerBlock& b) const {
    const BlockSettings bs = settingsFor(b);
    return bs.chain.delossifierOn != 0 && bs.stages.delossifier.preRingingKiller ? DeLossifier::delaySamples
                                                                                 : 0;
}

BS412* ProcessingChain::bs412Limiter() {
    return static_cast<BS412*>(object(O::Bs412));
}

FmHiss* ProcessingChain::fmHissStage() {
    return static_cast<FmHiss*>(object(O::FmHiss));
}

void ProcessingChain::interleaveBlock(WorkerBlock& b, bool back) {
    WorkerStages& w = *workers_[static_cast<size_t>(b.worker)];
    const ChainBlockState& st = w.block;
    if (st.passing || st.mainPassing || st.incoming == nullptr || b.processing == nullptr ||
        b.chainBlock == nullptr || b.channels < 1)
        return;
    const int frames = std::min(b.processing->length, kPlaneStride);
    for (int c = 0; c < 2; ++c) {
        float* x = b.chainBlock + static_cast<size_t>(kPlaneStride) * std::min(c, b.channels - 1);
        float* y = st.incoming + c;
        if (!back) {
            for (int i = 0; i < frames; ++i) y[2 * i] = x[i];
        } else if (c < b.channels) {
            for (int i = 0; i < frames; ++i) x[i] = y[2 * i];
        }
    }
}

void ProcessingChain::mainEntry(WorkerBlock& b) {
    const BlockSettings bs = settingsFor(b);
    const ChainSettings& c = bs.chain;
    const OutputFilterSettings& of = bs.stages.outputFilter;
    ChainBlockState& st = workers_[static_cast<size_t>(b.worker)]->block;
    st.twoOutputs = hasTwoOutputs(c.outputSelection, c.compositeClipActive);
    twoOutputsFlag_.store(st.twoOutputs, std::memory_order_relaxed);
    const OutputLowpass lp = outputLowpassFor(of, c.bandpassOn, c.fmOn, c.amOnly, st.twoOutputs);
    st.lowpassHz = lp.hz;
    st.lowpassActive = lp.active;
    const int w = std::clamp(b.worker, 0, ChainSettings::kWorkers - 1);
    const bool icnStages = c.multiband2On || c.multiband3On || c.multiband5On || c.bassProtectionOn ||
                           c.bassBoostOn || (c.agcOn && bs.stages.inputAgc.bands > 1);
    // Instance A never keeps the incoming copy: its fill disables it for both workers.
    st.icnOn = !shape_.secondInstance && !c.icnDisabled[w] && icnStages && c.blockExponent[w] >= 11;
}

void ProcessingChain::preAmplify(WorkerBlock& b) {
    WorkerStages& w = *workers_[static_cast<size_t>(b.worker)];
    if (w.block.passing || w.block.mainPassing || b.processing == nullptr || b.chainBlock == nullptr) return;
    const float gain = settingsFor(b).chain.preAmplifierGain;
    const int frames = b.processing->length;
    const int ch = b.channels;
    // The noise of a stretch of frames first, then each channel: the same
    // values as sample by sample, in loops the compiler vectorises.
    constexpr int kStretch = 256;
    alignas(64) float noise[kStretch];
    for (int at = 0; at < frames; at += kStretch) {
        const int n = std::min(kStretch, frames - at);
        w.noise.fill(noise, n, kPreAmplifierNoise);
        for (int c = 0; c < ch; ++c) {
            float* x = b.chainBlock + static_cast<size_t>(kPlaneStride) * c + at;
            for (int i = 0; i < n; ++i) x[i] = x[i] * gain + noise[i];
        }
    }
}

ChainOutputs ProcessingChain::runProcessingChain(WorkerBlock& b) {
    runRows(b, mainFrom_, chainSteps().size());
    if (!hasWorkerStages(b.worker)) return {};
    const ChainBlockState& st = workers_[static_cast<size_t>(b.worker)]->block;
    return {st.mainAlternate, st.secondOutput};
}

void ProcessingChain::outputPasses(WorkerBlock& b, size_t from, size_t to) {
    WorkerStages& w = *workers_[static_cast<size_t>(b.worker)];
    const ChainBlockState& st = w.block;
    if (!st.passing && !st.mainPassing && b.processing != nullptr) {
        const bool audible = settingsFor(b).audible(24);
        const int passes = !audible ? 0 : st.twoOutputs ? 2 : 1;
        const auto steps = chainSteps();
        for (int p = 0; p < passes; ++p)
            for (size_t i = from; i < to; ++i) {
                timers_.mark(b.worker, i);
                runPassRow(steps[i], b, p);
            }
    }
    displayLimiter_.store(nullptr, std::memory_order_release);
    displayClip_.store(nullptr, std::memory_order_release);
}

namespace {

// A slot's places: (sequence + bias) x 2^24 + one byte per placed object.
constexpr int64_t kPlaceBias = 2 * ChainProgress::kMaxSlots;

}  // namespace

int ProcessingChain::placeBefore(const WorkerBlock& b, int k) const {
    const int64_t v =
        places_[static_cast<size_t>(progress_.previous(b.marker))].load(std::memory_order_acquire);
    // Unknown (the block before did not note its places): its last possible one.
    if ((v >> 24) != b.sequence - 1 + kPlaceBias) return lastPlaceGroup_[static_cast<size_t>(k)];
    return static_cast<int>((v >> (8 * k)) & 0xff);
}

void ProcessingChain::notePlaces(const WorkerBlock& b) {
    if (!hasWorkerStages(b.worker) || b.marker < 0 || b.marker >= ChainProgress::kMaxSlots) return;
    const auto steps = chainSteps();
    std::array<int, kPlaced> group;
    group.fill(-1);
    for (size_t i = 0; i < steps.size(); ++i)
        if (placeOfRow_[i] >= 0 && steps[i].built && heardAndOn(steps[i], b))
            group[static_cast<size_t>(placeOfRow_[i])] = groupOfRow_[i];
    // An object this block does not use (off, or after the step heard)
    // keeps the place of the block before: a later block at an earlier
    // place must still wait for that one.
    int64_t v = (b.sequence + kPlaceBias) << 24;
    for (int k = 0; k < kPlaced; ++k) {
        const int g = group[static_cast<size_t>(k)];
        v |= static_cast<int64_t>(g >= 0 ? g : placeBefore(b, k)) << (8 * k);
    }
    places_[static_cast<size_t>(b.marker)].store(v, std::memory_order_release);
}

void ProcessingChain::notePassing(const WorkerBlock& b) {
    if (b.marker < 0 || b.marker >= ChainProgress::kMaxSlots) return;
    std::atomic<int64_t>& slot = places_[static_cast<size_t>(b.marker)];
    int64_t v = slot.load(std::memory_order_relaxed);
    if ((v >> 24) != b.sequence + kPlaceBias) return;
    for (int k = 0; k < kPlaced; ++k) {
        const int64_t before = placeBefore(b, k);
        if (before > ((v >> (8 * k)) & 0xff)) v = (v & ~(int64_t{0xff} << (8 * k))) | (before << (8 * k));
    }
    slot.store(v, std::memory_order_release);
}

bool ProcessingChain::waitForLaterPlace(size_t row, const WorkerBlock& b) {
    // The block before may pass meanwhile and raise its note (notePassing)
    // before it posts on: looked at again after each wait.
    for (int waited = -1;;) {
        const int later = placeBefore(b, placeOfRow_[row]);
        if (later <= groupOfRow_[row] || later <= waited) return true;
        if (!progress_.waitForPredecessor(b.marker, b.sequence, later, true)) return false;
        waited = later;
    }
}

void ProcessingChain::runInputChain(WorkerBlock& b) {
    notePlaces(b);
    // The applying passes of a two-pass loudness run take the block as it
    // came in (the groups still keep the block order).
    if ((settingsFor(b).chain.r128PassMode & 1) == 0 && hasWorkerStages(b.worker))
        workers_[static_cast<size_t>(b.worker)]->block.inputPassing = true;
    runRows(b, 0, mainFrom_);
}

void ProcessingChain::chainFinished(WorkerBlock& b) {
    if (!hasWorkerStages(b.worker)) return;
    if (ChainTrace* t = trace_.load(std::memory_order_acquire)) t->chainEnds(b);
    const int left = workers_[static_cast<size_t>(b.worker)]->claims.releaseAll();
    if (left > 0) unbalanced_.fetch_add(left, std::memory_order_relaxed);
}

void ProcessingChain::blockFinished(WorkerBlock& b) {
    if (!shape_.secondInstance) progress_.finish(b.marker, b.sequence);  // instance A finished at group 26
}

void ProcessingChain::blockAbandoned(WorkerBlock& b) {
    if (hasWorkerStages(b.worker)) (void)workers_[static_cast<size_t>(b.worker)]->claims.releaseAll();
    (void)progress_.waitForPredecessor(b.marker, b.sequence, 26);
    progress_.finish(b.marker, b.sequence);
}

void ProcessingChain::stopRequested() {
    progress_.stopAll();
    grid_.requestStop();
}

bool ProcessingChain::stop_threads() {
    progress_.stopAll();
    grid_.stop();
    return true;
}

ChainFactory processingChainFactory(int gridColumns) {
    return [gridColumns](const ChainEnvironment& env) -> std::unique_ptr<CoreChain> {
        ChainShape shape = ChainShape::instanceB();
        shape.onDemand = true;
        shape.gridColumns = gridColumns;
        return std::make_unique<ProcessingChain>(env, shape);
    };
}

ChainFactory lowLatencyChainFactory() {
    return [](const ChainEnvironment& env) -> std::unique_ptr<CoreChain> {
        ChainShape shape = ChainShape::lowLatency();
        shape.onDemand = true;
        return std::make_unique<ProcessingChain>(env, shape);
    };
}

}  // namespace brevant
