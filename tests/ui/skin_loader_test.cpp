// The image store's loaders over the skins folder and a test table of
// built-in entries.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "tests/ui/skin_fixture.h"
#include "ui/skin/skin_store.h"

namespace brevant::ui::test {
namespace {

// Adds a gui and an initially empty table of built-in entries to the skins folder. The gui borrows
// the table; since members are destroyed in reverse order, table_ outlives gui_.
class SkinLoaderTest : public SkinFolderTest {
protected:
    void SetUp() override {
        // The environment has to point at the test folder before the gui is constructed, which is
        // why the gui is held by pointer and made here.
        SkinFolderTest::SetUp();
        gui_ = std::make_unique<GuiState>();
    }
    // Call it after the last add(), because adding can invalidate the pointers in the table.
    void use_table() { gui_->skin.builtins = &table_.table(); }
    // True when the record holds the picture rgba_png(w, h, seed) made.
    static bool holds(const SkinImageRecord& r, int32_t w, int32_t h, uint32_t seed) {
        // The size is compared first, as it bounds the indexing below. The pixel buffer itself may
        // be larger than w x h.
        if (r.width != w || r.height != h) return false;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                if (r.pixels[size_t(y) * size_t(w) + size_t(x)] != test_pixel(x, y, seed)) return false;
        return true;
    }
    // This is what a record holds after a picture failed to load.
    static bool transparent_dot(const SkinImageRecord& r) {
        return r.width == 1 && r.height == 1 && r.pixels.size() >= 1 && r.pixels[0] == 0;
    }

