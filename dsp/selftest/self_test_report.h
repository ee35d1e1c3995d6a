// The self test's report: the checker appends its text, the sender marks
// the end of each program row, and a thread of its own ("SelfTest report")
// writes the text up to each mark into
// FOLDER/SelfTest_YYYY-MM-DD_HH-MM.txt (an empty folder: the state folder).
//
// Threads: append/begin on one producer at a time (the checker), flush on
// any thread; neither waits, locks or allocates: the text goes through a
// byte ring the writer drains.  setFolder on a control thread.  A report
// that cannot be written stores one error and keeps its text for the next
// flush.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/threads/thread.h"

namespace brevant {

class SelfTestReport {
public:
    static constexpr int kRingBytes = 1 << 20;
    static constexpr int kPollMs = 20;

    // `startThread` false: the thread starts with start(), or the owner
    // calls writePending itself (tests).
    explicit SelfTestReport(bool startThread = true);
    ~SelfTestReport();
    SelfTestReport(const SelfTestReport&) = delete;
    SelfTestReport& operator=(const SelfTestReport&) = delete;

    // ---- producer (the checker) ------------------------------------------
    // Starts a new report: the pending text is dropped, the writer names the
    // file and its heading with the local time of when it takes the request.
    void begin();
    // Text past the ring's room is dropped (counted).
    void append(const char* text);

    // ---- any thread ----------------------------------------------------------
    // The text appended so far goes to the file at the writer's next pass.
    void flush();

    // ---- control thread ------------------------------------------------------
    void setFolder(const std::string& folder);
    // Starts the writer's thread unless it runs; false when refused.
    bool start();
    // Writer's thread (or the owner's without one): takes what was appended
    // and writes what was flushed.  Returns true when it wrote to the file.
    bool writePending();
    // The writer's state, for checks.
    std::string path() const;
    std::string pending() const;
    int64_t droppedBytes() const { return dropped_.load(std::memory_order_relaxed); }
    int64_t errors() const { return errors_.load(std::memory_order_relaxed); }
    int64_t writes() const { return writes_.load(std::memory_order_relaxed); }

private:
    void push(const char* bytes, size_t n);
    void startReport();
    bool writeFile(const std::string& text);

    std::vector<char> ring_;
    std::atomic<uint64_t> head_{0};       // producer
    std::atomic<uint64_t> tail_{0};       // writer
    std::atomic<uint64_t> flushMark_{0};  // head at the last flush
    std::atomic<uint64_t> flushes_{0};
    std::atomic<int64_t> dropped_{0}, errors_{0}, writes_{0};

    mutable std::mutex writerMutex_;  // the writer's side only
    std::string folder_, path_, pending_, failedPath_;
    // pending_: headerBytes_ of heading, then ringBytes_ from the ring,
    // the first of them at ring position pendingBase_.
    size_t headerBytes_ = 0, ringBytes_ = 0;
    uint64_t pendingBase_ = 0;
    uint64_t handledFlushes_ = 0;  // flushes the writer took

    std::atomic<bool> stop_{false};
    Thread thread_;
};

}  // namespace brevant
