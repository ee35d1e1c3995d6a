// The program's built-in entries: every picture the loader asks for has a
// default entry, the border texts are the quoted ones, and each skin entry
// differs from the default picture of its name.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "tests/ui/skin_fixture.h"
#include "ui/skin/skin_store.h"

namespace brevant::ui::test {
namespace {

// Tests the table of built-in entries in two ways: by reading its names and texts directly, and by
// having a GuiState decode the pictures they hold. Single pictures go through decoded(), which
// selects a skin by its prefix; whole skins go through load(), which copies the result out of the
// shared store so that two skins can be compared after the next load has overwritten it. The size
// checks tell a real picture from the 1 x 1 one that load_png leaves when it refuses a file. The
// last tests switch skins in a fixed order, because what a former skin left behind is what they
// look for.
std::string text_of(const BuiltinImageEntry& e) {
    // The length comes from the entry, not from a terminator, so a final newline stays in the
    // text: "3 3 3 3\n" and "3 3 3 3" compare as different.
    const auto* p = builtin_image_table().block + e.offset;
    return std::string(reinterpret_cast<const char*>(p), e.length);
}

class BuiltinImagesTest : public SkinFolderTest {
protected:
    void SetUp() override {
        SkinFolderTest::SetUp();
        // Each test gets its own state, so no skin prefix or grown buffer carries over from
        // another test.
        gui_ = std::make_unique<GuiState>();
    }
    // The picture `name` decodes to under skin `prefix`.
    SkinImageRecord decoded(const char* prefix, const std::string& name) {
        // The prefix stays set after the call, so the default has to be asked for with an empty
        // prefix and not by leaving it alone. It is given without the colon that follows it in the
        // entry names.
        std::snprintf(gui_->skin.skinPrefix, sizeof gui_->skin.skinPrefix, "%s", prefix);
        SkinImageRecord r;
        gui_->load_png(name.c_str(), r, false);
        // Cuts the buffer to the picture's own pixels, so that comparing two vectors compares
        // pictures and not spare room behind them.
        r.pixels.resize(size_t(r.width) * size_t(r.height));
        return r;
    }
    std::unique_ptr<GuiState> gui_;
};

TEST_F(BuiltinImagesTest, NamesUniqueAndEveryAskedPictureHasADefaultEntry) {
    const BuiltinImageTable& t = builtin_image_table();
    std::set<std::string> names;
    for (int32_t k = 0; k < t.count; ++k)
        EXPECT_TRUE(names.insert(t.entries[k].name).second) << t.entries[k].name;
    for (const ImageSetEntry& s : kImageSets) {
        // The plain picture is required of every set; the other three only where the set's flag
        // says so. A name whose flag is off must be absent, so a surplus entry fails as well as a
        // missing one.
        const bool want[4] = {true, s.hover, s.active, s.disabled};
        const char* suffix[4] = {"", "-hover", "-active", "-disabled"};
        for (int32_t v = 0; v < 4; ++v) {
            const std::string n = std::string(s.name) + suffix[v] + ".png";
            EXPECT_EQ(names.count(n), want[v] ? 1u : 0u) << n;
            if (!want[v]) continue;
            const SkinImageRecord r = decoded("", n);
            EXPECT_GE(r.width, 2) << n;
            EXPECT_GE(r.height, 2) << n;
        }
    }
    for (const MeterRampEntry& r : kMeterRamps) {
        const std::string n = std::string(r.name) + ".png";
        // These five kinds have no default picture, and the table must not hold one under their
        // names.
        const bool hasDefault = r.kind != 24 && r.kind != 8 && r.kind != 20 && r.kind != 21 && r.kind != 26;
        EXPECT_EQ(names.count(n), hasDefault ? 1u : 0u) << n;
        if (!hasDefault) continue;
        const SkinImageRecord p = decoded("", n);
        // Checks both sizes in one number: 3 wide and 256 high gives 3 * 1000 + 256 = 3256.
        EXPECT_EQ(p.width * 1000 + p.height, 3256) << n;
    }
}

TEST_F(BuiltinImagesTest, BorderTextsAsQuoted) {
    struct Case {
        const char* name;
        const char* text;
    };
    const Case cases[] = {
        {"widget_on_b.bord", "8 8 8 8"},          {"widget_on_b-hover.bord", "8 8 8 8"},
        {"widget_on_2_b.bord", "0 0 0 0"},        {"widget_on_2_b-hover.bord", "0 0 0 0"},
        {"widget_off_2_b.bord", "0 0 0 0"},       {"widget_off_2_b-hover.bord", "0 0 0 0"},
        {"widget_mini.bord", "3 3 3 3\n"},        {"widget_mini-hover.bord", "3 3 3 3\n"},
        {"widget_miniSlider.bord", "3 3 3 3\n"},  {"widget_miniSlider-hover.bord", "3 3 3 3\n"},
        {"widget_meterVertical.bord", "2 2 2 2"}, {"widget_meterVertical-disabled.bord", "2 2 2 2"},
        {"infoWindow.bord", "19 32 32 16\n"},     {"helpWindowVelmor.bord", "19 32 32 16\n"},
        {"warningWindow.bord", "19 32 32 16\n"},
    };
    int32_t borders = 0;
    const BuiltinImageTable& t = builtin_image_table();
    // Counts border entries under any prefix. With the unique names checked above and each listed
    // name found below, an equal count means there is no border entry outside the list.
    for (int32_t k = 0; k < t.count; ++k) borders += std::strstr(t.entries[k].name, ".bord") != nullptr;
    EXPECT_EQ(borders, int32_t(std::size(cases)));
    for (const Case& c : cases) {
        // A missing entry ends the test here, since the next line dereferences the pointer.
        const BuiltinImageEntry* e = t.find(c.name);
        ASSERT_NE(e, nullptr) << c.name;
        EXPECT_EQ(text_of(*e), c.text);
    }
}

// The small font: 480 cells of 13 rows, 16 wide, loaded only as a tall
// picture; ink (255 - blue) in the cells of the printable ASCII bytes and
// the Cyrillic letters, none in the space's or the bytes Windows-1252 leaves
// undefined.
TEST_F(BuiltinImagesTest, SmallFont) {
    char metrics[32];
    gui_->readSmallFile("font-small.y", metrics);
    EXPECT_STREQ(metrics, "13 1");
    SkinImageRecord font;
    // Without the last argument the tall picture is refused and the record is left at 1 x 1, which
    // gives 1 * 10000 + 1 = 10001.
    gui_->load_png("font-small.png", font, false);
    EXPECT_EQ(font.width * 10000 + font.height, 10001);
    gui_->load_png("font-small.png", font, true);
    // The loops below index the pixels with these sizes, so a mismatch must end the test. The
    // height is 480 * 13 = 6240.
    ASSERT_EQ(font.width, 16);
    ASSERT_EQ(font.height, 6240);
    for (int32_t g = 0; g < 480; ++g) {
        int32_t ink = 0;
        for (int32_t y = g * 13; y < g * 13 + 13; ++y)
            for (int32_t x = 0; x < 16; ++x)
                ink += (font.pixels[size_t(y) * 16 + size_t(x)] & 0xff) < 0xff ? 1 : 0;
        // The first cell is the space, byte 32. Cell 33 is therefore byte 65, the letter A, in
        // rows 429 to 441.
        const int32_t byte = g + 32;
        const bool undefined = g == 0 || byte == 0x7F || byte == 0x81 || byte == 0x8D || byte == 0x8F ||
                               byte == 0x90 || byte == 0x9D || byte == 0xA0;
        // Cells 1 to 94 are bytes 33 to 126. The cells from 224 on lie past the last single byte,
        // 255; the Cyrillic letters are the 64 cells 240 to 303. Cells in neither this group nor
        // the blank one are not checked.
        if ((g >= 1 && g < 95) || (g >= 224 + 0x10 && g < 224 + 0x50)) {
            EXPECT_GT(ink, 0) << "glyph " << g;
        }
        if (undefined) {
            EXPECT_EQ(ink, 0) << "glyph " << g;
        }
    }
}

// The entries of each skin: exactly the names given, each a picture of the
// default's size (3 x 256 for ramps) that differs from the default.
TEST_F(BuiltinImagesTest, SkinEntriesDifferFromTheDefault) {
    const std::vector<std::string> sixteen = {
        "sliderbar",       "sliderbar-hover",   "sliderbar-active",  "meter_declipper",
        "meter_noiseGate", "meter_stereoBoost", "meter_stereoImage", "meter_agc",
        "meter_agcGate",   "meter_compressor",  "meter_compressor2", "meter_expander",
        "meter_bassBoost", "meter_clipper",     "meter_bassClipper", "meter_deesser"};
    std::vector<std::string> eighteen = sixteen;
    eighteen.insert(eighteen.end(), {"meter_volume", "meter_volumeRed"});
    // Starts with the one name that the loop does not take from the default entries; the loop adds
    // the rest, so this skin is expected to replace nearly every default picture.
    std::vector<std::string> kelvane = {"scope"};
    const BuiltinImageTable& t = builtin_image_table();
    for (int32_t k = 0; k < t.count; ++k) {
        std::string n = t.entries[k].name;
        // Leaves out the entries of skins, which have a colon in their names, and whatever is not
        // a picture. The length is tested before the subtraction, which would wrap for a shorter
        // name.
        if (n.find(':') != std::string::npos || n.size() < 4 || n.substr(n.size() - 4) != ".png") continue;
        n.resize(n.size() - 4);
        if (n.rfind("subselection_selected", 0) == 0 || n.rfind("subselection_notselected", 0) == 0 ||
            n == "font-small")
            continue;
        kelvane.push_back(n);
    }
    // The list is built from the table itself, so this fixed count is what notices a default
    // picture added or lost: 125 of them and "scope".
    EXPECT_EQ(kelvane.size(), 126u);
    struct Case {
        const char* id;
        const std::vector<std::string>* names;
    };
    const std::vector<std::string> zelmik = {"meter_compressor2"};
    const Case cases[] = {{"trovik_vs_nessor.consistency_blue", &sixteen},
                          {"zelmik.blue", &zelmik},
                          {"trovik.blue_white", &eighteen},
                          {"kelvane.standard", &kelvane},
                          {"tarmel.standard", &sixteen},
                          {"pellast.out_of_the_blue", &eighteen}};
    for (const Case& c : cases) {
        // The colon is part of the prefix, so an id that begins another id cannot match its
        // entries.
        const std::string prefix = std::string(c.id) + ":";
        std::set<std::string> have;
        for (int32_t k = 0; k < t.count; ++k)
            if (std::strncmp(t.entries[k].name, prefix.c_str(), prefix.size()) == 0)
                have.insert(t.entries[k].name);
        // The equal count together with the lookup of each name below rules out entries that are
        // not in the list.
        EXPECT_EQ(have.size(), c.names->size()) << c.id;
        for (const std::string& n : *c.names) {
            const std::string file = n + ".png";
            EXPECT_EQ(have.count(prefix + file), 1u) << prefix + file;
            const SkinImageRecord mine = decoded(c.id, file);
            const SkinImageRecord base = decoded("", file);
            EXPECT_GE(mine.width, 2) << prefix + file;
            // A name without a default picture decodes to a record too small to compare sizes
            // with.
            if (base.width > 1) {
                EXPECT_EQ(mine.width, base.width) << prefix + file;
                EXPECT_EQ(mine.height, base.height) << prefix + file;
            }
            // Fails if the skin's name led to the default picture, which would pass the size
            // checks.
            EXPECT_NE(mine.pixels, base.pixels) << prefix + file;
        }
    }
}

// The pictures and tables of a loaded skin.
struct Loaded {
    // Four records per image set in the order plain, hover, active, disabled, so state v of set s
    // is at s * 4 + v. The borders use the same order.
    std::vector<std::vector<uint32_t>> pictures;
    std::vector<std::vector<int32_t>> borders;
    MeterColourScheme ramps;
    std::vector<uint32_t> traces;
};

Loaded load(GuiState& gui, int32_t index) {
    load_skin_images(gui, index);
    Loaded l;
    for (const SkinImage& set : gui.skin.sets) {
        for (const SkinImageRecord* r : {&set.base, &set.hover, &set.active, &set.disabled}) {
            // The store's buffer can be longer than the picture after a larger one was loaded, so
            // only width * height pixels are copied.
            std::vector<uint32_t> p(r->pixels.begin(), r->pixels.begin() + long(r->width) * r->height);
            // One more word holds the size and the present flag, so 16 x 32 and 32 x 16 pictures
            // with equal pixels still differ. A present 3 x 256 picture gives 3 << 16 | 256 << 1 |
            // 1 = 197121.
            p.push_back(uint32_t(r->width) << 16 | uint32_t(r->height) << 1 | r->present);
            l.pictures.push_back(p);
            l.borders.push_back({r->top, r->left, r->right, r->bottom});
        }
    }
    l.ramps = gui.skin.meterRamps;
    const SkinStore& s = gui.skin;
    for (const uint32_t* t :
         {s.scopeColours0, s.scopeColours1, s.scopeColours2, s.rankedScopeColours0, s.rankedScopeColours1})
        l.traces.insert(l.traces.end(), t, t + 256);
    return l;
}

// A kind is listed once if at least one of its three ramps differs, in ascending order, so callers
// can compare with a sorted list.
std::vector<int32_t> differing_kinds(const Loaded& a, const Loaded& b) {
    std::vector<int32_t> kinds;
    for (int32_t kind = 0; kind < kMeterKinds; ++kind) {
        bool same = true;
        for (int32_t j = 0; j < 3; ++j) same = same && *a.ramps.ramp(kind, j) == *b.ramps.ramp(kind, j);
        if (!same) kinds.push_back(kind);
    }
    return kinds;
}

TEST_F(BuiltinImagesTest, SkinsDifferWhereTheirEntriesAre) {
    const Loaded base = load(*gui_, 0);
    const Loaded zelmik = load(*gui_, 2);
    // This skin has a single entry, a meter ramp, so one kind changes and the pictures and traces
    // must be the default's.
    EXPECT_EQ(differing_kinds(base, zelmik), std::vector<int32_t>{19});
    EXPECT_EQ(zelmik.pictures, base.pictures);
    EXPECT_EQ(zelmik.traces, base.traces);

    const Loaded trovik = load(*gui_, 1);
    // Thirteen kinds for the thirteen meter entries among the sixteen names; the other three are
    // the sliderbar pictures checked next.
    EXPECT_EQ(differing_kinds(base, trovik),
              (std::vector<int32_t>{5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 19, 20}));
    // The skin has plain, hover and active sliderbar pictures but no disabled one, so the fourth
    // record from here must equal the default's.
    const size_t knob = size_t(image_set_index("sliderbar")) * 4;
    for (size_t k = 0; k < base.pictures.size(); ++k)
        EXPECT_EQ(trovik.pictures[k] != base.pictures[k], k >= knob && k < knob + 4 && k != knob + 3) << k;

    const Loaded kelvane = load(*gui_, 4);
    EXPECT_NE(kelvane.traces, base.traces);
    EXPECT_EQ(differing_kinds(base, kelvane),
              (std::vector<int32_t>{4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16, 19, 26}));
    // Going back to the default must undo everything the other skins loaded.
    const Loaded back = load(*gui_, 0);
    EXPECT_EQ(back.pictures, base.pictures);
    EXPECT_EQ(back.borders, base.borders);
    EXPECT_EQ(back.traces, base.traces);
    EXPECT_TRUE(differing_kinds(base, back).empty());
}

// Switching skins back and forth keeps every buffer once the largest
// pictures were seen; the store of any skin stays under 16 MB.
TEST_F(BuiltinImagesTest, SkinSwitchesReuseBuffers) {
    for (int32_t index = 0; index < kSkinCount; ++index) {
        load_skin_images(*gui_, index);
        size_t bytes = sizeof(GuiState);
        // Counts capacity and not size, because a buffer keeps its memory when a smaller picture
        // follows.
        for (const SkinImage& set : gui_->skin.sets)
            for (const SkinImageRecord* r : {&set.base, &set.hover, &set.active, &set.disabled})
                bytes += r->pixels.capacity() * 4;
        EXPECT_LT(bytes, size_t(16) << 20) << index;
    }
    // Taken only after every skin was loaded once: before that, a larger picture could still move
    // a buffer.
    std::vector<const uint32_t*> buffers;
    for (const SkinImage& set : gui_->skin.sets)
        for (const SkinImageRecord* r : {&set.base, &set.hover, &set.active, &set.disabled})
            buffers.push_back(r->pixels.data());
    for (int32_t index : {4, 0, 1, 6, 0}) {
        load_skin_images(*gui_, index);
        // Walks the records in the order in which the addresses were stored, so both loops must
        // keep the same order.
        size_t k = 0;
        for (const SkinImage& set : gui_->skin.sets)
            for (const SkinImageRecord* r : {&set.base, &set.hover, &set.active, &set.disabled})
                EXPECT_EQ(r->pixels.data(), buffers[k++]);
    }
}

}  // namespace
}  // namespace brevant::ui::test
