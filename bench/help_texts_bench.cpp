// Filling the help table of a GuiState, beside a memset of a table of the
// same size.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "ui/help/help_texts.h"

namespace {

void BM_FillHelpTexts(benchmark::State& state) {
    auto table = std::make_unique<brevant::ui::HelpTexts>();
    for (auto _ : state) {
        brevant::ui::fill_help_texts(*table);
        benchmark::DoNotOptimize(table->entries);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FillHelpTexts);

void BM_MemsetSameTable(benchmark::State& state) {
    auto table = std::make_unique<brevant::ui::HelpTexts>();
    for (auto _ : state) {
        std::memset(table->entries, 0, sizeof table->entries);
        benchmark::DoNotOptimize(table->entries);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemsetSameTable);

}  // namespace

BENCHMARK_MAIN();
