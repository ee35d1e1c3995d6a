// A factory preset applied through the menu on the real catalogue and core:
// a generated preset that sets every settable element and six curves, and
// the program's own data for the start-up preset and the largest preset,
// beside the store and load passes alone (the floor of any application).
// Budget: applyMenuPreset under 20 ms.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/processor_core.h"
#include "hosts/console/console_settings.h"
#include "params/params.h"
#include "presets/binding/core_preset_target.h"
#include "presets/preset_application.h"
#include "presets/preset_library.h"
#include "presets/preset_menu.h"

namespace brevant {
namespace {

struct Rig {
    Rig()
        : core(ProcessorCore::create()),
          settings(std::make_unique<console::ConsoleSettings>(*core)),
          target(*core, settings->engine(), settings->engine(), Flavour::kConsole),
          menu(false) {
        generate();
        data = {"preset_1_7", rows.data(), static_cast<int32_t>(rows.size()), {}};
        library = {&data, 1};
        menu.library = &library;
    }

    // One row per settable element with the value it holds now; every point
    // of the first six curves.
    void generate() {
        ParamList& list = settings->list();
        int curves = 0;
        std::vector<size_t> textRows;
        for (int32_t i = 0; i < list.count(); ++i) {
            Param* p = list.at(i);
            if (p == nullptr || p->getType() == kTypeCopy || list.find(p->getId()) != p || !p->getStored())
                continue;
            const int32_t id = p->getId();
            if (auto* b = dynamic_cast<PBool*>(p)) {
                rows.push_back({PresetOp::kBool, id, 0, 0, b->getValue() ? 1.0f : 0.0f, nullptr, false});
            } else if (auto* f = dynamic_cast<PFloat*>(p)) {
                rows.push_back({PresetOp::kFloat, id, 0, 0, f->getValue(), nullptr, false});
            } else if (auto* n = dynamic_cast<PInt*>(p)) {
                rows.push_back(
                    {PresetOp::kFloat, id, 0, 0, static_cast<float>(n->getValue()), nullptr, false});
            } else if (auto* e = dynamic_cast<PEnum*>(p)) {
                const char* t = e->valueToText(0);
                if (t == nullptr) continue;
                texts.emplace_back(t);
                textRows.push_back(rows.size());
                rows.push_back({PresetOp::kText, id, 0, 0, 0.0f, nullptr, false});
            } else if (p->getType() == kTypePeq && curves < 6) {
                ++curves;
                for (int k = 0; k < p->storedValueCount(); ++k)
                    rows.push_back({PresetOp::kIndexed, id, static_cast<int16_t>(k), static_cast<int16_t>(k),
                                    std::strtof(p->valueToText(k), nullptr), nullptr, false});
            }
        }
        for (size_t i = 0; i < textRows.size(); ++i) rows[textRows[i]].text = texts[i].c_str();
    }

    CorePtr core;
    std::unique_ptr<console::ConsoleSettings> settings;
    CorePresetTarget target;
    PresetMenu menu;
    std::vector<PresetRow> rows;
    std::vector<std::string> texts;
    PresetData data;
    PresetLibrary library;
};

Rig& rig() {
    static Rig r;
    return r;
}

void BM_ApplyMenuPreset(benchmark::State& state) {
    Rig& r = rig();
    const int32_t entry = 14;  // generic 0x1007
    for (auto _ : state) applyMenuPreset(r.menu, r.settings->list(), r.target, 0, entry);
    state.counters["rows"] = static_cast<double>(r.rows.size());
}
BENCHMARK(BM_ApplyMenuPreset)->Unit(benchmark::kMillisecond);

// The program's own preset data, entries of the generic group.
struct DataRig {
    DataRig()
        : core(ProcessorCore::create()),
          settings(std::make_unique<console::ConsoleSettings>(*core)),
          target(*core, settings->engine(), settings->engine(), Flavour::kConsole),
          menu(false) {
        menu.library = &builtinPresetLibrary();
    }
    CorePtr core;
    std::unique_ptr<console::ConsoleSettings> settings;
    CorePresetTarget target;
    PresetMenu menu;
};

DataRig& dataRig() {
    static DataRig r;
    return r;
}

void applyData(benchmark::State& state, const char* function, int32_t entry) {
    DataRig& r = dataRig();
    const PresetData* data = builtinPresetLibrary().find(function);
    if (data == nullptr || presetFunctionOf(r.menu, 0, presetCodeOf(r.menu, 0, entry)) == nullptr) {
        state.SkipWithError("no such preset data");
        return;
    }
    for (auto _ : state) applyMenuPreset(r.menu, r.settings->list(), r.target, 0, entry);
    state.counters["rows"] = static_cast<double>(data->count);
}

void BM_ApplyStartPreset(benchmark::State& state) {
    applyData(state, "preset_1_7", 14);
}  // 0x1007
BENCHMARK(BM_ApplyStartPreset)->Unit(benchmark::kMillisecond);

void BM_ApplyLargestPreset(benchmark::State& state) {
    applyData(state, "preset_39_6", 16);
}  // 0x27006
BENCHMARK(BM_ApplyLargestPreset)->Unit(benchmark::kMillisecond);

// Reference: the store and the load pass of the same list alone.
void BM_StoreAndLoadOnly(benchmark::State& state) {
    Rig& r = rig();
    for (auto _ : state) {
        r.settings->list().storeToEngine(r.settings->engine());
        r.settings->list().loadFromEngine(r.settings->engine());
    }
}
BENCHMARK(BM_StoreAndLoadOnly)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brevant

BENCHMARK_MAIN();
