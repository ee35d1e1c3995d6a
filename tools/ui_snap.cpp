// The snapshot harness of the user interface: paints frames into the frame
// buffer, writes the last one as PNG with its layout file, and can show the
// frames in an X11 window.
//   ui_snap [-W w] [-H h] [--pattern] [--frames N] [--stats] [--window SECONDS] OUT.png LAYOUT.txt
//   without --pattern, --image or --text it paints the plug-in's main window (an instance started
//   in the HOME and XDG folders of the environment); --page ID shows page ID in the main area,
//   --bottom 10340|10341 picks the bottom block, -s FILE.bvp loads a settings file (refused as quendra
//   refuses it), -i IN.wav feeds a 16-bit stereo WAV file through the host block interface at its
//   rate before the frames, -x OUT.bvp exports the audio and FM settings at the end; --window then
//   shows the instance's own window (-W by -H), painted by its display thread with its pointer
//   events on its window thread, while -i plays the file again and again at its real rate (with
//   --stats a last line "window refreshes N frames N fed FRAMES"); the layout file lists every
//   click zone
//   ("zone KIND X Y W H ID SUB") and every cell of the last frame ("cell AREA ID TYPE X Y W H");
//   --values FILE writes what each display element reads for observer slot 0 after the last frame
//   ui_snap --image NAME [--state hover|active|disabled] [--skin N] ... draws the image set NAME of
//   skin N (default 0) over the whole frame on a 0x204060 background
//   ui_snap --text T [--font main|field|wide] [--bold] [--scale SX SY] [--bg RRGGBB] ... draws each
//   text on its own line from x 4 (options after a --text apply to it, those before any to all) and
//   prints "text width N"; ui_snap --font-dump OUT.png writes the interface font's picture and exits
//   ui_snap --help-dump OUT.tsv   writes ID<TAB>TEXT for every id with a help text (line breaks as
//   \n, the bytes as stored)
//   --events FILE hands the lines of FILE to the window's pointer handler after the frames (press X Y,
//   release X Y, move X Y, wheel X Y STEPS, rpress X Y, mpress X Y, click KIND ID [SUB] at the centre
//   of the last published zone that matches, wait MS on the handler's clock, frame, key NAME for End,
//   Home, Left, Right, Up, Down, Delete, F1, BackSpace, ctrl+c and ctrl+v, text STRING typed into the
//   open field), before the window shows; at its end "last message: TEXT" when a message is stored;
//   --export-all OUT.bvp saves every setting at the end (after the window)
#include <lodepng.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app_instance.h"
#include "app/engine_view_impl.h"
#include "app/instance_steps.h"
#include "app/settings_actions.h"
#include "core/host/host_interface.h"
#include "core/host/host_settings_source.h"
#include "hosts/console/sample_io.h"
#include "hosts/console/wave_header.h"
#include "params/layout_params.h"
#include "params/registry_ids.h"
#include "platform/fft/fft.h"
#include "platform/gui/x11_window.h"
#include "platform/log/error_state.h"
#include "tools/ui_snap_values.h"
#include "ui/frame/refresh.h"
#include "ui/help/help_texts.h"
#include "ui/paint/gui_state.h"
#include "ui/paint/meter.h"
#include "ui/paint/primitives.h"
#include "ui/paint/skin_image.h"
#include "ui/skin/skin_store.h"
#include "ui/text/text.h"
#include "ui/window/instance_windows.h"
#include "ui/window/keys.h"
#include "ui/window/messages.h"
#include "ui/window/pointer.h"

namespace {

using namespace brevant;
using Clock = std::chrono::steady_clock;

// The warning box the display thread shows the last message in.
constexpr int32_t kExceptionWarning = 10648;

// A line of --text and its options.
struct TextLine {
    const char* text = "";
    int32_t font = 0;  // 0 main, 1 field, 2 wide
    bool bold = false;
    float sx = 1.0f, sy = 1.0f;
    uint32_t bg = 0xFFFFFF;
};

struct Options {
    int32_t width = 1152;
    int32_t height = 726;
    bool pattern = false;
    int32_t frames = 1;
    bool stats = false;
    bool window = false;
    double seconds = 0;
    const char* png = nullptr;
    const char* layout = nullptr;
    int32_t imageSet = -1;
    bool hover = false, active = false, disabled = false;
    int32_t skin = 0;
    std::vector<TextLine> texts;
    TextLine textDefaults;
    const char* fontDump = nullptr;
    const char* helpDump = nullptr;
    int32_t page = -1;
    int32_t bottom = -1;
    const char* settingsFile = nullptr;
    const char* inputWav = nullptr;
    const char* exportFile = nullptr;
    const char* valuesFile = nullptr;  // --values
    // The pointer handler's input and the settings saved after it.
    const char* eventsFile = nullptr;
    const char* exportAll = nullptr;
};

const char kUsage[] =
    "usage: ui_snap [-W w] [-H h] [--pattern] [--frames N] [--stats] [--window SECONDS]\n"
    "               [--page ID] [--bottom 10340|10341] [-s FILE.bvp] [-i IN.wav] [-x OUT.bvp]\n"
    "               [--values FILE]\n"
    "               [--image NAME [--state hover|active|disabled] [--skin N]]\n"
    "               [--text T [--font main|field|wide] [--bold] [--scale SX SY] [--bg RRGGBB]]... OUT.png "
    "LAYOUT.txt\n"
    "       ui_snap --font-dump OUT.png\n"
    "       ui_snap --help-dump OUT.tsv\n"
    "       ui_snap ... [--events FILE] [--export-all OUT.bvp] OUT.png LAYOUT.txt\n";

bool parse_int(const char* text, long lo, long hi, int32_t& out) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < lo || v > hi) return false;
    out = int32_t(v);
    return true;
}

