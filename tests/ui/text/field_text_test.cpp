// The field-font renderer: advances, the glyph of a byte, placement in the
// box, scaling and the ink chosen column by column.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "ui/text/text.h"

namespace brevant::ui::test {
namespace {

class FieldTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        load_fonts(gui_);
        ASSERT_TRUE(gui_.resize(200, 60));
    }
    void fill(uint32_t colour) { std::fill(gui_.frameBuffer(), gui_.frameBuffer() + 200 * 60, colour); }
    const FieldFont& regular() { return *gui_.text.regularFont; }
    const FieldFont& wide() { return *gui_.text.wideFont; }
    // The glyph buffer cell (column c, row r) after a render.
    uint8_t cell(int32_t c, int32_t r, int32_t n) { return gui_.text.glyphBuffer.data()[r * 12 * n + c]; }
    GuiState gui_;
};

TEST_F(FieldTextTest, AdvancesAndGlyphs) {
    EXPECT_EQ(render_text_glyphs(gui_, "AB", 2, regular(), false, true), 22);
    EXPECT_EQ(render_text_glyphs(gui_, "AB", 2, wide(), false, true), 24);
    EXPECT_EQ(render_text_glyphs(gui_, "AB\0C", 4, wide(), false, true), 24);
    // 0xE9 draws code-page-437 glyph 130 ("é"), 0xC0 the "A", 0x81 glyph 0.
    struct Case {
        const char* text;
        int32_t glyph;
    };
    for (const Case c : {Case{"\xE9", 130}, Case{"\xC0", 'A'}, Case{"\x81", 0}, Case{"z", 'z'}}) {
        ASSERT_EQ(render_text_glyphs(gui_, c.text, 1, wide(), false, false), 12);
        for (int32_t r = 0; r < 16; ++r)
            for (int32_t b = 0; b < 12; ++b)
                EXPECT_EQ(cell(b, r, 1) != 0, (wide().rows[c.glyph][r] & (0x8000u >> b)) != 0)
                    << c.text << r << b;
    }
    EXPECT_NE(std::memcmp(wide().rows[130], wide().rows['e'], 32), 0);
    EXPECT_NE(std::memcmp(regular().rows['A'], wide().rows['A'], 32), 0);
}

// Smoothing fills the inner corner of a diagonal step with 128.
TEST_F(FieldTextTest, SmoothingFillsCornersOfSteps) {
    render_text_glyphs(gui_, "/", 1, regular(), true, false);
    int32_t half = 0;
    for (int32_t r = 0; r < 16; ++r)
        for (int32_t c = 0; c < 11; ++c) {
            const uint8_t v = cell(c, r, 1);
            if (v != 128) continue;
            ++half;
            const bool side = (c > 0 && cell(c - 1, r, 1) == 255) || cell(c + 1, r, 1) == 255;
            const bool vertical = (r > 0 && cell(c, r - 1, 1) == 255) || (r < 15 && cell(c, r + 1, 1) == 255);
            EXPECT_TRUE(side && vertical) << r << " " << c;
        }
    EXPECT_GT(half, 3);
}

// At 1 x 1 the frame shows the glyph buffer at (x + dx, y + (boxH - 16) / 2).
TEST_F(FieldTextTest, PlacementInTheBox) {
    fill(0xFFFFFF);
    draw_scaled_text(gui_, "AB", 10, 5, 100, 20, 1.0f, 1.0f, false, regular());
    // The buffer as rendered with smoothing (regular font).
    render_text_glyphs(gui_, "AB", 2, regular(), true, false);
    for (int32_t y = 0; y < 60; ++y)
        for (int32_t x = 0; x < 200; ++x) {
            const int32_t c = x - 10 - 39, r = y - 5 - 2;
            const uint8_t a = c >= 0 && c < 22 && r >= 0 && r < 16 ? cell(c, r, 2) : 0;
            const uint32_t v = 255 * (255 - a) / 256;
            ASSERT_EQ(gui_.pixel(x, y), a ? v * 0x010101u : 0xFFFFFFu) << x << " " << y;
        }
}

