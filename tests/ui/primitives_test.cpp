/*
 * Checks the drawing primitives pixel by pixel against a frame of known background. Most
 * behaviours are rows of a table: one test gives each row a new Rig, runs its draw function, then
 * its check, and expects an empty string back. The checks are built from region(), which demands
 * given colours, and only(), which demands that the rest was left alone. Separate tests cover what
 * a picture comparison cannot show: heap use, dirty tracking, and the spans that let a meter
 * repaint part of itself.
 */
#include "ui/paint/primitives.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/alloc_counter.h"
#include "tests/ui/paint_fixture.h"
#include "ui/paint/meter.h"

namespace brevant::ui {
namespace {

using test::coordinate_image;
using test::coordinate_pixel;
using test::fill_all;

// The low byte is 0xEF while coordinate_image pixels end in 0x40, so a copied or averaged picture
// pixel cannot pass for background. The top byte is zero, as in the other colours compared with
// gui.pixel().
constexpr uint32_t kBackground = 0x00ABCDEFu;

// gui.schemes points at the scheme inside the same object, so a copied Rig would still refer to
// the scheme of its source. Create it in place and pass it by reference.
struct Rig {
    GuiState gui;
    MeterColourScheme scheme = make_test_scheme(30);
    Rig() {
        // The size has to be set before fill_all, which takes its loop bounds from the gui.
        gui.resize(320, 300);
        gui.schemes = &scheme;
        fill_all(gui, kBackground);
    }
};

// One behaviour: draw into a fresh rig, then the check returns "" or the
// first difference.
struct Case {
    const char* name;
    std::function<void(Rig&)> draw;
    std::function<std::string(Rig&)> check;
};

std::string at(int32_t x, int32_t y, uint32_t got, uint32_t want) {
    char text[96];
    // The width 06 is a minimum, so a pixel with a stray top byte is printed with all eight digits
    // and the difference stays visible.
    snprintf(text, sizeof text, "(%d, %d) is 0x%06X, expected 0x%06X", x, y, got, want);
    return text;
}

// Every pixel of the rectangle against want(x, y).
std::string region(const GuiState& gui, int32_t x, int32_t y, int32_t w, int32_t h,
                   const std::function<uint32_t(int32_t, int32_t)>& want) {
    // Rows are scanned from the top and columns from the left, so the reported difference is the
    // topmost one. The callback receives frame coordinates, not offsets into the rectangle;
    // callers subtract the origin themselves. A zero width or height compares nothing and passes.
    for (int32_t j = y; j < y + h; ++j)
        for (int32_t i = x; i < x + w; ++i)
            if (gui.pixel(i, j) != want(i, j)) return at(i, j, gui.pixel(i, j), want(i, j));
    return "";
}

std::string region(const GuiState& gui, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
    return region(gui, x, y, w, h, [&](int32_t, int32_t) { return colour; });
}

// The whole buffer is background except where `changed` says.
std::string only(const GuiState& gui, const std::function<bool(int32_t, int32_t, uint32_t)>& changed) {
    for (int32_t j = 0; j < gui.height(); ++j)
        for (int32_t i = 0; i < gui.width(); ++i) {
            const uint32_t p = gui.pixel(i, j);
            // A pixel that still has the background colour passes without asking the callback.
            // Proof that an area was painted therefore has to come from region().
            if (p != kBackground && !changed(i, j, p)) return at(i, j, p, kBackground);
        }
    return "";
}

// The pictures and the table are function statics, built on the first call. That is why the draw
// lambdas can use the pictures without capturing them and why the returned reference stays valid.
const std::vector<Case>& cases() {
    static const SkinImage wide = coordinate_image(100, 30);
    static SkinImage holed = [] {
        SkinImage image = coordinate_image(20, 20, 0);
        // Clearing the top bit turns alpha 255 into 127 for the single pixel (10, 10), index 210;
        // its colour bits are unchanged.
        image.base.pixels[10 * 20 + 10] &= 0x7FFFFFFFu;
        return image;
    }();
    static const std::vector<Case> table = {
        {"framed 100x30 into 40x10 keeps insets 5, 5, 9, 9",
         [](Rig& r) { draw_framed_image(r.gui, 50, 60, 40, 10, wide, false, false, false); },
         [](Rig& r) {
             std::string e = region(r.gui, 50, 60, 9, 5,
                                    [](int32_t x, int32_t y) { return coordinate_pixel(x - 50, y - 60); });
             // the bottom rows after the first copy the image's rows 26..29, the right
             // columns after the first its columns 92..99
             if (e.empty())
                 e = region(r.gui, 82, 66, 8, 4,
                            [](int32_t x, int32_t y) { return coordinate_pixel(92 + x - 82, 26 + y - 66); });
             // the first bottom row averages the image's rows 5..25 (no middle rows)
             if (e.empty()) e = region(r.gui, 89, 65, 1, 1, coordinate_pixel(99, 15));
             // Frame row 64 is the last of the five top rows, so it still copies source row 4. The
             // averaging begins one row lower, where source rows 5..25 have the mean 15.
             if (e.empty()) e = region(r.gui, 89, 64, 1, 1, coordinate_pixel(99, 4));
             // The rows directly above and below the target, 59 and 70, must be untouched.
             if (e.empty()) e = region(r.gui, 50, 59, 40, 1, kBackground);
             if (e.empty()) e = region(r.gui, 50, 70, 40, 1, kBackground);
             return e;
         }},
        {"a box holding a pixel below alpha 255 leaves its destination pixel",
         [](Rig& r) { draw_framed_image(r.gui, 0, 0, 10, 10, holed, false, false, false); },
         [](Rig& r) {
             // boxes cover source columns 2c - 1 .. 2c: the pixel (10, 10) is in box (5, 5)
             std::string e = region(r.gui, 5, 5, 1, 1, kBackground);
             // The neighbouring boxes show that one translucent pixel affects its own box and no
             // other. Averages are truncated: here rows 9 and 10 give 38 / 4 = 9 and columns 11
             // and 12 give 46 / 4 = 11, so the pixel is 0x090B40.
             if (e.empty()) {
                 // (6, 5): columns 11..12, rows 9..10: averaged
                 const uint32_t want =
                     (((9 + 10 + 9 + 10) / 4) << 16) | (((11 + 12 + 11 + 12) / 4) << 8) | 0x40;
                 e = region(r.gui, 6, 5, 1, 1, want);
             }
             if (e.empty())
                 e = region(r.gui, 4, 5, 1, 1, coordinate_pixel(7, 9));  // columns 7..8, rows 9..10
             return e;
         }},
        {"fill_checkered(10, 10, 2, 2) sets exactly (11, 10) and (10, 11)",
         [](Rig& r) { fill_checkered(r.gui, 10, 10, 2, 2, 0x112233); },
         [](Rig& r) {
             // The pixels set are those whose x + y is odd: 21 for both of them, against 20 and 22
             // for the two left alone.
             return only(r.gui, [](int32_t x, int32_t y, uint32_t p) {
                 return p == 0x112233 && ((x == 11 && y == 10) || (x == 10 && y == 11));
             });
         }},
        {"vertical gradient total 255, offset 0, height 255, direction 1: row r entry r",
         [](Rig& r) { fill_vertical_gradient(r.gui, 3, 20, 7, 255, 255, 0, 4, 1.0f, 1); },
         [](Rig& r) {
             // Row 20 reads entry 0 and row 274 entry 254, so the last entry, 255, is not reached
             // by a run of this length.
             return region(r.gui, 3, 20, 7, 255,
                           [&](int32_t, int32_t y) { return (*r.scheme.ramp(4, 0))[size_t(y - 20)]; });
         }},
        {"selector 2.0 draws nothing",
         [](Rig& r) {
             fill_vertical_gradient(r.gui, 3, 20, 7, 100, 100, 0, 4, 2.0f, 1);
             fill_horizontal_gradient(r.gui, 3, 20, 70, 10, 70, 0, 4, 2.0f, 0);
         },
         [](Rig& r) { return only(r.gui, [](int32_t, int32_t, uint32_t) { return false; }); }},
        {"selectors 0.5 and 0.65 draw the dim ramp",
         [](Rig& r) {
             fill_vertical_gradient(r.gui, 0, 0, 4, 255, 255, 0, 6, 0.5f, 1);
             fill_vertical_gradient(r.gui, 10, 0, 4, 255, 255, 0, 6, 0.65f, 1);
         },
         [](Rig& r) {
             // Table 1 of the kind is the dim one; the cases with selector 1.0 read table 0.
             const auto dim = [&](int32_t, int32_t y) { return (*r.scheme.ramp(6, 1))[size_t(y)]; };
             std::string e = region(r.gui, 0, 0, 4, 255, dim);
             return e.empty() ? region(r.gui, 10, 0, 4, 255, dim) : e;
         }},
        {"horizontal gradient direction 0: column c entry c",
         [](Rig& r) { fill_horizontal_gradient(r.gui, 10, 5, 255, 3, 255, 0, 2, 1.0f, 0); },
         [](Rig& r) {
             // For a horizontal run direction 0 puts entry 0 first, at the left, whereas the
             // vertical case above gets entry 0 at the top with direction 1.
             return region(r.gui, 10, 5, 255, 3,
                           [&](int32_t x, int32_t) { return (*r.scheme.ramp(2, 0))[size_t(x - 10)]; });
         }},
        {"plain meter, scale 0, negative code: light grey without marks",
         [](Rig& r) {
             MeterSlot slot;
             draw_meter_bar(r.gui, slot, 10, 10, 20, 100, true, 0.0f, 0.0f, false, 0.0f, -1, 0.0f, false,
                            0.0f, false);
         },
         [](Rig& r) {
             // The interior is the 20 x 100 box less two pixels on each side: x 12..27 and y
             // 12..107. region() shows that it is filled, only() that the rim and everything
             // beyond keep the background.
             std::string e = region(r.gui, 12, 12, 16, 96, 0xC0C0C0);
             return e.empty() ? only(r.gui, [](int32_t x, int32_t y,
                                               uint32_t) { return x >= 12 && x < 28 && y >= 12 && y < 108; })
                              : e;
         }},
        {"plain meter, scale -12, height 100: ticks at y + trunc((1 - i / 12) x 99), i = 6 black",
         [](Rig& r) {
             MeterSlot slot;
             draw_meter_bar(r.gui, slot, 10, 10, 20, 100, true, -12.0f, 0.0f, false, 0.0f, -1, 0.0f, false,
                            0.0f, false);
         },
         [](Rig& r) {
             for (int32_t i = 1; i <= 11; ++i) {
                 // With 99 / 12 = 8.25 rows between ticks, i = 1 gives 10 + trunc(90.75) = 100, i
                 // = 6 gives 10 + trunc(49.5) = 59 and i = 11 gives 18. Each tick is a dark row
                 // with a lighter one below it; three rows above it the plain 0x404040 shows,
                 // clear of the next tick.
                 const int32_t b = 10 + int32_t((1.0 - i / 12.0) * 99);
                 std::string e = region(r.gui, 13, b, 15, 1, i == 6 ? 0x000000u : 0x303030u);
                 if (e.empty()) e = region(r.gui, 13, b + 1, 15, 1, i == 6 ? 0x888888u : 0x585858u);
                 if (e.empty()) e = region(r.gui, 13, b - 3, 15, 1, 0x404040u);
                 if (!e.empty()) return "tick " + std::to_string(i) + ": " + e;
             }
             return region(r.gui, 13, 12, 15, 1, 0x585858u);  // the lightened top row
         }},
        {"held meter drawn twice with the same values redraws only marker and hold line",
         [](Rig& r) {
             MeterSlot slot;
             const auto draw = [&] {
                 draw_meter_bar(r.gui, slot, 40, 20, 24, 120, true, 6.0f, 0.6f, false, 0.3f, 3, 0.25f, false,
                                0.8f, false);
             };
             draw();
             // Overwrites the whole meter box with a colour the meter does not use, so whatever
             // the second draw repaints stands out. The stride 320 is the width set in Rig and has
             // to follow it.
             for (int32_t y = 20; y < 140; ++y)
                 for (int32_t x = 40; x < 64; ++x)
                     r.gui.frameBuffer()[size_t(y) * 320 + size_t(x)] = 0x123456;
             // The check reads the row flags, which must reflect the second draw alone.
             r.gui.beginFrame();
             draw();
         },
         [](Rig& r) {
             // The interior is 116 rows high. The marker is trunc(29.5) = 29 rows, y 22..50, and
             // the hold line lies at 116 - trunc(93.3) = 23, which is y 45.
             const int32_t ih = 116, marker = int32_t(116 * 0.25f + 0.5f),
                           hold = ih - int32_t(ih * 0.8f + 0.5f);
             for (int32_t y = 0; y < 300; ++y)
                 if (r.gui.meterRowPainted[y]) return "row " + std::to_string(y) + " flagged";
             const auto marked = [&](int32_t x, int32_t y) {
                 const bool checker = x >= 42 && x < 62 && (x + y) % 2 == 1;
                 // The hold row lies within the marker rows, so it has to be tested first; in the
                 // other order it would be expected white.
                 if (checker && y == 22 + hold) return 0xE0E0E0u;
                 if (checker && y >= 22 && y < 22 + marker) return 0xFFFFFFu;
                 return 0x123456u;
             };
             return region(r.gui, 40, 20, 24, 120, marked);
         }},
    };
    return table;
}

TEST(UiPrimitives, CasesFromTheTable) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        // A new rig for each row keeps pixels and flags of one case out of the next.
        Rig rig;
        c.draw(rig);
        EXPECT_EQ(c.check(rig), "");
    }
}

