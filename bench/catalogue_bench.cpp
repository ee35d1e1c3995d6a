// The processing section: building it into a parameter list, and one full
// store and load pass (a store pass runs on every host parameter change);
// the whole list of an instance (all four sections) with its heap.
// Reference: copying the whole stage settings record once.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstring>
#include <memory>
#include <vector>

#include "catalogue/bands/bands_section.h"
#include "catalogue/basic_layout.h"
#include "catalogue/bottombar/bottombar_section.h"
#include "catalogue/configuration/configuration_section.h"
#include "catalogue/detached_engine.h"
#include "catalogue/processing/processing_section.h"

namespace {

using namespace brevant;

struct Set {
    DetachedEngine engine;
    ProcessingSection section;
    BasicLayout layout;
    CatalogueSections sections{nullptr, &section, nullptr, nullptr};
    Catalogue catalogue{sections};
    TransferPasses passes{sections, &layout};
};

void BM_BuildProcessingSection(benchmark::State& state) {
    auto set = std::make_unique<Set>();
    for (auto _ : state) {
        ParamList list(set->engine, set->catalogue, &set->passes);
        benchmark::DoNotOptimize(list.count());
    }
}
BENCHMARK(BM_BuildProcessingSection)->Unit(benchmark::kMicrosecond);

// The same list without the section: what the registry itself costs.
void BM_BuildEmptyList(benchmark::State& state) {
    auto set = std::make_unique<Set>();
    Catalogue none{CatalogueSections{}};
    for (auto _ : state) {
        ParamList list(set->engine, none, &set->passes);
        benchmark::DoNotOptimize(list.count());
    }
}
BENCHMARK(BM_BuildEmptyList)->Unit(benchmark::kMicrosecond);

void BM_StorePass(benchmark::State& state) {
    auto set = std::make_unique<Set>();
    ParamList list(set->engine, set->catalogue, &set->passes);
    for (auto _ : state) list.storeToEngine(set->engine);
}
BENCHMARK(BM_StorePass)->Unit(benchmark::kMicrosecond);

void BM_LoadPass(benchmark::State& state) {
    auto set = std::make_unique<Set>();
    ParamList list(set->engine, set->catalogue, &set->passes);
    for (auto _ : state) list.loadFromEngine(set->engine);
}
BENCHMARK(BM_LoadPass)->Unit(benchmark::kMicrosecond);

// The whole list of one instance: configuration (plug-in flavour),
// processing, bands and bottom bar, with the heap the list holds.
class WholeEngine : public DetachedEngine, public ConfigurationEngine {
public:
    ConfigurationValues& configurationValues() override { return values; }
    ConfigurationValues values;
};

struct WholeSet {
    WholeEngine engine;
    ConfigurationSection configuration{Flavour::kPlugin};
    ProcessingSection processing;
    BandsSection bands;
    BottomBarSection bottom{Flavour::kPlugin};
    BasicLayout layout;
    CatalogueSections sections{&configuration, &processing, &bands, &bottom};
    Catalogue catalogue{sections};
    TransferPasses passes{sections, &layout};
};

size_t heapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

void BM_BuildWholeList(benchmark::State& state) {
    auto set = std::make_unique<WholeSet>();
    int32_t count = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        const size_t before = heapInUse();
        auto list = std::make_unique<ParamList>(set->engine, set->catalogue, &set->passes);
        bytes = heapInUse() - before;
        count = list->count();
        benchmark::DoNotOptimize(count);
    }
    state.counters["elements"] = count;
    state.counters["heap_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_BuildWholeList)->Unit(benchmark::kMillisecond);

void BM_WholeStoreAndLoad(benchmark::State& state) {
    auto set = std::make_unique<WholeSet>();
    ParamList list(set->engine, set->catalogue, &set->passes);
    for (auto _ : state) {
        list.storeToEngine(set->engine);
        list.loadFromEngine(set->engine);
    }
}
BENCHMARK(BM_WholeStoreAndLoad)->Unit(benchmark::kMicrosecond);

void BM_ReferenceCopySettingsRecord(benchmark::State& state) {
    auto engine = std::make_unique<DetachedEngine>();
    std::vector<unsigned char> copy(sizeof(StageSettings));
    for (auto _ : state) {
        std::memcpy(copy.data(), &engine->stageSettings(), copy.size());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ReferenceCopySettingsRecord)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
