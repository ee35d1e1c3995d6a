// The RDS, BS.412 and FM hiss painters at their catalogue sizes on a
// 1280 x 720 frame, all of them in one frame, over full synthetic records.
// Reference: fill_rect of the same rectangles in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "params/stage_displays.h"
#include "ui/displays/display_painters.h"
#include "ui/paint/gui_state.h"
#include "ui/paint/primitives.h"
#include "ui/skin/skin_store.h"

namespace {

using namespace brevant;
using namespace brevant::ui;

// Times a frame of five display painter calls and, for scale, plain fills of the same five
// rectangles. The fake sources answer every query from fixed data and report a change whenever
// they are polled, so input does not vary between frames. Frame ties those sources to the
// painters' parameters, the GUI state and the meter slots. Each benchmark builds its Frame before
// the timed loop, which keeps image loading and the resize out of the figures.
struct History : Bs412DisplaySource {
    // Every ring with data; `asWritten`: rings 5-8 as the stage writes them
    // (100 and 0: no band).
    explicit History(bool asWritten) : entries(size_t(kRings) * size_t(kRingEntries)) {
        // A sawtooth from 0.2 to just under 0.9 that restarts every 997 entries of the flat array,
        // not at each ring's start.
        for (size_t i = 0; i < entries.size(); ++i) entries[i] = 0.2f + 0.7f * float(i % 997) / 997.0f;
        if (!asWritten) return;
        // Rings 5 and 7 become 100, rings 6 and 8 become 0, and the others keep the sawtooth.
        // kRings must be at least 9, or the fill would run past the vector.
        for (int ring = 5; ring <= 8; ++ring)
            std::fill_n(entries.begin() + ptrdiff_t(ring) * kRingEntries, kRingEntries,
                        ring % 2 ? 100.0f : 0.0f);
    }
    bool takeDisplayChanged(uint8_t) override { return true; }
    bool historyValid() const override { return true; }
    int32_t historyIndex() const override { return 100; }
    // Rings lie one after another, so ring 2, index 3 is entry 2 * kRingEntries + 3. Neither
    // argument is range-checked.
    float historyEntry(int32_t ring, int32_t index) const override {
        return entries[size_t(ring) * size_t(kRingEntries) + size_t(index)];
    }
    std::vector<float> entries;
};

struct Rds : RdsDisplaySource {
    // Cuts the text to fit and always terminates it; the length leaves out the terminator.
    // "TESTPS1" with a capacity of 5 gives "TEST" and 4. The capacity must be at least 1, since 0
    // would make n negative.
    static void give(const char* s, char* out, int32_t capacity, int32_t* length) {
        const int32_t n = std::min(int32_t(std::strlen(s)), capacity - 1);
        std::memcpy(out, s, size_t(n));
        out[n] = '\0';
        *length = n;
    }
    // The flag is never written here or in getRadioText, so the caller keeps the value it passed
    // in.
    void getPsText(char* out, int32_t c, int32_t* n, bool*) override { give("TESTPS1", out, c, n); }
    void getRadioText(char* out, int32_t c, int32_t* n, bool*) override {
        give("Velmor Brevant: Professional Audio Processing - www.brevant.ex", out, c, n);
    }
    void getClockTimeText(char* out, int32_t c, int32_t* n, bool* changed) override {
        give("2027-01-03 12:00:00", out, c, n);
        if (changed != nullptr) *changed = true;
    }
    int32_t getRefreshStamp() override { return 0; }
};

struct Hiss : FmHissDisplaySource {
    bool takeDisplayChanged() override { return true; }
    int32_t transformLength() const override { return 1024; }
    // Below 512 the values climb from 0 to 30 over and over, then stay at 10 up to 4099 and at 0.5
    // from there on.
    float displayValue(int32_t i) const override { return i < 512 ? float(i % 31) : i < 4100 ? 10.0f : 0.5f; }
    float percentage() const override { return 60.0f; }
};

struct Rect {
    int32_t x, y, w, h;
};
// 10255, 10256, 10257 and 10260 as the FM pages place them, 10322.
constexpr Rect kRects[] = {
    {897, 52, 378, 200}, {897, 274, 378, 250}, {20, 274, 378, 250}, {897, 237, 378, 37}, {20, 52, 300, 100}};

struct Frame {
    explicit Frame(bool asWritten = false) : history(asWritten) {
        load_skin_images(gui, 0);
        gui.resize(1280, 720);
    }
    GuiState gui;
    TextArea area;
    History history;
    Rds rds;
    Hiss hiss;
    // These parameters hold the addresses of members of the same Frame, so a copied Frame would
    // still point into the original. The sources are declared first and therefore outlive them on
    // destruction.
    PBs412 peaks{&area, 10255, &history, 0, 1, 300, 9.0f};
    PBs412 power{&area, 10256, &history, 1, 0, 300, 9.0f};
    PBs412 power2{&area, 10257, &history, 1, 0, 300, 9.0f};
    PRds panel{&area, 10260, &rds, 2};
    PFmHiss analyser{&area, 10322, &hiss};
    MeterSlot slots[2];
};

void BM_DisplayPainters(benchmark::State& state) {
    Frame f(state.range(0) != 0);
    DisplayContext ctx;
    ctx.meterSlots = f.slots;
    for (auto _ : state) {
        f.gui.beginFrame();
        // Painter and rectangle are paired by index. The first rectangle reaches down to y 252 and
        // the fourth starts at 237, so the RDS panel is painted later over 15 shared rows.
        paint_bs412_peaks(f.gui, kRects[0].x, kRects[0].y, kRects[0].w, kRects[0].h, f.peaks, ctx);
        paint_bs412_power(f.gui, kRects[1].x, kRects[1].y, kRects[1].w, kRects[1].h, f.power, ctx);
        paint_bs412_power(f.gui, kRects[2].x, kRects[2].y, kRects[2].w, kRects[2].h, f.power2, ctx);
        paint_rds(f.gui, kRects[3].x, kRects[3].y, kRects[3].w, kRects[3].h, f.panel, ctx);
        paint_fm_hiss(f.gui, kRects[4].x, kRects[4].y, kRects[4].w, kRects[4].h, f.analyser, ctx);
        benchmark::DoNotOptimize(f.gui.frameBuffer());
    }
}
// 0: every ring with data; 1: rings 5-8 as the stage writes them.
BENCHMARK(BM_DisplayPainters)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_FillSameRects(benchmark::State& state) {
    Frame f;
    uint32_t colour = 0;
    for (auto _ : state) {
        f.gui.beginFrame();
        // A new colour for each fill means no fill repeats the value before it: the first frame
        // uses 1 to 5, the second 6 to 10.
        for (const Rect& r : kRects) fill_rect(f.gui, r.x, r.y, r.w, r.h, ++colour);
        benchmark::DoNotOptimize(f.gui.frameBuffer());
    }
}
BENCHMARK(BM_FillSameRects)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
