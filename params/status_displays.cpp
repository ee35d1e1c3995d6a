/*
 * Holds the state of status displays and tells the rest of the program when it has changed.
 * Setters compare the incoming values with the stored ones and call markChanged only on a
 * difference, so a caller may repeat the same status without marking the element. PDisplayText
 * guards its text with a mutex and hands out copies, while number fields are loaded and stored one
 * by one, without a lock around the group. The constructors turn storing off, so these elements
 * take their content from the setters.
 */
#include "params/status_displays.h"

#include <cstring>

#include "params/caption_format.h"

namespace brevant {

PDisplayDbs::PDisplayDbs(TextArea* area, int32_t id, float level, int32_t number, uint8_t shift)
    : Param(area, id, HostNames{}, "", "", LabelSet{}), level_(level), number_(number), shift_(shift) {
    setType(kTypeDisplayDbs);
    setStored(false);
    setWidth(0);
    setSpacing(7);
}

const char* PDisplayDbs::lineText(int b, int n) {
    if (n > 0 || !validObserver(b)) return nullptr;
    char* out = textBuffer(b);
    if (out != nullptr) brevant::copyText(out, "Not implemented", kTextBufferBytes - 1);
    return out;
}

void PDisplayDbs::setLevel(float level, int32_t number) {
    // A NaN level is unequal even to a stored NaN, so each call with one marks a change.
    if (!(level == level_.load()) || number != number_.load()) {
        level_ = level;
        number_ = number;
        markChanged();
    }
}

PDisplayText::PDisplayText(TextArea* area, int32_t id, int32_t maxLength, const char* text,
                           const LabelSet& captions)
    : Param(area, id, HostNames{}, "", "", captions), maxLength_(maxLength < 0 ? 0 : maxLength) {
    setType(kTypeDisplayText);
    setStored(false);
    // One byte more than maxLength_ holds the terminator: a length of 8 allocates 9 bytes, and a
    // negative length, already raised to 0, leaves room for the terminator alone.
    text_ = std::make_unique<char[]>(static_cast<size_t>(maxLength_) + 1);
    brevant::copyText(text_.get(), text, static_cast<size_t>(maxLength_));
}

void PDisplayText::setText(const char* text) {
    if (text == nullptr) text = "";
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the first maxLength_ characters count. With a limit of 4, "abcdef" equals a stored
    // "abcd" and marks nothing. Comparing and copying under one lock keeps copyText from reading a
    // half-written text.
    if (std::strncmp(text, text_.get(), static_cast<size_t>(maxLength_)) != 0) {
        brevant::copyText(text_.get(), text, static_cast<size_t>(maxLength_));
        markChanged();
    }
}

size_t PDisplayText::copyText(char* out, size_t capacity) const {
    // The capacity check must come first, because capacity - 1 is unsigned and would wrap for 0.
    if (out == nullptr || capacity == 0) return 0;
    std::lock_guard<std::mutex> lock(mutex_);
    return brevant::copyText(out, text_.get(), capacity - 1);
}

const char* PDisplayText::lineText(int b, int n) {
    char* out = lineBuffer(b, n);
    if (out == nullptr) return nullptr;
    char shown[kTextBufferBytes];
    // Formatting works on a local copy, so the mutex is already free when formatCaption runs. Text
    // that exceeds the buffer is cut here.
    copyText(shown, sizeof shown);
    const FormatArg arg = FormatArg::str(shown);
    return formatCaption(out, kTextBufferBytes, caption(n), &arg, 1);
}

PBandpassMini::PBandpassMini(TextArea* area, int32_t id, const LabelSet& captions)
    : Param(area, id, HostNames{}, "", "", captions) {
    setType(kTypeBandpassMini);
    setStored(false);
}

void PBandpassMini::setState(int32_t low, int32_t high, uint8_t on) {
    if (low != low_.load() || high != high_.load() || on != on_.load()) {
        low_ = low;
        high_ = high;
        on_ = on;
        markChanged();
    }
}

PFmMini::PFmMini(TextArea* area, int32_t id, const LabelSet& captions)
    : Param(area, id, HostNames{}, "", "", captions) {
    setType(kTypeFmMini);
    setStored(false);
}

void PFmMini::setStatus(uint8_t on, int32_t emphasis, uint8_t emphasisMark, uint8_t stereo, uint8_t rds,
                        uint8_t lowpass, float lowpassHz, const char* text, int32_t length) {
    if (text == nullptr) text = "";
    // For a length below 1 the text is left out of the comparison, since it would be stored as
    // empty anyway. The length itself is compared as given, so going from -1 to 0 still marks a
    // change.
    const bool same = on == b1_.load() && emphasis == n_.load() && emphasisMark == b2_.load() &&
                      stereo == b3_.load() && rds == b5_.load() && lowpass == b4_.load() &&
                      lowpassHz == x_.load() && length == k_.load() &&
                      (length < 1 || std::strncmp(text, text_, kTextChars) == 0);
    if (same) return;
    b1_ = on;
    n_ = emphasis;
    b2_ = emphasisMark;
    b3_ = stereo;
    b5_ = rds;
    b4_ = lowpass;
    x_ = lowpassHz;
    // copyText writes up to kTextChars characters plus a terminator, which exactly fills the 9
    // bytes of text_.
    brevant::copyText(text_, length >= 1 ? text : "", kTextChars);
    k_ = length;
    markChanged();
}

PTwoNumberMini::PTwoNumberMini(TextArea* area, int32_t id, const LabelSet& captions, int32_t type)
    : Param(area, id, HostNames{}, "", "", captions) {
    setType(type);
    setStored(false);
}

void PTwoNumberMini::setState(int32_t first, int32_t second) {
    if (first != first_.load() || second != second_.load()) {
        first_ = first;
        second_ = second;
        markChanged();
    }
}

// This pair is independent of the one in setState; changing either pair marks the same element.
void PTwoNumberMini::setLevel(float level, int32_t number) {
    if (level != level_.load() || number != number_.load()) {
        level_ = level;
        number_ = number;
        markChanged();
    }
}

PResample::PResample(TextArea* area, int32_t id, uint8_t mode)
    : Param(area, id, HostNames{}, "", "", LabelSet{}), mode_(mode) {
    setType(kTypeResample);
    setStored(false);
    for (auto& v : values_) v = 1.0f;
}

// The array parameter is really a pointer, so the caller must supply at least kValues readable
// floats; all of them are read even when active already differs.
void PResample::setStatus(bool active, const float values[kValues]) {
    bool same = isResampling() == active;
    for (int i = 0; i < kValues; ++i) same = same && values[i] == values_[i].load();
    if (same) return;
    active_ = active ? 1 : 0;
    for (int i = 0; i < kValues; ++i) values_[i] = values[i];
    markChanged();
}

}  // namespace brevant
