// ProcessingChain: the chain the core's frameworks run on their workers.
// It walks the step table (chain_steps.h) for each block: the input part
// up to group 10, the main part and the output section; steps whose stage
// is not built pass the block unchanged.  Groups order consecutive blocks
// through the progress ring (chain_progress.h); every wait is bounded.
//
// Construction walks the chain's objects in order and makes those whose
// class exists; a stage that cannot be made fails the construction
// (std::runtime_error naming it).  With ChainShape::onDemand the largest
// (kOnDemandObjects, the workers' hole fillers and clippers) wait for
// ensureStages, which the host calls on the settings thread before it
// publishes a record that can switch them on; a step whose stage is not
// made passes the block.  The worker stages of worker 0 are made here, the
// others when the framework allocates the worker (the settings thread),
// never on the audio path.  The chain owns the auxiliary grid.
//
// Settings: every step reads the stage settings and the switch record
// through settingsFor(block), one place: the copy and the record the block's
// tag names (StageSettingsSnapshots).  A stage's settings pointer is pointed
// at the block's copy in the stage's own step, so the ordered groups hand it
// from block to block.  A block without a record (tag -1) runs with every
// switch off on the chain's default settings.
//
// Threads: the ChainRunner calls on the workers, each for its own block;
// workerAllocated on the settings thread; stop_threads on the owner's
// thread after the frameworks stopped.
//
// Files: processing_chain.cpp holds the walk (the rows, the groups and
// their hand-over, the chain's own work, the placed objects' waits, the
// output passes' order); chain_objects.cpp the objects (ChainObject,
// chain_object.h): their factory, settings pointers, step gates, grid jobs
// and the table from an object to its steps' runner.  The runners, by
// family: run_restoration.cpp, run_dynamics.cpp, run_path.cpp (filters,
// phase, emphasis, stereo, delays, EQ), run_clip.cpp (the clips, the output
// passes' rows, the bass harmonics) and run_multiplex.cpp (the multiplex
// step, calibration, BS.412).
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "core/chain/chain_progress.h"
#include "core/chain/chain_steps.h"
#include "core/chain/stage_tracks.h"
#include "core/chain/step_timers.h"
#include "core/chain/worker_stages.h"
#include "core/core_chain.h"
#include "core/reset_request.h"
#include "dsp/path/output_filter.h"
#include "dsp/path/phase_rotation.h"
#include "engine/framework/framework.h"
#include "engine/framework/worker_grid.h"
#include "engine/stage/audio.h"

namespace brevant {

class Declip;

// The stand-alone program's workers: the worker and one auxiliary thread.
constexpr int kStandaloneGridColumns = 2;

// Instance B: seven workers on an eight-slot ring; instance A: two on three.
struct ChainShape {
    // The stage objects the low-latency chain leaves out (the chain clips,
    // the workers' clips and the output passes' clip among them).
    static constexpr ObjectSet kLowLatencyAbsent =
        objectBit(ChainObject::Delossifier) | objectBit(ChainObject::PhaseRotationIir) |
        objectBit(ChainObject::PhaseRotation) | objectBit(ChainObject::BassBoost) |
        objectBit(ChainObject::PostFilterEarly) | objectBit(ChainObject::PostFilterLate) |
        objectBit(ChainObject::Bs412) | objectBit(ChainObject::BassProtection) |
        objectBit(ChainObject::FinalClipper) | objectBit(ChainObject::NoiseClip) |
        objectBit(ChainObject::IncomingClip) | kWorkerClipsBit | kPassClipBit | kPassClipPartsBit |
        kPassClipPairBit | kBs412HistoryBit;

    int workers = kMaxWorkers;
    int slots = 8;
    bool secondInstance = false;
    int timeoutMs = 2000;  // the hand-off time-out (unless the environment gives one)
    // The objects of kOnDemandObjects are made by ensureStages, not at
    // construction (the core's chain; tests build every object).
    bool onDemand = false;
    // Threads per worker's grid row, the worker's own included
    // (1..kGridColumns); a stage's columns past them run on the worker.
    int gridColumns = kGridColumns;
    // Objects (objectBit, and the clip bits) this chain never makes, not
    // even on demand: the steps that use them pass the block.
    ObjectSet absent = ObjectSet{};
    // Instance A: the affinity table's place of worker 0 (the next worker's
    // follows); -1: every CPU.
    int affinityPlace = -1;

