// The processing section: building it into a parameter list, and one full
// store and load pass (a store pass runs on every host parameter change);
// the whole list of an instance (all four sections) with its heap.
// The relayout (three sweeps of the four section walks) of the stand-alone
// list, with today's rule tables and with a rule on every element, beside a
// plain walk over the same list; a settings load with its relayout.  The
// processing, bands and bottom-bar passes of one relayout of the plug-in
// list (three sweeps), beside a plain walk over that list.  One frame of
// the display (the mode rules and the layout pass) and one mode pass over
// the stand-alone list, beside the plain walk of that list.
// Reference: copying the whole stage settings record once.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/bands/bands_section.h"
#include "catalogue/basic_layout.h"
#include "catalogue/bottombar/bottombar_section.h"
#include "catalogue/configuration/configuration_section.h"
#include "catalogue/detached_engine.h"
#include "catalogue/mode_rules.h"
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

// The stand-alone list (every flavour's element) with the layout passes.
struct StandaloneSet {
    WholeEngine engine;
    ConfigurationSection configuration{Flavour::kStandalone};
    ProcessingSection processing;
    BandsSection bands;
    BottomBarSection bottom{Flavour::kStandalone};
    ListLayout layout;
    CatalogueSections sections{&configuration, &processing, &bands, &bottom};
    Catalogue catalogue{sections};
    TransferPasses passes{sections, &layout};
    std::unique_ptr<ParamList> list;
    std::vector<ElementRuleEntry> rules[ParamList::kSectionCount];

    StandaloneSet() {
        configuration.setLayoutPasses(&layout);
        bottom.setLayoutPasses(&layout);
        list = std::make_unique<ParamList>(engine, catalogue, &passes);
    }
    // A relayout rule on every element of the list that has an id.
    void ruleOnEveryElement() {
        for (int k = 0; k < ParamList::kSectionCount; ++k) {
            int32_t begin = 0, end = 0;
            list->sectionRange(k, begin, end);
            for (int32_t i = begin; i < end; ++i) {
                const Param* p = list->at(i);
                if (p != nullptr && p->getId() >= 0)
                    rules[k].push_back(
                        {p->getId(),
                         [](Param& e, ParamList&, RegistryCore&, int32_t mode) { e.setActive(mode != 99); },
                         p->getType() == kTypeCopy});
            }
            layout.setRules(WalkPass::kRelayout, k, rules[k]);
        }
    }
};

void BM_PlainWalkStandalone(benchmark::State& state) {
    auto set = std::make_unique<StandaloneSet>();
    for (auto _ : state) {
        int32_t active = 0;
        for (int32_t i = 0; i < set->list->count(); ++i) {
            Param* p = set->list->at(i);
            if (p != nullptr && p->getId() >= 0) {
                p->setActive(true);
                ++active;
            }
        }
        benchmark::DoNotOptimize(active);
    }
    state.counters["elements"] = set->list->count();
}
BENCHMARK(BM_PlainWalkStandalone)->Unit(benchmark::kMicrosecond);

void BM_RelayoutStandalone(benchmark::State& state) {
    auto set = std::make_unique<StandaloneSet>();
    if (state.range(0) != 0) set->ruleOnEveryElement();
    set->list->relayout(set->engine);  // resolves the rule positions
    for (auto _ : state) set->list->relayout(set->engine);
    state.counters["elements"] = set->list->count();
}
BENCHMARK(BM_RelayoutStandalone)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("rule_on_every_element")
    ->Unit(benchmark::kMicrosecond);

// The configuration section's own rules of one relayout (its three sweeps)
// of the stand-alone list, beside the plain section walk of the same list with a rule on
// every element (BM_RelayoutStandalone/1).
void BM_ConfigurationPassStandalone(benchmark::State& state) {
    auto set = std::make_unique<StandaloneSet>();
    set->list->relayout(set->engine);  // resolves the positions
    for (auto _ : state) {
        ListLock lock(set->list->listMutex());
        for (int k = 0; k < TransferPasses::kRelayoutSweeps; ++k)
            set->configuration.relayout(*set->list, set->engine);
    }
    int32_t begin = 0, end = 0;
    set->list->sectionRange(0, begin, end);
    state.counters["section_elements"] = end - begin;
}
BENCHMARK(BM_ConfigurationPassStandalone)->Unit(benchmark::kMicrosecond);

// A settings load of the whole stand-alone list (its own file), with the
// relayout the load runs; layout 0: no layout passes (the sections' own
// rules and the sweep alone).
void BM_LoadSettingsStandalone(benchmark::State& state) {
    auto set = std::make_unique<StandaloneSet>();
    if (state.range(0) != 0) set->ruleOnEveryElement();
    char path[] = "/tmp/brevant-catalogue-bench-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) {
        state.SkipWithError("no temporary file");
        return;
    }
    ::close(fd);
    set->list->saveSettings(path, kScopeAllSettings, false, set->engine);
    TransferPasses bare(set->sections, nullptr);
    if (state.range(1) == 0) {
        set->list.reset();
        set->list = std::make_unique<ParamList>(set->engine, set->catalogue, &bare);
    }
    for (auto _ : state) set->list->loadSettings(false, path, kScopeAllSettings, set->engine);
    std::remove(path);
}
BENCHMARK(BM_LoadSettingsStandalone)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->ArgNames({"rule_on_every_element", "layout"})
    ->Unit(benchmark::kMillisecond);

