#include "params/meter_displays.h"

#include <cmath>
#include <cstring>

#include "params/caption_format.h"

namespace brevant {

bool valueChangedEnough(float a, float b, bool fine) {
    const float e = fine ? 0.1f : 1.0f;
    if (std::fabs(b - a) > 0.0025f * e) return a != b;
    return a != b && (b < 0.75f * a * e || 1.0f - b < 0.75f * (1.0f - a) * e);
}

void readLevelHistory(LevelHistory& h, int observer, float elapsed, bool maxMode, MeterValues& out) {
    constexpr int32_t n = LevelHistory::kEntries;
    const float duration = h.entryDuration;
    if (duration < 0.0f) {
        const int32_t newest = LevelHistory::wrap(static_cast<int64_t>(h.writeIndex.load()) - 1);
        for (int s = 0; s < 3; ++s) out.series[s] = h.series[s][newest];
    } else {
        double k = static_cast<double>(elapsed) / (duration > 1e-10f ? duration : 1e-10f);
        if (!(k > 0.0)) k = 0.0;  // also NaN
        if (k > n) k = n;
        const int32_t steps = static_cast<int32_t>(k);
        const int32_t write = h.writeIndex.load();
        const int32_t next = LevelHistory::wrap(static_cast<int64_t>(write) - steps - 1);
        int32_t i = LevelHistory::wrap(h.readPositions[observer].load());
        float v[3];
        for (int s = 0; s < 3; ++s) v[s] = h.series[s][i];
        // A reader that steps back (more time than entries since its last
        // poll) has nothing new: going on would pass the newest entry into
        // the oldest ones.
        const int32_t toWrite = LevelHistory::wrap(static_cast<int64_t>(write) - i);
        const int32_t end = toWrite != 0 && toWrite < LevelHistory::wrap(next - i) ? i : next;
        for (; i != end; i = LevelHistory::wrap(i + 1)) {
            for (int s = 0; s < 3; ++s) {
                const float x = h.series[s][i];
                v[s] = maxMode ? (x > v[s] ? x : v[s]) : (x < v[s] ? x : v[s]);
            }
        }
        h.readPositions[observer] = next;
        for (int s = 0; s < 3; ++s) out.series[s] = v[s];
    }
    out.current = h.current;
}

namespace {

bool anyMoved(const MeterValues& previous, const MeterValues& reported, bool fine) {
    if (valueChangedEnough(previous.current, reported.current, fine)) return true;
    for (int s = 0; s < 3; ++s) {
        if (valueChangedEnough(previous.series[s], reported.series[s], fine)) return true;
    }
    return false;
}

}  // namespace

// ---- PDisplayOne ----------------------------------------------------------------

PDisplayOne::PDisplayOne(TextArea* area, int32_t id, float value, LevelHistory* source, uint8_t option,
                         uint8_t maxMode, int32_t mode, SoundcardStatus* statusSource, int32_t deviceSlot,
                         uint8_t showsPercentage, const LabelSet& captions)
    : Param(area, id, HostNames{}, "", "", captions),
      value_(value),
      source_(source),
      option_(option),
      maxMode_(maxMode),
      mode_(mode),
      statusSource_(statusSource),
      deviceSlot_(deviceSlot),
      showsPercentage_(showsPercentage) {
    setType(kTypeDisplayOne);
    setStored(false);
}

Param* PDisplayOne::setEngineObject(const void* source) {
    source_ = static_cast<LevelHistory*>(const_cast<void*>(source));
    return this;
}

bool PDisplayOne::pollChanged(int observer, float elapsed) {
    if (!validObserver(observer)) return false;
    const MeterValues previous = now_[observer];
    if (source_ != nullptr) readLevelHistory(*source_, observer, elapsed, maxMode_ != 0, now_[observer]);
    const MeterValues& fresh = now_[observer];
    MeterValues& reported = reported_[observer];
    bool changed = mode_ != lastMode_.load() || anyMoved(previous, reported, observer >= 2);
    if (showsPercentage_ != 0 &&
        roundHalfUp(previous.series[0] * 1000.0) != roundHalfUp(fresh.series[0] * 1000.0)) {
        changed = true;
    }
    if (statusSource_ != nullptr) {
        char text[128];
        const bool has = statusSource_->statusText(deviceSlot_, text);
        text[127] = '\0';
        std::lock_guard<std::mutex> lock(statusMutex_);
        if (has) {
            if (std::strncmp(text, status_, 127) != 0) {
                copyText(status_, text, 127);
                changed = true;
            }
        } else {
            status_[0] = '\0';
        }
    }
    if (changed) {
        lastMode_ = mode_;
        reported = fresh;
    }
    return changed;
}

bool PDisplayOne::getExtraText(char* out128) const {
    if (statusSource_ == nullptr) return false;
    std::lock_guard<std::mutex> lock(statusMutex_);
    if (status_[0] == '\0') return false;
    copyText(out128, status_, 127);
    return true;
}

MeterValues PDisplayOne::observerValues(int observer) const {
    return validObserver(observer) ? now_[observer] : MeterValues{};
}

const char* PDisplayOne::lineText(int b, int n) {
    if (n != 0 || !validObserver(b)) return nullptr;
    char* out = textBuffer(b);
    if (out == nullptr) return nullptr;
    if (showsPercentage_ != 0) {
        const FormatArg arg = FormatArg::num(static_cast<double>(now_[b].series[0]) * 100.0);
        return formatValue(out, kTextBufferBytes, "%.1f %%", &arg, 1);
    }
    out[0] = '\0';
    return out;
}

// ---- PDisplayTwo ----------------------------------------------------------------

PDisplayTwo::PDisplayTwo(TextArea* area, int32_t id, float scale, LevelHistory* sourceA,
                         LevelHistory* sourceB, uint8_t option, uint8_t maxMode, int32_t colour,
                         const char* caption, int32_t mode)
    : Param(area, id, HostNames{}, "", "", LabelSet{}),
      scale_(scale),
      dbFactor_(scale != 0.0f ? std::log10(std::exp(1.0)) / std::fabs(scale) : 1.0),
      sourceA_(sourceA),
      sourceB_(sourceB),
      option_(option),
      maxMode_(maxMode),
      colour_(colour),
      mode_(mode) {
    setType(kTypeDisplayTwo);
    setStored(false);
    copyText(caption_, caption, kCaptionChars);
    captionRedraw_.raiseAll();
}

bool PDisplayTwo::pollChanged(int observer, float elapsed) {
    if (!validObserver(observer)) return false;
    const MeterValues previousA = nowA_[observer];
    const MeterValues previousB = nowB_[observer];
    if (sourceA_ != nullptr) {
        readLevelHistory(*sourceA_, observer, elapsed, maxMode_ != 0, nowA_[observer]);
        overload_ = sourceA_->flag.load();
    }
    if (sourceB_ != nullptr) readLevelHistory(*sourceB_, observer, elapsed, maxMode_ != 0, nowB_[observer]);
    const MeterValues& a = nowA_[observer];
    const MeterValues& b = nowB_[observer];
    const int32_t mode = altMode_;
    if (mode == 1) {
        const float ha = a.series[0] >= 0.9999542f ? 30.0f : 0.0f;
        const float hb = b.series[0] >= 0.9999542f ? 30.0f : 0.0f;
        if (ha > holdA_.load()) holdA_ = ha;
        if (hb > holdB_.load()) holdB_ = hb;
    } else if (mode == 2) {
        const auto over = [](const MeterValues& v) {
            const float peak = v.series[0] > v.series[1] ? v.series[0] : v.series[1];
            const float h = (peak - 1.0f) * 32768.0f;
            return h < 30.0f ? h : 30.0f;
        };
        const float ha = over(a), hb = over(b);
        if (ha > holdA_.load()) holdA_ = ha;
        if (hb > holdB_.load()) holdB_ = hb;
    }
    const bool fine = observer >= 2;
    const bool changed = captionRedraw_.test(observer) || anyMoved(previousA, reportedA_[observer], fine) ||
                         anyMoved(previousB, reportedB_[observer], fine) || holdA_.load() > 0.0f ||
                         holdB_.load() > 0.0f || heldA_.load() != 0 || heldB_.load() != 0;
    if (changed) {
        reportedA_[observer] = a;
        reportedB_[observer] = b;
        captionRedraw_.clear(observer);
        heldA_ = holdA_.load() > 0.0f ? 1 : 0;
        heldB_ = holdB_.load() > 0.0f ? 1 : 0;
    }
    return changed;
}

const char* PDisplayTwo::lineText(int b, int n) {
    if (n > 0 || !validObserver(b)) return nullptr;
    char* out = textBuffer(b);
    if (out != nullptr) copyText(out, "Not implemented", kTextBufferBytes - 1);
    return out;
}

PDisplayTwo* PDisplayTwo::setAltColour(int32_t mode, int32_t colour) {
    if (altMode_.load() != mode || altColour_.load() != colour) {
        altMode_ = mode;
        altColour_ = colour;
        markChanged();
    }
    return this;
}

PDisplayTwo* PDisplayTwo::setCaptionNumber(const char* format, int32_t number) {
    if (number != lastCaptionNumber_) {
        lastCaptionNumber_ = number;
        const FormatArg arg = FormatArg::integ(number);
        formatValue(caption_, sizeof caption_, format, &arg, 1);
        captionRedraw_.raiseAll();
    }
    return this;
}

namespace {

// True when the counter was positive; counts it down by one paint period.
bool countDown(Relaxed<float>& counter, float paintRate) {
    const float c = counter;
    counter = c - 1.0f / (paintRate + 0.0000001f);
    return c > 0.0f;
}

}  // namespace

int32_t PDisplayTwo::colourForFirst(float paintRate) {
    return countDown(holdA_, paintRate) ? altColour_.load() : colour_;
}

int32_t PDisplayTwo::colourForSecond(float paintRate) {
    return countDown(holdB_, paintRate) ? altColour_.load() : colour_;
}

int32_t PDisplayTwo::colourForEither(float paintRate) {
    const bool a = countDown(holdA_, paintRate);
    const bool b = !a && countDown(holdB_, paintRate);
    return a || b ? altColour_.load() : colour_;
}

void PDisplayTwo::readValues(int observer, float out8[8], uint8_t* overload) const {
    const MeterValues a = validObserver(observer) ? nowA_[observer] : MeterValues{};
    const MeterValues b = validObserver(observer) ? nowB_[observer] : MeterValues{};
    out8[0] = a.current;
    out8[1] = b.current;
    for (int s = 0; s < 3; ++s) {
        out8[2 + 2 * s] = a.series[s];
        out8[3 + 2 * s] = b.series[s];
    }
    if (overload != nullptr) *overload = overload_;
}

}  // namespace brevant
