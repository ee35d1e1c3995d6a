// A skin change (every image set and meter ramp of a skin) beside lodepng
// decoding the same built-in files alone, in the same run; the counter
// store_bytes is the pixel memory of the store after the change.
#include <benchmark/benchmark.h>
#include <lodepng.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ui/paint/gui_state.h"
#include "ui/skin/skin_store.h"

namespace {

using namespace brevant::ui;

// The built-in entries a load of skin `index` reads, skin entry first.
std::vector<const BuiltinImageEntry*> files_of(int32_t index) {
    const BuiltinImageTable& t = builtin_image_table();
    const std::string prefix = skin_id(index);
    std::vector<const BuiltinImageEntry*> out;
    auto add = [&](const std::string& name) {
        const BuiltinImageEntry* e = prefix.empty() ? nullptr : t.find((prefix + ":" + name).c_str());
        if (!e) e = t.find(name.c_str());
        if (e) out.push_back(e);
    };
    for (const ImageSetEntry& s : kImageSets) {
        add(std::string(s.name) + ".png");
        if (s.hover) add(std::string(s.name) + "-hover.png");
        if (s.active) add(std::string(s.name) + "-active.png");
        if (s.disabled) add(std::string(s.name) + "-disabled.png");
    }
    for (const MeterRampEntry& r : kMeterRamps) add(std::string(r.name) + ".png");
    return out;
}

void BM_SkinChange(benchmark::State& state) {
    ::setenv("XDG_DATA_HOME", "/nonexistent/brevant-bench", 1);
    auto gui = std::make_unique<GuiState>();
    const int32_t index = int32_t(state.range(0));
    load_skin_images(*gui, index);
    for (auto _ : state) load_skin_images(*gui, index);
    size_t bytes = 0;
    for (const SkinImage& s : gui->skin.sets)
        for (const SkinImageRecord* r : {&s.base, &s.hover, &s.active, &s.disabled})
            bytes += r->pixels.size() * 4;
    state.counters["store_bytes"] = double(bytes);
}

void BM_DecodeAlone(benchmark::State& state) {
    const std::vector<const BuiltinImageEntry*> files = files_of(int32_t(state.range(0)));
    const uint8_t* block = builtin_image_table().block;
    for (auto _ : state) {
        for (const BuiltinImageEntry* e : files) {
            unsigned char* out = nullptr;
            unsigned w = 0, h = 0;
            lodepng_decode_memory(&out, &w, &h, block + e->offset, e->length, LCT_RGBA, 8);
            benchmark::DoNotOptimize(out);
            std::free(out);
        }
    }
    state.counters["files"] = double(files.size());
}

BENCHMARK(BM_SkinChange)->Arg(0)->Arg(4)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeAlone)->Arg(0)->Arg(4)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
