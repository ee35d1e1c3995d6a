/*
 * Holds the 60-second mean power of a multiplex (MPX) signal to a reference by one gain per audio
 * block. The collect thread passes MPX samples to the accumulate methods, which sum their power in
 * a ring of chunks, and blockMeasured files the running totals under the block's number. The
 * worker calls limitMpxPower or its planar form: it takes the block's own power, reads those
 * totals back, looks ahead over the window and scales the samples. A restart runs as a handshake:
 * the worker raises a request number, the collect thread clears its own counters and then
 * acknowledges that number.
 */
#include "dsp/dynamics/bs412.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <new>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brevant {

namespace {

constexpr float kMpxLimit = 4e8f;
constexpr int kHopFlush = 64;    // samples between hand-overs of the hop energy
constexpr int kMarkWaitMs = 50;  // longest wait for a finished block's mark

// The comparison is written so that NaN fails it and becomes 0, as do magnitudes of 4e8 and more.
// One such sample would otherwise stay in the energy sums for the whole window. Everything else is
// clamped to the 16-bit range, so a sample's power is at most 2^30.
float clampMpx(float x) {
    if (!(x > -kMpxLimit && x < kMpxLimit)) return 0.0f;
    return std::clamp(x, -32768.0f, 32767.0f);
}

// min over m of a * weight[m] - prefix[m].
double smallestAllowance(const float* prefix, const float* weight, int32_t count, double a) {
    // Works in blocks of eight with a scalar tail. A count of 0 returns 3e38, which limits
    // nothing.
    const float af = static_cast<float>(a);
    int32_t m = 0;
    float smallest = 3e38f;
#if defined(__SSE2__)
    const __m128 va = _mm_set1_ps(af);
    __m128 m0 = _mm_set1_ps(3e38f), m1 = m0;
    for (; m + 8 <= count; m += 8) {
        m0 = _mm_min_ps(m0, _mm_sub_ps(_mm_mul_ps(va, _mm_loadu_ps(weight + m)), _mm_loadu_ps(prefix + m)));
        m1 = _mm_min_ps(
            m1, _mm_sub_ps(_mm_mul_ps(va, _mm_loadu_ps(weight + m + 4)), _mm_loadu_ps(prefix + m + 4)));
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, _mm_min_ps(m0, m1));
    smallest = std::min(std::min(lanes[0], lanes[1]), std::min(lanes[2], lanes[3]));
#endif
    for (; m < count; ++m) smallest = std::min(smallest, af * weight[m] - prefix[m]);
    return smallest;
}

}  // namespace

BS412::BS412(const BS412Settings* s, bool history)
    : settings(s),
      mainAgc(std::make_unique<Agc>()),
      deEsserMeasureAgc(std::make_unique<Agc>()),
      deEsserNormalAgc(std::make_unique<Agc>()),
      deEsserPreemphAgc(std::make_unique<Agc>()),
      deBasserNormalAgc(std::make_unique<Agc>()),
      deBasserWeightedAgc(std::make_unique<Agc>()),
      complementFilter(std::make_unique<OutputFilter>(0, 0, 0, false)),
      hopRing_(kMaxHops),
      walkPrefix_(kMaxHops),
      walkWeight_(kMaxHops),
      chunkRing_(kMaxChunks) {
    if (history && !makeHistory()) throw std::bad_alloc();
    if (history) makeRings();
    setUpStages();
    // The -1 rates must be in place before reset, because clearState publishes cachedMpxRate_ to
    // the collect thread. A rate that is not positive gives a window of 0 chunks, so feed measures
    // nothing until updateGain has seen the real rate.
    sampleRate = -1.0f;
    cachedMpxRate_ = -1.0f;
    cachedRate_ = -1.0f;
    BS412::reset();
}

BS412::~BS412() = default;

void BS412::reset() {
    clearState();
    reference = 32768.0f;
    releaseState = 0.0f;
}

