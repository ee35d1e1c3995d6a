#include "core/chain/processing_chain.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "core/chain/final_clipper.h"
#include "core/chain/stage_settings_snapshots.h"
#include "core/core_values.h"
#include "core/soundcard_set.h"
#include "dsp/clip/bass_protection.h"
#include "dsp/clip/clip.h"
#include "dsp/dynamics/agc_bass.h"
#include "dsp/dynamics/agc_multiband.h"
#include "dsp/dynamics/bs412.h"
#include "dsp/dynamics/compressor.h"
#include "dsp/dynamics/compressor2.h"
#include "dsp/dynamics/deesser.h"
#include "dsp/dynamics/singleband.h"
#include "dsp/mpx/calibrate.h"
#include "dsp/mpx/mpx.h"
#include "dsp/mpx/rds_data.h"
#include "dsp/multiband/multiband2.h"
#include "dsp/multiband/multiband3.h"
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
#include "dsp/path/vezo_ruva.h"
#include "dsp/restoration/declip.h"
#include "dsp/restoration/declipper_wrapper.h"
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

// `channels` planes of a block (kPlaneStride apart) times g.
void scalePlanes(float* planes, int channels, int frames, float g) {
    for (int ch = 0; ch < channels; ++ch) {
        float* x = planes + static_cast<size_t>(kPlaneStride) * ch;
        for (int i = 0; i < frames; ++i) x[i] *= g;
    }
}

std::unique_ptr<Audio> makeObject(int n, StageSettings& s) {
    switch (n) {
        case 1:
            return std::make_unique<Emphasis>(false, &s.emphasis3);
        case 2:
            return std::make_unique<Pnr>(&s.noiseRemover, false);
        case 3:
            return std::make_unique<Declip>(&s.declip);
        case 4:
        case 6:
            return std::make_unique<DeclipperWrapper>();
        case 5:
            return std::make_unique<Declip>(&s.dequantizer);
        case 7:
            return std::make_unique<DeLossifier>(&s.delossifier);
        case 11:
            return std::make_unique<FmHiss>(&s.fmHiss);
        case 8:
        case 9:
            return std::make_unique<OutputFilterIIR>(&s.iirFilter);
        case 10:
            return std::make_unique<PhaseRotationIIR>(&s.phaseRotationIir);
        case 13:
            return std::make_unique<PhaseRotation>(&s.phaseRotation);
        case 14:
        case 15:
        case 36:
        case 37:
            // Each chain filter keeps its own record, written before each run.
            return std::make_unique<OutputFilter>(0, 0, 0, false);
        case 16: {
            auto f = std::make_unique<OutputFilter>(0, 0, 0, false);
            f->settings = &s.outputFilter2;
            return f;
        }
        case 20:
            return std::make_unique<StereoDelay>(&s.stereoDelay);
        case 21:
            return std::make_unique<ChannelDelay>(&s.channelDelay);
        case 23:
            return std::make_unique<AgcMultiband>(&s.inputAgc);
        case 24:
            return std::make_unique<AgcBass>(&s.bassAgc);
        case 25:
            return std::make_unique<PhaseEqualizer>(&s.phaseEqualizer);
        case 26:
            return std::make_unique<Compressor>(&s.compressorB);
        case 27:
            return std::make_unique<Compressor2>(&s.compressorB2);
        case 28:
            return std::make_unique<Equalizer>(&s.equalizer);
        case 41:
            return std::make_unique<Compressor>(&s.compressorA);
        case 42:
            return std::make_unique<Compressor2>(&s.compressorA2);
        case 44:
        case 45:
        case 46:
            return std::make_unique<Emphasis>(true, &s.emphasis1);
        case 47:
        case 48:
        case 49:
        case 50:
        case 51:
            return std::make_unique<Emphasis>(false, &s.emphasis2);
        case 39:
            return std::make_unique<SinglebandFinalAgc>(&s.finalAgc);
        case 40:
            return std::make_unique<Singleband>(&s.singleband);
        case 43:
            return std::make_unique<ImprovedLoudnessDistortionProtection>(&s.bassProtection);
        case 52:
            return std::make_unique<AgcDeesser>(&s.agcDeesser);
        case 53:
            return std::make_unique<SmartDeesser>(&s.smartDeesser);
        case 54:
            return std::make_unique<FinalClipper>(&s.finalLimiter);
        case 38:
            return std::make_unique<BS412>(&s.bs412);
        case 12:
            return std::make_unique<Multiband2Gate7>(&s.noiseGate);
        case 31:
            return std::make_unique<Multiband2Gate7>(&s.highsGate);
        case 32:
            return std::make_unique<Multiband2Compressor10>(&s.multiband10);
        case 35:
            return std::make_unique<BassBoost>(&s.bassBoost);
        case 22:
            return std::make_unique<Multiband3>(true, &s.ravodudUrudezor, 20);
        case 33:
            return std::make_unique<Multiband3>(false, &s.multiband3, 30);
        case 34:
            return std::make_unique<Multiband3>(false, &s.multiband5, 60);
        case 19:
            return std::make_unique<StereoBoostWrapper>(&s.stereoBoost);
        case 29:
            return std::make_unique<VezoRuva>(&s.trueBass);
        case 17:
            return std::make_unique<Stereo>(&s.stereo);
        case 18:
            return std::make_unique<Stereo>(&s.stereo2);
        case 55:
        case 56:
            return std::make_unique<Clip>(&s.clip, Clip::kChainJob);
        default:
            return nullptr;
    }
}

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

// A stage's settings pointer to `block`, of the pointer's own type.
template <class Stage>
void point(Audio& a, const void* block) {
    auto& stage = static_cast<Stage&>(a);
    stage.settings = static_cast<decltype(stage.settings)>(block);
}

