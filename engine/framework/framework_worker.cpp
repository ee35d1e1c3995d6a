// The worker thread ("ProcessingChain Thread"): one block at a time from
// the host-rate input through the chain to the four output buffers.
#include <algorithm>
#include <thread>

#include "engine/framework/framework_state.h"
#include "platform/log/error_state.h"
#include "platform/threads/crash_guard.h"
#include "platform/threads/denormals.h"

namespace brevant {

namespace {

// Runs one block of audio per wake-up of a worker, either on the worker's own thread or, through
// runBlockHere, on the caller's. A block takes its hand-over and input, frees the input, runs the
// chain, waits for the output buffers, fills them and publishes a Finished record. The stage
// variable records how far the block got, so that workerCrashed can do the waits and signals still
// owed after a throw. The descriptors are shared with prepareWorkerDescriptors under
// descriptorsHeld: 0 is free, 1 a running block, 2 a preparation. A settings tag stays held from
// the start of a block until the chain is done with it, or until a crash or stop gives it back.
int log2Factor(int f) {
    return f >= 4 ? 2 : f >= 2 ? 1 : 0;
}

// The five geometries of one block, from its parameters.
void setDescriptors(WorkerResources& res, const BlockParams& p, bool option) {
    const float ratio =
        2.0f * static_cast<float>(p.processingOverlap) / static_cast<float>(p.processingLength);
    const int e = p.exponent;
    const int F = p.factor;
    const int M = p.multiplexFactor;
    // The input conversion reads the host block every F frames, then at L / P.
    res.desc[0].step = static_cast<float>(F) * static_cast<float>(p.chainLength) /
                       static_cast<float>(std::max(1, p.processingLength));
    res.desc[1].step = static_cast<float>(F);
    res.desc[0].set(e, p.processingLength, p.processingOverlap, ratio, p.processingRate, option);
    res.desc[1].set(e, p.chainLength, p.chainOverlap, ratio, p.chainRate, option);
    // Descriptor d reads the tables of `base` when it has base's geometry
    // (the rebuild's inputs): equal tables, none written twice.
    auto tablesFor = [&res](int d, int base, int exponent, int length, int overlap) {
        const BlockDesc& b = res.desc[base];
        // With F = 1 descriptor 2 matches descriptor 1 in exponent, length and overlap, so
        // overlap2 and step decide; with F = 2 the length is doubled and it gets its own tables.
        // The base descriptor must already be set when this compares against it.
        const bool same = b.exponent == exponent && b.length == length && b.overlap == overlap &&
                          b.overlap2 == overlap && b.step == res.desc[d].step;
        res.desc[d].windows = res.windows[same ? base : d].get();
    };
    // Exponent and length grow together only for factors 1, 2 and 4: exponent 10 and length 1024
    // with F = 4 become 12 and 4096. A factor of 3 would add 1 to the exponent but triple the
    // length.
    const int eF = e + log2Factor(F), eM = e + log2Factor(M);
    tablesFor(2, 1, eF, p.chainLength * F, p.chainOverlap * F);
    res.desc[2].set(eF, p.chainLength * F, p.chainOverlap * F, ratio, p.hostRate, option);
    tablesFor(3, 0, eM, p.processingLength * M, p.processingOverlap * M);
    res.desc[3].set(eM, p.processingLength * M, p.processingOverlap * M, ratio,
                    p.processingRate * static_cast<float>(M), option);
    tablesFor(4, 1, eM, p.chainLength * M, p.chainOverlap * M);
    res.desc[4].set(eM, p.chainLength * M, p.chainOverlap * M, ratio, p.oversampledRate, option);
}

// Copies the geometry by value, so the record stays valid once the descriptors are released and
// rebuilt. Call it while they are still held.
void fillFinished(Finished& f, const HandOver& h, const WorkerResources& res, bool failed, bool monitor,
                  bool monitorAudio) {
    f.number = h.number;
    f.marker = h.marker;
    f.channels = h.params.channels;
    f.workers = h.workers;
    f.failed = failed;
    f.monitor = monitor;
    f.monitorAudio = monitor && monitorAudio;
    f.alternateMonitor = h.alternateMonitor;
    f.blockStart = h.blockStart;
    f.hostLength = res.desc[2].length;
    f.hostOverlap = res.desc[2].overlap;
    f.hostRate = res.desc[2].rate;
    f.mpxLength = res.desc[4].length;
    f.mpxOverlap = res.desc[4].overlap;
    f.mpxRate = res.desc[4].rate;
    f.processingLength = res.desc[0].length;
    f.chainLength = res.desc[1].length;
    f.chainRate = res.desc[1].rate;
    f.chainOverlap = res.desc[1].overlap;
}

}  // namespace

void Framework::State::framework_chain_thread_entry(int w) {
    WorkerControl& wc = workers[w];
    enable_flush_to_zero();
    bind_thread_location(&wc.location);
    wc.location.store(kWorkerThreadName, std::memory_order_relaxed);
    WorkerStage stage = WorkerStage::Idle;
    // Block and hand-over live outside runBlock so that workerCrashed can still read them after a
    // throw has unwound it.
    WorkerBlock block;
    HandOver current;
    for (;;) {
        wc.startEvent.wait();
        // Tested straight after the wait: a block handed over just before the stop is not run, and
        // releaseAtStop gives back its tag.
        if (stop.load(std::memory_order_acquire)) break;
        // Follows the host thread's scheduling: a system call only when it changed.
        if (const int64_t wanted = workerScheduling.load(std::memory_order_relaxed);
            wanted != wc.schedulingApplied) {
            wc.schedulingApplied = wanted;
            set_current_thread_scheduling(ThreadScheduling::from_packed(wanted));
        }
        // A throw before runBlock reaches Started must find Idle here. With the last block's stage
        // left over, workerCrashed would abandon that block again and signal a result nobody
        // computed.
        stage = WorkerStage::Idle;
        bool goOn = true;
        // A throw ends the block, not the thread: the next block runs here
        // as on a fresh thread.
        if (!run_guarded(wc.location, [&] { goOn = runBlock(w, stage, block, current); })) {
            workerCrashed(w, stage, block, current);
            wc.location.store(kWorkerThreadName, std::memory_order_relaxed);
            wc.threadBlocksRun.fetch_add(1, std::memory_order_release);
            continue;
        }
        wc.threadBlocksRun.fetch_add(1, std::memory_order_release);
        if (!goOn) break;
    }
    releaseAtStop(wc);
    bind_thread_location(nullptr);
}

// Same guard and crash handling as the thread loop, but without the start event, the scheduling
// change or the count of blocks run. The result of runBlock is dropped because there is no loop to
// end.
void Framework::State::runBlockHere(int w) {
    WorkerControl& wc = workers[w];
    // As on the worker's thread: its flush-to-zero and its location slot,
    // the caller's given back after.
    const ScopedFlushToZero denormals;
    // Read before the next line rebinds the slot, or the caller's own could not be given back.
    LocationSlot& caller = thread_location_slot();
    bind_thread_location(&wc.location);
    wc.location.store(kWorkerThreadName, std::memory_order_relaxed);
    WorkerStage stage = WorkerStage::Idle;
    WorkerBlock block;
    HandOver current;
    if (!run_guarded(wc.location, [&] { (void)runBlock(w, stage, block, current); }))
        workerCrashed(w, stage, block, current);
    wc.location.store(kWorkerThreadName, std::memory_order_relaxed);
    bind_thread_location(&caller);
}

// Setting heldTag to -1 makes a second call do nothing. A throw in the output conversions relies
// on this: runBlock has already released the tag when workerCrashed calls here again.
void Framework::State::releaseTag(WorkerControl& wc) {
    if (wc.heldTag < 0) return;
    tagHolds[wc.heldTag].fetch_sub(1, std::memory_order_release);
    wc.heldTag = -1;
}

void Framework::State::releaseAtStop(WorkerControl& wc) {
    // The block it was running, and one handed to it that it never took.
    releaseTag(wc);
    if (wc.handedOver.exchange(false, std::memory_order_acquire)) {
        // The running block's tag has to be released before this overwrites heldTag, or its count
        // in tagHolds would never drop.
        wc.heldTag = wc.handOver.settingsTag;
        releaseTag(wc);
    }
}

void Framework::State::prepareWorkerDescriptors(int w, const BlockParams& params) {
    WorkerControl& wc = workers[w];
    int expected = 0;
    // Gives up instead of waiting when a block or another preparation holds the descriptors;
    // runBlock sets them itself in any case.
    if (!wc.descriptorsHeld.compare_exchange_strong(expected, 2, std::memory_order_acquire)) return;
    WorkerResources& res = *wc.resources;
    reset_ss(res.pool);
    setDescriptors(res, params, chain && chain->windowOption());
    reset_ss(res.pool);
    wc.descriptorsHeld.store(0, std::memory_order_release);
}

void Framework::State::holdDescriptors(WorkerControl& wc) {
    // Taken from prepareDescriptors only while no block is handed: a host
    // that runs blocks during its resume waits for the tables here.
    int expected = 0;
    while (!wc.descriptorsHeld.compare_exchange_weak(expected, 1, std::memory_order_acquire)) {
        // A failed exchange stores the value it saw in expected. Left at 2, the next try would
        // swap 2 for 1 and take the tables while they are being prepared.
        expected = 0;
        std::this_thread::yield();
    }
}

// Only 1 becomes 0, so a repeated call from the crash path leaves a preparation's 2 alone.
void Framework::State::releaseDescriptors(WorkerControl& wc) {
    int held = 1;
    (void)wc.descriptorsHeld.compare_exchange_strong(held, 0, std::memory_order_release);
}

// Returns false only when a stop arrives during the wait for the outputs. Each stage is set before
// the signal or work it covers, since workerCrashed decides from it what is still owed.
bool Framework::State::runBlock(int w, WorkerStage& stage, WorkerBlock& block, HandOver& h) {
    WorkerControl& wc = workers[w];
    WorkerResources& res = *wc.resources;
    holdDescriptors(wc);
    // Copied, because wc.handOver may be filled for the next block as soon as inputFree is set.
    h = wc.handOver;
    wc.heldTag = h.settingsTag;
    stage = WorkerStage::Started;
    wc.busy.store(true, std::memory_order_relaxed);
    const int n = h.params.channels;

    reset_ss(res.pool);
    setDescriptors(res, h.params, chain && chain->windowOption());
    block = WorkerBlock{};
    block.worker = w;
    block.marker = h.marker;
    block.number = h.number;
    block.sequence = h.sequence;
    block.settingsTag = h.settingsTag;
    block.channels = n;
    block.workers = h.workers;
    block.processing = &res.desc[0];
    block.chain = &res.desc[1];
    block.host = &res.desc[2];
    block.processingMpx = &res.desc[3];
    block.chainMpx = &res.desc[4];
    block.context = &res.context.context();
    block.pool = res.pool;
    block.chainBlock = res.chainBlock.data();
    block.spareBlock = res.spareBlock.data();
    block.chainOutput = res.chainOutput.data();
    std::copy(h.multiplexSwitches, h.multiplexSwitches + kMultiplexSwitches, block.multiplexSwitches);
    block.multiplexLevels = h.multiplexLevels;
    std::copy(h.monitorSwitches, h.monitorSwitches + kMonitorSwitches, block.monitorSwitches);
    block.location = &wc.location;

    res.inputConverter->convertIn(res.desc[2], res.desc[1], res.desc[0], res.inputBlock.data(), n,
                                  res.chainBlock.data());
    // A negative count becomes 0 and copies nothing; one above kSubcarrierFloats is cut to the
    // buffer size.
    const int subcarrierCount = std::clamp(h.subcarrierCount, 0, kSubcarrierFloats);
    std::copy_n(res.subcarrierIn.data(), subcarrierCount, res.subcarrierBlock.data());
    block.subcarrier = res.subcarrierBlock.data();
    block.subcarrierCount = subcarrierCount;
    // Lowered before inputFree is set. Afterwards the store could wipe out the flag of the next
    // block.
    wc.handedOver.store(false, std::memory_order_release);
    stage = WorkerStage::InputTaken;
    wc.inputFree.set();

    wc.timer.start();
    if (SelfTestPoints* test = selfTest.load(std::memory_order_acquire))
        test->inputBlock(res.desc[1], n, res.chainBlock.data(), kPlaneStride);
    ChainOutputs outs;
    if (chain) {
        chain->prepareWorker(block);
        wc.location.store(kWorkerFrameworkLocation, std::memory_order_relaxed);
        chain->runInputChain(block);
        if (!config.secondInstance) chain->runMultiplexStep(block);
        outs = chain->runProcessingChain(block);
        chain->chainFinished(block);
        wc.location.store(kWorkerFrameworkLocation, std::memory_order_relaxed);
    }
    wc.timer.stop();
    if (feeds && !config.secondInstance) feeds->workerDisplays(block);
    wc.busy.store(false, std::memory_order_relaxed);

    // The chain has run without touching workerOutputs; only from here on may they be written.
    wc.outputsFree.wait();
    if (stop.load(std::memory_order_acquire)) {
        releaseDescriptors(wc);
        return false;
    }
    stage = WorkerStage::OutputsTaken;

    bool monitor = false, monitorAudio = false;
    if (chain && !config.secondInstance) {
        const MonitorRequest m = chain->monitorOutput(block);
        if (m.wanted) {
            // The multiplex leaves the subcarriers their share: the audio
            // takes the main-channel gain (1 while composite clipping is on,
            // which limits the whole multiplex).
            const bool multiplex =
                m.multiplex && m.mpx && DownsampleBlock::carriesMultiplex(res.desc[1], res.desc[4]);
            const float gain = h.conversionGain * (multiplex ? h.multiplexLevels.mainChannelGain : 1.0f);
            res.outputConverters[0]->convertOut(res.desc[0], res.desc[1], res.desc[4], res.chainBlock.data(),
                                                res.workerOutputs[0].data(), res.workerOutputs[1].data(),
                                                m.multiplex, m.mpx, m.clipperFlag, gain, h.alternateMonitor,
                                                n, m.calibrate);
            monitor = true;
            monitorAudio = !multiplex;
        }
    }
    if (chain) chain->blockFinished(block);
    // On the normal path the chain is not called again for this block, so its settings can go
    // before the remaining conversions.
    releaseTag(wc);
    const float* host = outs.outputInSpare ? res.spareBlock.data() : res.chainBlock.data();
    res.outputConverters[2]->convertOut(res.desc[0], res.desc[1], res.desc[2], host,
                                        res.workerOutputs[2].data(), nullptr, false, nullptr, false, 1.0f,
                                        false, n, nullptr);
    if (!config.secondInstance) {
        const float* meter = outs.meterOutput ? res.chainOutput.data() : res.chainBlock.data();
        res.outputConverters[3]->convertOut(res.desc[0], res.desc[1], res.desc[2], meter,
                                            res.workerOutputs[3].data(), nullptr, false, nullptr, false, 1.0f,
                                            false, n, nullptr);
    }

    fillFinished(wc.finished, h, res, false, monitor, monitorAudio);
    releaseDescriptors(wc);
    // From here a throw neither rewrites the finished record nor sets blockDone from
    // workerCrashed.
    stage = WorkerStage::Idle;
    // When collectOwnBlock returns true the block has been collected on this thread, and blockDone
    // stays unset.
    if (!collectOwnBlock(w, h.number)) wc.blockDone.set();
    return true;
}

// Completes what the failed block still owes. From Started it waits for the outputs, then sets
// blockDone and inputFree; from InputTaken it does the same without inputFree; from OutputsTaken
// it only sets blockDone. From Idle it signals nothing.
void Framework::State::workerCrashed(int w, WorkerStage stage, WorkerBlock& block, const HandOver& current) {
    WorkerControl& wc = workers[w];
    // A throw here is reported like the crash itself; the slot still recovers.
    if (chain && stage != WorkerStage::Idle &&
        !run_guarded(wc.location, [&] { chain->blockAbandoned(block); }))
        flag_error();
    releaseTag(wc);
    // Past the start the flag is the next block's, handed once the input
    // was free: the stop still releases that one.
    if (stage == WorkerStage::Started) wc.handedOver.store(false, std::memory_order_relaxed);
    wc.busy.store(false, std::memory_order_relaxed);
    report_thread_crash(wc.crashes);

    // After OutputsTaken the wait has already been done, and a second one would wait for a signal
    // meant for a later block.
    if (stage != WorkerStage::Idle && stage != WorkerStage::OutputsTaken) wc.outputsFree.wait();
    if (stage != WorkerStage::Idle && !stop.load(std::memory_order_acquire))
        fillFinished(wc.finished, current, *wc.resources, true, false, false);
    releaseDescriptors(wc);
    if (stage != WorkerStage::Idle) {
        // The block still goes to the collect thread, as silence, in its turn.
        if (!stop.load(std::memory_order_acquire)) wc.blockDone.set();
        // Also set during a stop, so that a thread waiting for the input to come free is released.
        if (stage == WorkerStage::Started) wc.inputFree.set();
    }
}

}  // namespace brevant
