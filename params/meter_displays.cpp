#include "params/meter_displays.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "params/caption_format.h"
#include "platform/log/error_state.h"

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
        for (int s = 0; s < 3; ++s) out.series[s] = h.value(s, newest);
    } else {
        double k = static_cast<double>(elapsed) / (duration > 1e-10f ? duration : 1e-10f);
        if (!(k > 0.0)) k = 0.0;  // also NaN
        if (k > n) k = n;
        const int32_t steps = static_cast<int32_t>(k);
        const int32_t write = h.writeIndex.load();
        const int32_t next = LevelHistory::wrap(static_cast<int64_t>(write) - steps - 1);
        int32_t i = LevelHistory::wrap(h.readPositions[observer].load());
        float v[3];
        for (int s = 0; s < 3; ++s) v[s] = h.value(s, i);
        // A reader that steps back (more time than entries since its last
        // poll) has nothing new: going on would pass the newest entry into
        // the oldest ones.
        const int32_t toWrite = LevelHistory::wrap(static_cast<int64_t>(write) - i);
        const int32_t end = toWrite != 0 && toWrite < LevelHistory::wrap(next - i) ? i : next;
        for (; i != end; i = LevelHistory::wrap(i + 1)) {
            for (int s = 0; s < 3; ++s) {
                const float x = h.value(s, i);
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

void PDisplayTwo::readRawValues(int observer, float out8[8], uint8_t* overload) const {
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

namespace {

constexpr float kValidLimit = 4e11f;
constexpr float kFloor = -3.9e11f;

bool validLevel(float v) {
    return v > -kValidLimit && v < kValidLimit;  // false for NaN
}

// 20 log10(max(v, 1e-11)) / span + 1, in double.
float dbPosition(float v, double span) {
    const double x = v > 1e-11f ? static_cast<double>(v) : 1e-11;
    return static_cast<float>(20.0 * std::log10(x) / span + 1.0);
}

void report(const char* text) {
    set_last_message(text);
    flag_error();
}

#define BREVANT_NAN_TAIL ".\n\nThis is not a serious problem but it should not happen."
constexpr const char* kTwoReports[5] = {"DisplayTwo: Got NAN input for actual" BREVANT_NAN_TAIL,
                                        "DisplayTwo: Got NAN input for gray" BREVANT_NAN_TAIL,
                                        "DisplayTwo: Got NAN input for black" BREVANT_NAN_TAIL,
                                        "DisplayTwo: Got NAN input for median" BREVANT_NAN_TAIL,
                                        "DisplayTwo: Got NAN input for black GATE" BREVANT_NAN_TAIL};
constexpr const char* kOneReports[4] = {"DisplayOne: Got NAN input for actual" BREVANT_NAN_TAIL,
                                        "DisplayOne: Got NAN input for gray" BREVANT_NAN_TAIL,
                                        "DisplayOne: Got NAN input for black" BREVANT_NAN_TAIL,
                                        "DisplayOne: Got NAN input for median" BREVANT_NAN_TAIL};
#undef BREVANT_NAN_TAIL

}  // namespace

void PDisplayTwo::readValues(int observer, float out8[8], uint8_t* gate) const {
    const MeterValues a = validObserver(observer) ? nowA_[observer] : MeterValues{};
    const MeterValues b = validObserver(observer) ? nowB_[observer] : MeterValues{};
    const bool gated = overload_.load() != 0;
    // Pairs in the order actual, gray, black, median.
    const float pairs[4][2] = {{a.series[0], b.series[0]},
                               {a.series[1], b.series[1]},
                               {a.series[2], b.series[2]},
                               {a.current, b.current}};
    for (int p = 0; p < 4; ++p) {
        float x = pairs[p][0], y = pairs[p][1];
        if (validLevel(x) && validLevel(y)) {
            if (x < kFloor) x = kFloor;
        } else {
            x = 0.0f;
            y = 0.0f;
            report(kTwoReports[p == 2 && gated ? 4 : p]);
        }
        out8[2 * p] = x;
        out8[2 * p + 1] = y;
    }
    if (scale_ != 0.0f) {
        const double span = std::fabs(static_cast<double>(scale_));
        for (int i = 0; i < 8; ++i) {
            float& v = out8[i];
            if (v < 0.0f) continue;
            const int p = i / 2;
            if (p == 0 || p == 1) {
                v = std::max(0.0f, dbPosition(v, span));
            } else if (p == 2) {
                if (gated) continue;
                const double rest = 1.0 - static_cast<double>(v);
                v = static_cast<float>(-20.0 * std::log10(rest > 1e-11 ? rest : 1e-11) / span);
            } else {
                v = dbPosition(v, span);
            }
        }
    }
    if (gate != nullptr) *gate = gated ? 1 : 0;
}

void PDisplayOne::readValues(int observer, float& actual, float& gray, float& black, float& median) const {
    const MeterValues m = validObserver(observer) ? now_[observer] : MeterValues{};
    float* const out[4] = {&actual, &gray, &black, &median};
    const float in[4] = {m.series[0], m.series[1], m.series[2], m.current};
    for (int k = 0; k < 4; ++k) {
        float v = in[k];
        if (validLevel(v)) {
            if (v < kFloor) v = kFloor;
        } else {
            report(kOneReports[k]);
            v = 0.0f;
        }
        if (value_ != 0.0f && v >= 0.0f) {
            v = dbPosition(v, static_cast<double>(value_));
            if (k < 2 && v < 0.0f) v = 0.0f;
        }
        *out[k] = v;
    }
}

}  // namespace brevant