TEST(UiPrimitives, NoAllocationWhilePainting) {
    Rig rig;
    const SkinImage image = coordinate_image(60, 40);
    // The gui is given plain pointers, so the picture has to live as long as the painting does.
    rig.gui.meterVerticalImage = &image;
    rig.gui.meterHorizontalImage = &image;
    MeterSlot slot;
    // Opened after the rig, the picture and the slot exist, so that building them is not counted.
    testing::AllocationScope scope;
    fill_rect(rig.gui, 1, 1, 50, 50, 1);
    outline_rect(rig.gui, 1, 1, 50, 50, 2);
    tile_image(rig.gui, 0, 0, 300, 200, image);
    draw_framed_image(rig.gui, 5, 5, 200, 100, image, false, false, false);
    draw_image(rig.gui, 5, 5, 30, 20, image, false, false, false);
    fill_checkered(rig.gui, 0, 0, 40, 40, 3);
    fill_horizontal_gradient(rig.gui, 0, 0, 100, 10, 100, 0, 3, 1.0f, 1);
    draw_meter_bar(rig.gui, slot, 10, 10, 20, 200, true, 6.0f, 0.5f, true, 0.7f, 4, 0.2f, true, 0.5f, true);
    draw_horizontal_meter(rig.gui, 10, 250, 200, 20, true, 6.0f, 0.5f, false, 0.7f, 4, 0.2f, false, 0.5f,
                          true);
    EXPECT_EQ(scope.count(), 0);
}