// The text options: 1 when argv[i] is one (i moved past its values), -1
// after a message about its values, 0 when it is none of them.
int parse_text_option(int argc, char** argv, int& i, Options& o) {
    const std::string a = argv[i];
    const int values = a == "--text" || a == "--font" || a == "--bg" || a == "--font-dump" ? 1
                       : a == "--scale"                                                    ? 2
                                                                                           : 0;
    if (values == 0 && a != "--bold") return 0;
    if (i + values >= argc) {
        std::fprintf(stderr, "ui_snap: %s needs %s\n%s", a.c_str(), values == 2 ? "two values" : "a value",
                     kUsage);
        return -1;
    }
    TextLine& d = o.textDefaults;
    TextLine* last = o.texts.empty() ? nullptr : &o.texts.back();
    auto apply = [&](auto set) { set(last ? *last : d); };
    if (a == "--text") {
        d.text = argv[++i];
        o.texts.push_back(d);
    } else if (a == "--font-dump") {
        o.fontDump = argv[++i];
    } else if (a == "--bold") {
        apply([](TextLine& t) { t.bold = true; });
    } else if (a == "--font") {
        const std::string v = argv[++i];
        const int32_t f = v == "main" ? 0 : v == "field" ? 1 : v == "wide" ? 2 : -1;
        if (f < 0) {
            std::fprintf(stderr, "ui_snap: --font must be main, field or wide, not \"%s\"\n", argv[i]);
            return -1;
        }
        apply([f](TextLine& t) { t.font = f; });
    } else if (a == "--bg") {
        char* end = nullptr;
        const unsigned long v = std::strtoul(argv[++i], &end, 16);
        if (std::strlen(argv[i]) != 6 || *end != '\0') {
            std::fprintf(stderr, "ui_snap: --bg must be a colour RRGGBB, not \"%s\"\n", argv[i]);
            return -1;
        }
        apply([v](TextLine& t) { t.bg = uint32_t(v); });
    } else {
        float f[2];
        for (float& v : f) {
            char* end = nullptr;
            v = std::strtof(argv[++i], &end);
            if (end == argv[i] || *end != '\0' || !(v >= 0.05f && v <= 8.0f)) {
                std::fprintf(stderr, "ui_snap: --scale takes two factors from 0.05 to 8, not \"%s\"\n",
                             argv[i]);
                return -1;
            }
        }
        apply([&f](TextLine& t) {
            t.sx = f[0];
            t.sy = f[1];
        });
    }
    return 1;
}

// --values FILE: 1 when argv[i] is it (i moved past its file), -1 when the
// file is missing, 0 for any other argument.
int parse_values_option(int argc, char** argv, int& i, Options& o) {
    if (std::strcmp(argv[i], "--values") != 0) return 0;
    if (i + 1 >= argc) {
        std::fprintf(stderr, "ui_snap: --values needs a file\n%s", kUsage);
        return -1;
    }
    o.valuesFile = argv[++i];
    return 1;
}

// --events and --export-all: 1 when argv[i] is one (i moved past its
// value), -1 on an error (printed), 0 for other arguments.
int parse_pointer_option(int argc, char** argv, int& i, Options& o) {
    const std::string a = argv[i];
    if (a != "--events" && a != "--export-all") return 0;
    if (i + 1 >= argc) {
        std::fprintf(stderr, "ui_snap: %s needs a file\n%s", a.c_str(), kUsage);
        return -1;
    }
    (a == "--events" ? o.eventsFile : o.exportAll) = argv[++i];
    return 1;
}

// 0 when parsed, else the exit code after the message.
int parse(int argc, char** argv, Options& o) {
    std::vector<const char*> files;
    for (int i = 1; i < argc; ++i) {
        if (const int v = parse_values_option(argc, argv, i, o)) {
            if (v < 0) return 1;
            continue;
        }
        if (const int t = parse_text_option(argc, argv, i, o)) {
            if (t < 0) return 1;
            continue;
        }
        if (const int t = parse_pointer_option(argc, argv, i, o)) {
            if (t < 0) return 1;
            continue;
        }
        const std::string a = argv[i];
        const bool needsValue = a == "-W" || a == "-H" || a == "--frames" || a == "--window" ||
                                a == "--image" || a == "--state" || a == "--skin" || a == "--page" ||
                                a == "--bottom" || a == "-s" || a == "-i" || a == "-x";
        if (needsValue && i + 1 >= argc) {
            std::fprintf(stderr, "ui_snap: %s needs a value\n%s", a.c_str(), kUsage);
            return 1;
        }
        if (a == "--help-dump") {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "ui_snap: --help-dump needs a file\n%s", kUsage);
                return 1;
            }
            o.helpDump = argv[++i];
        } else if (a == "-W") {
            if (!parse_int(argv[++i], 480, 3840, o.width)) {
                std::fprintf(stderr, "ui_snap: -W must be a width from 480 to 3840, not \"%s\"\n", argv[i]);
                return 1;
            }
        } else if (a == "-H") {
            if (!parse_int(argv[++i], 320, 2160, o.height)) {
                std::fprintf(stderr, "ui_snap: -H must be a height from 320 to 2160, not \"%s\"\n", argv[i]);
                return 1;
            }
        } else if (a == "--frames") {
            if (!parse_int(argv[++i], 1, 100000, o.frames)) {
                std::fprintf(stderr, "ui_snap: --frames must be a count from 1 to 100000, not \"%s\"\n",
                             argv[i]);
                return 1;
            }
        } else if (a == "--window") {
            char* end = nullptr;
            o.seconds = std::strtod(argv[++i], &end);
            if (end == argv[i] || *end != '\0' || !(o.seconds >= 0 && o.seconds <= 86400)) {
                std::fprintf(stderr, "ui_snap: --window must be seconds from 0 to 86400, not \"%s\"\n",
                             argv[i]);
                return 1;
            }
            o.window = true;
        } else if (a == "--image") {
            o.imageSet = ui::image_set_index(argv[++i]);
            if (o.imageSet < 0) {
                std::fprintf(stderr, "ui_snap: --image: no image set \"%s\"\n", argv[i]);
                return 1;
            }
        } else if (a == "--state") {
            const std::string v = argv[++i];
            o.hover = v == "hover";
            o.active = v == "active";
            o.disabled = v == "disabled";
            if (!o.hover && !o.active && !o.disabled) {
                std::fprintf(stderr, "ui_snap: --state must be hover, active or disabled, not \"%s\"\n",
                             argv[i]);
                return 1;
            }
        } else if (a == "--skin") {
            if (!parse_int(argv[++i], -1000000, 1000000, o.skin)) {
                std::fprintf(stderr, "ui_snap: --skin must be a skin index, not \"%s\"\n", argv[i]);
                return 1;
            }
        } else if (a == "--page") {
            if (!parse_int(argv[++i], 0, 99999, o.page)) {
                std::fprintf(stderr, "ui_snap: --page must be a page id, not \"%s\"\n", argv[i]);
                return 1;
            }
        } else if (a == "--bottom") {
            if (!parse_int(argv[++i], 10340, 10341, o.bottom)) {
                std::fprintf(stderr, "ui_snap: --bottom must be 10340 or 10341, not \"%s\"\n", argv[i]);
                return 1;
            }
        } else if (a == "-s") {
            o.settingsFile = argv[++i];
        } else if (a == "-i") {
            o.inputWav = argv[++i];
        } else if (a == "-x") {
            o.exportFile = argv[++i];
        } else if (a == "--pattern") {
            o.pattern = true;
        } else if (a == "--stats") {
            o.stats = true;
        } else if (a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "ui_snap: unknown option %s\n%s", a.c_str(), kUsage);
            return 1;
        } else {
            files.push_back(argv[i]);
        }
    }
    if (o.fontDump) return 0;
    if (o.helpDump != nullptr && files.empty()) return 0;
    if (files.size() != 2) {
        std::fprintf(stderr, "ui_snap: give OUT.png and LAYOUT.txt\n%s", kUsage);
        return 1;
    }
    o.png = files[0];
    o.layout = files[1];
    return 0;
}

