// The widget box: the HTML fragment and script call a panel page writes for
// one element (full mode), and the short form the reply to an assignment
// sends again for each changed element (partial mode).  Captions are
// formatted into the web box text buffer, never into a painter's.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "remote/request_dispatch.h"

namespace brevant {

class Param;

// The label's and the value text's bounds.
constexpr size_t kBoxLabelChars = 31;
constexpr size_t kBoxValueChars = 32;
// The widget script's bound.
constexpr size_t kBoxScriptChars = 32768;

// Writes the box of `element` to `reply`.  `editedId`: the id the current
// assignment set (-1: none).  `layoutElement` places the box (the PCopy the
// element is shown through, else null or the element).  Nothing is written
// while `stopping` is set.
void write_widget(WebReply& reply, Param& element, bool partial, int32_t editedId, const Param* layoutElement,
                  const std::atomic<bool>* stopping = nullptr);

}  // namespace brevant
