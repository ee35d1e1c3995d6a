// The whole parameter catalogue of one flavour bound to a processor core:
// the core adapter (CoreBandsEngine) and the four sections over it, the
// layout passes, the catalogue builder and the transfer passes.  An
// instance's steps build one once the core exists and hand the registry its
// catalogue and passes.
//
// Threads: built and destroyed on the instance's thread; the passes run on
// the settings threads as the registry runs them.
#pragma once

#include "catalogue/bands/bands_section.h"
#include "catalogue/basic_layout.h"
#include "catalogue/binding/core_bands_engine.h"
#include "catalogue/bottombar/bottombar_section.h"
#include "catalogue/configuration/configuration_section.h"
#include "catalogue/processing/processing_section.h"
#include "catalogue/transfer_passes.h"
#include "core/processor_core.h"

namespace brevant {

class CoreCatalogue {
public:
    // `withBottomBar`: the bottom bar section as well (the console has none).
    CoreCatalogue(ProcessorCore& core, Flavour flavour, bool withBottomBar);
    CoreCatalogue(const CoreCatalogue&) = delete;
    CoreCatalogue& operator=(const CoreCatalogue&) = delete;

    CatalogueBuilder& catalogue() { return catalogue_; }
    RegistryPasses& passes() { return passes_; }
    CoreBandsEngine& engine() { return engine_; }

private:
    CoreBandsEngine engine_;
    ConfigurationSection configuration_;
    ProcessingSection processing_;
    BandsSection bands_;
    BottomBarSection bottomBar_;
    BasicLayout layout_;
    CatalogueSections sections_;
    Catalogue catalogue_;
    TransferPasses passes_;
};

}  // namespace brevant
