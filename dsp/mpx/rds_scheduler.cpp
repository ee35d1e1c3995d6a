/*
 * Produces the RDS bit stream, one bit per nextBit call. While the four 26-bit blocks of a group
 * last, a call only shifts out a bit; after that it takes new texts, chooses a source and has
 * fillGroup build the next group. Each source's Record holds a position that walks through its
 * text. When a pass ends, nextCycle repeats the item or moves on, and when the items run out,
 * fetchItems expands the markup again.
 */
#include "dsp/mpx/rds_scheduler.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace brevant {

namespace {

constexpr uint32_t kPolynomial = 0x5B9;  // x^10 + x^8 + x^7 + x^5 + x^4 + x^3 + 1

// 2^(10 + i) mod g for each data bit i.
constexpr std::array<uint32_t, 16> makeBitWords() {
    std::array<uint32_t, 16> w{};
    uint32_t r = 1u << 10;
    r ^= kPolynomial;  // 2^10 mod g
    for (int i = 0; i < 16; ++i) {
        w[static_cast<size_t>(i)] = r;
        r <<= 1;
        // Reducing as soon as bit 10 appears keeps r below 1024: 441, then 882, then 1764 ^ 0x5B9
        // = 861.
        if (r & (1u << 10)) r ^= kPolynomial;
    }
    return w;
}

constexpr std::array<uint32_t, 16> kBitWords = makeBitWords();
static_assert(kBitWords[0] == 441 && kBitWords[15] == 119);

// RDS code to Windows-1252 for codes 0x80..0xFF (0 = none), as the RDS
// character table places them: 0x8E is the inverted exclamation mark and
// 0x9E the dotless i, 0xBB the degree sign and 0xB0 the ordinal o, 0xEF
// the eth and 0xDE the d with stroke (no Windows-1252 character).
constexpr uint8_t kHighTable[128] = {
    0xE1, 0xE0, 0xE9, 0xE8, 0xED, 0xEC, 0xF3, 0xF2, 0xFA, 0xF9, 0xD1, 0xC7, 0x00, 0xDF, 0xA1, 0x00,
    0xE2, 0xE4, 0xEA, 0xEB, 0xEE, 0xEF, 0xF4, 0xF6, 0xFB, 0xFC, 0xF1, 0xE7, 0x00, 0x00, 0x00, 0x00,
    0xAA, 0x00, 0xA9, 0x89, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA3, 0x24, 0x00, 0x00, 0x00, 0x00,
    0xBA, 0xB9, 0xB2, 0xB3, 0xB1, 0x00, 0x00, 0x00, 0xB5, 0xBF, 0xF7, 0xB0, 0xBC, 0xBD, 0xBE, 0xA7,
    0xC1, 0xC0, 0xC9, 0xC8, 0xCD, 0xCC, 0xD3, 0xD2, 0xDA, 0xD9, 0x00, 0x00, 0x8A, 0x8E, 0xD0, 0x00,
    0xC2, 0xC4, 0xCA, 0xCB, 0xCE, 0xCF, 0xD4, 0xD6, 0xDB, 0xDC, 0x00, 0x00, 0x9A, 0x9E, 0x00, 0x00,
    0xC3, 0xC5, 0xC6, 0x8C, 0x00, 0xDD, 0xD5, 0xD8, 0xDE, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0,
    0xE3, 0xE5, 0xE6, 0x9C, 0x00, 0xFD, 0xF5, 0xF8, 0xFE, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};

constexpr uint8_t tableEntry(int code) {
    if (code >= 0x80) return kHighTable[code - 0x80];
    switch (code) {
        case 0x24:
            return 0xA4;
        case 0x5E:
            return 0x2D;
        case 0x60:
            return 0x7C;
        case 0x7E:
            return 0xAF;
        default:
            return static_cast<uint8_t>(code);
    }
}

// Inverts tableEntry. A byte that is its own code stays; otherwise the lowest code that yields it
// is taken, so 0xA4 becomes 0x24.
constexpr std::array<uint8_t, 256> makeTranslation() {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        t[static_cast<size_t>(c)] = static_cast<uint8_t>(c);
        if (tableEntry(c) == c) continue;
        for (int k = 0; k < 256; ++k) {
            if (tableEntry(k) == c) {
                t[static_cast<size_t>(c)] = static_cast<uint8_t>(k);
                break;
            }
        }
    }
    return t;
}

