#include "dsp/mpx/rds_markup.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace brevant {

namespace {

struct Out {
    char* data;
    int32_t& length;
    int32_t capacity;
    void put(char c) {
        if (length < capacity) data[length++] = c;
        data[length] = 0;
    }
    void mapped(char c) {
        const auto u = static_cast<uint8_t>(c);
        put(u == 0xB4 || u == 0x60 ? '\'' : u == 0x80 ? 'E' : c);
    }
};

// A number of width w (0: as it is); zero-filled when asked or when it
// does not fit.
void putNumber(Out& o, int64_t value, bool zero, int width) {
    if (width > 0) {
        const int w = std::min(width, 18);
        int64_t limit = 1;
        for (int i = 0; i < w; ++i) limit *= 10;
        if (value >= limit) {
            zero = true;
            value %= limit;
        }
    }
    char buf[96];
    std::snprintf(buf, sizeof buf, zero ? "%0*lld" : "%*lld", std::min(width, 64),
                  static_cast<long long>(value));
    for (const char* p = buf; *p; ++p) o.put(*p);
}

// Digits and one '.', read the same in every locale.
double decimal(const char* s) {
    double v = 0.0, scale = 0.0;
    for (; *s; ++s) {
        if (*s == '.') {
            if (scale != 0.0) break;
            scale = 1.0;
        } else {
            v = v * 10.0 + (*s - '0');
            scale *= 10.0;
        }
    }
    return scale > 1.0 ? v / scale : v;
}

}  // namespace

void RdsMarkupSource::restart() {
    working = text;
    workingCoded = rdsCoded;
    readPos = 0;
    multiPart = 0;
    fileEnd = 0;
}

namespace {

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// An item number of a timing range, held far beyond any list (read as
// long: no narrowing of a huge number onto a small one).
int64_t rangeNumber(const char* text) {
    return std::clamp<long>(std::strtol(text, nullptr, 10), -(1L << 24), 1L << 24);
}

}  // namespace

int rdsTagType(char x, char y) {
    if (x >= '0' && x <= '9' && y >= '0' && y <= '9') return (x - '0') * 10 + (y - '0');
    const char a = upper(x), b = upper(y);
    if (a == 'T' && b == 'I') return 1;
    if (a == 'A' && b == 'R') return 4;
    if ((a == 'U' && b == 'R') || (a == 'W' && b == 'W')) return 29;
    return -1;
}

namespace {

// Closes the tag of `type` opened at `start` of the item text.
void closeTag(RdsMarkupSource& src, int type, int32_t start, const RdsExpanded& out) {
    RdsRtPlusSlot& slot = src.slots[static_cast<size_t>(type)];
    const int32_t length = std::clamp(out.itemLength - start, 0, 64);
    const char* tagged = out.item.data() + start;
    if (slot.start != start || slot.length != length ||
        std::memcmp(slot.tagged.data(), tagged, static_cast<size_t>(length)) != 0) {
        slot.start = start;
        slot.length = length;
        slot.tagged.fill(0);
        std::memcpy(slot.tagged.data(), tagged, static_cast<size_t>(length));
        slot.changed = 1;
    }
    slot.active = 1;
    src.anyTag = 1;
}

}  // namespace

bool rdsExpandText(RdsMarkupSource& src, const std::tm* local, RdsExpanded& out) {
    return rdsExpandText(src, local, out, nullptr);
}

