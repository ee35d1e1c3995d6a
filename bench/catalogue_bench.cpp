// The processing section: building it into a parameter list, and one full
// store and load pass (a store pass runs on every host parameter change).
// Reference: copying the whole stage settings record once.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "params/catalogue/basic_layout.h"
#include "params/catalogue/detached_engine.h"
#include "params/catalogue/processing_section.h"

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