constexpr std::array<uint8_t, 256> kTranslation = makeTranslation();

// A tag that starts inside the 64 characters of the RadioText on air.
bool rtPlusOnAir(const RdsRtPlusSlot& slot) {
    return slot.active && slot.start >= 0 && slot.start < 64;
}

// What a text needs when it is expanded: the local time, the file copies.
void commandsOf(const RdsData::Text& text, bool& variables, bool& files) {
    variables = files = false;
    for (size_t i = 0; i + 1 < text.size() && text[i] != 0; ++i) {
        if (text[i] != '\\') continue;
        // The character after a backslash is consumed with it, so a T after a doubled backslash is
        // plain text and sets nothing.
        const char k = text[++i];
        variables = variables || k == 'T' || k == 't' || k == 'D' || k == 'd';
        files = files || k == 'F' || k == 'f' || k == 'R' || k == 'r';
    }
}

// Rounds to the nearest half hour within one hour either way; a tie goes to the higher step, so
// -45 gives -30 and 45 gives 60.
int32_t roundedMinutes(int32_t v) {
    if (v < -45) return -60;
    if (v < -15) return -30;
    if (v < 15) return 0;
    if (v < 45) return 30;
    return 60;
}

}  // namespace

// The code is linear, so the checkword is the XOR of the remainders of the set bits. Data 1 with
// offset 0 gives 1 << 10 | 441, which is 0x5B9.
uint32_t rdsCheckword(uint32_t data, uint32_t offset) {
    data &= 0xFFFF;
    uint32_t check = 0;
    for (int i = 0; i < 16; ++i)
        if (data & (1u << i)) check ^= kBitWords[static_cast<size_t>(i)];
    return data << 10 | ((check ^ offset) & 0x3FF);
}

uint8_t rdsTranslate(uint8_t c) {
    return kTranslation[c];
}

// January and February count as months 13 and 14 of the year before, and each product is truncated
// on its own. 1 January 2000 gives 14956 + 1 + 36159 + 428 = 51544.
int32_t rdsMjd(int year, int month, int day) {
    const int l = month <= 2 ? 1 : 0;
    return 14956 + day + static_cast<int32_t>((year - 1900 - l) * 365.25) +
           static_cast<int32_t>((month + 1 + 12 * l) * 30.6001);
}

RdsAfCode rdsAfCode(int32_t option) {
    if (option >= 1 && option <= 204) return {option, false};
    if (option >= 205 && option <= 214) return {option - 204, true};
    if (option >= 215 && option <= 349) return {option - 214, true};
    return {};
}

namespace {

std::time_t systemTime() {
    // The vDSO's clock: no system call, no lock.
    return std::time(nullptr);
}

constexpr int64_t kZoneStep = 6 * 3600;

}  // namespace

RdsSystemClock::RdsSystemClock(TimeSource source) : source_(source ? source : systemTime) {
    ::tzset();
    const int64_t t = static_cast<int64_t>(source_());
    zone_.build(t - 86400, t + kZoneYears * 366 * 86400, kZoneStep);
}

// Both results come from one reading of source_, so they always belong to the same second.
void RdsSystemClock::now(std::tm& utc, std::tm& local) {
    const std::time_t t = source_();
    if (t != last_) {
        last_ = t;
        const int64_t s = static_cast<int64_t>(t);
        rdsCalendar(s, 0, utc_);
        rdsCalendar(s, zone_.offsetAt(s), local_);
    }
    utc = utc_;
    local = local_;
}

