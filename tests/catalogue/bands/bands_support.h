// A parameter list with the processing and bands sections over a detached engine.
#pragma once

#include <array>
#include <memory>

#include "catalogue/bands/bands_section.h"
#include "catalogue/basic_layout.h"
#include "catalogue/detached_engine.h"
#include "catalogue/processing/processing_section.h"
#include "catalogue/transfer_passes.h"
#include "params/params.h"

namespace brevant::testing {

class BandsTestEngine : public DetachedEngine, public BandsEngine {
public:
    Relaxed<uint8_t>& allBassHighsEffects() override { return allBassHighs; }
    Relaxed<uint8_t>* linkedSpeeds(int32_t which) override {
        return which == 0 ? &linkedAttack : &linkedDecay;
    }
    Relaxed<uint8_t>* coreSwitch(BandsSwitch which) override {
        return &switches[static_cast<size_t>(which)];
    }
    Relaxed<float>* coreLevel(BandsLevel which) override {
        return which == BandsLevel::kExtraLoudness ? &extraLoudness : &preEmphasisTime;
    }
    LevelHistory* bandsHistory(BandsHistory which, int32_t index) override {
        return index >= 0 && index < 2 ? &histories[static_cast<size_t>(which)][static_cast<size_t>(index)]
                                       : nullptr;
    }
    Relaxed<uint8_t>& coreSwitchValue(BandsSwitch which) { return switches[static_cast<size_t>(which)]; }

    Relaxed<uint8_t> allBassHighs{1};
    Relaxed<uint8_t> linkedAttack{1};
    Relaxed<uint8_t> linkedDecay{1};
    std::array<Relaxed<uint8_t>, 9> switches{};
    Relaxed<float> extraLoudness{0.0f};
    Relaxed<float> preEmphasisTime{0.0f};
    std::array<std::array<LevelHistory, 2>, 7> histories{};
};

struct BandsFixture {
    // `prepare` sets engine values before the list is built.
    template <class Prepare>
    explicit BandsFixture(bool withLayout, Prepare prepare)
        : engine(makeEngine(prepare)),
          sections{nullptr, &processing, &bands, nullptr},
          catalogue(sections),
          passes(sections, withLayout ? &layout : nullptr),
          list(std::make_unique<ParamList>(*engine, catalogue, &passes)),
          start(list->indexOf(10880)) {}
    explicit BandsFixture(bool withLayout = true) : BandsFixture(withLayout, [](BandsTestEngine&) {}) {}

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

    template <class Prepare>
    static std::unique_ptr<BandsTestEngine> makeEngine(Prepare prepare) {
        auto e = std::make_unique<BandsTestEngine>();
        prepare(*e);
        return e;
    }

    std::unique_ptr<BandsTestEngine> engine;
    ProcessingSection processing;
    BandsSection bands;
    BasicLayout layout;
    CatalogueSections sections;
    Catalogue catalogue;
    TransferPasses passes;
    std::unique_ptr<ParamList> list;
    int32_t start;
};

}  // namespace brevant::testing
