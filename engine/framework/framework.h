// The block pipeline: the host's per-frame stream is cut into overlapping
// host-rate blocks, each handed in turn to one of up to seven worker threads
// ("ProcessingChain Thread") that convert it to the processing rate, run
// the chain on it and convert its outputs back; the collect thread
// ("Framework<VAVI>::Collect thread") overlap-adds the finished blocks into
// four output rings (monitor, alternate monitor, meter, host output), and
// the front returns the host output from ring 3.  A worker alone in the
// rotation overlap-adds its own blocks while the collect thread waits with
// every earlier block collected (one wake-up less per block).
//
// Latency: with N workers in the rotation the host output is the input
// delayed by (host length - 1) + (N - 1) x hop frames.  A worker count
// change takes effect when the rotation returns to worker 0; raising it
// inserts one hop of silence per added worker, lowering it keeps the
// latency, so no sample is lost either way.
//
// Threads: processFrame, setBlockParams and the per-block setters run on the
// host's audio thread (the front); setWorkerCount, prepareGeometry and the
// affinity setters on a settings thread; stop on the owner's thread.  With
// the first worker comes the DFT planner ("Framework DFT planner", a control
// thread), which makes the rate conversion's DFT set-ups: nothing on the
// front, the workers or the collect thread allocates, plans or creates a
// thread once the framework runs.  The front never waits without bound
// unless its time-out says so: when a worker or the collect thread does not
// answer within the hand-off time-out the block is passed through
// unprocessed, an error is flagged, and the front polls instead of waiting
// until the pipeline answers again.  Without a time-out (kNoHandOffTimeout,
// a file run) the front waits for as long as a loaded machine takes, and
// passes only once the collect thread has ended.  Waits without bound, each released by stop(): a worker
// waiting for its next block or for the collect thread to take its previous
// outputs, and the collect thread waiting for the next worker in turn.
//
// Priorities: the front samples the host thread's scheduling at its first
// block (and when another thread calls it); when that is real-time the
// workers run SCHED_FIFO one step below it where permitted, so the host does
// not wait on threads it can preempt; else (or not permitted) they run at
// normal priority.  The grid cells follow their row's worker.
//
// Crashes: a chain step that throws stores the crash message with the
// worker's location text (the running step's label), flags an error (the
// fatal one at the tenth crash within ten minutes), the block's output
// becomes silence, and the worker's thread goes on with its next block.  A
// throw in the collect thread's feeds stores its message, flags the fatal
// error and ends the collect thread; the front then passes the input through.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/framework/block_params.h"
#include "engine/framework/chain_runner.h"
#include "engine/framework/conversion_interfaces.h"
#include "engine/framework/framework_feeds.h"
#include "engine/framework/self_test_points.h"
#include "platform/threads/block_timer.h"

namespace brevant {

constexpr int kMaxWorkers = 7;
// A hand-off time-out that waits without bound (a file run has no deadline).
constexpr int kNoHandOffTimeout = -1;
// Settings records a block can be stamped with: one per block in flight,
// the one the host interface works on, the newest published and the one
// being written.
constexpr int kSettingsTags = kMaxWorkers + 3;

struct FrameworkConfig {
    int workerSlots = kMaxWorkers;
    int ringFrames = 172032;
    // The most channels a block holds (1..kMaxChannels): a ring frame holds
    // as many floats, and a block's channel count is clamped to it.
    int channels = kMaxChannels;
    int markerModulo = 8;  // block markers (chain progress slots)
    bool allocateFirstWorker = true;
    // Instance A: host output only, no multiplex step, no display feeds
    // from the front and the workers.
    bool secondInstance = false;
    // Longest wait of the front; kNoHandOffTimeout: it waits until the
    // pipeline answers, for a stop or for the collect thread's end.
    int handOffTimeoutMs = 2000;
    // A file run may wait: setBlockParams waits up to this long for the
    // geometry's DFT set-ups, so it takes effect at the same frame on every
    // run.  0 (a real-time host): the geometry follows once they are made;
    // below 0: as long as the planner takes.
    int setupWaitMs = 0;
    int teardownDrainMs = 1000;  // blocks in flight may finish this long
    int teardownJoinMs = 2000;   // per thread, after the first 10 ms
    // The two monitor rings are made by ensureMonitorRings, not at
    // construction; until then no block is collected into them.  For a
    // host whose monitor runs only while FM or AM is on (no sound card).
    bool monitorRingsOnDemand = false;
    // The workers' input, host and meter converters get their resampling
    // filters when prepareWindows (or prepareGeometry, prepareDescriptors)
    // first sees a factor above 1; a block geometry of such a factor takes
    // effect only after.  For a host whose rate seldom needs them.
    bool resamplingOnDemand = false;
    // The window tables of the host-rate and the oversampled block start
    // with no page resident: prepareWindows makes them for a factor (the
    // oversampled one's also for a multiplex factor) above 1, and a geometry
    // of such a factor takes effect only after.  At factor 1 those blocks
    // read the chain block's tables.  The workers' block areas and work
    // buffers likewise start resident for factor 1, the rest made with the
    // host-rate or the oversampled block's tables.  For a host whose rate seldom needs
    // them and whose records pass prepareWindows before they apply (with
    // resamplingOnDemand, a host factor above 1 waits for it anyway).
    bool hostWindowsOnDemand = false;
    // With one worker in the rotation the front runs each block itself,
    // where it hands it over, instead of waking the worker's thread and
    // waiting for it: for a file run, which has no deadline to keep and
    // nothing to overlap with the block.
    bool blocksOnFrontThread = false;
    // The workers' sample sets on fresh pages, made resident by the blocks
    // that first write them (a first page touch in a block: for a file run).
    bool freshSampleSets = false;

