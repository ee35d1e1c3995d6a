// Prints the drawing tables after loading a skin, one "table index value"
// line each, for the model in skin_tables_model.py:
//   skin_tables_dump SKIN_INDEX
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "ui/paint/gui_state.h"
#include "ui/skin/skin_store.h"

// Without an argument skin 0 is loaded, and atoi also makes 0 of text that is not a number.
int main(int argc, char** argv) {
    using namespace brevant::ui;
    auto gui = std::make_unique<GuiState>();
    load_skin_images(*gui, argc > 1 ? std::atoi(argv[1]) : 0);
    const SkinStore& s = gui->skin;
    // Nested tables are printed under one running index with the innermost subscript fastest: j =
    // 1, i = 2, k = 3 becomes (8 + 2) * 4 + 3 = 43.
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i)
            for (int k = 0; k < 4; ++k)
                std::printf("splat %d %u\n", (j * 8 + i) * 4 + k, s.tables.splatTable[j][i][k]);
    for (int i = 0; i < 256; ++i) std::printf("envelope %d %u\n", i, s.tables.envelopeColours[i]);
    for (int kind = 0; kind < kMeterKinds; ++kind)
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 256; ++i)
                std::printf("ramp %d %u\n", (kind * 3 + j) * 256 + i,
                            (*s.meterRamps.ramp(kind, j))[size_t(i)]);
    // The order here fixes the printed index: table t occupies t * 256 onwards, so
    // rankedScopeColours0 starts at 768. Reordering would change the output format.
    const uint32_t* traces[5] = {s.scopeColours0, s.scopeColours1, s.scopeColours2, s.rankedScopeColours0,
                                 s.rankedScopeColours1};
    for (int t = 0; t < 5; ++t)
        for (int i = 0; i < 256; ++i) std::printf("trace %d %u\n", t * 256 + i, traces[t][i]);
    return 0;
}
