// The whole list of one flavour (configuration, processing, bands, bottom
// bar) over a detached engine, with the layout passes.
#pragma once

#include <memory>

#include "catalogue/bands/bands_section.h"
#include "catalogue/basic_layout.h"
#include "catalogue/bottombar/bottombar_section.h"
#include "catalogue/configuration/configuration_section.h"
#include "catalogue/detached_engine.h"
#include "catalogue/processing/processing_section.h"
#include "params/params.h"

namespace brevant::testing {

class ConfiguredEngine : public DetachedEngine, public ConfigurationEngine {
public:
    ConfigurationValues& configurationValues() override { return values; }
    ConfigurationValues values;
};

// Rule tables set by `setRules` before the list is built take part in its
// first relayout.
struct WholeList {
    explicit WholeList(Flavour fl, void (*setRules)(ListLayout&) = nullptr)
        : configuration(fl),
          bar(fl),
          sections{&configuration, &processing, &bands, &bar},
          catalogue(sections),
          passes(sections, &layout) {
        configuration.setLayoutPasses(&layout);
        bar.setLayoutPasses(&layout);
        if (setRules != nullptr) setRules(layout);
        list = std::make_unique<ParamList>(engine, catalogue, &passes);
    }
    template <class T>
    T* get(int32_t id) const {
        return dynamic_cast<T*>(list->find(id));
    }
    ConfiguredEngine engine;
    ConfigurationSection configuration;
    ProcessingSection processing;
    BandsSection bands;
    BottomBarSection bar;
    CatalogueSections sections;
    Catalogue catalogue;
    ListLayout layout;
    TransferPasses passes;
    std::unique_ptr<ParamList> list;
};

}  // namespace brevant::testing
