// The collect thread ("Framework<VAVI>::Collect thread"): takes the finished
// blocks in worker order and overlap-adds each output into its ring.
#include <algorithm>

#include "engine/framework/frame_stride.h"
#include "engine/framework/framework_state.h"
#include "platform/log/error_state.h"
#include "platform/threads/affinity.h"
#include "platform/threads/crash_guard.h"
#include "platform/threads/denormals.h"
#include "platform/threads/spin_wait.h"

namespace brevant {

namespace {

// Overlap-adds one block of `length` frames (the first `overlap` shared with
// the previous block) at `pos`; a failed block adds nothing and leaves its
// new frames silent.  Only the `tail` frames the previous block left past its
// hop are added to: after a change to a larger overlap the frames beyond
// them still hold an earlier lap of the ring, and are written over.
// Ring frames are `stride` floats; channels n..stride-1 are not touched.
void overlapAdd(float* ring, int R, size_t stride, int32_t pos, const float* planes, int channels, int length,
                int overlap, int tail, bool failed) {
    const int shared = std::min(overlap, tail);
    // Stretches that neither wrap nor cross the end of the shared frames,
    // a channel at a time.
    int32_t p = pos;
    for (int j = 0; j < length;) {
        const int end = std::min(j < shared ? std::max(shared, 0) : length, j + (R - p));
        const int count = end - j;
        float* frames = ring + stride * p;
        if (channels == 2) {
            // Both channels of a frame together: one pass over the ring.
            const float* left = planes + j;
            const float* right = planes + kHostPlaneStride + j;
            with_frame_stride(stride, [&](auto s) {
                if (j < shared) {
                    if (!failed)
                        for (int k = 0; k < count; ++k) {
                            frames[s * k] += left[k];
                            frames[s * k + 1] += right[k];
                        }
                } else if (failed) {
                    for (int k = 0; k < count; ++k) frames[s * k] = frames[s * k + 1] = 0.0f;
                } else {
                    for (int k = 0; k < count; ++k) {
                        frames[s * k] = left[k];
                        frames[s * k + 1] = right[k];
                    }
                }
            });
            j = end;
            p = p + count == R ? 0 : p + count;
            continue;
        }
        for (int c = 0; c < channels; ++c) {
            const float* plane = planes + static_cast<size_t>(kHostPlaneStride) * c + j;
            float* x = frames + c;
            if (j < shared) {
                if (!failed)
                    for (int k = 0; k < count; ++k) x[stride * k] += plane[k];
            } else if (failed) {
                for (int k = 0; k < count; ++k) x[stride * k] = 0.0f;
            } else {
                for (int k = 0; k < count; ++k) x[stride * k] = plane[k];
            }
        }
        j = end;
        p = p + count == R ? 0 : p + count;
    }
}

}  // namespace

void Framework::State::collect_thread_entry() {
    enable_flush_to_zero();
    bind_thread_location(&collectLocation);
    collectLocation.store(kCollectThreadName, std::memory_order_relaxed);
    if (!run_guarded(collectLocation, [this] { collectThreadMain(); })) flag_fatal_error();
    collectEnded.store(true, std::memory_order_release);
    bind_thread_location(nullptr);
}

void Framework::State::collectThreadMain() {
    if (stop.load(std::memory_order_acquire)) return;
    for (;;) {
        collectIdleAfter.store(lastCollected.load(std::memory_order_relaxed), std::memory_order_release);
        workers[0].blockDone.wait();
        // A worker whose own collect threw ended the collecting.
        if (stop.load(std::memory_order_acquire) || collectEnded.load(std::memory_order_acquire)) return;
        apply_thread_affinity(collectPlacement, collectAffinity.load(std::memory_order_relaxed));
        const int count = std::clamp(workers[0].finished.workers, 1, slots);
        collectWorker(0);
        for (int w = 1; w < count; ++w) {
            workers[w].blockDone.wait();
            if (stop.load(std::memory_order_acquire)) return;
            collectWorker(w);
        }
        if (stop.load(std::memory_order_acquire)) return;
    }
}

bool Framework::State::collectOwnBlock(int w, int64_t number) {
    // Alone in the rotation, the worker saves the collect thread's wake-up:
    // it overlap-adds its own block while that thread waits with every
    // earlier block collected.  Otherwise the collect thread takes it.
    if (w != 0 || workers[0].finished.workers != 1 || stop.load(std::memory_order_acquire) ||
        collectEnded.load(std::memory_order_acquire))
        return false;
    // The collect thread may still be overlap-adding the block before (the
    // last of a larger rotation): a moment's wait lets the worker go on
    // collecting its own.
    spinBriefly(
        [&] {
            return collectIdleAfter.load(std::memory_order_acquire) >= number - 1 ||
                   stop.load(std::memory_order_relaxed);
        },
        kHandOverSpin, [] { return false; });
    if (collectIdleAfter.load(std::memory_order_acquire) != number - 1) return false;
    if (!run_guarded(collectLocation, [&] { collectWorker(0); })) {
        flag_fatal_error();
        collectEnded.store(true, std::memory_order_release);
        workers[0].blockDone.set();  // the collect thread ends too
        return true;
    }
    collectIdleAfter.store(number, std::memory_order_release);
    return true;
}

void Framework::State::sendSelfTest(SelfTestPoints& test, const Finished& f, int channels,
                                    const RingRegion& host) {
    if (!host.present || host.hop <= 0 || host.hop > kHostPlaneStride) return;
    int exponent = 0;
    while ((1 << (exponent + 1)) <= host.length) ++exponent;
    float* planes = stagingBuffer.data();
    if (!test.outputBlock(config.secondInstance ? 1 : 0, f.hostRate, host.length, exponent, channels,
                          host.hop, planes, kHostPlaneStride))
        return;
    // The hop is final in the ring: the test signal goes out in its place.
    float* ring = outputRings[kHostOutputRing].data();
    int32_t p = host.position;
    for (int i = 0; i < host.hop; ++i) {
        float* frame = ring + static_cast<size_t>(p) * static_cast<size_t>(F);
        for (int c = 0; c < channels; ++c) frame[c] = planes[static_cast<size_t>(c) * kHostPlaneStride + i];
        if (++p == R) p = 0;
    }
}

void Framework::State::collectWorker(int w) {
    WorkerControl& wc = workers[w];
    const Finished f = wc.finished;
    const WorkerResources& res = *wc.resources;
    const int n = std::clamp(f.channels, 1, F);

    CollectedBlock cb;
    cb.worker = w;
    cb.channels = n;
    cb.marker = f.marker;
    cb.number = f.number;
    cb.failed = f.failed;
    // Ring e takes output buffer kSource[e]: monitor rings at the oversampled
    // chain rate, meter and host output at the host rate.
    static constexpr int kSource[kOutputRings] = {0, 1, 3, 2};
    // A crashed block keeps the monitor's place as silence while the monitor
    // runs; a block without one ends the monitor's tail, so the next
    // monitored block starts as on a fresh ring.
    const bool monitored = f.failed ? lastMonitored : f.monitor;
    lastMonitored = monitored;
    const bool monitorAudio = f.failed ? lastMonitorAudio : f.monitorAudio;
    lastMonitorAudio = monitorAudio;
    const bool monitorRings = monitored && monitorRingsMade.load(std::memory_order_acquire);
    for (int e = 0; e < kOutputRings; ++e) {
        const bool monitorRing = e < 2;
        if (monitorRing && config.secondInstance) continue;
        if (monitorRing && !monitorRings) {
            ringTail[e] = 0;
            continue;
        }
        if (e == kMeterRing && config.secondInstance) continue;
        const int L = monitorRing ? f.mpxLength : f.hostLength;
        const int O = std::clamp(monitorRing ? f.mpxOverlap : f.hostOverlap, 0, std::max(L - 1, 0));
        if (L <= 0 || L > R) continue;
        const int32_t p = ringWritePos[e];
        overlapAdd(outputRings[e].data(), R, static_cast<size_t>(F), p, res.workerOutputs[kSource[e]].data(),
                   n, L, O, ringTail[e], f.failed);
        ringWritePos[e] = (p + L - O) % R;
        ringTail[e] = O;
        RingRegion& region = cb.rings[e];
        region.present = true;
        region.position = p;  // [p, p + hop) is final; the last O frames wait for the next block
        region.hop = L - O;
        region.length = L;
        region.overlap = O;
        region.rate = monitorRing ? f.mpxRate : f.hostRate;
    }

    if (SelfTestPoints* test = selfTest.load(std::memory_order_acquire); test && !f.failed)
        sendSelfTest(*test, f, n, cb.rings[kHostOutputRing]);

    CollectedRegion& out = regions[f.number % kBlockRecords];
    out.number = f.number;
    out.position = cb.rings[kHostOutputRing].position;
    out.hop = cb.rings[kHostOutputRing].hop;
    wc.outputsFree.set();
    lastCollected.store(f.number, std::memory_order_release);
    collected.set();

    const float trim = f.processingLength == f.chainLength ? 1.0f : 0.99f;
    outputTrim.store(trim, std::memory_order_relaxed);
    if (!feeds) return;
    // The monitor rings only where this block wrote them (they may be made meanwhile).
    for (int e = 0; e < kOutputRings; ++e)
        cb.ring[e] = e < 2 && !monitorRings ? nullptr : outputRings[e].data();
    cb.ringFrames = R;
    cb.frameFloats = F;
    cb.inputRing = inputRing.data();
    cb.bypassReadPos = f.blockStart;
    cb.stagingBuffer = stagingBuffer.data();
    cb.stagingStride = kHostPlaneStride;
    cb.outputTrim = trim;
    cb.outputGain = outputGain.load(std::memory_order_relaxed);
    cb.outputMode = outputMode.load(std::memory_order_relaxed);
    cb.alternateMonitor = f.alternateMonitor;
    cb.monitorAudio = monitored && monitorAudio;
    cb.chainRate = f.chainRate;
    cb.chainOverlap = f.chainOverlap;
    cb.chainMpxLength = f.mpxLength;
    feeds->collected(cb);
}

}  // namespace brevant
