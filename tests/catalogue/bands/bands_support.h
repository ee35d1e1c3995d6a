// A parameter list with the processing and bands sections over a detached engine.
#pragma once

#include <array>
#include <memory>

#include "catalogue/bands/bands_section.h"
#include "params/params.h"
#include "tests/catalogue/catalogue_support.h"

namespace brevant::testing {

// Backs the engine accessors the bands section uses with plain member fields, so a test can set a
// value directly and the section reaches the same storage through the overrides.
class BandsTestEngine : public DetachedEngine, public BandsEngine {
public:
    Relaxed<uint8_t>& allBassHighsEffects() override { return allBassHighs; }
    // Any `which` other than 0 yields the decay switch; the result is never null.
    Relaxed<uint8_t>* linkedSpeeds(int32_t which) override {
        return which == 0 ? &linkedAttack : &linkedDecay;
    }
    Relaxed<uint8_t>* coreSwitch(BandsSwitch which) override { return &switches[static_cast<size_t>(which)]; }
    Relaxed<float>* coreLevel(BandsLevel which) override {
        return which == BandsLevel::kExtraLoudness ? &extraLoudness : &preEmphasisTime;
    }
    // Only indices 0 and 1 have a history; for example, 2 or -1 gives null. `which` itself is not
    // range-checked.
    LevelHistory* bandsHistory(BandsHistory which, int32_t index) override {
        return index >= 0 && index < 2 ? &histories[static_cast<size_t>(which)][static_cast<size_t>(index)]
                                       : nullptr;
    }
    Relaxed<uint8_t>& coreSwitchValue(BandsSwitch which) { return switches[static_cast<size_t>(which)]; }

    Relaxed<uint8_t> allBassHighs{1};
    Relaxed<uint8_t> linkedAttack{1};
    Relaxed<uint8_t> linkedDecay{1};
    // Indexed by the numeric value of BandsSwitch, so each enumerator passed in must be below 9.
    std::array<Relaxed<uint8_t>, 9> switches{};
    Relaxed<float> extraLoudness{0.0f};
    Relaxed<float> preEmphasisTime{0.0f};
    std::array<std::array<LevelHistory, 2>, 7> histories{};
};

// A separate base listed before SectionFixture, because bases are built in declaration order: both
// sections exist when their addresses are passed on, and they outlive SectionFixture on
// destruction.
struct ProcessingAndBandsSections {
    ProcessingSection processing;
    BandsSection bands;
};

// The processing and bands sections; offsets count from the bands section's first element.
struct BandsFixture : ProcessingAndBandsSections, SectionFixture<BandsTestEngine> {
    // `prepare` sets engine values before the list is built.
    template <class Prepare>
    explicit BandsFixture(bool withLayout, Prepare prepare)
        : SectionFixture(makeEngine(prepare), CatalogueSections{nullptr, &processing, &bands, nullptr},
                         withLayout, 10880) {}
    explicit BandsFixture(bool withLayout = true) : BandsFixture(withLayout, [](BandsTestEngine&) {}) {}

    // Static because it runs while the base's constructor arguments are evaluated, before the
    // fixture is built.
    template <class Prepare>
    static std::unique_ptr<BandsTestEngine> makeEngine(Prepare prepare) {
        auto e = std::make_unique<BandsTestEngine>();
        prepare(*e);
        return e;
    }
};

}  // namespace brevant::testing
