/*
 * Manages the pixel buffer and records which parts of it were painted. The buffer is either owned,
 * from resize, or borrowed, from attach, and only an owned one is freed. mark_dirty feeds both a
 * bounding rectangle and per-row flags, which blit_rows hands on when copying.
 */
#include "ui/paint/gui_state.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace brevant::ui {

namespace {
// 16384 x 16384 pixels at most: 1 GiB, and no size_t overflow on 32 bits.
constexpr int64_t kMaxPixels = int64_t(1) << 28;
}  // namespace

GuiState::GuiState() {
    fill_help_texts(helpTexts);
}

GuiState::~GuiState() {
    release();
}

void GuiState::release() {
    if (owned_) std::free(frameBuffer_);
    frameBuffer_ = nullptr;
    owned_ = false;
    width_ = 0;
    height_ = 0;
}

bool GuiState::resize(int32_t width, int32_t height) {
    // An owned buffer of the right size keeps its pixels and dirty marks; a borrowed one is
    // replaced even at equal size.
    if (owned_ && width == width_ && height == height_) return true;
    release();
    if (width <= 0 || height <= 0 || int64_t(width) * height > kMaxPixels) return false;
    const size_t bytes = size_t(width) * size_t(height) * 4 + 32;
    void* memory = nullptr;
    // On failure the old buffer is already gone and the size is 0.
    if (posix_memalign(&memory, 64, bytes) != 0) return false;
    std::memset(memory, 0, bytes);
    frameBuffer_ = static_cast<uint32_t*>(memory);
    owned_ = true;
    width_ = width;
    height_ = height;
    beginFrame();
    return true;
}

void GuiState::attach(uint32_t* pixels, int32_t width, int32_t height) {
    release();
    if (pixels == nullptr || width <= 0 || height <= 0) return;
    frameBuffer_ = pixels;
    width_ = width;
    height_ = height;
    beginFrame();
}

void GuiState::beginFrame() {
    if (height_ > 0) std::memset(dirtyRows, 0, size_t(std::min(height_, kTrackedRows)));
    // The empty rectangle is inside out, so the first mark replaces all four edges through min and
    // max.
    dirtyRect = DirtyRect{width_, height_, 0, 0};
}

// Clips in 64 bits so that x + w cannot overflow: x -10 with w 30 marks columns 0 to 19.
void mark_dirty(GuiState& gui, int32_t x, int32_t y, int32_t w, int32_t h) {
    const int64_t x0 = std::max<int64_t>(x, 0);
    const int64_t y0 = std::max<int64_t>(y, 0);
    const int64_t x1 = std::min<int64_t>(int64_t(x) + w, gui.width());
    const int64_t y1 = std::min<int64_t>(int64_t(y) + h, gui.height());
    if (x1 <= x0 || y1 <= y0) return;
    DirtyRect& r = gui.dirtyRect;
    r.minX = std::min<int32_t>(r.minX, int32_t(x0));
    r.minY = std::min<int32_t>(r.minY, int32_t(y0));
    r.maxX = std::max<int32_t>(r.maxX, int32_t(x1));
    r.maxY = std::max<int32_t>(r.maxY, int32_t(y1));
    // Rows beyond kTrackedRows have no flag and are covered by the rectangle alone.
    const int64_t last = std::min<int64_t>(y1, kTrackedRows);
    if (last > y0) std::memset(gui.dirtyRows + y0, 1, size_t(last - y0));
}

int64_t blit_rows(GuiState& gui, gui::RowSink& sink, int32_t first, int32_t count) {
    if (gui.frameBuffer() == nullptr || first < 0 || first >= gui.height()) return 0;
    count = int32_t(std::min<int64_t>(count, int64_t(gui.height()) - first));
    return gui::copy_dirty_rows(sink, gui.frameBuffer(), first, gui.width(), count, gui.dirtyRows);
}

}  // namespace brevant::ui
