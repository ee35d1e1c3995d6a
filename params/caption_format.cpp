#include "params/caption_format.h"

#include <locale.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "params/text_util.h"

namespace brevant {

namespace {

// Numbers are shown with '.' whatever locale a host process has chosen.
class CLocaleScope {
public:
    CLocaleScope() {
        static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        previous_ = c != static_cast<locale_t>(nullptr) ? uselocale(c) : static_cast<locale_t>(nullptr);
    }
    ~CLocaleScope() {
        if (previous_ != static_cast<locale_t>(nullptr)) uselocale(previous_);
    }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t previous_;
};

struct Writer {
    char* out;
    size_t cap;  // usable characters (capacity - 1)
    size_t n = 0;

    void put(char c) {
        if (n < cap) out[n++] = c;
    }
    void put(const char* s, size_t len) {
        for (size_t i = 0; i < len; ++i) put(s[i]);
    }
    template <class T>
    void printf1(const char* conversion, T arg) {
        if (n >= cap) return;
        // snprintf returns the untruncated length; only the part that fits counts.
        const int w = std::snprintf(out + n, cap - n + 1, conversion, arg);
        if (w > 0) n += static_cast<size_t>(w) < cap - n ? static_cast<size_t>(w) : cap - n;
    }
    void finish() { out[n] = '\0'; }
};

bool isFlag(char c) {
    return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isNumberConversion(char c) {
    return std::strchr("fFeEgGaA", c) != nullptr && c != '\0';
}
bool isIntegerConversion(char c) {
    return std::strchr("diuxXo", c) != nullptr && c != '\0';
}

// One conversion at p (which points at '%').  Writes its result or, when it is
// not acceptable, the '%' alone as text.  Returns the position after it.
const char* convert(Writer& w, const char* p, const FormatArg* args, int argCount, int& next) {
    const char* start = p++;
    if (*p == '%') {
        w.put('%');
        return p + 1;
    }
    char conv[24];
    size_t s = 0;
    conv[s++] = '%';
    int flags = 0;
    while (isFlag(*p) && flags < 5) {
        conv[s++] = *p++;
        ++flags;
    }
    int digits = 0;
    while (isDigit(*p) && digits < 3) {
        conv[s++] = *p++;
        ++digits;
    }
    bool ok = !isDigit(*p) && !isFlag(*p);
    if (ok && *p == '.') {
        conv[s++] = *p++;
        digits = 0;
        while (isDigit(*p) && digits < 3) {
            conv[s++] = *p++;
            ++digits;
        }
        ok = !isDigit(*p);
    }
    if (ok) {
        while (*p == 'h' || *p == 'l' || *p == 'L' || *p == 'q' || *p == 'j' || *p == 'z' || *p == 't') ++p;
    }
    const char c = *p;
    const bool number = isNumberConversion(c);
    const bool integer = isIntegerConversion(c);
    const bool text = c == 's';
    if (!ok || !(number || integer || text) || next >= argCount) {
        w.put(*start);
        return start + 1;
    }
    const FormatArg& a = args[next];
    if (text != (a.kind == FormatArg::kText)) {
        w.put(*start);
        return start + 1;
    }
    ++next;
    if (text) {
        conv[s++] = 's';
        conv[s] = '\0';
        w.printf1(conv, a.text != nullptr ? a.text : "");
    } else if (number) {
        conv[s++] = c;
        conv[s] = '\0';
        w.printf1(conv, a.kind == FormatArg::kNumber ? a.number : static_cast<double>(a.integer));
    } else {
        conv[s++] = 'l';
        conv[s++] = 'l';
        conv[s++] = c;
        conv[s] = '\0';
        const long long v = a.kind == FormatArg::kInteger ? a.integer : toInt64Saturated(a.number);
        if (c == 'd' || c == 'i') {
            w.printf1(conv, v);
        } else {
            w.printf1(conv, static_cast<unsigned long long>(v));
        }
    }
    return p + 1;
}

void formatInto(Writer& w, const char* format, const FormatArg* args, int argCount) {
    int next = 0;
    for (const char* p = format; *p != '\0' && w.n < w.cap;) {
        if (*p == '%') {
            p = convert(w, p, args, argCount, next);
        } else {
            w.put(*p++);
        }
    }
}

}  // namespace

const char* valuePart(const char* caption) {
    if (caption == nullptr) return "";
    const char* bar = std::strchr(caption, '|');
    return bar != nullptr ? bar + 1 : caption;
}

char* formatCaption(char* out, size_t capacity, const char* caption, const FormatArg* args, int argCount) {
    if (out == nullptr || capacity == 0) return out;
    Writer w{out, capacity - 1};
    if (caption == nullptr) caption = "";
    const char* p = caption;
    for (; *p != '\0' && *p != '|'; ++p) {
        if (p[0] == '%' && p[1] == '%') ++p;
        w.put(*p);
    }
    if (*p == '|') {
        w.put('|');
        CLocaleScope c;
        formatInto(w, p + 1, args, argCount);
    }
    w.finish();
    return out;
}

char* formatValue(char* out, size_t capacity, const char* format, const FormatArg* args, int argCount) {
    if (out == nullptr || capacity == 0) return out;
    Writer w{out, capacity - 1};
    CLocaleScope c;
    formatInto(w, format != nullptr ? format : "", args, argCount);
    w.finish();
    return out;
}

void extractConversion(char* out32, const char* caption, char last) {
    const char* p = std::strchr(valuePart(caption), '%');
    size_t n = 0;
    if (p != nullptr) {
        for (; *p != '\0' && n < 31; ++p) {
            out32[n++] = *p;
            if (*p == last) break;
        }
    }
    out32[n] = '\0';
}

}  // namespace brevant
