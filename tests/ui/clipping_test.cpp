// Every primitive with rectangles crossing each edge of the buffer and lying
// wholly outside: inside the buffer the same pixels as drawn into a larger
// buffer, nothing outside it, and no row flag beyond the tracked rows.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "tests/ui/paint_fixture.h"
#include "ui/paint/meter.h"
#include "ui/paint/primitives.h"

namespace brevant::ui {
namespace {

using Draw = std::function<void(GuiState&, int32_t, int32_t, int32_t, int32_t)>;

// One drawing call under test with the name shown on failure. The rectangle is passed in, so the
// same call can be made at different places in buffers of different sizes.
struct Primitive {
    const char* name;
    Draw draw;
    bool marks = true;  // tile_image and draw_image leave the marking to their callers
};

// Built once and returned by reference, so the states below can hold its address for as long as
// they live.
const SkinImage& image() {
    static const SkinImage i = [] {
        SkinImage s = test::coordinate_image(30, 24, 6);
        // One pixel has its top byte cleared, so the image is not uniform in that byte.
        s.base.pixels[40] &= 0x00FFFFFFu;
        return s;
    }();
    return i;
}

const std::vector<Primitive>& primitives() {
    static const std::vector<Primitive> list = {
        {"fill_rect",
         [](GuiState& g, int32_t x, int32_t y, int32_t w, int32_t h) { fill_rect(g, x, y, w, h, 0x11); }},
        {"outline_rect",
         [](GuiState& g, int32_t x, int32_t y, int32_t w, int32_t h) { outline_rect(g, x, y, w, h, 0x22); }},
        {"tile_image",
         [](GuiState& g, int32_t x, int32_t y, int32_t w, int32_t h) { tile_image(g, x, y, w, h, image()); },
         false},
        {"draw_framed_image",
         [](GuiState& g, int32_t x, int32_t y, int32_t w, int32_t h) {
             draw_framed_image(g, x, y, w, h, image(), false, false, false);
         }},
        {"draw_image",
         [](GuiState& g, int32_t x, int32_t y, int32_t w, int32_t h) {
             draw_image(g, x, y, w, h, image(), false, false, false);
         },
         false},
        {"fill_checkered", [](GuiState& g, int32_t x, int32_t y, int32_t w,
                              int32_t h) { fill_checkered(g, x, y, w, h, 0x33); }},
        {"fill_vertical_gradient",
         [](GuiState& g, int32_t x, int32_t y, int32_t w, int32_t h) {
             fill_vertical_gradient(g, x, y, w, h, h, 0, 2, 1.0f, 0);
             // Drawn over the first gradient with another start and size, so its edges meet the
             // buffer's at other places: for the box at x = -10 it begins at -7.
             fill_vertical_gradient(g, x + 3, y, w / 2, h, h, 0, 2, 0.5f, 1);
         }},
        {"fill_horizontal_gradient",
         [](GuiState& g, int32_t x, int32_t y, int32_t w, int32_t h) {
             fill_horizontal_gradient(g, x, y, w, h, w, 0, 3, 1.0f, 0);
             fill_horizontal_gradient(g, x, y + 3, w, h / 2, w, 0, 3, 0.5f, 1);
         }},
        {"draw_meter_bar held",
         [](GuiState& g, int32_t x, int32_t y, int32_t w, int32_t h) {
             // The slot is new for each draw, so the small and the large buffer start from the
             // same meter state. The second bar goes on with the slot the first one used.
             MeterSlot slot;
             draw_meter_bar(g, slot, x, y, w, h, true, 6.0f, 0.6f, false, 0.3f, 3, 0.25f, false, 0.8f, true);
             draw_meter_bar(g, slot, x, y, w, h, true, 6.0f, 0.7f, false, 0.2f, 3, 0.25f, true, 0.8f, false);
         }},
        {"draw_meter_bar plain",
         [](GuiState& g, int32_t x, int32_t y, int32_t w, int32_t h) {
             MeterSlot slot;
             draw_meter_bar(g, slot, x, y, w, h, true, -12.0f, 0.6f, true, 0.8f, 4, 0.1f, false, 0.0f, true);
         }},
        {"draw_horizontal_meter",
         [](GuiState& g, int32_t x, int32_t y, int32_t w, int32_t h) {
             draw_horizontal_meter(g, x, y, w, h, true, 6.0f, 0.6f, false, 0.3f, 3, 0.25f, false, 0.8f, true);
             // One row lower than the first bar, so the two overlap and the lower one crosses the
             // top and bottom edges at a different row of its own.
             draw_horizontal_meter(g, x, y + 1, w, h, true, -6.0f, 0.6f, true, 0.8f, -1, 0.4f, false, 0.0f,
                                   false);
         }},
    };
    return list;
}

struct Box {
    int32_t x, y, w, h;
};

// The padding must exceed the overhang of every box, so that nothing is clipped in the large
// buffer. The farthest box starts at x = -100, which becomes 20 there.
constexpr int32_t kW = 64, kH = 48, kPad = 120;

// Crossing the left, right, top and bottom edges, all four, and outside.
const Box kBoxes[] = {{-10, 8, 36, 30},    {40, 8, 36, 30},    {8, -12, 40, 34}, {8, 30, 40, 34},
                      {-20, -20, 104, 88}, {-60, -50, 30, 30}, {70, 50, 30, 30}, {-100, 10, 90, 20}};

TEST(UiClipping, EveryPrimitiveClipsToTheBuffer) {
    const MeterColourScheme scheme = make_test_scheme(8);
    for (const Primitive& p : primitives()) {
        for (const Box& b : kBoxes) {
            SCOPED_TRACE(testing::Message()
                         << p.name << " at " << b.x << ", " << b.y << ", " << b.w << " x " << b.h);
            // The buffer sits between guard pixels in one block.
            std::vector<uint32_t> block(size_t(kW) * kH + 2 * 256, 0xDEADBEEFu);
            GuiState small;
            // The guards are 256 pixels on each side, four rows of 64. A write left of the buffer
            // in a later row does not reach them: x = -10 in row 8 lands at x = 54 of row 7, where
            // the comparison with the large buffer finds it.
            small.attach(block.data() + 256, kW, kH);
            small.schemes = &scheme;
            small.meterVerticalImage = small.meterHorizontalImage = &image();
            // Both buffers start in the same colour, so pixels that the primitive leaves alone
            // compare equal too.
            test::fill_all(small, 0x777777);
            GuiState large;
            ASSERT_TRUE(large.resize(kW + 2 * kPad, kH + 2 * kPad));
            large.schemes = &scheme;
            large.meterVerticalImage = large.meterHorizontalImage = &image();
            test::fill_all(large, 0x777777);
            p.draw(small, b.x, b.y, b.w, b.h);
            // The same rectangle moved by the padding, so pixel (x, y) of the small buffer
            // corresponds to (x + kPad, y + kPad) here.
            p.draw(large, b.x + kPad, b.y + kPad, b.w, b.h);
            for (size_t i = 0; i < 256; ++i) {
                ASSERT_EQ(block[i], 0xDEADBEEFu) << "before the buffer";
                ASSERT_EQ(block[block.size() - 1 - i], 0xDEADBEEFu) << "after the buffer";
            }
            for (int32_t y = 0; y < kH; ++y)
                for (int32_t x = 0; x < kW; ++x)
                    ASSERT_EQ(small.pixel(x, y), large.pixel(x + kPad, y + kPad)) << x << ", " << y;
            const DirtyRect& d = small.dirtyRect;
            // A box wholly outside may leave the rectangle empty, and then its bounds are not
            // checked. The maxima are one past the last pixel, so they may equal the buffer's
            // size.
            if (!d.empty()) {
                EXPECT_GE(d.minX, 0);
                EXPECT_GE(d.minY, 0);
                EXPECT_LE(d.maxX, kW);
                EXPECT_LE(d.maxY, kH);
            }
            // The flags go on past the buffer's 48 rows. A box from row 30 to 63 must not set
            // those of rows 48 to 63.
            for (int32_t y = kH; y < kTrackedRows; ++y) ASSERT_EQ(small.dirtyRows[y], 0) << y;
        }
    }
}

// A buffer taller than the tracked rows: rows from 4096 on are never flagged
// and the memory after the row flags stays as it was.
TEST(UiClipping, RowsFrom4096OnAreNotTracked) {
    const MeterColourScheme scheme = make_test_scheme(8);
    for (const Primitive& p : primitives()) {
        SCOPED_TRACE(p.name);
        GuiState gui;
        // More rows than there are flags, so a row number used as an index without a limit would
        // run past the flags.
        ASSERT_TRUE(gui.resize(40, 4200));
        gui.schemes = &scheme;
        gui.meterVerticalImage = gui.meterHorizontalImage = &image();
        // Covers rows 4080 to 4119 and so crosses the end of the tracked rows: only the first 16
        // of its rows have a flag.
        p.draw(gui, 2, 4080, 30, 40);
        // Lies wholly below the tracked rows and crosses the end of the buffer, rows 4180 to 4219,
        // so it may set no flag at all.
        p.draw(gui, 2, 4180, 30, 40);
        for (int32_t y = 0; y < kTrackedRows; ++y)
            ASSERT_EQ(gui.dirtyRows[y], p.marks && y >= 4080 ? 1 : 0) << y;
        if (p.marks) {
            // The rectangle still covers the untracked rows; it stops at the buffer's height, not
            // at the 4220 where the second box ends.
            EXPECT_EQ(gui.dirtyRect.maxY, 4200);
        }
    }
}

}  // namespace
}  // namespace brevant::ui