// A nine-slice picture: a dark border of 9 pixels with a light line, a
// graded middle, and transparent corner pixels.
ui::SkinImage framed_picture(uint32_t tint) {
    ui::SkinImage image;
    ui::SkinImageRecord& r = image.base;
    r.width = 48;
    r.height = 36;
    r.present = true;
    r.pixels.resize(size_t(r.width) * size_t(r.height));
    for (int32_t y = 0; y < r.height; ++y)
        for (int32_t x = 0; x < r.width; ++x) {
            const int32_t edge = std::min(std::min(x, y), std::min(r.width - 1 - x, r.height - 1 - y));
            uint32_t p;
            if (edge < 9)
                p = edge == 4 ? 0xE0E0E0u : 0x303030u + uint32_t(edge) * 0x0A0A0Au;
            else
                p = (tint & 0xFF00FFu) | (uint32_t(40 + y * 4) << 8);
            const bool corner = (x < 3 || x >= r.width - 3) && (y < 3 || y >= r.height - 3);
            r.pixels[size_t(y * r.width + x)] = corner ? 0u : 0xFF000000u | p;
        }
    image.hover = image.base;
    for (uint32_t& p : image.hover.pixels)
        if (p >> 24) p ^= 0x00303000u;
    return image;
}

ui::SkinImage tile_picture() {
    ui::SkinImage image;
    ui::SkinImageRecord& r = image.base;
    r.width = r.height = 8;
    r.present = true;
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x)
            r.pixels.push_back(0xFF000000u | ((x + y) % 8 == 0 ? 0x2A2E34u : 0x22262Cu));
    return image;
}

struct Pattern {
    ui::MeterColourScheme scheme = ui::make_test_scheme(30);
    ui::SkinImage frame = framed_picture(0x6080A0);
    ui::SkinImage tile = tile_picture();
    ui::MeterSlot slots[3];
};

// Frame 0 paints everything; later frames redraw the held meters with the
// same values, which changes nothing.
void paint_pattern(ui::GuiState& g, Pattern& p, int32_t frame) {
    g.schemes = &p.scheme;
    g.meterVerticalImage = &p.frame;
    g.meterHorizontalImage = &p.frame;
    const bool first = frame == 0;
    if (first) {
        ui::fill_rect(g, 0, 0, g.width(), g.height(), 0);
        ui::tile_image(g, 0, 0, g.width(), g.height(), p.tile);
        ui::draw_framed_image(g, 10, 10, 200, 90, p.frame, false, false, false);
        ui::draw_framed_image(g, 220, 10, 60, 30, p.frame, true, false, false);
        ui::draw_framed_image(g, 220, 50, 20, 12, p.frame, false, false, false);
        ui::mark_dirty(g, 290, 10, 96, 72);
        ui::draw_image(g, 290, 10, 96, 72, p.frame, false, false, false);
        ui::outline_rect(g, 396, 10, 74, 52, 0xFFFFFF);
        ui::fill_checkered(g, 397, 11, 72, 50, 0xFF8040);
        ui::fill_vertical_gradient(g, 10, 110, 40, 200, 200, 0, 4, 1.0f, 1);
        ui::fill_vertical_gradient(g, 55, 110, 40, 200, 200, 0, 4, 0.5f, 0);
        ui::fill_horizontal_gradient(g, 100, 110, 255, 20, 255, 0, 9, 1.0f, 0);
        ui::fill_horizontal_gradient(g, 100, 135, 255, 20, 255, 0, 9, 0.65f, 1);
        // plain vertical meters: a scheme with a dim part, greys with scale 0
        ui::MeterSlot plain;
        ui::draw_meter_bar(g, plain, 100, 160, 24, 150, true, -12.0f, 0.55f, false, 0.8f, 11, 0.0f, false,
                           0.0f, true);
        ui::draw_meter_bar(g, plain, 130, 160, 24, 150, true, 0.0f, 0.3f, true, 0.6f, -1, 0.2f, false, 0.0f,
                           true);
        // held vertical meter with marker and hold line
        ui::draw_meter_bar(g, p.slots[2], 160, 160, 24, 150, true, 6.0f, 0.5f, false, 0.7f, 5, 0.3f, false,
                           0.85f, true);
        // horizontal meters, plain and held
        ui::draw_horizontal_meter(g, 220, 170, 240, 24, true, -12.0f, 0.6f, false, 0.8f, 13, 0.1f, false,
                                  0.0f, true);
        ui::draw_horizontal_meter(g, 220, 200, 240, 24, true, 6.0f, 0.4f, false, 0.6f, 7, 0.25f, false, 0.7f,
                                  true);
        ui::draw_horizontal_meter(g, 220, 230, 240, 24, true, 0.0f, 0.5f, true, 0.7f, -1, 0.0f, false, 0.0f,
                                  true);
    }
    // held meters without marker or hold line: repainted only where they change
    ui::draw_meter_bar(g, p.slots[0], 190, 160, 20, 150, true, 6.0f, 0.65f, false, 0.75f, 24, 0.0f, false,
                       1.0f, first);
    ui::draw_meter_bar(g, p.slots[1], 215, 260, 245, 50, true, 3.0f, 0.4f, false, -1.0f, -1, 0.0f, false,
                       1.0f, first);
}

class NullSink : public gui::RowSink {
public:
    void putRows(const uint32_t*, int32_t, int32_t, int32_t) override {}
};

bool write_file(const char* path, const void* data, size_t size) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    const bool ok = (size == 0 || std::fwrite(data, 1, size, f) == size);
    return std::fclose(f) == 0 && ok;
}

// One line per id with a help text: the id, a tab, the text with its line
// breaks written as \n.
int write_help_dump(const char* path) {
    static ui::HelpTexts table;
    ui::fill_help_texts(table);
    std::string out;
    for (int32_t id = 0; id < ui::kHelpTextCount; ++id) {
        const char* text = ui::HelpTexts::get(table, id);
        if (*text == '\0') continue;
        out += std::to_string(id);
        out += '\t';
        for (const char* c = text; *c != '\0'; ++c) {
            if (*c == '\n')
                out += "\\n";
            else
                out += *c;
        }
        out += '\n';
    }
    if (!write_file(path, out.data(), out.size())) {
        std::fprintf(stderr, "ui_snap: cannot write %s: %s\n", path, std::strerror(errno));
        return 2;
    }
    return 0;
}