// Each source starts with a single blank as its text until a published one is taken. A record's
// kind is its index in records_ and, for the two texts, in items_ too.
RdsScheduler::RdsScheduler(RdsData& data) : data_(data) {
    for (Source& src : sources_) {
        src.markup.text[0] = ' ';
        src.markup.restart();
    }
    sources_[kRadioText].markup.rtMode = 1;
    for (int i = 0; i < 3; ++i) records_[static_cast<size_t>(i)].kind = i;
}

// Needs blockIndex_ in 0..3. After bit 0 of the fourth block it becomes 4, which tells nextBit to
// build a new group.
int RdsScheduler::outputBit() {
    const int bit = static_cast<int>((blocks_[static_cast<size_t>(blockIndex_)] >> (25 - bitIndex_)) & 1u);
    if (++bitIndex_ > 25) {
        bitIndex_ = 0;
        ++blockIndex_;
    }
    return bit;
}

void RdsScheduler::setBlocks(uint32_t b, uint32_t c, uint32_t d) {
    blocks_[0] = rdsCheckword(static_cast<uint32_t>(data_.live.pi.load()), kRdsOffsetA);
    blocks_[1] = rdsCheckword(b, kRdsOffsetB);
    blocks_[2] = rdsCheckword(c, kRdsOffsetC);
    blocks_[3] = rdsCheckword(d, kRdsOffsetD);
}

void RdsScheduler::takeTexts() {
    const SeqLock<RdsData::LiveText>* live[2] = {&data_.livePs(), &data_.liveRadioText()};
    Relaxed<uint8_t>* flags[2] = {&data_.psSendNow, &data_.radioTextSendNow};
    for (size_t s = 0; s < 2; ++s) {
        // The plain load spares an exchange while no request is pending. A request then waits in
        // sendNow_ until nextBit finds the source between passes.
        if (flags[s]->load() != 0 && flags[s]->exchange(0) != 0) sendNow_[s] = 1;
        Source& src = sources_[s];
        const uint32_t v = live[s]->version();
        if (src.taken && v == src.version) continue;
        RdsMarkupSource& m = src.markup;
        // A failed load changes nothing, so the next group tries again. As the version was read
        // before the load, a text published in between leaves the stored number behind and is
        // taken once more.
        if (!live[s]->tryLoad(taken_)) continue;
        m.text = taken_.text;
        m.rdsCoded = taken_.rdsCoded;
        src.version = v;
        if (m.text[0] == 0) m.text[0] = ' ';  // an empty text is a single blank
        commandsOf(m.text, variables_[s], fileCommands_[s]);
        const bool multiPart = m.multiPart != 0;
        if (!src.taken || m.readPos == 0) m.restart();
        src.taken = true;
        // A plain one-item RadioText is replaced at the next cycle boundary.
        if (s == kRadioText && items_[s]->count == 1 && !multiPart &&
            std::memcmp(m.text.data(), m.working.data(), m.text.size()) != 0)
            sendNow_[s] = 1;
    }
    // A changed file goes on air at its source's next cycle boundary.
    if (data_.files().take(files_))
        for (size_t s = 0; s < 2; ++s)
            if (fileCommands_[s]) sendNow_[s] = 1;
}

// If expansion returns false, the markup is restarted and tried once more; if that fails too, the
// previous items and tags stay in use.
void RdsScheduler::fetchItems(int source) {
    Source& src = sources_[static_cast<size_t>(source)];
    const size_t s = static_cast<size_t>(source);
    // The time is read once for the variables (a file may hold them too).
    if (variables_[s] || fileCommands_[s]) readClock();
    if (!rdsExpandText(src.markup, &local_, expanded_, &files_)) {
        src.markup.restart();
        if (!rdsExpandText(src.markup, &local_, expanded_, &files_)) return;
    }
    items_[s]->setItems(expanded_, source == kRadioText ? 30.0f : 3.0f, src.markup.staticText != 0,
                        source == kPs);
    items_[s]->rdsCoded = src.markup.workingCoded;
    if (source == kRadioText) {
        rtPlus_ = src.markup.rtPlusSlots();
        // A receiver sees a new item where the toggle changes, so it flips
        // once for an item whose tags changed, not for every group of it.
        // With no tag on air it is 0, as the groups' other fields.
        bool any = false, changed = false;
        for (int t = 0; rtPlus_ && t < kRdsRtPlusSlots; ++t) {
            if (!rtPlusOnAir(rtPlus_[t])) continue;
            any = true;
            changed = changed || rtPlus_[t].changed;
        }
        if (!any)
            rtPlusToggle_ = 0;
        else if (changed)
            rtPlusToggle_ ^= 1;
    }
}

