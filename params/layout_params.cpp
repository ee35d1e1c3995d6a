/*
 * Builds the page's layout elements on top of Param: each constructor passes empty host names and
 * then sets the type code that tells the kinds apart. The lineText overrides write into the line
 * buffer that Param hands out for the given pair of indexes, and pass a null buffer on as null.
 * The warning box also keeps a working check box beside a stored choice, and show, suppress and
 * storeCheckbox move values between the two.
 */
#include "params/layout_params.h"

#include <cstring>

#include "params/caption_format.h"

namespace brevant {

namespace {

LabelSet oneCaption(const char* text) {
    return makeLabelSet(text != nullptr ? text : "");
}

// Allocates one byte more than the length for the terminator; null gives an empty string and
// length 0. "Clip" gives length 4 in a 5-byte block.
std::unique_ptr<char[]> ownCopy(const char* text, int32_t& length) {
    const size_t n = text != nullptr ? std::strlen(text) : 0;
    length = static_cast<int32_t>(n);
    auto copy = std::make_unique<char[]>(n + 1);
    if (n > 0) std::memcpy(copy.get(), text, n);
    copy[n] = '\0';
    return copy;
}

}  // namespace

PSubLevel::PSubLevel(TextArea* area, int32_t id, int32_t level, const LabelSet& captions)
    : Param(area, id, HostNames{}, "", "", captions), level_(level) {
    setType(kTypeSubLevel);
    setStored(false);
}

PHr::PHr(TextArea* area, int32_t id, const char* caption, uint8_t collapsible, int32_t columns,
         int32_t linked1, int32_t linked2)
    : Param(area, id, HostNames{}, "", "", oneCaption(caption)),
      collapsible_(collapsible),
      linked1_(linked1),
      linked2_(linked2) {
    setType(kTypeHr);
    setStored(false);
    // The column value in Param is a column count here, while PBr keeps a column width in it, so
    // its meaning depends on the element's type.
    setColumnValue(columns);
}

const char* PHr::lineText(int b, int n) {
    char* out = lineBuffer(b, n);
    if (out == nullptr) return nullptr;
    // The limit leaves room for two more bytes, the bar and the terminator. For "Band" the bar
    // goes to index 4 and the terminator to index 5.
    const size_t len = copyText(out, caption(n), kTextBufferBytes - 2);
    out[len] = '|';
    out[len + 1] = '\0';
    return out;
}

PBegin::PBegin(TextArea* area, int32_t id, const char* caption)
    : Param(area, id, HostNames{}, "", "", oneCaption(caption)) {
    setType(kTypeBegin);
    setStored(false);
}

const char* PBegin::lineText(int b, int n) {
    char* out = lineBuffer(b, n);
    if (out == nullptr) return nullptr;
    copyText(out, caption(n), kTextBufferBytes - 1);
    return out;
}

PBr::PBr(TextArea* area, int32_t id, uint8_t newLine, uint8_t newColumn, int32_t columnWidth)
    : Param(area, id, HostNames{}, "", "", LabelSet{}), newLine_(newLine), newColumn_(newColumn) {
    setType(kTypeBr);
    setStored(false);
    setColumnValue(columnWidth);
}

const char* PBr::lineText(int b, int n) {
    char* out = lineBuffer(b, n);
    if (out != nullptr) out[0] = '\0';
    return out;
}

PEmpty::PEmpty(TextArea* area) : Param(area, -1, HostNames{}, "", "", LabelSet{}) {
    setType(kTypeEmpty);
}

PCopy::PCopy(TextArea* area, int32_t id, uint8_t compact, uint8_t style, int32_t width, int32_t height,
             int32_t extraHeight)
    : Param(area, id, HostNames{}, "", "", LabelSet{}) {
    setType(kTypeCopy);
    setCompact(compact);
    setStyleFlag(style);
    setWidth(width);
    setHeight(height);
    setExtraHeight(extraHeight);
    setHeight(height);  // setExtraHeight clears it
    setSpacing(0);
    setClickable(1);
}

PBottomSwitch::PBottomSwitch(TextArea* area, int32_t id) : Param(area, id, HostNames{}, "", "", LabelSet{}) {
    setType(kTypeBottomSwitch);
    setWidth(30);
    setHeight(50);
}

PButton::PButton(TextArea* area, int32_t id, const LabelSet& captions)
    : Param(area, id, HostNames{}, "", "", captions) {
    setType(kTypeButton);
}

PWarning::PWarning(TextArea* area, int32_t id, uint8_t storedChoice, uint8_t optionA, uint8_t optionB,
                   int32_t maxWidth, int32_t maxHeight, const char* title, const char* text, uint8_t optionC)
    : Param(area, id, HostNames{}, "", "", LabelSet{}),
      optionC_(optionC),
      optionA_(optionA),
      storedChoice_(storedChoice),
      maxWidth_(maxWidth),
      maxHeight_(maxHeight),
      optionB_(optionB) {
    setType(kTypeWarning);
    setWidth(0);
    int32_t titleLength = 0;
    title_ = ownCopy(title, titleLength);
    // The length of this first text becomes the fixed capacity that setText must keep to, since
    // the block is never reallocated. The title's length is dropped because the title is not
    // replaced later.
    text_ = ownCopy(text, capacity_);
    show(false);
}

// Reloading the check box discards a tick that was set but not stored with storeCheckbox, on
// hiding as well as on showing.
void PWarning::show(bool flag) {
    setEnabled(flag);
    checkbox_ = storedChoice_.load();
}

// Writes over the existing block, so pointers from getText stay valid. After a first text of 4
// characters, "Overload" is cut to "Over".
void PWarning::setText(const char* text) {
    copyText(text_.get(), text, static_cast<size_t>(capacity_));
}

void PWarning::suppress() {
    checkbox_ = 1;
    storedChoice_ = 1;
}

// The choice is written before the answer is flagged. pollAnswered swaps the flag back to 0, so
// one answer is reported once; suppress changes the choice without flagging an answer.
void PWarning::storeCheckbox() {
    storedChoice_ = checkbox_.load();
    answered_ = 1;
}

PWarningMini::PWarningMini(TextArea* area, int32_t id, const LabelSet& captions, uint8_t state)
    : Param(area, id, HostNames{}, "", "", captions), state_(state) {
    setType(kTypeWarningMini);
    setPresentOnly(false);
}

// The flag follows the copied length, so an empty text switches the own text off again.
void PWarningMini::setOwnText(const char* text) {
    hasText_ = copyText(ownText_, text, kOwnTextChars) > 0 ? 1 : 0;
    markChanged();
}

}  // namespace brevant