    static FrameworkConfig instanceB();
    static FrameworkConfig instanceA();
};

class Framework {
public:
    // `filters` makes the converters' resampling filters; `chain` (may be
    // null: the block passes the conversions only) and `feeds` (may be null)
    // must outlive the framework.  Allocates the rings and, for instance B,
    // worker 0; starts the collect thread.  Instance A allocates no worker
    // until setWorkerCount: it may never process, and until then its blocks
    // pass through unprocessed (the front never allocates).  Throws when
    // worker 0 cannot be made (std::bad_alloc, or std::runtime_error when
    // the system refuses its thread) and, for instance B, when the collect
    // thread is refused; instance A's collect then counts as ended.
    Framework(const FrameworkConfig& config, ResamplingFilterFactory* filters, ChainRunner* chain = nullptr,
              FrameworkFeeds* feeds = nullptr);
    ~Framework();  // stop()
    Framework(const Framework&) = delete;
    Framework& operator=(const Framework&) = delete;

    // ---- front: the host's audio thread --------------------------------
    // One frame of `pendingParams().channels` values in, the host output out.
    void processFrame(float* frame);
    // Subcarrier values of the multiplex (at most 4 per frame), appended
    // before the frame's processFrame; the block handed next carries them
    // to its worker and the buffer starts again (values past its room are
    // dropped).  Null `values` appends n zeros.
    void appendSubcarrier(const float* values, int n);
    // The host's frame in one call: appendSubcarrier(values, n) when n >= 0,
    // then processFrame; returns bypassedBlocks() after it.
    int64_t processHostFrame(float* frame, const float* values, int n);
    // Up to `count` stereo frames, interleaved, as processFrame on each in
    // turn (with n zeros of the subcarrier before each when n >= 0), up to
    // and including the first that hands a block over; returns the frames
    // taken (at least 1 when count > 0).  Any other width than two channels
    // takes one frame per call.
    int processHostFrames(float* frames, int count, int n);
    // Normalised (normalizeBlockParams); a record with unusable rates is
    // refused.  Becomes active at once when no frame of the current block
    // has arrived, else at the next hand-off; a geometry whose DFT set-ups
    // are not made yet waits for them (the planner thread makes them, the
    // active geometry goes on meanwhile), so no worker ever plans.
    void setBlockParams(const BlockParams& params);
    const BlockParams& pendingParams() const;
    const BlockParams& activeParams() const;
    // 2: processed output; 1: silence; other values: the input unchanged.
    void setOutputMode(int mode);
    void setOutputGain(float gain);
    void setConversionGain(float gain);  // monitor output conversion
    void setAlternateMonitor(bool on);
    void setMultiplexSwitches(const uint8_t (&switches)[kMultiplexSwitches]);
    void setMultiplexLevels(const MultiplexLevels& levels);
    void setMonitorSwitches(const uint8_t (&switches)[kMonitorSwitches]);
    // The tag (0..kSettingsTags-1, -1: none) stamped on the blocks handed
    // from now on.
    void setSettingsTag(int32_t tag);
    // Handed blocks that hold `tag`: counted at the hand-over, released
    // after blockFinished or blockAbandoned, and when a worker ends at stop.
    // 0 means a holder may reuse what the tag names: acquire order, so the
    // workers' reads of it happened before.  Lock-free, any thread.
    int blocksHolding(int32_t tag) const;
    int activeWorkers() const;
    // Front's thread: the blocks the front keeps in flight, which set the
    // delay.  A raised worker count adds to them; a lowered one keeps them
    // (no sample is lost), so they are the most workers run since the start.
    int blocksInFlight() const;
    // Any thread: the front restarts the frame count of the current block.
    void requestFrameCountReset();