bool rdsExpandText(RdsMarkupSource& src, const std::tm* local, RdsExpanded& out, const RdsFileMirror* files) {
    char* w = src.working.data();
    int32_t end = static_cast<int32_t>(strnlen(w, RdsData::kTextChars - 1));
    if (src.readPos >= end) return false;
    out.step = out.mode = 0;
    out.itemLength = out.timingLength = 0;
    out.item[0] = out.timing[0] = 0;
    src.staticText = src.readPos == 0;
    src.anyTag = 0;
    if (src.rtMode) {
        for (RdsRtPlusSlot& slot : src.slots) {
            if (slot.active) {
                slot.active = 0;
                slot.changed = 0;
            } else {
                slot.start = slot.length = -1;
            }
        }
    }
    int openType = -1;
    int32_t openStart = 0;
    Out item{out.item.data(), out.itemLength, kRdsItemChars};
    bool colonSeen = false;
    int32_t& p = src.readPos;
    while (p < end) {
        const char c = w[p++];
        if (c == '/') {
            src.multiPart = 1;
            break;
        }
        if (c == ':') {
            if (!colonSeen) {
                colonSeen = true;
                const int32_t n = std::min(out.itemLength, kRdsTimingChars);
                std::memcpy(out.timing.data(), out.item.data(), static_cast<size_t>(n));
                out.timingLength = n;
                out.timing[static_cast<size_t>(n)] = 0;
                out.itemLength = 0;
                out.item[0] = 0;
            }
            continue;
        }
        if (c == '<') {
            ++out.step;
            continue;
        }
        if (c == '>') {
            --out.step;
            continue;
        }
        if (c == '|') {
            ++out.mode;
            continue;
        }
        if (c != '\\') {
            item.mapped(c);
            continue;
        }
        if (p >= end) break;  // a backslash at the end
        const int32_t commandAt = p - 1;
        const char k = w[p++];
        if (k == 'T' || k == 't' || k == 'D' || k == 'd') {
            const bool date = k == 'D' || k == 'd';
            bool zero = false;
            if (p < end && w[p] == '0') {
                zero = true;
                ++p;
            }
            int width = 0;
            while (p < end && w[p] >= '0' && w[p] <= '9') {
                width = std::min(width * 10 + (w[p] - '0'), 1000);
                ++p;
            }
            if (p >= end) break;
            const char f = w[p++];
            if (!local) {
                item.put('-');
                continue;
            }
            const std::tm& t = *local;
            if (!date && (f == 'H' || f == 'h'))
                putNumber(item, t.tm_hour, zero, width);
            else if (!date && (f == 'M' || f == 'm'))
                putNumber(item, t.tm_min, zero, width);
            else if (!date && (f == 'S' || f == 's'))
                putNumber(item, t.tm_sec, zero, width);
            else if (!date && (f == 'U' || f == 'u'))
                putNumber(item, t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12, zero, width);
            else if (!date && f == 'A')
                item.put(t.tm_hour < 12 ? 'A' : 'P');
            else if (!date && f == 'a')
                item.put(t.tm_hour < 12 ? 'a' : 'p');
            else if (date && (f == 'D' || f == 'd'))
                putNumber(item, t.tm_mday, zero, width);
            else if (date && (f == 'M' || f == 'm'))
                putNumber(item, t.tm_mon + 1, zero, width);
            else if (date && (f == 'Y' || f == 'y'))
                putNumber(item, t.tm_year + 1900, zero, width);
            else
                item.put('-');
            continue;
        }
        if (k == 'F' || k == 'f' || k == 'R' || k == 'r' || k == 'W' || k == 'w') {
            src.staticText = 0;
            const bool track = k == 'W' || k == 'w';
            const bool capitals = k == 'F' || k == 'R' || k == 'W';
            if (!track && p < end && w[p] == 'D') ++p;
            if (p >= end || w[p] != '"') {
                if (p < end) ++p;
                continue;
            }
            const char* close =
                static_cast<const char*>(std::memchr(w + p + 1, '"', static_cast<size_t>(end - p - 1)));
            if (!close) {
                p = end;
                continue;
            }
            const char* name = w + p + 1;
            const size_t nameLength = static_cast<size_t>(close - name);
            p = static_cast<int32_t>(close - w) + 1;
            if (track) {
                for (const char* q = kRdsNoTrackInfo; *q; ++q) item.put(capitals ? upper(*q) : *q);
                continue;
            }
            // Text that came from a file includes no further files.
            if (commandAt < src.fileEnd || !files) continue;
            const RdsFileText* file = files->find(name, nameLength);
            if (!file || file->length <= 0) continue;
            const int32_t bytes = std::min(file->length, static_cast<int32_t>(kRdsFileBytes));
            if (k == 'R' || k == 'r') {
                for (int32_t i = 0; i < bytes; ++i) {
                    const char b = file->bytes[static_cast<size_t>(i)];
                    if (static_cast<uint8_t>(b) >= 32) item.put(capitals ? upper(b) : b);
                }
                continue;
            }
            // The file, then the rest of the working copy, read on from the start.
            int32_t m = 0;
            for (int32_t i = 0; i < bytes; ++i)
                if (static_cast<uint8_t>(file->bytes[static_cast<size_t>(i)]) >= 32) ++m;
            const int32_t limit = RdsData::kTextChars - 1;
            m = std::min(m, limit);
            const int32_t rest = std::min(end - p, limit - m);
            std::memmove(w + m, w + p, static_cast<size_t>(rest));
            int32_t o = 0;
            for (int32_t i = 0; i < bytes && o < m; ++i) {
                const char b = file->bytes[static_cast<size_t>(i)];
                if (static_cast<uint8_t>(b) >= 32) w[o++] = capitals ? upper(b) : b;
            }
            end = m + rest;
            w[end] = 0;
            p = 0;
            src.fileEnd = m;
            continue;
        }
        if (k == '+' && src.rtMode && openType < 0) {
            if (end - p < 2) {
                p = end;
                continue;
            }
            const int type = rdsTagType(w[p], w[p + 1]);
            p += 2;
            if (type < 0 || type >= kRdsRtPlusSlots) continue;
            openType = type;
            openStart = out.itemLength;
            continue;
        }
        if (k == '-' && openType >= 0) {
            closeTag(src, openType, openStart, out);
            openType = -1;
            continue;
        }
        item.put(k);
    }
    if (p < end) src.staticText = 0;
    return true;
}

