#include "hosts/console/sample_io.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <bit>

namespace brevant {

namespace {

// The files hold little-endian words.
inline int16_t fromFile(int16_t w) {
    if constexpr (std::endian::native == std::endian::little) return w;
    const auto u = static_cast<uint16_t>(w);
    return static_cast<int16_t>(static_cast<uint16_t>((u >> 8) | (u << 8)));
}

}  // namespace

void SampleReader::reset(FILE* file, int64_t start) {
    file_ = file;
    count_ = 0;
    index_ = 0;
    offset_ = 0;
    start_ = start;
    delivered_ = 0;
    failed_ = false;
    oddByte_ = false;
    lastByte_ = 0;
}

bool SampleReader::readSample(int16_t* out, bool rewind) {
    // Index and count move together even past the end, so that a rewind
    // after failed reads still delivers exactly the words of the buffer.
    if (rewind) {
        count_ += index_;
        index_ = 0;
        return deliver(out);
    }
    return next(out);
}

[[gnu::always_inline]] inline bool SampleReader::next(int16_t* out) {
    if (index_ == 0) {
        // A failing seek (pipe) is ignored: the read goes on in sequence.
        if (file_ != nullptr) (void)fseeko(file_, static_cast<off_t>(start_ + offset_), SEEK_SET);
        const size_t got = file_ != nullptr ? std::fread(buffer_, 1, sizeof(buffer_), file_) : 0;
        if (file_ != nullptr && got < sizeof(buffer_) && std::ferror(file_)) failed_ = true;
        count_ = static_cast<int>(got / 2);
        if (got % 2 != 0) {
            oddByte_ = true;
            lastByte_ = reinterpret_cast<const uint8_t*>(buffer_)[got - 1];
        }
        offset_ += static_cast<int64_t>(sizeof(buffer_));
    }
    return deliver(out);
}

[[gnu::always_inline]] inline bool SampleReader::deliver(int16_t* out) {
    *out = fromFile(buffer_[index_]);
    index_ = index_ + 1 == kWords ? 0 : index_ + 1;
    --count_;
    if (count_ < 0) return false;
    delivered_ += 2;
    return true;
}

int SampleReader::readSamples(int16_t* out, int count) {
    int got = 0;
    while (got < count) {
        // The rest of a buffer read: at once, as next() would deliver it.
        if (index_ != 0 && count_ > 0) {
            const int n = std::min({count - got, count_, kWords - index_});
            for (int i = 0; i < n; ++i) out[got + i] = fromFile(buffer_[index_ + i]);
            index_ = index_ + n == kWords ? 0 : index_ + n;
            count_ -= n;
            delivered_ += 2 * static_cast<int64_t>(n);
            got += n;
            continue;
        }
        if (!next(out + got)) break;
        ++got;
    }
    return got;
}

void OutputWriter::reset(FILE* file, int64_t start) {
    file_ = file;
    position_ = 0;
    offset_ = 0;
    start_ = start;
    failed_ = false;
}

// After a failed write nothing more goes to the file: a later block written
// past the one that failed would leave a hole the sizes count as audio.
void OutputWriter::writeBlock() {
    if (file_ != nullptr && !failed_) {
        (void)fseeko(file_, static_cast<off_t>(start_ + offset_), SEEK_SET);
        for (int i = 0; i < position_; ++i) buffer_[i] = fromFile(buffer_[i]);
        const size_t bytes = 2 * static_cast<size_t>(position_);
        if (std::fwrite(buffer_, 1, bytes, file_) != bytes) failed_ = true;
    }
    offset_ += 2 * static_cast<int64_t>(position_);
    position_ = 0;
}

void OutputWriter::flushOutput() {
    if (position_ > 0) writeBlock();
    if (file_ != nullptr && !failed_ && std::fflush(file_) != 0) failed_ = true;
    position_ = 0;
    offset_ = 0;
}

int64_t streamLength(FILE* file) {
    // A device that positions without a length (/dev/zero reports 0) is a stream.
    struct stat st {};
    if (::fstat(::fileno(file), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) return -1;
    const off_t here = ftello(file);
    if (here < 0 || fseeko(file, 0, SEEK_END) != 0) return -1;
    const off_t end = ftello(file);
    (void)fseeko(file, here, SEEK_SET);
    return end < 0 ? -1 : static_cast<int64_t>(end);
}

int64_t streamStart(FILE* file) {
    const off_t here = ftello(file);
    return here < 0 ? 0 : static_cast<int64_t>(here);
}

}  // namespace brevant
