/*
 * Carries settings, engine state and display readings into the small displays of the status bar.
 * refresh_main_window calls it once per frame while holding the list lock, and before the layout,
 * so a warning switched here is already counted there. The lookup helpers turn a missing element
 * or one of another type into a neutral value, which lets the blocks work independently of each
 * other.
 */
#include "ui/frame/status_values.h"

#include <algorithm>
#include <cstring>

#include "params/display_sources.h"
#include "params/enum_params.h"
#include "params/float_params.h"
#include "params/int_params.h"
#include "params/layout_params.h"
#include "params/meter_displays.h"
#include "params/param_list.h"
#include "params/stage_displays.h"
#include "params/status_displays.h"
#include "ui/engine_view.h"

namespace brevant::ui {

namespace {

constexpr int kStatusObserver = 2;

constexpr int32_t kBandpassFilter = 98;
constexpr int32_t kOutputLowpass = 99;
constexpr int32_t kHighpass = 100;
constexpr int32_t kFmTransmitter = 109;
constexpr int32_t kPreEmphasis = 110;
constexpr int32_t kPreEmphasisTime = 111;
constexpr int32_t kEncodeStereo = 113;
constexpr int32_t kEncodeRds = 114;
constexpr int32_t kLatency = 263;
constexpr int32_t kFmLowpassOn = 2860;
constexpr int32_t kFmLowpass = 2861;
constexpr int32_t kQuality = 4057;
constexpr int32_t kRdsStatus = 10260;
constexpr int32_t kNormalBuffer = 10283;
constexpr int32_t kDirectBuffer = 10284;
constexpr int32_t kFirstThreadTime = 11046;
constexpr int32_t kThreadTimes = 7;

constexpr int32_t kWarning = 10418;
constexpr int32_t kBandpass = 10419;
constexpr int32_t kFm = 10420;
constexpr int32_t kQualityLatency = 10421;
constexpr int32_t kSoundcardDirect = 10423;
constexpr int32_t kSoundcardNormal = 10424;
constexpr int32_t kProcessingTime = 10666;
// Colour code of the processing-time display.
constexpr int32_t kTimeColour = -6;
// Latencies are powers of two up to 2^16 samples; the exponent is clamped so
// no stored value can overflow the shift.
constexpr int32_t kMaxLatencyExponent = 30;

// A dynamic_cast of a null pointer gives null, so an unknown id and an element of another type
// look the same to the callers.
template <typename T>
T* as(ParamList& list, int32_t id) {
    return dynamic_cast<T*>(list.find(id));
}

bool on(ParamList& list, int32_t id) {
    const auto* p = as<PBool>(list, id);
    return p != nullptr && p->isOnAndActive();
}

float value(ParamList& list, int32_t id) {
    const auto* p = as<PFloat>(list, id);
    return p != nullptr ? p->getValue() : 0.0f;
}

// Without the element the result is 0, which is also a valid choice; for the latency it leads to a
// single sample.
int32_t selected(ParamList& list, int32_t id) {
    const auto* p = as<PEnum>(list, id);
    return p != nullptr ? p->selectedValue() : 0;
}

// The cast cuts off the fraction, so adding a half rounds values from 0 upwards: 14999.6 becomes
// 15000.
int32_t rounded(float v) {
    return int32_t(v + 0.5f);
}

// The actual and gray values of a display for the status bar's slot.
bool readDisplay(ParamList& list, int32_t id, float& actual, float& gray) {
    auto* d = as<PDisplayOne>(list, id);
    if (d == nullptr) return false;
    (void)d->pollChanged(kStatusObserver, 0.0f);
    float black = 0.0f, median = 0.0f;
    d->readValues(kStatusObserver, actual, gray, black, median);
    return true;
}

// The mini display keeps its last level when the source display is missing.
void soundcard(ParamList& list, int32_t displayId, int32_t miniId) {
    auto* mini = as<PSoundcardMini>(list, miniId);
    float actual = 0.0f, gray = 0.0f;
    if (mini != nullptr && readDisplay(list, displayId, actual, gray)) mini->setLevel(actual, int32_t(gray));
}

void fmStatus(ParamList& list, EngineView& engine) {
    auto* fm = as<PFmMini>(list, kFm);
    if (fm == nullptr) return;
    // 0 while pre-emphasis is off; when it is on, the first choice gives 50 and any other gives
    // 75.
    const int32_t emphasis = !on(list, kPreEmphasis) ? 0 : selected(list, kPreEmphasisTime) == 0 ? 50 : 75;
    // One byte longer than the text and zeroed, so the last byte still ends the string after the
    // copy below, which writes no terminator.
    char text[PFmMini::kTextChars + 1] = {};
    int32_t length = 0;
    auto* rds = as<PRds>(list, kRdsStatus);
    RdsDisplaySource* source = rds != nullptr ? rds->getSource() : nullptr;
    // The element's own poll first: a new text reaches every reader of the
    // element before this read takes the source's change.
    if (source != nullptr) (void)rds->pollChanged(kStatusObserver);
    // A refresh stamp other than 0 shows the fixed marker in place of the source's own text.
    if (source != nullptr && source->getRefreshStamp() != 0) {
        std::memcpy(text, "*EXTERN*", PFmMini::kTextChars);
        length = PFmMini::kTextChars;
    } else if (source != nullptr) {
        source->getPsText(text, int32_t(sizeof text), &length, nullptr);
        // The length comes from the source, so it is held within the text size before setStatus
        // gets it.
        length = std::clamp(length, 0, PFmMini::kTextChars);
    }
    fm->setStatus(on(list, kFmTransmitter) ? 1 : 0, emphasis, engine.emphasisMark() ? 1 : 0,
                  on(list, kEncodeStereo) ? 1 : 0, on(list, kEncodeRds) ? 1 : 0,
                  on(list, kFmLowpassOn) ? 1 : 0, value(list, kFmLowpass), text, length);
}

}  // namespace

void updateStatusValues(ParamList& list, EngineView& engine) {
    if (auto* bp = as<PBandpassMini>(list, kBandpass)) {
        // The FM low-pass frequency is shown only while that filter is on and the output is not
        // streaming; in all other cases the output low-pass frequency appears.
        const bool fmLowpass = on(list, kFmLowpassOn) && !engine.streamingOutput();
        bp->setState(rounded(value(list, kHighpass)),
                     rounded(value(list, fmLowpass ? kFmLowpass : kOutputLowpass)),
                     on(list, kBandpassFilter) ? 1 : 0);
    }
    fmStatus(list, engine);
    if (auto* q = as<PQualityLatencyMini>(list, kQualityLatency)) {
        const auto* quality = as<PFloat>(list, kQuality);
        // The stored choice is the exponent: 12 gives 1 << 12 = 4096 samples.
        const int32_t exponent = std::clamp(selected(list, kLatency), 0, kMaxLatencyExponent);
        q->setLevel(quality != nullptr ? quality->toSliderPosition() : 0.0f, int32_t(1) << exponent);
    }
    soundcard(list, kDirectBuffer, kSoundcardDirect);
    // The normal buffer is read only when standalone, the same condition under which
    // statusBarWidths shows its display.
    if (engine.standalone()) soundcard(list, kNormalBuffer, kSoundcardNormal);
    if (auto* time = as<PSoundcardMini>(list, kProcessingTime)) {
        float largest = 0.0f;
        bool any = false;
        for (int32_t i = 0; i < kThreadTimes; ++i) {
            const Param* p = list.find(kFirstThreadTime + i);
            float actual = 0.0f, gray = 0.0f;
            // An inactive thread time is skipped before it is polled, so a stale reading cannot
            // become the largest.
            if (p == nullptr || !p->isActive() || !readDisplay(list, kFirstThreadTime + i, actual, gray))
                continue;
            // The first reading replaces the starting 0 instead of being compared with it; the 0
            // is used only when no reading was found.
            largest = any ? std::max(largest, actual) : actual;
            any = true;
        }
        // The colour code goes where soundcard() passes the gray value, as both use the same kind
        // of display.
        time->setLevel(any ? largest : 0.0f, kTimeColour);
    }
    // Without a text the warning is switched off and takes no part in the bar.
    if (const auto* warning = as<PWarningMini>(list, kWarning))
        list.setElementEnabled(kWarning, warning->hasText());
}

}  // namespace brevant::ui