struct WindowLoop {
    ui::GuiState* gui;
    gui::X11Window* window;
    bool done = false;
};

void on_event(const gui::WindowEvent& e, void* context) {
    auto& loop = *static_cast<WindowLoop*>(context);
    if (e.window != loop.window->id()) return;
    switch (e.kind) {
        case gui::WindowEvent::Kind::expose:
            std::memset(loop.gui->dirtyRows, 1, sizeof loop.gui->dirtyRows);
            ui::blit_rows(*loop.gui, *loop.window, 0, loop.gui->height());
            break;
        case gui::WindowEvent::Kind::closeRequest:
            loop.done = true;
            break;
        case gui::WindowEvent::Kind::destroyed:
            loop.window->markDestroyed();
            loop.done = true;
            break;
        default:
            break;
    }
}

// Each text on its own band of its background, from x 4; prints its width.
void paint_texts(ui::GuiState& g, const std::vector<TextLine>& texts) {
    int32_t y = 0;
    for (const TextLine& t : texts) {
        const int32_t h = t.font == 0 ? g.text.smallFont.lineHeight + 6 : int32_t(16 * t.sy + 0.9f) + 6;
        ui::fill_rect(g, 0, y, g.width(), h, t.bg);
        int32_t width = 0;
        if (t.font == 0) {
            width = ui::drawText(g, t.text, t.bold, 4, y + 3, g.width() - 8, g.text.smallFont.cellHeight,
                                 g.text.smallFont, ui::kAlignLeftNoWrap, true, true);
            ui::drawText(g, t.text, t.bold, 4, y + 3, g.width() - 8, g.text.smallFont.cellHeight,
                         g.text.smallFont, ui::kAlignLeftNoWrap, false, true);
        } else {
            const ui::FieldFont& f = t.font == 1 ? *g.text.regularFont : *g.text.wideFont;
            width = int32_t(
                float(ui::render_text_glyphs(g, t.text, int32_t(std::strlen(t.text)), f, false, true)) *
                t.sx);
            ui::draw_scaled_text(g, t.text, 4, y + 3, g.width() - 8, h - 6, t.sx, t.sy, true, f);
        }
        std::printf("text width %d\n", width);
        y += h;
    }
}

// The interface font's picture as the program holds it, as a PNG.
int dump_font(ui::GuiState& g, const char* path) {
    ui::SkinImageRecord picture;
    g.skin.folderMissing = true;  // the built-in entry, not a skin's file
    g.load_png("font-small.png", picture, true);
    std::vector<unsigned char> rgba(size_t(picture.width) * size_t(picture.height) * 4);
    for (size_t i = 0; i < size_t(picture.width) * size_t(picture.height); ++i) {
        const uint32_t p = picture.pixels[i];
        rgba[4 * i] = uint8_t(p >> 16);
        rgba[4 * i + 1] = uint8_t(p >> 8);
        rgba[4 * i + 2] = uint8_t(p);
        rgba[4 * i + 3] = uint8_t(p >> 24);
    }
    std::vector<unsigned char> png;
    if (lodepng::encode(png, rgba, unsigned(picture.width), unsigned(picture.height), LCT_RGBA, 8) != 0 ||
        !write_file(path, png.data(), png.size())) {
        std::fprintf(stderr, "ui_snap: cannot write %s\n", path);
        return 2;
    }
    return 0;
}

}  // namespace

// The cells of the paint pass of the last frame.
class CellRecorder : public ui::CellSink {
public:
    void cell(const ui::PlacedCell& c) override { cells.push_back(c); }
    std::vector<ui::PlacedCell> cells;
};

// A WAV file's audio through the block driver at the file's own rate, over
// and over, on a thread of its own (as a host's audio thread feeds it): the
// block driver's refresh credit and poll requests wake the display thread.
class RealRateFeed {
public:
    RealRateFeed(AppInstance& app, FlavourSteps& steps, std::string path)
        : steps_(steps), host_(*app.core(), app.serverHooks()), path_(std::move(path)) {
        HostSettings settings;
        gatherHostSettings(*app.core(), settings);
        host_.publishSettings(settings);
        steps_.bindPresetHost(&host_);
        thread_ = std::thread([this] { run(); });
    }
    ~RealRateFeed() {
        stop_.store(true);
        thread_.join();
        steps_.bindPresetHost(nullptr);
    }
    RealRateFeed(const RealRateFeed&) = delete;
    RealRateFeed& operator=(const RealRateFeed&) = delete;

    int64_t frames() const { return frames_.load(); }

private:
    static constexpr int kFrames = 1024;

    // Each pass opens the file again; a pass that gives nothing ends it.
    void run() {
        std::vector<int16_t> words(2 * kFrames);
        std::vector<float> left(kFrames), right(kFrames), outLeft(kFrames), outRight(kFrames);
        auto reader = std::make_unique<SampleReader>();
        const Clock::time_point start = Clock::now();
        while (!stop_.load()) {
            FILE* in = std::fopen(path_.c_str(), "rb");
            if (in == nullptr) return;
            reader->reset(in);
            const StreamHeader header = readStreamHeader(*reader, false);
            std::string why;
            const int rate = int(header.sampleRate);
            if (header.kind != StreamHeader::Kind::kWave || !header.processable(why) || rate <= 0) {
                std::fclose(in);
                return;
            }
            const int64_t wanted = header.dataSizeUnknown() ? -1 : int64_t(header.dataSize / 4);
            int64_t pass = 0;
            while (!stop_.load() && (wanted < 0 || pass < wanted)) {
                const int64_t want = wanted < 0 ? kFrames : std::min<int64_t>(kFrames, wanted - pass);
                const int n = reader->readSamples(words.data(), int(2 * want)) / 2;
                if (n <= 0) break;
                for (int k = 0; k < n; ++k) {
                    left[size_t(k)] = words[size_t(2 * k)];
                    right[size_t(k)] = words[size_t(2 * k + 1)];
                }
                host_.processStereo(left.data(), right.data(), outLeft.data(), outRight.data(), n, rate, 1.0f,
                                    1.0f);
                pass += n;
                // The schedule runs from the start: no drift over the passes.
                played_ += double(n) / rate;
                frames_.fetch_add(n);
                std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                                          std::chrono::duration<double>(played_)));
                if (n < want) break;
            }
            std::fclose(in);
            if (pass == 0) return;
        }
    }

    FlavourSteps& steps_;
    HostInterface host_;
    std::string path_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int64_t> frames_{0};
    double played_ = 0;  // seconds fed (the thread's)
};

// The plug-in instance whose main window is painted.
struct MainWindow {
    FlavourSteps steps{Flavour::kPlugin};
    AppInstance app{&steps};
    std::unique_ptr<AppEngineView> view;
    ui::FrameState frame;
    CellRecorder cells;
    // The window manager asked the shown window to close (window thread).
    std::atomic<bool> closed{false};