// Runs at the end of a pass. An item repeats until it has had both its minimum passes and its
// minimum time. False means the list ran out, and the caller must fetch items.
bool RdsScheduler::nextCycle(Record& r) {
    r.position = r.kind == kRadioText ? -2 : 0;
    ++r.cycles;
    if (r.kind == kClock) return true;
    const RdsItemList& it = *items_[static_cast<size_t>(r.kind)];
    if (r.itemIndex >= 0 && r.itemIndex < it.count) {
        const size_t i = static_cast<size_t>(r.itemIndex);
        // A group lasts 104 / 1187.5 s, and groups of every source count. A 3-second minimum is
        // met at a counter difference of 34: 35 groups take 3.07 s, 34 only 2.98 s.
        const double elapsed =
            (std::max<int64_t>(groupCounter_ - r.itemStartCounter, 0) + 1) * 104.0 / 1187.5;
        if (r.cycles < it.minRepeats[i] || it.minSeconds[i] > elapsed) return true;
    }
    ++r.itemIndex;
    r.itemStartCounter = groupCounter_;
    if (r.itemIndex >= it.count) {
        r.itemIndex = 0;
        return false;
    }
    return true;
}

// A changed text sets cycles to 0, which restarts the repeat count in nextCycle and gives a new PS
// a larger share of groups in nextBit. An index outside the list yields an all-zero text.
void RdsScheduler::refreshText(Record& r) {
    const RdsItemList& it = *items_[static_cast<size_t>(r.kind)];
    const size_t n = static_cast<size_t>(std::min(it.fieldLength, 128));
    char now[129] = {};
    if (r.itemIndex >= 0 && r.itemIndex < it.count) std::memcpy(now, it.item(r.itemIndex), n);
    if (std::memcmp(now, r.currentText, n) != 0) {
        std::memcpy(r.currentText, now, n);
        r.cycles = 0;
        r.textChanged = 1;
        data_.publishOnAir(r.kind, now, static_cast<int32_t>(n));
    }
}

uint8_t RdsScheduler::character(const char* item, int32_t i, bool translate) const {
    const uint8_t c = static_cast<uint8_t>(item[i]);
    return translate ? rdsTranslate(c) : c;
}

bool RdsScheduler::translates(const Record& r) const {
    return data_.charsetTranslation.load() != 0 && items_[static_cast<size_t>(r.kind)]->rdsCoded == 0;
}