// Runs on the worker, so it only asks for the collect thread's counters to be cleared. A ring
// length of -1 makes updateGain zero the hop ring before its next use. The request number goes
// last, with release order: a thread that sees the new number also sees the new rate.
void BS412::clearState() {
    hopRingLength_ = -1;
    hopIndex_ = 0;
    slowGain = 1.0f;
    longTermGain = 1.0f;
    predictionGain = 1.0f;
    gainMemory = 1.0f;
    hopEnergy_.store(0.0f, std::memory_order_relaxed);
    measureRate_.store(cachedMpxRate_, std::memory_order_relaxed);
    resetRequest_.store(++resetRequested_, std::memory_order_release);
}

bool BS412::makeHistory() {
    if (historyOwner_) return true;
    constexpr size_t n = static_cast<size_t>(kHistoryArrays) * kHistorySlots;
    std::unique_ptr<std::atomic<float>[]> h(new (std::nothrow) std::atomic<float>[n]);
    if (!h) return false;
    // Slots start at -1, below any peak, so that even a peak of 0 replaces it. The pointer is
    // published only after the fill, which lets setHistoryMax run on another thread meanwhile.
    for (size_t i = 0; i < n; ++i) h[i].store(-1.0f, std::memory_order_relaxed);
    historyOwner_ = std::move(h);
    history_.store(historyOwner_.get(), std::memory_order_release);
    return true;
}

void BS412::makeRings() {
    if (ringsResident_) return;
    // Zero already: written to take their pages now.
    for (FreshArray<float>* ring : {&hopRing_, &walkPrefix_, &walkWeight_})
        std::fill(ring->data(), ring->data() + ring->size(), 0.0f);
    std::fill(chunkRing_.data(), chunkRing_.data() + chunkRing_.size(), int64_t{0});
    ringsResident_ = true;
}

void BS412::enableHistory() {
    historyValid_.store(true, std::memory_order_relaxed);
}

int64_t BS412::energy60() const {
    // Until the collect thread has acknowledged the latest request, the stored total belongs to
    // the earlier measurement, so 0 is returned.
    if (resetDone_.load(std::memory_order_acquire) != resetRequested_) return 0;
    return energy60_.load(std::memory_order_relaxed);
}

// ---- collect thread --------------------------------------------------------

void BS412::restartMeasurement(uint32_t request) {
    const float rate = measureRate_.load(std::memory_order_relaxed);
    int32_t n = 0;
    if (rate > 0.0f) {
        // Window length in chunks. The added 128 samples let a last chunk count when it is at most
        // 128 samples short.
        const double chunks = std::trunc((60.0 * static_cast<double>(rate) + 128.0) / kChunk);
        n = static_cast<int32_t>(std::clamp(chunks, 0.0, static_cast<double>(kMaxChunks)));
    }
    // Only entries below n are read until the next restart.
    std::fill(chunkRing_.data(), chunkRing_.data() + n, int64_t{0});
    chunkIndex_ = 0;
    energyTotal_ = 0;
    chunkEnergy_ = 0.0f;
    hopPending_ = 0.0f;
    blockHop_ = 0.0f;
    chunkCount_ = 0;
    chunkLength_.store(n, std::memory_order_relaxed);
    energy60_.store(0, std::memory_order_relaxed);
    resetSeen_ = request;
    // Acknowledged last: energy60 pairs with this store, so it can't accept the new request and
    // still read the old total.
    resetDone_.store(request, std::memory_order_release);
}