StageSettings& requireSettings(const ChainEnvironment& env) {
    if (env.settings == nullptr) throw std::runtime_error("ProcessingChain: no stage settings");
    return *env.settings;
}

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

// Multiplies g by the make-up and output gains the block's post-AGC
// compressors and second singleband compressor give, from the block's own
// settings (a stage's last prepared value may already be the next block's).
void applyCompressorMakeups(const ChainSettings& c, const StageSettings& st, float& g) {
    if (c.postAgcCompressor2On && st.compressorB2.band != nullptr)
        g *= Compressor2::makeupFor(st.compressorB2) * st.compressorB2.band->outputGain;
    if (c.postAgcCompressorOn && st.compressorB.band != nullptr)
        g *= Compressor::makeupFor(*st.compressorB.band) * st.compressorB.band->outputGain;
    if (c.singleband2On && st.compressorA.band != nullptr)
        g *= Compressor::makeupFor(*st.compressorA.band) * st.compressorA.band->outputGain;
}

}  // namespace

WorkerStages::WorkerStages(const StageSettings& settings)
    : passLowpass(0, 0, 0, false),
      txLowpass(0, 0, 0, false),
      pre(true, &settings.emphasis1),
      de(false, &settings.emphasis2) {
    for (size_t i = 0; i < scratch.size(); ++i) scratch[i].allocate(kScratchFloats[i]);
    scratch[0][kScratchFloats[0] - 1] = kScratchMark;
    for (size_t c = 0; c < columns.size(); ++c) {
        columnOwners[c] = std::make_unique<OwnedStageContext>(false);
        columns[c] = columnOwners[c]->context();
    }
    levelScratch.allocate(static_cast<size_t>(8) * kPlaneStride);
    declipActivity.allocate(static_cast<size_t>(kPlaneStride));
    clip = std::make_unique<Clip>(&settings.clip, Clip::kWorkerJob);
    for (auto& h : hardLimits) h = std::make_unique<HardLimit>(&settings.bassBoost);
    limiterSideFilter = std::make_unique<OutputFilter>(14, 0, 2, false);
    stereo2 = std::make_unique<Stereo>(&settings.stereo2);
    multipathStereo = std::make_unique<Stereo>(&settings.multipathStereo);
    bandHandover.allocate(static_cast<size_t>(Multiband3::kBands) * Multiband3::kChannels * kPlaneStride);
}

ProcessingChain::ProcessingChain(const ChainEnvironment& env, const ChainShape& shape, int failObject)
    : env_(env),
      shape_(shape),
      progress_(shape.slots, env.handOffTimeoutMs != 0 ? env.handOffTimeoutMs : shape.timeoutMs),
      grid_(std::clamp(shape.workers, 1, kMaxWorkers), *this) {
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
        if (steps[i].kind == StepKind::Step && steps[i].object == 23) agcRow_ = i;
        if (steps[i].kind == StepKind::Step && steps[i].object == 24) bassAgcRow_ = i;
    }
    defaults_ = std::make_unique<StageSettings>();
    makeObjects(failObject);
    lateRotation_ = std::make_unique<PhaseRotation>(&env_.settings->phaseRotation);
    iirRotation_ = std::make_unique<PhaseRotation>(&env_.settings->phaseRotation);
    vruvHighpass_ = std::make_unique<OutputFilter>(0, 0, 0, false);
    workerAllocated(0);
}

ProcessingChain::~ProcessingChain() {
    progress_.stopAll();
    grid_.stop();
}

void ProcessingChain::makeObjects(int failObject) {
    StageSettings& s = *env_.settings;
    for (const ChainObject& o : chainObjects()) {
        if (!o.exists) continue;
        std::unique_ptr<Audio> made;
        try {
            if (o.number == 30 && o.number != failObject)
                made = std::make_unique<RariDuDeriDuda>(&s.absoluteHighs, RariDuDeriDuda::kAbsoluteHighsJob,
                                                        absoluteHistory_.get());
            else if (o.number != failObject)
                made = makeObject(o.number, s);
        } catch (const std::bad_alloc&) {
        }
        if (!made)
            throw std::runtime_error("ProcessingChain: stage " + std::to_string(o.number) + " (" +
                                     o.stageClass + ") not created");
        objects_[static_cast<size_t>(o.number)] = std::move(made);
    }
}

void ProcessingChain::pointSettings(int n, const StageSettings& s) {
    if (n < 1 || n > kChainObjects || !objects_[static_cast<size_t>(n)]) return;
    const ChainObject& o = chainObjects()[static_cast<size_t>(n - 1)];
    if (o.block == nullptr) return;  // a filter with its own record
    Audio& a = *objects_[static_cast<size_t>(n)];
    const void* block = o.block(s);
    switch (n) {
        case 1:
        case 44:
        case 45:
        case 46:
        case 47:
        case 48:
        case 49:
        case 50:
        case 51:
            point<Emphasis>(a, block);
            break;
        case 8:
        case 9:
            point<OutputFilterIIR>(a, block);
            break;
        case 10:
            point<PhaseRotationIIR>(a, block);
            break;
        case 13:
            point<PhaseRotation>(a, block);
            break;
        case 20:
            point<StereoDelay>(a, block);
            break;
        case 17:
        case 18:
            point<Stereo>(a, block);
            break;
        case 29:
            point<VezoRuva>(a, block);
            break;
        case 21:
            point<ChannelDelay>(a, block);
            break;
        case 25:
            point<PhaseEqualizer>(a, block);
            break;
        case 7:
            point<DeLossifier>(a, block);
            break;
        case 11:
            point<FmHiss>(a, block);
            break;
        case 28:
            point<Equalizer>(a, block);
            break;
        case 54:
            point<FinalClipper>(a, block);
            break;
        default:
            break;
    }
}

