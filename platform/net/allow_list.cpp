#include "platform/net/allow_list.h"

namespace brevant {

namespace {

bool isSeparator(char c) {
    return c == ' ' || c == ',' || c == ';' || c == '\t';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A run of 1-3 digits at `p` no greater than `limit`; advances `p`.
bool readNumber(std::string_view s, size_t& p, uint32_t limit, uint32_t& out) {
    const size_t start = p;
    uint32_t v = 0;
    while (p < s.size() && isDigit(s[p])) {
        if (p - start >= 3) return false;
        v = v * 10 + static_cast<uint32_t>(s[p] - '0');
        ++p;
    }
    if (p == start || v > limit) return false;
    out = v;
    return true;
}

bool parseEntry(std::string_view s, AllowList::Entry& e) {
    size_t p = 0;
    uint32_t address = 0;
    int octets = 0;
    for (;;) {
        uint32_t v = 0;
        if (!readNumber(s, p, 255, v)) return false;
        address |= v << (8 * (3 - octets));
        ++octets;
        if (p < s.size() && s[p] == '.' && octets < 4) {
            ++p;
            continue;
        }
        break;
    }
    uint32_t prefix = 32;
    if (p < s.size() && s[p] == '/') {
        ++p;
        if (!readNumber(s, p, 32, prefix)) return false;
    }
    if (p != s.size()) return false;
    e.address = address;
    e.prefix = static_cast<int32_t>(prefix);
    return true;
}

}  // namespace

AllowList AllowList::parse(std::string_view text) {
    AllowList list;
    size_t p = 0;
    while (p < text.size()) {
        if (isSeparator(text[p])) {
            ++p;
            continue;
        }
        size_t end = p;
        while (end < text.size() && !isSeparator(text[end])) ++end;
        Entry e;
        if (list.count_ >= kMaxEntries || !parseEntry(text.substr(p, end - p), e)) {
            list.count_ = 0;
            list.malformed_ = true;
            return list;
        }
        list.entries_[static_cast<size_t>(list.count_++)] = e;
        p = end;
    }
    return list;
}

bool AllowList::admits(uint32_t address) const {
    for (int i = 0; i < count_; ++i) {
        const Entry& e = entries_[static_cast<size_t>(i)];
        if (e.prefix == 0) return true;
        const uint32_t mask = e.prefix >= 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> e.prefix);
        if ((address & mask) == (e.address & mask)) return true;
    }
    return false;
}

bool AllowList::loopbackOnly() const {
    for (int i = 0; i < count_; ++i) {
        const Entry& e = entries_[static_cast<size_t>(i)];
        if (e.prefix < 8 || (e.address >> 24) != 127) return false;
    }
    return true;
}

}  // namespace brevant