    static ChainShape instanceB() { return {}; }
    static ChainShape instanceA() { return {2, 3, true, 2000}; }
    // The stand-alone program's monitoring chain (instance A, two columns).
    static ChainShape lowLatency() {
        ChainShape s = instanceA();
        s.gridColumns = kStandaloneGridColumns;
        s.absent = kLowLatencyAbsent;
        s.affinityPlace = 56;  // the table's low-latency workers
        return s;
    }
};

// Test hooks, called on the worker threads.
class ChainTrace {
public:
    virtual ~ChainTrace() = default;
    // A label was stored in the worker's location text.
    virtual void labelStored(int /*worker*/, int64_t /*block*/, const char* /*label*/) {}
    // Before every step's stage call (a slow worker can sleep here).
    virtual void stepRuns(int /*worker*/, int64_t /*block*/, const ChainStep&) {}
    // Around a step's stage call, with the block as it is before and after.
    virtual void stageCall(const WorkerBlock&, const ChainStep&, bool /*done*/) {}
    // An output pass row runs on `buffer` (the block or the alternate output).
    virtual void passRow(const WorkerBlock&, const ChainStep&, int /*pass*/, const float* /*buffer*/) {}
    // The block's chain is done, before the chain gives back what it holds.
    virtual void chainEnds(const WorkerBlock&) {}
    // The incoming copy (two planes) before it is given back.
    virtual void copyReleased(const WorkerBlock&, const float* /*copy*/) {}
};

class ProcessingChain : public CoreChain, private GridJobs {
public:
    // `failObject` (tests): that object is not made, as if it could not be.
    explicit ProcessingChain(const ChainEnvironment& env, const ChainShape& shape = ChainShape::instanceB(),
                             ChainObject failObject = ChainObject::None);
    // The largest objects, which a run whose settings never reach them does
    // not make: each built by ensureStages before its switch can be on (the
    // BS.412 limiter is always made, its history on demand).
    // A step whose object is missing passes the block.
    static constexpr ObjectSet kOnDemandObjects =
        objectBit(ChainObject::NoiseClip) | objectBit(ChainObject::Declip) |
        objectBit(ChainObject::Dequantizer) | objectBit(ChainObject::RavodudUrudezor) |
        objectBit(ChainObject::Multiband3) | objectBit(ChainObject::Multiband5) |
        objectBit(ChainObject::IncomingClip) | objectBit(ChainObject::AbsoluteHighs) |
        objectBit(ChainObject::HighsGate) | objectBit(ChainObject::PhaseEqualizer) |
        objectBit(ChainObject::NoiseGate) | objectBit(ChainObject::Multiband10) |
        objectBit(ChainObject::CompressorA) | objectBit(ChainObject::CompressorA2) |
        objectBit(ChainObject::CompressorB2) | objectBit(ChainObject::PhaseRotation) |
        objectBit(ChainObject::PhaseRotationIir) | objectBit(ChainObject::IirHighpass) | kHoleFillersBit |
        kWorkerClipsBit | kPassClipBit | kPassClipPartsBit | kPassClipPairBit | kBs412HistoryBit |
        kMultiband3FirstKindBit | kMultiband5FirstKindBit | kMultibandBandsBits;
    ~ProcessingChain() override;
    ProcessingChain(const ProcessingChain&) = delete;
    ProcessingChain& operator=(const ProcessingChain&) = delete;

    // ---- ChainRunner ---------------------------------------------------------
    void workerAllocated(int worker) override;
    void prepareWorker(WorkerBlock& b) override;
    void runInputChain(WorkerBlock& b) override;
    ChainOutputs runProcessingChain(WorkerBlock& b) override;
    void runMultiplexStep(WorkerBlock& b) override;
    void chainFinished(WorkerBlock& b) override;
    MonitorRequest monitorOutput(WorkerBlock& b) override;
    void blockFinished(WorkerBlock& b) override;
    void blockAbandoned(WorkerBlock& b) override;
    void stopRequested() override;

