// Word-buffered file access of the console program: the reader delivers the
// input (a file, standard input or the R128 temporary file) as 16-bit
// little-endian words, the writer collects output words.  Both move in
// 65,536-byte blocks and position the file before every block, so that one
// file can be read and rewritten in place (the reads always ahead of the
// writes).  Offsets are 64-bit in every build.  A file that cannot be
// positioned (a pipe) is simply read and written in sequence.
#pragma once

#include <cstdint>
#include <cstdio>

namespace brevant {

class SampleReader {
public:
    static constexpr int kWords = 32768;

    // Forgets the buffer: the next read starts at offset `start` of `file`
    // (where the stream begins: standard input may already be read from).
    void reset(FILE* file, int64_t start = 0);
    // Next word into `out`; false once the data is used up.  `rewind`
    // delivers the buffer again from its first word (never reads again).
    bool readSample(int16_t* out, bool rewind = false);
    // Up to `count` words as readSample gives them one by one (no rewind);
    // returns the number delivered, fewer once the data is used up.
    int readSamples(int16_t* out, int count);
    // Bytes delivered so far (words x 2).
    int64_t delivered() const { return delivered_; }
    // A read failed with an error (not the end of the data).
    bool failed() const { return failed_; }
    // The stream's last byte when its length is odd (never delivered as a
    // word); valid once the reads have reached the end.
    bool trailingByte(uint8_t& byte) const {
        byte = lastByte_;
        return oddByte_;
    }

private:
    inline bool next(int16_t* out);     // the next word, reading a block when due
    inline bool deliver(int16_t* out);  // the word at the index
    FILE* file_ = nullptr;
    int16_t buffer_[kWords] = {};
    int count_ = 0;  // words not yet delivered; negative once used up
    int index_ = 0;  // next word in the buffer
    int64_t offset_ = 0;
    int64_t start_ = 0;
    int64_t delivered_ = 0;
    bool failed_ = false;
    bool oddByte_ = false;
    uint8_t lastByte_ = 0;
};

class OutputWriter {
public:
    static constexpr int kWords = 32768;

    // `start`: offset of the stream's first byte (standard output may
    // already hold what a script wrote before).
    void reset(FILE* file, int64_t start = 0);
    void put(int16_t word) {
        buffer_[position_++] = word;
        if (position_ == kWords) writeBlock();
    }
    // Room for up to `room` words at the returned place, taken by advance(),
    // which writes the block once it is full (as put() does).
    int16_t* space(int& room) {
        room = kWords - position_;
        return buffer_ + position_;
    }
    void advance(int count) {
        position_ += count;
        if (position_ == kWords) writeBlock();
    }
    // Writes the pending words; position and offset back to 0.
    void flushOutput();
    // Bytes handed to the file since the last reset (pending words included).
    int64_t written() const { return offset_ + 2 * static_cast<int64_t>(position_); }
    // A write failed (disk full, closed pipe); nothing is written after it.
    bool failed() const { return failed_; }

private:
    void writeBlock();

    FILE* file_ = nullptr;
    int16_t buffer_[kWords] = {};
    int position_ = 0;
    int64_t offset_ = 0;
    int64_t start_ = 0;
    bool failed_ = false;
};

// Length of a regular file (or block device) in bytes (the position is
// kept); -1 for a stream: a pipe, a socket, a character device.
int64_t streamLength(FILE* file);
// The current position of a stream, 0 when it has none (a pipe).
int64_t streamStart(FILE* file);

// 16-bit little-endian word from two bytes, and back.
inline int16_t wordOf(uint8_t lo, uint8_t hi) {
    return static_cast<int16_t>(static_cast<uint16_t>(lo | (hi << 8)));
}

}  // namespace brevant
