// The proportional renderer: advances, bold, Cyrillic leads, ink and shadow
// over the background, wrapping, the render cache and caption fitting.
#include "ui/text/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/catalogue/whole_list.h"
#include "tests/support/alloc_counter.h"
#include "tests/ui/text/text_fixture.h"

namespace brevant::ui::test {
namespace {

TEST(RenderGlyphs, AdvancesAndInk) {
    struct Case {
        const char* name;
        std::string text;
        int32_t n;
        bool bold;
        const char* ink;  // row 0 over the returned advance
    };
    const Case cases[] = {
        {"A, 1 pixel, 3-pixel space, B", "A B", 3, false,
         "#####."
         "..."
         "####."},
        {"bold: one wider, one more advance, space 3", "A B", 3, true,
         "######."
         "..."
         "#####."},
        {"two-byte Cyrillic letter is one glyph", "\xD0\x96", 2, false, "######."},
        {"lone 0xD0 at the end is glyph 176", "A\xD0\x96", 2, false,
         "#####."
         "##."},
        {"control characters are spaces", "A\tB\x01", 4, false,
         "#####."
         "..."
         "####."
         "..."},
        {"a zero byte ends the text", std::string("AB\0A", 4), 4, false,
         "#####."
         "####."},
        {"a glyph without ink advances like the space",
         "A\x81"
         "B",
         3, false,
         "#####."
         "..."
         "####."},
    };
    GuiState gui;
    const BitmapFont font = block_font();
    for (const Case& c : cases) {
        int32_t stride = 0, rows = 0;
        const int32_t w = renderGlyphs(gui, c.text.data(), c.bold, c.n, font, false, &stride, &rows);
        EXPECT_EQ(ink_row(gui, w), c.ink) << c.name;
        EXPECT_EQ(renderGlyphs(gui, c.text.data(), c.bold, c.n, font, true, nullptr, nullptr), w) << c.name;
        EXPECT_EQ(stride, c.n * 8) << c.name;
        EXPECT_EQ(rows, 6) << c.name;
    }
}

// Bold glyphs that fill their cells run past the stride of the glyph
// buffer: that ink is cut, never carried into the next row.
TEST(RenderGlyphs, BoldInkBeyondTheStrideIsCut) {
    BitmapFont font = block_font();
    set_block_glyph(font, 'W' - 32, 7);
    uint8_t* cell = font.coverage.data() + size_t('W' - 32) * 6 * 8;
    std::memset(cell + 8, 0, 5 * 8);  // ink in row 0 only
    GuiState gui;
    int32_t stride = 0, rows = 0;
    EXPECT_EQ(renderGlyphs(gui, "WWWW", true, 4, font, false, &stride, &rows), 4 * 9);
    EXPECT_EQ(ink_row(gui, 32), "########.########.########.#####");
    for (int32_t c = 0; c < stride; ++c)
        EXPECT_EQ(gui.text.glyphAlpha.data()[size_t(stride) + size_t(c)], 0) << c;
}

// One "I" (a column of six rows) drawn at (10, 4) in a box of its height:
// the ink at column 10, its shadow at column 11 one row lower.
TEST(DrawText, InkAndShadowFollowTheBackground) {
    struct Case {
        uint8_t grey;
        bool bright;
        uint32_t ink, shadow;
    };
    const Case cases[] = {
        {100, true, 255, 75},   // light text, dark shadow: 100 x 192 / 256
        {200, true, 0, 213},    // dark text, light shadow: 63 + 200 x 192 / 256
        {176, true, 0, 195},    // sum 528 counts as light: 63 + 176 x 192 / 256
        {100, false, 177, 87},  // half coverage 127: 127 + 100 x 128 / 256; 100 x 225 / 256
    };
    const BitmapFont font = block_font();
    for (const Case& c : cases) {
        GuiState gui;
        ASSERT_TRUE(gui.resize(40, 20));
        const uint32_t grey = uint32_t(c.grey) * 0x010101u;
        for (int32_t i = 0; i < 40 * 20; ++i) gui.frameBuffer()[i] = grey;
        EXPECT_EQ(drawText(gui, "I", false, 10, 4, 20, 6, font, kAlignLeft, false, c.bright), 1);
        for (int32_t y = 4; y < 10; ++y)
            EXPECT_EQ(gui.pixel(10, y), c.ink * 0x010101u) << int(c.grey) << " y " << y;
        EXPECT_EQ(gui.pixel(11, 10), c.shadow * 0x010101u) << int(c.grey);
        EXPECT_EQ(gui.pixel(9, 7), grey);
        EXPECT_EQ(gui.pixel(12, 7), grey);
    }
}

// The probe of a column is read after the column before it was drawn: the
// light shadow of a column over white lifts the next column's background
// (sum 527, dark) over the threshold, and that column is inked dark too.
TEST(DrawText, AColumnsProbeSeesTheShadowOfTheColumnBefore) {
    BitmapFont font = block_font();
    set_block_glyph(font, 'I' - 32, 2);
    GuiState gui;
    ASSERT_TRUE(gui.resize(30, 16));
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 30; ++x) gui.frameBuffer()[y * 30 + x] = x == 10 ? 0xFFFFFFu : 0xAFB0B0u;
    drawText(gui, "I", false, 10, 4, 20, 6, font, kAlignLeft, false, true);
    EXPECT_EQ(gui.pixel(10, 4), 0u);
    EXPECT_EQ(gui.pixel(11, 4), 0u);  // dark ink (light ink would be white)
    // Over a plain dark background the same column is inked light.
    for (int32_t x = 0; x < 30; ++x)
        gui.frameBuffer()[4 * 30 + x] = gui.frameBuffer()[7 * 30 + x] = 0xAFB0B0u;
    gui.frameBuffer()[7 * 30 + 10] = 0xAFB0B0u;
    drawText(gui, "I", false, 10, 4, 20, 6, font, kAlignLeft, false, true);
    EXPECT_EQ(gui.pixel(11, 4), 0xFFFFFFu);
}

TEST(DrawText, AlignmentAndClipping) {
    const BitmapFont font = block_font();
    GuiState gui;
    ASSERT_TRUE(gui.resize(60, 12));
    auto first_ink_column = [&]() {
        for (int32_t x = 0; x < 60; ++x)
            if (gui.pixel(x, 5) != 0) return x;
        return -1;
    };
    struct Case {
        int32_t align, expected;
    };
    // "AB" advances 11: centred (40 - 11) / 2 = 14, right 40 - 11.
    for (const Case c : {Case{kAlignLeft, 0}, Case{kAlignCentre, 14}, Case{kAlignRight, 29}}) {
        std::fill(gui.frameBuffer(), gui.frameBuffer() + 60 * 12, 0u);
        drawText(gui, "AB", false, 0, 2, 40, 6, font, c.align, false, true);
        EXPECT_EQ(first_ink_column(), c.expected) << c.align;
    }
    // A box reaching past every edge writes nothing outside the buffer.
    drawText(gui, "ABABABABABABABAB", true, 50, 8, 100, 30, font, kAlignLeftNoWrap, false, true);
    drawText(gui, "ABAB", true, -20, -9, 100, 3, font, kAlignLeftNoWrap, false, true);
}

TEST(WrapText, BreaksAtTheLastSpaceThatFits) {
    const BitmapFont font = block_font();
    GuiState gui;
    struct Case {
        const char* text;
        int32_t width, expected;
    };
    // Letters advance 5, the space 3: "abcd" 20, " efgh" 23.
    const Case cases[] = {
        {"abcd efgh", 25, 4},    // room for the first word only
        {"abcdefgh", 20, 8},     // an overlong word stays whole
        {"abcd efgh", 43, 9},    // both fit
        {"abcd\nefgh", 100, 4},  // a line break ends the line
    };
    for (const Case& c : cases) EXPECT_EQ(wrapText(gui, c.text, false, font, c.width), c.expected) << c.text;
    EXPECT_EQ(drawText(gui, "abcd efgh", false, 0, 0, 25, 6, font, kAlignLeft, true, true), 20);
}

TEST(RenderCache, RepeatsAreNotRendered) {
    const BitmapFont font = block_font();
    GuiState gui;
    const char* text = "abcdefgh";
    struct Step {
        int32_t n;
        bool bold;
        int64_t renders;
    };
    // The same text twice, then 5 and 6 bytes (another stride), then bold.
    const Step steps[] = {{8, false, 1}, {8, false, 1}, {5, false, 2},
                          {5, false, 2}, {6, false, 3}, {6, true, 4}};
    for (const Step& s : steps) {
        renderGlyphs(gui, text, s.bold, s.n, font, false, nullptr, nullptr);
        EXPECT_EQ(gui.text.glyphCache.renders, s.renders) << s.n;
    }
}

// Two 200-byte texts equal in their first 128 bytes and their length are
// different texts.
TEST(RenderCache, LongTextsAreComparedWhole) {
    const BitmapFont font = block_font();
    std::string a(200, 'a'), b(200, 'a');
    for (int32_t k = 128; k < 200; ++k) b[k] = k % 2 ? 'I' : ' ';
    GuiState gui, reference;
    ASSERT_TRUE(gui.resize(1100, 10));
    ASSERT_TRUE(reference.resize(1100, 10));
    drawText(gui, a.c_str(), false, 0, 2, 1100, 6, font, kAlignLeftNoWrap, false, true);
    std::fill(gui.frameBuffer(), gui.frameBuffer() + 1100 * 10, 0u);
    drawText(gui, b.c_str(), false, 0, 2, 1100, 6, font, kAlignLeftNoWrap, false, true);
    drawText(reference, b.c_str(), false, 0, 2, 1100, 6, font, kAlignLeftNoWrap, false, true);
    EXPECT_TRUE(std::equal(gui.frameBuffer(), gui.frameBuffer() + 1100 * 10, reference.frameBuffer()));
    EXPECT_EQ(gui.text.glyphCache.renders, 2);
}

TEST(RenderCache, BuffersGrowOnlyForALongerText) {
    const BitmapFont font = block_font();
    GuiState gui;
    const std::string text(300, 'a');
    renderGlyphs(gui, text.c_str(), false, 300, font, false, nullptr, nullptr);
    const uint8_t* buffer = gui.text.glyphAlpha.data();
    {
        brevant::testing::AllocationScope scope;
        for (int32_t n : {300, 300, 120, 17, 300})
            renderGlyphs(gui, text.c_str(), n % 2, n, font, false, nullptr, nullptr);
        EXPECT_EQ(scope.count(), 0);
    }
    EXPECT_EQ(gui.text.glyphAlpha.data(), buffer);
    renderGlyphs(gui, (text + "aa").c_str(), false, 302, font, false, nullptr, nullptr);
    EXPECT_GE(gui.text.glyphAlpha.size(), size_t(302 * 8 * 7));
}

// The full-screen switch's variants "Full screen mode|%s" and
// "Full screen|%s" in the built-in font.
TEST(FitCaption, TakesTheFirstVariantThatFits) {
    brevant::testing::WholeList w(Flavour::kStandalone);
    Param* p = w.list->find(2592);
    ASSERT_NE(p, nullptr);
    GuiState gui;
    load_skin_images(gui, 0);
    const int32_t shortWidth = textWidth(gui, "Full screen", gui.text.smallFont);
    const int32_t longWidth = textWidth(gui, "Full screen mode", gui.text.smallFont);
    ASSERT_LT(shortWidth, longWidth);
    char first[100], second[100];
    EXPECT_TRUE(fitCaption(gui, *p, 0, first, second, longWidth, 0, true));
    EXPECT_STREQ(first, "Full screen mode");
    EXPECT_TRUE(fitCaption(gui, *p, 0, first, second, longWidth - 1, 0, true));
    EXPECT_STREQ(first, "Full screen");
    EXPECT_NE(second[0], 0);
    const int32_t valueWidth = textWidth(gui, second, gui.text.smallFont);
    EXPECT_TRUE(fitCaption(gui, *p, 0, first, second, shortWidth + valueWidth, 2, true));
    EXPECT_FALSE(fitCaption(gui, *p, 0, first, second, shortWidth + valueWidth - 1, 2, true));
    EXPECT_STREQ(first, "Full screen");
    EXPECT_TRUE(make_label_texts(gui, *p, 0, first, second, 0, 0, false));
    EXPECT_STREQ(first, "");
    EXPECT_STREQ(second, "");
}

}  // namespace
}  // namespace brevant::ui::test