    // Exit code: 0, or 1 with the message printed.
    int start(const Options& o) {
        if (!init_fft()) {
            std::fprintf(stderr, "ui_snap: the FFT could not be set up\n");
            return 1;
        }
        steps.bind(&app);
        // A close request hides the window (the instance's messages save
        // the settings); --window 0 ends then.
        if (o.window)
            steps.setCloseHandler([this] {
                if (ui::InstanceWindows* w = steps.windows(); w != nullptr && w->main() != nullptr)
                    w->main()->unmap();
                if (app.core() != nullptr && app.core()->analysis) app.core()->analysis->windowOpen = 0;
                closed.store(true);
            });
        if (!app.start_instance(HostWindow{})) {
            std::fprintf(stderr, "ui_snap: the instance did not start\n");
            return 1;
        }
        view = std::make_unique<AppEngineView>(app);
        // The window's set-up: the display data bound to the engine.
        (void)app.wantDisplays();
        frame.cells = &cells;
        if (o.settingsFile != nullptr) {
            if (const int code = loadSettings(o.settingsFile)) return code;
        }
        if (o.inputWav != nullptr) {
            if (const int code = feedWav(o.inputWav)) return code;
        }
        if (o.page >= 0) {
            const Param* p = app.params()->find(o.page);
            if (p == nullptr || (p->getType() != kTypeSubLevel && p->getType() != kTypeSubLevelOff)) {
                std::fprintf(stderr, "ui_snap: --page %d names no page\n", o.page);
                return 1;
            }
            frame.areas[ui::kAreaMain].page = o.page;
        }
        if (o.bottom >= 0) frame.bottomPage = o.bottom;
        // The shown window's frame state (the display thread paints it) on
        // the same page; it paints nothing before the window shows.
        if (ui::FrameState* shown = steps.editorInterface().frame()) {
            shown->areas[ui::kAreaMain].page = frame.areas[ui::kAreaMain].page;
            shown->bottomPage = frame.bottomPage;
        }
        return 0;
    }

    // The instance's own window, painted by its display thread, its pointer
    // events on its window thread; -W by -H at the screen's corner, for
    // `seconds` (0: until the window manager closes it).  -i plays the file
    // at its rate meanwhile; without it the display thread is woken as a
    // host's idle time would (the hover help, the pointer's repaints).
    int runWindow(const Options& o) {
        ui::InstanceWindows* windows = steps.windows();
        if (windows == nullptr || windows->main() == nullptr) return 1;
        {
            const ui::WindowCalls calls(steps.windowThread());
            windows->main()->moveResize(0, 0, o.width, o.height);
        }
        // The block interface before the window paints: its first publish
        // copies settings a paint writes.
        std::unique_ptr<RealRateFeed> feed;
        if (o.inputWav != nullptr) feed = std::make_unique<RealRateFeed>(app, steps, o.inputWav);
        steps.showMainWindow(app, true);
        const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                            std::chrono::duration<double>(o.seconds));
        while (o.seconds > 0 ? Clock::now() < end : !closed.load()) {
            if (!feed) steps.wakeDisplayThread(false);
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
        const int64_t fed = feed ? feed->frames() : 0;
        feed.reset();
        if (o.stats) {
            ui::DisplayThread& d = steps.displayThread();
            std::printf("window refreshes %lld frames %lld fed %lld\n", (long long)d.refreshes(),
                        (long long)d.framesPainted(), (long long)fed);
        }
        return 0;
    }

    // quendra's -s: a file that cannot be read or holds no setting is refused.
    int loadSettings(const char* path) {
        ParamList& list = *app.params();
        size_t found = 0;
        if (!loadSettingsFile(list, app.registry(), path, false, &found)) {
            std::fprintf(stderr, "Error reading BVP file %s\n(%s)\n", path, whyUnreadable(path).c_str());
            return 1;
        }
        if (found == 0) {
            std::fprintf(stderr, "Error: the BVP file %s holds no settings (%s)\n", path,
                         whyNoSettings(path).c_str());
            return 1;
        }
        return 0;
    }

    // quendra's -x: the audio and FM settings.
    int exportSettings(const char* path) {
        ParamList& list = *app.params();
        list.loadFromEngine(app.registry());
        if (!list.saveSettingsLocked(path, kScopeAllAudioFm, false, app.registry())) {
            std::fprintf(stderr, "Error writing file %s\n", path);
            return 2;
        }
        return 0;
    }

    // The WAV file's audio through the host block interface, in blocks at
    // its rate; a file ending early gives what it holds.
    int feedWav(const char* path) {
        FILE* in = std::fopen(path, "rb");
        struct stat st {};
        if (in != nullptr && ::fstat(::fileno(in), &st) == 0 && S_ISDIR(st.st_mode)) {
            std::fclose(in);
            in = nullptr;
        }
        if (in == nullptr) {
            std::fprintf(stderr, "Error reading file %s\n", path);
            return 1;
        }
        auto reader = std::make_unique<SampleReader>();
        reader->reset(in);
        const StreamHeader header = readStreamHeader(*reader, false);
        const int code = refuseHeader(path, *reader, header);
        if (code == 0) feedBlocks(path, *reader, header);
        std::fclose(in);
        return code;
    }

    static int refuseHeader(const char* path, const SampleReader& reader, const StreamHeader& header) {
        if (reader.failed() && reader.delivered() == 0) {
            std::fprintf(stderr, "Error reading file %s\n", path);
            return 1;
        }
        std::string why;
        switch (header.kind) {
            case StreamHeader::Kind::kWave:
                if (header.processable(why)) return 0;
                std::fprintf(stderr, "Error: %s: cannot process this WAV file: %s.\n", path, why.c_str());
                std::fprintf(stderr, "       The input must be a 16 bit uncompressed stereo .WAV file.\n");
                return 1;
            case StreamHeader::Kind::kRaw:
                std::fprintf(stderr, "Error: %s: no RIFF/WAVE header found; the input must be a .WAV file.\n",
                             path);
                return 1;
            case StreamHeader::Kind::kNotWave:
                std::fprintf(
                    stderr,
                    "Error: %s: a RIFF file of form type \"%s\", not \"WAVE\"; use a RIFF/WAVE file.\n", path,
                    header.formType.c_str());
                return 1;
            case StreamHeader::Kind::kEndsBeforeData:
                std::fprintf(stderr, "Error: %s: the RIFF/WAVE file ends before its \"data\" chunk.\n", path);
                return 1;
            case StreamHeader::Kind::kOtherWave:
                std::fprintf(
                    stderr, "Error: %s: RF64, BW64 and RIFX files are not supported; use a RIFF/WAVE file.\n",
                    path);
                return 1;
            case StreamHeader::Kind::kTooLarge:
                std::fprintf(stderr, "Error: %s: the chunks before the \"data\" chunk are too large.\n",
                             path);
                return 1;
        }
        return 1;
    }

