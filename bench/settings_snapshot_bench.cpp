// The store pass's cost of one per-block settings copy: copyValues of the
// whole stage settings record into a snapshot slot, beside a plain memcpy of
// the same number of bytes (the reference).  Memory: the slots per core.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/chain/stage_settings_snapshots.h"

namespace brevant {
namespace {

void BM_MemcpyRecordSize(benchmark::State& state) {
    std::vector<char> from(sizeof(StageSettings), 1), to(sizeof(StageSettings));
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(sizeof(StageSettings)));
}
BENCHMARK(BM_MemcpyRecordSize);

void BM_SnapshotCopy(benchmark::State& state) {
    auto live = std::make_unique<StageSettings>();
    auto snaps = std::make_unique<StageSettingsSnapshots>();
    state.counters["record_bytes"] = static_cast<double>(sizeof(StageSettings));
    // The slots and the spare a store parks in when every slot is held.
    state.counters["slots_bytes_per_core"] =
        static_cast<double>(sizeof(StageSettings)) * (StageSettingsSnapshots::kSlots + 1);
    for (auto _ : state) {
        const int i = snaps->beginWrite();
        snaps->slot(i).copyValues(*live);
        snaps->publish(i);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(sizeof(StageSettings)));
}
BENCHMARK(BM_SnapshotCopy);

}  // namespace
}  // namespace brevant

BENCHMARK_MAIN();
