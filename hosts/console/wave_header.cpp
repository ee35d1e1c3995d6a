/*
 * Reads the front of an input word by word until the audio begins, keeping the bytes and sorting
 * the stream into one of the header kinds. The first twelve bytes decide between raw PCM, a RIFF
 * stream that is refused and a RIFF/WAVE stream whose chunks are walked up to "data". Each "fmt "
 * body met on the way is parsed into the header's fields. The later format check works on those
 * fields alone, so it needs the walk to have run first and touches no input.
 */
#include "hosts/console/wave_header.h"

#include <cstdio>
#include <cstring>

#include "hosts/console/console_text.h"

namespace brevant {

namespace {

// The low byte goes first, so word 0x4952 is stored as 0x52, 0x49, the letters "RI", and the tag
// comparisons can run on plain bytes.
void putWord(std::vector<uint8_t>& b, int16_t w) {
    const auto u = static_cast<uint16_t>(w);
    b.push_back(static_cast<uint8_t>(u & 0xff));
    b.push_back(static_cast<uint8_t>(u >> 8));
}

uint16_t u16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
// The upper half is widened before the shift, since a half of 0x8000 or more shifted left by 16
// would not fit a signed int.
uint32_t u32(const uint8_t* p) {
    return u16(p) | (static_cast<uint32_t>(u16(p + 2)) << 16);
}

// A body under 16 bytes changes nothing, so hasFormat stays false unless an earlier chunk set it.
void readFormat(const uint8_t* body, size_t size, StreamHeader& h) {
    if (size < 16) return;
    h.hasFormat = true;
    h.formatSize = static_cast<uint32_t>(size);
    h.formatTag = u16(body);
    h.channels = u16(body + 2);
    h.sampleRate = u32(body + 4);
    h.blockAlign = u16(body + 12);
    h.bitsPerSample = u16(body + 14);
    // WAVE_FORMAT_EXTENSIBLE: the sub-format GUID begins with the format tag.
    if (h.formatTag == 0xFFFE && size >= 40) h.subFormat = u16(body + 24);
}

}  // namespace

// The tests run from the most basic to the most specific and stop at the first misfit. `why` is
// written only when the result is false.
bool StreamHeader::processable(std::string& why, bool rateRead) const {
    char text[160];
    if (!hasFormat) {
        why = "no \"fmt \" chunk before the \"data\" chunk";
        return false;
    }
    // Tested before the tag is chosen: a short extensible body has no sub-format read from it, and
    // the message below would name tag 0 instead.
    if (formatTag == 0xFFFE && formatSize < 40) {
        std::snprintf(text, sizeof text,
                      "an extensible \"fmt \" chunk of %u bytes, without the 40 that name its format",
                      static_cast<unsigned>(formatSize));
        why = text;
        return false;
    }
    const uint16_t tag = formatTag == 0xFFFE ? subFormat : formatTag;
    if (tag != 1) {
        std::snprintf(text, sizeof text, "format tag %u is not uncompressed integer PCM",
                      static_cast<unsigned>(tag));
        why = text;
        return false;
    }
    if (channels != 2 || bitsPerSample != 16) {
        std::snprintf(text, sizeof text, "%u channels of %u bits, not 2 channels of 16 bits",
                      static_cast<unsigned>(channels), static_cast<unsigned>(bitsPerSample));
        why = text;
        return false;
    }
    // A block align of 0 is let through as not stated; otherwise it must be 2 channels times 2
    // bytes.
    if (blockAlign != 0 && blockAlign != 4) {
        std::snprintf(text, sizeof text, "block align %u, not 4 bytes a frame",
                      static_cast<unsigned>(blockAlign));
        why = text;
        return false;
    }
    if (rateRead && sampleRate < kLowestSampleRate) {
        std::snprintf(text, sizeof text, "sample rate %u Hz", static_cast<unsigned>(sampleRate));
        why = text;
        return false;
    }
    if (rateRead && sampleRate > kHighestSampleRate) {
        std::snprintf(text, sizeof text, "sample rate %u Hz, above the highest rate processed, %u Hz",
                      static_cast<unsigned>(sampleRate), static_cast<unsigned>(kHighestSampleRate));
        why = text;
        return false;
    }
    return true;
}

StreamHeader readStreamHeader(SampleReader& reader, bool log) {
    StreamHeader h;
    int16_t w[6] = {};
    bool ok = true;
    // The read stands left of && so that all six are attempted even after one fails.
    for (int16_t& x : w) ok = reader.readSample(&x) && ok;
    for (int16_t x : w) putWord(h.bytes, x);
    // These need their own test ahead of the raw case, which would otherwise take them as audio
    // because they don't start with "RIFF".
    if (ok && std::memcmp(h.bytes.data() + 8, "WAVE", 4) == 0 &&
        (std::memcmp(h.bytes.data(), "RF64", 4) == 0 || std::memcmp(h.bytes.data(), "BW64", 4) == 0 ||
         std::memcmp(h.bytes.data(), "RIFX", 4) == 0)) {
        h.kind = StreamHeader::Kind::kOtherWave;
        return h;
    }
    if (ok && std::memcmp(h.bytes.data(), "RIFF", 4) == 0 &&
        std::memcmp(h.bytes.data() + 8, "WAVE", 4) != 0) {
        h.kind = StreamHeader::Kind::kNotWave;
        for (size_t i = 8; i < 12; ++i) {
            const char ch = static_cast<char>(h.bytes[i]);
            h.formType += ch >= 32 && ch <= 126 ? ch : '?';
        }
        return h;
    }
    // Input shorter than twelve bytes also lands here. The bytes are dropped because they are
    // audio, not header.
    if (!ok || std::memcmp(h.bytes.data(), "RIFF", 4) != 0) {
        h.kind = StreamHeader::Kind::kRaw;
        h.bytes.clear();
        return h;
    }
    for (;;) {
        int16_t c[4] = {};
        bool got = true;
        // Unlike the first six words, reading stops at the first failure, and a partial chunk
        // header is not added to the bytes.
        for (int16_t& x : c) got = got && reader.readSample(&x);
        if (!got) {
            h.kind = StreamHeader::Kind::kEndsBeforeData;
            return h;
        }
        // Empty chunks count too: a stream of zeros is a stream of them.
        if (h.bytes.size() >= StreamHeader::kMaxHeaderBytes) {
            h.kind = StreamHeader::Kind::kTooLarge;
            return h;
        }
        const size_t headerAt = h.bytes.size();
        for (int16_t x : c) putWord(h.bytes, x);
        // This copy is only for the log lines; chunk matching uses the stored bytes.
        char id[5] = {};
        std::memcpy(id, h.bytes.data() + headerAt, 4);
        for (char& ch : id)
            if (ch != '\0' && (ch < 32 || ch > 126)) ch = '?';
        const uint32_t size = u32(h.bytes.data() + headerAt + 4);
        // The reader now stands at the first audio word. With a single 16-byte "fmt " chunk, this
        // header starts at 12 + 8 + 16 = 36 and its size field at 40.
        if (std::memcmp(h.bytes.data() + headerAt, "data", 4) == 0) {
            if (log)
                console::sayf("Encountered RIFF/WAVE header \"%s\", processing %u bytes\n", id,
                              static_cast<unsigned>(size));
            h.kind = StreamHeader::Kind::kWave;
            h.dataSize = size;
            h.dataSizeAt = headerAt + 4;
            return h;
        }
        if (log)
            console::sayf("Encountered RIFF/WAVE header \"%s\", copying %u bytes\n", id,
                          static_cast<unsigned>(size));
        // The body word by word; an odd size also takes its pad byte.
        const uint64_t words = (static_cast<uint64_t>(size) + 1) / 2;
        // Kept as an offset because appending can move the vector's storage.
        const size_t bodyAt = h.bytes.size();
        // Size 17 gives 9 words. The count is 64-bit so that size 0xFFFFFFFF gives 2147483648
        // words instead of wrapping to 0.
        for (uint64_t i = 0; i < words; ++i) {
            int16_t x = 0;
            if (!reader.readSample(&x)) {
                h.kind = StreamHeader::Kind::kEndsBeforeData;
                return h;
            }
            if (h.bytes.size() >= StreamHeader::kMaxHeaderBytes) {
                h.kind = StreamHeader::Kind::kTooLarge;
                return h;
            }
            putWord(h.bytes, x);
        }
        if (std::memcmp(h.bytes.data() + headerAt, "fmt ", 4) == 0)
            readFormat(h.bytes.data() + bodyAt, size, h);
    }
}

}  // namespace brevant