    void feedBlocks(const char* path, SampleReader& reader, const StreamHeader& header) {
        constexpr int kFrames = 1024;
        HostInterface host(*app.core());
        HostSettings settings;
        gatherHostSettings(*app.core(), settings);
        host.publishSettings(settings);
        const int rate = int(header.sampleRate);
        const int64_t wanted = header.dataSizeUnknown() ? -1 : int64_t(header.dataSize / 4);
        std::vector<int16_t> words(2 * kFrames);
        std::vector<float> left(kFrames), right(kFrames), outLeft(kFrames), outRight(kFrames);
        int64_t frames = 0;
        while (wanted < 0 || frames < wanted) {
            const int64_t want = wanted < 0 ? kFrames : std::min<int64_t>(kFrames, wanted - frames);
            const int n = reader.readSamples(words.data(), int(2 * want)) / 2;
            if (n <= 0) break;
            for (int k = 0; k < n; ++k) {
                left[size_t(k)] = words[size_t(2 * k)];
                right[size_t(k)] = words[size_t(2 * k + 1)];
            }
            host.processStereo(left.data(), right.data(), outLeft.data(), outRight.data(), n, rate, 1.0f,
                               1.0f);
            frames += n;
            if (n < want) break;
        }
        if (wanted >= 0 && frames < wanted)
            std::fprintf(stderr, "Note: %s ends after %lld of its %lld frames.\n", path, (long long)frames,
                         (long long)wanted);
    }

    std::string layout() const {
        std::string out;
        char line[160];
        for (int32_t i = 0; i < frame.zoneCount; ++i) {
            const ui::ClickZone& z = frame.zones[i];
            std::snprintf(line, sizeof line, "zone %d %d %d %d %d %d %d\n", int(z.kind), int(z.x), int(z.y),
                          int(z.w), int(z.h), int(z.id), int(z.sub));
            out += line;
        }
        for (const ui::PlacedCell& c : cells.cells) {
            std::snprintf(line, sizeof line, "cell %d %d %d %d %d %d %d\n", int(c.area), int(c.id),
                          int(c.type), int(c.x), int(c.y), int(c.w), int(c.h));
            out += line;
        }
        return out;
    }
};

// ---- the window's pointer handler: --events FILE and the window's events ----

// The handler's clock (the events file's) and a pointer that goes where it
// is moved.
class SnapPointer final : public ui::PointerHost {
public:
    explicit SnapPointer(int32_t height) : height_(height) {}
    int64_t nowMs() override { return clockMs; }
    int32_t clientHeight() override { return height_; }
    bool pointerPosition(int32_t& x, int32_t& y) override {
        x = px;
        y = py;
        return true;
    }
    void warpPointer(int32_t x, int32_t y) override {
        px = x;
        py = y;
    }
    void setCursor(int32_t) override {}
    void capture(bool) override {}
    void wakeDisplay() override {}
    // The Reset, Load and Save lists act on the instance (no file dialog: cancelled).
    ui::SettingsActionHost* settingsActions() override { return actions.get(); }

    int64_t clockMs = 1000000;
    int32_t px = 0, py = 0;
    std::unique_ptr<AppSettingsActions> actions;

private:
    int32_t height_;
};

// The keys' commits through the instance's engine view, and a clipboard
// of the harness's own.
class SnapMessages final : public ui::MessageHost {
public:
    explicit SnapMessages(AppEngineView& view) : view_(view) {}
    void commit(ParamList& list) override { view_.commit(list); }
    void afterCommit() override { view_.afterCommit(); }
    bool clipboardText(std::string& out) override {
        out = clipboard;
        return true;
    }
    void setClipboardText(const char* text, size_t n) override { clipboard.assign(text, n); }
    std::string clipboard;

private:
    AppEngineView& view_;
};

// The names of the events file's keys: (character, key code, control).
bool key_of_name(const std::string& name, int32_t& character, int32_t& key, bool& control) {
    static const struct {
        const char* name;
        int32_t character, key;
        bool control;
    } kKeys[] = {{"End", 0, ui::kKeyEnd, false},
                 {"Home", 0, ui::kKeyHome, false},
                 {"Left", 0, ui::kKeyLeft, false},
                 {"Right", 0, ui::kKeyRight, false},
                 {"Up", 0, ui::kKeyUp, false},
                 {"Down", 0, ui::kKeyDown, false},
                 {"Delete", 0, ui::kKeyDelete, false},
                 {"F1", 0, ui::kKeyF1, false},
                 {"BackSpace", ui::kCharBackspace, 0, false},
                 {"ctrl+c", ui::kCharCopy, 0, true},
                 {"ctrl+v", ui::kCharPaste, 0, true}};
    for (const auto& k : kKeys) {
        if (name == k.name) {
            character = k.character, key = k.key, control = k.control;
            return true;
        }
    }
    return false;
}

struct PointerSession {
    PointerSession(MainWindow& m, ui::GuiState& g, gui::RowSink& s, const Options& options,
                   int32_t firstFrame)
        : main(m),
          gui(g),
          sink(s),
          o(options),
          host(options.height),
          handler(host, g.helpTexts, m.frame),
          keysHost(*m.view),
          keys(keysHost, *m.app.params(), *m.view, m.frame),
          frameNo(firstFrame) {
        keys.setPointer(&handler);
        host.actions = std::make_unique<AppSettingsActions>(m.app);
    }

