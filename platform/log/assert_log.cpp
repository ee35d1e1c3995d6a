#include "platform/log/assert_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/env/environment.h"
#include "platform/log/error_state.h"

namespace brevant {

namespace {

constexpr const char* kAssertPrefix = "Velmor Brevant: ASSERT failed: ";
constexpr const char* kAssertFileName = "log";

// Bounded multi-producer queue of constant texts (Vyukov's cell sequence
// scheme): producers never block and never allocate.
class TextQueue {
public:
    static constexpr size_t kCells = 1024;

    TextQueue() {
        for (size_t i = 0; i < kCells; ++i) cells_[i].seq.store(i, std::memory_order_relaxed);
    }

    bool push(const char* text) {
        size_t pos = tail_.load(std::memory_order_relaxed);
        for (;;) {
            Cell& c = cells_[pos % kCells];
            const size_t seq = c.seq.load(std::memory_order_acquire);
            const intptr_t diff = static_cast<intptr_t>(seq) - static_cast<intptr_t>(pos);
            if (diff == 0) {
                if (tail_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                    c.text.store(text, std::memory_order_relaxed);
                    c.seq.store(pos + 1, std::memory_order_release);
                    return true;
                }
            } else if (diff < 0) {
                return false;  // full
            } else {
                pos = tail_.load(std::memory_order_relaxed);
            }
        }
    }

    // Single consumer: the writer thread.
    const char* pop() {
        Cell& c = cells_[head_ % kCells];
        const size_t seq = c.seq.load(std::memory_order_acquire);
        if (seq != head_ + 1) return nullptr;
        const char* text = c.text.load(std::memory_order_relaxed);
        c.seq.store(head_ + kCells, std::memory_order_release);
        ++head_;
        return text;
    }

private:
    struct Cell {
        std::atomic<size_t> seq;
        std::atomic<const char*> text;
    };
    std::array<Cell, kCells> cells_;
    std::atomic<size_t> tail_{0};
    size_t head_ = 0;
};

// A line cut short (a full disk, a file-size limit) is cut off again, so
// the next line starts on a line of its own; not when the file has grown
// past it since (another process writing the log).
void take_back(int fd, ssize_t written) {
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    struct stat st {};
    if (end >= written && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == end)
        (void)::ftruncate(fd, end - written);
}

struct AssertLog {
    TextQueue queue;
    std::atomic<int64_t> queued{0};   // lines accepted by the queue
    std::atomic<int64_t> handled{0};  // lines written or dropped by the writer
    std::atomic<int64_t> dropped{0};

    std::once_flag started;
    std::atomic<bool> writerRunning{false};
    std::mutex inlineWriter;  // the single consumer while no writer thread runs
    std::mutex mutex;         // guards folder, the wake-up and flush waits
    std::condition_variable wake;
    std::condition_variable done;
    std::string folder;  // empty: the state folder

    std::string path_locked() const {
        const std::string dir = folder.empty() ? state_folder() : folder;
        return dir.empty() ? std::string() : dir + "/" + kAssertFileName;
    }

    void write_batch() {
        const char* text = queue.pop();
        if (!text) return;
        std::string dir, path;
        {
            std::lock_guard<std::mutex> lock(mutex);
            dir = folder.empty() ? state_folder() : folder;
            path = path_locked();
        }
        int fd = -1;
        // Non-blocking: a pipe there with nobody reading it (or a full one)
        // drops the lines instead of holding the writer and every flush.
        if (!path.empty() && make_private_folder(dir))
            fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                        0600);
        int64_t n = 0;
        for (; text; text = queue.pop(), ++n) {
            if (fd < 0) {
                dropped.fetch_add(1, std::memory_order_relaxed);
                continue;
            }
            std::string line = kAssertPrefix;
            line += text;
            line += '\n';
            const ssize_t written = ::write(fd, line.data(), line.size());
            if (written != static_cast<ssize_t>(line.size())) {
                dropped.fetch_add(1, std::memory_order_relaxed);
                if (written > 0) take_back(fd, written);
            }
        }
        if (fd >= 0) ::close(fd);
        handled.fetch_add(n, std::memory_order_release);
    }

    [[noreturn]] void run() {
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait_for(lock, std::chrono::milliseconds(50));
            }
            write_batch();
            std::lock_guard<std::mutex> lock(mutex);
            done.notify_all();
        }
    }
};

// Never destroyed: audio threads may still report while the process exits.
AssertLog& the_log() {
    static AssertLog* log = new AssertLog;
    return *log;
}

}  // namespace

void assertLog(bool condition, const char* text) {
    if (condition) return;
    if (!text) text = "";
    AssertLog& log = the_log();
    set_last_message(text);
    flag_error();
    if (log.queue.push(text))
        log.queued.fetch_add(1, std::memory_order_release);
    else
        log.dropped.fetch_add(1, std::memory_order_relaxed);
}

void start_log_writer() {
    AssertLog& log = the_log();
    std::call_once(log.started, [&log] {
        try {
            std::thread([&log] { log.run(); }).detach();
            log.writerRunning.store(true, std::memory_order_release);
        } catch (const std::exception&) {
            // No thread to be had (a task limit): the flushes write the lines.
        }
        std::atexit(flush_logs);
    });
}

void flush_logs() {
    start_log_writer();
    AssertLog& log = the_log();
    if (!log.writerRunning.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(log.inlineWriter);
        log.write_batch();
        return;
    }
    const int64_t target = log.queued.load(std::memory_order_acquire);
    std::unique_lock<std::mutex> lock(log.mutex);
    while (log.handled.load(std::memory_order_acquire) < target) {
        log.wake.notify_one();
        log.done.wait_for(lock, std::chrono::milliseconds(20));
    }
}

std::string assert_log_path() {
    AssertLog& log = the_log();
    std::lock_guard<std::mutex> lock(log.mutex);
    return log.path_locked();
}

int64_t assert_log_dropped() {
    return the_log().dropped.load(std::memory_order_relaxed);
}

void set_log_folder_for_tests(const std::string& folder) {
    AssertLog& log = the_log();
    std::lock_guard<std::mutex> lock(log.mutex);
    log.folder = folder;
}

}  // namespace brevant
