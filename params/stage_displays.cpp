#include "params/stage_displays.h"

namespace brevant {

namespace {

// A change sets every reader's pending flag; each reader takes its own.
bool pendingPoll(ObserverFlags& pending, int observer, bool changed) {
    if (changed) pending.raiseAll();
    return pending.take(observer);
}

void initDisplay(Param& p, int32_t height) {
    p.setStored(false);
    p.setHeight(height);
}

}  // namespace

PPreclip::PPreclip(TextArea* area, int32_t id, DisplayChangeSource* source)
    : Param(area, id, HostNames{}, "", "", LabelSet{}), source_(source) {
    setType(kTypePreclip);
    initDisplay(*this, 100);
}

bool PPreclip::pollChanged(int observer, float) {
    return validObserver(observer) && source_ != nullptr && source_->takeDisplayChanged();
}

PRf::PRf(TextArea* area, int32_t id, RfDisplaySource* stage)
    : Param(area, id, HostNames{}, "", "", LabelSet{}), stage_(stage) {
    setType(kTypeRf);
    initDisplay(*this, 100);
}

void PRf::resetTo(int) {
    if (stage_ != nullptr) stage_->clearHolds();
    // Any other value than the last: taken modulo 2^32, as the counter wraps.
    lastCounter_ = static_cast<int32_t>(static_cast<uint32_t>(lastCounter_.load()) - 2u);
}

bool PRf::pollChanged(int observer, float) {
    if (!validObserver(observer) || stage_ == nullptr) return false;
    const int32_t c = stage_->changeCounter();
    return lastCounter_.exchange(c) != c;
}

PPhaseRotator::PPhaseRotator(TextArea* area, int32_t id, PhaseRotatorDisplay* stage)
    : Param(area, id, HostNames{}, "", "", LabelSet{}), stage_(stage) {
    setType(kTypePhaseRotator);
    initDisplay(*this, 200);
}

bool PPhaseRotator::pollChanged(int observer, float) {
    if (!validObserver(observer)) return false;
    return pendingPoll(pending_, observer, stage_ != nullptr && stage_->refreshAndTakeDisplayChanged());
}

PAzimuth::PAzimuth(TextArea* area, int32_t id, DisplayChangeSource* source)
    : Param(area, id, HostNames{}, "", "", LabelSet{}), source_(source) {
    setType(kTypeAzimuth);
    initDisplay(*this, 250);
}

bool PAzimuth::pollChanged(int observer, float) {
    if (!validObserver(observer)) return false;
    return pendingPoll(pending_, observer, source_ != nullptr && source_->takeDisplayChanged());
}

void PAzimuth::getRow(int32_t i, bool* flag, float* dot, float* curve) const {
    const auto* a = dynamic_cast<const AzimuthDisplaySource*>(source_);
    if (flag != nullptr) *flag = false;
    if (dot != nullptr) *dot = 0.0f;
    if (curve != nullptr) *curve = -11000.0f;
    if (a == nullptr || i < 0 || i >= AzimuthDisplaySource::kRows) return;
    const float d = a->divisor();
    const float g = 1.0f / (d > 1e-12f ? d : 1e-12f);  // NaN: the floor
    if (flag != nullptr) *flag = a->dotFlag(i);
    if (dot != nullptr) *dot = a->dotValue(i) * g;
    if (curve != nullptr) *curve = a->curveValue(i) * g;
}

float PAzimuth::getRange() const {
    const auto* a = dynamic_cast<const AzimuthDisplaySource*>(source_);
    return a != nullptr ? a->range() : 0.0f;
}

PMbBands::PMbBands(TextArea* area, int32_t id, BandDisplaySource* stage, int64_t first, int64_t second)
    : Param(area, id, HostNames{}, "", "", LabelSet{}), stage_(stage), first_(first), second_(second) {
    setType(kTypeMbBands);
    initDisplay(*this, 250);
}

bool PMbBands::pollChanged(int observer, float) {
    return pollBands(observer, first_, second_);
}

bool PMbBands::pollBands(int observer, int64_t first, int64_t second) {
    if (!validObserver(observer)) return false;
    bool changed = false;
    if (stage_ != nullptr) {
        stage_->refreshBandDisplay(observer, first, second);
        changed = stage_->takeDisplayChanged();
        int32_t bands = stage_->bandCount();
        bands = bands < 0 ? 0 : bands > kHighlights ? kHighlights : bands;
        for (int32_t b = 0; b < bands; ++b) {
            const uint8_t h = stage_->bandHighlight(b);
            if (highlights_[b].exchange(h) != h) changed = true;
        }
    }
    return pendingPoll(pending_, observer, changed);
}

PFmHiss::PFmHiss(TextArea* area, int32_t id, FmHissDisplaySource* stage)
    : Param(area, id, HostNames{}, "", "", LabelSet{}), stage_(stage) {
    setType(kTypeFmHiss);
    initDisplay(*this, 100);
}

bool PFmHiss::pollChanged(int observer, float) {
    if (!validObserver(observer)) return false;
    return pendingPoll(pending_, observer, stage_ != nullptr && stage_->takeDisplayChanged());
}

PBs412::PBs412(TextArea* area, int32_t id, Bs412DisplaySource* stage, uint8_t option, uint8_t selector,
               int32_t number, float factor)
    : Param(area, id, HostNames{}, "", "", LabelSet{}),
      stage_(stage),
      option_(option),
      selector_(selector),
      number_(number),
      factor_(factor) {
    setType(kTypeBs412);
    initDisplay(*this, 100);
}

bool PBs412::pollChanged(int observer, float) {
    if (!validObserver(observer)) return false;
    return pendingPoll(pending_, observer, stage_ != nullptr && stage_->takeDisplayChanged(selector_));
}

PRds::PRds(TextArea* area, int32_t id, RdsDisplaySource* data, int32_t mode)
    : Param(area, id, HostNames{}, "", "", LabelSet{}), data_(data), mode_(mode) {
    setType(kTypeRds);
    initDisplay(*this, mode == 2 ? 50 : 25);
}

bool PRds::pollChanged(int observer, float) {
    if (!validObserver(observer)) return false;
    bool changed = false;
    if (data_ != nullptr) {
        char text[80];
        int32_t length = 0;
        bool ps = false, rt = false, clock = false;
        data_->getPsText(text, sizeof text, &length, &ps);
        data_->getRadioText(text, sizeof text, &length, &rt);
        data_->getClockTimeText(text, sizeof text, &length, &clock);
        const int32_t stamp = data_->getRefreshStamp();
        // The stamp is stored whatever the texts say.
        const bool restamped = lastStamp_.exchange(stamp) != stamp;
        changed = ps || rt || clock || restamped;
    }
    return pendingPoll(pending_, observer, changed);
}

PSpectrum::PSpectrum(TextArea* area, int32_t id, SpectrumSource* source, int32_t channel)
    : Param(area, id, HostNames{}, "", "", LabelSet{}), source_(source), channel_(channel) {
    setType(kTypeSpectrum);
    initDisplay(*this, 50);
}

bool PSpectrum::pollChanged(int observer, float) {
    if (!validObserver(observer) || source_ == nullptr) return false;
    const int32_t c = source_->frameCounter();
    return counters_[observer].exchange(c) != c;
}

float PSpectrum::recentPeak(int observer, int32_t length) const {
    if (!validObserver(observer) || source_ == nullptr || length <= 0) return 0.0f;
    if (length > SpectrumSource::kFrames) length = SpectrumSource::kFrames;
    const int64_t newest = static_cast<int64_t>(counters_[observer].load()) - 1;
    float peak = 0.0f;
    for (int32_t a = 0; a < length; ++a) {
        int64_t index = (newest - a) % SpectrumSource::kFrames;
        if (index < 0) index += SpectrumSource::kFrames;
        const float v = source_->level(static_cast<int32_t>(index));
        if (v > peak) peak = v;  // NaN never counts
    }
    return peak;
}

bool PSpectrum::readFrame(int observer, int32_t channel, int32_t age, float* out, int32_t capacity,
                          int32_t* length) const {
    if (length != nullptr) *length = 0;
    if (!validObserver(observer) || source_ == nullptr || out == nullptr || capacity <= 0) return false;
    const int64_t k = static_cast<int64_t>(counters_[observer].load()) - age - 1;
    int64_t index = k % SpectrumSource::kFrames;
    if (index < 0) index += SpectrumSource::kFrames;
    const int32_t count = std::min(capacity, SpectrumSource::kFrameBins);
    if (!source_->copyFrame(channel, static_cast<int32_t>(index), out, count)) return false;
    if (length != nullptr) *length = SpectrumSource::kFrames;
    return true;
}

}  // namespace brevant
