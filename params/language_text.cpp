#include "params/language_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/env/ini_text.h"
#include "platform/env/utf16_text.h"

namespace brevant {

namespace {

void takeLine(std::string_view chunk, TranslationMap& map) {
    const size_t nul = chunk.find('\0');
    if (nul != std::string_view::npos) chunk = chunk.substr(0, nul);
    while (!chunk.empty() && (chunk.back() == '\r' || chunk.back() == '\n')) chunk.remove_suffix(1);
    const size_t eq = chunk.find('=');
    if (eq == std::string_view::npos) return;
    map[std::string(chunk.substr(0, eq))] = std::string(chunk.substr(eq + 1));
}

// Bytes that form valid UTF-8 (so a cut must not split a character).
bool isUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

// At most `max` bytes; a UTF-8 text is cut before a character, not inside one.
void cutText(std::string& s, size_t max) {
    if (s.size() <= max) return;
    const bool utf8 = isUtf8(s);
    s.resize(max);
    if (!utf8) return;
    size_t start = s.size();
    while (start > 0 && (static_cast<unsigned char>(s[start - 1]) & 0xC0) == 0x80) --start;
    if (start == 0) return;
    const unsigned char lead = static_cast<unsigned char>(s[start - 1]);
    const size_t need = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : 4;
    if (s.size() - (start - 1) < need) s.resize(start - 1);
}

std::string labelPart(const char* caption) {
    return std::string(caption, std::strcspn(caption, "|"));
}

// The key of English variant 0 (its first 127 characters up to "|", without
// the brace text) and the brace text.
void keyOf(const char* english, std::string& key, std::string& braces) {
    key.clear();
    braces.clear();
    bool inBraces = false;
    for (size_t i = 0; i < kCaptionMaxChars && english[i] != '\0' && english[i] != '|'; ++i) {
        const char c = english[i];
        if (c == '{') {
            inBraces = true;
            key += c;
        } else if (c == '}') {
            inBraces = false;
            key += c;
        } else if (inBraces) {
            braces += c;
        } else {
            key += c;
        }
    }
}

// A key that itself ends in "." and one character reads as a variant key,
// so its variant 0 always carries the ".0".
bool looksLikeVariantKey(const std::string& key) {
    return key.size() > 2 && key[key.size() - 2] == '.';
}

void replaceAll(std::string& s, std::string_view from, std::string_view to) {
    if (from.empty()) return;
    std::string out;
    size_t pos = 0;
    for (size_t hit = s.find(from); hit != std::string::npos; hit = s.find(from, pos)) {
        out.append(s, pos, hit - pos).append(to);
        pos = hit + from.size();
    }
    out.append(s, pos, std::string::npos);
    s.swap(out);
}

// An entry counts for variant n when its key, without a trailing "." and
// digit, is the element's key and that digit (0 without one) is n.
bool counts(const std::string& found, const std::string& key, int n) {
    int digit = 0;
    size_t base = found.size();
    if (looksLikeVariantKey(found)) {
        digit = found.back() - '0';
        base -= 2;
    }
    return digit == n && found.compare(0, base, key) == 0 && base == key.size();
}

const std::string* lookUp(const TranslationMap& map, const std::string& key, int n) {
    if (key.empty()) return nullptr;  // never translates every caption-less element
    const std::string dotted = key + '.' + static_cast<char>('0' + n);
    for (const std::string* k : {n == 0 ? &key : &dotted, n == 0 ? &dotted : nullptr}) {
        if (k == nullptr) break;
        const auto it = map.find(*k);
        if (it != map.end() && counts(it->first, key, n)) return &it->second;
    }
    return nullptr;
}

// A UTF-16 text as UTF-8: read as bytes, no key of it would match.
std::string utf16ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for_each_utf16_char(text, [&out](uint32_t c) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    });
    return out;
}

}  // namespace

