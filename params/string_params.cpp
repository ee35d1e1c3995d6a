/*
 * Keeps a text setting as four equal parts of one allocation: value, default, second default and
 * stored copy. Resets and text input change the value through the virtual setValue, so a derived
 * class can convert the text first; the base version ends in storeValue, which marks the element
 * only on a difference. The mutex is not recursive and the helpers lock it themselves, so they
 * must be called without holding it. Masking replaces characters on output and makes the
 * destructor erase the storage.
 */
#include "params/string_params.h"

#include <openssl/crypto.h>

#include <cstring>

#include "params/caption_format.h"

namespace brevant {

PString::PString(TextArea* area, int32_t id, int32_t maxLength, const char* def, const HostNames& names,
                 const char* section, const char* key, const LabelSet& captions)
    : Param(area, id, names, section, key, captions), maxLength_(maxLength < 0 ? 0 : maxLength) {
    // Each part includes its terminator. With maxLength 20 a part is 21 bytes, the parts start at
    // 0, 21, 42 and 63, and the block is 84 bytes; wipe must use the same size.
    const size_t each = static_cast<size_t>(maxLength_) + 1;
    storage_ = std::make_unique<char[]>(4 * each);
    value_ = storage_.get();
    default_ = value_ + each;
    second_ = default_ + each;
    storedCopy_ = second_ + each;
    for (char* t : {value_, default_, second_, storedCopy_}) brevant::copyText(t, def, maxLength_);
    setType(kTypeString);
}

PString::~PString() {
    if (isMasked()) wipe();
}

void PString::wipe() {
    // OPENSSL_cleanse is used because a plain memset just before the memory is freed may be
    // optimized away.
    OPENSSL_cleanse(storage_.get(), 4 * (static_cast<size_t>(maxLength_) + 1));
}

void PString::storeValue(const char* text) {
    if (text == nullptr) text = "";
    const auto l = static_cast<size_t>(maxLength_);
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::strncmp(text, value_, l) != 0) {
        brevant::copyText(value_, text, l);
        markChanged();
    }
}

void PString::setValue(const char* text) {
    storeValue(text);
}

void PString::copyValueToStored() {
    std::lock_guard<std::mutex> lock(mutex_);
    brevant::copyText(storedCopy_, value_, static_cast<size_t>(maxLength_));
}

PString* PString::setMasked(bool masked) {
    masked_ = masked ? 1 : 0;
    return this;
}

PString* PString::setSecondDefault(const char* text) {
    brevant::copyText(second_, text, static_cast<size_t>(maxLength_));
    return this;
}

size_t PString::copyText(char* out, size_t capacity) const {
    if (out == nullptr || capacity == 0) return 0;
    std::lock_guard<std::mutex> lock(mutex_);
    return brevant::copyText(out, value_, capacity - 1);
}

void PString::resetTo(int kind) {
    if (!isResettable()) return;
    const auto l = static_cast<size_t>(maxLength_);
    // When both defaults agree within maxLength_, this kind leaves the value and the stored copy
    // untouched.
    if (kind == kResetSecondIfDiffers && std::strncmp(second_, default_, l) == 0) return;
    const bool toSecond = kind == kResetSecond || kind == kResetSecondIfDiffers;
    // Default and second default change only on the registry's thread.
    setValue(kind == kResetToStored ? storedCopy_ : toSecond ? second_ : default_);
    // After a reset to either default the stored copy follows it; kResetToStored leaves it alone.
    // The lock is taken only now because setValue has locked the same mutex.
    if (kind == kResetDefault || toSecond) {
        std::lock_guard<std::mutex> lock(mutex_);
        brevant::copyText(storedCopy_, kind == kResetDefault ? default_ : second_, l);
    }
}

const char* PString::valueToText(int) {
    return value_;
}

void PString::valueFromText(int, const char* text) {
    setValue(text);
    // The copy is taken from the value, not from text, so it receives whatever setValue made of
    // the input, including any cut.
    copyValueToStored();
}

const char* PString::displayText() {
    if (!isMasked()) return value_;
    char* out = shortText();
    size_t n = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        n = std::strlen(value_);
    }
    // Longer values show fewer asterisks than they have characters, leaving one byte for the
    // terminator.
    if (n > kShortTextBytes - 1) n = kShortTextBytes - 1;
    std::memset(out, '*', n);
    out[n] = '\0';
    return out;
}

const char* PString::formatLine(int b, int n, const char* shown) {
    char* out = lineBuffer(b, n);
    if (out == nullptr) return nullptr;
    const FormatArg arg = FormatArg::str(shown);
    return formatCaption(out, kTextBufferBytes, caption(n), &arg, 1);
}

const char* PString::lineText(int b, int n) {
    char shown[kTextBufferBytes];
    size_t len = copyText(shown, sizeof shown);
    // Overwriting exactly len characters keeps the terminator, so the caption shows one asterisk
    // per copied character.
    if (isMasked()) std::memset(shown, '*', len);
    const char* out = formatLine(b, n, shown);
    if (isMasked()) OPENSSL_cleanse(shown, sizeof shown);
    return out;
}

}  // namespace brevant
