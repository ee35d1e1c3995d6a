/*
 * Sizes the help box from the text's length and line breaks alone, places it beside the pointer
 * and paints the title and wrapped text into it. helpBoxRect measures no font, so its height is an
 * estimate, and paint_help_box stops at the textEnd it set.
 */
#include "ui/frame/help_box.h"

#include <cmath>
#include <cstring>

#include "params/param.h"
#include "ui/paint/gui_state.h"
#include "ui/paint/primitives.h"
#include "ui/skin/image_sets.h"
#include "ui/text/text.h"

namespace brevant::ui {

namespace {
constexpr int32_t kTitleChars = 64;
constexpr char kTitlePrefix[] = "HELP: ";
}  // namespace

HelpBoxRect helpBoxRect(const char* text, int32_t px, int32_t py, int32_t width, int32_t height) {
    const int32_t n = int32_t(std::strlen(text));
    int32_t lines = 0;
    for (const char* c = text; *c != '\0'; ++c) lines += *c == '\n' ? 1 : 0;
    const int32_t s = int32_t(std::sqrt(double(n)));
    HelpBoxRect r;
    // Width grows with the square root of the length. For 400 characters with 2 line breaks, s is
    // 20, w 480, estimated 14 / 5 = 2, body (2 + 8) / 2 * 16 = 80 and h 112.
    r.w = 12 * s + 240;
    const int32_t estimated = (n / (s + 20) + 4) / 5;
    const int32_t body = ((lines + 4 * estimated) / 2) * 16;
    r.h = body + 32;
    r.x = px + 16;
    if (px + r.w + 16 > width) {
        r.x = width - r.w - 16;
        if (r.x < 0) {
            r.x = 0;
            r.w = width;
        }
    }
    r.y = py + 16;
    r.textEnd = py + body + 48;
    if (r.textEnd > height) {
        // No room below, so the box flips to end 16 pixels above the pointer; if that passes the
        // top edge, it takes the whole window height.
        r.y = py - r.h - 16;
        r.textEnd = r.y + r.h;
        if (r.y < 0) {
            r.y = 0;
            r.h = height;
            r.textEnd = height;
        }
    }
    return r;
}

int32_t paint_help_box(GuiState& gui, Param* element, const char* text, const HelpBoxRect& box) {
    const SkinImage& image = gui.skin.sets[image_set_index("helpWindowVelmor")];
    draw_framed_image(gui, box.x, box.y, box.w, box.h, image, false, false, false);
    const int32_t t = image.base.top;

    char title[sizeof kTitlePrefix + kTitleChars] = {};
    std::memcpy(title, kTitlePrefix, sizeof kTitlePrefix - 1);
    const char* caption = element != nullptr ? element->lineText(0, 0) : nullptr;
    size_t used = sizeof kTitlePrefix - 1;
    for (int32_t i = 0; caption != nullptr && caption[i] != '\0' && caption[i] != '|' && i < kTitleChars; ++i)
        title[used++] = caption[i];
    title[used] = '\0';
    draw_text(gui, title, false, box.x, box.y + 2, box.w, t - 2, kAlignCentre, false, true);

    const int32_t th = gui.text.smallFont.cellHeight;
    const int32_t n = int32_t(std::strlen(text));
    int32_t y = box.y + t + (2 * th) / 3;
    int32_t at = 0;
    int32_t rows = 0;
    while (box.w > 10 && at < n && y + th < box.textEnd) {
        const int32_t drawn =
            draw_text(gui, text + at, false, box.x + 8, y, box.w - 10, th, kAlignLeft, false, true);
        y += drawn > 0 ? th + 2 : (2 * th) / 3 + 1;
        // The extra 1 steps past one character after those drawn, and keeps the loop moving when a
        // row draws nothing.
        at += drawn + 1;
        ++rows;
    }
    return rows;
}

}  // namespace brevant::ui
