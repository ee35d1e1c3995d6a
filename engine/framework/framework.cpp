// Construction, worker allocation, settings and teardown.
#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "engine/framework/framework_state.h"
#include "platform/log/assert_log.h"
#include "platform/threads/affinity.h"

namespace brevant {

FrameworkConfig FrameworkConfig::instanceB() {
    return FrameworkConfig{};
}

// Starts with no worker; setWorkerCount makes them later. Two slots over a ring of 2048 frames
// limit a host block to 1024 frames.
FrameworkConfig FrameworkConfig::instanceA() {
    FrameworkConfig c;
    c.workerSlots = 2;
    c.ringFrames = 2048;
    c.markerModulo = 3;
    c.allocateFirstWorker = false;
    c.secondInstance = true;
    return c;
}

// Rounds up to a power of two and adds 64 floats for the tail of an in-place spectrum: a length of
// 3000 gives 4160, unless the plane stride is shorter.
size_t hostPlaneResidency(int hostLength) {
    int size = 1;
    while (size < hostLength) size *= 2;
    return std::min(static_cast<size_t>(size) + 64, static_cast<size_t>(kHostPlaneStride));
}

// Four values per frame plus the same 64 floats: 3000 frames give 12,064. A negative length counts
// as 0.
size_t subcarrierResidency(int hostLength) {
    return std::min(static_cast<size_t>(4) * static_cast<size_t>(std::max(hostLength, 0)) + 64,
                    static_cast<size_t>(kSubcarrierFloats));
}

// Grows in proportion to the factor, which is limited to 1 to 4, until kBlockAreaPoints caps it.
// Callers with two factors pass the larger one.
int blockAreaResidency(int multiplexFactor) {
    constexpr int size = static_cast<int>(std::bit_ceil(static_cast<unsigned>(kMaxChainLength)));
    return std::min(2 * size * std::clamp(multiplexFactor, 1, 4), kBlockAreaPoints);
}

// The host-side buffers are laid out at full stride but start with the residency of the longest
// chain block; commitHostBuffers raises it when a geometry needs more. With `resampling` false,
// the filters and the padded copy are left to makeResampling.
WorkerResources::WorkerResources(ResamplingFilterFactory* filters, const DftPlans* plans, int hostPlanes,
                                 bool resampling, bool hostWindowsResident, bool freshSampleSets)
    : chainBlock(kChainBlockFloats),
      spareBlock(kChainBlockFloats),
      chainOutput(kChainBlockFloats),
      inputBlock(hostPlanes, kHostPlaneStride, hostPlaneResidency(kMaxChainLength)),
      subcarrierIn(1, kSubcarrierFloats, subcarrierResidency(kMaxChainLength)),
      subcarrierBlock(1, kSubcarrierFloats, subcarrierResidency(kMaxChainLength)),
      pool(SampleSetPool::create(freshSampleSets)),
      context(true, hostWindowsResident ? kBlockAreaPoints : blockAreaResidency(1)) {
    for (auto& o : workerOutputs)
        o.reserve(hostPlanes, kHostPlaneStride, hostPlaneResidency(kMaxChainLength));
    // (first flag, factor) per descriptor: processing, chain, host,
    // processing x M, chain x M.
    static constexpr bool kFirst[5] = {true, false, false, true, false};
    static constexpr int kFactor[5] = {1, 1, 4, 4, 4};
    for (int i = 0; i < 5; ++i) {
        // Tables 2 and 4 are the ones prepareWindows may leave at length 0, so only they start
        // non-resident when host windows come on demand.
        const bool resident = hostWindowsResident || (i != 2 && i != 4);
        windows[i] = std::make_unique<BlockWindows>(kFirst[i], kFactor[i], false, resident);
        desc[i] = BlockDesc(windows[i].get(), pool);
    }
    inputConverter = std::make_unique<DownsampleBlock>(resampling);
    inputConverter->attach(context.context(), resampling ? filters : nullptr);
    inputConverter->usePlans(plans);
    // Output buffer 1 (the second monitor) is written by the monitor's
    // converter with output 0: it has none of its own.
    for (int e = 0; e < kOutputRings; ++e) {
        if (e == 1) continue;
        auto& c = outputConverters[e];
        c = std::make_unique<DownsampleBlock>(false);  // only the input decimates
        // The monitor's converter gets its filter in any case, because building the multiplex
        // needs the up-conversion even at factor 1.
        c->attach(context.context(), e == 0 || resampling ? filters : nullptr);
        c->usePlans(plans);
    }
}

// Adds what the constructor left out. Repeating it changes nothing, as the converters keep what
// they have. Output 0 already has its filter and output 1 has no converter.
void WorkerResources::makeResampling(ResamplingFilterFactory* filters) {
    inputConverter->makePadding();
    inputConverter->makeFilter(filters);
    for (const int e : {2, 3}) outputConverters[e]->makeFilter(filters);
}

void WorkerResources::commitHostBuffers(int hostLength) {
    const size_t planes = hostPlaneResidency(hostLength);
    inputBlock.commit(planes);
    for (auto& o : workerOutputs) o.commit(planes);
    subcarrierIn.commit(subcarrierResidency(hostLength));
    subcarrierBlock.commit(subcarrierResidency(hostLength));
}

WorkerResources::~WorkerResources() {
    SampleSetPool::destroy(pool);
}

// Limits the slots, ring length, channels and marker modulo first and writes them back to
// `config`, so that config() reports the values in use and the allocations below can rely on them.
Framework::State::State(const FrameworkConfig& cfg, ResamplingFilterFactory* f, ChainRunner* c,
                        FrameworkFeeds* fd)
    : config(cfg), filters(f), chain(c), feeds(fd) {
    slots = std::clamp(config.workerSlots, 1, kMaxWorkers);
    config.workerSlots = slots;
    config.markerModulo = std::clamp(config.markerModulo, 2, 8);
    R = std::max(config.ringFrames, 256);
    config.ringFrames = R;
    F = std::clamp(config.channels, 1, kMaxChannels);
    config.channels = F;
    // A mono framework still gets two planes, since the multiplex is built from channels 0 and 1.
    hostPlanes = std::max(F, 2);
    // The collect thread may be a rotation ahead of the front's read: every
    // slot's block must fit the ring at once.
    maxHostLength = std::min(kMaxHostLength, R / slots);
    inputRing.allocate(static_cast<size_t>(R) * F);
    // Rings 0 and 1 can be left to ensureMonitorRings; the others are allocated here in any case.
    for (int e = 0; e < kOutputRings; ++e)
        if (e >= 2 || !config.monitorRingsOnDemand) outputRings[e].allocate(static_cast<size_t>(R) * F);
    monitorRingsMade.store(!config.monitorRingsOnDemand, std::memory_order_release);
    resamplingMade.store(!config.resamplingOnDemand, std::memory_order_release);
    if (config.hostWindowsOnDemand) blockAreaPoints = blockAreaResidency(1);
    stagingBuffer.reserve(F, kHostPlaneStride, hostPlaneResidency(kMaxChainLength));
    subcarrier.reserve(1, kSubcarrierFloats, subcarrierResidency(kMaxChainLength));
    frontAffinity.store(AffinitySetting{}.packed());
    collectAffinity.store(AffinitySetting{}.packed());
    normalize(pendingParams);
    activeParams = pendingParams;
}

// Limits the channel count to F, the number the rings were allocated for. On false the parameters
// must not be used.
bool Framework::State::normalize(BlockParams& params) const {
    if (!normalizeBlockParams(params, maxHostLength)) return false;
    params.channels = std::min(params.channels, F);
    return true;
}

Framework::Framework(const FrameworkConfig& config, ResamplingFilterFactory* filters, ChainRunner* chain,
                     FrameworkFeeds* feeds)
    : state_(std::make_unique<State>(config, filters, chain, feeds)) {
    State& s = *state_;
    // The thread is given the state and not the Framework, because after a failed join the state
    // is left allocated and outlives this object.
    State* sp = state_.get();
    const bool started = s.collectThread.start(
        kCollectThreadName, [sp] { sp->collect_thread_entry(); }, ThreadPriority::Highest, kEngineStackBytes);
    assertLog(started, "Framework: collect thread not created");
    if (!started) {
        // Counts as ended, so no front waits for it.  Instance B is handed
        // blocks from the start: it is not made without one.
        s.collectEnded.store(true, std::memory_order_release);
        if (!s.config.secondInstance) throw std::runtime_error("Framework: collect thread not created");
    }
    if (!s.config.allocateFirstWorker) return;
    try {
        s.ensureAllocated(0);
    } catch (...) {
        // No destructor runs: the collect thread must not outlive the state.
        stop();
        if (leakState_) (void)state_.release();
        throw;
    }
}

Framework::~Framework() {
    stop();
    // A thread that outlived its join still uses the state, so ownership is given up without
    // freeing it.
    if (leakState_) (void)state_.release();
}

bool Framework::State::startWorkerThread(int w) {
    WorkerControl& wc = workers[w];
    const bool ok = wc.thread.start(
        kWorkerThreadName, [this, w] { framework_chain_thread_entry(w); }, ThreadPriority::AboveNormal,
        kEngineStackBytes);
    assertLog(ok, "Framework: worker thread not created");
    return ok;
}

// The caller holds allocationMutex. The order matters: the planner exists before the resources
// that take its pointer, tables are committed and the chain is told before the thread starts, and
// `allocated` is released last, so that whoever sees it set also sees finished resources.
void Framework::State::allocateWorker(int w) {
    WorkerControl& wc = workers[w];
    // Made with the first worker and shared by the later ones; it stays in place if a later step
    // here throws.
    if (!dftPlansOwner) {
        dftPlansOwner = std::make_unique<DftPlans>(maxHostLength);
        dftPlans.store(dftPlansOwner.get(), std::memory_order_release);
    }
    wc.resources = std::make_unique<WorkerResources>(filters, dftPlansOwner.get(), hostPlanes,
                                                     resamplingMade.load(std::memory_order_relaxed),
                                                     !config.hostWindowsOnDemand, config.freshSampleSets);
    commitWindows(*wc.resources);
    if (chain) chain->workerAllocated(w);
    // A worker without its thread would hold every block handed to it; it
    // stays unallocated and the next request tries again.
    if (!startWorkerThread(w)) throw std::runtime_error("Framework: worker thread not created");
    wc.allocated.store(true, std::memory_order_release);
}

// Brings one worker up to the recorded lengths. A worker allocated late gets here everything that
// earlier prepareWindows calls asked for.
void Framework::State::commitWindows(WorkerResources& res) const {
    for (int i = 0; i < 5; ++i) res.windows[i]->commit(windowLengths[i]);
    res.commitHostBuffers(committedHostLength());
    res.context.commitBlock(blockAreaPoints);
}

// Zero at factor 1, where the chain's own tables serve. A chain length of 3000 at factor 2 gives
// 6000.
int Framework::State::ownHostWindows(const BlockParams& params) {
    return params.factor > 1 ? params.chainLength * params.factor : 0;
}

// Zero only when both factors are 1. A chain length of 3000 gives 12,000 at multiplex factor 4,
// and at factor 2 with multiplex factor 1 it still gets tables of its own, of length 3000.
int Framework::State::ownOversampledWindows(const BlockParams& params) {
    return params.factor > 1 || params.multiplexFactor > 1 ? params.chainLength * params.multiplexFactor : 0;
}

// Not below the longest chain block, so the result never falls under the residency the buffers
// were created with.
int Framework::State::committedHostLength() const {
    return std::max({kMaxChainLength, windowLengths[2], windowLengths[4]});
}

// prepareWindows calls this with allocationMutex held, so no worker can be allocated between the
// loop and the flag. Workers made after the flag is set get their filters in the constructor.
void Framework::State::makeResampling() {
    if (resamplingMade.load(std::memory_order_relaxed)) return;
    for (int w = 0; w < slots; ++w)
        if (workers[w].allocated.load(std::memory_order_acquire))
            workers[w].resources->makeResampling(filters);
    resamplingMade.store(true, std::memory_order_release);
}

// Raises tables, host-side buffers and work areas to what a geometry needs. The recorded lengths
// only grow, so a geometry already covered ends at the early return and going back to a smaller
// one commits nothing.
void Framework::prepareWindows(int exponent, int factor, int multiplexFactor) {
    State& s = *state_;
    const int P = 1 << std::clamp(exponent, kMinBlockExponent, kMaxBlockExponent);
    // The longest chain length that goes with this exponent, so the lengths between P and 2P are
    // covered in one go. Exponent 11 with factor 2 and multiplex factor 1 gives 2048, 4096, 8192,
    // 2048 and 4096, if kMaxChainLength allows 4096.
    const int L = std::min(2 * P, kMaxChainLength);
    const int F = std::clamp(factor, 1, 4), M = std::clamp(multiplexFactor, 1, 4);
    // As setDescriptors: processing, chain, host, processing x M, chain x M.
    int lengths[5] = {P, L, L * F, P * M, L * M};
    // At factor 1 the host-rate block shares the chain's tables, and so
    // does the oversampled one at multiplex factor 1.
    if (s.config.hostWindowsOnDemand && F == 1) lengths[2] = 0;
    if (s.config.hostWindowsOnDemand && F == 1 && M == 1) lengths[4] = 0;
    const std::lock_guard<std::mutex> lock(s.allocationMutex);
    if (F > 1) s.makeResampling();
    bool more = false;
    for (int i = 0; i < 5; ++i)
        if (lengths[i] > s.windowLengths[i]) {
            s.windowLengths[i] = lengths[i];
            more = true;
        }
    // The host-rate block's DFTs use the workers' work buffer too.
    if (const int points = blockAreaResidency(std::max(F, M)); points > s.blockAreaPoints) {
        s.blockAreaPoints = points;
        more = true;
    }
    if (!more) return;
    // The front's and the collect thread's host-rate buffers (their values stay).
    s.stagingBuffer.commit(hostPlaneResidency(s.committedHostLength()));
    s.subcarrier.commit(subcarrierResidency(s.committedHostLength()));
    for (int w = 0; w < s.slots; ++w)
        if (s.workers[w].allocated.load(std::memory_order_acquire)) s.commitWindows(*s.workers[w].resources);
    // Published last and with release order, so that a thread reading a length here finds the
    // tables and buffers for it committed.
    for (int i = 0; i < 5; ++i) s.windowsResident[i].store(s.windowLengths[i], std::memory_order_release);
}

void Framework::State::ensureAllocated(int w) {
    if (workers[w].allocated.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> lock(allocationMutex);
    // The second test keeps two callers from making the same worker. stop() raises its flag before
    // it takes this mutex, so a worker is either made in time to be joined or not made at all.
    if (!workers[w].allocated.load(std::memory_order_relaxed) && !stop.load()) allocateWorker(w);
}

// The count is published only after its workers are made. If an allocation throws, the old count
// stays; lowering the count frees no worker.
void Framework::setWorkerCount(int n) {
    State& s = *state_;
    n = std::clamp(n, 1, s.slots);
    for (int w = 0; w < n; ++w) s.ensureAllocated(w);
    s.requestedWorkers.store(n, std::memory_order_release);
}

// Commits the memory first, then polls once per millisecond until the DFT set-ups are there. A
// negative time-out waits as long as the planner thread exists, and 0 returns without sleeping.
// False also means unusable rates or that no worker, and so no planner, has been made.
bool Framework::prepareGeometry(const BlockParams& params, int timeoutMs) {
    State& s = *state_;
    BlockParams p = params;
    if (!s.normalize(p)) return false;
    prepareWindows(p.exponent, p.factor, p.multiplexFactor);
    if (s.setupsReady(p)) return true;
    const DftPlans* plans = s.dftPlans.load(std::memory_order_acquire);
    if (!plans) return false;  // no worker, no planner yet
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    while (!s.setupsReady(p)) {
        if (timeoutMs < 0 ? !plans->started() : std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void Framework::prepareDescriptors(const BlockParams& params) {
    State& s = *state_;
    BlockParams p = params;
    if (!s.normalize(p)) return;
    prepareWindows(p.exponent, p.factor, p.multiplexFactor);
    // Taken only now because prepareWindows locks the same mutex, which is not recursive; holding
    // it across that call would deadlock.
    const std::lock_guard<std::mutex> lock(s.allocationMutex);
    for (int w = 0; w < s.slots; ++w)
        if (s.workers[w].allocated.load(std::memory_order_acquire)) s.prepareWorkerDescriptors(w, p);
}

// The acquire load pairs with the release at the end of allocateWorker. The query methods below
// get null for an index out of range or a worker not yet made, and report 0 for it.
const WorkerResources* Framework::State::allocatedResources(int worker) const {
    if (worker < 0 || worker >= slots || !workers[worker].allocated.load(std::memory_order_acquire))
        return nullptr;
    return workers[worker].resources.get();
}

int Framework::windowsCommitted(int worker, int descriptor) const {
    const WorkerResources* res = state_->allocatedResources(worker);
    if (res == nullptr || descriptor < 0 || descriptor >= 5) return 0;
    return res->windows[descriptor]->committedLength();
}

int Framework::hostBuffersCommitted(int worker) const {
    const WorkerResources* res = state_->allocatedResources(worker);
    return res != nullptr ? static_cast<int>(res->inputBlock.committed()) : 0;
}

int Framework::hostBufferPagesPastCommit(int worker) const {
    const State& s = *state_;
    const WorkerResources* res = s.allocatedResources(worker);
    if (res == nullptr) return 0;
    size_t n = res->inputBlock.residentPagesPastCommit() + res->subcarrierIn.residentPagesPastCommit() +
               res->subcarrierBlock.residentPagesPastCommit();
    for (const auto& o : res->workerOutputs) n += o.residentPagesPastCommit();
    // These two buffers belong to the framework and not to the worker, so a sum over several
    // workers counts them more than once.
    n += s.stagingBuffer.residentPagesPastCommit() + s.subcarrier.residentPagesPastCommit();
    return static_cast<int>(n);
}

int Framework::blockAreaCommitted(int worker) const {
    const WorkerResources* res = state_->allocatedResources(worker);
    return res != nullptr ? res->context.blockCommitted() : 0;
}

int Framework::blockAreaPagesPastCommit(int worker) const {
    const WorkerResources* res = state_->allocatedResources(worker);
    return res != nullptr ? static_cast<int>(res->context.pagesPastCommit()) : 0;
}

int Framework::descriptorRebuilds(int worker) const {
    const WorkerResources* res = state_->allocatedResources(worker);
    int n = 0;
    if (res != nullptr)
        for (const auto& windows : res->windows) n += windows->rebuildCount();
    return n;
}

int Framework::requestedWorkers() const {
    return state_->requestedWorkers.load(std::memory_order_relaxed);
}
void Framework::setFrontAffinity(int64_t packed) {
    state_->frontAffinity.store(packed);
}
void Framework::setCollectAffinity(int64_t packed) {
    state_->collectAffinity.store(packed);
}
void Framework::setSelfTest(SelfTestPoints* points) {
    state_->selfTest.store(points, std::memory_order_release);
}

void Framework::processFrame(float* frame) {
    state_->processFrame(frame);
}

// A negative n leaves the subcarrier buffer alone; otherwise the values are appended before the
// frame is processed. The result is the running total of bypassed blocks, so a caller notices a
// new one by the change.
int64_t Framework::processHostFrame(float* frame, const float* values, int n) {
    if (n >= 0) appendSubcarrier(values, n);
    state_->processFrame(frame);
    return state_->bypassed.load(std::memory_order_relaxed);
}

int Framework::processHostFrames(float* frames, int count, int n) {
    return state_->processFrames(frames, count, n);
}

// Null `values` stand for zeros. The four-float copy may write beyond n, but the fill advances by
// n alone, so the next call overwrites the surplus; the test for room keeps the copy inside the
// buffer.
void Framework::appendSubcarrier(const float* values, int n) {
    State& s = *state_;
    const int room = kSubcarrierFloats - s.subcarrierFill;
    // Values that no longer fit are dropped: with room for 3 and n = 4, three are taken.
    n = std::clamp(n, 0, room);
    float* at = s.subcarrier.data() + s.subcarrierFill;
    static constexpr float kZeros[4] = {};
    if (values != nullptr)
        std::copy_n(values, n, at);
    else if (room >= 4)
        std::memcpy(at, kZeros, sizeof kZeros);  // a frame's steps, at most 4: no call
    else
        std::fill_n(at, n, 0.0f);
    s.subcarrierFill += n;
}

// Unusable parameters leave both the pending and the active set as they were. Usable ones become
// pending at once, but active here only between hops, so that a block being collected does not
// change its length halfway.
void Framework::setBlockParams(const BlockParams& params) {
    State& s = *state_;
    BlockParams p = params;
    const bool usable = s.normalize(p);
    assertLog(usable, "Framework::setBlockParams: unusable sample rates");
    if (!usable) return;
    s.pendingParams = p;
    // The result may be ignored: after a time-out the parameters stay pending, and the test below
    // looks at the set-ups again.
    if (s.config.setupWaitMs != 0) (void)prepareGeometry(p, s.config.setupWaitMs);
    if (s.framesSinceHandOff == 0 && s.setupsReady(p)) s.activeParams = p;
}

const BlockParams& Framework::pendingParams() const {
    return state_->pendingParams;
}
const BlockParams& Framework::activeParams() const {
    return state_->activeParams;
}
void Framework::setOutputMode(int mode) {
    state_->outputMode.store(mode, std::memory_order_relaxed);
}
void Framework::setOutputGain(float gain) {
    state_->outputGain.store(gain, std::memory_order_relaxed);
}
void Framework::setConversionGain(float gain) {
    state_->conversionGain = gain;
}
void Framework::setAlternateMonitor(bool on) {
    state_->alternateMonitor = on;
}
void Framework::setMultiplexSwitches(const uint8_t (&switches)[kMultiplexSwitches]) {
    std::copy(switches, switches + kMultiplexSwitches, state_->multiplexSwitches);
}
void Framework::setMultiplexLevels(const MultiplexLevels& levels) {
    state_->multiplexLevels = levels;
}
void Framework::setMonitorSwitches(const uint8_t (&switches)[kMonitorSwitches]) {
    std::copy(switches, switches + kMonitorSwitches, state_->monitorSwitches);
}
// A tag out of range is stored as -1, so a stored tag is either a valid index into the hold
// counters or none.
void Framework::setSettingsTag(int32_t tag) {
    state_->settingsTag.store(tag >= 0 && tag < kSettingsTags ? tag : -1, std::memory_order_release);
}
int Framework::blocksHolding(int32_t tag) const {
    if (tag < 0 || tag >= kSettingsTags) return 0;
    return state_->tagHolds[tag].load(std::memory_order_acquire);
}
int Framework::activeWorkers() const {
    return state_->activeWorkerCount;
}
// With blockCounter 10, nextRead 8 and two active workers the result is 3; with nextRead 10 the
// difference gives 1 and the worker count of 2 is returned.
int Framework::blocksInFlight() const {
    const State& s = *state_;
    // Between hops the front holds one block fewer than it keeps: it has
    // just read the oldest.
    return static_cast<int>(std::max<int64_t>(s.activeWorkerCount, s.blockCounter - s.nextRead + 1));
}
void Framework::requestFrameCountReset() {
    state_->resetRequest.store(true, std::memory_order_relaxed);
}

// Works once; later calls return the first result. It lets blocks drain for a limited time, raises
// the stop flag, wakes the threads and joins them. False means that a thread still runs and the
// state must not be freed.
bool Framework::stop() {
    if (!state_) return true;
    if (state_->stopped) return !leakState_;
    State& s = *state_;
    s.stopped = true;

    // Blocks in flight may finish their chain first (a handed block can only
    // start while the collect thread frees outputs).
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(s.config.teardownDrainMs);
    auto inFlight = [&] {
        const bool collecting = !s.collectEnded.load();
        for (int w = 0; w < s.slots; ++w) {
            const WorkerControl& wc = s.workers[w];
            if (!wc.allocated.load()) continue;
            if (wc.busy.load() || (collecting && wc.handedOver.load())) return true;
        }
        return false;
    };
    while (inFlight() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    // Raised before the events are set, so that a thread woken by one of them finds it.
    s.stop.store(true, std::memory_order_release);
    if (s.chain) s.chain->stopRequested();
    for (WorkerControl& wc : s.workers) {
        wc.inputFree.set();
        wc.startEvent.set();
        wc.blockDone.set();
        wc.outputsFree.set();
    }
    s.collected.set();

    bool allJoined = join_engine_thread(s.collectThread, s.config.teardownJoinMs);
    {
        std::lock_guard<std::mutex> lock(s.allocationMutex);
        for (WorkerControl& wc : s.workers) {
            // The joins run one after another, each with its own bound: at 2000 ms, a collect
            // thread, two workers and the planner can take about 8 s together.
            if (wc.thread.joinable() && !join_engine_thread(wc.thread, s.config.teardownJoinMs))
                allJoined = false;
        }
        // The planner may be inside one set-up: it ends after it, which is no fault.
        if (s.dftPlansOwner && !s.dftPlansOwner->stop(s.config.teardownJoinMs)) allJoined = false;
    }
    if (!allJoined) {
        // A thread still runs on this state: it must stay valid.
        s.collectThread.detach();
        for (WorkerControl& wc : s.workers) wc.thread.detach();
        // Tells the constructor and destructor to give the state up unfreed. The planner's thread
        // is not detached, but its object stays in place with the rest of the state.
        leakState_ = true;
    }
    return allJoined;
}

const FrameworkConfig& Framework::config() const {
    return state_->config;
}
bool Framework::workerAllocated(int w) const {
    return w >= 0 && w < kMaxWorkers && state_->workers[w].allocated.load(std::memory_order_acquire);
}
int Framework::workerCrashCount(int w) const {
    return w >= 0 && w < kMaxWorkers ? state_->workers[w].crashes.count() : 0;
}
bool Framework::collectEnded() const {
    return state_->collectEnded.load(std::memory_order_acquire);
}
const BlockTimer& Framework::timer(int w) const {
    // An index out of range gets the nearest slot's timer, as a reference has no way to say
    // "none".
    return state_->workers[std::clamp(w, 0, kMaxWorkers - 1)].timer;
}
// The flag is released after both rings are allocated, so a reader that acquires it set finds them
// complete. The second test, under the lock, keeps a late caller from allocating again over rings
// already in use.
void Framework::ensureMonitorRings() {
    State& s = *state_;
    if (s.monitorRingsMade.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> lock(s.allocationMutex);
    if (s.monitorRingsMade.load(std::memory_order_relaxed)) return;
    for (int e = 0; e < 2; ++e) s.outputRings[e].allocate(static_cast<size_t>(s.R) * s.F);
    s.monitorRingsMade.store(true, std::memory_order_release);
}

// With monitor rings on demand, rings 0 and 1 have no memory until ensureMonitorRings has run. An
// index out of range is moved to the nearest ring.
const float* Framework::outputRing(int ring) const {
    return state_->outputRings[std::clamp(ring, 0, kOutputRings - 1)].data();
}
float Framework::outputTrim() const {
    return state_->outputTrim.load(std::memory_order_relaxed);
}
int64_t Framework::bypassedBlocks() const {
    return state_->bypassed.load(std::memory_order_relaxed);
}

}  // namespace brevant
