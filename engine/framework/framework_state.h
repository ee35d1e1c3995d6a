// Internal state of a Framework, shared by its front (framework_front.cpp),
// workers (framework_worker.cpp) and collect thread (framework_collect.cpp).
//
// Hand-over discipline: a worker's HandOver record is written by the front
// before startEvent is set and read by the worker after its wait; the
// Finished record is written by the worker before blockDone is set and
// copied by the collect thread after its wait, before it sets outputsFree;
// a collected region is written before lastCollected is published.  A
// worker alone collects its own block only after reading collectIdleAfter,
// which the collect thread publishes before it waits for worker 0, and hands
// the collecting back through blockDone.  Those events and counters are the
// only synchronisation.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

#include "engine/framework/crash_history.h"
#include "engine/framework/dft_plans.h"
#include "engine/framework/downsample_block.h"
#include "engine/framework/framework.h"
#include "engine/stage/aligned.h"
#include "engine/stage/block_geometry.h"
#include "engine/stage/reserved_planes.h"
#include "engine/stage/sample_pool.h"
#include "engine/stage/stage_context.h"
#include "platform/threads/affinity.h"
#include "platform/threads/events.h"
#include "platform/threads/thread.h"

namespace brevant {

inline constexpr char kWorkerThreadName[] = "ProcessingChain Thread";
inline constexpr char kWorkerFrameworkLocation[] = "Framework";
inline constexpr char kCollectThreadName[] = "Framework<VAVI>::Collect thread";

// Blocks the front and the collect thread may be apart, rounded up.
constexpr int kBlockRecords = 16;

// Values per plane of the host-rate buffers resident for `hostLength`, the
// longest host or multiplex block: its power-of-two transform and the
// spectrum's extra values.  The subcarrier takes up to 4 values per frame.
size_t hostPlaneResidency(int hostLength);
size_t subcarrierResidency(int hostLength);
// Transform points of the worker's block areas and work buffer resident for
// blocks of (host or multiplex) factor `multiplexFactor`: twice the longest
// chain block's transform, times the factor.
int blockAreaResidency(int multiplexFactor);

// Buffers of one worker, created when it first joins.  The converters take
// their DFT set-ups from `plans`; the host-rate buffers hold `hostPlanes`
// planes kHostPlaneStride apart (the multiplex reads two), resident for the
// blocks of factor 1 until commitHostBuffers.
struct WorkerResources {
    // `resampling` false: the input, host and meter converters have no
    // filter (nor the input its padded copy) until makeResampling; they
    // need them only at host rates above the chain's (factor 2 or 4).
    // `hostWindowsResident` false: the host descriptor's tables (2) have no
    // page resident until a commit, and the context's block areas and work
    // buffer are resident for factor 1 only.
    WorkerResources(ResamplingFilterFactory* filters, const DftPlans* plans, int hostPlanes = kMaxChannels,
                    bool resampling = true, bool hostWindowsResident = true, bool freshSampleSets = false);
    ~WorkerResources();
    void makeResampling(ResamplingFilterFactory* filters);
    // Control thread: the host-rate buffers resident for host or multiplex
    // blocks of up to `hostLength` values.
    void commitHostBuffers(int hostLength);

