// Text files that the PS and RadioText markup names ("\F" and "\R"): plain
// names in the station's RDS folder, read on a thread of their own into
// published copies.  The generating worker only takes the copies (bounded
// tries, nothing allocated, no file touched), so a missing, slow or hostile
// file never holds up a block.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/threads/seqlock.h"
#include "platform/threads/thread.h"

namespace brevant {

inline constexpr int kRdsFileSlots = 8;
inline constexpr int kRdsFileNameChars = 255;
inline constexpr int kRdsFileBytes = 8191;  // the longest item text

// One file as read: its name (empty: slot unused) and its first bytes;
// length -1 when it was refused or could not be read.
struct RdsFileText {
    std::array<char, kRdsFileNameChars + 1> name{};
    int32_t length = -1;
    std::array<char, kRdsFileBytes + 1> bytes{};
};

// A name the folder may be asked for: 1..255 characters, none below 32, no
// '/' and no "..".
bool rdsFileNameAllowed(std::string_view name);

// ${XDG_CONFIG_HOME:-$HOME/.config}/brevant/rds
std::string rdsFileFolder();

// Reads `name` of `folder` into `out` (name set, at most kRdsFileBytes
// bytes, a leading UTF-8 byte-order mark dropped, UTF-16 with its mark
// turned into Windows-1252 bytes).  Refused (false, length
// -1): names not allowed, symbolic links, anything but a regular file.
// Never waits on a FIFO or device.
bool rdsReadFile(const std::string& folder, std::string_view name, RdsFileText& out);

// The file names a markup text refers to with "\F" or "\R" (allowed names
// only, each once, at most kRdsFileSlots), read as the expander reads the
// text (`radioText`: its RT+ tags).  Returns the count.
int rdsFileNames(const char* text, std::array<std::array<char, kRdsFileNameChars + 1>, kRdsFileSlots>& names,
                 bool radioText = false);

// The generating worker's copies of the published files.
struct RdsFileMirror {
    std::array<RdsFileText, kRdsFileSlots> texts{};
    std::array<uint32_t, kRdsFileSlots> versions{};

    // The copy of `name` (n characters), null when none was read.
    const RdsFileText* find(const char* name, size_t n) const;
};

class RdsFiles {
public:
    static constexpr int kRereadMs = 1000;  // a changed file is published within this

    explicit RdsFiles(std::string folder = rdsFileFolder());
    ~RdsFiles();  // stops the reader
    RdsFiles(const RdsFiles&) = delete;
    RdsFiles& operator=(const RdsFiles&) = delete;

    // Setter threads: the files the text of `source` (0 PS, 1 RadioText)
    // names.  The reader starts with the first name and reads at once.
    void want(int source, const char* text);
    void setFolder(std::string folder);
    // Reads every wanted file and publishes what changed (the reader's pass;
    // any control thread may run it).
    void refresh();
    // Worker: changed copies into `mirror`; true when one was taken.
    bool take(RdsFileMirror& mirror) const;
    bool readerRunning() const;
    // Passes of refresh() so far.
    int64_t passes() const { return passes_.load(std::memory_order_acquire); }

private:
    using Names = std::array<std::array<char, kRdsFileNameChars + 1>, kRdsFileSlots>;
    void run();

    std::array<SeqLock<RdsFileText>, kRdsFileSlots> slots_;
    mutable std::mutex mutex_;  // names, folder and the reader's start and stop (never the worker)
    std::condition_variable wake_;
    std::string folder_;
    std::array<Names, 2> names_{};
    bool wakeUp_ = false;
    bool stop_ = false;
    Thread reader_;
    std::mutex refreshMutex_;                             // one refresh() at a time
    std::array<RdsFileText, kRdsFileSlots> published_{};  // what refresh() last stored
    std::atomic<int64_t> passes_{0};
};

}  // namespace brevant