void ProcessingChain::placeGridRow(int worker) {
    // Instance A keeps a table of its own (none given: every CPU).
    if (env_.affinity == nullptr || shape_.secondInstance) return;
    for (int c = 1; c < kGridColumns; ++c)
        grid_.setPlacement(worker, c, env_.affinity->at(kGridColumns * worker + c).packed());
}

void ProcessingChain::workerAllocated(int worker) {
    if (worker < 0 || worker >= grid_.rows() || workers_[static_cast<size_t>(worker)]) return;
    workers_[static_cast<size_t>(worker)] = std::make_unique<WorkerStages>(*env_.settings);
    WorkerStages& made = *workers_[static_cast<size_t>(worker)];
    made.holeFiller = std::make_unique<RariDuDeriDuda>(&env_.settings->holeFiller,
                                                       RariDuDeriDuda::kHoleFillerJob, holeHistory_.get());
    made.holeRelay = std::make_unique<HoleFillerRelay>();
    placeGridRow(worker);  // before the cells start: they place themselves
    if (!grid_.rowStarted(worker)) grid_.startRow(worker);
}

bool ProcessingChain::hasWorkerStages(int worker) const {
    return worker >= 0 && worker < kMaxWorkers && workers_[static_cast<size_t>(worker)] != nullptr;
}

bool ProcessingChain::runGridJob(int code, int row, int column) {
    switch (code) {
        case Declip::kDeclipJob:
            static_cast<Declip&>(*objects_[3]).processChannel(column);
            return true;
        case Declip::kDequantizeJob:
            static_cast<Declip&>(*objects_[5]).processChannel(column);
            return true;
        case Clip::kWorkerJob:
            if (!hasWorkerStages(row)) return false;
            workers_[static_cast<size_t>(row)]->clip->processChannel(column);
            return true;
        case Clip::kChainChannelJob:
            static_cast<Clip&>(*objects_[56]).processChainChannel(column);
            return true;
        case Clip2Ch::kJob:
            if (!hasWorkerStages(row)) return false;
            workers_[static_cast<size_t>(row)]->clip->twoChannel.runCommand(column);
            return true;
        case 20 + Multiband3::kSplitJob:
        case 30 + Multiband3::kSplitJob:
        case 60 + Multiband3::kSplitJob:
        case 20 + Multiband3::kGainJob:
        case 30 + Multiband3::kGainJob:
        case 60 + Multiband3::kGainJob: {
            const int object = code < 30 ? 22 : code < 60 ? 33 : 34;
            auto& mb = static_cast<Multiband3&>(*objects_[static_cast<size_t>(object)]);
            if (code % 10 == Multiband3::kSplitJob)
                mb.processChannel(column);
            else
                mb.runBandCompressors(column);
            return true;
        }
        case RariDuDeriDuda::kAbsoluteHighsJob:
            static_cast<RariDuDeriDuda&>(*objects_[30]).processChannel(column);
            return true;
        case RariDuDeriDuda::kHoleFillerJob:
            if (!hasWorkerStages(row)) return false;
            workers_[static_cast<size_t>(row)]->holeFiller->processChannel(column);
            return true;
        default:
            return false;
    }
}