TEST(UiPrimitives, MarkDirtyFlagsRowsBelow4096AndGrowsTheRectangle) {
    GuiState gui;
    ASSERT_TRUE(gui.resize(16, 4200));
    EXPECT_TRUE(gui.dirtyRect.empty());
    // Covers rows 4090..4105 and so runs past the last row that has a flag. Those further rows
    // still have to extend the rectangle.
    mark_dirty(gui, 2, 4090, 5, 16);
    mark_dirty(gui, 1, 7, 3, 1);
    for (int32_t y = 0; y < kTrackedRows; ++y)
        EXPECT_EQ(gui.dirtyRows[y], (y == 7 || y >= 4090) ? 1 : 0) << y;
    EXPECT_EQ(gui.dirtyRect.minX, 1);
    EXPECT_EQ(gui.dirtyRect.minY, 7);
    // The maxima are exclusive: 2 + 5 = 7 and 4090 + 16 = 4106 come from the first call, the
    // minima from the second.
    EXPECT_EQ(gui.dirtyRect.maxX, 7);
    EXPECT_EQ(gui.dirtyRect.maxY, 4106);
    gui.beginFrame();
    EXPECT_TRUE(gui.dirtyRect.empty());
    EXPECT_EQ(gui.dirtyRows[4090], 0);
}

