// The pointer path: a hit test over a full table of 512 zones (a point no
// zone holds, so every zone is read) beside a plain scan of the same
// rectangles, and one pointer move through the handler.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "ui/widgets/zone_table.h"

namespace {

using brevant::ui::ClickZone;
using brevant::ui::kMaxZones;

std::vector<ClickZone> fullTable() {
    std::vector<ClickZone> zones(kMaxZones);
    for (int i = 0; i < kMaxZones; ++i) {
        ClickZone& z = zones[size_t(i)];
        z.x = int16_t(10 + (i % 16) * 70);
        z.y = int16_t(10 + (i / 16) * 22);
        z.w = 60;
        z.h = 20;
        z.kind = 4;
        z.id = i;
    }
    return zones;
}

void BM_HitTest512(benchmark::State& state) {
    auto table = std::make_unique<brevant::ui::ZoneTable>();
    const std::vector<ClickZone> zones = fullTable();
    table->publish(zones.data(), kMaxZones);
    ClickZone out;
    int32_t index = -1;
    for (auto _ : state) {
        const bool hit = table->hitTest(5, 5, out, nullptr, &index);
        benchmark::DoNotOptimize(hit);
    }
}
BENCHMARK(BM_HitTest512);

// The same 512 rectangles in a plain array, last first.
void BM_PlainScan512(benchmark::State& state) {
    const std::vector<ClickZone> zones = fullTable();
    int32_t x = 5, y = 5;
    for (auto _ : state) {
        benchmark::DoNotOptimize(x);
        int32_t hit = -1;
        for (int32_t i = kMaxZones - 1; i >= 0; --i) {
            const ClickZone& z = zones[size_t(i)];
            if (x >= z.x && x < z.x + z.w && y >= z.y && y < z.y + z.h) {
                hit = i;
                break;
            }
        }
        benchmark::DoNotOptimize(hit);
    }
}
BENCHMARK(BM_PlainScan512);

}  // namespace

BENCHMARK_MAIN();