TEST_F(FieldTextTest, HalfScaleSize) {
    fill(0);
    const int32_t w = render_text_glyphs(gui_, "Test text", 9, regular(), false, true);
    draw_scaled_text(gui_, "Test text", 0, 0, 200, 9, 0.5f, 0.5f, true, regular());
    int32_t x0 = 200, x1 = -1, y0 = 60, y1 = -1;
    for (int32_t y = 0; y < 60; ++y)
        for (int32_t x = 0; x < 200; ++x)
            if (gui_.pixel(x, y))
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    EXPECT_GE(x0, 0);
    EXPECT_LE(x1, w / 2);  // trunc(W / 2) + 1 columns
    EXPECT_GE(x1, w / 2 - 4);
    EXPECT_GE(y0, 0);
    EXPECT_LE(y1, 8);  // 9 rows
    EXPECT_GE(y1 - y0, 4);
    EXPECT_EQ(gui_.text.scaledTextBuffer.size() >= size_t((w / 2 + 1) * 9), true);
}

// The ink follows the background at the text's middle row, column by
// column: white over black columns, black over white ones.
TEST_F(FieldTextTest, InkFollowsTheBackgroundPerColumn) {
    for (const uint32_t bg : {0x000000u, 0xFFFFFFu, 0xB0B0B0u}) {
        fill(bg);
        draw_scaled_text(gui_, "Hi", 0, 0, 100, 16, 1.0f, 1.0f, true, wide());
        const uint32_t ink = bg == 0 ? 0xFFFFFFu : 0;
        int32_t inked = 0;
        for (int32_t y = 0; y < 16; ++y)
            for (int32_t x = 0; x < 24; ++x) {
                if (gui_.pixel(x, y) == bg) continue;
                EXPECT_EQ(gui_.pixel(x, y), ink) << bg << " " << x << " " << y;
                ++inked;
            }
        EXPECT_GT(inked, 20);
    }
    // Stripes: even columns black, odd white.
    for (int32_t y = 0; y < 60; ++y)
        for (int32_t x = 0; x < 200; ++x) gui_.frameBuffer()[y * 200 + x] = x % 2 ? 0xFFFFFFu : 0;
    draw_scaled_text(gui_, "HHHH", 0, 0, 100, 16, 1.0f, 1.0f, true, wide());
    int32_t changed[2] = {0, 0};
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 48; ++x) {
            const uint32_t bg = x % 2 ? 0xFFFFFFu : 0;
            if (gui_.pixel(x, y) == bg) continue;
            EXPECT_EQ(gui_.pixel(x, y), bg ^ 0xFFFFFFu) << x << " " << y;
            ++changed[x % 2];
        }
    EXPECT_GT(changed[0], 10);
    EXPECT_GT(changed[1], 10);
}

TEST_F(FieldTextTest, LongTextsAreComparedWhole) {
    std::string a(200, 'a'), b(200, 'a');
    b[199] = 'W';
    render_text_glyphs(gui_, a.c_str(), 200, wide(), false, false);
    render_text_glyphs(gui_, b.c_str(), 200, wide(), false, false);
    bool same = true;
    for (int32_t r = 0; r < 16; ++r)
        for (int32_t c = 0; c < 12; ++c)
            same &= (cell(199 * 12 + c, r, 200) != 0) == ((wide().rows['W'][r] & (0x8000u >> c)) != 0);
    EXPECT_TRUE(same);
    EXPECT_EQ(gui_.text.fieldCache.renders, 2);
    render_text_glyphs(gui_, b.c_str(), 200, wide(), false, false);
    EXPECT_EQ(gui_.text.fieldCache.renders, 2);
}

// Scales beyond every edge of the frame, and degenerate ones: nothing is
// written outside the buffer (the sanitizers check) and nothing crashes.
TEST_F(FieldTextTest, BoxesOutsideTheFrameAreClipped) {
    for (const float s : {0.05f, 0.3f, 1.0f, 2.5f, 8.0f})
        for (const int32_t x : {-500, -7, 150, 199})
            draw_scaled_text(gui_, "Clip \xE9\xFF", x, x / 4, 60, 30, s, 1.0f / s, x < 0, regular());
    draw_scaled_text(gui_, "x", 0, 0, 10, 10, 0.0f, 1.0f, true, regular());
    draw_scaled_text(gui_, "", 0, 0, 10, 10, 1.0f, 1.0f, true, regular());
}

}  // namespace
}  // namespace brevant::ui::test
