#include "core/uecp/uecp_readers.h"

#include <cstring>

namespace brevant {

namespace {

constexpr std::array<uint16_t, 256> makeCrcTable() {
    std::array<uint16_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i << 8;
        for (int b = 0; b < 8; ++b) r = (r & 0x8000u) ? (r << 1) ^ 0x1021u : r << 1;
        t[i] = static_cast<uint16_t>(r);
    }
    return t;
}
constexpr std::array<uint16_t, 256> kCrcTable = makeCrcTable();

constexpr uint8_t kStart = 0xFE;
constexpr uint8_t kStop = 0xFF;
constexpr uint8_t kStuff = 0xFD;
constexpr int32_t kAllDataSets = 255;

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The line starts with `name` (any case) and ' ', ':' or '='; `arg` is the
// position after that character.
bool command(const char* line, size_t n, const char* name, size_t& arg) {
    const size_t k = std::strlen(name);
    if (n < k + 1) return false;
    for (size_t i = 0; i < k; ++i)
        if (upper(line[i]) != name[i]) return false;
    const char c = line[k];
    if (c != ' ' && c != ':' && c != '=') return false;
    arg = k + 1;
    return true;
}

template <size_t N>
bool anyCommand(const char* line, size_t n, const char* const (&names)[N], size_t& arg) {
    for (const char* name : names)
        if (command(line, n, name, arg)) return true;
    return false;
}

// A hexadecimal argument: 1 to `maxDigits` digits, blanks around them
// allowed, nothing else.  False for any other text (empty, a sign, other
// characters, more digits): no reading of it is what the sender meant.
bool readHex(const char* s, size_t maxDigits, uint32_t& out) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (blank(*s)) ++s;
    uint32_t v = 0;
    size_t digits = 0;
    for (;; ++s, ++digits) {
        int d = -1;
        if (*s >= '0' && *s <= '9') d = *s - '0';
        if (*s >= 'a' && *s <= 'f') d = *s - 'a' + 10;
        if (*s >= 'A' && *s <= 'F') d = *s - 'A' + 10;
        if (d < 0) break;
        if (digits == maxDigits) return false;
        v = v << 4 | static_cast<uint32_t>(d);
    }
    while (blank(*s)) ++s;
    if (digits == 0 || *s != '\0') return false;
    out = v;
    return true;
}

// Up to six decimal numbers, each followed by at most one ' ', ',' or ';'.
int parseDecimals(const char* s, int32_t (&out)[6]) {
    int count = 0;
    while (count < 6 && *s >= '0' && *s <= '9') {
        int64_t v = 0;
        while (*s >= '0' && *s <= '9') {
            if (v < 1000000) v = v * 10 + (*s - '0');
            ++s;
        }
        out[count++] = static_cast<int32_t>(v);
        if (*s == ' ' || *s == ',' || *s == ';') ++s;
    }
    return count;
}

// The markup's own characters, '/' (between items) among them: text from a
// client goes on air as it came.
bool needsEscape(char c) {
    return c == ':' || c == '<' || c == '>' || c == '\\' || c == '|' || c == '/';
}

}  // namespace

uint16_t uecpCrc16(const uint8_t* data, size_t n) {
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < n; ++i)
        crc = static_cast<uint16_t>(crc << 8) ^ kCrcTable[static_cast<uint8_t>((crc >> 8) ^ data[i])];
    return crc;
}

size_t uecpEscapeText(const char* text, size_t n, const UecpTag* tags, int tagCount, char* out, bool coded) {
    size_t w = 0;
    bool open[2] = {false, false};
    const int count = tagCount < 0 ? 0 : (tagCount > 2 ? 2 : tagCount);
    size_t i = 0;
    for (; i < n && text[i] != '\0'; ++i) {
        for (int t = 0; t < count; ++t) {
            const UecpTag& g = tags[t];
            if (g.type < 0 || g.length < 0 || g.start != static_cast<int32_t>(i)) continue;
            // The markup holds one open tag at a time: a tag that starts
            // inside the other is not sent (the text stays as it came).
            if (open[0] || open[1]) continue;
            out[w++] = '\\';
            out[w++] = '+';
            out[w++] = static_cast<char>('0' + g.type / 10 % 10);
            out[w++] = static_cast<char>('0' + g.type % 10);
            open[t] = true;
        }
        const auto u = static_cast<uint8_t>(text[i]);
        if (needsEscape(text[i]) || (coded && (u == 0x60 || u == 0x80 || u == 0xB4))) out[w++] = '\\';
        out[w++] = text[i];
        for (int t = 0; t < count; ++t) {
            if (!open[t] || tags[t].start + tags[t].length != static_cast<int32_t>(i)) continue;
            out[w++] = '\\';
            out[w++] = '-';
            open[t] = false;
        }
    }
    for (int t = 0; t < count; ++t) {
        if (!open[t]) continue;
        out[w++] = '\\';
        out[w++] = '-';
    }
    out[w] = '\0';
    return w;
}