// Takes one MPX sample's power. The energy goes two ways: into chunks for the 60-second total, and
// in batches of 64 samples into the hop sums, which saves an atomic addition per sample. The peak
// is recorded even while no rate is known.
void BS412::feed(float power, float peak) {
    const uint32_t request = resetRequest_.load(std::memory_order_acquire);
    if (request != resetSeen_) restartMeasurement(request);
    if (historyValid_.load(std::memory_order_relaxed)) setHistoryMax(9, peak);
    const int32_t n = chunkLength_.load(std::memory_order_relaxed);
    if (n <= 0) return;  // no rate yet: nothing to measure against

    hopPending_ += power;
    chunkEnergy_ += power;
    chunkCount_ = (chunkCount_ + 1) % kChunk;
    if (chunkCount_ % kHopFlush == 0) {
        hopEnergy_.fetch_add(hopPending_, std::memory_order_relaxed);
        blockHop_ += hopPending_;
        hopPending_ = 0.0f;
    }
    if (chunkCount_ != 0) return;
    // The total is kept in integers, so subtracting the chunk from 60 seconds ago removes exactly
    // what was once added and no rounding error builds up. At 192 kHz the largest total is about
    // 11.5 million samples times 2^30, or 1.2e16, well inside 64 bits.
    const int64_t value = static_cast<int64_t>(chunkEnergy_);
    energyTotal_ += value - chunkRing_[static_cast<size_t>(chunkIndex_)];
    chunkRing_[static_cast<size_t>(chunkIndex_)] = value;
    energy60_.store(energyTotal_, std::memory_order_relaxed);
    chunkEnergy_ = 0.0f;
    if (++chunkIndex_ >= n) chunkIndex_ = 0;
}

void BS412::blockMeasured(int64_t number) {
    const uint32_t request = resetRequest_.load(std::memory_order_acquire);
    if (request != resetSeen_) restartMeasurement(request);
    // The slot's last block is kMarks back.  Every block still reading is
    // later than this one (the blocks are collected in order) and reads at
    // most kMarksRead marks back from kBlocksBehind before it: never that
    // far, so no field here is read while it is written.
    Mark& m = marks_[static_cast<size_t>(number % kMarks)];
    // The fields are written before the number, whose release store tells readMarks that they are
    // complete. Energy of an unfinished batch of 64 samples stays in hopPending_ and counts toward
    // the next block.
    m.energy.store(energyTotal_, std::memory_order_relaxed);
    m.hop.store(blockHop_, std::memory_order_relaxed);
    m.request.store(resetSeen_, std::memory_order_relaxed);
    m.number.store(number, std::memory_order_release);
    blockHop_ = 0.0f;
    lastMarked_.store(number, std::memory_order_release);
}

void BS412::accumulateMpx(float x) {
    const float a = clampMpx(x);
    feed(a * a, std::fabs(x) * (1.0f / 32768.0f));
}

// Gives the mean multiplex power of a left/right pair without building the multiplex. The
// difference signal rides on a suppressed carrier, which halves its mean power, hence the factor
// 0.7071 on its amplitude. With l = r = 1000 the power is 1,000,000; with l = 1000 and r = -1000
// it is 500,000.
void BS412::accumulateMpxStereo(float l, float r) {
    const float a = clampMpx(l);
    const float b = clampMpx(r);
    const float m = std::fabs(a + b) * 0.5f;
    const float q = std::fabs(a - b) * 0.5f * 0.70710677f;
    // The peak track takes the channels unclamped, as accumulateMpx does; a
    // NaN channel leaves the other.
    feed(m * m + q * q, std::fmax(std::fabs(l), std::fabs(r)) * (1.0f / 32768.0f));
}

void BS412::setHistoryMax(int array, float v) {
    std::atomic<float>* history = history_.load(std::memory_order_acquire);
    if (history == nullptr) return;
    const int32_t slot = historyIndex_.load(std::memory_order_relaxed);
    std::atomic<float>& h = history[static_cast<size_t>(array) * kHistorySlots + static_cast<size_t>(slot)];
    if (h.load(std::memory_order_relaxed) < v) h.store(v, std::memory_order_relaxed);
}

// ---- worker ----------------------------------------------------------------

