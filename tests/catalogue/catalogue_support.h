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

// A parameter list of `sections` over `engine`, with the passes and readers
// of its elements by id.  `withLayout` false: no "Hear" rule (bindings
// alone).  The sections are the fixture's own, built before this part.
template <class Engine>
struct SectionFixture {
    SectionFixture(std::unique_ptr<Engine> e, CatalogueSections sections, bool withLayout, int32_t firstId)
        : engine(std::move(e)),
          catalogue(sections),
          passes(sections, withLayout ? &layout : nullptr),
          list(std::make_unique<ParamList>(*engine, catalogue, &passes)),
          start(list->indexOf(firstId)) {}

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

    std::unique_ptr<Engine> engine;
    BasicLayout layout;
    Catalogue catalogue;
    TransferPasses passes;
    std::unique_ptr<ParamList> list;
    int32_t start;  // the first element of the section under test
};

struct ProcessingSectionOnly {
    ProcessingSection section;
};

// The processing section alone; it starts the list (0 until the
// configuration section exists).
struct Fixture : ProcessingSectionOnly, SectionFixture<DetachedEngine> {
    explicit Fixture(std::unique_ptr<DetachedEngine> e = std::make_unique<DetachedEngine>(),
                     bool withLayout = true)
        : SectionFixture(std::move(e), CatalogueSections{nullptr, &section, nullptr, nullptr}, withLayout,
                         3936) {}
};

}  // namespace brevant::testing
