/*
 * Wires the catalogue's parts together by address: engine_ is built first because the sections
 * point to it, and a null fourth section means no bottom bar.
 */
#include "app/core_catalogue.h"

namespace brevant {

CoreCatalogue::CoreCatalogue(ProcessorCore& core, Flavour flavour, bool withBottomBar)
    : engine_(core),
      configuration_(flavour, &engine_),
      processing_(&engine_),
      bands_(&engine_),
      bottomBar_(flavour),
      layout_(&engine_),
      sections_{&configuration_, &processing_, &bands_, withBottomBar ? &bottomBar_ : nullptr},
      catalogue_(sections_),
      passes_(sections_, &layout_, &engine_) {}

}  // namespace brevant
