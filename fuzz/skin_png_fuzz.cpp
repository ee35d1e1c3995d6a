// The picture and border readers of the image store on outside bytes: the
// input is the one built-in entry "x.png" and "x.bord" (first byte: allow
// tall pictures), decoded into a picture and a ramp, and scanned as border
// text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "ui/paint/gui_state.h"
#include "ui/skin/skin_store.h"

namespace brevant::ui {

// The fuzzer has no built-in pictures of its own.
const BuiltinImageTable& builtin_image_table() {
    static const BuiltinImageTable table;
    return table;
}

}  // namespace brevant::ui

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace brevant::ui;
    static std::unique_ptr<GuiState> gui = [] {
        auto g = std::make_unique<GuiState>();
        g->skin.skinsFolder = "/nonexistent/brevant-fuzz";
        return g;
    }();
    if (size < 1) return 0;
    static std::vector<uint8_t> block;
    block.assign(data + 1, data + size);
    const uint32_t length = uint32_t(size - 1);
    // Sorted by name, as the lookup wants.
    const BuiltinImageEntry entries[] = {
        {"meter_agc.png", 0, length}, {"x.bord", 0, length}, {"x.png", 0, length}};
    const BuiltinImageTable table{block.data(), entries, 3};
    gui->skin.builtins = &table;

    SkinImageRecord image;
    gui->load_png("x.png", image, (data[0] & 1) != 0);
    if (image.width < 1 || image.height < 1 || image.width > kMaxImageWidth ||
        int64_t(image.width) * image.height > kMaxTallPixels ||
        image.pixels.size() < size_t(image.width) * size_t(image.height))
        std::abort();
    if (image.width == 1 && image.height == 1) (void)image.pixels[0];
    gui->readBorders("x.bord", image);
    if (image.top < 0 || image.left < 0 || image.right < 0 || image.bottom < 0) std::abort();
    if (gui->skin.meterRamps.codes() == 0) gui->buildDefaultTables();
    gui->loadMeterRamp("meter_agc", 9);
    gui->skin.builtins = nullptr;
    return 0;
}