float BS412::blockPower(const BlockDesc& desc, const float* left, const float* right, int stride) const {
    const float* w = desc.windows != nullptr ? desc.windows->inverseRamp() : nullptr;
    double t = 0.0;
    for (int i = 0; i < desc.length; ++i) {
        const float g = w != nullptr ? w[i] : 1.0f;
        const float l = left[static_cast<size_t>(i) * stride];
        const float r = right[static_cast<size_t>(i) * stride];
        const float m = (l + r) * 0.5f * g;
        const float d = (l - r) * 0.35355338f * g;
        t += static_cast<double>(m * m + d * d);
    }
    return static_cast<float>(t);
}

// Computes the gain for one block from its power and the measured past, and advances the state by
// one hop. It must therefore run once per block, in order. Unusable rates or block sizes return 1
// without advancing anything.
float BS412::updateGain(const BlockDesc& desc, double power) {
    sampleRate = desc.rate;
    if (desc.exponent != order) setFftOrder(desc.exponent);
    const float mpxRate = settings->mpxRate;
    if (mpxRate != cachedMpxRate_ || sampleRate != cachedRate_) {
        cachedMpxRate_ = mpxRate;
        cachedRate_ = sampleRate;
        clearState();
    }
    const int n = desc.length;
    const int h = n - desc.overlap;
    if (mpxRate <= 0.0f || sampleRate <= 0.0f || h <= 0 || n <= 0) return 1.0f;
    const int32_t count = static_cast<int32_t>(std::clamp(
        std::trunc(60.0 / h * static_cast<double>(sampleRate)), 0.0, static_cast<double>(kMaxHops)));
    // MPX samples per hop. For example, a hop of 2048 samples at 48 kHz with an MPX rate of 192
    // kHz gives e = 8192 and a window of count = 1406 hops.
    const int32_t e = static_cast<int32_t>(std::trunc(static_cast<double>(h) * mpxRate / sampleRate));
    if (count <= 0 || e <= 0) return 1.0f;
    if (count != hopRingLength_) {
        std::fill(hopRing_.data(), hopRing_.data() + count, 0.0f);
        hopRingLength_ = count;
        hopIndex_ = 0;
    }
    const double ref = reference;
    double energy = 0.0;
    float hop = 0.0f;
    // Numbered blocks read the marks a fixed number of blocks back, so the result does not hang on
    // how far the collect thread happens to be. Unnumbered blocks take whatever has arrived, and
    // the exchange empties the sum so that no energy is counted twice.
    if (blockNumber >= 0) {
        readMarks(blockNumber - kBlocksBehind, energy, hop);
    } else {
        energy = static_cast<double>(energy60());
        hop = hopEnergy_.exchange(0.0f, std::memory_order_relaxed);
    }
    // RMS over the window relative to the reference. The ring starts at zero, so after 30 seconds
    // at exactly the reference this reads 0.707, not 1.
    powerRatio = static_cast<float>(std::sqrt(energy / 60.0 / mpxRate) / ref);
    const double t = power;
    // Stored before the prefix pass below, which starts at this slot as the newest hop.
    hopRing_[static_cast<size_t>(hopIndex_)] = hop;

    // Margin on the block's power: 1.25 up to a ratio of 0.96, rising to 2 at 1.0. A ratio of 0.98
    // gives 1.625.
    const double ratioTerm = std::clamp((static_cast<double>(powerRatio) - 0.96) * 25.0, 0.0, 1.0);
    const double p = (1.25 + 0.75 * ratioTerm) * t / n;
    const double rms = std::sqrt(p);
    const double headroom = headroomOf(settings->headroomDb);
    const double slowEnergy = ref * slowGain * (ref * slowGain);
    const double pe = p * e;
    const double ce = static_cast<double>(count) * e;

    // The energies of the newest m hops and the weights of the rest, once
    // per block, so that a walk's allowance at m is a * weight - prefix with
    // a = K - U of its offset.  Each walk keeps its smallest allowance: sqrt
    // and max(1, .) are monotone.
    float* prefix = walkPrefix_.data();
    float* weight = walkWeight_.data();
    {
        double u = 0.0;
        int32_t index = hopIndex_;
        for (int32_t m = 0; m < count; ++m) {
            // a * weight - prefix equals (a - u) / ((count - m) * e), the power per MPX sample
            // left for the other hops once the newest m are paid for. With count = 4, e = 100, a =
            // 1200 and a newest hop of 300, m = 1 allows (1200 - 300) / 300 = 3.
            const double w = 1.0 / (static_cast<double>(count - m) * e);
            weight[m] = static_cast<float>(w);
            prefix[m] = static_cast<float>(u * w);
            u += hopRing_[static_cast<size_t>(index)];
            index = index == 0 ? count - 1 : index - 1;
        }
    }
    auto walk = [&](double k, double u) { return smallestAllowance(prefix, weight, count, k - u); };

    double hGain = 1.0;
    double c = 1.0;
    double level0 = 0.0;
    const double g = predictionGain;
    for (int i = 0; i < 10; ++i) {
        // Ten target levels, from 9 percent of the headroom below the reference up to the
        // reference itself at i = 9.
        const double level = (1.0 - 0.09 * headroom + 0.01 * headroom * i) * ref;
        if (i == 0) level0 = level;
        const double k = ce * level * level;
        double sum = 0.0;
        int offsets = 0;
        for (int o = 0; o <= 9; ++o) {
            // Only the lowest level averages all ten offsets; the others use the two end points.
            // That makes 28 walks per block instead of 100.
            if (i > 0 && o != 0 && o != 9) continue;
            const double u = o * static_cast<double>(count) * slowEnergy + pe;
            const double q = std::max(1.0, walk(k, u));
            sum += std::min(1.0, std::sqrt(q) / level);
            ++offsets;
        }
        const double mean = std::max(0.01, sum / offsets);
        c = std::min(1.0, mean);
        // The prediction may fall per block by at most 3e-6 of itself at the lowest level and 3e-4
        // at the highest, unless c lies above that floor. The smallest result over the levels
        // wins.
        hGain = std::min(hGain, std::max((1.0 - 3e-6 * (i + 1) * (i + 1)) * g, c));
    }
    // Stored before c is applied: the memory falls slowly, while this block's own gain takes the
    // full limit of the last level at once.
    predictionGain = static_cast<float>(hGain);
    hGain = std::min(hGain, c);

    const double budget = 60.0 * mpxRate * (1.0 - energy / (ref * ref * 60.0 * mpxRate));
    const double c1 = std::sqrt((t / (ref * ref)) / std::max(1e-9, budget));
    const double c2 = std::sqrt(n / (t + 1.0) * ref * ref * slowGain * slowGain);
    const double j = std::cbrt(std::min({1.0, c1, c2}));

    // The slow gain closes 2 percent of its distance to 1 per block in silence, but only 0.002
    // percent once the block's RMS reaches the lowest target level. The cap at predictionGain
    // makes it follow any fall directly.
    const double rise = 0.02 * (0.001 + 0.999 * std::max(0.0, (level0 - rms) / level0));
    slowGain =
        static_cast<float>(std::min(slowGain + (1.0 - slowGain) * rise, static_cast<double>(predictionGain)));
    longTermGain = slowGain;
    hopIndex_ = (hopIndex_ + 1) % count;

    // At short blocks the laws run at least at their per-second rate.
    const double q = std::max((n - 1024) / 2048.0, n / 4096.0);
    const double old = gainMemory;
    // Growth per unit of q: 1.0005 at release state 0, slowing to 1.0002 at state 1. q is 0.25 for
    // 1024 samples and 1.5 for 4096.
    const double recovery = std::pow(1.0005 - 0.0003 * releaseState * releaseState, q);
    // Cubing undoes the cube root in j, so the limit is the larger of hGain cubed and min(1, c1,
    // c2). An hGain of 0.9 alone gives 0.729.
    const double limit = std::pow(std::max(hGain, j), 3.0);
    const double gain = std::min(recovery * old, limit);
    // The applied gain may drop at once, but the memory it recovers from loses at most 1 percent
    // per unit of q. With old = 0.9, q = 1 and a gain of 0.5, the memory is 0.891, so the next
    // block can return to about 0.891 if its limit allows.
    const double memory = std::max(gain, (1.0 - 0.01 * q) * old);
    // A falling memory pulls the state down, which speeds up recovery; a steady or rising one lets
    // it climb toward the slow rate. The drop from 0.9 to 0.891 changes it by 0.00125 - 0.144.
    releaseState =
        static_cast<float>(std::clamp(0.00125 * q + releaseState + (memory - old) * 16.0, 0.0, 1.0));
    gainMemory = static_cast<float>(memory);
    blockGain = static_cast<float>(gain);
    return blockGain;
}