void RdsScheduler::buildPs(Record& r) {
    const bool translate = translates(r);
    const uint8_t c1 = character(r.currentText, r.position, translate);
    const uint8_t c2 = character(r.currentText, r.position + 1, translate);
    uint32_t di = 0;
    switch (r.position) {
        case 0:
            di = data_.live.dynamicPty.load() != 0;
            break;
        case 2:
            di = data_.live.compressed.load() != 0;
            break;
        case 4:
            di = data_.live.artificialHead.load() != 0;
            break;
        default:
            di = data_.diStereoSent.load() != 0;
            break;
    }
    // The code list is rebuilt only after its last pair has gone out, so one list never mixes old
    // and new entries. afIndex runs on independently of position.
    if (r.afIndex == 0) {
        int32_t n = 1;
        int32_t used = 0;
        for (int i = 0; i < 25; ++i) {
            const RdsAfCode a = rdsAfCode(data_.live.af[i].load());
            if (a.code == 0) continue;
            ++used;
            if (a.lowFrequency) r.afCodes[static_cast<size_t>(n++)] = 250;
            r.afCodes[static_cast<size_t>(n++)] = a.code;
        }
        // The count leaves out the 250 fillers, and 205 makes the length even because codes go out
        // in pairs. Two VHF codes give 226, both codes, 205; no entry gives 224, 205. With 25
        // low-frequency entries n reaches 51, then 52, the size of afCodes.
        r.afCodes[0] = 224 + used;
        if (n % 2 != 0) r.afCodes[static_cast<size_t>(n++)] = 205;
        r.afCount = n;
    }
    const uint32_t tp = data_.live.tp.load() != 0;
    const uint32_t ta = data_.live.ta.load() != 0;
    const uint32_t ms = data_.live.ms.load() != 0;
    const uint32_t pty = static_cast<uint32_t>(data_.live.pty.load()) & 31u;
    const uint32_t b =
        tp << 10 | pty << 5 | ta << 4 | ms << 3 | di << 2 | static_cast<uint32_t>(r.position / 2);
    const uint32_t c = static_cast<uint32_t>(r.afCodes[static_cast<size_t>(r.afIndex)]) << 8 |
                       static_cast<uint32_t>(r.afCodes[static_cast<size_t>(r.afIndex + 1)]);
    setBlocks(b, c, static_cast<uint32_t>(c1) << 8 | c2);
    r.afIndex += 2;
    if (r.afIndex >= r.afCount) r.afIndex = 0;
    r.position += 2;
}

// Uses two groups ahead of the characters: the 3A at position -2 and the 12A at -1, after which
// position 0 starts the text.
void RdsScheduler::buildRtPlus(Record& r, uint32_t tp, uint32_t pty) {
    if (r.position == -2) {
        // 3A: RT+ (application identification 0x4BD7) carried by 12A groups.
        setBlocks(0x3018u | tp << 10 | pty << 5, 0, 0x4BD7);
        r.rtPlusAnnounced = 1;
        r.position = -1;
        return;
    }
    uint32_t type[2] = {}, start[2] = {}, length[2] = {};
    uint32_t running = 0;
    const uint32_t toggle = rtPlusToggle_;
    int taken = 0;
    // The first two tags on air are taken in slot order, the slot index being the type sent. The
    // length sent is one less than the characters covered: a tag at 60 with length 10 covers 4 and
    // sends 3.
    for (int t = 0; rtPlus_ && t < kRdsRtPlusSlots && taken < 2; ++t) {
        const RdsRtPlusSlot& slot = rtPlus_[t];
        if (!rtPlusOnAir(slot)) continue;
        type[taken] = static_cast<uint32_t>(t);
        start[taken] = static_cast<uint32_t>(slot.start);
        // A tag ends with the 64 characters that go on air.
        length[taken] = static_cast<uint32_t>(std::max(std::min(slot.length, 64 - slot.start) - 1, 0));
        running = 1;
        ++taken;
    }
    // The second length field has 5 bits, the first 6, so the longer tag goes first: 10 and 40
    // become 40 and 10. With 40 and 50, the 50 goes first and the 40 is cut to 31.
    if (length[1] > 31) {
        if (length[1] > length[0]) {
            std::swap(type[0], type[1]);
            std::swap(start[0], start[1]);
            std::swap(length[0], length[1]);
        }
        length[1] = std::min(length[1], 31u);
    }
    const uint32_t b = 0xC000u | tp << 10 | pty << 5 | toggle << 4 | running << 3 | (type[0] & 63u) >> 3;
    const uint32_t c =
        ((type[0] & 7u) << 13 | (start[0] & 63u) << 7 | (length[0] & 63u) << 1 | (type[1] & 63u) >> 5) &
        0xFFFFu;
    const uint32_t d = ((type[1] & 31u) << 11 | (start[1] & 63u) << 5 | (length[1] & 31u)) & 0xFFFFu;
    setBlocks(b, c, d);
    r.position = 0;
}

