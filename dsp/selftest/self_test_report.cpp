/*
 * Carries text from a producer to a file through a byte ring, so the producer only copies bytes
 * and moves an atomic index. writePending, run by the polling thread or by the owner, drains the
 * ring into pending_ and touches the file only when the flush counter has changed. The begin byte
 * travels in the same ring, so a new report starts at its exact place in the text. head_ belongs
 * to the producer and tail_ to the writer, while writerMutex_ guards the strings and byte counts.
 */
#include "dsp/selftest/self_test_report.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include "platform/env/environment.h"
#include "platform/log/error_state.h"

namespace brevant {

namespace {

// Marks the start of a report in the ring (never in the checker's text).
constexpr char kBeginMark = '\x01';

}  // namespace

SelfTestReport::SelfTestReport(bool startThread) : ring_(kRingBytes) {
    if (startThread) (void)start();
}

bool SelfTestReport::start() {
    if (thread_.joinable()) return true;
    return thread_.start(
        "SelfTest report",
        [this] {
            while (!stop_.load(std::memory_order_acquire)) {
                (void)writePending();
                std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
            }
            (void)writePending();
        },
        ThreadPriority::Normal, 256 * 1024);
}

// The thread makes one last pass after it sees stop_, so text flushed before the stop still gets
// its write attempt.
SelfTestReport::~SelfTestReport() {
    stop_.store(true, std::memory_order_release);
    if (thread_.joinable()) thread_.join();
}

void SelfTestReport::push(const char* bytes, size_t n) {
    const uint64_t head = head_.load(std::memory_order_relaxed);
    const uint64_t tail = tail_.load(std::memory_order_acquire);
    // A text goes in whole or not at all; the indices count up without wrapping to the ring size,
    // so head - tail is the number of bytes in use.
    if (head + n - tail > ring_.size()) {
        dropped_.fetch_add(static_cast<int64_t>(n), std::memory_order_relaxed);
        return;
    }
    for (size_t i = 0; i < n; ++i) ring_[(head + i) % ring_.size()] = bytes[i];
    // The release store comes after the copy, so a writer that sees the new head also sees the
    // bytes.
    head_.store(head + n, std::memory_order_release);
}

void SelfTestReport::begin() {
    push(&kBeginMark, 1);
}

void SelfTestReport::append(const char* text) {
    push(text, std::strlen(text));
}

void SelfTestReport::flush() {
    // The mark must be stored before the counter rises: the writer reads them in the opposite
    // order and so finds a mark at least as new as the flush it handles.
    flushMark_.store(head_.load(std::memory_order_acquire), std::memory_order_release);
    flushes_.fetch_add(1, std::memory_order_acq_rel);
}

// Takes effect on the file name at the next startReport. The call can wait for a file write, since
// writePending holds the same lock throughout.
void SelfTestReport::setFolder(const std::string& folder) {
    const std::lock_guard<std::mutex> lock(writerMutex_);
    folder_ = folder;
}

std::string SelfTestReport::path() const {
    const std::lock_guard<std::mutex> lock(writerMutex_);
    return path_;
}

std::string SelfTestReport::pending() const {
    const std::lock_guard<std::mutex> lock(writerMutex_);
    return pending_;
}

// Replaces pending_, so unwritten text of the previous report is lost. Names resolve to the
// minute; two reports begun in one minute in the same folder share a file, and the second is
// appended.
void SelfTestReport::startReport() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    (void)localtime_r(&now, &t);
    const std::string folder = folder_.empty() ? state_folder() : folder_;
    char name[96];
    std::snprintf(name, sizeof name, "SelfTest_%04d-%02d-%02d_%02d-%02d.txt", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min);
    path_ = folder + (!folder.empty() && folder.back() == '/' ? "" : "/") + name;
    char date[64];
    std::snprintf(date, sizeof date, "%04d/%02d/%02d %02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min);
    pending_ = std::string("Velmor Brevant 1.0 Automatic Self Test ") + date + "\n" + std::string(64, '=');
}

bool SelfTestReport::writeFile(const std::string& text) {
    const std::string folder = path_.substr(0, path_.rfind('/'));
    // Only the state folder is made; a chosen folder must exist.
    if (folder_.empty()) (void)make_private_folder(folder);
    bool ok = false;
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        ok = done == text.size();
        // close stands first in the condition so the descriptor is released even after a short
        // write.
        ok = ::close(fd) == 0 && ok;
    }
    if (ok) {
        // Forgetting the failed path lets a later failure of the same report raise an error again.
        failedPath_.clear();
        return true;
    }
    // One error per report that cannot be written, not one per row.
    if (failedPath_ != path_) {
        failedPath_ = path_;
        const std::string message = "Self test report not written: " + path_.substr(0, 200);
        set_last_message_text(message.c_str());
        flag_error();
        errors_.fetch_add(1, std::memory_order_relaxed);
    }
    return false;
}

bool SelfTestReport::writePending() {
    const std::lock_guard<std::mutex> lock(writerMutex_);
    const uint64_t flushes = flushes_.load(std::memory_order_acquire);
    const uint64_t head = head_.load(std::memory_order_acquire);
    // A flush may land after head was read; the clamp keeps the mark within the bytes drained in
    // this pass.
    const uint64_t mark = std::min(flushMark_.load(std::memory_order_acquire), head);
    uint64_t tail = tail_.load(std::memory_order_relaxed);
    for (; tail < head; ++tail) {
        const char c = ring_[tail % ring_.size()];
        if (c == kBeginMark) {
            startReport();
            headerBytes_ = pending_.size();
            ringBytes_ = 0;
            pendingBase_ = tail + 1;
        } else {
            pending_.push_back(c);
            ++ringBytes_;
        }
    }
    tail_.store(tail, std::memory_order_release);
    if (flushes == handledFlushes_) return false;
    // Taken before the write, so a failed write is retried at the next flush and not at every
    // poll.
    handledFlushes_ = flushes;
    if (path_.empty()) return false;
    // The heading and what was appended before the flush.
    const size_t ringPart =
        mark > pendingBase_ ? static_cast<size_t>(std::min<uint64_t>(mark - pendingBase_, ringBytes_)) : 0;
    // With the begin byte at position 0, pendingBase_ is 1. Ten bytes, a flush (mark 11) and five
    // more bytes give ringPart 10; the last five stay pending and pendingBase_ becomes 11.
    const size_t upTo = headerBytes_ + ringPart;
    if (upTo == 0 || !writeFile(pending_.substr(0, upTo))) return false;
    pending_.erase(0, upTo);
    headerBytes_ = 0;
    ringBytes_ -= ringPart;
    pendingBase_ += ringPart;
    writes_.fetch_add(1, std::memory_order_relaxed);
    return true;
}

}  // namespace brevant