// ---- text commands --------------------------------------------------------------

void UecpTextReader::flush() {
    lines_.flush([this](const char* line, size_t n) { execute(line, n); });
}

void UecpTextReader::feed(const uint8_t* data, size_t n) {
    lines_.feed(data, n, [this](const char* line, size_t k) { execute(line, k); });
}

void UecpTextReader::sendRadioText(bool withTags) {
    char escaped[4 * 64 + 16];
    uecpEscapeText(savedRadioText_.data(), 64, tags_.data(), withTags ? 2 : 0, escaped);
    sink_.setRadioText(escaped, true, false);
}

bool UecpTextReader::execute(const char* text, size_t n) {
    // A terminated copy: the argument ends at the line's end or at a zero byte.
    char line[kMaxLine + 1];
    if (n > kMaxLine) return false;
    std::memcpy(line, text, n);
    line[n] = '\0';
    size_t at = 0;
    char escaped[4 * 64 + 16];

    static const char* const kPs[] = {"PS"};
    static const char* const kMarkupPs[] = {"VELMORPS"};
    static const char* const kDynamicPs[] = {"DPS", "PS_TEXT", "DYNPS", "DPS1"};
    static const char* const kParse[] = {"PARSE"};
    static const char* const kText[] = {"TEXT", "RT", "RT_TEXT", "DYNRT", "RT1", "NEWS"};
    static const char* const kTags[] = {"RT+", "RTP", "RTPLUS"};
    static const char* const kTagsOff[] = {"RTPRUN"};
    static const char* const kDi[] = {"DI"};
    static const char* const kMs[] = {"MS"};
    static const char* const kPi[] = {"PI"};
    static const char* const kPty[] = {"PTY"};

    if (anyCommand(line, n, kPs, at)) {
        uecpEscapeText(line + at, 8, nullptr, 0, escaped);
        sink_.setPs(escaped, true, false);
    } else if (anyCommand(line, n, kMarkupPs, at)) {
        sink_.setPs(line + at, false, false);
    } else if (anyCommand(line, n, kDynamicPs, at)) {
        char* to = escaped;
        if (parseMode_) *to++ = '<';
        uecpEscapeText(line + at, 64, nullptr, 0, to);
        sink_.setPs(escaped, false, false);
    } else if (anyCommand(line, n, kParse, at)) {
        parseMode_ = (line[at] & 1) != 0;
    } else if (anyCommand(line, n, kText, at)) {
        const size_t k = std::min<size_t>(std::strlen(line + at), 64);
        std::memcpy(savedRadioText_.data(), line + at, k);
        savedRadioText_[k] = '\0';
        sendRadioText(true);
        sink_.setRtEnabled(true);
        rtReceived_ = true;
    } else if (anyCommand(line, n, kTags, at)) {
        int32_t v[6] = {-1, -1, -1, -1, -1, -1};
        parseDecimals(line + at, v);
        for (size_t t = 0; t < 2; ++t) {
            UecpTag g{v[3 * t], v[3 * t + 1], v[3 * t + 2]};
            // Missing numbers stay -1; a tag beyond the 64 characters is cleared.
            if (g.type > 63 || g.start > 63 || (g.start >= 0 && g.length >= 0 && g.start + g.length > 64))
                g = UecpTag{};
            tags_[t] = g;
        }
        if (rtReceived_) sendRadioText(true);
    } else if (anyCommand(line, n, kTagsOff, at)) {
        tags_ = {};
        if (rtReceived_) sendRadioText(false);
    } else if (anyCommand(line, n, kDi, at)) {
        sink_.setDiStereo((line[at] & 1) != 0);
    } else if (anyCommand(line, n, kMs, at)) {
        sink_.setMs((line[at] & 1) != 0);
    } else if (anyCommand(line, n, kPi, at)) {
        // Anything but a 16-bit code keeps the PI on air.
        uint32_t code = 0;
        if (readHex(line + at, 4, code)) sink_.setPi(static_cast<int32_t>(code));
    } else if (anyCommand(line, n, kPty, at)) {
        uint32_t type = 0;
        if (readHex(line + at, 2, type) && type <= 31) sink_.setPty(static_cast<int32_t>(type));
    } else {
        return false;
    }
    return true;
}

// ---- binary frames ----------------------------------------------------------------

void UecpFrameReader::feed(const uint8_t* data, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = data[i];
        if (b == kStart) {
            // A start byte never occurs inside a stuffed frame: what came
            // before it was no frame.
            if (inFrame_) ++dropped_;
            inFrame_ = true;
            length_ = 0;
            overflow_ = false;
            continue;
        }
        if (!inFrame_) continue;
        if (b == kStop) {
            inFrame_ = false;
            if (overflow_)
                ++dropped_;
            else
                frame(frame_.data(), length_);
            continue;
        }
        if (length_ < kMaxFrame)
            frame_[length_++] = b;
        else
            overflow_ = true;
    }
}

