// The trace displays: the waveform display (a strip chart of the newest
// samples of one or two rings) and the level-history display (a window of
// a history around its peak, scrolling or as a persistent four-series
// plot).  Both draw sub-pixel splats into per-observer intensity layers and
// turn them into pixels through the skin's scope colours, optionally with
// an afterglow.  Painting thread only; every row and column taken from data
// stays inside the plot.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/paint/gui_state.h"

namespace brevant {
class PDcWave;
class PWave;
}  // namespace brevant

namespace brevant::ui {

// The painting thread's scratch of one window: the wave's samples and
// marks as read and as plotted (grown to the longest trace drawn, never
// shrunk), and the level history's window.
struct TraceScratch {
    static constexpr int32_t kHistoryPoints = 512;
    std::vector<int32_t> read1, read2;
    std::vector<float> values, marks;
    float dcValues[kHistoryPoints] = {}, dcMarks[kHistoryPoints] = {};
    float dots1[kHistoryPoints] = {}, dots2[kHistoryPoints] = {};
    void reserve(int32_t points);
};

struct TraceContext {
    bool active = true;       // the element is active and processing not bypassed
    bool halfHeight = false;  // "Draw scopes at half height"
    float viewDelay = 0.0f;   // seconds of look-back
    int32_t slot = 0;         // observer slot of the layers (the window's area)
    // The whole element is repainted: a wave without new data shows an
    // empty plot rather than what lay there before.
    bool fullRedraw = false;
    TraceScratch* scratch = nullptr;  // null: nothing is drawn inside the frame
};

// One scrolling trace over a plot of W x H pixels at (x + 2, y + 2): the
// layers have rows of W + 4 bytes (the last ones keep the seam), H rows.
struct ScrollingTrace {
    int32_t x = 0, y = 0, W = 0, H = 0;
    int32_t n = 0;  // points
    int32_t k = 0;  // points kept from the previous frame
    const float* values = nullptr;
    const float* marks = nullptr;  // point i marked when marks[(i >> shift) << shift] != 0
    bool mark = false;
    int32_t shift = 0;
    uint8_t* layer1 = nullptr;
    uint8_t* layer2 = nullptr;  // the marked part; may be null without marking
    bool dual = false, persistent = false, wide = false, halfHeight = false;
};
void plot_scrolling_trace(GuiState& gui, const ScrollingTrace& t);

// The four-series plot: the trace, its marked part and the dots of two
// more series; layers of W x H bytes (rows of W bytes).
struct PersistentTraces {
    int32_t x = 0, y = 0, W = 0, H = 0;
    int32_t n = 0;
    const float* values = nullptr;
    const float* dots1 = nullptr;
    const float* dots2 = nullptr;
    const float* marks = nullptr;
    uint8_t* layer1 = nullptr;
    uint8_t* layer2 = nullptr;
    uint8_t* layer3 = nullptr;
    bool persistent = false, wide = false;
};
void plot_persistent_traces(GuiState& gui, const PersistentTraces& t);

// The plot row of a value: rows from margin m to H - m for full scale,
// 65,536 units across; a row beyond +-limit or not a number goes to the
// middle; the result lies in 0 .. H - 2.
float trace_row(float v, int32_t H, int32_t m, float limit);

// The two displays over the element's rectangle.  The waveform display
// reads its rings through observer slot 0 and keeps the picture when they
// hold too little; its layers are the context slot's.
void paint_wave(GuiState& gui, int32_t x, int32_t y, int32_t w, int32_t h, PWave& wave,
                const TraceContext& context);
void paint_dc_wave(GuiState& gui, int32_t x, int32_t y, int32_t w, int32_t h, PDcWave& history,
                   const TraceContext& context);

}  // namespace brevant::ui
