/*
 * Keeps the state behind the trace displays and fetches their samples: PWave from one or two
 * sample histories, PDcWave from plain data arrays or a capture source. For a picture, readPicture
 * locks the observer, checks the ring lengths, lets updateReadOffset choose where the trace ends
 * and has readSamples copy from there; endBack_ carries that choice, so the order matters.
 * Positions, offsets and buffers are kept per observer, while the time scale belongs to the
 * element, and getTimeScale follows the links to the master's.
 */
#include "params/wave_displays.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "params/caption_format.h"

namespace brevant {

namespace {

constexpr int kMaxLinkDepth = 16;  // a link chain longer than this is taken as a loop

float limitTimeScale(float v) {
    return v < PWave::kMinTimeScale   ? PWave::kMinTimeScale
           : v > PWave::kMaxTimeScale ? PWave::kMaxTimeScale
                                      : v;
}

}  // namespace

PWave::PWave(TextArea* area, int32_t id, OldSamples* source, OldSamples* secondSource, PWave* link, bool dual,
             float timeScale, uint8_t option1, uint8_t option2, const HostNames& names, const char* section,
             const char* key)
    : Param(area, id, names, section, key, LabelSet{}),
      dual_(dual),
      source_(source),
      second_(secondSource),
      option1_(option1),
      timeScale_(timeScale),
      defaultTimeScale_(timeScale),
      link_(link),
      option2_(option2) {
    setType(kTypeWave);
    setHeight(100);
    // Without a key there is no name to store the time scale under, so such a display is neither
    // written to the settings nor offered to the host.
    const bool keyed = key != nullptr && key[0] != '\0';
    setStored(keyed);
    setHostParameter(keyed);
    for (int o = 0; o < kObserverSlots; ++o) {
        // -1 means "none yet" in these slots; updateReadOffset tests for it before it uses an old
        // scan position, scan mark or placement.
        lastPositions_[o] = -1;
        lastTimeScales_[o] = -1.0f;
        placement_[o] = -1;
        lastScan_[o] = -1;
        lastPeak_[o] = -1;
        scanPosition_[o] = -1;
    }
}

PWave::~PWave() = default;

const PWave* PWave::master() const {
    const PWave* w = this;
    for (int i = 0; i < kMaxLinkDepth && w->link_ != nullptr; ++i) w = w->link_;
    return w;
}

bool PWave::isHostParameter() const {
    return Param::isHostParameter() && keyName()[0] != '\0';
}

float PWave::getTimeScale() const {
    return master()->timeScale_;
}

float PWave::getClampedTimeScale() const {
    // The sign is dropped because a negative time scale is a sample count, not seconds; -8192
    // therefore ends at the limit of 0.03333 as well.
    const float t = std::fabs(getTimeScale());
    return t < 0.03333f ? t : 0.03333f;  // NaN gives the limit
}

// A negative time scale is the sample count itself, so -8192 gives 8192 at any rate. A positive
// one is in seconds: 0.02 at 48000 Hz gives 960, and without a source it gives 0.
int32_t PWave::samplesPerStep() const {
    const float t = timeScale_;
    if (t < 0.0f) return toInt32Saturated(-static_cast<double>(t));
    const double rate = source_ != nullptr ? source_->rate() : 0.0;
    return toInt32Saturated(static_cast<double>(t) * rate);
}

bool PWave::traceMode() const {
    if (link_ != nullptr) return master()->traceMode();
    if (option1_ == 0) return false;
    const double rate = source_ != nullptr ? source_->rate() : 0.0;
    // True for steps of at most 0.1 s. A fixed count of 8192 samples lasts 0.043 s at 192000 Hz
    // and passes, but lasts 0.17 s at 48000 Hz and does not. The divisor is kept at 1 or more so
    // that a missing rate cannot divide by zero.
    return samplesPerStep() / (rate > 1.0 ? rate : 1.0) <= 0.1 && timeScale_.load() <= refreshLimit_;
}

// Two flags because two places consume them: takeSourceDelay clears redraw1_, resizeTraceBuffers
// clears redraw2_ after it has emptied the trace.
void PWave::setRedraw() {
    redraw1_ = 1;
    redraw2_ = 1;
}

bool PWave::zoom(float factor) {
    if (link_ != nullptr) {
        PWave* m = link_;
        for (int i = 0; i < kMaxLinkDepth && m->link_ != nullptr; ++i) m = m->link_;
        const bool changed = m->zoom(factor);
        // The master has flagged only itself, so this display needs its own redraw request.
        if (changed) setRedraw();
        return changed;
    }
    const float t = timeScale_;
    float b = factor * t;
    // The negated test also catches NaN, which is kept as NaN so that the range test below refuses
    // it.
    if (!(b <= 10.0f)) b = std::isnan(b) ? b : 10.0f;
    // Keeps the steps on one series: 10 halved is 5, which becomes 6.4 and then 3.2, 1.6 and so
    // on; doubling 3.2 gives 6.4 and then 12.8, cut to 10. A further doubling at 10 leaves b equal
    // to t and reports no change.
    if (b > 4.9f && b < 5.1f) b = 6.4f;
    if (!(b >= kMinTimeScale && b < 12.5f) || b == t) return false;
    timeScale_ = b;
    // Seconds until countDownZoom asks for one more redraw, at most 2.03333.
    pendingZoom_ = getClampedTimeScale() + 2.0f;
    setRedraw();
    return true;
}

// Takes the time between two calls off pendingZoom_ and requests a redraw when it runs out. The
// first call after a zoom only notes the time, since zoomCountedNs_ 0 means there is no reference
// yet: with 2.02 s pending and calls 1 s apart, the second leaves 1.02, the third 0.02 and the
// fourth 0.
void PWave::countDownZoom(int64_t nowNs) {
    const float pending = pendingZoom_.load();
    if (!(pending > 0.0f)) {
        zoomCountedNs_ = 0;
        return;
    }
    if (zoomCountedNs_ != 0 && nowNs > zoomCountedNs_) {
        const float left = pending - static_cast<float>(static_cast<double>(nowNs - zoomCountedNs_) * 1e-9);
        // A zoom meanwhile set its own time: it stays.
        if (pendingZoom_.load() == pending) pendingZoom_ = left > 0.0f ? left : 0.0f;
        if (!(left > 0.0f)) setRedraw();
    }
    zoomCountedNs_ = nowNs;
}

// Goes one zoom step in rather than back to defaultTimeScale_; the index is ignored.
void PWave::resetTo(int) {
    zoom(0.5f);
}

bool PWave::pollChanged(int observer, float) {
    if (!validObserver(observer)) return false;
    bool result = false;
    if (link_ != nullptr) {
        result = master()->newData(observer);
    } else if (source_ != nullptr) {
        const int32_t position = source_->readerPosition(observer);
        int64_t d = static_cast<int64_t>(position) - lastPositions_[observer];
        // The read position has wrapped: with a history of 48000, a last position of 47900 and a
        // new one of 100, d is -47800 and becomes 200.
        if (d < 0) d += source_->historyLength();
        const double needed = std::trunc(static_cast<double>(getClampedTimeScale()) * source_->rate());
        // lastPositions_ moves only when a change is reported, so short advances add up over
        // several polls. At 48000 Hz and the limit of 0.03333 s, 1599 samples are not enough and
        // 1600 are.
        if (static_cast<double>(d) > needed) {
            result = true;
            lastPositions_[observer] = position;
        }
    }
    if (result) {
        newData_.raise(observer);
    } else {
        newData_.clear(observer);
    }
    // Compared after the flag has been set or cleared, so a new time scale makes the poll return
    // true without counting as new data. Because it is the master's scale, a linked display also
    // notices a zoom made there.
    const float t = getTimeScale();
    if (!(t == lastTimeScales_[observer])) {
        lastTimeScales_[observer] = t;
        result = true;
    }
    return result;
}

const char* PWave::valueToText(int) {
    if (!getStored()) return nullptr;
    char* out = textBuffer(kSettingsBuffer);
    if (out == nullptr) return nullptr;
    const FormatArg arg = FormatArg::num(timeScale_.load());
    return formatValue(out, kTextBufferBytes, "%f", &arg, 1);
}

void PWave::valueFromText(int, const char* text) {
    if (text == nullptr || text[0] == '\0') return;
    double v = 0.0;
    // The result is not tested: a text without a number leaves v at 0, which limitTimeScale then
    // brings into the range. The default comes back only for NaN, and an empty text changes
    // nothing.
    parseLeadingDouble(text, v);
    timeScale_ = std::isnan(v) ? defaultTimeScale_ : limitTimeScale(static_cast<float>(v));
}

float PWave::getNormalized(int) const {
    if (!isHostParameter()) return -1.0f;
    // The host range 0..1 stands for 0..1024, so a time scale of 10 is reported as about 0.0098.
    // setNormalized multiplies by the same 1024 and then applies the limits.
    const float h = timeScale_.load() / 1024.0f;
    if (!(h > 0.0f)) return 0.0f;
    return h >= 1.0f ? 1.0f : h;
}

void PWave::setNormalized(int, float x) {
    if (isHostParameter() && !std::isnan(x)) timeScale_ = limitTimeScale(x * 1024.0f);
}

// Accepts a first rate that is 1, 2 or 4 times the second, within 0.001, such as 192000 against
// 48000. readSamples depends on this when it turns the ratio into a shift.
bool PWave::ratesCompatible() const {
    if (second_ == nullptr) return false;
    const double a = source_ != nullptr ? source_->rate() : 1.0;
    const double b = second_->rate();
    const double r = a / (b > 1.0 ? b : 1.0);
    return std::fabs(r - 1.0) <= 0.001 || std::fabs(r - 2.0) <= 0.001 || std::fabs(r - 4.0) <= 0.001;
}

namespace {

// needed = samples + 65536 x the slot's count + the look-back, within the
// longest ring a history can have.
int32_t neededLength(const OldSamples& h, int observer, float seconds, int32_t samples) {
    const double rate = h.rate();
    double needed = static_cast<double>(samples) + 65536.0 * h.firstReaderValue(observer);
    // Only traces of at most 0.1 s are placed with a look-back, so only they need room for it:
    // 2400 samples at 48000 Hz with 0.5 s add 24000.
    if (samples / (rate > 1.0 ? rate : 1.0) <= 0.1) needed += std::trunc(rate * seconds);
    if (!(needed > 0.0)) return 0;
    return needed >= kHistoryMaxLength ? kHistoryMaxLength : static_cast<int32_t>(needed);
}

}  // namespace

bool PWave::hasEnoughData(int observer, float seconds, int32_t samples) {
    if (!validObserver(observer) || source_ == nullptr || samples <= 0 || samples > kMaxTraceSamples)
        return false;
    const int32_t need = neededLength(*source_, observer, seconds, samples);
    // The length is read again after the request. If the ring is still too short, this call fails
    // and a later one asks again; the second ring is asked only once the first is long enough.
    if (need > source_->historyLength()) source_->requestLength(need);
    if (source_->historyLength() < need) return false;
    if (dual_ && second_ != nullptr) {
        const int32_t need2 = neededLength(*second_, observer, seconds, samples);
        if (need2 > second_->historyLength()) second_->requestLength(need2);
        return second_->historyLength() >= need2;
    }
    return true;
}

int32_t PWave::takeSourceDelay() {
    // The history record has no measured-delay field yet: only the redraw
    // request is reported.
    redraw1_.exchange(0);
    return -1;
}

// Leaves the trace alone when neither the size changed nor a redraw is due. Otherwise the observer
// starts from an empty trace: beyond the capacity new buffers are made, which invalidates pointers
// handed out before, and below it the old ones are cleared. With a capacity of 1000, going to 800
// and back to 1000 allocates nothing.
void PWave::resizeTraceBuffers(int observer, int32_t size) {
    if (!validObserver(observer) || size < 0) return;
    const auto bytes = static_cast<size_t>(size);
    if (traceCapacity_[observer] < size) {
        traces_[observer] = std::make_unique<uint8_t[]>(bytes);  // zeroed
        if (dual_) secondTraces_[observer] = std::make_unique<uint8_t[]>(bytes);
        traceCapacity_[observer] = size;
        traceSizes_[observer] = size;
    } else if (traceSizes_[observer] == size && redraw2_.load() == 0) {
        return;
    } else {
        traceSizes_[observer] = size;
        if (traces_[observer]) std::memset(traces_[observer].get(), 0, bytes);
        if (secondTraces_[observer]) std::memset(secondTraces_[observer].get(), 0, bytes);
    }
    redraw1_ = 1;
    redraw2_ = 0;
}

uint8_t* PWave::getTraceBuffer(int observer) {
    return validObserver(observer) ? traces_[observer].get() : nullptr;
}

uint8_t* PWave::getSecondTraceBuffer(int observer) {
    return validObserver(observer) ? secondTraces_[observer].get() : nullptr;
}

int32_t PWave::traceSize(int observer) const {
    return validObserver(observer) ? traceSizes_[observer] : 0;
}

// False for an invalid observer as well as for a lock not obtained; unlockObserver may follow only
// a true result.
bool PWave::lockObserver(int observer) {
    return validObserver(observer) && observerMutexes_[observer].lock_for(500);
}

void PWave::unlockObserver(int observer) {
    if (validObserver(observer)) observerMutexes_[observer].unlock();
}

float PWave::getObserverOffset(int observer) const {
    return validObserver(observer) ? observerOffsets_[observer].load() : 0.0f;
}

void PWave::setObserverOffset(int observer, float offset) {
    if (validObserver(observer)) observerOffsets_[observer] = offset;
}

namespace {

int32_t wrapIndex(int64_t i, int32_t n) {
    if (n <= 0) return 0;
    // % keeps the sign of the dividend, so -3 in a ring of 10 gives -3 and has to become 7.
    const int64_t r = i % n;
    return static_cast<int32_t>(r < 0 ? r + n : r);
}

int32_t ringStep(const OldSamples& h) {
    const int32_t m = h.mode();
    return m >= 2 ? m : 1;
}

// Samples per second, or 0 for a ring without a (finite) rate.
double ringRate(const OldSamples& h) {
    const double r = h.rate();
    return r > 0.0 && std::isfinite(r) ? r : 0.0;
}

}  // namespace

// Chooses where the observer's trace ends, as samples before the read position in endBack_ and as
// seconds in the return value. readSamples uses endBack_, so this has to run first. A short trace
// with a small enough time scale is placed around a peak, others end at a fixed look-back, and a
// linked display takes over its master's place.
float PWave::updateReadOffset(int observer, float delay, int32_t length, bool* triggered) {
    if (triggered != nullptr) *triggered = false;
    if (!validObserver(observer) || source_ == nullptr) return 0.0f;
    observerOffsets_[observer] = 0.0f;
    OldSamples::ReadScope scope(*source_, observer);
    const int32_t n = scope.length();
    const int32_t p = source_->readerPosition(observer);
    const int32_t previous = scanPosition_[observer];
    const int32_t moved = previous < 0 ? 0 : wrapIndex(static_cast<int64_t>(p) - previous, n);
    // A wrapped distance above half the ring cannot be told from a step backwards, so it is passed
    // on as -1, an unknown advance.
    advance_[observer] = moved > n / 2 ? -1 : moved;
    scanPosition_[observer] = p;
    const double r = ringRate(*source_);
    if (!(delay >= 0.0f) || !std::isfinite(delay)) delay = 0.0f;
    if (link_ != nullptr) {
        const PWave* m = master();
        const float offset = m->getObserverOffset(observer);
        observerOffsets_[observer] = offset;
        // The master's offset is turned into samples at this ring's own rate, so both traces end
        // at the same time even if the rates differ: 0.01 s is 480 samples at 48000 Hz. The master
        // must have been updated for this observer before.
        endBack_[observer] = r > 0.0 ? toInt32Saturated(static_cast<double>(offset) * r) : 0;
        return offset;
    }
    endBack_[observer] = 0;
    if (r <= 0.0 || length <= 0 || n <= 0 || length > n) return 0.0f;
    const double lag = r * (traceMode() ? 0.1 : static_cast<double>(delay));
    if (static_cast<double>(length) / r > 0.1 || !(timeScale_.load() < refreshLimit_)) {
        // Not triggered: the trace ends the look-back before the read position.
        endBack_[observer] =
            static_cast<double>(length) / r <= 0.1 ? toInt32Saturated(std::min<double>(lag, n)) : 0;
        observerOffsets_[observer] = static_cast<float>(endBack_[observer] / r);
        return observerOffsets_[observer];
    }
    if (triggered != nullptr) *triggered = true;
    // Back distances from the read position: the search covers `from`
    // (older) down to `to` (newer), the samples since the last scan that
    // lie a quarter trace after the last trigger sample.
    const int64_t to = static_cast<int64_t>(std::max<double>(lag, length)) + 256;
    int64_t from = to + length - 1;
    if (lastScan_[observer] >= 0 && moved <= n / 2) {
        // If that search found its peak at 6000 and the position has since moved by 800, the
        // limits are 5856 - 1 = 5855 and 6800 - 1000 = 5800, so the next one begins at 5800.
        from = std::min<int64_t>(wrapIndex(static_cast<int64_t>(p) - lastScan_[observer], n) - 1,
                                 wrapIndex(static_cast<int64_t>(p) - lastPeak_[observer], n) - length / 4);
    }
    from = std::min<int64_t>(from, n - 1);
    if (from >= to) {
        int64_t best = from;
        int16_t peak = scope.sample(p - from);
        for (int64_t back = from - 1; back >= to; --back) {
            const int16_t v = scope.sample(p - back);
            // Strictly greater, so the oldest of several equal peaks is taken.
            if (v > peak) {
                peak = v;
                best = back;
            }
        }
        lastPeak_[observer] = wrapIndex(static_cast<int64_t>(p) - best, n);
        // Ending half a length after the peak puts it in the middle: a peak 6000 back with length
        // 4000 gives an end 4000 back. This is a ring index, so while no new peak is found the
        // same samples stay on display as the read position moves on.
        placement_[observer] = wrapIndex(static_cast<int64_t>(p) - best + length / 2, n);
    }
    // Moves on even when nothing was searched, so samples passed over for being too close to the
    // last peak are not looked at later.
    if (to < n) lastScan_[observer] = wrapIndex(static_cast<int64_t>(p) - to, n);
    if (placement_[observer] < 0) return 0.0f;
    const int32_t back = wrapIndex(static_cast<int64_t>(p) - placement_[observer], n);
    endBack_[observer] = back;
    observerOffsets_[observer] = static_cast<float>(back / r);
    return observerOffsets_[observer];
}

// Copies the newest samples before the end chosen by updateReadOffset, moved back by another
// `start`, oldest first. Returns the count, which is smaller than length when the ring is too
// short, and 0 when nothing could be read.
int32_t PWave::readSamples(int observer, int32_t* trace1, int32_t* trace2, int32_t length,
                           int32_t* ratioShift, int32_t start) {
    if (ratioShift != nullptr) *ratioShift = 0;
    if (!validObserver(observer) || source_ == nullptr || trace1 == nullptr || length <= 0 ||
        length > kMaxTraceSamples)
        return 0;
    if (start < 0) start = 0;
    int32_t count = 0;
    {
        OldSamples::ReadScope scope(*source_, observer);
        const int32_t s = ringStep(*source_);
        count = std::min(length, scope.length() / s);
        if (count <= 0) return 0;
        const int64_t end =
            static_cast<int64_t>(source_->readerPosition(observer)) - endBack_[observer] - start;
        const int64_t first = end - static_cast<int64_t>(count) * s;
        if (s == 1) {
            scope.copyScaledBefore(end, trace1, count, 2);
        } else {
            // In a ring with step s one sample in s is used and scaled by 2 * s; the branch above
            // passes 2 for the same scale at step 1.
            for (int32_t i = 0; i < count; ++i)
                trace1[i] = 2 * s * scope.sample(first + static_cast<int64_t>(i) * s);
        }
    }
    if (trace2 != nullptr) {
        std::fill(trace2, trace2 + count, 0);
        if (second_ != nullptr && ratesCompatible()) {
            const double a = ringRate(*source_), b = ringRate(*second_);
            const double ratio = b > 0.0 ? a / b : 1.0;
            // The second ring runs 2^k times slower. At 192000 against 48000 k is 2: its samples
            // go to slots 0, 4, 8 and so on, the slots between stay 0, and the caller learns k
            // through ratioShift.
            const int32_t k = ratio > 3.0 ? 2 : ratio > 1.5 ? 1 : 0;
            if (ratioShift != nullptr) *ratioShift = k;
            OldSamples::ReadScope scope(*second_, observer);
            const int32_t s = ringStep(*second_);
            // Rounded up so that a partly filled last group still gets its sample: 1001 slots with
            // k = 2 need 251.
            const int32_t n2 = std::min((count + (1 << k) - 1) >> k, scope.length() / s);
            const int64_t end = static_cast<int64_t>(second_->readerPosition(observer)) -
                                ((static_cast<int64_t>(endBack_[observer]) + start) >> k);
            const int64_t first = end - static_cast<int64_t>(n2) * s;
            for (int32_t j = 0; j < n2; ++j) {
                const int64_t i = static_cast<int64_t>(j) << k;
                if (i >= count) break;
                trace2[i] = 2 * s * scope.sample(first + static_cast<int64_t>(j) * s);
            }
        }
    }
    return count;
}

int32_t PWave::advanceCount(int observer) const {
    return validObserver(observer) ? advance_[observer] : 0;
}

bool PWave::readPicture(int observer, float delay, Picture& picture) {
    if (!validObserver(observer) || picture.first == nullptr || picture.length <= 0) return false;
    if (!lockObserver(observer)) return false;  // the caller keeps its previous picture
    const float offset = getObserverOffset(observer);
    if (!(delay >= 0.0f) || !std::isfinite(delay)) delay = 0.0f;
    // Keeps the look-back and the offset of the previous update within 5 s together: an offset of
    // 1 s leaves at most 4 s of delay.
    if (delay + offset > 5.0f) delay = std::max(0.0f, 5.0f - offset);
    bool read = false;
    // From here on there is a single way out, through unlockObserver. A failed length check leaves
    // the picture's fields as they were.
    if (hasEnoughData(observer, delay, picture.length)) {
        picture.offset = updateReadOffset(observer, delay, picture.length);
        picture.sourceDelay = takeSourceDelay();
        picture.dual = ratesCompatible();
        picture.count = readSamples(observer, picture.first, picture.dual ? picture.second : nullptr,
                                    picture.length, &picture.ratioShift, 0);
        read = picture.count > 0;
    }
    unlockObserver(observer);
    return read;
}

// ---- PMpx ---------------------------------------------------------------------

PMpx::PMpx(TextArea* area, int32_t id, OldSamples* source, int32_t spanHz, uint8_t option1)
    : PWave(area, id, source, nullptr, nullptr, true, -8192.0f, option1, 0, HostNames{}, "", ""),
      span_(spanHz) {
    setType(kTypeMpx);
}

// ---- PDcWave -------------------------------------------------------------------

PDcWave::PDcWave(TextArea* area, int32_t id, std::atomic<uint8_t>* changeByte,
                 const std::atomic<int32_t>* pointCount, const float* data0, const float* data1,
                 const float* data2, const float* data3, const float* data4, PDcWave* followed,
                 uint8_t plotSelect, int32_t, uint8_t traceMode, uint8_t traceMode2)
    : Param(area, id, HostNames{}, "", "", LabelSet{}),
      data_{data0, data1, data2, data3, data4},
      changeByte_(changeByte),
      pointCount_(pointCount),
      plotSelect_(plotSelect),
      traceMode_(traceMode),
      followed_(followed),
      traceMode2_(traceMode2) {
    setType(kTypeDcWave);
    setHeight(100);
    setStored(false);
}

bool PDcWave::pollChanged(int observer, float) {
    if (!validObserver(observer)) return false;
    // Returns before the change byte or the capture count is touched, since reading either here
    // would take the change away from the followed element's own poll.
    if (followed_ != nullptr) return followed_->latchedChange(observer);
    bool changed = false;
    if (source_ != nullptr) {
        const uint32_t n = source_->captureCount();
        changed = captures_.exchange(n, std::memory_order_relaxed) != n;
    } else {
        changed = changeByte_ != nullptr && changeByte_->exchange(0, std::memory_order_relaxed) != 0;
    }
    if (changed) {
        changed_.raise(observer);
    } else {
        changed_.clear(observer);
    }
    return changed;
}

// Once a source is set, polling, the point count and the window all come from it and the plain
// arrays are ignored; null switches back to them.
void PDcWave::setSource(DeclipDisplaySource* source, const int8_t (&arrays)[kDataArrays]) {
    source_ = source;
    std::copy(arrays, arrays + kDataArrays, arrays_);
}

int32_t PDcWave::pointCount() const {
    if (source_ != nullptr) return std::clamp(source_->captureLength(), 0, int32_t(kMaxPoints));
    if (pointCount_ == nullptr) return 0;
    const int32_t n = pointCount_->load(std::memory_order_relaxed);
    return n < 0 ? 0 : n > kMaxPoints ? kMaxPoints : n;
}

// Start of the window centred on the highest level, with centres limited so that it stays inside
// the array. For length 1000 and 100 points they run from 50 to 950, and a peak at 700 gives 650.
// Equal peaks keep the first; without levels the window starts at 0.
int32_t PDcWave::windowStart(const float* level, int32_t length, int32_t points) {
    if (length <= 0 || points <= 0) return 0;
    if (points >= length) return 0;  // the whole array: its middle is the window's
    const int32_t half = points / 2;
    int32_t best = half;
    if (level != nullptr) {
        // Centres from half to length - (points - half): the window fits.
        float peak = level[half];
        for (int32_t c = half + 1; c <= length - (points - half); ++c) {
            if (level[c] > peak) {
                peak = level[c];
                best = c;
            }
        }
    }
    return best - half;
}

int32_t PDcWave::readWindow(float* const (&out)[4]) const {
    if (source_ != nullptr) {
        const int8_t arrays[4] = {arrays_[0], arrays_[2], arrays_[3], arrays_[4]};
        return source_->readWindow(arrays, plotSelect_ != 0 ? 4 : 2, kMaxPoints, out);
    }
    const int32_t points = pointCount();
    if (points <= 0) return 0;
    // One start, found on the first array, serves all curves, so they stay aligned in time.
    const int32_t start = windowStart(data_[0], kMaxPoints, points);
    const int arrays = plotSelect_ != 0 ? 4 : 2;
    for (int k = 0; k < arrays; ++k) {
        if (out[k] == nullptr) continue;
        if (data_[k] == nullptr) {
            std::fill(out[k], out[k] + points, 0.0f);
        } else {
            std::copy(data_[k] + start, data_[k] + start + points, out[k]);
        }
    }
    return points;
}

float* PDcWave::drawingBuffer(int observer, int k, int32_t size) {
    if (!validObserver(observer) || k < 0 || k > 2 || size < 0) return nullptr;
    if (sizes_[observer][k] < size || !buffers_[observer][k]) {
        // At least one element, so that size 0 still returns a usable pointer. Growing replaces
        // the buffer without copying: old contents are lost and earlier pointers become invalid.
        buffers_[observer][k] = std::make_unique<float[]>(static_cast<size_t>(size > 0 ? size : 1));
        sizes_[observer][k] = size;
    }
    return buffers_[observer][k].get();
}

// ---- trace layers ------------------------------------------------------------

namespace {

// The afterglow: an intensity fades towards 0 in 38 frames from the brightest
// the splats give; 198 and above settle on 120 one frame later, 255 is off.
constexpr uint8_t kDecayHead[198] = {
    0,   0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  16,  17,  18,
    19,  19,  20,  21,  22,  23,  24,  25,  26,  27,  28,  29,  30,  31,  32,  32,  33,  34,  35,  36,
    37,  38,  39,  40,  41,  42,  43,  44,  44,  45,  46,  47,  48,  49,  49,  50,  51,  52,  53,  53,
    54,  55,  56,  56,  57,  58,  59,  59,  60,  61,  62,  62,  63,  64,  65,  65,  66,  66,  67,  68,
    68,  69,  70,  70,  71,  71,  72,  72,  73,  73,  74,  75,  76,  76,  77,  78,  78,  79,  80,  80,
    81,  82,  82,  83,  84,  84,  85,  86,  86,  87,  88,  88,  89,  90,  90,  91,  92,  92,  93,  94,
    94,  95,  96,  97,  97,  98,  99,  99,  100, 100, 101, 101, 102, 103, 103, 104, 105, 105, 106, 106,
    107, 107, 107, 108, 108, 109, 109, 109, 110, 110, 110, 111, 111, 111, 111, 112, 112, 112, 112, 112,
    112, 113, 113, 113, 113, 114, 114, 114, 114, 114, 115, 115, 115, 115, 115, 116, 116, 116, 116, 116,
    117, 117, 117, 117, 117, 118, 118, 118, 118, 118, 118, 119, 119, 119, 119, 119, 119, 119,
};

struct DecayTable {
    uint8_t v[256] = {};
    constexpr DecayTable() {
        for (int i = 0; i < 198; ++i) v[i] = kDecayHead[i];
        for (int i = 198; i < 255; ++i) v[i] = 120;
        v[255] = 0;
    }
};
constexpr DecayTable kDecay;

}  // namespace

// Bound to a compile-time constant, so it can be used during static initialisation too; with 256
// entries every uint8_t is a valid index.
const uint8_t (&decayTable)[256] = kDecay.v;

// How many points of the last trace can stay when `fresh` new ones arrive. W 401 and n 800 make p
// 0.5 columns per point, so with 200 fresh points 600 remain, less 6 for the three columns: 594.
// An unknown advance of -1, a persistent trace or a width of 1 keeps none.
int32_t keptTracePoints(int32_t W, int32_t n, int32_t fresh, bool persistent) {
    const double p = static_cast<double>(W - 1) / std::max(n, 1);
    int64_t kept = fresh >= 1 && fresh < n && !persistent ? int64_t(n) - fresh : 0;
    // About three columns are always redrawn.
    if (p > 0.0)
        kept -= static_cast<int64_t>(std::min(3.0 / p + 0.5, 1e9));
    else
        kept = 0;
    return static_cast<int32_t>(std::max<int64_t>(kept, 0));
}

// An unchanged size keeps the layers, so their fading can go on. Shrinking clears the smaller area
// but also lowers plotSizes_, so growing again allocates anew even where the old memory would do.
// The third layer exists only with plotSelect_ set; otherwise plotBuffer gives null for it.
void PDcWave::ensurePlotBuffers(int observer, int32_t size) {
    if (!validObserver(observer) || size < 0) return;
    const auto bytes = static_cast<size_t>(size);
    const int layers = plotSelect_ != 0 ? 3 : 2;
    if (plotSizes_[observer] < size) {
        for (int k = 0; k < 3; ++k) plots_[observer][k].reset();
        for (int k = 0; k < layers; ++k) plots_[observer][k] = std::make_unique<uint8_t[]>(bytes);  // zeroed
        plotSizes_[observer] = size;
    } else if (plotSizes_[observer] > size) {
        plotSizes_[observer] = size;
        for (int k = 0; k < 3; ++k)
            if (plots_[observer][k]) std::memset(plots_[observer][k].get(), 0, bytes);
    }
}

uint8_t* PDcWave::plotBuffer(int observer, int k) {
    return validObserver(observer) && k >= 0 && k < 3 ? plots_[observer][k].get() : nullptr;
}

int32_t PDcWave::plotSize(int observer) const {
    return validObserver(observer) ? plotSizes_[observer] : 0;
}

}  // namespace brevant