    // ---- CoreChain -------------------------------------------------------------
    bool stop_threads() override;
    void setAgcStartGain(float g) override { agcStartGain_.store(g, std::memory_order_release); }
    // The multiband stages' band compressors forget their histories (a menu
    // preset), any thread: each stage clears them in its own group at its
    // next block.
    void clearMultibandHistories() override;
    void prepareDesigns(const StageSettings& settings, float rate, int exponent) override;
    BS412* bs412Limiter() override;
    FmHiss* fmHissStage() override;
    const float* declipActivity(int worker) const override;
    Pnr* noiseRemover() override;
    int phaseEqualizerDelay() const override;
    int64_t passedBlocks() const override { return progress_.timeouts(); }
    float vezoRuvaHighpass() const override { return vezoRuvaHighpass_.load(std::memory_order_relaxed); }
    void ensureStages(ObjectSet objects) override;
    void ensureMultiplex() override;
    // The pre-ringing killer's delay while its chain switch and its own
    // switch are on for the block, else 0.
    int32_t displayDelaySamples(const WorkerBlock& b) const override;
    // The stage tracks (stage_tracks.cpp), on the host's audio thread.
    void appendStageTracks(HistorySet& history, float tick) override;
    // Any thread: the steps object `o` has run so far (0: it never ran).
    int64_t displayRuns(ChainObject o) const;

    // The settings a block's steps read.
    struct BlockSettings {
        const StageSettings& stages;
        const ChainSettings& chain;
        bool hearSwitch;  // "Enable Hear and Difference buttons"
        // Whether the step at Hear position n is heard.
        bool audible(int n) const { return !(hearSwitch && stages.hear.selected < n); }
    };
    BlockSettings settingsFor(const WorkerBlock& b) const;
    // The block's multicore setting: it picks the clipper's split form
    // (other bits), whose jobs then run on the columns or on the caller.
    bool multicoreSet(const WorkerBlock& b) const;
    // The block's stages hand channels to their grid columns: multicore
    // processing allowed, and the CPUs the process runs on leave one for a
    // column beside every worker in the rotation.  The bits are the same
    // either way.
    bool gridColumns(const WorkerBlock& b) const;

    // ---- state, tests -------------------------------------------------------------
    const ChainShape& shape() const { return shape_; }
    const ChainProgress& progress() const { return progress_; }
    WorkerGrid& grid() { return grid_; }
    bool hasWorkerStages(int worker) const;
    // The chain's table of present stages: `o` is made (now or on demand).
    bool present(ChainObject o) const { return (shape_.absent & objectBit(o)) == 0; }
    // The output passes' clipper is made (with the chain, or kPassClipBit asked).
    bool hasPassClip() const { return passClip_ != nullptr; }
    // Its channel parts made so far (0 without the clip).
    int passClipParts() const { return passClip_ ? passClip_->partsMade() : 0; }
    // Its two-channel pair's buffers are made.
    bool passClipPair() const { return passClip_ && passClip_->twoChannel.hasBuffers(); }
    // Sound-card output slot 0 plays the monitor output (enabled and allowed).
    bool slotZeroActive() const;
    WorkerStages* workerStages(int worker) { return workers_[static_cast<size_t>(worker)].get(); }
    Audio* object(ChainObject o) const { return live_[objectIndex(o)].load(std::memory_order_acquire); }
    // Sets still held by a block at its end (released then); should stay 0.
    int64_t unbalancedClaims() const { return unbalanced_.load(std::memory_order_relaxed); }
    void setTrace(ChainTrace* trace) { trace_.store(trace, std::memory_order_release); }
    // Tests: every block's claim of index `n` fails (-1: none).
    void setFailingClaim(int n) { failingClaim_.store(n, std::memory_order_relaxed); }
    // Chain-wide values for outside readers.
    bool twoOutputs() const override { return twoOutputsFlag_.load(std::memory_order_relaxed); }
    bool nonPhaseLinearDeemphasis() const override { return nonPhaseLinear_.load(std::memory_order_relaxed); }
    float limiterMix() const { return limiterMix_.load(std::memory_order_relaxed); }
    const void* displayLimiter() const { return displayLimiter_.load(std::memory_order_acquire); }
    const void* displayClip() const { return displayClip_.load(std::memory_order_acquire); }
    // The output passes' clip as the pre-clip display reads it (null: not made).
    Clip* preclipClip() const { return preclipClip_.load(std::memory_order_acquire); }
    // The pre-clip display's reader: until it attaches (once, off the audio
    // path) no clip of the chain gathers or publishes its pre-clip record;
    // from then on the pass clip's part 0 does, made before or after.
    void attachPreclipReader();
    // The workers' hole fillers' shared history once the first is made (the
    // spectrum displays).
    HighsHistory* holeFillerHistory() const { return holeHistoryLive_.load(std::memory_order_acquire); }
    // The per-step timers (off until enabled): one row per step of the
    // table, then the multiplex step's.
    StepTimers& stepTimers() { return timers_; }
    static size_t multiplexTimerRow() { return chainSteps().size(); }

private:
    // What a step's stage call works on: the block's parts (runStage checked
    // they are there), its settings and the worker's stages.
    struct StageCall {
        const BlockDesc& desc;
        const StageContext& ctx;
        const BlockSettings bs;
        float* block;
        int ch;
        WorkerStages& w;
        bool& toggle;  // the block's
    };
    // The runner of a step's object (chain_objects.cpp); null: none.
    using StageFn = void(const ChainStep&, WorkerBlock&, StageCall&);
    using StageRunner = StageFn ProcessingChain::*;
    static StageRunner stageRunner(ChainObject o);
    template <class Stage>
    Stage& objectAs(ChainObject o) const {
        return static_cast<Stage&>(*object(o));
    }

