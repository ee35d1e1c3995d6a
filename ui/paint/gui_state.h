// The display state the painters draw through: the frame buffer of 32-bit
// pixels 0x00RRGGBB, its changed rows and rectangle, and the scratch tables
// of the primitives.  One per window; only the painting thread touches it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/gui/band_copy.h"
#include "ui/displays/display_transform.h"
#include "ui/help/help_texts.h"
#include "ui/skin/skin_store.h"
#include "ui/text/text_state.h"

namespace brevant::ui {

class SkinImage;
class MeterColourScheme;

// Rows 0 .. kTrackedRows - 1 have a changed flag; later rows always count as
// changed.
inline constexpr int32_t kTrackedRows = 4096;
// Limits of the scaling maps of a framed image.
inline constexpr int32_t kColumnMapSize = 4096;
inline constexpr int32_t kRowMapSize = 2048;

// Bounding box of what was drawn in this frame: min inclusive, max exclusive.
struct DirtyRect {
    int32_t minX = 0;
    int32_t minY = 0;
    int32_t maxX = 0;
    int32_t maxY = 0;
    bool empty() const { return !(maxX > minX && maxY > minY); }
};

class GuiState {
public:
    // Fills the help texts.
    GuiState();
    ~GuiState();
    GuiState(const GuiState&) = delete;
    GuiState& operator=(const GuiState&) = delete;

    // Sizes the frame buffer (64-byte aligned, width x height x 4 + 32
    // bytes, cleared to 0), reallocating only when the size changes.  False
    // for a size of 0 or less, or too large; the old buffer is then gone.
    bool resize(int32_t width, int32_t height);
    // Paints into memory the caller owns (a window's shared segment), of at
    // least width x height pixels; nullptr detaches.
    void attach(uint32_t* pixels, int32_t width, int32_t height);

    uint32_t* frameBuffer() { return frameBuffer_; }
    const uint32_t* frameBuffer() const { return frameBuffer_; }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    int32_t stride() const { return width_; }
    uint32_t pixel(int32_t x, int32_t y) const {
        return frameBuffer_[size_t(y) * size_t(width_) + size_t(x)];
    }
    bool inside(int32_t x, int32_t y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }

    // A new frame: the first min(height, 4096) row flags cleared, the
    // changed rectangle emptied.
    void beginFrame();

    uint8_t dirtyRows[kTrackedRows] = {};
    DirtyRect dirtyRect;
    // Rows the spans of one meter bar repainted during that call.
    uint8_t meterRowPainted[kTrackedRows] = {};
    int32_t columnMap[kColumnMapSize] = {};
    int32_t rowMap[kRowMapSize] = {};

    // The hover help of every element id, filled once on construction.
    HelpTexts helpTexts;

    // Of the loaded skin.
    const MeterColourScheme* schemes = nullptr;
    const SkinImage* meterVerticalImage = nullptr;
    const SkinImage* meterHorizontalImage = nullptr;

    // The spectrum displays' window, transform buffer and scratch.
    DisplayTransform transform;

    // The image store and its loaders (ui/skin/skin_loader.cpp).
    SkinStore skin;
    // The fonts and the text renderers' buffers (ui/text).
    TextState text;
    // Fills `image` from the skins folder's file or the built-in entry of
    // that name; a failed load leaves a 1 x 1 transparent picture.
    void load_png(const char* name, SkinImageRecord& image, bool allowTall);
    // The first line of a small text file or built-in entry, terminated.
    void readSmallFile(const char* name, char (&buffer)[32]);
    // Up to four numbers of a border text: top, left, right, bottom.
    void readBorders(const char* name, SkinImageRecord& image);
    void loadImageSet(const char* name, SkinImage& set, bool wantHover, bool wantActive, bool wantDisabled);
    // Kind `kind` of the meter ramps from a 3 x 256 picture.
    void loadMeterRamp(const char* name, int32_t kind);
    void buildDefaultTables();

private:
    void release();

    uint32_t* frameBuffer_ = nullptr;
    bool owned_ = false;
    int32_t width_ = 0;
    int32_t height_ = 0;
};

// Extends the changed rectangle over (x, y, w, h) and flags its rows below
// 4096; both limited to the frame buffer.
void mark_dirty(GuiState& gui, int32_t x, int32_t y, int32_t w, int32_t h);

// GuiState::blitRows: rows first .. first + count - 1 (limited to the
// buffer) that are flagged, and every row from 4096 on, to the sink in
// bands of at most 65,536 pixels; the rows copied.
int64_t blit_rows(GuiState& gui, gui::RowSink& sink, int32_t first, int32_t count);

}  // namespace brevant::ui
