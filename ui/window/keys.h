// The main window's keyboard: a key press as its character or its key
// code, the editing of the open text field (a PString's own buffer, or the
// formatted value of a PDec or PHex, parsed back after each edit) and the
// arrow keys as wheel notches on the slider under the pointer.  Window
// thread, with the list mutex held.
#pragma once

#include <cstddef>
#include <cstdint>

namespace brevant {
class Param;
class ParamList;
}  // namespace brevant

namespace brevant::ui {

class HoverHelp;
struct PointerState;

// Key codes of the keys without a character.
inline constexpr int32_t kKeyEnd = 35;
inline constexpr int32_t kKeyHome = 36;
inline constexpr int32_t kKeyLeft = 37;
inline constexpr int32_t kKeyUp = 38;
inline constexpr int32_t kKeyRight = 39;
inline constexpr int32_t kKeyDown = 40;
inline constexpr int32_t kKeyDelete = 46;
inline constexpr int32_t kKeyF1 = 112;

// Character codes with a meaning of their own.
inline constexpr int32_t kCharBackspace = 8;
inline constexpr int32_t kCharCopy = 3;    // Ctrl+C
inline constexpr int32_t kCharPaste = 22;  // Ctrl+V
inline constexpr int32_t kCharDelete = -1;

// The caret moves to an end with these deltas.
inline constexpr int32_t kCaretToEnd = 1000000;

// The longest text of a PDec or PHex field (64 bits in hexadecimal).
inline constexpr int32_t kNumberFieldChars = 24;

// The element of the open text field (a PString, PDec or PHex), or null.
Param* open_text_field(ParamList& list, const PointerState& state);
// The text of the open text field copied to out (at most capacity - 1
// characters, zero-terminated); its length, -1 when no text field is open.
int32_t open_field_text(ParamList& list, const PointerState& state, char* out, size_t capacity);

// The longest password typed (the rest is not part of it).
inline constexpr int32_t kTypedPasswordChars = 20;

// The open field being edited and the caret of the window thread.  A
// password field is never edited in its element (that holds the digest):
// the typing goes to `typedPassword` (kTypedPasswordChars + 1 bytes).
struct TextEditTarget {
    ParamList& list;
    const PointerState& state;
    int32_t& caret;
    HoverHelp* hover = nullptr;
    char* typedPassword = nullptr;
};

// Whether `p` is a password field (its text is a digest).
bool is_password_field(const Param* p);

// caret := clamp(caret + delta, 0, text length).
void move_text_caret(TextEditTarget& t, int32_t delta);
// 8 backspace, -1 delete, 32-255 a character (a PHex takes 0-9, a-f, A-F,
// a PDec 0-9), inserted below the capacity and overwriting at it; any other
// code changes nothing.  A PDec or PHex is parsed back; the element is
// marked changed.
void edit_text_char(TextEditTarget& t, int32_t code);

}  // namespace brevant::ui
