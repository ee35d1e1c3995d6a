// Text drawing beside fill_rect of the same area: a 1280 x 720 page of 40
// lines of 120 characters in the interface font (each line another text,
// so every line renders), a repeated text (a cache hit), and a line of the
// scaled field font.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "ui/paint/gui_state.h"
#include "ui/paint/primitives.h"
#include "ui/text/text.h"

namespace {

using namespace brevant;

// The text rows are drawn 18 pixels apart, so kLines * 18 = 40 * 18 = 720 = kH. Change these
// together, or the text page and the fill page no longer cover the same area.
constexpr int32_t kW = 1280, kH = 720, kLines = 40, kChars = 120;

struct Page {
    ui::GuiState gui;
    std::vector<std::string> lines;
    Page() {
        gui.resize(kW, kH);
        ui::load_skin_images(gui, 0);
        ui::fill_rect(gui, 0, 0, kW, kH, 0xC8C8C8);
        const std::string words = "Limiter release 0.25 ms, Attack 12 dB; Bass clipper drive (mode B) ";
        for (int32_t k = 0; k < kLines; ++k) {
            std::string line;
            while (line.size() < size_t(kChars))
                line += words[size_t(k + int32_t(line.size())) % words.size()];
            lines.push_back(line);
        }
    }
};

void BM_text_page(benchmark::State& state) {
    Page p;
    for (auto _ : state) {
        for (int32_t k = 0; k < kLines; ++k)
            ui::drawText(p.gui, p.lines[size_t(k)].c_str(), false, 0, k * 18, kW, 18, p.gui.text.smallFont,
                         ui::kAlignLeftNoWrap, false, true);
        benchmark::ClobberMemory();
    }
    // The render count is divided by the iterations, so about 40 means that every line was
    // rendered on each pass; a lower value means that some came from the cache.
    state.counters["renders_per_page"] =
        benchmark::Counter(double(p.gui.text.glyphCache.renders) / double(state.iterations()));
}

// The glyph rendering of the page alone (each line another text).
void BM_render_page(benchmark::State& state) {
    Page p;
    for (auto _ : state)
        for (int32_t k = 0; k < kLines; ++k)
            benchmark::DoNotOptimize(ui::renderGlyphs(p.gui, p.lines[size_t(k)].c_str(), false, kChars,
                                                      p.gui.text.smallFont, false, nullptr, nullptr));
}

void BM_fill_page(benchmark::State& state) {
    Page p;
    for (auto _ : state) {
        ui::fill_rect(p.gui, 0, 0, kW, kH, 0xC8C8C8);
        benchmark::ClobberMemory();
    }
}

void BM_text_cache_hit(benchmark::State& state) {
    Page p;
    const char* text = p.lines[0].c_str();
    // Renders once before timing starts, with the same arguments as the loop, so that the first
    // timed call already finds the text cached.
    ui::renderGlyphs(p.gui, text, false, kChars, p.gui.text.smallFont, false, nullptr, nullptr);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            ui::renderGlyphs(p.gui, text, false, kChars, p.gui.text.smallFont, false, nullptr, nullptr));
}

void BM_scaled_field_line(benchmark::State& state) {
    Page p;
    ui::load_fonts(p.gui);
    for (auto _ : state) {
        // Without this reset, later iterations could reuse the line drawn by the first one.
        p.gui.text.fieldCache.valid = false;
        ui::draw_scaled_text(p.gui, "RADIO BREVANT - the morning show with news at eight", 0, 0, kW, 40, 1.5f,
                             1.5f, false, *p.gui.text.regularFont);
        benchmark::ClobberMemory();
    }
}

// The page benchmarks time 40 lines per iteration, the last two a single line; divide by 40 before
// comparing them.
BENCHMARK(BM_text_page)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_render_page)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_fill_page)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_text_cache_hit)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_scaled_field_line)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