    // ---- chain_objects.cpp ----
    bool runGridJob(int code, int row, int column) override;
    void makeObjects();
    // Makes object row `o` (null: it could not be made).
    std::unique_ptr<Audio> makeRow(const ChainObjectRow& o);
    // Points object o's settings at its block of `s`.
    void pointSettings(ChainObject o, const StageSettings& s);
    bool gateOn(const ChainStep& s, const WorkerBlock& b) const;

    // ---- stage_tracks.cpp ----
    // After step object `o` ran on a block: its plain display fields into
    // displays_ (the worker, in the step's group).
    void publishDisplays(ChainObject o, const BlockSettings& bs);

    // ---- processing_chain.cpp: the walk ----
    // The grid cells of a worker's row, from the affinity table: entry
    // 8 worker + column.
    void placeGridRow(int worker);
    void runRows(WorkerBlock& b, size_t from, size_t to);
    void storeLabel(WorkerBlock& b, const char* label);
    // The step is heard (at or before the Hear position) and switched on for the block.
    bool heardAndOn(const ChainStep& s, const WorkerBlock& b) const;
    void runWork(StepWork work, WorkerBlock& b);
    // Step AG or AG2 runs on the block (they take it interleaved).
    bool agcStepsRun(const WorkerBlock& b) const;
    // The helper reads a stage that the blocks share (it then runs in its
    // group); false when it has nothing to do for the block.
    bool helperReadsStages(StepWork work, const WorkerBlock& b) const;
    void runStage(const ChainStep& s, WorkerBlock& b);
    void preAmplify(WorkerBlock& b);
    void mainEntry(WorkerBlock& b);
    void interleaveBlock(WorkerBlock& b, bool back);
    // The output passes over the rows [from, to) of the table.
    void outputPasses(WorkerBlock& b, size_t from, size_t to);
    // The stage objects that serve more than one place in the chain, the
    // place chosen by each block's settings: at its start a block notes the
    // last group it uses each in (one it does not use, off or after the step
    // heard: its predecessor's note), and a block at an earlier place than its
    // predecessor's note waits (inside its group) until the predecessor left
    // that group.  False when the wait timed out.
    void notePlaces(const WorkerBlock& b);
    // A block that passes from here on uses none of the placed objects it
    // has not reached: each note is raised to its predecessor's, so that a
    // later block at an earlier place still waits for the one before it.
    void notePassing(const WorkerBlock& b);
    bool waitForLaterPlace(size_t row, const WorkerBlock& b);
    // The group the block before `b` noted for placed object k.
    int placeBefore(const WorkerBlock& b, int k) const;