bool RdsScheduler::buildRadioText(Record& r) {
    if (r.position < 0) {
        if (rtPlus_ || r.rtPlusAnnounced) {
            buildRtPlus(r, data_.live.tp.load() != 0, static_cast<uint32_t>(data_.live.pty.load()) & 31u);
            return true;
        }
        r.position = 0;  // no RT+ tags to announce
    }
    if (r.position >= 64) return false;
    const bool translate = translates(r);
    const auto onAir = [&](int i) {
        return r.currentText[i] == '\r' ? uint8_t{' '} : character(r.currentText, i, translate);
    };
    if (r.position == 0) {
        // The flag changes with the characters that go on air.
        char now[64];
        for (int i = 0; i < 64; ++i) now[i] = static_cast<char>(onAir(i));
        // The comparison is made only at position 0, so the flag holds through a pass. It uses the
        // bytes after translation, so switching the translation can flip the flag too.
        if (std::memcmp(now, r.rtCopy, 64) != 0) {
            std::memcpy(r.rtCopy, now, 64);
            r.abFlag = 1 - r.abFlag;
        }
    }
    uint32_t ch[4];
    for (int i = 0; i < 4; ++i) ch[i] = onAir(r.position + i);
    const uint32_t tp = data_.live.tp.load() != 0;
    const uint32_t pty = static_cast<uint32_t>(data_.live.pty.load()) & 31u;
    const uint32_t b = 0x2000u | tp << 10 | pty << 5 | static_cast<uint32_t>(r.abFlag) << 4 |
                       static_cast<uint32_t>(r.position / 4);
    setBlocks(b, ch[0] << 8 | ch[1], ch[2] << 8 | ch[3]);
    r.position += 4;
    return true;
}

void RdsScheduler::buildClock(Record& r, const std::tm& utcIn, const std::tm& localIn) {
    // The local time's offset from UTC, from the calendar fields alone.
    const auto seconds = [](const std::tm& t) {
        return rdsDaySeconds(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday) + t.tm_hour * 3600 + t.tm_min * 60 +
               t.tm_sec;
    };
    const int64_t offset = seconds(localIn) - seconds(utcIn);
    // Rounds to half hours with 450 s of slack: 3599 s still gives 2, while 20700 s (5:45) gives
    // 11.
    int32_t c = static_cast<int32_t>(offset >= 0 ? (offset + 450) / 1800 : (offset - 450) / 1800);
    const int hour = utcIn.tm_hour;
    const int minute = utcIn.tm_min;
    // Offsets from zero up are checked against the local minutes and hours. At UTC 0:00 and local
    // 5:45, c is 11 and minute 30 is expected; the 15 left over round to 30, f is 1 and c becomes
    // 12.
    if (c >= 0 && c <= 47) {
        const int32_t d = minute + 30 * c;
        const int32_t expected = d < 60 ? d : d % 60;
        const int32_t v = roundedMinutes(localIn.tm_min - expected);
        const int32_t hourDiff = localIn.tm_hour - (d >= 60 ? hour + d / 60 : hour);
        const int32_t e = v + 60 * hourDiff;
        // Whole days drop out: UTC 23:00 at +2 hours has hourDiff 1 - 25 = -24, so e is -1440 and
        // f is -48 + 48 = 0.
        int32_t f = e / 30 - (e / 1440) * 48;
        if (f < 0) f += 48;
        if (f >= 1 && f <= 4) c += f;
    }
    const int year = utcIn.tm_year + 1900;
    const int month = utcIn.tm_mon + 1;
    const uint32_t mjd = static_cast<uint32_t>(rdsMjd(year, month, utcIn.tm_mday));
    const uint32_t sign = c < 0 ? 1 : 0;
    const uint32_t half = static_cast<uint32_t>(c < 0 ? -c : c);
    const uint32_t tp = data_.live.tp.load() != 0;
    const uint32_t pty = static_cast<uint32_t>(data_.live.pty.load()) & 31u;
    const uint32_t h = static_cast<uint32_t>(hour);
    // The day number and the hour are each split over two blocks: hour 23 puts 1 in bit 0 of block
    // C and 7 in the top four bits of D.
    setBlocks(0x4000u | tp << 10 | pty << 5 | mjd >> 15, (mjd << 1 | h >> 4) & 0xFFFF,
              (h << 12 | static_cast<uint32_t>(minute) << 6 | sign << 5 | (half & 31u)) & 0xFFFF);
    std::snprintf(r.clockText, sizeof r.clockText, "%4d/%02d/%02d  %2d:%02d %s %02d:%02d", year % 10000,
                  month, utcIn.tm_mday, hour, minute, sign ? "-" : "+", static_cast<int>(half / 2),
                  (half & 1u) ? 30 : 0);
    r.clockTextChanged = 1;
    data_.publishClockText(r.clockText);
}

