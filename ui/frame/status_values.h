// The values of the status bar's small displays, set every frame from the
// settings and the engine.
#pragma once

namespace brevant {
class ParamList;
}

namespace brevant::ui {

class EngineView;

// Band-pass, FM, quality and latency, both sound-card buffers, the largest
// processing time and the warning's switch; elements missing from the list
// are skipped.  Polls observer slot 2.  No allocation.
void updateStatusValues(ParamList& list, EngineView& engine);

}  // namespace brevant::ui