    // ---- run_restoration.cpp ----
    StageFn runDeclip, runDequantizer;
    // The declipper and the dequantizer: `stage` in its wrapper.
    void runDeclipperWrapper(ChainObject wrapperObject, Declip& stage, WorkerBlock& b, StageCall& call);
    StageFn runNoiseRemover;
    bool deLossifierRuns(const ChainStep& s, const WorkerBlock& b, bool passing) const;
    // In group 6, before the stage runs on the block: unprimed unless it ran
    // on the block before.
    void primeDeLossifier(const WorkerBlock& b);
    StageFn runDelossifier, runFmHiss, runNoiseGate;
    // The worker's own stage of a step (object None): the spectral hole
    // filler after the delossifier.
    StageFn runWorkerStage;
    void runHoleFiller(WorkerBlock& b);
    // The absolute highs of steps ZVEV0-2.
    StageFn runAbsoluteHighs;

    // ---- run_dynamics.cpp ----
    // runCompressor: steps AG-C and SB2; runCompressor2: AG-C2 and ICN2;
    // runMultiband3: ND, MB3 and its second stage.
    StageFn runInputAgc, runBassAgc, runCompressor, runCompressor2, runMultiband10, runMultiband3,
        runSingleband, runDeesser, runBassProtection;
    // Step ICN1: the incoming copy and its factor.
    void makeIncomingCopy(WorkerBlock& b);

    // ---- run_path.cpp ----
    StageFn runDeemphasisAnalysis, runIirHighpass, runPhaseRotationIir, runPhaseRotation;
    // On the block, and on the incoming copy when it is kept.  The post
    // filters also set the high-pass edge: the exact form when linear, one
    // bin lower with "avoid artifacts".
    struct HighpassEdge {
        bool exact = false, below = true;
    };
    void runFilter(OutputFilter& f, WorkerBlock& b, float cutoffHz, bool highpass,
                   const HighpassEdge* edge = nullptr);
    StageFn runLowpassBefore, runLowpass, runPostFilter, runStereo, runStereoBoost, runStereoDelay,
        runChannelDelay, runPhaseEqualizer, runEqualizer, runBassBoost;
    void emphasisSetup(WorkerBlock& b);
    void outputStart(WorkerBlock& b);
    void routeOutputs(WorkerBlock& b);

    // ---- run_clip.cpp ----
    // runVezoRuva: the bass harmonics steps, at the place their setting chooses.
    StageFn runVezoRuva, runIncomingClip, runFinalClipper;
    void runPassRow(const ChainStep& s, WorkerBlock& b, int pass);
    // The worker's clip on `input` into `output` (the chain's planar layout);
    // with `composite` the stereo pair is clipped in the worker's multiplex.
    void runWorkerClip(WorkerBlock& b, const float* input, float* output, bool oversampling, bool composite,
                       bool finalClipperStep);
    // Output pass step: the drive, the clip on "j_arr" and the drive taken back.
    void clipPass(WorkerBlock& b, float* buffer, bool first, bool transmitterPass, float e);
    // Steps 10 and 11 of an output pass: the pass's hard limiter and the AM
    // stereo pair's sum and difference.
    void hardLimitPass(const ChainStep& row, WorkerBlock& b, int pass, float* buffer);

    // ---- run_multiplex.cpp ----
    // Steps 412-1 (on the interleaved block) and 412-2.
    StageFn runBs412;
    void runBs412Interleaved(WorkerBlock& b);
    // The block's correction signal joins the stream's (in block order).
    void carryCorrection(WorkerBlock& b);