// The plug-in list of an instance, with the layout passes.
struct PluginSet {
    WholeEngine engine;
    ConfigurationSection configuration{Flavour::kPlugin};
    ProcessingSection processing;
    BandsSection bands;
    BottomBarSection bottom{Flavour::kPlugin};
    ListLayout layout;
    CatalogueSections sections{&configuration, &processing, &bands, &bottom};
    Catalogue catalogue{sections};
    TransferPasses passes{sections, &layout};
    std::unique_ptr<ParamList> list;

    PluginSet() {
        configuration.setLayoutPasses(&layout);
        bottom.setLayoutPasses(&layout);
        list = std::make_unique<ParamList>(engine, catalogue, &passes);
    }
};

void BM_PlainWalkPlugin(benchmark::State& state) {
    auto set = std::make_unique<PluginSet>();
    for (auto _ : state) {
        int32_t active = 0;
        for (int32_t i = 0; i < set->list->count(); ++i) {
            Param* p = set->list->at(i);
            if (p != nullptr && p->getId() >= 0) {
                p->setActive(true);
                ++active;
            }
        }
        benchmark::DoNotOptimize(active);
    }
    state.counters["elements"] = set->list->count();
}
BENCHMARK(BM_PlainWalkPlugin)->Unit(benchmark::kMicrosecond);

// One dependent-range pass over the plug-in list: nothing changed since the
// last pass, and every element of the ordered sets changed and crossed so
// each is limited.
void BM_DependentsPlugin(benchmark::State& state) {
    auto set = std::make_unique<PluginSet>();
    ParamList& list = *set->list;
    for (int32_t id : {829, 3193, 2178})
        if (auto* n = dynamic_cast<PInt*>(list.find(id))) n->setValue(9);
    std::vector<PFloat*> ordered;
    for (int32_t first : {2204, 833, 3207})
        for (int32_t k = 0; k < 9; ++k) ordered.push_back(dynamic_cast<PFloat*>(list.find(first + k)));
    for (int32_t id = 320; id < 330; ++id) ordered.push_back(dynamic_cast<PFloat*>(list.find(id)));
    for (int32_t id : {247, 248, 249, 250, 2804, 2805, 2813, 2814, 2815, 2816})
        ordered.push_back(dynamic_cast<PFloat*>(list.find(id)));
    const bool changed = state.range(0) != 0;
    list.updateDependents(set->engine, false);
    float step = 0.0f;
    for (auto _ : state) {
        if (changed) {
            state.PauseTiming();
            step = step == 0.0f ? 1.0f : 0.0f;
            // Descending, so every limit applies.
            float v = 30000.0f + step;
            for (PFloat* f : ordered)
                if (f != nullptr) f->setValue(v -= 100.0f);
            state.ResumeTiming();
        }
        list.updateDependents(set->engine, false);
    }
    state.counters["elements"] = list.count();
}
BENCHMARK(BM_DependentsPlugin)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The three section passes as one relayout runs them (one per sweep), with
// the multiband compressors and Ravodud Urudezor on so their grids take
// their rules.
void BM_SectionPassesPlugin(benchmark::State& state) {
    auto set = std::make_unique<PluginSet>();
    for (int32_t id : {828, 3182, 2176, 25, 1260, 539})
        if (auto* b = dynamic_cast<PBool*>(set->list->find(id))) b->setValue(true);
    set->list->relayout(set->engine);
    ParamList& list = *set->list;
    for (auto _ : state) {
        for (int sweep = 0; sweep < TransferPasses::kRelayoutSweeps; ++sweep) {
            set->processing.relayout(list, set->engine);
            set->bands.relayout(list, set->engine);
            set->bottom.relayout(list, set->engine);
        }
    }
    state.counters["elements"] = list.count();
}
BENCHMARK(BM_SectionPassesPlugin)->Unit(benchmark::kMicrosecond);

// The whole relayout of the plug-in list: the section passes and the walks.
void BM_RelayoutPlugin(benchmark::State& state) {
    auto set = std::make_unique<PluginSet>();
    set->list->relayout(set->engine);
    for (auto _ : state) set->list->relayout(set->engine);
    state.counters["elements"] = set->list->count();
}
BENCHMARK(BM_RelayoutPlugin)->Unit(benchmark::kMicrosecond);

// One frame of the display over the stand-alone list: the mode rules
// (the mode unchanged) and the layout pass.
void BM_FrameLayoutStandalone(benchmark::State& state) {
    auto set = std::make_unique<StandaloneSet>();
    catalogue::applyModeRules(*set->list, set->engine, true);
    catalogue::endModeUpdate(*set->list);
    set->list->updateLayout(set->engine);
    for (auto _ : state) {
        benchmark::DoNotOptimize(catalogue::applyModeRules(*set->list, set->engine, true));
        catalogue::endModeUpdate(*set->list);
        set->list->updateLayout(set->engine);
    }
    state.counters["elements"] = set->list->count();
}
BENCHMARK(BM_FrameLayoutStandalone)->Unit(benchmark::kMicrosecond);

// A mode pass over the stand-alone list, the mode changing every time (with
// the relayout it closes with).
void BM_ModePassStandalone(benchmark::State& state) {
    auto set = std::make_unique<StandaloneSet>();
    int32_t mode = 0;
    for (auto _ : state) {
        set->list->layoutState().lastOperatingMode = mode;
        set->list->runModePass(set->engine);
        mode = (mode + 1) % 5;
    }
    state.counters["elements"] = set->list->count();
}
BENCHMARK(BM_ModePassStandalone)->Unit(benchmark::kMicrosecond);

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
