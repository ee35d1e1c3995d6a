// Process-wide error state of the engine: the last message shown to the user,
// its pending flag, the error counter and the cannot-proceed flag.  Written
// without locks from any thread (audio threads included); the user interface
// reads the message when `messagePending` is set.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace brevant {

struct ErrorState {
    std::atomic<const char*> lastMessage{""};  // a constant text, or the formatted-message buffer
    std::atomic<bool> messagePending{false};
    std::atomic<int32_t> errorCount{0};
    std::atomic<bool> fatalError{false};
};

ErrorState& error_state();

// Stores a constant text (static storage) as the last message.  Lock-free.
void set_last_message(const char* constantText);

// Copies a formatted text (at most 1,023 characters kept) into the message
// buffer and makes it the last message.  Takes a short lock: for crash and
// start-up paths, not for the steady audio path.
void set_last_message_text(const char* text);

// A copy of the last message, safe against a concurrent writer.
std::string last_message();

// Sets `messagePending` and counts one error; the caller has stored the message.
void flag_error();

// Sets `messagePending` and `fatalError`; returns true.
bool flag_fatal_error();

// Back to the start state: empty message, flags clear, counter 0.
void reset_error_state();

}  // namespace brevant
