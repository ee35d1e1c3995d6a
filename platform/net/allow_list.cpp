#include "platform/net/allow_list.h"

namespace brevant {

namespace {

bool isSeparator(char c) {
    return c == ' ' || c == ',' || c == ';' || c == '\t';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A run of 1 to `maxDigits` digits at `p` no greater than `limit`; advances
// `p`.  `leadingZero`: the run has more than one digit and begins with 0.
bool readNumber(std::string_view s, size_t& p, size_t maxDigits, uint32_t limit, uint32_t& out,
                bool& leadingZero) {
    const size_t start = p;
    uint64_t v = 0;
    while (p < s.size() && isDigit(s[p])) {
        if (p - start >= maxDigits) return false;
        v = v * 10 + static_cast<uint64_t>(s[p] - '0');
        ++p;
    }
    if (p == start || v > limit) return false;
    leadingZero = p - start > 1 && s[start] == '0';
    out = static_cast<uint32_t>(v);
    return true;
}

// Why the entry cannot be read, or nullptr.  Four numbers are an address; an
// entry of fewer numbers is read as inet_aton reads it when it has no
// prefix (127.1 is 127.0.0.1, 10.1.2 is 10.1.0.2: the last number fills the
// bytes left), and as a network with its missing bytes 0 when it has one
// (192.168/16), as long as the prefix lies within the numbers given.
const char* parseEntry(std::string_view s, AllowList::Entry& e) {
    uint32_t numbers[4] = {};
    int count = 0;
    size_t p = 0;
    bool leadingZero = false;
    for (;;) {
        // The last number of a short form may fill up to all four bytes.
        bool zero = false;
        if (!readNumber(s, p, 10, 0xFFFFFFFFu, numbers[count], zero)) return "is not an address";
        leadingZero = leadingZero || zero;
        ++count;
        if (p < s.size() && s[p] == '.' && count < 4) {
            ++p;
            continue;
        }
        break;
    }
    bool prefixGiven = false;
    uint32_t prefix = 32;
    if (p < s.size() && s[p] == '/') {
        ++p;
        bool zero = false;
        prefixGiven = true;
        if (!readNumber(s, p, 3, 32, prefix, zero)) return "has no prefix of 0 to 32";
    }
    if (p != s.size()) return "is not an address";
    // Other readers take such a number as octal.
    if (leadingZero) return "has a number with a leading zero";
    for (int i = 0; i < count - 1; ++i)
        if (numbers[i] > 255) return "is not an address";
    uint32_t address = 0;
    for (int i = 0; i < count - 1; ++i) address |= numbers[i] << (8 * (3 - i));
    const uint32_t last = numbers[count - 1];
    if (count == 4 || prefixGiven) {
        if (last > 255) return "is not an address";
        if (count < 4 && prefix > 8u * static_cast<uint32_t>(count))
            return "has a prefix beyond its numbers: write all four";
        address |= last << (8 * (4 - count));
    } else {
        if (count == 1) return "is a single number, not an address";
        const int bytesLeft = 4 - (count - 1);
        if (last >> (8 * bytesLeft) != 0) return "is not an address";
        address |= last;
    }
    e.address = address;
    e.prefix = static_cast<int32_t>(prefix);
    return nullptr;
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
        const std::string_view entry = text.substr(p, end - p);
        Entry e;
        const char* why = list.count_ >= kMaxEntries ? "is one entry too many" : parseEntry(entry, e);
        if (why != nullptr) {
            list.count_ = 0;
            list.malformed_ = true;
            list.fault_ = "the entry \"" + std::string(entry.substr(0, kMaxFaultEntry)) +
                          (entry.size() > kMaxFaultEntry ? "...\" " : "\" ") + why;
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