    TestTable table_;
    std::unique_ptr<GuiState> gui_;
};

// Width 2000 and height 1000 are still accepted and one more is not. allowTall lifts the height
// limit far enough for 6240 rows but leaves the width limit, so 2001 columns fail either way.
TEST_F(SkinLoaderTest, PictureSizeLimits) {
    struct Case {
        int32_t w, h;
        bool allowTall;
        bool loads;
    };
    const Case cases[] = {
        {2000, 1000, false, true}, {2001, 10, false, false}, {10, 1001, false, false},
        {16, 6240, false, false},  {16, 6240, true, true},   {2001, 10, true, false},
    };
    for (const Case& c : cases) {
        put("pic.png", rgba_png(c.w, c.h, 3));
        // A new record each time, so that a picture from the previous case cannot satisfy the
        // check.
        SkinImageRecord r;
        gui_->load_png("pic.png", r, c.allowTall);
        SCOPED_TRACE(::testing::Message() << c.w << " x " << c.h << " tall " << c.allowTall);
        if (c.loads)
            EXPECT_TRUE(holds(r, c.w, c.h, 3));
        else
            EXPECT_TRUE(transparent_dot(r));
    }
}

// Outside bytes: each decodes to the colours it holds or becomes the 1 x 1
// transparent picture.
TEST_F(SkinLoaderTest, DamagedAndUnusualFiles) {
    const Bytes good = rgba_png(5, 4, 9);
    Bytes truncated(good.begin(), good.begin() + long(good.size() / 2));
    Bytes badCrc = good;
    badCrc[29] ^= 0x01;  // the IHDR chunk's CRC
    Bytes huge = good;   // IHDR declares 100000 x 100000 with a valid CRC
    // In a PNG the IHDR width is at byte 16 and the height at byte 20, both big-endian; 0x000186a0
    // is 100000.
    for (int k : {16, 20}) {
        huge[size_t(k)] = 0x00, huge[size_t(k) + 1] = 0x01, huge[size_t(k) + 2] = 0x86,
        huge[size_t(k) + 3] = 0xa0;
    }
    // The IHDR chunk begins after the 8-byte signature. With a matching CRC the size itself has to
    // be the reason for refusal, not the checksum.
    lodepng_chunk_generate_crc(huge.data() + 8);
    Bytes overflow = huge;  // 0xFFFFFFFF x 0xFFFFFFFF: w x h x 4 overflows
    for (int k = 16; k < 24; ++k) overflow[size_t(k)] = 0xff;
    lodepng_chunk_generate_crc(overflow.data() + 8);
    const Bytes empty;
    const Bytes text = {'h', 'e', 'l', 'l', 'o'};
    for (const Bytes* b :
         std::initializer_list<const Bytes*>{&truncated, &badCrc, &huge, &overflow, &text, &empty}) {
        put("pic.png", *b);
        SkinImageRecord r;
        gui_->load_png("pic.png", r, true);
        EXPECT_TRUE(transparent_dot(r)) << "file of " << b->size() << " bytes";
    }

    // Grey, grey with alpha, palette and 16-bit pictures decode to RGBA.
    Bytes grey, greyAlpha, palette, deep;
    const unsigned char g[6] = {0, 40, 80, 120, 200, 255};
    lodepng::encode(grey, g, 3, 2, LCT_GREY, 8);
    const unsigned char ga[4] = {10, 255, 90, 0};
    lodepng::encode(greyAlpha, ga, 2, 1, LCT_GREY_ALPHA, 8);
    {
        lodepng::State st;
        // The raw and the file mode get the same palette, so the bytes passed in are indices and
        // are stored as such.
        for (LodePNGColorMode* m : {&st.info_raw, &st.info_png.color}) {
            m->colortype = LCT_PALETTE;
            m->bitdepth = 8;
            lodepng_palette_add(m, 255, 0, 0, 255);
            lodepng_palette_add(m, 0, 0, 255, 128);
        }
        // With auto_convert on, lodepng may choose another colour type for the file, and the
        // palette path would go untested.
        st.encoder.auto_convert = 0;
        const unsigned char idx[3] = {1, 0, 1};
        lodepng::encode(palette, idx, 3, 1, st);
    }
    // Samples are 16-bit big-endian and decoding keeps the high byte: 0x1234, 0xabcd, 0x5678,
    // 0xff00 become 12, ab, 56 and alpha ff.
    const unsigned char d[8] = {0x12, 0x34, 0xab, 0xcd, 0x56, 0x78, 0xff, 0x00};
    lodepng::encode(deep, d, 1, 1, LCT_RGBA, 16);
    struct Case {
        const Bytes* bytes;
        int32_t w, h;
        std::vector<uint32_t> pixels;
    };
    // Alpha 0 does not erase the colour: grey 90 with alpha 0 is expected as 0x005a5a5a.
    const Case cases[] = {
        {&grey, 3, 2, {0xff000000, 0xff282828, 0xff505050, 0xff787878, 0xffc8c8c8, 0xffffffff}},
        {&greyAlpha, 2, 1, {0xff0a0a0a, 0x005a5a5a}},
        {&palette, 3, 1, {0x800000ff, 0xffff0000, 0x800000ff}},
        {&deep, 1, 1, {0xff12ab56}},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.bytes->empty());
        put("pic.png", *c.bytes);
        SkinImageRecord r;
        gui_->load_png("pic.png", r, false);
        ASSERT_EQ(r.width, c.w);
        ASSERT_EQ(r.height, c.h);
        for (size_t k = 0; k < c.pixels.size(); ++k) EXPECT_EQ(r.pixels[k], c.pixels[k]) << k;
    }
}

// Runs of digits are taken in the order top, left, right, bottom, with any other characters
// between them. Numbers beyond the fourth are ignored, absent ones leave their field alone, and a
// value too large stops at 2147483647. Reading ends at the first newline and after a limited
// number of characters, which is why 12345 behind many spaces yields 12.
TEST_F(SkinLoaderTest, BorderTexts) {
    struct Case {
        const char* text;
        int32_t top, left, right, bottom;
    };
    const Case cases[] = {
        {"8 8 8 8", 8, 8, 8, 8},
        {"19 32 32 16\n", 19, 32, 32, 16},
        {"0 0", 0, 0, 5, 5},
        {"no digits here", 5, 5, 5, 5},
        {"1,2;3x4 5 6", 1, 2, 3, 4},
        {"99999999999999999999 7", 2147483647, 7, 5, 5},
        {"                              1 2 3 4", 5, 5, 5, 5},
        {"                            12345", 12, 5, 5, 5},
        {"\n4 4 4 4", 5, 5, 5, 5},
    };
    for (const Case& c : cases) {
        put_text("a.bord", c.text);
        SkinImageRecord r;
        // 5 differs from the 9 a new record starts with, so a field that is left alone can be told
        // from one reset to its default.
        r.top = r.left = r.right = r.bottom = 5;
        gui_->readBorders("a.bord", r);
        EXPECT_EQ(r.top, c.top) << c.text;
        EXPECT_EQ(r.left, c.left) << c.text;
        EXPECT_EQ(r.right, c.right) << c.text;
        EXPECT_EQ(r.bottom, c.bottom) << c.text;
    }
    // A missing file and entry leaves them; a built-in entry is read.
    table_.add_text("b.bord", "3 4 5 6");
    use_table();
    SkinImageRecord r;
    gui_->readBorders("missing.bord", r);
    EXPECT_EQ(r.top, 9);
    gui_->readBorders("b.bord", r);
    // Packs the four borders into one number, lowest digit first: 3 + 40 + 500 + 6000.
    EXPECT_EQ(r.top + r.left * 10 + r.right * 100 + r.bottom * 1000, 6543);
}

// Files before skin entries before default entries, for every skin.
TEST_F(SkinLoaderTest, LookupOrderAndSkinIndexes) {
    table_.add("sliderbar.png", rgba_png(4, 4, 1));
    table_.add("trovik_vs_nessor.consistency_blue:sliderbar.png", rgba_png(4, 4, 2));
    table_.add("sliderbar-hover.png", rgba_png(4, 4, 3));
    table_.add_text("infoWindow.bord", "19 32 32 16\n");
    use_table();
    // The reference is kept across all the loads below, which refill the sets in place.
    const SkinImage& knob = gui_->skin.sets[image_set_index("sliderbar")];
    struct Case {
        int32_t index;
        const char* prefix;
        uint32_t seed;
    };
    // Index 2 has a prefix but no entry under it, so the unprefixed picture with seed 1 is used.
    // Indexes without a skin get an empty prefix, yet skinIndex keeps the number that was passed.
    const Case cases[] = {{0, "", 1},
                          {1, "trovik_vs_nessor.consistency_blue", 2},
                          {2, "zelmik.blue", 1},
                          {7, "", 1},
                          {100, "", 1},
                          {-1, "", 1}};
    for (const Case& c : cases) {
        load_skin_images(*gui_, c.index);
        EXPECT_EQ(gui_->skin.skinIndex, c.index);
        EXPECT_STREQ(gui_->skin.skinPrefix, c.prefix);
        EXPECT_TRUE(holds(knob.base, 4, 4, c.seed)) << c.index;
        // No entry exists for hover under any prefix, so the fallback is made per picture: skin 1
        // mixes its own base with the default hover.
        EXPECT_TRUE(holds(knob.hover, 4, 4, 3)) << c.index;
        // A state with neither file nor entry is still marked present and holds the transparent
        // dot; infoWindow's hover below is not present at all.
        EXPECT_TRUE(knob.active.present && transparent_dot(knob.active));
    }
    const SkinImage& info = gui_->skin.sets[image_set_index("infoWindow")];
    EXPECT_EQ(info.base.top * 1000000 + info.base.left * 10000 + info.base.right * 100 + info.base.bottom,
              19323216);
    EXPECT_FALSE(info.hover.present);

    // The different size, 6 x 5, makes it plain that the file won over both built-in entries.
    put("sliderbar.png", rgba_png(6, 5, 7));
    for (int32_t index : {0, 1, 2, 3, 4, 5, 6}) {
        load_skin_images(*gui_, index);
        EXPECT_TRUE(holds(knob.base, 6, 5, 7)) << index;
    }

    // A FIFO (or any file that is not a regular one) is passed over: opening
    // it must not wait for a writer.
    const std::string fifo = skins_ + "/sliderbar.png";
    // mkfifo fails if the path exists, so the regular file has to go first.
    ASSERT_EQ(::unlink(fifo.c_str()), 0);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    load_skin_images(*gui_, 0);
    EXPECT_TRUE(holds(knob.base, 4, 4, 1));
}

TEST_F(SkinLoaderTest, MeterRamps) {
    use_table();
    load_skin_images(*gui_, 0);
    // A copy, because the loads below overwrite the ramps in the store.
    const MeterColourScheme defaults = gui_->skin.meterRamps;
    // A ramp picture must be 3 columns by 256 rows. This one is a row short and the next a column
    // too wide, so both kinds keep their defaults.
    put("meter_agc.png", ramp_png(255, 0x11));
    put("meter_clipper.png", rgba_png(4, 256, 1));
    load_skin_images(*gui_, 0);
    for (int32_t kind : {9, 13})
        for (int32_t j = 0; j < 3; ++j)
            EXPECT_EQ(*gui_->skin.meterRamps.ramp(kind, j), *defaults.ramp(kind, j));

    put("meter_agc.png", ramp_png(256, 0x11));
    put("scope.png", ramp_png(256, 0x22));
    load_skin_images(*gui_, 0);
    for (int32_t j = 0; j < 3; ++j) {
        for (int32_t i = 0; i < 256; ++i) {
            // Ramps are read from the bottom up and without alpha: entry 0 comes from row 255,
            // which makes it 0x1100FF in column 0.
            const uint32_t want = 0x110000u | uint32_t(j) << 8 | uint32_t(255 - i);
            EXPECT_EQ((*gui_->skin.meterRamps.ramp(9, j))[size_t(i)], want);
        }
    }
    const SkinStore& s = gui_->skin;
    for (uint32_t i = 0; i < 256; ++i) {
        EXPECT_EQ(s.scopeColours0[i], 0x220000u | (255 - i));
        EXPECT_EQ(s.scopeColours1[i], 0x220100u | (255 - i));
        EXPECT_EQ(s.scopeColours2[i], 0x220200u | (255 - i));
        // The ranked tables carry a number in the top byte: i - 1 in the first and i in the
        // second. For entry 0 of the first it wraps to 255.
        EXPECT_EQ(s.rankedScopeColours0[i], ((i - 1) & 0xff) << 24 | 0x220000u | (255 - i));
        EXPECT_EQ(s.rankedScopeColours1[i], i << 24 | 0x220100u | (255 - i));
    }

    // Removing the files brings the defaults back.
    std::filesystem::remove(skins_ + "/meter_agc.png");
    std::filesystem::remove(skins_ + "/scope.png");
    // Loading has to rebuild the defaults rather than keep the ramps of the previous load.
    load_skin_images(*gui_, 0);
    for (int32_t kind = 0; kind < kMeterKinds; ++kind)
        for (int32_t j = 0; j < 3; ++j)
            EXPECT_EQ(*gui_->skin.meterRamps.ramp(kind, j), *defaults.ramp(kind, j));
}

// Buffers only grow: a smaller picture keeps the buffer.
TEST_F(SkinLoaderTest, BuffersOnlyGrow) {
    SkinImageRecord r;
    put("pic.png", rgba_png(30, 20, 1));
    gui_->load_png("pic.png", r, false);
    // Kept just to compare addresses, which shows whether the second load reallocated.
    const uint32_t* big = r.pixels.data();
    put("pic.png", rgba_png(10, 10, 2));
    gui_->load_png("pic.png", r, false);
    EXPECT_EQ(r.pixels.data(), big);
    EXPECT_TRUE(holds(r, 10, 10, 2));
    // The buffer still has the size for the first picture, 600 pixels, plus at least 32 spare
    // ones.
    EXPECT_GE(r.pixels.size(), size_t(30 * 20 + 32));
    // Clearing alone would keep the capacity; this has to give the memory back.
    r.freePixels();
    EXPECT_TRUE(r.pixels.empty() && r.pixels.capacity() == 0);
}

}  // namespace
}  // namespace brevant::ui::test