RdsItemList::RdsItemList(int32_t length, char fillWith)
    : fieldLength(length), fill(fillWith), chars(new char[static_cast<size_t>(kMaxItems) * length]()) {}

void RdsItemList::addItem(const char* text, int32_t n, int32_t id) {
    if (count >= kMaxItems) return;
    const int32_t L = fieldLength;
    char* dst = chars.get() + static_cast<size_t>(count) * L;
    const int32_t k = std::clamp(n, 0, L);
    std::memcpy(dst, text, static_cast<size_t>(k));
    std::memset(dst + k, fill, static_cast<size_t>(L - k));
    ids[static_cast<size_t>(count)] = id;
    ++count;
}

void RdsItemList::addScrolled(const char* text, int32_t n, int32_t s) {
    const int32_t L = fieldLength;
    if (s == 0 || (s > 0 && n - L + s <= 0) || (s < 0 && n - L - s - 1 < 0)) {
        addItem(text, n, 0);
        return;
    }
    int32_t id = 1;
    if (s > 0) {
        for (int32_t k = 0;; ++k) {
            addItem(text + static_cast<size_t>(k) * s, n - k * s, id++);
            if ((k + 1) * s >= n - L + s || count >= kMaxItems) break;
        }
    } else {
        const int32_t a = -s;
        const int32_t b = (n - L + a - 1) / a * a;
        for (int32_t o = b; o >= 0 && count < kMaxItems; o -= a) addItem(text + o, n - o, id++);
    }
}