    AlignedArray<float> chainBlock, spareBlock, chainOutput;  // kChainBlockFloats each
    ReservedPlanes inputBlock;                                // hostPlanes planes
    // The block's subcarrier values: the front's copy, and the worker's,
    // taken with the input (the front may fill the next while the chain runs).
    ReservedPlanes subcarrierIn, subcarrierBlock;  // kSubcarrierFloats
    ReservedPlanes workerOutputs[kOutputRings];    // 0, 1 monitor; 2 host; 3 meter
    SampleSetPool* pool = nullptr;
    // A descriptor of the same geometry as an earlier one (host and chain x M
    // as the chain's, processing x M as the processing's) reads that one's
    // tables: its own stay as they were.
    std::unique_ptr<BlockWindows> windows[5];
    BlockDesc desc[5];  // processing, chain, host, processing x M, chain x M
    OwnedStageContext context;
    std::unique_ptr<DownsampleBlock> inputConverter;
    std::unique_ptr<DownsampleBlock> outputConverters[kOutputRings];  // by output buffer; none for 1
};

// Front -> worker, per block.
struct HandOver {
    BlockParams params;
    int64_t number = 0;
    int64_t sequence = 0;
    int marker = 0;
    int32_t settingsTag = -1;
    int32_t blockStart = 0;
    int workers = 1;
    uint8_t multiplexSwitches[kMultiplexSwitches] = {};
    MultiplexLevels multiplexLevels;
    uint8_t monitorSwitches[kMonitorSwitches] = {};
    float conversionGain = 1.0f;
    bool alternateMonitor = false;
    int32_t subcarrierCount = 0;  // values in the worker's subcarrierIn
};

// Worker -> collect thread, per block.
struct Finished {
    int64_t number = 0;
    int marker = 0;
    int channels = 2;
    int workers = 1;
    bool failed = false;
    bool monitor = false;       // output buffers 0 and 1 hold the monitor signal
    bool monitorAudio = false;  // ... as the channels themselves, no multiplex in channel 0
    bool alternateMonitor = false;
    int32_t blockStart = 0;
    int32_t hostLength = 0, hostOverlap = 0;
    int32_t mpxLength = 0, mpxOverlap = 0;
    float hostRate = 0.0f, mpxRate = 0.0f;
    int32_t processingLength = 0, chainLength = 0;
    float chainRate = 0.0f;
    int32_t chainOverlap = 0;
};

enum class WorkerStage { Idle, Started, InputTaken, OutputsTaken };

struct WorkerControl {
    Thread thread;
    LocationSlot location{kWorkerThreadName};
    AutoResetEvent inputFree{true};
    AutoResetEvent startEvent{false};
    AutoResetEvent blockDone{false};
    AutoResetEvent outputsFree{true};
    std::atomic<bool> allocated{false};
    std::atomic<bool> handedOver{false};
    std::atomic<bool> busy{false};
    // Blocks the front woke the worker's thread for, and those it has run:
    // the front runs one itself only when the two are equal.
    int64_t threadBlocksHanded = 0;  // the front only
    std::atomic<int64_t> threadBlocksRun{0};
    // Who uses the block descriptors and the pool: 0 nobody, 1 the worker's
    // block, 2 prepareDescriptors.
    std::atomic<int> descriptorsHeld{0};
    HandOver handOver;
    int32_t heldTag = -1;  // the worker's thread only: the tag of the block it runs
    Finished finished;
    CrashHistory crashes;
    int64_t schedulingApplied = ThreadScheduling{}.packed();  // the worker's thread only
    BlockTimer timer;
    std::unique_ptr<WorkerResources> resources;
};

// Published by the collect thread for the front: where a block's host
// output became final.
struct CollectedRegion {
    int64_t number = -1;
    int32_t position = 0;
    int32_t hop = 0;
};

// What the front does for the frames of the current hop.
enum class ReadMode { Silent, Ring, Bypass };

// The front's record of a block it cut.
struct BlockRecord {
    int64_t number = -1;
    int32_t blockStart = 0;
    int32_t hop = 0;
    bool handed = false;
};

struct Framework::State {
    State(const FrameworkConfig& config, ResamplingFilterFactory* filters, ChainRunner* chain,
          FrameworkFeeds* feeds);

    FrameworkConfig config;
    ResamplingFilterFactory* filters;
    ChainRunner* chain;
    FrameworkFeeds* feeds;
    int R;           // ring frames
    int F;           // floats per ring frame: config.channels
    int hostPlanes;  // planes of the host-rate block buffers: F, at least 2
    int slots;
    int maxHostLength;

    AlignedArray<float> inputRing;
    AlignedArray<float> outputRings[kOutputRings];
    // Rings 0 and 1 exist (made at construction, or by ensureMonitorRings).
    std::atomic<bool> monitorRingsMade{false};
    // Every worker's converters can resample (made at allocation, or by
    // makeResampling); a geometry of factor 2 or 4 waits for it.
    std::atomic<bool> resamplingMade{true};
    ReservedPlanes stagingBuffer;  // F planes kHostPlaneStride apart
    ReservedPlanes subcarrier;     // kSubcarrierFloats, front only
    int subcarrierFill = 0;
    // Made with the first worker (allocation thread), then read by the front.
    std::unique_ptr<DftPlans> dftPlansOwner;
    std::atomic<DftPlans*> dftPlans{nullptr};
    WorkerControl workers[kMaxWorkers];
    std::mutex allocationMutex;  // setWorkerCount / allocation, never an audio thread
    // The largest window lengths prepareWindows asked for, by descriptor
    // (under allocationMutex); a worker allocated later commits them too.
    int windowLengths[5] = {};
    // ... published once every allocated worker's tables hold them (the
    // front reads them for a geometry's set-ups).
    std::atomic<int> windowsResident[5] = {};
    // The table length a geometry reads in descriptor 2 apart from the
    // chain's (0: it shares those).
    static int ownHostWindows(const BlockParams& params);
    // ... and in descriptor 4, the oversampled block's.
    static int ownOversampledWindows(const BlockParams& params);
    // The window tables and the host-rate buffers of `res` for those lengths.
    void commitWindows(WorkerResources& res) const;
    // Worker `worker`'s buffers, or null when it is not allocated (checks).
    const WorkerResources* allocatedResources(int worker) const;
    // The longest host or multiplex block of windowLengths (factor 1's at least).
    int committedHostLength() const;
    // The workers' block areas for the largest multiplex factor prepareWindows
    // asked for (under allocationMutex; all of them unless hostWindowsOnDemand).
    int blockAreaPoints = kBlockAreaPoints;
    // The converters' filters of every allocated worker, under allocationMutex.
    void makeResampling();

