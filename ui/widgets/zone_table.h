// The click zones the hit test reads: two tables, the one a frame publishes
// at its end and the one the next frame fills, each with a sequence counter.
// The painting thread publishes; any thread hit-tests the last published
// table and never sees a table being written.
#pragma once

#include <atomic>
#include <cstdint>

#include "ui/frame/page_area.h"

namespace brevant::ui {

class ZoneTable {
public:
    ZoneTable() = default;
    ZoneTable(const ZoneTable&) = delete;
    ZoneTable& operator=(const ZoneTable&) = delete;

    // Copies the first `count` zones (at most kMaxZones) into the table not
    // on show and puts it on show.  Painting thread only.
    void publish(const ClickZone* zones, int32_t count);

    // The last zone of the published table that holds (x, y) (later zones
    // win), the number of the frame that published it and the zone's index
    // in that table.  False when none holds the point or no frame was
    // published.
    bool hitTest(int32_t x, int32_t y, ClickZone& out, uint32_t* frame = nullptr,
                 int32_t* index = nullptr) const;

    // Zone `i` of the published table; painting thread only (it is the
    // writer, so the table cannot change under it).
    bool publishedZone(int32_t i, ClickZone& out) const;
    int32_t publishedCount() const;
    // Frames published so far.
    uint32_t frames() const { return frames_.load(std::memory_order_relaxed); }

private:
    struct Table {
        std::atomic<uint32_t> seq{0};
        std::atomic<uint32_t> frame{0};
        std::atomic<int32_t> count{0};
        // x, y, w, h as four 16-bit fields; id and sub; kind.
        std::atomic<uint64_t> rect[kMaxZones] = {};
        std::atomic<uint64_t> ref[kMaxZones] = {};
        std::atomic<uint8_t> kind[kMaxZones] = {};
    };
    static ClickZone unpack(uint64_t rect, uint64_t ref, uint8_t kind);

    Table tables_[2];
    std::atomic<int32_t> shown_{-1};
    std::atomic<uint32_t> frames_{0};
};

}  // namespace brevant::ui