void RdsItemList::applyTiming(const char* t, int32_t length, int32_t first, int32_t last) {
    const int32_t runLength = last - first + 1;
    int32_t at = 0;
    while (at < length) {
        int32_t stop = at;
        while (stop < length && t[stop] != ',') ++stop;
        char entry[64] = {};
        int32_t n = 0;
        for (int32_t i = at; i < stop && n < 63; ++i)
            if (t[i] != ' ') entry[n++] = t[i];
        at = stop + 1;
        char* eq = std::strchr(entry, '=');
        int32_t from = first, to = last;
        const char* values = entry;
        if (eq) {
            values = eq + 1;
            *eq = 0;  // entry now holds the range alone
            char* dots = std::strstr(entry, "..");
            if (dots) {
                if (runLength <= 1) continue;
                *dots = 0;
                const char* right = dots + 2;
                int64_t a = *entry ? rangeNumber(entry) : 1;
                int64_t b = *right ? rangeNumber(right) : -1;
                a = a < 0 ? runLength + a + 1 : a;
                b = b < 0 ? runLength + b + 1 : b;
                from = static_cast<int32_t>(std::clamp<int64_t>(first + a - 1, first, int64_t{last} + 1));
                to = static_cast<int32_t>(std::clamp<int64_t>(first + b - 1, int64_t{first} - 1, last));
            } else {
                const int64_t v = *entry ? rangeNumber(entry) : 0;
                if (v == 0) {
                    if (runLength != 1) continue;
                } else {
                    if (runLength <= 1) continue;
                    const int64_t a = v < 0 ? runLength + v + 1 : v;
                    if (a < 1 || a > runLength) continue;
                    from = to = static_cast<int32_t>(first + a - 1);
                }
            }
            if (from > to || from < first || to > last) continue;
        }
        float seconds = -1.0f;
        int32_t repeats = -1;
        char number[33] = {};
        int32_t digits = 0;
        for (const char* q = values; *q && q - values < 32; ++q) {
            if ((*q >= '0' && *q <= '9') || *q == '.') {
                if (digits < 32) number[digits++] = *q;
            } else if (*q == 's' || *q == 'S') {
                seconds = static_cast<float>(decimal(number));
                digits = 0;
                std::memset(number, 0, sizeof number);
            } else if (*q == 't' || *q == 'T') {
                // Held at the int range (atoi wrapped 4294967297 to 1).
                repeats =
                    static_cast<int32_t>(std::clamp<long>(std::strtol(number, nullptr, 10), 0, INT32_MAX));
                digits = 0;
                std::memset(number, 0, sizeof number);
            }
        }
        for (int32_t i = from; i <= to; ++i) {
            minSeconds[static_cast<size_t>(i)] = seconds;
            minRepeats[static_cast<size_t>(i)] = repeats;
        }
    }
}

void RdsItemList::setItems(const RdsExpanded& e, float seconds, bool staticText, bool isPs) {
    count = 0;
    const char* text = e.item.data();
    int32_t n = e.itemLength;
    const int32_t s = e.step;
    const int32_t m = e.mode;
    const bool staticPs = isPs && s == 0 && m == 0;
    if (staticPs)
        while (n > 8 && text[n - 1] == ' ') --n;
    auto addSegment = [&](const char* seg, int32_t len) {
        if (staticPs && len <= 6) {
            char centred[8];
            const int32_t lead = (8 - len) / 2;
            std::memset(centred, ' ', sizeof centred);
            std::memcpy(centred + lead, seg, static_cast<size_t>(len));
            addScrolled(centred, lead + len, 0);
        } else {
            addScrolled(seg, len, s);
        }
    };
    if (staticPs || m == 1) {
        int32_t start = 0, i = 0;
        while (i < n) {
            if (text[i] == ' ' && i > start) {
                int32_t next = i + 1;
                while (next < n && text[next] != ' ') ++next;
                if (next - start > 8) {
                    addSegment(text + start, i - start);
                    start = i + 1;
                }
            }
            ++i;
        }
        if (n > start || count == 0) addSegment(text + start, n - start);
    } else if (m == 2) {
        int32_t start = 0;
        for (int32_t i = 0; i <= n; ++i) {
            if (i == n || text[i] == ' ') {
                if (i > start) addSegment(text + start, i - start);
                start = i + 1;
            }
        }
        if (count == 0) addSegment(text, 0);
    } else {
        addSegment(text, n);
    }
    if (staticText && count == 1) seconds = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        const bool whole = ids[static_cast<size_t>(i)] == 0;
        minSeconds[static_cast<size_t>(i)] = whole ? seconds : -1.0f;
        minRepeats[static_cast<size_t>(i)] = whole ? -1 : 2;
    }
    // Runs: a whole item alone, or a scroll sequence 1, 2, 3 ...
    for (int32_t i = 0; i < count;) {
        int32_t j = i + 1;
        if (ids[static_cast<size_t>(i)] != 0)
            while (j < count && ids[static_cast<size_t>(j)] == ids[static_cast<size_t>(j - 1)] + 1) ++j;
        applyTiming(e.timing.data(), e.timingLength, i, j - 1);
        i = j;
    }
}

}  // namespace brevant
