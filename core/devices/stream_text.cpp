/*
 * Cuts a stream text into terminated copies and sorts them into libvlc_new arguments and media
 * options. Each split resets the counters, stores the fixed tokens, then adds those of the text.
 * The stored pointers lead into this object's own buffers, so they hold only until the next split.
 */
#include "core/devices/stream_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace brevant {
namespace {

bool startsWith(const char* s, const char* prefix) {
    return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

void StreamText::clear() {
    location_[0] = '\0';
    used_ = argc_ = optionCount_ = taken_ = 0;
}

char* StreamText::keep(const char* from, const char* to) {
    if (used_ == kMaxArguments + 1) return nullptr;
    char* b = buffers_[used_++];
    // One character is held back for the terminator: a 2000-character token keeps its first 1023.
    const size_t n = std::min<size_t>(static_cast<size_t>(to - from), kTokenChars - 1);
    std::memcpy(b, from, n);
    b[n] = '\0';
    return b;
}

void StreamText::add(char* token, bool fixed) {
    if (token == nullptr || argc_ + optionCount_ == kMaxArguments) return;
    if (startsWith(token, ":sout=")) {
        options_[optionCount_++] = token;
    } else if (startsWith(token, "--sout=")) {
        // The media's form of the option: ":sout=...".
        token[1] = ':';
        // The rewrite happens inside the kept copy: "--sout=x" becomes "-:sout=x" and the pointer
        // skips the first "-". "--sout-keep" has no "=" there, so it stays an argument.
        options_[optionCount_++] = token + 1;
    } else {
        argv_[argc_++] = token;
    }
    if (!fixed) ++taken_;
}

void StreamText::addTokens(const char* p, int limit) {
    while (*p != '\0' && taken_ < limit) {
        const char* end = std::strchr(p, ' ');
        if (end == nullptr) end = p + std::strlen(p);
        // Doubled spaces give empty tokens, which take no buffer.
        if (end > p) add(keep(p, end), false);
        p = *end == ' ' ? end + 1 : end;
    }
}

void StreamText::splitInput(const char* text, const char* chain) {
    clear();
    for (const char* f : {"-I", "dummy", "--ignore-config", "--no-sout-smem-time-sync"})
        add(keep(f, f + std::strlen(f)), true);
    char* sout = buffers_[used_++];
    std::snprintf(sout, kTokenChars, ":sout=%s", chain != nullptr ? chain : "");
    add(sout, true);
    if (text == nullptr) return;
    const char* end = text;
    while (*end != '\0' && !(end[0] == ' ' && (end[1] == '-' || end[1] == ':'))) ++end;
    const size_t n = std::min<size_t>(static_cast<size_t>(end - text), kTokenChars - 1);
    std::memcpy(location_, text, n);
    location_[n] = '\0';
    addTokens(*end == ' ' ? end + 1 : end, kMaxArguments - kInputFixed);
}

void StreamText::splitOutput(const char* text, const char* const (&fixed)[kOutputFixed]) {
    clear();
    for (const char* f : fixed) add(keep(f, f + std::strlen(f)), true);
    if (text != nullptr) addTokens(text, kMaxArguments - kOutputFixed);
}

}  // namespace brevant
