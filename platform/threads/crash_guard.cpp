#include "platform/threads/crash_guard.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/env/environment.h"
#include "platform/log/error_state.h"

namespace brevant {

int format_thread_crash_message(const char* location, uint32_t code, uint64_t address, bool accessViolation,
                                int64_t readWrite, uint64_t rwAddress) {
    if (location == nullptr) {
        location = "";
    }
    char text[1024];  // set_last_message_text keeps 1,023 characters
    if (accessViolation) {
        std::snprintf(text, sizeof(text),
                      "%s (Exception 0x%x at address 0x%llx, read/write=%lld, r/w location=0x%llx). "
                      "Offset-info: 0x%llx",
                      location, static_cast<unsigned>(code), static_cast<unsigned long long>(address),
                      static_cast<long long>(readWrite), static_cast<unsigned long long>(rwAddress), 0ull);
    } else {
        std::snprintf(text, sizeof(text), "%s (Exception 0x%x at address 0x%llx). Offset-info: 0x%llx",
                      location, static_cast<unsigned>(code), static_cast<unsigned long long>(address), 0ull);
    }
    set_last_message_text(text);
    return 1;
}

std::string exceptions_log_path() {
    return state_folder() + "/Brevant_Exceptions_Log.txt";
}

// ---------------------------------------------------------------------------
// Fatal signals.  Everything the handler touches is set up at install time;
// the handler itself only reads atomics and TLS, formats into a stack buffer
// and calls write(2), sigaction(2) and raise(3).

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr size_t kSignalStackBytes = 64 * 1024;

std::atomic<int> gLogFd{-1};
// The process's first record is preceded by a "---" line.
std::atomic<bool> gFirstRecord{true};
// The argument vector a fatal signal restarts the process with (null: none).
std::atomic<char* const*> gRestartArgv{nullptr};
std::mutex gInstallMutex;
bool gInstalled = false;

// The mapping this code installed as the thread's signal stack (guard page
// included), so remove only undoes our own.
thread_local void* tSignalStack = nullptr;
thread_local size_t tSignalStackMapped = 0;

// Builds a line in a fixed buffer; async-signal-safe.
class SignalLine {
public:
    void text(const char* s) {
        for (int n = 0; s != nullptr && *s != '\0' && n < 512; ++s, ++n) {
            put(*s);
        }
    }
    void hex(uint64_t value) {
        char digits[16];
        int n = 0;
        do {
            digits[n++] = "0123456789abcdef"[value & 0xF];
            value >>= 4;
        } while (value != 0);
        while (n > 0) {
            put(digits[--n]);
        }
    }
    void dec(int64_t value) {
        uint64_t magnitude = static_cast<uint64_t>(value);
        if (value < 0) {
            put('-');
            magnitude = ~magnitude + 1;
        }
        char digits[20];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        while (n > 0) {
            put(digits[--n]);
        }
    }
    void write_to(int fd) const {
        size_t done = 0;
        while (done < size_) {
            const ssize_t n = ::write(fd, buffer_ + done, size_ - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                return;
            }
        }
    }

private:
    void put(char c) {
        if (size_ < sizeof(buffer_)) {
            buffer_[size_++] = c;
        }
    }
    char buffer_[768];
    size_t size_ = 0;
};

uint64_t instruction_address(const void* context) {
    if (context == nullptr) {
        return 0;
    }
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
    return static_cast<uint32_t>(uc->uc_mcontext.gregs[REG_EIP]);
#else
    (void)uc;
    return 0;
#endif
}

// 1 = write, 0 = read: bit 1 of the x86 page-fault error code.
int64_t fault_was_write(const void* context) {
#if defined(__x86_64__) || defined(__i386__)
    if (context != nullptr) {
        const auto* uc = static_cast<const ucontext_t*>(context);
        return (static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_ERR]) & 2u) != 0 ? 1 : 0;
    }
#else
    (void)context;
#endif
    return 0;
}

