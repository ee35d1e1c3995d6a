/*
 * Cuts a range of rows into bands and hands the sink one contiguous block per band that has
 * changes, unchanged rows in between included; endCopy follows even when no band had any.
 */
#include "platform/gui/band_copy.h"

#include <algorithm>

namespace brevant::gui {

int32_t band_rows(int32_t width) {
    // Width 1920 gives 34 rows; a width above 65,536 still gives one.
    return std::max(1, kBandPixels / std::max(width, 1));
}

int64_t copy_dirty_rows(RowSink& sink, const uint32_t* pixels, int32_t first, int32_t width, int32_t count,
                        const uint8_t* dirtyRows) {
    if (pixels == nullptr || width < 1 || count < 1 || first < 0) return 0;
    const int32_t band = band_rows(width);
    const auto changed = [&](int32_t row) { return row >= kFlaggedRows || dirtyRows[row] != 0; };
    int64_t copied = 0;
    // 64-bit, so that stepping past the last row cannot overflow.
    for (int64_t start = first; start < int64_t(first) + count; start += band) {
        const int32_t end = int32_t(std::min<int64_t>(start + band, int64_t(first) + count));
        int32_t lo = int32_t(start);
        while (lo < end && !changed(lo)) ++lo;
        if (lo == end) continue;
        // Needs no lower bound: row lo is changed and stops it.
        int32_t hi = end - 1;
        while (!changed(hi)) --hi;
        sink.putRows(pixels + size_t(lo) * size_t(width), lo, width, hi - lo + 1);
        copied += hi - lo + 1;
    }
    sink.endCopy();
    return copied;
}

}  // namespace brevant::gui