TEST(UiPrimitives, SpanRepaintsOnlyTheRowsItGains) {
    Rig rig;
    // The span claims that rows 50..69 are already painted, while the frame there is still
    // background. A repaint of the kept rows would therefore show.
    MeterSpan span{50, 20};
    update_fill_span(rig.gui, false, span, 0, 45, 8, 30, 0x0000FF);  // gains 45..49 and 70..74
    for (int32_t y = 40; y < 80; ++y) {
        const bool gained = (y >= 45 && y < 50) || (y >= 70 && y < 75);
        EXPECT_EQ(rig.gui.pixel(3, y), gained ? 0x0000FFu : kBackground) << y;
        EXPECT_EQ(rig.gui.meterRowPainted[y], gained ? 1 : 0) << y;
    }
    // The call stores the new run in the span, ready to be the starting point of the next update.
    EXPECT_EQ(span.start, 45);
    EXPECT_EQ(span.length, 30);
    // The lower part continues the gradient: row 70 has the index it has in the whole run.
    MeterSpan grad{50, 20};
    // The run starts at row 45 with offset 10, so row y has entry 10 + (y - 45).
    update_gradient_span(rig.gui, false, grad, 20, 45, 4, 30, 255, 10, 5, 1.0f);
    EXPECT_EQ(rig.gui.pixel(20, 45), (*rig.scheme.ramp(5, 0))[10]);
    EXPECT_EQ(rig.gui.pixel(20, 70), (*rig.scheme.ramp(5, 0))[10 + 25]);
    EXPECT_EQ(rig.gui.pixel(20, 60), kBackground);
}

}  // namespace
}  // namespace brevant::ui
