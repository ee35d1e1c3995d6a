/*
 * Hands click zones from the painting thread to hit tests without a lock. publish() fills the
 * table that is not on show, keeping its sequence count odd meanwhile, then makes the count even
 * and switches shown_ to it. hitTest() reads shown_, notes that table's count, searches it and
 * accepts the result if the count is still the same; otherwise it starts again from shown_. Zones
 * travel as packed words in atomics, so packRect() and packRef() must keep the bit layout that
 * holds() and unpack() read.
 */
#include "ui/widgets/zone_table.h"

#include <algorithm>

namespace brevant::ui {

namespace {

// A reader that meets the table being rewritten at every try gives up: only
// a reader held up across two whole frames gets there.
constexpr int kHitAttempts = 64;

// Each field is narrowed through uint16_t so that a negative coordinate does not spill into its
// neighbours: x = -4 is stored as 0xFFFC and read back through int16_t as -4.
uint64_t packRect(const ClickZone& z) {
    return uint64_t(uint16_t(z.x)) | uint64_t(uint16_t(z.y)) << 16 | uint64_t(uint16_t(z.w)) << 32 |
           uint64_t(uint16_t(z.h)) << 48;
}

uint64_t packRef(const ClickZone& z) {
    return uint64_t(uint32_t(z.id)) | uint64_t(uint32_t(z.sub)) << 32;
}

// The right and bottom edges lie outside: x = 10, w = 20 holds 10 to 29, and a zone of width 0
// holds nothing.
bool holds(uint64_t rect, int32_t x, int32_t y) {
    const int32_t zx = int16_t(uint16_t(rect));
    const int32_t zy = int16_t(uint16_t(rect >> 16));
    const int32_t zw = int16_t(uint16_t(rect >> 32));
    const int32_t zh = int16_t(uint16_t(rect >> 48));
    return x >= zx && x < zx + zw && y >= zy && y < zy + zh;
}

}  // namespace

ClickZone ZoneTable::unpack(uint64_t rect, uint64_t ref, uint8_t kind) {
    ClickZone z;
    z.x = int16_t(uint16_t(rect));
    z.y = int16_t(uint16_t(rect >> 16));
    z.w = int16_t(uint16_t(rect >> 32));
    z.h = int16_t(uint16_t(rect >> 48));
    z.kind = kind;
    z.id = int32_t(uint32_t(ref));
    z.sub = int32_t(uint32_t(ref >> 32));
    return z;
}

void ZoneTable::publish(const ClickZone* zones, int32_t count) {
    const int32_t shown = shown_.load(std::memory_order_relaxed);
    // Before the first publish shown is -1 and table 0 is filled; after that the two tables
    // alternate.
    const int32_t back = shown == 0 ? 1 : 0;
    Table& t = tables_[back];
    const int32_t n = std::clamp(count, 0, kMaxZones);
    const uint32_t s = t.seq.load(std::memory_order_relaxed);
    t.seq.store(s + 1, std::memory_order_relaxed);
    // Release on every word: a reader that sees a new word also sees the odd
    // count.
    const uint32_t frame = frames_.load(std::memory_order_relaxed) + 1;
    t.frame.store(frame, std::memory_order_release);
    t.count.store(n, std::memory_order_release);
    for (int32_t i = 0; i < n; ++i) {
        t.rect[i].store(packRect(zones[i]), std::memory_order_release);
        t.ref[i].store(packRef(zones[i]), std::memory_order_release);
        t.kind[i].store(zones[i].kind, std::memory_order_release);
    }
    // Must come after the words above: a reader that loads this even count with acquire also sees
    // the complete table.
    t.seq.store(s + 2, std::memory_order_release);
    shown_.store(back, std::memory_order_release);
    frames_.store(frame, std::memory_order_relaxed);
}

bool ZoneTable::hitTest(int32_t x, int32_t y, ClickZone& out, uint32_t* frame, int32_t* index) const {
    for (int attempt = 0; attempt < kHitAttempts; ++attempt) {
        const int32_t shown = shown_.load(std::memory_order_acquire);
        if (shown < 0) return false;
        const Table& t = tables_[shown];
        const uint32_t s = t.seq.load(std::memory_order_acquire);
        if ((s & 1u) != 0) continue;
        const uint32_t f = t.frame.load(std::memory_order_acquire);
        const int32_t n = std::clamp(t.count.load(std::memory_order_acquire), 0, kMaxZones);
        int32_t hit = -1;
        uint64_t rect = 0, ref = 0;
        uint8_t kind = 0;
        for (int32_t i = n - 1; i >= 0; --i) {
            rect = t.rect[i].load(std::memory_order_acquire);
            if (holds(rect, x, y)) {
                ref = t.ref[i].load(std::memory_order_acquire);
                kind = t.kind[i].load(std::memory_order_acquire);
                hit = i;
                break;
            }
        }
        // A publish into this table during the search has changed the count; rect, ref and kind
        // may then stem from different frames and are dropped. That is why out is written after
        // this check.
        if (t.seq.load(std::memory_order_acquire) != s) continue;
        if (hit < 0) return false;
        out = unpack(rect, ref, kind);
        if (frame != nullptr) *frame = f;
        if (index != nullptr) *index = hit;
        return true;
    }
    return false;
}

bool ZoneTable::publishedZone(int32_t i, ClickZone& out) const {
    const int32_t shown = shown_.load(std::memory_order_relaxed);
    if (shown < 0) return false;
    const Table& t = tables_[shown];
    if (i < 0 || i >= t.count.load(std::memory_order_relaxed)) return false;
    out = unpack(t.rect[i].load(std::memory_order_relaxed), t.ref[i].load(std::memory_order_relaxed),
                 t.kind[i].load(std::memory_order_relaxed));
    return true;
}

int32_t ZoneTable::publishedCount() const {
    const int32_t shown = shown_.load(std::memory_order_relaxed);
    return shown < 0 ? 0 : tables_[shown].count.load(std::memory_order_relaxed);
}

}  // namespace brevant::ui
