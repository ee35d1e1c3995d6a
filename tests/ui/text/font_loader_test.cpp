// The font loader: the metrics text, the trimming over the cells "0".."z",
// the built-in font, and broken skin pictures falling back to it.
#include <gtest/gtest.h>

#include <string>

#include "platform/log/error_state.h"
#include "tests/ui/skin_fixture.h"
#include "ui/text/text.h"

namespace brevant::ui::test {
namespace {

// A font picture w wide with `rows` rows per cell, white; glyph g gets ink
// (black) in column 2 of rows r0..r1.
struct FontPicture {
    int32_t w, rows;
    Bytes raw;
    // Every byte starts at 255, so the picture is opaque white RGBA, 4 bytes a pixel.
    FontPicture(int32_t width, int32_t rowsPerCell)
        : w(width), rows(rowsPerCell), raw(size_t(width) * size_t(rowsPerCell) * kFontGlyphs * 4, 255) {}
    // Both r0 and r1 are inked. Nothing is range-checked: g must stay below kFontGlyphs, r1 below
    // rows and column below w, or the write leaves its cell or the buffer.
    void ink(int32_t g, int32_t r0, int32_t r1, int32_t column = 2) {
        for (int32_t r = r0; r <= r1; ++r) {
            // The cells are stacked in one column, so row r of glyph g is picture row g * rows +
            // r: with 20 rows per cell, row 5 of glyph 16 is picture row 325.
            unsigned char* p =
                &raw[((size_t(g) * size_t(rows) + size_t(r)) * size_t(w) + size_t(column)) * 4];
            // Alpha stays 255; only the colour turns black.
            p[0] = p[1] = p[2] = 0;
        }
    }
    Bytes png() const {
        Bytes out;
        lodepng::encode(out, raw, unsigned(w), unsigned(rows * kFontGlyphs), LCT_RGBA, 8);
        return out;
    }
};

class FontLoaderTest : public SkinFolderTest {
protected:
    void SetUp() override {
        SkinFolderTest::SetUp();
        // Comes after the base set-up so that the tests count errors from zero.
        reset_error_state();
    }
    GuiState gui_;
};

TEST_F(FontLoaderTest, Metrics) {
    struct Case {
        const char* text;
        int32_t lineHeight, yOffset;
    };
    // A minus sign is dropped without splitting the number, so "1-3" reads as 13 and "-1" as 1. A
    // semicolon, space or line break does split, and whatever follows the second number is
    // ignored.
    const Case cases[] = {{"13 1", 13, 1},  {"13", 13, 0},    {"13 -1", 13, 1},  {"", 0, 0},
                          {"1-3 2", 13, 2}, {"x7;8;9", 7, 8}, {"13 1\n2", 13, 1}};
    for (const Case& c : cases) {
        put_text("m.y", c.text);
        BitmapFont f;
        readFontMetrics(gui_, "m.y", f);
        EXPECT_EQ(f.lineHeight, c.lineHeight) << c.text;
        EXPECT_EQ(f.yOffset, c.yOffset) << c.text;
    }
    BitmapFont f;
    readFontMetrics(gui_, "missing.y", f);
    // Packs both values into one comparison: 13001 further down means line height 13 and offset 1.
    EXPECT_EQ(f.lineHeight * 1000 + f.yOffset, 0);
}

TEST_F(FontLoaderTest, TrimsToTheRowsOfDigitsAndLetters) {
    FontPicture pic(10, 20);
    // Glyph numbers are the character code less 32: "0" is 48 - 32 = 16, "z" is 122 - 32 = 90.
    pic.ink(16, 5, 9);     // "0"
    pic.ink(90, 3, 7, 6);  // "z"
    pic.ink(1, 0, 19, 4);  // "!" over the whole cell: cut to rows 3..9
    put("f.png", pic.png());
    BitmapFont font;
    EXPECT_TRUE(loadFont(gui_, "f", font));
    EXPECT_EQ(font.cellWidth, 10);
    // "0" inks rows 5..9 and "z" rows 3..7; together they span 3..9, which is 7 rows.
    EXPECT_EQ(font.cellHeight, 7);
    EXPECT_EQ(font.lineHeight, 7);  // no metrics file
    EXPECT_EQ(font.yOffset, 0);
    for (int32_t r = 0; r < 7; ++r) {
        EXPECT_EQ(font.glyph(1)[r * 10 + 4], 255) << r;
        // The trim removes three rows from the top, so the ink of "0" that began at row 5 now
        // begins at row 2.
        EXPECT_EQ(font.glyph(16)[r * 10 + 2], r >= 2 ? 255 : 0) << r;
    }
    EXPECT_EQ(font.firstColumn[90] * 100 + font.lastColumn[90], 606);
    // A glyph without ink has the cell width as first column and 0 as last, so first > last marks
    // it as empty.
    EXPECT_EQ(font.firstColumn[0] * 100 + font.lastColumn[0], 1000);  // no ink
    EXPECT_TRUE(gui_.text.fontMessage.empty());
}

TEST_F(FontLoaderTest, BuiltInFont) {
    load_skin_images(gui_, 0);
    const BitmapFont& f = gui_.text.smallFont;
    EXPECT_EQ(f.cellWidth, 16);
    EXPECT_GE(f.cellHeight, 10);
    EXPECT_LE(f.cellHeight, 13);
    EXPECT_EQ(f.lineHeight * 1000 + f.yOffset, 13001);
    for (int32_t g = 1; g < 95; ++g) EXPECT_TRUE(f.hasInk(g)) << g;
    // The Cyrillic letters U+0410 to U+044F.
    for (int32_t g = kFirstCyrillicGlyph + 0x10; g < kFirstCyrillicGlyph + 0x50; ++g)
        EXPECT_TRUE(f.hasInk(g)) << g;
    EXPECT_FALSE(f.hasInk(0));
    EXPECT_TRUE(gui_.text.fontMessage.empty());
    EXPECT_EQ(error_state().errorCount.load(), 0);
}

// A skin's broken picture: the built-in font, one message naming the file.
TEST_F(FontLoaderTest, BrokenSkinPicturesGiveTheBuiltInFont) {
    GuiState builtin;
    load_skin_images(builtin, 0);
    FontPicture inkless(16, 13), wide(17, 13), shallow(16, 1);
    // One pixel row short of the 480 glyph cells. png() would still ask for 480 rows, hence the
    // separate encode call below.
    shallow.raw.resize(size_t(16) * 479 * 4);
    wide.ink(16, 2, 9);
    // Column 16 is the last of a 17-wide cell, and rows 1..11 enclose the 2..9 of "0", giving the
    // cell height of 11 expected below.
    wide.ink(60, 1, 11, 16);
    struct Case {
        const char* name;
        Bytes png;
        std::string metrics;
        bool fallsBack;
        int32_t cellWidth;
    };
    const std::string undecodable = "\x89PNG\r\n\x1a\n but not a picture";
    Bytes tinyPng;
    lodepng::encode(tinyPng, shallow.raw, 16, 479, LCT_RGBA, 8);
    // An empty picture means no file is written. Empty metrics mean the "15 2" file is written;
    // "-" leaves it out.
    const Case cases[] = {
        {"missing picture", {}, "", false, 16},
        {"undecodable", Bytes(undecodable.begin(), undecodable.end()), "", true, 16},
        {"no ink in 0..z", inkless.png(), "", true, 16},
        {"less than one row per cell", tinyPng, "", true, 16},
        {"17 x 6240 is a font 17 wide", wide.png(), "", false, 17},
        {"missing metrics", wide.png(), "-", false, 17},
    };
    for (const Case& c : cases) {
        // Clears the previous case's files, which would otherwise still be found by a case that
        // writes none.
        std::filesystem::remove_all(skins_);
        std::filesystem::create_directories(skins_);
        if (!c.png.empty()) put("font-small.png", c.png);
        if (c.metrics.empty()) put_text("font-small.y", "15 2");
        reset_error_state();
        GuiState gui;
        load_skin_images(gui, 0);
        const BitmapFont& f = gui.text.smallFont;
        EXPECT_EQ(f.cellWidth, c.cellWidth) << c.name;
        if (c.fallsBack) {
            EXPECT_EQ(f.coverage, builtin.text.smallFont.coverage) << c.name;
            // The skin's "15 2" file is present in these cases, so 13001 shows that a rejected
            // picture takes its metrics down with it.
            EXPECT_EQ(f.lineHeight * 1000 + f.yOffset, 13001) << c.name;
            EXPECT_NE(gui.text.fontMessage.find("font-small.png"), std::string::npos) << c.name;
            EXPECT_EQ(last_message(), gui.text.fontMessage) << c.name;
            EXPECT_EQ(error_state().errorCount.load(), 1) << c.name;
        } else {
            // A missing picture or metrics file is no error; only a picture that is present but
            // unusable is reported.
            EXPECT_TRUE(gui.text.fontMessage.empty()) << c.name;
            EXPECT_EQ(error_state().errorCount.load(), 0) << c.name;
        }
        if (c.cellWidth == 17) {
            EXPECT_EQ(f.cellHeight, 11) << c.name;
            EXPECT_EQ(f.lastColumn[60], 16) << c.name;
            EXPECT_EQ(f.lineHeight * 1000 + f.yOffset, c.metrics.empty() ? 15002 : 13001)
                << c.name;  // the built-in ".y"
        }
        // Text still draws.
        ASSERT_TRUE(gui.resize(200, 20));
        EXPECT_GT(textWidth(gui, "Text 0123", f), 20) << c.name;
        // Checks no pixels: the call only has to run through with whichever font was loaded.
        drawText(gui, "Text 0123", true, 4, 2, 190, 16, f, kAlignLeft, false, true);
    }
}

}  // namespace
}  // namespace brevant::ui::test
