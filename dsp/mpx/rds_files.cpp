/*
 * Finds file names inside RDS texts, reads those files on a background thread and passes their
 * contents on without making the consumer wait for the disk. want parses a text, keeps its names
 * and starts the thread at the first name found. run then repeats refresh, which merges the names
 * of both texts, reads the files and stores changed results in slots_. take copies slots whose
 * version has moved into the caller's mirror, where find looks them up by name. mutex_ guards
 * names, folder and flags, and is not held during file reads.
 */
#include "dsp/mpx/rds_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "dsp/mpx/rds_markup.h"
#include "platform/env/environment.h"
#include "platform/env/utf16_text.h"

namespace brevant {

// A '/' or '..' anywhere refuses the name, even in a..b. Without the cast, bytes above 127 would
// be negative where char is signed and count as control characters.
bool rdsFileNameAllowed(std::string_view name) {
    if (name.empty() || name.size() > static_cast<size_t>(kRdsFileNameChars)) return false;
    if (name.find('/') != std::string_view::npos || name.find("..") != std::string_view::npos) return false;
    return std::none_of(name.begin(), name.end(), [](char c) { return static_cast<uint8_t>(c) < 32; });
}

// Without a home folder, "rds" in the working folder (as the ini files).
std::string rdsFileFolder() {
    const std::string folder = config_folder();
    return folder.empty() ? std::string("rds") : folder + "/rds";
}

namespace {

// A character as the Windows-1252 byte the typed texts use; '?' for one
// that code page lacks.
char windows1252(uint32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c < 0x100)) return static_cast<char>(c);
    // The codes 0x80 to 0x9F in order, 0 where the code page has no character: 0x2019 stands at
    // index 18 and becomes 0x92.
    static constexpr uint16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                           0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] != 0 && kHigh[i] == c) return static_cast<char>(0x80 + i);
    return '?';
}

// Text saved as UTF-16 (the mark would go on air as two characters and
// every other letter garbled), converted in place.
int32_t utf16ToWindows1252(char* bytes, int32_t n) {
    // A UTF-16 character takes two or four bytes and yields one, so writing does not overtake
    // reading.
    int32_t o = 0;
    for_each_utf16_char(std::string_view(bytes, static_cast<size_t>(n)),
                        [&](uint32_t c) { bytes[o++] = windows1252(c); });
    return o;
}

}  // namespace

