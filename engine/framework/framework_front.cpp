// The front: per-frame entry, block hand-off and the host-output read.
#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/framework/frame_stride.h"
#include "engine/framework/framework_state.h"
#include "platform/log/error_state.h"
#include "platform/threads/affinity.h"

namespace brevant {

namespace {

// Frames the front fetches ahead of the one it returns.
constexpr int kReadAhead = 32;

// A wait without time-out looks this often whether the collect thread ended.
constexpr int kUnboundedPollMs = 100;

// The front hands such blocks back as they came; the host interface mutes them.
constexpr char kStallMessage[] =
    "Framework: the processing threads did not answer in time; blocks went unprocessed.";

}  // namespace

bool Framework::State::waitFor(AutoResetEvent& event, int ms) {
    checkStall();
    if (stalled || ms >= 0) return event.wait_for(stalled ? 0 : ms);
    while (!event.wait_for(kUnboundedPollMs)) {
        if (stop.load(std::memory_order_acquire) || collectEnded.load(std::memory_order_acquire))
            return event.wait_for(0);
    }
    return true;
}

void Framework::State::checkStall() {
    if (stalled && lastCollected.load(std::memory_order_acquire) >= stallUntil) stalled = false;
}

bool Framework::State::setupsReady(const BlockParams& params) {
    if (params.factor > 1 && !resamplingMade.load(std::memory_order_acquire)) return false;
    if (config.hostWindowsOnDemand &&
        (ownHostWindows(params) > windowsResident[2].load(std::memory_order_acquire) ||
         ownOversampledWindows(params) > windowsResident[4].load(std::memory_order_acquire)))
        return false;
    int lengths[3];
    if (blockDftLengths(params, lengths) == 0) return true;
    DftPlans* plans = dftPlans.load(std::memory_order_acquire);
    return plans != nullptr && plans->ready(params);
}

void Framework::State::reportStall() {
    bypassed.fetch_add(1, std::memory_order_relaxed);
    if (!stallReported) {
        // A crash message waiting for the user says more: it stays.
        if (!error_state().messagePending.load(std::memory_order_acquire)) set_last_message(kStallMessage);
        flag_error();
        stallReported = true;
    }
    // Every block handed so far, at least the first: a collect that never
    // collected anything keeps the front from waiting.
    if (!stalled) stallUntil = std::max<int64_t>(lastHanded, 0);
    stalled = true;
}

void Framework::State::processFrame(float* frame) {
    // Looked at before it is taken: a locked exchange on every frame costs
    // more than the rest of the frame.
    if (resetRequest.load(std::memory_order_relaxed) &&
        resetRequest.exchange(false, std::memory_order_relaxed))
        framesSinceHandOff = 0;
    // Before the first block the frames need no geometry yet: a first
    // geometry that waited for its set-ups takes effect as soon as they are
    // made.
    if (blockCounter == 0 && !(pendingParams == activeParams) && setupsReady(pendingParams))
        activeParams = pendingParams;
    const int n = pendingParams.channels;
    float* slot = inputRing.data() + static_cast<size_t>(F) * inputWritePos;
    // A stereo frame as two stores: a copy of n values calls memmove.
    if (n == 2) {
        slot[0] = frame[0];
        slot[1] = frame[1];
    } else {
        std::copy_n(frame, n, slot);
    }
    inputWritePos = inputWritePos + 1 == R ? 0 : inputWritePos + 1;
    ++framesSinceHandOff;

    if (framesSinceHandOff >= activeParams.hostHop() && !handOff()) return;

    const int mode = outputMode.load(std::memory_order_relaxed);
    if (mode == 1) {
        std::fill_n(frame, n, 0.0f);
    } else if (mode == 2) {
        const float gain = outputGain.load(std::memory_order_relaxed);
        if (readMode == ReadMode::Silent || readRemaining <= 0) {
            std::fill_n(frame, n, 0.0f);
        } else {
            const float* ring =
                readMode == ReadMode::Ring ? outputRings[kHostOutputRing].data() : inputRing.data();
            const float* src = ring + static_cast<size_t>(F) * readPos;
            // The ring was written on another core: fetched ahead of use.
            const int32_t ahead = readPos + kReadAhead < R ? readPos + kReadAhead : readPos + kReadAhead - R;
            __builtin_prefetch(ring + static_cast<size_t>(F) * ahead);
            for (int c = 0; c < n; ++c) frame[c] = src[c] * gain;
            readPos = readPos + 1 == R ? 0 : readPos + 1;
            --readRemaining;
        }
    }
}

int Framework::State::processFrames(float* frames, int count, int subcarrierSteps) {
    if (count <= 0) return 0;
    // Zeros of the subcarrier, as many per frame as the host appends: the
    // values past the buffer's room are dropped either way.
    const auto appendZeros = [this](int64_t n) {
        if (n <= 0) return;
        const int k = static_cast<int>(std::min<int64_t>(n, kSubcarrierFloats - subcarrierFill));
        std::fill_n(subcarrier.data() + subcarrierFill, k, 0.0f);
        subcarrierFill += k;
    };
    // Before the first block (a geometry may take effect at any frame) or
    // at another width: frame by frame.
    if (blockCounter == 0 || pendingParams.channels != 2) {
        appendZeros(subcarrierSteps);
        processFrame(frames);
        return 1;
    }
    if (resetRequest.load(std::memory_order_relaxed) &&
        resetRequest.exchange(false, std::memory_order_relaxed))
        framesSinceHandOff = 0;
    const int untilHandOff = std::max(1, activeParams.hostHop() - framesSinceHandOff);
    const int m = std::min(count, untilHandOff);
    appendZeros(int64_t{subcarrierSteps} * m);
    for (int i = 0; i < m; ++i) {
        float* slot = inputRing.data() + static_cast<size_t>(F) * inputWritePos;
        slot[0] = frames[2 * i];
        slot[1] = frames[2 * i + 1];
        inputWritePos = inputWritePos + 1 == R ? 0 : inputWritePos + 1;
    }
    framesSinceHandOff += m;
    if (m < untilHandOff) {
        readFrames(frames, m);
        return m;
    }
    // The frames before the hand-off read the hop they belong to.
    readFrames(frames, m - 1);
    if (handOff()) readFrames(frames + 2 * (m - 1), 1);
    return m;
}

bool Framework::State::handOff() {
    int32_t start = (inputWritePos - activeParams.hostLength) % R;
    if (start < 0) start += R;
    // The host thread's scheduling, for the workers it waits on: sampled
    // at the first block of each calling thread, not once per block.
    if (const uint64_t caller = current_thread_serial(); caller != schedulingSampledFor) {
        schedulingSampledFor = caller;
        workerScheduling.store(scheduling_below(current_thread_scheduling()).packed(),
                               std::memory_order_relaxed);
    }
    startBlock(start);
    framesSinceHandOff = 0;
    apply_thread_affinity(frontPlacement, frontAffinity.load(std::memory_order_relaxed));
    if (stop.load(std::memory_order_acquire)) return false;
    advanceRead();
    if (!(pendingParams == activeParams) && setupsReady(pendingParams)) activeParams = pendingParams;
    return true;
}

void Framework::State::readFrames(float* frames, int count) {
    const int mode = outputMode.load(std::memory_order_relaxed);
    if (mode == 1) {
        std::fill_n(frames, 2 * count, 0.0f);
        return;
    }
    if (mode != 2) return;
    const float gain = outputGain.load(std::memory_order_relaxed);
    int i = 0;
    if (readMode != ReadMode::Silent) {
        const float* ring =
            readMode == ReadMode::Ring ? outputRings[kHostOutputRing].data() : inputRing.data();
        const int n = std::min(count, std::max(readRemaining, 0));
        // Stretches up to the ring's end.
        while (i < n) {
            const int m = std::min(n - i, R - readPos);
            const float* src = ring + static_cast<size_t>(F) * readPos;
            float* out = frames + 2 * i;
            with_frame_stride(static_cast<size_t>(F), [&](auto s) {
                for (int k = 0; k < m; ++k) {
                    out[2 * k] = src[s * k] * gain;
                    out[2 * k + 1] = src[s * k + 1] * gain;
                }
            });
            i += m;
            readPos = readPos + m == R ? 0 : readPos + m;
        }
        readRemaining -= n;
    }
    std::fill(frames + 2 * i, frames + 2 * count, 0.0f);
}

void Framework::State::startBlock(int32_t blockStart) {
    if (stop.load(std::memory_order_acquire)) return;
    const int64_t k = blockCounter++;
    // The subcarrier values since the last block go with this one (a block
    // no worker takes drops them).
    const int subcarrierCount = subcarrierFill;
    subcarrierFill = 0;
    BlockRecord& record = records[k % kBlockRecords];
    record = BlockRecord{k, blockStart, activeParams.hostHop(), false};

    const int w = currentWorker;
    WorkerControl& wc = workers[w];
    // Workers are allocated on the settings thread (setWorkerCount) or at
    // construction, never here: a block with no worker yet passes through.
    if (!wc.allocated.load(std::memory_order_acquire)) return;
    // Nor does one of a geometry no converter can resample yet (the first
    // blocks' before any was set).
    if (activeParams.factor > 1 && !resamplingMade.load(std::memory_order_acquire)) return;
    if (!waitFor(wc.inputFree, config.handOffTimeoutMs) || stop.load(std::memory_order_acquire)) {
        // The rotation stays at this worker so the collect thread's order holds.
        if (!stop.load(std::memory_order_acquire)) reportStall();
        return;
    }

    if (w == 0) {
        int n = std::clamp(requestedWorkers.load(std::memory_order_acquire), 1, slots);
        while (n > 1 && !workers[n - 1].allocated.load(std::memory_order_acquire)) --n;
        activeWorkerCount = n;
    }

    HandOver& h = wc.handOver;
    h.params = activeParams;
    h.number = k;
    h.sequence = handedCounter++;
    h.marker = markerCounter;
    const int32_t tag = settingsTag.load(std::memory_order_acquire);
    h.settingsTag = tag;
    if (tag >= 0) tagHolds[tag].fetch_add(1, std::memory_order_relaxed);
    h.blockStart = blockStart;
    h.workers = activeWorkerCount;
    std::copy(multiplexSwitches, multiplexSwitches + kMultiplexSwitches, h.multiplexSwitches);
    h.multiplexLevels = multiplexLevels;
    std::copy(monitorSwitches, monitorSwitches + kMonitorSwitches, h.monitorSwitches);
    h.conversionGain = conversionGain;
    h.alternateMonitor = alternateMonitor;
    h.subcarrierCount = subcarrierCount;
    std::copy_n(subcarrier.data(), subcarrierCount, wc.resources->subcarrierIn.data());

    float* block = wc.resources->inputBlock.data();
    const int channels = activeParams.channels;
    const int length = activeParams.hostLength;
    int32_t pos = blockStart;
    if (channels == 2) {
        // Stretches up to the ring's end, both planes in one pass.
        float* left = block;
        float* right = block + kHostPlaneStride;
        for (int i = 0; i < length;) {
            const int n = std::min(length - i, R - pos);
            const float* frame = inputRing.data() + static_cast<size_t>(F) * pos;
            with_frame_stride(static_cast<size_t>(F), [&](auto s) {
                for (int k = 0; k < n; ++k) {
                    left[i + k] = frame[s * k];
                    right[i + k] = frame[s * k + 1];
                }
            });
            i += n;
            pos = pos + n == R ? 0 : pos + n;
        }
    } else {
        for (int i = 0; i < length; ++i) {
            const float* frame = inputRing.data() + static_cast<size_t>(F) * pos;
            for (int c = 0; c < channels; ++c)
                block[static_cast<size_t>(kHostPlaneStride) * c + i] = frame[c];
            pos = pos + 1 == R ? 0 : pos + 1;
        }
    }

    if (feeds && !config.secondInstance) feeds->markInputHistories(markerCounter);
    markerCounter = (markerCounter + 1) % config.markerModulo;
    wc.handedOver.store(true, std::memory_order_release);
    record.handed = true;
    lastHanded = k;
    if (config.blocksOnFrontThread && activeWorkerCount == 1) {
        // After a larger rotation the worker's thread may still be ending
        // its last block, on the same resources.
        while (wc.threadBlocksRun.load(std::memory_order_acquire) != wc.threadBlocksHanded &&
               !stop.load(std::memory_order_acquire))
            std::this_thread::yield();
        if (!stop.load(std::memory_order_acquire)) runBlockHere(w);
    } else {
        ++wc.threadBlocksHanded;
        wc.startEvent.set();
    }
    currentWorker = w + 1 >= activeWorkerCount ? 0 : w + 1;
}

void Framework::State::advanceRead() {
    // Keep activeWorkerCount blocks in flight: until then (start, or a raised
    // worker count) the hop is silent.
    if (blockCounter - nextRead < activeWorkerCount) {
        readMode = ReadMode::Silent;
        readRemaining = 0;
        return;
    }
    const int64_t r = nextRead++;
    const BlockRecord& record = records[r % kBlockRecords];
    bool ready = record.handed;
    if (ready) {
        checkStall();
        const bool bounded = stalled || config.handOffTimeoutMs >= 0;
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::milliseconds(stalled ? 0 : std::max(config.handOffTimeoutMs, 0));
        while (lastCollected.load(std::memory_order_acquire) < r) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if ((bounded && left.count() <= 0) || stop.load(std::memory_order_acquire) ||
                (!bounded && collectEnded.load(std::memory_order_acquire))) {
                ready = false;
                break;
            }
            collected.wait_for(bounded ? static_cast<int>(left.count()) : kUnboundedPollMs);
        }
    }
    if (ready) {
        const CollectedRegion& region = regions[r % kBlockRecords];
        if (region.number == r) {
            readMode = ReadMode::Ring;
            readPos = region.position;
            readRemaining = region.hop;
            stalled = false;
            stallReported = false;
            return;
        }
    }
    if (stop.load(std::memory_order_acquire)) return;
    if (record.handed) reportStall();
    // Passed through: the same frames of the input, unprocessed.
    readMode = ReadMode::Bypass;
    readPos = record.blockStart;
    readRemaining = record.hop;
}

}  // namespace brevant