    // ---- front only ------------------------------------------------------
    BlockParams pendingParams, activeParams;
    int32_t inputWritePos = 0;
    int32_t framesSinceHandOff = 0;
    int currentWorker = 0;
    int activeWorkerCount = 1;
    int markerCounter = 0;
    int64_t blockCounter = 0;              // blocks cut so far
    int64_t handedCounter = 0;             // blocks handed to workers so far
    std::atomic<int32_t> settingsTag{-1};  // set on the settings thread, read by the front
    int64_t nextRead = 0;                  // next block whose output the front reads
    BlockRecord records[kBlockRecords];
    ReadMode readMode = ReadMode::Silent;
    int32_t readPos = 0;
    int32_t readRemaining = 0;
    // After a time-out the front waits for nobody until every block that
    // was in flight then has been collected (the pipeline answers again):
    // a dead thread costs one wait, a late one only the blocks it held up.
    bool stalled = false;
    bool stallReported = false;
    int64_t lastHanded = -1;  // number of the newest block handed to a worker
    int64_t stallUntil = 0;   // stalled until the collect reaches this block
    PlacementSite frontPlacement;
    uint64_t schedulingSampledFor = 0;  // serial of the host thread last sampled
    uint8_t multiplexSwitches[kMultiplexSwitches] = {1, 0, 0, 0, 0, 0};
    MultiplexLevels multiplexLevels;
    uint8_t monitorSwitches[kMonitorSwitches] = {};
    float conversionGain = 1.0f;
    bool alternateMonitor = false;

    // ---- shared ----------------------------------------------------------
    std::atomic<int> requestedWorkers{1};
    std::atomic<int> outputMode{2};
    std::atomic<float> outputGain{1.0f};
    std::atomic<int64_t> frontAffinity;
    std::atomic<int64_t> collectAffinity;
    std::atomic<SelfTestPoints*> selfTest{nullptr};
    // Workers' scheduling: one step below the host thread's when that is
    // real-time (sampled by the front), else normal.
    std::atomic<int64_t> workerScheduling{ThreadScheduling{}.packed()};
    std::atomic<bool> resetRequest{false};
    std::atomic<bool> stop{false};
    std::atomic<bool> collectEnded{false};
    std::atomic<float> outputTrim{1.0f};
    std::atomic<int64_t> lastCollected{-1};
    // The last block the collect thread took before it waits for worker 0
    // again: a worker alone in the rotation collects its own block when
    // every earlier one is collected and the collect thread waits.
    std::atomic<int64_t> collectIdleAfter{-2};
    std::atomic<int64_t> bypassed{0};
    // Handed blocks per settings tag (front adds, workers release).
    std::atomic<int32_t> tagHolds[kSettingsTags] = {};
    AutoResetEvent collected{false};
    CollectedRegion regions[kBlockRecords];

    // ---- collect thread ----------------------------------------------------
    Thread collectThread;
    LocationSlot collectLocation{kCollectThreadName};
    int32_t ringWritePos[kOutputRings] = {};
    int32_t ringTail[kOutputRings] = {};  // frames the last block wrote past its hop
    bool lastMonitored = false;           // the last collected block wrote the monitor rings
    bool lastMonitorAudio = false;        // ... with the channels, not a multiplex
    PlacementSite collectPlacement;

    bool stopped = false;  // owner thread

    // framework.cpp
    // normalizeBlockParams for this framework's rings; false as that.
    bool normalize(BlockParams& params) const;
    void allocateWorker(int w);
    void ensureAllocated(int w);
    bool startWorkerThread(int w);
    // framework_front.cpp
    void processFrame(float* frame);
    int processFrames(float* frames, int count, int subcarrierSteps);
    // The host output of `count` stereo frames of the current hop.
    void readFrames(float* frames, int count);
    // The hop is complete: its block goes to the current worker and the
    // host's read moves on.  False once the framework stops.
    bool handOff();
    void startBlock(int32_t blockStart);
    void advanceRead();
    bool waitFor(AutoResetEvent& event, int ms);
    bool setupsReady(const BlockParams& params);
    void reportStall();
    // Ends the stall once the pipeline has caught up with it.
    void checkStall();
    // framework_worker.cpp
    void framework_chain_thread_entry(int w);
    // Sets worker w's descriptors for `params` unless it runs a block; the
    // worker's own blocks take the same geometry without a rebuild.
    void prepareWorkerDescriptors(int w, const BlockParams& params);
    void holdDescriptors(WorkerControl& wc);
    void releaseDescriptors(WorkerControl& wc);
    bool runBlock(int w, WorkerStage& stage, WorkerBlock& block, HandOver& current);  // false: stop
    void releaseTag(WorkerControl& wc);
    void releaseAtStop(WorkerControl& wc);
    void workerCrashed(int w, WorkerStage stage, WorkerBlock& block, const HandOver& current);
    // framework_collect.cpp
    void collect_thread_entry();
    void collectThreadMain();
    void collectWorker(int w);
    // The self test's sender may put its signal into the host output's hop.
    void sendSelfTest(SelfTestPoints& test, const Finished& f, int channels, const RingRegion& host);
    void runBlockHere(int w);                     // worker w's handed block, on the calling thread
    bool collectOwnBlock(int w, int64_t number);  // false: the collect thread takes it
};

}  // namespace brevant
