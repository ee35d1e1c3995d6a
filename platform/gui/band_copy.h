// The copy of changed frame-buffer rows to a window in bands of at most
// 65,536 pixels: per band, one copy from its first to its last changed row.
#pragma once

#include <cstdint>

namespace brevant::gui {

// Rows 0 .. 4095 have a changed flag; later rows always count as changed.
inline constexpr int32_t kFlaggedRows = 4096;
inline constexpr int32_t kBandPixels = 65536;

// Where the rows go: a window, or a counter in the tests.
class RowSink {
public:
    virtual ~RowSink() = default;
    // Rows firstRow .. firstRow + rows - 1, `width` pixels each, the first
    // at `firstPixel` and the others `width` apart.
    virtual void putRows(const uint32_t* firstPixel, int32_t firstRow, int32_t width, int32_t rows) = 0;
    // After the last band of one copy.
    virtual void endCopy() {}
};

// Rows per band at this width.
int32_t band_rows(int32_t width);

// Copies rows first .. first + count - 1 of `pixels` (row 0 at `pixels`,
// rows `width` apart) whose flag in `dirtyRows` (kFlaggedRows entries) is
// set, and every row from 4096 on; returns the rows handed to the sink.
int64_t copy_dirty_rows(RowSink& sink, const uint32_t* pixels, int32_t first, int32_t width, int32_t count,
                        const uint8_t* dirtyRows);

}  // namespace brevant::gui
