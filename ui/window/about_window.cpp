/*
 * Places the parts of the About window from its size alone and paints them from back to front:
 * ground, frame, title, name, version, button. about_layout() keeps no state, so painting and a
 * zone test that pass the same size get the same rectangles. The name is left out when there is no
 * wide font.
 */
#include "ui/window/about_window.h"

#include <algorithm>

#include "ui/paint/primitives.h"
#include "ui/skin/image_sets.h"
#include "ui/text/text.h"

namespace brevant::ui {

namespace {

constexpr int32_t kFrameImage = image_set_index("infoWindow");
constexpr int32_t kButtonImage = image_set_index("warningWindowOk");
// A negative index would read before the start of skin.sets, so it stops the build here.
static_assert(kFrameImage >= 0 && kButtonImage >= 0);

// The name in the wide field font at twice its size.
constexpr float kNameScale = 2.0f;
constexpr int32_t kNameHeight = 40;
// The button row as the warning boxes have it: 36 high, 38 above the bottom.
constexpr int32_t kButtonRowHeight = 36;
constexpr int32_t kButtonRowFromBottom = 38;
constexpr int32_t kButtonWidth = 160;

}  // namespace

// For 400 x 300 the name starts at y = 100 - 20 = 80, the version at 80 + 40 + 8 = 128 and the
// button at x = 120, y = 262. In a window narrower than 160 the button takes the whole width.
AboutLayout about_layout(int32_t width, int32_t height) {
    AboutLayout l;
    width = std::max(width, 0);
    height = std::max(height, 0);
    const int32_t line = 24;
    l.name = {8, height / 3 - kNameHeight / 2, std::max(width - 16, 0), kNameHeight};
    l.version = {8, l.name.y + l.name.h + 8, std::max(width - 16, 0), line};
    const int32_t w = std::min(kButtonWidth, width);
    l.close = {(width - w) / 2, height - kButtonRowFromBottom, w, kButtonRowHeight};
    return l;
}

void paint_about_window(GuiState& gui) {
    const int32_t width = gui.width(), height = gui.height();
    if (gui.frameBuffer() == nullptr || width < 1 || height < 1) return;
    const AboutLayout l = about_layout(width, height);
    // An opaque ground under the frame's see-through corners.
    fill_rect(gui, 0, 0, width, height, 0x00000000u);
    const SkinImage& frame = gui.skin.sets[kFrameImage];
    draw_framed_image(gui, 0, 0, width, height, frame, false, false, false);
    // The title goes into the frame's top border, under its first 2 rows; a border of 2 or less
    // leaves no height for it.
    const int32_t t = frame.base.top;
    if (t > 2) draw_text(gui, "ABOUT", true, 0, 2, width, t - 2, kAlignCentre, false, true);
    if (gui.text.wideFont != nullptr)
        draw_scaled_text(gui, kAboutName, l.name.x, l.name.y, l.name.w, l.name.h, kNameScale, kNameScale,
                         false, *gui.text.wideFont);
    draw_text(gui, kAboutVersion, false, l.version.x, l.version.y, l.version.w, l.version.h, kAlignCentre,
              false, true);
    const AboutRect& c = l.close;
    draw_framed_image(gui, c.x + 4, c.y + 2, c.w - 8, c.h - 4, gui.skin.sets[kButtonImage], false, false,
                      false);
    draw_text(gui, kAboutClose, false, c.x + 4, c.y + 2, c.w - 8, c.h - 4, kAlignCentre, false, true);
    mark_dirty(gui, 0, 0, width, height);
}

}  // namespace brevant::ui
