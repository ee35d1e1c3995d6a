#include "platform/log/error_state.h"

#include <cstring>
#include <limits>
#include <mutex>

namespace brevant {

namespace {

ErrorState g_state;

// Buffer of the formatted message; `lastMessage` points at it after
// set_last_message_text.  Guarded so that a reader never sees a half-written text.
std::mutex g_textMutex;
char g_text[1024];

}  // namespace

ErrorState& error_state() {
    return g_state;
}

void set_last_message(const char* constantText) {
    g_state.lastMessage.store(constantText ? constantText : "", std::memory_order_release);
}

void set_last_message_text(const char* text) {
    std::lock_guard<std::mutex> lock(g_textMutex);
    std::strncpy(g_text, text ? text : "", sizeof g_text - 1);
    g_text[sizeof g_text - 1] = '\0';
    g_state.lastMessage.store(g_text, std::memory_order_release);
}

std::string last_message() {
    std::lock_guard<std::mutex> lock(g_textMutex);
    const char* p = g_state.lastMessage.load(std::memory_order_acquire);
    return p ? std::string(p) : std::string();
}

void flag_error() {
    g_state.messagePending.store(true, std::memory_order_release);
    // Stops short of the top instead of turning negative (one error a sample
    // reaches 2^31 within hours); racing threads can pass the mark by a few.
    constexpr int32_t kCountLimit = std::numeric_limits<int32_t>::max() - 4096;
    if (g_state.errorCount.load(std::memory_order_relaxed) < kCountLimit) {
        g_state.errorCount.fetch_add(1, std::memory_order_relaxed);
    }
}

bool flag_fatal_error() {
    g_state.messagePending.store(true, std::memory_order_release);
    g_state.fatalError.store(true, std::memory_order_release);
    return true;
}

void reset_error_state() {
    {
        std::lock_guard<std::mutex> lock(g_textMutex);
        g_text[0] = '\0';
    }
    g_state.lastMessage.store("", std::memory_order_release);
    g_state.messagePending.store(false);
    g_state.errorCount.store(0);
    g_state.fatalError.store(false);
}

}  // namespace brevant
