/*
 * Paints the status elements and builds the short texts they show. The painters first add their
 * link zones and count their meter slots, then return early when no repaint is asked, and draw
 * only after that. Captions pass through a formatter that checks their conversions against typed
 * arguments before snprintf sees them. The text builders write into the caller's buffer and return
 * it, and an empty text is simply not drawn.
 */
#include "ui/displays/status.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "params/layout_params.h"
#include "params/status_displays.h"
#include "ui/frame/navigation.h"
#include "ui/paint/meter.h"
#include "ui/paint/primitives.h"
#include "ui/skin/image_sets.h"
#include "ui/text/text.h"

namespace brevant::ui {

namespace {

constexpr int32_t kPanel = image_set_index("widget_panel2");
constexpr int32_t kMini = image_set_index("widget_mini");
constexpr int32_t kMiniSlider = image_set_index("widget_miniSlider");
constexpr int32_t kIcon50 = image_set_index("icon_50us");
constexpr int32_t kIcon75 = image_set_index("icon_75us");
constexpr int32_t kIconStereo = image_set_index("icon_stereo");
constexpr int32_t kIconInfo = image_set_index("icon_info");
// image() uses these indices as unchecked subscripts, so a negative one stops the build here.
static_assert(kPanel >= 0 && kMini >= 0 && kMiniSlider >= 0 && kIcon50 >= 0 && kIcon75 >= 0 &&
              kIconStereo >= 0 && kIconInfo >= 0);

const SkinImage& image(const GuiState& gui, int32_t index) {
    return gui.skin.sets[index];
}

// An element without captions gives an empty string, so the text builders need no check of their
// own.
const char* firstCaption(const Param& e) {
    return e.captionCount() > 0 ? e.captions().text[0] : "";
}

void text(GuiState& gui, const char* s, int32_t x, int32_t y, int32_t w, int32_t h, int32_t align,
          bool bright) {
    if (s[0] != 0) draw_text(gui, s, false, x, y, w, h, align, false, bright);
}

// The quality and sound-card bars start 3 pixels after this width; an empty text takes no room.
int32_t widthOf(GuiState& gui, const char* s) {
    return s[0] != 0 ? textWidth(gui, s, gui.text.smallFont) : 0;
}

// The status bar's link zones reach 4 pixels above and below their cells,
// kept inside the window.
void linkZone(PaintCall& c, int32_t id, int32_t sub) {
    // With cellY 2 and cellH 16 the top is cut to 0 and the height becomes 22, so the bottom edge
    // still lies 4 pixels below the cell.
    const int32_t y = std::max(c.cellY - 4, 0);
    int32_t h = c.cellY + c.cellH + 4 - y;
    if (c.windowHeight > 0) h = std::min(h, c.windowHeight - y);
    c.frame->addZone(c.cellX, y, c.cellW, h, kZonePageLink, id, sub);
}

}  // namespace

// Copies plain characters itself and gives snprintf one rebuilt conversion at a time, so the
// caption as a whole is never used as a format. Text that does not fit is cut at capacity - 1
// characters, and a null format gives an empty text.
const char* format_caption(char* out, size_t capacity, const char* format, const CaptionArg* args,
                           int count) {
    if (capacity == 0) return out;
    size_t n = 0;
    int next = 0;
    const auto append = [&](const char* s, size_t len) {
        // n never exceeds capacity - 1, so the subtraction cannot wrap and one byte stays free for
        // the terminator.
        const size_t k = std::min(len, capacity - 1 - n);
        std::memcpy(out + n, s, k);
        n += k;
    };
    for (const char* p = format != nullptr ? format : ""; *p != 0 && n + 1 < capacity;) {
        if (*p != '%') {
            append(p++, 1);
            continue;
        }
        if (p[1] == '%') {
            append("%", 1);
            p += 2;
            continue;
        }
        // %[flags][width][.precision]conversion, width and precision of two digits at most.
        char conversionText[16] = "%";
        // At most 5 flags, 2 width digits, a point, 2 precision digits and the conversion follow;
        // with the percent sign and the terminator that is 13 of the 16 bytes.
        size_t s = 1;
        const char* q = p + 1;
        while (*q != 0 && std::strchr("-+ #0", *q) != nullptr && s < 6) conversionText[s++] = *q++;
        for (int d = 0; d < 2 && *q >= '0' && *q <= '9'; ++d) conversionText[s++] = *q++;
        if (*q == '.') {
            conversionText[s++] = *q++;
            for (int d = 0; d < 2 && *q >= '0' && *q <= '9'; ++d) conversionText[s++] = *q++;
        }
        while (*q >= '0' && *q <= '9') ++q;
        const char conversion = *q;
        // The caption ends inside a conversion, as in "50 %": the unfinished part is dropped and
        // the text before it kept.
        if (conversion == 0) break;
        p = q + 1;
        const bool number = conversion == 'd' || conversion == 'i';
        const bool textual = conversion == 's';
        // A refused conversion still uses up its argument, so later ones keep their places: "%f to
        // %d" with 20 and 50 prints " to 50".
        if (next >= count || (!number && !textual) || args[next].isText != textual) {
            ++next;
            continue;
        }
        conversionText[s++] = conversion;
        conversionText[s] = 0;
        char piece[128];
        const int written =
            textual
                ? std::snprintf(piece, sizeof piece, conversionText, args[next].text ? args[next].text : "")
                : std::snprintf(piece, sizeof piece, conversionText, int(args[next].number));
        ++next;
        // snprintf returns the length it wanted, not the length it stored, so a long text is
        // limited to the 127 characters that piece holds.
        if (written > 0) append(piece, std::min(size_t(written), sizeof piece - 1));
    }
    out[n] = 0;
    return out;
}

// For a positive value(3) the sign says whether value(4) agrees. paint_resample takes the minus
// off again and prints a mark instead: 1.5 against 1.25 shows as "1.500000 !".
float resample_signed_ratio(const PResample& e) {
    const float a = e.value(3), b = e.value(4);
    return a == b ? a : -a;
}

const char* bandpass_range_text(const PBandpassMini& e, char* out, size_t capacity) {
    CaptionArg args[2];
    args[0].number = e.low();
    args[1].number = e.high();
    return format_caption(out, capacity, firstCaption(e), args, 2);
}

const char* fm_ps_text(const PFmMini& e, char* out, size_t capacity) {
    if (capacity == 0) return out;
    out[0] = 0;
    if (e.rds() == 0) return out;
    // One byte longer than the source and zero-filled, so the copy is terminated even when the
    // source uses all its characters.
    char ps[PFmMini::kTextChars + 1] = {};
    std::memcpy(ps, e.text(), PFmMini::kTextChars);
    CaptionArg arg;
    arg.isText = true;
    arg.text = ps;
    return format_caption(out, capacity, firstCaption(e), &arg, 1);
}

const char* fm_lowpass_text(const PFmMini& e, char* out, size_t capacity) {
    if (capacity == 0) return out;
    out[0] = 0;
    const float hz = e.lowpassHz();
    // Infinity and NaN print nothing, and the clamp holds the number to ten digits.
    if (e.lowpass() != 0 && std::isfinite(hz))
        std::snprintf(out, capacity, "%.0f Hz", double(std::clamp(hz, -1e9f, 1e9f)));
    return out;
}

bool fm_emphasis_lit(const PFmMini& e) {
    return e.emphasis() != 0 && e.emphasisMark() != 0;
}

const char* quality_value_text(const PQualityLatencyMini& e, char* out, size_t capacity) {
    CaptionArg arg;
    arg.number = e.getNumber();
    return format_caption(out, capacity, firstCaption(e), &arg, 1);
}

const char* soundcard_label_text(const PSoundcardMini& e, char* out, size_t capacity) {
    return format_caption(out, capacity, firstCaption(e), nullptr, 0);
}

// Code -3 alone rewrites level; the others keep the caller's value. Unlisted codes, 0 and the
// positive ones among them, take colour 0.
int32_t soundcard_colour(int32_t code, float& level) {
    switch (code) {
        case -6:
            return 1;
        case -5:
            return 23;
        case -4:
            return 22;
        case -3:
            level = 1.0f;
            return 1;
        case -2:
            return 2;
        case -1:
            return 3;
        default:
            return 0;
    }
}

int32_t mini_display_page(int32_t id, int32_t type) {
    switch (type) {
        case kTypeBandpassMini:
            return 10228;
        case kTypeFmMini:
            return 10245;
        case kTypeQualityLatencyMini:
            return 10181;
        case kTypeSoundcardMini:
            return id == 10666 ? 10181 : id == 10423 ? 10191 : 10190;
        default:
            return -1;
    }
}

void paint_resample(PaintCall& c) {
    FrameState& f = *c.frame;
    // Counted before the early return, so the slot numbers that follow do not depend on whether
    // this element repaints.
    ++f.meterSlot;
    if (!c.repaint) return;
    GuiState& gui = *c.gui;
    auto& e = *static_cast<PResample*>(c.element);
    const int32_t L = c.lineH;
    mark_dirty(gui, c.boxX, c.cellY, c.boxW, c.cellH);
    draw_framed_image(gui, c.boxX, c.cellY, c.boxW, c.cellH, image(gui, kPanel), c.hovered, c.pressed,
                      c.dimmed);
    const bool lit = e.isActive() && e.isResampling();
    if (e.mode() != 0) {
        // The meter shows how far value(0) exceeds 1: 1.25 gives a level of 0.25. It stops 54
        // pixels short of the right edge to leave room for the figures.
        draw_horizontal_meter(gui, c.boxX, c.lineY + 4, c.boxW - 54, L - 8, lit, 0.0f, e.value(0) - 1.0f,
                              false, 0.0f, 1, 0.0f, false, -1.0f, true);
        text(gui, "Turbo", c.boxX + 4, c.lineY, c.boxW - 56, L, kAlignLeft, lit);
    }
    // The figures are left out while idle or without the regular font; the panel painted above has
    // already covered the old ones.
    if (!lit || gui.text.regularFont == nullptr) return;
    const FieldFont& font = *gui.text.regularFont;
    char line[48];
    std::snprintf(line, sizeof line, "M %6.4f", double(e.value(1)));
    draw_scaled_text(gui, line, c.boxX + c.boxW - 48, c.lineY, 48, L / 2, 0.5f, 0.5f, false, font);
    std::snprintf(line, sizeof line, "x %6.4f", double(e.value(2)));
    draw_scaled_text(gui, line, c.boxX + c.boxW - 48, c.lineY + L / 2, 48, L / 2, 0.5f, 0.5f, false, font);
    const float r = resample_signed_ratio(e);
    if (r < 0.0f)
        std::snprintf(line, sizeof line, "%8.6f !", double(std::max(-r, -1e9f)));
    else
        std::snprintf(line, sizeof line, "%8.6f  ", double(std::clamp(r, -1e9f, 1e9f)));
    draw_scaled_text(gui, line, c.boxX - 4, c.lineY + L / 2, 80, L / 2, 0.5f, 0.5f, false, font);
}

void paint_warning_mini(PaintCall& c) {
    linkZone(c, kWarningMiniTarget, 0);
    if (!c.repaint) return;
    GuiState& gui = *c.gui;
    auto& e = *static_cast<PWarningMini*>(c.element);
    mark_dirty(gui, c.cellX, c.cellY, c.cellW, c.cellH);
    draw_image(gui, c.cellX, c.cellY + 1, c.cellH, c.cellH - 2, image(gui, kIconInfo), false, false, false);
    // The icon takes a column cellH wide, and 4 pixels before the text and 2 after it stay free: a
    // 200 by 16 cell leaves 178.
    const int32_t w = c.cellW - c.cellH - 6;
    char first[100] = {}, second[100] = {};
    const char* s = first;
    if (e.hasText()) {
        s = e.ownText();
    } else {
        make_label_texts(gui, e, c.slot, first, second, w, 0, true);
    }
    text(gui, s, c.cellX + c.cellH + 4, c.cellY + 1, w, c.cellH, kAlignLeft, true);
}

void paint_mini_display(PaintCall& c) {
    FrameState& f = *c.frame;
    const int32_t type = c.element->getType();
    const int32_t id = c.element->getId();
    // Locked: no page, and the display's own id (its hover) as the sub value.
    if (f.linksLocked)
        linkZone(c, -1, id);
    else
        linkZone(c, mini_display_page(id, type), 0);
    // Like the resampler's slot, this one is counted even when nothing is painted.
    if (type == kTypeSoundcardMini) ++f.meterSlot;
    if (!c.repaint) return;
    GuiState& gui = *c.gui;
    const int32_t x = c.cellX, y = c.cellY, h = c.cellH, v = c.cellW - 5;
    const auto frame = [&](bool dim) {
        mark_dirty(gui, x, y, v, h);
        draw_framed_image(gui, x, y, v, h, image(gui, kMini), c.hovered, false, dim);
    };
    char s[160];
    switch (type) {
        case kTypeBandpassMini: {
            const auto& e = *static_cast<const PBandpassMini*>(c.element);
            frame(false);
            text(gui, bandpass_range_text(e, s, sizeof s), x, y, v, h, kAlignCentre, e.on() != 0);
            break;
        }
        case kTypeFmMini: {
            const auto& e = *static_cast<const PFmMini*>(c.element);
            frame(e.on() == 0);
            // The icons are squares of at most 10 pixels, centred in the height: h 16 puts them at
            // y + 3.
            const int32_t is = std::min(h, 10);
            const int32_t top = y + (h - is) / 2;
            if (e.emphasis() >= 1)
                draw_image(gui, x + 2, top, is, is, image(gui, e.emphasis() == 50 ? kIcon50 : kIcon75), false,
                           false, !fm_emphasis_lit(e));
            draw_image(gui, x + is + 3, top, is, is, image(gui, kIconStereo), false, false, e.stereo() == 0);
            // The first text gets three fifths of v - 2 * is - 5. With v 200 and is 10, P is 105
            // and the low-pass text has 62 pixels, ending 3 before the display's edge.
            const int32_t P = (3 * v - 6 * is - 15) / 5;
            fm_ps_text(e, s, sizeof s);
            // A very narrow cell can make P zero or negative, and the text is then skipped. P 96
            // and h 16 give a scale of 1.
            if (s[0] != 0 && gui.text.wideFont != nullptr && P > 0)
                draw_scaled_text(gui, s, x + 2 * is + 4, y + 1, P, h - 2, float(P) / 96.0f, float(h) / 16.0f,
                                 false, *gui.text.wideFont);
            text(gui, fm_lowpass_text(e, s, sizeof s), x + 2 * is + P + 10, y + 1, v - 2 * is - 13 - P, h,
                 kAlignRight, true);
            break;
        }
        case kTypeQualityLatencyMini: {
            const auto& e = *static_cast<const PQualityLatencyMini*>(c.element);
            frame(false);
            quality_value_text(e, s, sizeof s);
            text(gui, s, x + 2, y, v, h, kAlignLeft, true);
            const int32_t t = widthOf(gui, s);
            // clamp would let NaN through, and converting NaN to an integer below is undefined, so
            // a level that is not finite counts as 0.
            const float level = std::isfinite(e.getLevel()) ? std::clamp(e.getLevel(), 0.0f, 1.0f) : 0.0f;
            // The bar fills the space right of the text, rounded to whole pixels: v 100, t 37 and
            // level 0.5 give 30. A text wider than the display gives zero or less, and no bar is
            // drawn.
            const int32_t lit = int32_t(0.5f + float(v - t - 3) * level);
            if (lit > 0)
                draw_framed_image(gui, x + t + 3, y, lit, h, image(gui, kMiniSlider), c.hovered, false,
                                  false);
            break;
        }
        case kTypeSoundcardMini: {
            const auto& e = *static_cast<const PSoundcardMini*>(c.element);
            soundcard_label_text(e, s, sizeof s);
            const int32_t t = widthOf(gui, s);
            // Other repaints touch the meter alone, so the label's width is measured above in
            // either case to find where the meter starts.
            if (c.fullRedraw) {
                frame(false);
                text(gui, s, x + 2, y, v, h, kAlignLeft, true);
            }
            float level = e.getLevel();
            // Must come before the meter is drawn, because it may replace the local level.
            const int32_t code = soundcard_colour(e.getNumber(), level);
            mark_dirty(gui, x + t + 3, y, v - t - 3, h - 1);
            draw_horizontal_meter(gui, x + t + 3, y, v - t - 3, h - 1, true, 0.0f, level, false, 0.0f, code,
                                  0.0f, false, -1.0f, true);
            break;
        }
        default:
            break;
    }
}

}  // namespace brevant::ui