// False means the pass is over and no group was written. A clock group uses the utc_ and local_
// that nextBit has just read.
bool RdsScheduler::buildGroup(int source) {
    Record& r = records_[static_cast<size_t>(source)];
    bool built = true;
    if (source == kClock) {
        buildClock(r, utc_, local_);
    } else {
        refreshText(r);
        if (source == kPs) {
            if (r.position >= 0 && r.position < 8)
                buildPs(r);
            else
                built = false;
        } else {
            built = r.position < 64 && buildRadioText(r);
        }
    }
    if (built) ++groupCounter_;
    return built;
}

// Tries the current pass, then the one nextCycle sets up; false means the source needs new items.
bool RdsScheduler::fillGroup(int source) {
    blockIndex_ = 0;
    bitIndex_ = 0;
    if (buildGroup(source)) return true;
    if (nextCycle(records_[static_cast<size_t>(source)])) return buildGroup(source);
    return false;
}

void RdsScheduler::readClock() {
    clock_->streamAt(bitsSent_, data_.pilotHz.load());
    clock_->now(utc_, local_);
}

int RdsScheduler::nextBit() {
    ++bitsSent_;
    if (blockIndex_ >= 0 && blockIndex_ <= 3) return outputBit();

    takeTexts();
    const int32_t cycles = records_[kPs].cycles;
    // A new PS text gets 7 of 8 groups in its first three passes, 3 of 4 in the next three, then
    // every other one. The PS also takes the remaining turns while RadioText is off.
    const int32_t limit = cycles < 3 ? 8 : cycles < 6 ? 4 : 2;
    int source = kPs;
    if (psCounter_ + 1 < limit) {
        ++psCounter_;
    } else {
        psCounter_ = 0;
        source = data_.live.rtOn.load() != 0 ? kRadioText : kPs;
    }
    if (data_.clockTime.load() != 0) {
        readClock();
        // About 11 groups begin within second 0, and lastMinute_ lets only the first become the
        // clock group. It replaces the source just chosen, whose turn is already counted.
        if (local_.tm_sec == 0 && local_.tm_min != lastMinute_) {
            lastMinute_ = local_.tm_min;
            source = kClock;
        }
    }

    Record& r = records_[static_cast<size_t>(source)];
    bool skipFill = false;
    if (source != kClock && sendNow_[static_cast<size_t>(source)] != 0) {
        const int32_t length = items_[static_cast<size_t>(source)]->fieldLength;
        // In the middle of a pass the request stays pending, so a text is not cut off part way.
        if (r.position == 0 || r.position >= length) {
            sendNow_[static_cast<size_t>(source)] = 0;
            sources_[static_cast<size_t>(source)].markup.restart();
            // The position past the end and index -1 send the fillGroup after fetchItems through
            // nextCycle, which moves to item 0.
            r.position = 99999;
            r.itemIndex = -1;
            skipFill = true;
        }
    }
    if (!skipFill && fillGroup(source)) return outputBit();
    if (source != kClock) fetchItems(source);
    if (fillGroup(source)) return outputBit();
    // fillGroup has set blockIndex_ to 0, so without this the old blocks would go out again. The
    // next call tries to build a group once more.
    blockIndex_ = 9999;
    return 0;
}

}  // namespace brevant
