// The per-thread location text: what an engine thread is doing right now
// ("ProcessingChain Thread", "Framework", a chain-step label).  The crash
// guard and the fatal-signal handler put it into the crash message.
//
// Each thread writes one slot, its own by default.  An owner that wants to
// read its workers' locations (the framework's `workerLocation[w]`) keeps a
// LocationSlot per worker and the worker binds it; set_thread_location then
// writes the owner's slot.  Texts are constant texts (static storage, or
// storage that outlives every reader): only the pointer is stored.
#pragma once

#include <atomic>

namespace brevant {

using LocationSlot = std::atomic<const char*>;

// Stores `constantText` (nullptr counts as "") in the calling thread's
// active slot.  Lock-free, allocation-free: the audio path may call it.
void set_thread_location(const char* constantText);

// The calling thread's current location; "" when none was set.
const char* thread_location();

// The calling thread's active slot (its own, or the one bound).
LocationSlot& thread_location_slot();

// Makes `slot` the calling thread's active slot; nullptr goes back to the
// thread's own slot.  The slot must outlive the binding.
void bind_thread_location(LocationSlot* slot);

}  // namespace brevant
