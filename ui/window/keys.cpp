/*
 * Edits the open text field one character code at a time. open_text_field finds the element,
 * fieldText gives its text as a writable buffer, and the edit is done there in place. A string is
 * thereby changed directly; a number is edited as formatted text in a scratch buffer and parsed
 * back, and a password goes to the caller's typing buffer. The caret is a byte offset into that
 * text.
 */
#include "ui/window/keys.h"

#include <algorithm>
#include <cstring>

#include "params/int_params.h"
#include "params/param_list.h"
#include "params/string_params.h"
#include "ui/window/actions.h"
#include "ui/window/hover.h"

namespace brevant::ui {

namespace {

bool isTextField(const Param* p) {
    if (p == nullptr) return false;
    const int32_t type = p->getType();
    return type == kTypeString || type == kTypeDec || type == kTypeHex;
}

bool hexDigit(int32_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The field's text (the PString's own buffer, the typed password, or
// `scratch` holding the formatted number) and its capacity.
char* fieldText(Param& p, char* scratch, int32_t& capacity, char* typedPassword) {
    // Tested before the string type, so the element's own content is never handed out for a
    // password. Without a typing buffer the field reads as empty with capacity 0.
    if (is_password_field(&p)) {
        capacity = typedPassword != nullptr ? kTypedPasswordChars : 0;
        if (typedPassword != nullptr) return typedPassword;
        scratch[0] = 0;
        return scratch;
    }
    if (p.getType() == kTypeString) {
        auto& s = static_cast<PString&>(p);
        capacity = std::max(s.maxLength(), 0);
        return s.editBuffer();
    }
    const char* shown = nullptr;
    if (p.getType() == kTypeDec) {
        auto& d = static_cast<PDec&>(p);
        capacity = d.getDigits();
        shown = d.formatValue(true);
    } else {
        auto& h = static_cast<PHex&>(p);
        capacity = h.getDigits();
        shown = h.formatValue(true);
    }
    // Keeps the capacity within the scratch buffer, which has one byte more for the terminator.
    capacity = std::clamp(capacity, 0, kNumberFieldChars);
    std::snprintf(scratch, size_t(kNumberFieldChars) + 1, "%s", shown != nullptr ? shown : "");
    return scratch;
}

}  // namespace

bool is_password_field(const Param* p) {
    return dynamic_cast<const PPassword*>(p) != nullptr;
}

Param* open_text_field(ParamList& list, const PointerState& state) {
    if (!state.listOpen) return nullptr;
    Param* p = list.find(state.openListId);
    return isTextField(p) ? p : nullptr;
}

int32_t open_field_text(ParamList& list, const PointerState& state, char* out, size_t capacity) {
    Param* p = open_text_field(list, state);
    if (capacity > 0) out[0] = 0;
    if (p == nullptr) return -1;
    char scratch[kNumberFieldChars + 1];
    int32_t fieldCapacity = 0;
    const char* text = fieldText(*p, scratch, fieldCapacity, nullptr);
    // The text is cut to fit, and the length returned is that of the copy, not of the field.
    const size_t n = capacity > 0 ? std::min(std::strlen(text), capacity - 1) : 0;
    if (capacity > 0) {
        std::memcpy(out, text, n);
        out[n] = 0;
    }
    return int32_t(n);
}

void move_text_caret(TextEditTarget& t, int32_t delta) {
    if (t.hover != nullptr) t.hover->cancel();
    Param* p = open_text_field(t.list, t.state);
    if (p == nullptr) return;
    char scratch[kNumberFieldChars + 1];
    int32_t capacity = 0;
    const auto length = int64_t(std::strlen(fieldText(*p, scratch, capacity, t.typedPassword)));
    // Summed in 64 bits before clamping. In a text of 5, caret 3 plus kCaretToEnd gives 5.
    t.caret = int32_t(std::clamp<int64_t>(int64_t(t.caret) + delta, 0, length));
}

void edit_text_char(TextEditTarget& t, int32_t code) {
    if (t.hover != nullptr) t.hover->cancel();
    Param* p = open_text_field(t.list, t.state);
    if (p == nullptr) return;
    const int32_t type = p->getType();
    char scratch[kNumberFieldChars + 1];
    int32_t capacity = 0;
    char* text = fieldText(*p, scratch, capacity, t.typedPassword);
    auto length = int32_t(std::strlen(text));
    // The text may have changed since the caret was last set, so it is brought back into range
    // first.
    int32_t caret = std::clamp(t.caret, 0, length);
    if (code == kCharBackspace) {
        if (caret > 0) {
            --caret;
            // The count takes the terminator along: erasing b from abc moves two bytes, c and the
            // zero.
            std::memmove(text + caret, text + caret + 1, size_t(length - caret));
            --length;
        }
    } else if (code == kCharDelete) {
        if (caret < length) {
            std::memmove(text + caret, text + caret + 1, size_t(length - caret));
            --length;
        }
    } else if (code >= 32 && code <= 255) {
        const bool taken = type == kTypeHex   ? hexDigit(code)
                           : type == kTypeDec ? (code >= '0' && code <= '9')
                                              : true;
        // At the full capacity nothing is shifted and the character under the caret is replaced:
        // with capacity 4, typing 9 at caret 1 of 1234 gives 1934. With the caret at the capacity
        // the character is dropped.
        if (taken && caret < capacity) {
            if (length < capacity) {
                std::memmove(text + caret + 1, text + caret, size_t(length - caret) + 1);
                ++length;
            }
            text[caret] = char(code);
            ++caret;
        }
    }
    // For numbers the edit so far has touched only the scratch copy; this step carries it into the
    // element.
    if (type == kTypeDec) {
        static_cast<PDec*>(p)->setFromText(text, true);
    } else if (type == kTypeHex) {
        static_cast<PHex*>(p)->setFromText(text, true);
    }
    t.caret = std::clamp(caret, 0, length);
    // The typed password reaches its element when the field closes.
    if (!is_password_field(p)) p->markChanged();
}

}  // namespace brevant::ui
