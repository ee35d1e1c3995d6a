// A parameter list with the processing section over a detached engine.
#pragma once

#include <memory>

#include "catalogue/basic_layout.h"
#include "catalogue/detached_engine.h"
#include "catalogue/processing/processing_section.h"
#include "catalogue/transfer_passes.h"
#include "params/params.h"

namespace brevant::testing {

// Optional display data: the history records of every array.
class DisplayEngine : public DetachedEngine {
public:
    LevelHistory* historyRecord(HistoryArray a, int32_t index) override {
        return &records[static_cast<size_t>(a)][static_cast<size_t>(index)];
    }
    const DeclipSnapshot* declipSnapshot() override { return withSnapshot ? &snapshot : nullptr; }

    std::unique_ptr<LevelHistory[][18]> recordStore = std::make_unique<LevelHistory[][18]>(16);
    LevelHistory (*records)[18] = recordStore.get();
    bool withSnapshot = false;
    DeclipSnapshot snapshot;
};

// `withLayout` false: no "Hear" rule (bindings alone).
struct Fixture {
    explicit Fixture(std::unique_ptr<DetachedEngine> e = std::make_unique<DetachedEngine>(),
                     bool withLayout = true)
        : engine(std::move(e)),
          catalogue(CatalogueSections{nullptr, &section, nullptr, nullptr}),
          passes(CatalogueSections{nullptr, &section, nullptr, nullptr}, withLayout ? &layout : nullptr),
          list(std::make_unique<ParamList>(*engine, catalogue, &passes)),
          start(list->indexOf(3936)) {}

    StageSettings& s() { return engine->stageSettings(); }
    Param* find(int32_t id) const { return list->find(id); }
    template <class T>
    T* get(int32_t id) const {
        return dynamic_cast<T*>(list->find(id));
    }
    // Offset of an element from the start of the section.
    int32_t offsetOf(int32_t id) const { return list->indexOf(id) - start; }
    void load() { list->loadFromEngine(*engine); }
    void store() { list->storeToEngine(*engine); }

    std::unique_ptr<DetachedEngine> engine;
    ProcessingSection section;
    BasicLayout layout;
    Catalogue catalogue;
    TransferPasses passes;
    std::unique_ptr<ParamList> list;
    int32_t start;  // the section's first element (0 until the configuration section exists)
};

}  // namespace brevant::testing