// length is set only at the end and stays -1 on failure, so an empty file (0) differs from one
// that could not be read. An allowed name is kept in `out` even when the open fails.
bool rdsReadFile(const std::string& folder, std::string_view name, RdsFileText& out) {
    out.name.fill(0);
    out.bytes.fill(0);
    out.length = -1;
    if (!rdsFileNameAllowed(name)) return false;
    std::memcpy(out.name.data(), name.data(), name.size());
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
    // No following of links, and no wait for a writer on a FIFO.
    const int fd = ::openat(dir, out.name.data(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    ::close(dir);
    if (fd < 0) return false;
    struct stat st {};
    // Asked of the open descriptor, so the answer concerns the very file that is read next. A FIFO
    // that opened without waiting is turned away here.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    int32_t n = 0;
    // A read may return less than asked for, and one interrupted by a signal is repeated. Content
    // beyond kRdsFileBytes stays unread.
    while (n < kRdsFileBytes) {
        const ssize_t got = ::read(fd, out.bytes.data() + n, static_cast<size_t>(kRdsFileBytes - n));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        n += static_cast<int32_t>(got);
    }
    ::close(fd);
    // A UTF-8 byte-order mark (as editors put before the text) goes not on air.
    if (n >= 3 && std::memcmp(out.bytes.data(), "\xEF\xBB\xBF", 3) == 0) {
        std::memmove(out.bytes.data(), out.bytes.data() + 3, static_cast<size_t>(n - 3));
        n -= 3;
        // Clears the old bytes the move left behind the new end, so that everything past the
        // length is 0 again.
        std::fill(out.bytes.begin() + n, out.bytes.end(), 0);
    }
    if (starts_utf16(std::string_view(out.bytes.data(), static_cast<size_t>(n)))) {
        n = utf16ToWindows1252(out.bytes.data(), n);
        std::fill(out.bytes.begin() + n, out.bytes.end(), 0);
    }
    out.length = n;
    return true;
}

// Collects distinct names in order of appearance, packed from slot 0, and leaves the remaining
// slots empty. Each branch leaves p on the last character it consumed, and the loop's own step
// moves on from there.
int rdsFileNames(const char* text, std::array<std::array<char, kRdsFileNameChars + 1>, kRdsFileSlots>& names,
                 bool radioText) {
    for (auto& n : names) n.fill(0);
    int count = 0;
    if (!text) return 0;
    const size_t end = strnlen(text, static_cast<size_t>(kRdsFileBytes));
    bool tagOpen = false;
    // Each command takes the characters the expander takes for it.
    for (size_t p = 0; p + 1 < end; ++p) {
        // An item ends at '/', and with it a tag the expander had open.
        if (text[p] == '/') tagOpen = false;
        if (text[p] != '\\') continue;
        const char k = text[++p];
        if (k == 'T' || k == 't' || k == 'D' || k == 'd') {
            size_t q = p + 1;  // [0] digits, then the field
            if (q < end && text[q] == '0') ++q;
            while (q < end && text[q] >= '0' && text[q] <= '9') ++q;
            // The field character is consumed whatever it is: in \T5\F the second backslash is the
            // field and starts no file command.
            p = q;
            continue;
        }
        if (k == '+' && radioText && !tagOpen) {
            // With fewer than two characters after the '+' neither a type nor a later file command
            // can fit, so the scan ends.
            if (end - p < 3) break;
            const int type = rdsTagType(text[p + 1], text[p + 2]);
            // A type out of range opens no tag, but its two characters are still consumed.
            tagOpen = type >= 0 && type < kRdsRtPlusSlots;
            p += 2;
            continue;
        }
        if (k == '-' && tagOpen) {
            tagOpen = false;
            continue;
        }
        const bool track = k == 'W' || k == 'w';
        if (k != 'F' && k != 'f' && k != 'R' && k != 'r' && !track) continue;
        size_t q = p + 1;
        // F and R may have a D before the quote, as in \FD"name"; W may not.
        if (!track && q < end && text[q] == 'D') ++q;
        if (q >= end || text[q] != '"') {
            p = q;  // the character after the command goes with it
            continue;
        }
        const char* close = static_cast<const char*>(std::memchr(text + q + 1, '"', end - q - 1));
        if (!close) break;
        // Jumping to the closing quote keeps a '/' or a backslash inside the quotes from being
        // read as an item end or a command.
        p = static_cast<size_t>(close - text);
        if (track) continue;  // a track text, no file
        const std::string_view name(text + q + 1, p - q - 1);
        if (!rdsFileNameAllowed(name)) continue;
        bool known = false;
        for (int i = 0; i < count; ++i)
            known = known || name == std::string_view(names[static_cast<size_t>(i)].data());
        if (known || count >= kRdsFileSlots) continue;
        std::memcpy(names[static_cast<size_t>(count++)].data(), name.data(), name.size());
    }
    return count;
}

// `name` need not be terminated; the test for 0 at position n makes the match exact, so ab does
// not find abc. The result points into this mirror, and a later take can change it.
const RdsFileText* RdsFileMirror::find(const char* name, size_t n) const {
    if (n == 0 || n > static_cast<size_t>(kRdsFileNameChars)) return nullptr;
    for (const RdsFileText& t : texts)
        if (t.length >= 0 && t.name[n] == 0 && std::memcmp(t.name.data(), name, n) == 0) return &t;
    return nullptr;
}

RdsFiles::RdsFiles(std::string folder) : folder_(std::move(folder)) {}

// stop_ is set under the lock so that run cannot miss it between its test and its sleep. The lock
// is released before the join because run needs it to leave the wait.
RdsFiles::~RdsFiles() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (reader_.joinable()) reader_.join();
}

void RdsFiles::setFolder(std::string folder) {
    std::lock_guard<std::mutex> lock(mutex_);
    folder_ = std::move(folder);
    wakeUp_ = true;
    wake_.notify_all();
}

void RdsFiles::want(int source, const char* text) {
    if (source < 0 || source > 1) return;
    Names names;
    const int count = rdsFileNames(text, names, source == 1);
    std::lock_guard<std::mutex> lock(mutex_);
    names_[static_cast<size_t>(source)] = names;
    // The new thread first waits for the lock held here. Without names no thread is started, but
    // the emptied list is still stored, so a running reader drops the old files.
    if (count > 0 && !reader_.joinable() && !stop_) reader_.start("RDS files", [this] { run(); });
    wakeUp_ = true;
    wake_.notify_all();
}

bool RdsFiles::readerRunning() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return reader_.joinable();
}

void RdsFiles::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
        // refresh takes mutex_ itself and would deadlock if it were still held. A want arriving
        // meanwhile leaves wakeUp_ set, so the wait below returns at once.
        lock.unlock();
        refresh();
        lock.lock();
        wake_.wait_for(lock, std::chrono::milliseconds(kRereadMs), [this] { return stop_ || wakeUp_; });
        wakeUp_ = false;
    }
}

void RdsFiles::refresh() {
    std::lock_guard<std::mutex> serial(refreshMutex_);
    Names wanted{};
    std::string folder;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        folder = folder_;
        int n = 0;
        for (const Names& source : names_) {
            for (const auto& name : source) {
                // PS names come first, so RadioText names are the ones dropped when slots run out.
                // PS files a, b and RadioText files b, c give a, b, c.
                if (name[0] == 0 || n >= kRdsFileSlots) continue;
                bool known = false;
                for (int i = 0; i < n; ++i)
                    known = known || std::strcmp(wanted[static_cast<size_t>(i)].data(), name.data()) == 0;
                if (!known) wanted[static_cast<size_t>(n++)] = name;
            }
        }
    }
    RdsFileText t;
    for (size_t i = 0; i < slots_.size(); ++i) {
        if (wanted[i][0] != 0) {
            rdsReadFile(folder, wanted[i].data(), t);
        } else {
            t.name.fill(0);
            t.bytes.fill(0);
            t.length = -1;
        }
        RdsFileText& last = published_[i];
        // An unchanged file is not stored again, so its version stands still and take copies
        // nothing.
        if (t.length == last.length && t.name == last.name && t.bytes == last.bytes) continue;
        last = t;
        slots_[i].store(t);
    }
    passes_.fetch_add(1, std::memory_order_release);
}

bool RdsFiles::take(RdsFileMirror& mirror) const {
    bool taken = false;
    for (size_t i = 0; i < slots_.size(); ++i) {
        // The version is read before the text: if a store falls in between, the mirror keeps the
        // older number and the next take copies again. A failed tryLoad records no version, so it
        // is retried too.
        const uint32_t v = slots_[i].version();
        if (v == mirror.versions[i]) continue;
        if (!slots_[i].tryLoad(mirror.texts[i])) continue;
        mirror.versions[i] = v;
        taken = true;
    }
    return taken;
}

}  // namespace brevant