    ChainEnvironment env_;
    ChainShape shape_;
    ChainProgress progress_;
    WorkerGrid grid_;
    // The objects (settings thread) and the pointers the workers read,
    // stored once an object is made.
    std::array<std::unique_ptr<Audio>, kChainObjects + 1> objects_;
    std::array<std::atomic<Audio*>, kChainObjects + 1> live_{};
    std::mutex ensureMutex_;
    ChainObject failObject_ = ChainObject::None;
    // The late rotation (LP2 ETC) and the one the IIR rotation's design
    // follows (II): their own responses, built from the same settings.
    std::unique_ptr<PhaseRotation> lateRotation_;
    std::unique_ptr<PhaseRotation> iirRotation_;
    // The bass harmonics' FFT high-pass, with its own record.
    std::unique_ptr<OutputFilter> vruvHighpass_;
    std::atomic<float> vezoRuvaHighpass_{0.0f};  // the last block's, for the settings pass
    std::array<std::unique_ptr<WorkerStages>, kMaxWorkers> workers_;
    // The highs measures of the absolute highs and of all hole fillers.
    std::unique_ptr<HighsHistory> absoluteHistory_;  // made with the absolute highs
    std::unique_ptr<HighsHistory> holeHistory_;      // made with the first hole filler
    // The workers' hole fillers are built (kHoleFillersBit asked, or built at
    // construction).
    bool holeFillersOn_ = false;
    void makeHoleFiller(WorkerStages& w);
    // The same for the workers' clippers.
    bool workerClipsOn_ = false;
    void makeWorkerClip(WorkerStages& w);
    // The pass clip's parts for the AM stereo pair and the alternate output
    // (kPassClipPartsBit asked, or made at construction).
    bool passClipAllParts_ = false;
    // The same for its two-channel pair (kPassClipPairBit).
    bool passClipPair_ = false;
    // The multiplex's buffers, the core's and every worker's, are made.
    bool multiplexOn_ = false;
    // `parts` 0: the pass clip's parts.
    std::unique_ptr<Clip> makeClipWithParts(int parts = 0) const;
    size_t mainFrom_ = 0;                 // first row of the main part
    size_t agcRow_ = 0, bassAgcRow_ = 0;  // steps AG and AG2
    // Per row: the index into kPlacedObjects of its object, or -1, and the
    // row's group; per placed object its last group.  Per slot: the block's
    // sequence and the last group it uses each placed object in.
    static constexpr ChainObject kPlacedObjects[] = {ChainObject::NoiseRemover, ChainObject::TrueBass,
                                                     ChainObject::AbsoluteHighs};
    static constexpr int kPlaced = 3;
    std::vector<int8_t> placeOfRow_, groupOfRow_;
    std::array<int, kPlaced> lastPlaceGroup_{};
    std::array<std::atomic<int64_t>, ChainProgress::kMaxSlots> places_{};
    // Blocks without a settings record: every switch off.
    std::unique_ptr<StageSettings> defaults_;
    ChainSettings defaultSwitches_;
    std::atomic<ChainTrace*> trace_{nullptr};
    std::atomic<int64_t> unbalanced_{0};
    std::atomic<int> failingClaim_{-1};
    std::atomic<bool> twoOutputsFlag_{false};
    std::atomic<bool> nonPhaseLinear_{false};  // the last block's main de-emphasis
    // The last block step DL ran on (written and read in group 6 only).
    int64_t deLossifierBlock_ = INT64_MIN;
    // The last block step SD ran on (written and read in group 15 only).
    int64_t stereoDelayBlock_ = INT64_MIN;
    std::atomic<float> limiterMix_{1.0f};
    std::atomic<float> agcStartGain_{-1.0f};  // pending start gain of the input AGC; negative: none
    // History clears asked of each multiband stage (ND, MB3, the second
    // MB3), taken in its group only.
    ResetRequest historyClears_[3];
    // The output passes' clip, one for the chain: its channel parts carry
    // state from block to block, so it runs in block order (group 24).
    std::unique_ptr<Clip> passClip_;
    // Written in group 24: the first pass's limiter and the pass clip
    // (none built yet).
    std::atomic<const void*> displayLimiter_{nullptr};
    std::atomic<const void*> displayClip_{nullptr};
    std::atomic<Clip*> preclipClip_{nullptr};              // passClip_ once made
    bool preclipAttached_ = false;                         // under ensureMutex_
    std::atomic<HighsHistory*> holeHistoryLive_{nullptr};  // holeHistory_ once made
    StepTimers timers_{chainSteps().size() + 1};
    StageDisplays displays_;
    std::unique_ptr<StageTrackState> trackState_ = std::make_unique<StageTrackState>();
    int cpus_ = 1;  // the CPUs the process may run on
};

// The chain of instance B, for the core's options; the stand-alone program
// gives its workers two grid columns.
ChainFactory processingChainFactory(int gridColumns = kGridColumns);
// The stand-alone program's low-latency chain (ChainShape::lowLatency), for
// framework A.
ChainFactory lowLatencyChainFactory();

}  // namespace brevant
