// Crash messages of thread bodies.
//
// C++ exceptions: run_guarded() runs a body, and an exception escaping it
// becomes the stored last message, formatted with the location text current
// when it was caught and the code a C++ exception carries.  The caller then
// flags the error (flag_error / flag_fatal_error) and ends its thread, after
// settling what the thread held (a framework worker hands back its block).
//
// Fatal signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL) cannot be recovered safely:
// the handler appends one record to the exceptions log, restores the default
// action and re-raises, so the process ends.
#pragma once

#include <cxxabi.h>

#include <cstdint>
#include <string>
#include <utility>

#include "platform/threads/location.h"

namespace brevant {

constexpr uint32_t kCppExceptionCode = 0xE06D7363u;
constexpr uint32_t kAccessViolationCode = 0xC0000005u;
constexpr uint32_t kDivideByZeroCode = 0xC0000094u;
constexpr uint32_t kIllegalInstructionCode = 0xC000001Du;

// Formats the crash message and stores it with set_last_message_text:
//   "<location> (Exception 0x<code> at address 0x<address>). Offset-info: 0x0"
// or, for an access violation,
//   "<location> (Exception 0x<code> at address 0x<address>, read/write=<rw>,
//    r/w location=0x<rwAddress>). Offset-info: 0x0"
// (one line).  Hex digits are lower case.  Allocation-free.  Returns 1.
int format_thread_crash_message(const char* location, uint32_t code, uint64_t address,
                                bool accessViolation = false, int64_t readWrite = 0, uint64_t rwAddress = 0);

// Runs `body`.  True when it returned normally; false when an exception
// escaped it, after the crash message was stored with the text of `location`
// at the time of the catch, code kCppExceptionCode and address 0.  Errors are
// not flagged here: that is the caller's decision.
template <class F>
bool run_guarded(const LocationSlot& location, F&& body) {
    try {
        std::forward<F>(body)();
        return true;
    } catch (abi::__forced_unwind&) {
        throw;  // thread cancellation must unwind to the end
    } catch (...) {
        const char* text = location.load(std::memory_order_relaxed);
        format_thread_crash_message(text != nullptr ? text : "", kCppExceptionCode, 0);
        return false;
    }
}

// The same with the calling thread's active location slot, read at the catch
// (so a slot bound inside the body counts).
template <class F>
bool run_guarded(F&& body) {
    try {
        std::forward<F>(body)();
        return true;
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        format_thread_crash_message(thread_location(), kCppExceptionCode, 0);
        return false;
    }
}

// Full path of the exceptions log: <state_folder()>/Brevant_Exceptions_Log.txt.
std::string exceptions_log_path();

// Appends "Exception in: <message> (NSA)" as one line (after a line "---"
// when it is the process's first record) to the exceptions log: through the
// handlers' descriptor when they are installed, else opened for the record
// (state folder 0700, O_APPEND | O_NOFOLLOW).  Not for audio threads.  False
// when the log could not be written.
bool append_exceptions_log(const char* message);

// Creates the state folder (mode 0700), opens the exceptions log for
// appending (O_APPEND | O_NOFOLLOW | O_NONBLOCK, mode 0600) and installs the
// handlers of SIGSEGV, SIGBUS, SIGFPE and SIGILL on an alternate signal
// stack; also gives the calling thread a signal stack.  Hosts call it once
// at start-up, after any sanitizer runtime has set its own handlers (ours
// replace them).  Later calls change nothing.  False when the log could not
// be opened (the handlers are installed anyway and the process still ends on
// a fault).
//
// Record appended by the handler (one line, after a line "---" when it is
// the process's first):
//   "Exception in: <location> (Exception 0x<code> at address 0x<pc>). Offset-info: 0x0 (NSA)"
// SIGSEGV and SIGBUS give code 0xc0000005 with
//   ", read/write=<0 read, 1 write>, r/w location=0x<fault address>"
// before the closing parenthesis (both 0 for a signal not raised by a
// fault); SIGFPE gives 0xc0000094, SIGILL 0xc000001d.
bool install_fatal_signal_handlers();

// Gives the calling thread an alternate signal stack (so a stack overflow is
// still recorded) unless it has one already.  Thread does this for its
// threads; other threads may call it.  True when the thread has one afterwards.
bool install_signal_stack_for_this_thread();

// Appends `text` as it stands to the exceptions log, after a line "---"
// when it is the process's first record (shared with the fatal-signal
// records): through the handlers' descriptor, else opened for the record;
// to stderr when the log cannot be opened (a symbolic link there, say).  Not
// for signal handlers.  False when the log was not written.
bool append_exceptions_record(const char* text);

// With `argv` (null-terminated, kept by the caller for the process's life):
// a fatal signal's record gets a line "Restarting: YES" and the handler
// replaces the process by /proc/self/exe with `argv` (descriptors closed on
// exec).  Null: the process ends.  Any thread, cheap (an atomic store).
void set_fatal_restart(char* const* argv);

// Removes the stack installed by install_signal_stack_for_this_thread() on
// this thread (a stack installed by someone else is left alone).
void remove_signal_stack_for_this_thread();

}  // namespace brevant