void fatal_signal_handler(int sig, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    // si_code > 0: raised by the kernel for a fault, so si_addr and the
    // context's error code mean something.
    const bool fault = info != nullptr && info->si_code > 0;

    SignalLine line;
    if (gFirstRecord.exchange(false)) {
        line.text("---\n");
    }
    line.text("Exception in: ");
    line.text(thread_location());
    line.text(" (Exception 0x");
    switch (sig) {
        case SIGFPE:
            line.hex(kDivideByZeroCode);
            break;
        case SIGILL:
            line.hex(kIllegalInstructionCode);
            break;
        default:
            line.hex(kAccessViolationCode);
            break;
    }
    line.text(" at address 0x");
    line.hex(instruction_address(context));
    if (sig == SIGSEGV || sig == SIGBUS) {
        line.text(", read/write=");
        line.dec(fault && sig == SIGSEGV ? fault_was_write(context) : 0);
        line.text(", r/w location=0x");
        line.hex(fault ? static_cast<uint64_t>(reinterpret_cast<uintptr_t>(info->si_addr)) : 0);
    }
    line.text("). Offset-info: 0x0 (NSA)\n");
    char* const* restart = gRestartArgv.load(std::memory_order_acquire);
    if (restart != nullptr) line.text("Restarting: YES\n");

    const int fd = gLogFd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        line.write_to(fd);
    }
    if (restart != nullptr) {
        // The new image starts with no inherited descriptor and no blocked
        // signal.
        syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execve("/proc/self/exe", restart, environ);
    }

    // Default action, then deliver again: a re-raised signal is pending until
    // this handler returns; a fault repeats when the instruction restarts.
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    raise(sig);
    errno = savedErrno;
}

}  // namespace

bool install_signal_stack_for_this_thread() {
    stack_t current = {};
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) {
        return true;  // ours or someone else's (a sanitizer runtime's)
    }
    const long page = sysconf(_SC_PAGESIZE);
    const size_t guard = page > 0 ? static_cast<size_t>(page) : 4096;
    size_t bytes = kSignalStackBytes;
    const long minimum = sysconf(_SC_MINSIGSTKSZ);
    if (minimum > 0 && static_cast<size_t>(minimum) * 4 > bytes) {
        bytes = static_cast<size_t>(minimum) * 4;
    }
    bytes = (bytes + guard - 1) / guard * guard;
    void* mapped = mmap(nullptr, bytes + guard, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        return false;
    }
    mprotect(mapped, guard, PROT_NONE);  // the stack grows down onto this page
    stack_t ss = {};
    ss.ss_sp = static_cast<char*>(mapped) + guard;
    ss.ss_size = bytes;
    ss.ss_flags = 0;
    if (sigaltstack(&ss, nullptr) != 0) {
        munmap(mapped, bytes + guard);
        return false;
    }
    tSignalStack = mapped;
    tSignalStackMapped = bytes + guard;
    return true;
}

void remove_signal_stack_for_this_thread() {
    if (tSignalStack == nullptr) {
        return;
    }
    stack_t current = {};
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_ONSTACK) != 0) {
        return;  // running on it
    }
    stack_t off = {};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    munmap(tSignalStack, tSignalStackMapped);
    tSignalStack = nullptr;
    tSignalStackMapped = 0;
}

void set_fatal_restart(char* const* argv) {
    gRestartArgv.store(argv, std::memory_order_release);
}

bool install_fatal_signal_handlers() {
    std::lock_guard<std::mutex> lock(gInstallMutex);
    install_signal_stack_for_this_thread();
    if (gInstalled) {
        return gLogFd.load() >= 0;
    }
    const std::string folder = state_folder();
    if (make_private_folder(folder)) {
        const std::string path = exceptions_log_path();
        // Non-blocking: a pipe there with nobody reading it fails the open
        // instead of holding up the start, and the handler never waits.
        const int fd =
            ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        gLogFd.store(fd);
    }
    struct sigaction action = {};
    action.sa_sigaction = fatal_signal_handler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int sig : kFatalSignals) {
        sigaddset(&action.sa_mask, sig);
    }
    for (int sig : kFatalSignals) {
        sigaction(sig, &action, nullptr);
    }
    gInstalled = true;
    return gLogFd.load() >= 0;
}

bool append_exceptions_record(const char* text) {
    const std::lock_guard<std::mutex> lock(gInstallMutex);
    int fd = gLogFd.load();
    bool own = false;
    if (fd < 0 && make_private_folder(state_folder())) {
        fd = ::open(exceptions_log_path().c_str(),
                    O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        own = fd >= 0;
    }
    std::string record;
    if (fd >= 0 && gFirstRecord.exchange(false)) record = "---\n";
    record += text != nullptr ? text : "";
    const int out = fd >= 0 ? fd : STDERR_FILENO;
    size_t done = 0;
    while (done < record.size()) {
        const ssize_t n = ::write(out, record.data() + done, record.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    if (own) ::close(fd);
    return fd >= 0 && done == record.size();
}

bool append_exceptions_log(const char* message) {
    std::string record = "Exception in: ";
    record += message != nullptr ? message : "";
    record += " (NSA)\n";
    return append_exceptions_record(record.c_str());
}

}  // namespace brevant
