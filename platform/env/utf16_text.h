// Texts saved as UTF-16 with their byte-order mark (Notepad's "Unicode").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace brevant {

// True when `bytes` begins with a UTF-16 byte-order mark (either order).
inline bool starts_utf16(std::string_view bytes) {
    return bytes.size() >= 2 && (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF");
}

// Hands each character of a text that starts_utf16 to `put`, in order: a
// surrogate pair as its one code point, a lone surrogate as U+FFFD; an odd
// last byte is dropped.  `put` may write over `bytes` behind the reading
// position (two bytes are read for every code unit).
template <class Put>
void for_each_utf16_char(std::string_view bytes, Put&& put) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const bool little = b[0] == 0xFF;
    const auto unitAt = [&](size_t i) -> uint32_t {
        return little ? b[i] | (b[i + 1] << 8) : (b[i] << 8) | b[i + 1];
    };
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
        uint32_t c = unitAt(i);
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size() && unitAt(i + 2) >= 0xDC00 &&
            unitAt(i + 2) < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (unitAt(i + 2) - 0xDC00);
            i += 2;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        put(c);
    }
}

}  // namespace brevant
