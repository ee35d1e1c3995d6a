// Failed internal checks: recorded, counted and logged, never fatal.
#pragma once

#include <cstdint>
#include <string>

namespace brevant {

// When `condition` is false: stores `text` (a constant text) as the last
// message, sets the pending flag, counts the error and queues the line
// "Velmor Brevant: ASSERT failed: <text>" for the assertion log.  Lock-free and
// allocation-free, so audio threads may call it; the log writer thread does
// the file I/O.  The error is counted even when the log cannot be written.
void assertLog(bool condition, const char* text);

// Starts the background writer of the assertion log (idempotent).  Hosts call
// it at start-up, before any audio thread runs; `init_fft` calls it too.
// When the system refuses the thread, flush_logs writes the lines itself.
void start_log_writer();

// Waits until every queued line has been written (or dropped because the
// file cannot be opened).  For shutdown and tests.
void flush_logs();

// Full path of the assertion log file.
std::string assert_log_path();

// Lines that could not be written (queue full or file not writable).
int64_t assert_log_dropped();

// Tests point the log at another folder; empty = the default state folder.
void set_log_folder_for_tests(const std::string& folder);

}  // namespace brevant