    bool event(gui::WindowEvent::Kind kind, int32_t x, int32_t y, uint32_t button = 0) {
        gui::WindowEvent e;
        e.kind = kind;
        e.x = x;
        e.y = y;
        e.button = button;
        return handle(e);
    }
    bool handle(const gui::WindowEvent& e) {
        if (!pending) firstEvent = Clock::now();
        pending = true;
        if (e.kind == gui::WindowEvent::Kind::motion || e.kind == gui::WindowEvent::Kind::buttonPress) {
            host.px = e.x;
            host.py = e.y;
        }
        // The window's checks after each pointer event: the warnings a
        // change shows (no engine states in the harness).
        using K = gui::WindowEvent::Kind;
        const bool checked = e.kind == K::motion || e.kind == K::buttonPress || e.kind == K::buttonRelease;
        ParamList& list = *main.app.params();
        if (checked) {
            ListLock lock(list.listMutex());
            checks.before(list);
        }
        const bool handled = handler.onMouse(e, main.frame, list, *main.view);
        if (checked) {
            ListLock lock(list.listMutex());
            ui::EngineChecks engine;
            engine.dehummerValid = true;
            (void)checks.run(list, engine);
        }
        return handled;
    }
    // The hover timer's second: the help when it has passed.
    void tick() {
        if (handler.hover().due(host.nowMs())) handler.hover().onTimeout();
    }
    // One frame; with --stats its line, and the time from the first event
    // since the last frame to the end of its copy.
    void paint() {
        const auto t0 = Clock::now();
        const ui::FrameResult r = ui::refresh_main_window(main.frame, gui, *main.app.params(), *main.view,
                                                          &sink, o.width, o.height, false, 0.02f);
        const auto t1 = Clock::now();
        if (o.stats) {
            using us = std::chrono::microseconds;
            std::printf("frame %d rows %lld paint_us %lld blit_us 0 zones %d event_us %lld\n", frameNo,
                        (long long)r.rowsCopied, (long long)std::chrono::duration_cast<us>(t1 - t0).count(),
                        r.zones,
                        pending ? (long long)std::chrono::duration_cast<us>(t1 - firstEvent).count() : -1LL);
        }
        ++frameNo;
        pending = false;
    }
    // The last published zone of that kind, id (and sub).
    bool findZone(long kind, long id, bool anySub, long sub, ui::ClickZone& out) const {
        const ui::ZoneTable& zones = main.frame.widgets.zones;
        for (int32_t i = zones.publishedCount() - 1; i >= 0; --i) {
            ui::ClickZone z;
            if (zones.publishedZone(i, z) && z.kind == kind && z.id == id && (anySub || z.sub == sub)) {
                out = z;
                return true;
            }
        }
        return false;
    }

    MainWindow& main;
    ui::GuiState& gui;
    gui::RowSink& sink;
    const Options& o;
    SnapPointer host;
    ui::PointerHandler handler;
    ui::AfterEventChecks checks;
    SnapMessages keysHost;
    ui::MainWindowMessages keys;
    int32_t frameNo;
    Clock::time_point firstEvent;
    bool pending = false;
};

// The lines of the events file, in order; 0, or 1 with the message printed.
int run_events(PointerSession& session, const char* path) {
    std::string text;
    if (FILE* f = std::fopen(path, "rb")) {
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && text.size() < (size_t(1) << 24))
            text.append(buffer, n);
        std::fclose(f);
    } else {
        std::fprintf(stderr, "ui_snap: cannot read the events file %s: %s\n", path, std::strerror(errno));
        return 1;
    }
    using K = gui::WindowEvent::Kind;
    int line = 0;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string l = text.substr(at, end - at);
        at = end + 1;
        ++line;
        // key NAME and text STRING (the rest of the line, as Windows-1252 bytes).
        if (l.compare(0, 5, "text ") == 0) {
            if (!session.pending) session.firstEvent = Clock::now();
            session.pending = true;
            for (size_t k = 5; k < l.size(); ++k)
                session.keys.onKey(int32_t(static_cast<unsigned char>(l[k])), 0, false);
            continue;
        }
        if (l.compare(0, 4, "key ") == 0) {
            int32_t character = 0, key = 0;
            bool control = false;
            if (!key_of_name(l.substr(4), character, key, control)) {
                std::fprintf(stderr, "ui_snap: %s:%d: no key \"%s\"\n", path, line, l.substr(4).c_str());
                return 1;
            }
            if (!session.pending) session.firstEvent = Clock::now();
            session.pending = true;
            session.keys.onKey(character, key, control);
            continue;
        }
        char word[16] = {};
        long a[3] = {};
        char extra = 0;
        const int n = std::sscanf(l.c_str(), "%15s %ld %ld %ld %c", word, &a[0], &a[1], &a[2], &extra);
        if (n <= 0) continue;
        const std::string w = word;
        const int args = n - 1;
        bool ok = args <= 3 && extra == 0;
        for (int k = 0; k < std::min(args, 3); ++k) ok = ok && a[k] >= -1000000000L && a[k] <= 1000000000L;
        const auto x = int32_t(a[0]), y = int32_t(a[1]);
        if (ok && args == 2 &&
            (w == "press" || w == "release" || w == "move" || w == "rpress" || w == "mpress")) {
            const uint32_t button = w == "rpress" ? 3 : w == "mpress" ? 2 : 1;
            const K kind = w == "move" ? K::motion : w == "release" ? K::buttonRelease : K::buttonPress;
            session.event(kind, x, y, button);
        } else if (ok && args == 3 && w == "wheel") {
            session.event(K::motion, x, y);
            const long steps = std::clamp(a[2], -1000000L, 1000000L);
            session.handler.onWheelDelta(int32_t(steps * ui::kWheelNotch), session.main.frame,
                                         *session.main.app.params(), *session.main.view);
        } else if (ok && (args == 2 || args == 3) && w == "click") {
            ui::ClickZone z;
            if (!session.findZone(a[0], a[1], args == 2, a[2], z)) {
                std::fprintf(stderr, "ui_snap: %s:%d: no zone of kind %ld and id %ld in the last frame\n",
                             path, line, a[0], a[1]);
                return 1;
            }
            const int32_t cx = z.x + z.w / 2, cy = z.y + z.h / 2;
            session.event(K::motion, cx, cy);
            session.event(K::buttonPress, cx, cy, 1);
            session.event(K::buttonRelease, cx, cy, 1);
        } else if (ok && args == 1 && w == "wait" && a[0] >= 0) {
            session.host.clockMs += a[0];
            session.tick();
        } else if (ok && args == 0 && w == "frame") {
            session.paint();
        } else {
            std::fprintf(stderr, "ui_snap: %s:%d: not an event: \"%s\"\n", path, line, l.c_str());
            return 1;
        }
    }
    return 0;
}