    // ---- settings thread -----------------------------------------------
    // Allocates workers 0..n-1 that do not exist yet (about 21 MB each,
    // threads included), then asks for n (clamped to 1..slots).  A worker
    // that cannot be made (std::bad_alloc, or std::runtime_error when the
    // system refuses its thread) throws and leaves the count asked before.
    void setWorkerCount(int n);
    int requestedWorkers() const;
    // Has the planner make the DFT set-ups `params` needs (normalised as
    // setBlockParams does), waiting up to `timeoutMs`, so that the geometry
    // takes effect without waiting for them once it is set.  True when they
    // are made (or none is needed); false before the first worker is
    // allocated or on time-out.  `timeoutMs` below 0: no bound while the
    // planner thread runs.
    bool prepareGeometry(const BlockParams& params, int timeoutMs = 10000);
    // While no block is handed (a host's resume): sets the block
    // descriptors of every allocated worker, their window tables included,
    // for `params` (normalised as setBlockParams does), so that the first
    // blocks of that geometry rebuild none.  A worker still running a block
    // is left to rebuild its own.
    void prepareDescriptors(const BlockParams& params);
    // Makes the window tables of every worker (and of those allocated
    // later) resident for the blocks of exponents up to `exponent` at host
    // factor `factor` and multiplex factor `multiplexFactor`, so that no
    // worker touches a new page of them when such a geometry comes.  The
    // tables start resident for factor 1 (with hostWindowsOnDemand those of
    // the host-rate and the oversampled block for none).  prepareGeometry and
    // prepareDescriptors do it for their geometry.
    void prepareWindows(int exponent, int factor, int multiplexFactor);
    // Values per table resident in descriptor `descriptor` (0..4) of worker
    // `worker` (0 when it is not allocated).
    int windowsCommitted(int worker, int descriptor) const;
    // Values per plane resident in worker `worker`'s host-rate buffers (its
    // input, outputs and subcarrier copies; 0 when it is not allocated), and
    // their pages resident past that, which a block touched first (with the
    // front's subcarrier and the collect thread's staging buffer).
    int hostBuffersCommitted(int worker) const;
    int hostBufferPagesPastCommit(int worker) const;
    // Transform points worker `worker`'s block areas and work buffer hold
    // resident (0 when it is not allocated): all of them, or with
    // hostWindowsOnDemand those of factor 1 until prepareWindows asks for a
    // larger one; and the pages of those buffers resident past that.
    int blockAreaCommitted(int worker) const;
    int blockAreaPagesPastCommit(int worker) const;
    // Window tables worker `worker`'s descriptors recomputed so far.
    int descriptorRebuilds(int worker) const;
    void setFrontAffinity(int64_t packedSetting);
    void setCollectAffinity(int64_t packedSetting);
    // The self test's checker and sender (null: none); `points` must outlive
    // the framework or be detached before it is freed.  Any thread.
    void setSelfTest(SelfTestPoints* points);

    // ---- teardown --------------------------------------------------------
    // Lets blocks in flight finish (teardownDrainMs), sets the stop flag,
    // asks the chain to release its waits, sets every event and joins every
    // thread.  A thread that does not end keeps the framework's state alive
    // (leaked, never freed under it).  Idempotent.  Call it once the host no
    // longer calls processFrame; then stop the chain's grid.  False while a
    // thread still runs: what it reaches must stay allocated too.
    bool stop();

    // ---- state -----------------------------------------------------------
    const FrameworkConfig& config() const;
    bool workerAllocated(int worker) const;
    int workerCrashCount(int worker) const;
    bool collectEnded() const;
    const BlockTimer& timer(int worker) const;
    const float* outputRing(int ring) const;
    // Allocation thread (settings thread): makes the monitor rings when they
    // were left for later; before a record that can switch the monitor on.
    void ensureMonitorRings();
    float outputTrim() const;
    // Blocks the front passed through because the pipeline did not answer.
    int64_t bypassedBlocks() const;

    struct State;

private:
    std::unique_ptr<State> state_;
    bool leakState_ = false;  // a thread outlived the teardown bound
};

}  // namespace brevant
