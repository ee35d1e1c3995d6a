// The copy of changed rows, counted by a sink that records each band.
#include "platform/gui/band_copy.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/alloc_counter.h"
#include "ui/paint/gui_state.h"
#include "ui/paint/primitives.h"

namespace brevant::gui {
namespace {

struct Band {
    int32_t first, rows;
    bool operator==(const Band&) const = default;
};

class CountingSink : public RowSink {
public:
    std::vector<Band> bands;
    const uint32_t* base = nullptr;
    int32_t width = 0;
    bool pixelsMatch = true;
    int ends = 0;
    // The base pointer, width and row fix where each band must begin, so bands have to lie in the
    // frame buffer itself with no gap between rows. One mismatch keeps pixelsMatch false for the
    // rest of the copy. A row wider than kBandPixels may still come, but alone.
    void putRows(const uint32_t* firstPixel, int32_t firstRow, int32_t w, int32_t rows) override {
        bands.push_back({firstRow, rows});
        pixelsMatch = pixelsMatch && w == width && firstPixel == base + size_t(firstRow) * size_t(width);
        EXPECT_TRUE(rows == 1 || int64_t(w) * rows <= kBandPixels) << w << " x " << rows;
    }
    void endCopy() override { ++ends; }
};

struct CopyCase {
    const char* name;
    int32_t width, height;
    std::vector<Band> marked;  // rows marked dirty before the copy
    int32_t first, count;
    std::vector<Band> expected;
};

TEST(BandCopy, CopiesFlaggedRowsAndRowsFrom4096InBands) {
    // At 320 wide, rows 4085 and 4096 share the band that starts at 20 * 204 = 4080; from 4085 to
    // the end at 4200 makes 115 rows.
    const std::vector<CopyCase> cases = {
        {"nothing flagged copies nothing", 320, 200, {}, 0, 200, {}},
        {"one band from its first to its last flagged row", 320, 200, {{10, 2}, {40, 1}}, 0, 200, {{10, 31}}},
        // 204 rows per band at 320: rows 10 and 300 lie in different bands
        {"flags in two bands give two copies", 320, 600, {{10, 1}, {300, 1}}, 0, 600, {{10, 1}, {300, 1}}},
        {"rows from 4096 on always count as changed (320 x 4200)", 320, 4200, {}, 0, 4200, {{4096, 104}}},
        {"a flagged row below 4096 joins them in its band", 320, 4200, {{4085, 1}}, 0, 4200, {{4085, 115}}},
        {"only the band given is looked at", 320, 200, {{10, 1}, {150, 1}}, 100, 100, {{150, 1}}},
        {"width 4000: bands of 16 rows", 4000, 40, {{0, 40}}, 0, 40, {{0, 16}, {16, 16}, {32, 8}}},
        {"width 70,000: bands of 1 row", 70000, 3, {{0, 3}}, 0, 3, {{0, 1}, {1, 1}, {2, 1}}},
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.name);
        ui::GuiState gui;
        ASSERT_TRUE(gui.resize(c.width, c.height));
        // A mark one pixel wide is enough to have its rows copied at full width.
        for (const Band& b : c.marked) ui::mark_dirty(gui, 0, b.first, 1, b.rows);
        CountingSink sink;
        // Room is taken before the allocation scope opens, so that push_back in putRows adds
        // nothing to the count.
        sink.bands.reserve(64);
        sink.base = gui.frameBuffer();
        sink.width = c.width;
        int64_t expectedRows = 0;
        for (const Band& b : c.expected) expectedRows += b.rows;
        testing::AllocationScope scope;
        const int64_t copied = ui::blit_rows(gui, sink, c.first, c.count);
        // Read before the checks below, which may allocate themselves.
        const int64_t allocations = scope.count();
        EXPECT_EQ(sink.bands, c.expected);
        EXPECT_EQ(copied, expectedRows);
        EXPECT_TRUE(sink.pixelsMatch);
        // The copy is ended once even when no band was put, as in the first case.
        EXPECT_EQ(sink.ends, 1);
        EXPECT_EQ(allocations, 0);
    }
}

// The results fit 65536 pixels divided by the width and rounded down (65536 / 1920 gives 34), but
// at least one row; a width of 0 has to give a count too.
TEST(BandCopy, BandRowsFollowTheWidth) {
    EXPECT_EQ(band_rows(4000), 16);
    EXPECT_EQ(band_rows(70000), 1);
    EXPECT_EQ(band_rows(1920), 34);
    EXPECT_EQ(band_rows(0), 65536);
}

}  // namespace
}  // namespace brevant::gui
