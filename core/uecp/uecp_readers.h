// The two readers of the UECP input server: text command lines and binary
// UECP frames (start byte 0xFE, stop byte 0xFF, 0xFD stuffing, CRC-16).
// Both take the bytes of a TCP stream in chunks of any size, keep what a
// chunk leaves unfinished for the next one, and hand what they decode to a
// sink.  Nothing allocates after construction.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace brevant {

// Where decoded values go; a server's sink sets them on air without storing
// them.  Texts are markup; `rdsCoded` when their characters are RDS codes (a
// frame's), not text typed in the input character set (a command line's).
class UecpSink {
public:
    virtual ~UecpSink() = default;
    virtual void setPs(const char* text, bool sendNow, bool rdsCoded) = 0;
    virtual void setRadioText(const char* text, bool sendNow, bool rdsCoded) = 0;
    virtual void setRtEnabled(bool on) = 0;
    virtual void setPi(int32_t code) = 0;
    virtual void setPty(int32_t type) = 0;
    virtual void setTp(bool on) = 0;
    virtual void setTa(bool on) = 0;
    virtual void setMs(bool music) = 0;
    virtual void setDiStereo(bool on) = 0;
    virtual void setDiArtificialHead(bool on) = 0;
    virtual void setDiCompressed(bool on) = 0;
    virtual void setDiDynamicPty(bool on) = 0;
    virtual void setAf(int32_t n, int32_t option) = 0;
};

// The frame filters of the settings record: address site x 64 + encoder
// (both 0: any), data set and programme service numbers (0: any).
struct UecpFilter {
    int32_t siteAddress = 0;
    int32_t encoderAddress = 0;
    int32_t dsn = 0;
    int32_t psn = 0;
};

// CRC-16 of UECP frames: polynomial 0x1021, start 0xFFFF, no reflection
// (the frame carries its ones' complement).  Table-driven.
uint16_t uecpCrc16(const uint8_t* data, size_t n);

// An RT+ tag of the text commands: type, start, length; -1 = none.
struct UecpTag {
    int32_t type = -1;
    int32_t start = -1;
    int32_t length = -1;
};

// Up to `n` characters of `text` (to its terminator) as markup that shows
// them as they are: ':' '<' '>' '\' '|' '/' escaped, each tag opened with
// "\+TT" before its start character and closed with "\-" after the
// character at start + length (at the end when the text ends first).
// `coded`: the characters are bytes to send (a frame's), so also the ones
// the markup turns into an apostrophe or an E (0x60, 0xB4, 0x80) are escaped.
// `out` must hold 4 n + 16 characters; returns the length written.
size_t uecpEscapeText(const char* text, size_t n, const UecpTag* tags, int tagCount, char* out,
                      bool coded = false);

// Lines out of a byte stream: CR or LF ends one; a line longer than kMaxLine
// is dropped whole.
class UecpLineSplitter {
public:
    static constexpr size_t kMaxLine = 512;

    // `run(line, n)` for every whole line, without its line end.
    template <class Run>
    void feed(const uint8_t* data, size_t n, Run&& run) {
        for (size_t i = 0; i < n; ++i) {
            const char c = static_cast<char>(data[i]);
            if (c == '\r' || c == '\n') {
                if (!overlong_ && length_ > 0) run(line_.data(), length_);
                clear();
                continue;
            }
            if (overlong_) continue;
            if (length_ >= kMaxLine) {
                overlong_ = true;
                length_ = 0;
                continue;
            }
            line_[length_++] = c;
        }
    }
    // The part line left without its line end: run unless overlong, then gone.
    template <class Run>
    void flush(Run&& run) {
        if (pending()) run(line_.data(), length_);
        clear();
    }
    void clear() {
        length_ = 0;
        overlong_ = false;
    }
    bool pending() const { return length_ > 0 && !overlong_; }
    // A part line, also an overlong one, that a pause of the sender ends.
    bool waiting() const { return length_ > 0 || overlong_; }

private:
    std::array<char, kMaxLine> line_{};
    size_t length_ = 0;
    bool overlong_ = false;
};

// Text commands, one per line as UecpLineSplitter gives them.  The RT+ tags,
// the parse mode and the last RadioText received stay for the life of the
// reader (across clients).
class UecpTextReader {
public:
    static constexpr size_t kMaxLine = UecpLineSplitter::kMaxLine;

    explicit UecpTextReader(UecpSink& sink) : sink_(sink) {}

    void feed(const uint8_t* data, size_t n);
    // A new client: the part line of the last one is dropped.
    void startClient() { lines_.clear(); }
    // A line the client sent without a line end (it paused or left): run it,
    // or drop it when overlong.
    void flush();
    bool pending() const { return lines_.pending(); }
    bool waiting() const { return lines_.waiting(); }
    // One command line without its line end; true when it was a command
    // (its argument may still have been refused).
    bool execute(const char* line, size_t n);

    bool parseMode() const { return parseMode_; }
    const UecpTag& tag(int i) const { return tags_[static_cast<size_t>(i)]; }

private:
    void sendRadioText(bool withTags);

    UecpSink& sink_;
    UecpLineSplitter lines_;
    bool parseMode_ = false;
    std::array<char, 65> savedRadioText_{};
    bool rtReceived_ = false;
    std::array<UecpTag, 2> tags_{};
};

// Binary UECP frames.
class UecpFrameReader {
public:
    static constexpr size_t kMaxFrame = 512;  // stuffed bytes between start and stop

    explicit UecpFrameReader(UecpSink& sink) : sink_(sink) {}

    void feed(const uint8_t* data, size_t n);
    void startClient() { inFrame_ = false; }
    void setFilter(const UecpFilter& f) { filter_ = f; }
    // One frame's bytes between its start and stop bytes, still stuffed.
    // False when it was dropped (stuffing, length, CRC, address, DSN, PSN).
    bool frame(const uint8_t* stuffed, size_t n);

    int64_t accepted() const { return accepted_; }
    int64_t dropped() const { return dropped_; }
    // Frames of a right length and CRC, for this encoder or another.
    int64_t whole() const { return whole_; }

private:
    void apply(const uint8_t* u, size_t n);

    UecpSink& sink_;
    UecpFilter filter_;
    std::array<uint8_t, kMaxFrame> frame_{};
    std::array<uint8_t, kMaxFrame> unstuffed_{};
    size_t length_ = 0;
    bool inFrame_ = false;
    bool overflow_ = false;
    int64_t accepted_ = 0;
    int64_t dropped_ = 0;
    int64_t whole_ = 0;
};

}  // namespace brevant
