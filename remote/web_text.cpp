#include "remote/web_text.h"

#include <cstdio>
#include <cstring>

#include "params/string_params.h"

namespace brevant {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// The script escape of `c` into `out` (at least 5 bytes); its length, 0 when
// the byte stands for itself.
size_t scriptEscape(unsigned char c, char* out) {
    switch (c) {
        case '"':
        case '\'':
        case '\\':
            out[0] = '\\';
            out[1] = static_cast<char>(c);
            return 2;
        case '\r':
            std::memcpy(out, "\\r", 2);
            return 2;
        case '\n':
            std::memcpy(out, "\\n", 2);
            return 2;
        case '<':
            std::memcpy(out, "\\x3C", 4);
            return 4;
        default:
            break;
    }
    if (c < 32) {
        out[0] = '\\';
        out[1] = 'x';
        out[2] = kHex[c >> 4];
        out[3] = kHex[c & 15];
        return 4;
    }
    return 0;
}

const char* htmlEntity(unsigned char c) {
    switch (c) {
        case '"':
            return "&#34;";
        case '\'':
            return "&#39;";
        case 181:
            return "&mu;";
        case '&':
            return "&amp;";
        case '<':
            return "&lt;";
        case '>':
            return "&gt;";
        default:
            return nullptr;
    }
}

// Copies the escape of every source byte while it fits whole.
template <class Escape>
size_t escapeInto(const char* source, char* destination, size_t size, Escape&& escape) {
    if (destination == nullptr || size == 0) return 0;
    size_t at = 0, used = 0;
    if (source != nullptr) {
        char piece[8];
        for (; source[used] != '\0'; ++used) {
            size_t n = escape(static_cast<unsigned char>(source[used]), piece);
            if (n == 0) {
                piece[0] = source[used];
                n = 1;
            }
            if (at + n > size - 1) break;
            std::memcpy(destination + at, piece, n);
            at += n;
        }
    }
    destination[at] = '\0';
    return used;
}

}  // namespace

size_t js_escape(const char* source, char* destination, size_t size) {
    return escapeInto(source, destination, size, scriptEscape);
}

size_t html_escape(const char* source, char* destination, size_t size) {
    return escapeInto(source, destination, size, [](unsigned char c, char* out) -> size_t {
        const char* e = htmlEntity(c);
        if (e == nullptr) return 0;
        const size_t n = std::strlen(e);
        std::memcpy(out, e, n);
        return n;
    });
}

size_t html_script_escape(const char* source, char* destination, size_t size) {
    return escapeInto(source, destination, size, [](unsigned char c, char* out) -> size_t {
        if (const char* e = htmlEntity(c)) {
            const size_t n = std::strlen(e);
            std::memcpy(out, e, n);
            return n;
        }
        return c == '\\' || c < 32 ? scriptEscape(c, out) : 0;
    });
}

void send_text(WebReply& reply, const char* text) {
    if (text != nullptr) reply.add(text);
}

void send_bytes(WebReply& reply, const char* bytes, size_t count) {
    if (bytes != nullptr && count > 0) reply.add(std::string_view(bytes, count));
}

void send_escaped_script(WebReply& reply, const char* text) {
    if (text == nullptr) return;
    const char* run = text;
    for (const char* p = text;; ++p) {
        if (*p != '\0' && *p != '|' && *p != '%') continue;
        send_bytes(reply, run, static_cast<size_t>(p - run));
        if (*p == '\0') return;
        reply.add(*p == '|' ? "%7C" : "%25");
        run = p + 1;
    }
}

size_t remoteText(Param& element, char* out, size_t capacity) {
    if (out == nullptr || capacity == 0) return 0;
    out[0] = '\0';
    if (!element.isRemoteReadable()) return 0;
    if (auto* text = dynamic_cast<PString*>(&element)) return text->copyText(out, capacity);
    return 0;
}

}  // namespace brevant