void parseLanguageText(std::string_view text, bool builtin, TranslationMap& map) {
    if (!builtin && starts_utf16(text)) {
        const std::string converted = utf16ToUtf8(text);
        parseLanguageText(converted, false, map);
        return;
    }
    // The mark is no part of the first key; a CR file read through LFs
    // would be cut into 511-character pieces.
    size_t pos = text_body_start(text);
    const char eol = text_line_end(text);
    while (pos < text.size()) {
        if (builtin) {
            size_t end = text.find_first_of("\r\n", pos);
            if (end == std::string_view::npos) end = text.size();
            for (size_t p = pos; p < end; p += kLanguageLineMax)
                takeLine(text.substr(p, std::min(end - p, kLanguageLineMax)), map);
            pos = end + 1;
        } else {
            // As a C line reader with a 512-byte buffer: up to 511 characters,
            // or through the LF when it comes sooner.
            const size_t lf = text.find(eol, pos);
            size_t end = pos + kLanguageLineMax;
            if (lf != std::string_view::npos && lf + 1 <= end) end = lf + 1;
            if (end > text.size()) end = text.size();
            takeLine(text.substr(pos, end - pos), map);
            pos = end;
        }
    }
}

bool translationKey(const Param& element, int n, std::string& key, std::string& templ) {
    key.clear();
    templ.clear();
    const LabelSet& english = element.initialCaptions();
    const LabelSet& current = element.captions();
    const int variants = current.count > english.count ? current.count : english.count;
    if (!element.isPresent() || n < 0 || n >= variants) return false;
    std::string braces;
    keyOf(english.text[0], key, braces);
    if (current.count > 1 || n > 0 || looksLikeVariantKey(key)) {
        key += '.';
        key += static_cast<char>('0' + n);
    }
    if (n < current.count) {
        templ = labelPart(current.text[n]);
        // Reading puts the brace text in for every "{}": without brace text
        // a shown "{}" is written as "{{}}", which reads back as "{}".
        if (braces.empty())
            replaceAll(templ, "{}", "{{}}");
        else
            replaceAll(templ, braces, "{}");
    }
    return !key.empty() && key[0] != '%' && key[0] != '-';
}

void applyTranslation(Param& element, const TranslationMap& map) {
    if (!element.isPresent()) return;
    const LabelSet& english = element.initialCaptions();
    LabelSet out;
    out.count = english.count;
    for (int i = 0; i < kCaptionVariants; ++i) {
        std::string plain;
        for (const char* c = english.text[i]; *c != '\0'; ++c)
            if (*c != '{' && *c != '}') plain += *c;
        cutText(plain, kCaptionMaxChars);
        copyText(out.text[i], plain.c_str(), kCaptionMaxChars);
    }
    std::string key, braces;
    keyOf(english.text[0], key, braces);
    const bool hasFormat = std::strchr(english.text[0], '|') != nullptr;
    for (int n = 0; n < kCaptionVariants; ++n) {
        const std::string* value = lookUp(map, key, n);
        if (value == nullptr) continue;
        // The translation is a label: it never reaches the value format.
        std::string label = labelPart(value->c_str());
        replaceAll(label, "{}", braces);
        std::string caption = label;
        // An empty variant the English captions lack stays empty.
        if (hasFormat && !(label.empty() && n >= english.count)) {
            // The element keeps its own format: variant n's, or variant 0's
            // for a variant the English captions lack; none when the English
            // variant n is all label.
            const char* source = n < english.count ? english.text[n] : english.text[0];
            if (const char* bar = std::strchr(source, '|')) {
                const std::string format(bar + 1);
                cutText(caption,
                        format.size() + 1 < kCaptionMaxChars ? kCaptionMaxChars - format.size() - 1 : 0);
                caption += '|' + format;
            }
        }
        cutText(caption, kCaptionMaxChars);
        copyText(out.text[n], caption.c_str(), kCaptionMaxChars);
        if (n > 0) {
            if (label.empty())
                out.count = out.count < n ? out.count : n;
            else
                out.count = out.count > n + 1 ? out.count : n + 1;
        }
    }
    element.setCaptions(out);
}

}  // namespace brevant