// Returns the 60-second energy at the newest usable mark and the summed hop energy of the marks
// not read before. Both stay 0 if no mark qualifies, as at the first blocks, where `through` is
// still negative.
void BS412::readMarks(int64_t through, double& energy, float& hop) {
    energy = 0.0;
    hop = 0.0f;
    if (through < 0) return;
    if (through < marksRead_) marksRead_ = -1;  // the block numbers started again
    // Every block up to `through` has finished; the collect thread marks it
    // moments later.  One that takes too long (a stalled or ended collect
    // thread) is not waited for again until the marks have caught up.
    if (lastMarked_.load(std::memory_order_acquire) >= through) {
        marksLagging_ = false;
    } else if (!marksLagging_) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kMarkWaitMs);
        while (lastMarked_.load(std::memory_order_acquire) < through) {
            if (std::chrono::steady_clock::now() >= until) {
                marksLagging_ = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    }
    // After a timeout this settles for the marks that are there; the blocks that are late get
    // picked up by a later call.
    const int64_t newest = std::min(through, lastMarked_.load(std::memory_order_acquire));
    const int64_t from = std::max(marksRead_ + 1, newest - kMarksRead + 1);
    bool energyTaken = false;
    // Runs from newest to oldest, so the first mark accepted supplies the total while the hop
    // energies of all accepted ones add up.
    for (int64_t k = newest; k >= from; --k) {
        const Mark& m = marks_[static_cast<size_t>(k % kMarks)];
        if (m.number.load(std::memory_order_acquire) != k) continue;  // not collected
        const int64_t e = m.energy.load(std::memory_order_relaxed);
        const float h = m.hop.load(std::memory_order_relaxed);
        if (m.request.load(std::memory_order_relaxed) != resetRequested_)
            continue;  // before the restart asked for
        if (!energyTaken) energy = static_cast<double>(e);
        energyTaken = true;
        hop += h;
    }
    // Moves on even past skipped marks, so no hop enters the ring twice.
    if (newest > marksRead_) marksRead_ = newest;
}

// Both channels get the same gain, which keeps the stereo balance. The power is taken before the
// gain is applied.
void BS412::limitMpxPower(const BlockDesc& desc, float* samples) {
    const double t = blockPower(desc, samples, samples + 1, 2);
    const float g = updateGain(desc, t);
    if (g == 1.0f) return;
    for (int i = 0; i < 2 * desc.length; ++i) samples[i] *= g;
}

void BS412::limitMpxPowerPlanar(const BlockDesc& desc, float* left, float* right) {
    const double t = blockPower(desc, left, right, 1);
    const float g = updateGain(desc, t);
    if (g == 1.0f) return;
    for (int i = 0; i < desc.length; ++i) left[i] *= g;
    // Mono may pass the same buffer twice; without this test a gain of 0.5 would act as 0.25.
    if (right != left)
        for (int i = 0; i < desc.length; ++i) right[i] *= g;
}

}  // namespace brevant
