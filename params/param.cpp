#include "params/param.h"

#include <cstring>

namespace brevant {

Param::Param(TextArea* area, int32_t id, const HostNames& names, const char* section, const char* key,
             const LabelSet& captions)
    : id_(id), area_(area) {
    // The count is trusted only within the four variants.
    initialCaptions_.count = captions.count < 0 ? 0 : captions.count > 4 ? 4 : captions.count;
    captions_.count = initialCaptions_.count;
    for (int i = 0; i < kCaptionVariants; ++i) {
        copyText(initialCaptions_.text[i], captions.text[i], kCaptionStorage - 1);
        copyText(captions_.text[i], captions.text[i], kCaptionMaxChars);
    }
    copyText(section_, section, kCaptionMaxChars);
    copyText(key_, key, kCaptionMaxChars);
    copyText(hostNames_.name, names.name, kHostNameChars);
    copyText(hostNames_.unit, names.unit, kHostNameChars);
}

Param::~Param() = default;

void Param::resetTo(int) {}

bool Param::isHostParameter() const {
    return hostParameter_.load() != 0;
}

bool Param::pollChanged(int observer, float) {
    return valueChanged_.take(observer);
}

bool Param::baseShown() const {
    return isEnabled() && isLevelReached() && !(hidesWhenInactive() && !isActive());
}

bool Param::valueShown(bool differsFromDefault) const {
    if (!isEnabled() || !isLevelReached()) return false;
    return !hidesWhenInactive() || (isActive() && differsFromDefault);
}

bool Param::isShown() const {
    return baseShown();
}

const char* Param::settingsKey(int) {
    return key_;
}

const char* Param::valueToText(int) {
    return nullptr;
}

void Param::valueFromText(int, const char*) {}

float Param::getNormalized(int) const {
    return -1.0f;
}

void Param::setNormalized(int, float) {}

const char* Param::displayText() {
    shortText_[0] = '\0';
    return shortText_;
}

char* Param::textBuffer(int b) const {
    return area_ != nullptr ? area_->buffer(b) : nullptr;
}

char* Param::lineBuffer(int b, int n) const {
    if (n < 0 || n >= captions_.count || (!validObserver(b) && b != kWebBoxBuffer)) return nullptr;
    return textBuffer(b);
}

const char* Param::lineText(int b, int n) {
    char* out = lineBuffer(b, n);
    if (out == nullptr) return nullptr;
    copyText(out, caption(n), kTextBufferBytes - 1);
    return out;
}

const char* Param::legacySettingsKey(int) {
    return nullptr;
}

Param* Param::setEngineObject(const void*) {
    return this;
}

Param* Param::markChanged() {
    valueChanged_.raiseAll();
    return this;
}

void Param::markLabelsChanged() {
    labelsChanged_.raiseAll();
}

Param* Param::markThirdFlags() {
    rangeChanged_.raiseAll();
    return this;
}

Param* Param::setEnabled(bool on) {
    if (isEnabled() != on) {
        enabled_ = on ? 1 : 0;
        markChanged();
        markLabelsChanged();
    }
    return this;
}

Param* Param::setPresent(bool on) {
    present_ = on ? 1 : 0;
    return setEnabled(on);
}

Param* Param::setActive(bool on) {
    if (isActive() != on) {
        markLabelsChanged();
        active_ = on ? 1 : 0;
    }
    return this;
}

Param* Param::setStored(bool on) {
    stored_ = on ? 1 : 0;
    return this;
}

Param* Param::setResettable(bool on) {
    resettable_ = on ? 1 : 0;
    return this;
}

Param* Param::setRemovedMark(bool on) {
    removedMark_ = on ? 1 : 0;
    return this;
}

Param* Param::setHostParameter(bool on) {
    hostParameter_ = on ? 1 : 0;
    return this;
}

void Param::updateLevelReached(int32_t required, int32_t current) {
    levelReached_ = current >= required ? 1 : 0;
}

void Param::setCaptions(const LabelSet& captions) {
    captions_.count = captions.count < 0 ? 0 : captions.count > 4 ? 4 : captions.count;
    for (int i = 0; i < kCaptionVariants; ++i)
        copyText(captions_.text[i], captions.text[i], kCaptionMaxChars);
    markLabelsChanged();
}

Param* Param::setWidth(int32_t w) {
    width_ = w;
    return this;
}

Param* Param::setHeight(int32_t h) {
    height_ = h;
    return this;
}

Param* Param::setSpacing(int32_t s) {
    spacing_ = s;
    return this;
}

Param* Param::setExtraHeight(int32_t e) {
    height_ = 0;
    extraHeight_ = e;
    return this;
}

Param* Param::setStyleFlag(uint8_t f) {
    styleFlag_ = f;
    return this;
}

Param* Param::setCompact(uint8_t c) {
    compact_ = c;
    return this;
}

Param* Param::setClickable(uint8_t c) {
    clickable_ = c;
    return this;
}

Param* Param::setHideWhenInactive(bool b) {
    hideWhenInactive_ = b ? 1 : 0;
    headingCondition_ = 0;
    return this;
}

Param* Param::setHideCondition(bool b, uint8_t condition) {
    hideWhenInactive_ = b ? 1 : 0;
    headingCondition_ = condition;
    return this;
}

Param* Param::setSliderFollowUp(int32_t code) {
    sliderFollowUp_ = code;
    return this;
}

Param* Param::setColumnValue(int32_t n) {
    columnValue_ = n;
    return this;
}

Param* Param::updateColumnValue(int32_t n) {
    if (columnValue_.load() != n) {
        columnValue_ = n;
        markChanged();
    }
    return this;
}

}  // namespace brevant
