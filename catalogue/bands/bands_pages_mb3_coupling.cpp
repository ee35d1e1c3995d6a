// Bands, Spectral Balance and Band coupling of the main multiband compressor
// (the last two generated with Multiband 2's in bands_coupling_pages.h).
#include "catalogue/bands/bands_coupling_pages.h"
#include "catalogue/bands/bands_section.h"

namespace brevant::catalogue {
namespace {

constexpr Element kBandsPage[] = {
    sub(10474, 2, "Bands").fromMode(1),
    newColumn(5).fromMode(2),
    hr(10475, "Bands", 5).fromMode(2),
    loop(coupling_pages::kBandsRow<0>, 0, 8),
    newColumn(3).fromMode(1),
    hr(10476, "Graph", 4).fromMode(1),
    // Created by the section with the compressor's band display.
    display(Kind::kMbBands, 10477).width(400).height(450).fromMode(1),
};

constexpr auto kTables =
    coupling_pages::withFirst(table("Multiband Compressor bands", kBandsPage), coupling_pages::kTables<0>);

}  // namespace

std::span<const Table> mb3CouplingTables() {
    return kTables;
}

}  // namespace brevant::catalogue
