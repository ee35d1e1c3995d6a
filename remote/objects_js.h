// "/objects.js": the script that registers every element of the parameter
// list as a browser widget record, and the observer index ("GUI_INDEX")
// each browser gets with it.
//
// The script is built under the list mutex (a bounded wait; "Server busy."
// when it is not free in time) into the worker's reply, which goes out
// after every lock is released.  A set `stopping` ends the walk at the next
// record; what was written stays unsent (the worker sends nothing then).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "remote/request_dispatch.h"

namespace brevant {

class Param;
class ParamList;

// The longest wait for the list mutex.
constexpr int kObjectsJsListWaitMs = 1000;
// The first observer index handed out, the last one (shared by every later browser).
constexpr int32_t kFirstGuiIndex = 3;
constexpr int32_t kLastGuiIndex = 17;
// One record's bound and the collected text's bounds.
constexpr size_t kObjectsJsRecordLimit = 16384;
constexpr size_t kObjectsJsChunk = 8192;

// The next observer index after `counter` (stored back).
int32_t next_gui_index(int32_t& counter);

// The fixed part of the script: the widget functions, each ending with a
// blank line.
extern const char kObjectsJsFunctions[];

// The record of `element` for a browser of observer index `observer`
// (empty for a negative id or a PCopy), appended to `out`.
void append_object_record(Param& element, int observer, std::string& out);

// The whole reply to "/objects.js".
void write_objects_js(ParamList& list, int32_t& guiIndexCounter, const std::atomic<bool>& stopping,
                      WebReply& reply);

}  // namespace brevant