int main(int argc, char** argv) {
    Options o;
    if (const int code = parse(argc, argv, o)) return code;
    if (o.helpDump != nullptr) return write_help_dump(o.helpDump);

    std::unique_ptr<gui::X11Connection> connection;
    std::unique_ptr<gui::X11Window> window;
    ui::GuiState g;
    bool windowFailed = false;
    const bool mainMode = !o.pattern && o.imageSet < 0 && o.texts.empty() && o.fontDump == nullptr;
    // The main window shows in the instance's own window.
    if (o.window && !mainMode) {
        std::string error;
        connection = gui::X11Connection::open(nullptr, error);
        if (connection)
            window = gui::X11Window::createTopLevel(*connection, o.width, o.height, "ui_snap", error);
        uint32_t* frame = window ? window->frameMemory(o.width, o.height, error) : nullptr;
        if (frame) {
            g.attach(frame, o.width, o.height);
        } else {
            std::fprintf(stderr, "ui_snap: %s\n", error.c_str());
            windowFailed = true;
            window.reset();
        }
    }
    if (!g.frameBuffer() && !g.resize(o.width, o.height)) {
        std::fprintf(stderr, "ui_snap: cannot allocate a %d x %d frame\n", o.width, o.height);
        return 2;
    }

    if (o.imageSet >= 0 || !o.texts.empty() || o.fontDump) ui::load_skin_images(g, o.skin);
    if (o.fontDump) return dump_font(g, o.fontDump);
    std::unique_ptr<MainWindow> mainWindow;
    if (mainMode) {
        mainWindow = std::make_unique<MainWindow>();
        if (const int code = mainWindow->start(o)) return code;
        ui::load_skin_images(g, o.skin);
        if (o.window && mainWindow->steps.windows() == nullptr) {
            const std::string why = last_message();
            std::fprintf(stderr, "ui_snap: no window: %s\n",
                         why.empty() ? "no display answers" : why.c_str());
            windowFailed = true;
        }
    }

    Pattern pattern;
    NullSink none;
    for (int32_t k = 0; k < o.frames; ++k) {
        g.beginFrame();
        const auto t0 = Clock::now();
        int32_t zones = 0;
        if (mainWindow) {
            mainWindow->cells.cells.clear();
            gui::RowSink& sink = window ? static_cast<gui::RowSink&>(*window) : none;
            const ui::FrameResult r =
                ui::refresh_main_window(mainWindow->frame, g, *mainWindow->app.params(), *mainWindow->view,
                                        &sink, o.width, o.height, false, 0.02f);
            zones = r.zones;
            const auto t1 = Clock::now();
            if (o.stats) {
                using us = std::chrono::microseconds;
                std::printf("frame %d rows %lld paint_us %lld blit_us %lld zones %d\n", k,
                            (long long)r.rowsCopied,
                            (long long)std::chrono::duration_cast<us>(t1 - t0).count(), 0LL, zones);
            }
            continue;
        }
        if (o.pattern) {
            paint_pattern(g, pattern, k);
        } else if (!o.texts.empty() && k == 0) {
            paint_texts(g, o.texts);
        } else if (o.imageSet >= 0 && k == 0) {
            ui::fill_rect(g, 0, 0, g.width(), g.height(), 0x204060);
            ui::paintImageSet(g, 0, 0, g.width(), g.height(), g.skin.sets[o.imageSet], o.hover, o.active,
                              o.disabled);
        } else if (k == 0) {
            ui::fill_rect(g, 0, 0, g.width(), g.height(), 0);
        }
        const auto t1 = Clock::now();
        int64_t rows = 0;
        if (!g.dirtyRect.empty()) {
            gui::RowSink& sink = window ? static_cast<gui::RowSink&>(*window) : none;
            rows = ui::blit_rows(g, sink, g.dirtyRect.minY, g.dirtyRect.maxY - g.dirtyRect.minY);
        }
        const auto t2 = Clock::now();
        if (o.stats) {
            using us = std::chrono::microseconds;
            std::printf("frame %d rows %lld paint_us %lld blit_us %lld zones %d\n", k, (long long)rows,
                        (long long)std::chrono::duration_cast<us>(t1 - t0).count(),
                        (long long)std::chrono::duration_cast<us>(t2 - t1).count(), 0);
        }
    }
    if (mainWindow && o.eventsFile != nullptr) {
        PointerSession pointer(*mainWindow, g, none, o, o.frames);
        if (const int code = run_events(pointer, o.eventsFile)) return code;
    }
    std::fflush(stdout);

    std::vector<unsigned char> rgb(size_t(g.width()) * size_t(g.height()) * 3);
    for (size_t i = 0, n = size_t(g.width()) * size_t(g.height()); i < n; ++i) {
        const uint32_t p = g.frameBuffer()[i];
        rgb[3 * i] = uint8_t(p >> 16);
        rgb[3 * i + 1] = uint8_t(p >> 8);
        rgb[3 * i + 2] = uint8_t(p);
    }
    std::vector<unsigned char> png;
    if (lodepng::encode(png, rgb, unsigned(g.width()), unsigned(g.height()), LCT_RGB, 8) != 0) {
        std::fprintf(stderr, "ui_snap: cannot encode the PNG\n");
        return 2;
    }
    if (!write_file(o.png, png.data(), png.size())) {
        std::fprintf(stderr, "ui_snap: cannot write %s: %s\n", o.png, std::strerror(errno));
        return 2;
    }
    // The pattern places no zones or cells: its layout is empty.
    const std::string layout = mainWindow ? mainWindow->layout() : std::string();
    if (!write_file(o.layout, layout.data(), layout.size())) {
        std::fprintf(stderr, "ui_snap: cannot write %s: %s\n", o.layout, std::strerror(errno));
        return 2;
    }
    if (windowFailed) return 1;
    if (o.valuesFile != nullptr) {
        if (!mainWindow) {
            std::fprintf(stderr, "ui_snap: --values reads the main window's displays\n");
            return 1;
        }
        if (!write_display_values(o.valuesFile, *mainWindow->app.params())) {
            std::fprintf(stderr, "ui_snap: cannot write %s: %s\n", o.valuesFile, std::strerror(errno));
            return 2;
        }
    }
    if (mainWindow && o.exportFile != nullptr) {
        if (const int code = mainWindow->exportSettings(o.exportFile)) return code;
    }
    if (window) {
        window->map();
        WindowLoop loop{&g, window.get(), false};
        const auto end = Clock::now() + std::chrono::duration<double>(o.seconds);
        while (!loop.done) {
            int timeout = 100;
            if (o.seconds > 0) {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
                if (left <= 0) break;
                timeout = int(std::min<long long>(left, 100));
            }
            connection->dispatch(timeout, on_event, &loop);
        }
    }
    if (mainWindow && o.window && mainWindow->runWindow(o) != 0) {
        std::fprintf(stderr, "Error: the instance made no main window to show\n");
        mainWindow->app.shutdown();
        return 2;
    }
    if (mainWindow && o.exportAll != nullptr) {
        ParamList& list = *mainWindow->app.params();
        list.loadFromEngine(mainWindow->app.registry());
        if (!list.saveSettingsLocked(o.exportAll, kScopeAllSettings, false, mainWindow->app.registry())) {
            std::fprintf(stderr, "Error writing file %s\n", o.exportAll);
            return 2;
        }
    }
    // A message the instance stored (a failed save among them): still
    // pending, or shown by the display thread in its warning box.
    std::string message = last_message();
    if (message.empty() && mainWindow) {
        const auto* box = dynamic_cast<const PWarning*>(mainWindow->app.params()->find(kExceptionWarning));
        if (box != nullptr && box->isEnabled() && box->getText() != nullptr) message = box->getText();
    }
    if (mainWindow) mainWindow->app.shutdown();
    if (message.empty()) message = last_message();
    if (!message.empty()) std::printf("last message: %s\n", message.c_str());
    return 0;
}