bool UecpFrameReader::frame(const uint8_t* stuffed, size_t n) {
    size_t m = 0;
    for (size_t i = 0; i < n && m < unstuffed_.size(); ++i) {
        uint8_t b = stuffed[i];
        if (b == kStuff) {
            // 0xFD 0x00..0x02 stand for 0xFD..0xFF; a last 0xFD has no partner.
            if (i + 1 >= n || stuffed[i + 1] > 2) {
                ++dropped_;
                return false;
            }
            b = static_cast<uint8_t>(kStuff + stuffed[++i]);
        }
        unstuffed_[m++] = b;
    }
    const uint8_t* u = unstuffed_.data();
    // Shorter than address, sequence, length, a byte and the CRC: no frame.
    if (m < 7) {
        ++dropped_;
        return false;
    }
    const uint16_t crc = static_cast<uint16_t>(~uecpCrc16(u, m - 2));
    const uint16_t carried = static_cast<uint16_t>(u[m - 2] << 8 | u[m - 1]);
    const int32_t address = u[0] << 8 | u[1];
    const bool anyAddress = filter_.siteAddress == 0 && filter_.encoderAddress == 0;
    // Site 0 is every site and encoder 0 every encoder of the site named.
    // The fields are compared apart: an encoder number beyond 63 names no
    // encoder of the next site.
    const int32_t site = address >> 6, encoder = address & 0x3F;
    const bool named =
        (site == 0 || site == filter_.siteAddress) && (encoder == 0 || encoder == filter_.encoderAddress);
    const bool whole = crc == carried && static_cast<size_t>(u[3]) == m - 6;
    if (whole) ++whole_;
    if (!whole || !(named || anyAddress)) {
        ++dropped_;
        return false;
    }
    // Bytes beyond the message (which ends before the CRC) read as 0.  Data
    // set 0 is the current one and 255 every one.
    const int32_t dsn = m - 2 > 5 ? u[5] : 0, psn = m - 2 > 6 ? u[6] : 0;
    if ((dsn != 0 && dsn != kAllDataSets && filter_.dsn != 0 && dsn != filter_.dsn) ||
        (psn != 0 && filter_.psn != 0 && psn != filter_.psn)) {
        ++dropped_;
        return false;
    }
    ++accepted_;
    apply(u, m);
    return true;
}

void UecpFrameReader::apply(const uint8_t* u, size_t n) {
    // The message ends before the CRC; bytes beyond it read as 0.
    const size_t end = n - 2;
    const auto at = [&](size_t i) -> uint8_t { return i < end ? u[i] : 0; };
    char chars[65];
    char escaped[4 * 64 + 16];
    switch (at(4)) {
        case 0x01:
            sink_.setPi(at(7) << 8 | at(8));
            break;
        case 0x02:
            for (size_t i = 0; i < 8; ++i) chars[i] = static_cast<char>(at(7 + i));
            chars[8] = '\0';
            uecpEscapeText(chars, 8, nullptr, 0, escaped, true);
            sink_.setPs(escaped, true, true);
            break;
        case 0x03:
            sink_.setTa((at(7) & 1) != 0);
            sink_.setTp((at(7) & 2) != 0);
            break;
        case 0x04:
            sink_.setDiStereo((at(7) & 1) != 0);
            sink_.setDiArtificialHead((at(7) & 2) != 0);
            sink_.setDiCompressed((at(7) & 4) != 0);
            sink_.setDiDynamicPty((at(7) & 8) != 0);
            break;
        case 0x05:
            sink_.setMs((at(7) & 1) != 0);
            break;
        case 0x07:
            if (at(7) <= 31) sink_.setPty(at(7));
            break;
        case 0x0A: {
            // Element length, configuration byte, then the characters.
            const size_t length = at(7);
            const size_t k = std::min<size_t>(length > 0 ? length - 1 : 0, 64);
            for (size_t i = 0; i < k; ++i) chars[i] = static_cast<char>(at(9 + i));
            chars[k] = '\0';
            uecpEscapeText(chars, k, nullptr, 0, escaped, true);
            sink_.setRadioText(escaped, true, true);
            sink_.setRtEnabled(length != 0);
            break;
        }
        case 0x13: {
            if (at(8) != 0 || at(9) != 0) break;
            // 205 is the filler; 250 and a code c are one LF/MF entry.
            size_t p = 11;
            bool filled = false;
            for (int32_t entry = 0; entry < 25; ++entry) {
                int32_t option = 0;
                if (!filled && p < end) {
                    const uint8_t c = at(p++);
                    if (c == 205) {
                        filled = true;
                    } else if (c == 250) {
                        const uint8_t lf = at(p++);
                        option = lf >= 1 && lf <= 135 ? lf + 214 : 0;
                    } else {
                        option = c;
                    }
                }
                sink_.setAf(entry, option);
            }
            break;
        }
        default:
            break;
    }
}

}  // namespace brevant
