#include "platform/threads/location.h"

namespace brevant {

namespace {

// Initial-exec TLS: no lazy allocation on first access, so the
// fatal-signal handler may read these too (also when this code is linked
// into a plug-in that the host loads with dlopen).
[[gnu::tls_model("initial-exec")]] thread_local LocationSlot tOwnSlot{""};
[[gnu::tls_model("initial-exec")]] thread_local LocationSlot* tBoundSlot = nullptr;

}  // namespace

LocationSlot& thread_location_slot() {
    LocationSlot* bound = tBoundSlot;
    return bound != nullptr ? *bound : tOwnSlot;
}

void set_thread_location(const char* constantText) {
    thread_location_slot().store(constantText != nullptr ? constantText : "", std::memory_order_relaxed);
}

const char* thread_location() {
    const char* text = thread_location_slot().load(std::memory_order_relaxed);
    return text != nullptr ? text : "";
}

void bind_thread_location(LocationSlot* slot) {
    tBoundSlot = slot;
}

}  // namespace brevant