void ProcessingChain::clearMultibandHistories() {
    // The band compressors belong to the worker in the stage's group.
    for (ResetRequest& r : historyClears_) r.post();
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

bool ProcessingChain::gateOn(const ChainStep& s, const WorkerBlock& b) const {
    const BlockSettings bs = settingsFor(b);
    const ChainSettings& c = bs.chain;
    const ChainBlockState& st = workers_[static_cast<size_t>(b.worker)]->block;
    const bool filterOn = st.lowpassActive && st.lowpassHz < 100000.0f;
    const bool postFilter = filterOn && c.postFilterHighpassOn && c.postFilterOn;
    const bool postFilterEarly = c.singlebandOn && !c.bassProtectionOn;
    switch (s.object) {
        case 29:
            return c.bassHighsEffectsOn && s.code[4] - '0' == c.trueBassPlace;
        case 56:
            return st.icnOn;
        case 14:
            return c.lowpassBeforeProcessing && !bs.stages.outputFilter.lowpassDifference;
        case 15:
            return filterOn;
        case 36:
            return postFilter && postFilterEarly;
        case 37:
            return postFilter && !postFilterEarly;
        case 4:
            if (!bs.stages.declip.enabled) return false;
            break;
        case 2:
            // PN before the declipper, PN2 after the dequantizer.
            if ((std::string_view(s.code) == "PN2") != (c.noiseReductionLate != 0)) return false;
            break;
        case 7:
            if (!bs.stages.delossifier.preRingingKiller) return false;
            break;
        case 39:
            if (!c.singlebandRmsMode) return false;
            break;
        case 40:
            if (c.singlebandRmsMode) return false;
            break;
        case 52:
        case 53:
            // A limit of 199999 or more turns the de-esser off.
            if (!c.advancedClipperOn || !(bs.stages.agcDeesser.limit < 199999.0f)) return false;
            if ((s.object == 53) != (c.fmPreemphasisOn != 0)) return false;
            break;
        case 54:
            return bs.stages.finalLimiter.enabled;
        case 0:
            if (s.perWorker == PerWorker::TrebleRestore && !bs.stages.holeFiller.enabled) return false;
            break;
        case 30:
            // The step the "Before multibands" choice names.
            return c.bassHighsEffectsOn && bs.stages.absoluteHighs.enabled &&
                   std::clamp(bs.stages.absoluteHighs.position, 0, 2) == s.code[4] - '0';
        case 17:
        case 18:
        case 20:
        case 21:
        case 12:
        case 19:
        case 32:
        case 35:
            // The stereo delay, the channel delay and the stereo band stages need two channels.
            if (b.channels < 2) return false;
            break;
        default:
            break;
    }
    return s.gate != nullptr && c.*s.gate != 0;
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
        if (s.object == 7 && !st.passing) {
            // A block that skips the stage passes over its group: the next
            // block that runs it finds the gap.
            if (!deLossifierRuns(s, b, i < mainFrom_ ? st.inputPassing : st.mainPassing)) continue;
            enter();
            if (!st.passing) primeDeLossifier(b);
        }
        if (s.object == 21 && s.built && b.channels >= 2 && !st.passing &&
            !(i < mainFrom_ ? st.inputPassing : st.mainPassing) && !heardAndOn(s, b)) {
            // Off or not heard: the rings go on taking the programme, so that
            // switching the delay on plays nothing from before.
            enter();
            if (!st.passing && b.processing != nullptr && b.chainBlock != nullptr)
                static_cast<ChannelDelay&>(*objects_[21]).skip(*b.processing, b.chainBlock);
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
                            static_cast<Equalizer&>(*objects_[28]).maxGain());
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
    const BlockDesc& desc = *b.processing;
    const StageContext& ctx = *b.context;
    const BlockSettings bs = settingsFor(b);
    float* block = b.chainBlock;
    const int ch = b.channels;
    WorkerStages& w = *workers_[static_cast<size_t>(b.worker)];
    const ChainBlockState& st = w.block;
    bool& toggle = w.block.toggle;
    if (s.kind == StepKind::SubStep && s.object == 13)
        lateRotation_->settings = &bs.stages.phaseRotation;
    else
        pointSettings(s.object, bs.stages);
    switch (s.object) {
        case 8: {
            auto& iir = static_cast<OutputFilterIIR&>(*objects_[8]);
            if (!w.difference.storeInput(w.claims, block, bs.stages.outputFilter.highpassDifference)) break;
            iir.cutoff_hz = bs.stages.outputFilter.highpassHz;
            iir.process(desc, block, ch, toggle);
            w.difference.apply(w.claims, block, 1.0f);
            break;
        }
        case 10:
            // The rotation the design follows: its own, so that it never
            // rebuilds the one step PR ETC applies to an earlier block.
            iirRotation_->settings = &bs.stages.phaseRotation;
            static_cast<PhaseRotationIIR&>(*objects_[10])
                .process(ctx, desc, block, ch, *iirRotation_, toggle);
            break;
        case 13: {
            // The late rotation has its own response (region 22), so it never
            // rebuilds the early one's while a later block uses it.
            auto& rotation =
                s.kind == StepKind::SubStep ? *lateRotation_ : static_cast<PhaseRotation&>(*objects_[13]);
            rotation.sampleRate = desc.rate;
            rotation.setBlockBits(desc.exponent);
            rotation.updateResponse();
            rotation.applyFrequencyResponse(ctx, block, ch, toggle);
            break;
        }
        case 14:
            runFilter(static_cast<OutputFilter&>(*objects_[14]), b, std::max(16000.0f, st.lowpassHz + 250.0f),
                      false);
            break;
        case 15: {
            const OutputFilterSettings& of = bs.stages.outputFilter;
            const bool lpf = of.lowpassDifference;
            const bool hpf = of.highpassDifference && bs.chain.bandpassOn && bs.chain.postFilterLinear;
            if (!w.difference.storeInput(w.claims, block, lpf || hpf)) break;
            const bool highpass = bs.chain.bandpassOn && bs.chain.postFilterLinear && (hpf || !(lpf || hpf));
            runFilter(static_cast<OutputFilter&>(*objects_[15]), b, hpf && !lpf ? 100000.0f : st.lowpassHz,
                      highpass);
            w.difference.apply(w.claims, block, 1.0f);
            break;
        }
        case 36:
        case 37: {
            const HighpassEdge edge{bs.chain.postFilterLinear != 0, bs.chain.postFilterReduceArtifacts != 0};
            runFilter(static_cast<OutputFilter&>(*objects_[static_cast<size_t>(s.object)]), b,
                      st.lowpassHz + 500.0f, bs.chain.postFilterHighpassOn && bs.chain.postFilterOn, &edge);
            break;
        }
        case 20: {
            if (!w.difference.storeInput(w.claims, block, bs.stages.stereoDelay.difference)) break;
            auto& delay = static_cast<StereoDelay&>(*objects_[20]);
            // After blocks that skipped the step the delay line holds older
            // programme: it restarts from silence.
            if (stereoDelayBlock_ != b.sequence - 1) delay.skip();
            stereoDelayBlock_ = b.sequence;
            delay.process(ctx, desc, block);
            w.difference.apply(w.claims, block, 1.0f);
            break;
        }
        case 21:
            static_cast<ChannelDelay&>(*objects_[21]).process(desc, block);
            break;
        case 7:
            static_cast<DeLossifier&>(*objects_[7])
                .process(ctx, desc, block, ch, &toggle, bs.stages.delossifier.difference);
            break;
        case 11:
            runFmHiss(b);
            break;
        case 4: {
            auto& wrapper = static_cast<DeclipperWrapper&>(*objects_[4]);
            auto& declip = static_cast<Declip&>(*objects_[3]);
            declip.declipSettings = &bs.stages.declip;
            wrapper.useAuxiliaryThreads = gridColumns(b);
            // The switch record carries no window option, so the block keeps
            // the framework's window.
            wrapper.rewindowInput = false;
            wrapper.inputAlreadyChanged = w.block.inputChanged;
            wrapper.process(ctx, w.columns.data(), &grid_, b.worker, desc, w.levelScratch.data(), block,
                            declip, ch);
            w.block.toggle = false;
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
            break;
        }
        case 2:
            runNoiseRemover(s, b);
            break;
        case 6: {
            // The dequantizer: as the declipper, the block's changed state
            // passed on and left as it is.
            auto& wrapper = static_cast<DeclipperWrapper&>(*objects_[6]);
            auto& dequantizer = static_cast<Declip&>(*objects_[5]);
            dequantizer.dequantizerSettings = &bs.stages.dequantizer;
            wrapper.useAuxiliaryThreads = gridColumns(b);
            wrapper.rewindowInput = false;
            wrapper.inputAlreadyChanged = w.block.inputChanged;
            wrapper.process(ctx, w.columns.data(), &grid_, b.worker, desc, w.levelScratch.data(), block,
                            dequantizer, ch);
            w.block.toggle = false;
            break;
        }
        case 1:
            if (bs.chain.deemphasisAnalysisMode >= 0)
                static_cast<Emphasis&>(*objects_[1]).process(ctx, desc, block, block, ch, toggle);
            break;
        case 25:
            static_cast<PhaseEqualizer&>(*objects_[25]).process(ctx, desc, block, ch, toggle);
            break;
        case 28:
            static_cast<Equalizer&>(*objects_[28]).process(ctx, desc, block, ch, toggle);
            break;
        case 23:
            runInputAgc(b);
            break;
        case 27:
        case 42:
            runCompressor2(s.object, b);
            break;
        case 26:
        case 41: {
            auto& comp = static_cast<Compressor&>(*objects_[static_cast<size_t>(s.object)]);
            const CompressorBandSettings& cs = s.object == 26 ? bs.stages.compressorB : bs.stages.compressorA;
            if (cs.band == nullptr) break;
            comp.settings = &cs;
            if (s.object == 26) comp.thresholdScale = bs.stages.inputAgc.heldTarget();
            if (!w.difference.storeInput(w.claims, block, cs.band->differenceMonitor)) break;
            comp.process(ctx, desc, block, ch, toggle);
            const float makeup = s.object == 26 ? Compressor::makeupFor(*cs.band) : 1.0f;
            w.difference.apply(w.claims, block, makeup * cs.band->outputGain);
            break;
        }
        case 12: {
            // The gate subtracts its estimate; "Difference" lets the estimate through.
            auto& gate = static_cast<Multiband2Gate7&>(*objects_[12]);
            gate.settings = &bs.stages.noiseGate;
            gate.prepareBlock(ctx, desc);
            gate.process(block, !bs.stages.noiseGate.outputDifference);
            toggle = false;
            break;
        }
        case 22:
        case 33:
        case 34:
            runMultiband3(s.object, b);
            break;
        case 32: {
            auto& mb = static_cast<Multiband2Compressor10&>(*objects_[32]);
            mb.settings = &bs.stages.multiband10;
            mb.prepareBlock(ctx, desc);
            mb.process(block, bs.stages.multiband10.outputDifference);
            break;
        }
        case 29:
            runVezoRuva(b);
            break;
        case 17:
        case 18: {
            // The first object boosts only when the second does not follow.
            const ChainSettings& c = bs.chain;
            const bool second = s.object == 18;
            const bool hear = bs.stages.stereo.imageDifference && (second || !c.stereoSecondOn);
            if (!w.difference.storeInput(w.claims, block, hear)) break;
            const bool boost = c.stereoImageActive && (second || !c.stereoSecondOn);
            static_cast<Stereo&>(*objects_[static_cast<size_t>(s.object)])
                .process(ctx, desc, block, boost, toggle, 0);
            w.difference.apply(w.claims, block, 1.0f);
            break;
        }
        case 19: {
            auto& wrapper = static_cast<StereoBoostWrapper&>(*objects_[19]);
            wrapper.settings = &bs.stages.stereoBoost;
            wrapper.foldBands(bs.stages.multiband10);
            wrapper.process(ctx, desc, block);
            break;
        }
        case 54: {
            auto& clipper = static_cast<FinalClipper&>(*objects_[54]);
            const FinalClipperSettings& fs = bs.stages.finalLimiter;
            clipper.settings = &fs;
            clipper.bs412On = bs.chain.bs412On;
            clipper.advancedClipperOn = bs.chain.advancedClipperOn;
            clipper.finalClipperFlag = bs.chain.finalClipperFlag;
            if (!w.difference.storeInput(w.claims, block, fs.difference)) break;
            clipper.process(desc, block, ch, toggle);
            // Without the advanced clipper the worker's clip runs its plain pass.
            if (!bs.chain.advancedClipperOn) runWorkerClip(b, block, block, false, false, true);
            w.difference.apply(w.claims, block, clipper.outputGain);
            break;
        }
        case 38: {
            if (std::string_view(s.code) == "412-1") {
                runBs412(b);
                break;
            }
            auto& limiter = static_cast<BS412&>(*objects_[38]);
            limiter.settings = &bs.stages.bs412;
            limiter.reference = bs.stages.bs412.referenceLevel;
            limiter.blockNumber = b.number;
            limiter.limitMpxPowerPlanar(desc, block,
                                        block + static_cast<size_t>(kPlaneStride) * (ch > 1 ? 1 : 0));
            break;
        }
        case 35: {
            // The clip level is absolute, or relative to the level the
            // ten-band compressor lets its lowest bands reach.
            auto& boost = static_cast<BassBoost&>(*objects_[35]);
            const BassBoostConfig& cfg = bs.stages.bassBoost;
            const auto& level = bs.stages.multiband10.bandLevel;
            const float reference =
                cfg.relative && bs.chain.multiband2On ? level[1] + level[2] + 0.5f * level[3] : 32768.0f;
            boost.settings = &cfg;
            boost.clip_level = cfg.clipLevel * reference;
            boost.difference_active = w.difference.enabled();
            boost.processPlanar(ctx, desc, block);
            break;
        }
        case 56: {
            // The block held below the copy taken at ICN1, which the frame
            // limiter overwrites; the copy is released right after.
            if (st.incomingCopy == nullptr) break;
            auto& clip = static_cast<Clip&>(*objects_[56]);
            clip.settings = &bs.stages.clip;
            ClipGridRow row(grid_, b.worker, gridColumns(b));
            clip.process(w.columns.data(), nullptr, desc, w.levelScratch.data(), block, st.incomingCopy,
                         false, 1.125f, 1.25f, &row);
            break;
        }
        case 24:
            runBassAgc(b);
            break;
        case 39:
        case 40:
            runSingleband(b, s.object);
            break;
        case 52:
        case 53:
            runDeesser(b, s.object);
            break;
        case 43:
            runBassProtection(b);
            break;
        case 0:
            if (s.perWorker == PerWorker::TrebleRestore) runHoleFiller(b);
            break;
        case 30:
            runRariDuDeriDuda(s, b);
            break;
        default:
            break;
    }
}

// Steps PN and PN2: the noise remover in the difference hook, then the
// first chain clip holding its result below a copy of the block.
void ProcessingChain::runNoiseRemover(const ChainStep& s, WorkerBlock& b) {
    WorkerStages& w = *workers_[static_cast<size_t>(b.worker)];
    const BlockSettings bs = settingsFor(b);
    const BlockDesc& desc = *b.processing;
    float* block = b.chainBlock;
    const int ch = b.channels;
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
        auto& pnr = static_cast<Pnr&>(*objects_[2]);
        pnr.settings = &ps;
        pnr.process(*b.context, desc, w.levelScratch.data(), block, ch, w.block.toggle);
        if (copy != nullptr && objects_[55]) {
            auto& clip = static_cast<Clip&>(*objects_[55]);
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

// Step AG2: the bass AGC on the interleave buffer, with the main AGC's
// target, channel separation and ratio.
void ProcessingChain::runBassAgc(WorkerBlock& b) {
    WorkerStages& w = *workers_[static_cast<size_t>(b.worker)];
    ChainBlockState& st = w.block;
    if (st.incoming == nullptr) return;
    const BlockSettings bs = settingsFor(b);
    const AgcMultibandSettings& as = bs.stages.inputAgc;
    auto& bass = static_cast<AgcBass&>(*objects_[24]);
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

namespace {

// The group of step 412-2.
constexpr int kPowerLimitGroup = 23;

}  // namespace

// Step 412-1 on the interleaved block, with the chain's emphasis pair of
// the power limiter.
void ProcessingChain::runBs412(WorkerBlock& b) {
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
    auto& limiter = static_cast<BS412&>(*objects_[38]);
    limiter.settings = &bs.stages.bs412;
    limiter.deEsserOn = c.bs412PreemphasisFlag;
    auto& pre = static_cast<Emphasis&>(*objects_[46]);
    auto& de = static_cast<Emphasis&>(*objects_[51]);
    pointSettings(46, bs.stages);
    pointSettings(51, bs.stages);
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

// Step SB1: one of the two single-band styles on the interleaved block, in
// the stage's difference hook.
void ProcessingChain::runSingleband(WorkerBlock& b, int object) {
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
    if (object == 39) {
        auto& agc = static_cast<SinglebandFinalAgc&>(*objects_[39]);
        agc.settings = &bs.stages.finalAgc;
        agc.process(*b.context, desc, w.levelScratch.data(), st.incoming, st.incoming, st.incoming, n);
    } else {
        auto& follower = static_cast<Singleband&>(*objects_[40]);
        follower.settings = &sb;
        follower.process(desc, st.incoming, n);
        gain = sb.maxVolume;
    }
    interleaveBlock(b, true);
    w.difference.apply(w.claims, b.chainBlock, gain);
}

// Step ILDP: the bass protection from the interleave buffer into a new
// set, which becomes the interleave buffer.
void ProcessingChain::runBassProtection(WorkerBlock& b) {
    WorkerStages& w = *workers_[static_cast<size_t>(b.worker)];
    ChainBlockState& st = w.block;
    if (st.incoming == nullptr || b.chainBlock == nullptr) return;
    const BlockSettings bs = settingsFor(b);
    float* out = w.claims.claim("bass_protection_out");
    if (out == nullptr) return;
    auto& ildp = static_cast<ImprovedLoudnessDistortionProtection&>(*objects_[43]);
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

// Step ES: the smart de-esser with FM pre-emphasis, else the AGC de-esser,
// whose result becomes the interleave buffer.
void ProcessingChain::runDeesser(WorkerBlock& b, int object) {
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
        if (object == 53) {
            auto& smart = static_cast<SmartDeesser&>(*objects_[53]);
            // Its own filter: the streaming end's (48) may be in use by an
            // earlier block on another worker.
            auto& de = static_cast<Emphasis&>(*objects_[49]);
            pointSettings(49, bs.stages);  // the block's de-emphasis settings, not the live ones
            EmphasisOptions o = st.deMain;
            o.nonPhaseLinear = 0;
            o.applyTo(de);
            smart.settings = &bs.stages.smartDeesser;
            smart.levelDivisor = c.clipperDriveOffset;
            smart.levelNumerator = std::max(1.0f, bs.stages.agcDeesser.limit);
            smart.process(*b.context, desc, spectrum, st.incoming, de);
        } else {
            auto& deesser = static_cast<AgcDeesser&>(*objects_[52]);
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

const float* ProcessingChain::declipActivity(int worker) const {
    if (!hasWorkerStages(worker)) return nullptr;
    const WorkerStages& w = *workers_[static_cast<size_t>(worker)];
    return w.block.declipActivity ? w.declipActivity.data() : nullptr;
}

Pnr* ProcessingChain::noiseRemover() {
    return static_cast<Pnr*>(objects_[2].get());
}

int ProcessingChain::phaseEqualizerDelay() const {
    const auto* e = static_cast<const PhaseEqualizer*>(objects_[25].get());
    return e != nullptr ? e->publishedDelay() : 0;
}

int32_t ProcessingChain::displayDelaySamples(const WorkerBlock& b) const {
    const BlockSettings bs = settingsFor(b);
    return bs.chain.delossifierOn != 0 && bs.stages.delossifier.preRingingKiller ? DeLossifier::delaySamples
                                                                                 : 0;
}

BS412* ProcessingChain::bs412Limiter() {
    return objects_.size() > 38 ? static_cast<BS412*>(objects_[38].get()) : nullptr;
}

// Step DL runs the pre-ringing killer only while the chain's switch, the
// Hear guard and its own switch let it; after a block that skipped it the
// stage runs unprimed, so its rings restart from silence rather than
// replaying audio from before the gap.
bool ProcessingChain::deLossifierRuns(const ChainStep& s, const WorkerBlock& b, bool passing) const {
    return !passing && heardAndOn(s, b);
}

void ProcessingChain::primeDeLossifier(const WorkerBlock& b) {
    if (deLossifierBlock_ != b.sequence - 1) static_cast<DeLossifier&>(*objects_[7]).clearPrimed();
    deLossifierBlock_ = b.sequence;
}

// Step FH: the first two channels interleaved into "incoming", the stage
// (which may hand back another set of the pool in its place), and back.
void ProcessingChain::runFmHiss(WorkerBlock& b) {
    WorkerStages& w = *workers_[static_cast<size_t>(b.worker)];
    ChainBlockState& st = w.block;
    if (st.incoming == nullptr || b.processing == nullptr || b.context == nullptr) return;
    const BlockSettings bs = settingsFor(b);
    interleaveBlock(b, false);
    auto& hiss = static_cast<FmHiss&>(*objects_[11]);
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

// Step AG: drive, the power bands, the matrix conversion both ways and the
// band AGCs into "incoming_dualband_out".
void ProcessingChain::runInputAgc(WorkerBlock& b) {
    WorkerStages& w = *workers_[static_cast<size_t>(b.worker)];
    ChainBlockState& st = w.block;
    const BlockSettings bs = settingsFor(b);
    const AgcMultibandSettings& as = bs.stages.inputAgc;
    auto& agc = static_cast<AgcMultiband&>(*objects_[23]);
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

void ProcessingChain::runCompressor2(int object, WorkerBlock& b) {
    const BlockSettings bs = settingsFor(b);
    WorkerStages& w = *workers_[static_cast<size_t>(b.worker)];
    auto& comp = static_cast<Compressor2&>(*objects_[static_cast<size_t>(object)]);
    const bool postAgc = object == 27;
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

void ProcessingChain::runMultiband3(int object, WorkerBlock& b) {
    const BlockSettings bs = settingsFor(b);
    WorkerStages& w = *workers_[static_cast<size_t>(b.worker)];
    auto& mb = static_cast<Multiband3&>(*objects_[static_cast<size_t>(object)]);
    const Multiband3Settings& ms = object == 22   ? bs.stages.ravodudUrudezor
                                   : object == 33 ? bs.stages.multiband3
                                                  : bs.stages.multiband5;
    mb.settings = &ms;
    if (historyClears_[object == 22 ? 0 : object == 33 ? 1 : 2].take()) mb.clearCompressorHistories();
    mb.writeBack = object == 22   ? &env_.settings->ravodudUrudezor
                   : object == 33 ? &env_.settings->multiband3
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
    float* outputBands = object == 33 && handover ? w.bandHandover.data() : nullptr;
    float* inputBands = object == 34 && handover ? w.bandHandover.data() : nullptr;
    uint8_t toggle = w.block.toggle ? 1 : 0;
    if (object == 22) {
        mb.differenceListening = ms.differenceListening;
        if (!w.difference.storeInput(w.claims, b.chainBlock, ms.differenceListening != 0)) return;
    }
    mb.process(w.columns.data(), &grid_, b.worker, true, toggle, *b.processing, b.chainBlock, b.channels,
               inputBands, outputBands);
    w.block.toggle = toggle != 0;
    if (object == 22) w.difference.apply(w.claims, b.chainBlock, 1.0f);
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
    const auto* agc = static_cast<const AgcMultiband*>(objects_[23].get());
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
    for (int object : {33, 34}) {
        if (!(object == 33 ? c.multiband3On : c.multiband5On)) continue;
        const Multiband3Settings& ms = object == 33 ? bs.stages.multiband3 : bs.stages.multiband5;
        const auto& mb = static_cast<const Multiband3&>(*objects_[static_cast<size_t>(object)]);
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

void ProcessingChain::mainEntry(WorkerBlock& b) {
    const BlockSettings bs = settingsFor(b);
    const ChainSettings& c = bs.chain;
    const OutputFilterSettings& of = bs.stages.outputFilter;
    ChainBlockState& st = workers_[static_cast<size_t>(b.worker)]->block;
    st.twoOutputs = hasTwoOutputs(c.outputSelection, c.compositeClipActive);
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
    if (!c.preemphasisActive || st.passing || st.mainPassing || b.processing == nullptr) return;
    auto& pre = static_cast<Emphasis&>(*objects_[44]);
    pointSettings(44, bs.stages);
    st.preMain.applyTo(pre);
    pre.process(*b.context, *b.processing, b.chainBlock, b.chainBlock, b.channels, st.toggle);
}

void ProcessingChain::routeOutputs(WorkerBlock& b) {
    ChainBlockState& st = workers_[static_cast<size_t>(b.worker)]->block;
    if (st.passing || st.mainPassing || b.processing == nullptr || b.spareBlock == nullptr ||
        b.chainOutput == nullptr)
        return;
    const BlockSettings bs = settingsFor(b);
    const ChainSettings& c = bs.chain;
    const int frames = b.processing->length;
    pointSettings(47, bs.stages);
    auto copy = [&](const float* from, float* to) {
        for (int ch = 0; ch < b.channels; ++ch) {
            const size_t at = static_cast<size_t>(kPlaneStride) * ch;
            std::copy(from + at, from + at + frames, to + at);
        }
    };
    auto& de = static_cast<Emphasis&>(*objects_[47]);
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
        auto& end = static_cast<Emphasis&>(*objects_[48]);
        pointSettings(48, bs.stages);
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

void ProcessingChain::outputStart(WorkerBlock& b) {
    ChainBlockState& st = workers_[static_cast<size_t>(b.worker)]->block;
    if (st.passing || st.mainPassing || b.processing == nullptr || b.spareBlock == nullptr) return;
    st.mainAlternate = st.twoOutputs;
    twoOutputsFlag_.store(st.twoOutputs, std::memory_order_relaxed);
    if (!st.twoOutputs) return;
    for (int c = 0; c < b.channels; ++c) {
        const size_t at = static_cast<size_t>(kPlaneStride) * c;
        std::copy(b.chainBlock + at, b.chainBlock + at + b.processing->length, b.spareBlock + at);
    }
    const BlockSettings bs = settingsFor(b);
    if (!bs.chain.preemphasisActive || bs.chain.outputSelection != 6) return;
    // The streaming copy: without the main pre-emphasis, with its own when
    // it has one (the end takes only that out again).
    auto run = [&](int object, const EmphasisOptions& o) {
        auto& e = static_cast<Emphasis&>(*objects_[static_cast<size_t>(object)]);
        pointSettings(object, bs.stages);
        o.applyTo(e);
        e.process(*b.context, *b.processing, b.spareBlock, b.spareBlock, b.channels, st.toggle);
    };
    run(50, st.streamDe);
    if (st.streamPre.customTimeConstant != 0) {
        run(45, st.streamPre);
        st.streamEmphasisApplied = true;
    }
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
    Clip& clip = *w.clip;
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
    Clip& clip = *w.clip;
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
        h.asymmetryRan = w.clip && w.clip->clip2ChRan && bs.stages.clip.allowLrAsymmetry ? 1 : 0;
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
        MultiplexAssembler* mpx = first && b.multiplexSwitches[0] ? &w.mpx : nullptr;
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

void ProcessingChain::runVezoRuva(WorkerBlock& b) {
    WorkerStages& w = *workers_[static_cast<size_t>(b.worker)];
    ChainBlockState& st = w.block;
    const BlockSettings bs = settingsFor(b);
    const ChainSettings& c = bs.chain;
    auto& stage = static_cast<VezoRuva&>(*objects_[29]);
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
        // The input high-pass of step II, when it runs.
        const float d = c.highpassIirOn && bs.audible(21) ? bs.stages.outputFilter.highpassHz : 0.0f;
        auto& iir = static_cast<OutputFilterIIR&>(*objects_[9]);
        pointSettings(9, bs.stages);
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
    if (!b.multiplexSwitches[0] || b.processingMpx == nullptr || b.processingMpx->length > Mpx::kMaxLength) {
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
    if (hasWorkerStages(b.worker) && env_.mpx != nullptr && b.multiplexSwitches[0]) {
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

void ProcessingChain::runHoleFiller(WorkerBlock& b) {
    WorkerStages& w = *workers_[static_cast<size_t>(b.worker)];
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

void ProcessingChain::runRariDuDeriDuda(const ChainStep&, WorkerBlock& b) {
    WorkerStages& w = *workers_[static_cast<size_t>(b.worker)];
    ChainBlockState& st = w.block;
    const BlockSettings bs = settingsFor(b);
    const BlockDesc& desc = *b.processing;
    const RariDuDeriDudaSettings& zs = bs.stages.absoluteHighs;
    auto& zv = static_cast<RariDuDeriDuda&>(*objects_[30]);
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
    if (gate) {
        // The gate works on the added signal alone.
        planes([&](size_t i) { block[i] -= original[i]; });
        auto& g = static_cast<Multiband2Gate7&>(*objects_[31]);
        g.settings = &bs.stages.highsGate;
        g.prepareBlock(*b.context, desc);
        g.process(block, true);
        if (!listen) planes([&](size_t i) { block[i] += original[i]; });
    }
    if (original != nullptr) w.claims.release(original);
}

ChainFactory processingChainFactory() {
    return [](const ChainEnvironment& env) -> std::unique_ptr<CoreChain> {
        return std::make_unique<ProcessingChain>(env);
    };
}

}  // namespace brevant
