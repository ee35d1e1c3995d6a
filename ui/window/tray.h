// The tray icon that stands for the main window while it is hidden: its
// 16 x 16 picture (background, bypass cross, small-warning mark, level
// meters), its tooltip, the picture in the tray's depth, and the icon
// window a freedesktop system tray embeds (_NET_SYSTEM_TRAY_S<screen>,
// SYSTEM_TRAY_REQUEST_DOCK, XEmbed).  Without a tray there is no icon and
// no message.  The icon's calls run on the thread that owns its display
// connection.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace brevant {
class ParamList;
}

namespace brevant::gui {
struct WindowEvent;
}

namespace brevant::ui {

inline constexpr int kTrayIconSize = 16;
using TrayPixels = std::array<uint32_t, kTrayIconSize * kTrayIconSize>;  // 0x00RRGGBB, rows from the top
inline constexpr uint32_t kTrayCrossColour = 0xFFFF80;
inline constexpr uint32_t kTrayWarningColour = 0xFFFF00;
inline constexpr uint32_t kTrayMeterBackground = 0x101040;
inline constexpr int32_t kTrayRedMeterChoice = 16;
inline constexpr size_t kTrayTooltipChars = 127;

// Every pixel of rows y0..y1 and columns x0..x1 (corners included) takes
// the colour; an empty or reversed range and pixels outside change nothing.
void fill_icon_rect(TrayPixels& px, int x0, int y0, int x1, int y1, uint32_t colour);
// The framed blue gradient.
void drawTrayIconBackground(TrayPixels& px);
// Two light yellow diagonals 2 pixels thick, (3, 3)-(12, 12) and (12, 3)-(3, 12).
void drawBypassCross(TrayPixels& px);

// The two levels (0 .. 1) of the IN and OUT displays and their colour choices.
struct TrayMeters {
    float in[2] = {0.0f, 0.0f};
    float out[2] = {0.0f, 0.0f};
    int32_t inColour = 0, outColour = 0;
};
// The picture while the window is hidden: the background; bypassed only the
// cross; otherwise the small-warning mark (the meters then start 6 columns
// further right) and, once audio was seen, the meters.
void drawTrayPicture(TrayPixels& px, bool bypass, bool smallWarning, const TrayMeters* meters);

// The IN (10301) and OUT (10320) displays' levels of observer slot 0 and
// their colour choices, on the display thread (their change poll with
// `frameStep`, the colour hold counted down at `paintRate`).
void readTrayMeters(ParamList& list, float frameStep, float paintRate, TrayMeters& out);

// "[info]    Velmor Brevant" with a title-bar info text; else the module's
// own name when it has one of at most 99 characters; else "Velmor Brevant".
std::string trayTooltip(const std::string& titleInfo, const std::string& ownModuleName);

// The picture at a depth: 32 bits the pixels as they are, 16 bits 5-6-5
// (the top bits of each channel), any other depth one bit a pixel, set where
// red or green is 128 or more, from the most significant bit, two bytes a
// row.  Bytes in the machine's order.
struct TrayIconImage {
    int bitsPerPixel = 0;
    std::vector<uint8_t> bytes;
};
TrayIconImage makeTrayIcon(const TrayPixels& px, int depth);
uint16_t trayPixel565(uint32_t rgb);

// The picture put into an icon window of any connection, in the window's
// depth; false when the window cannot be read.
bool paintTrayWindow(void* display, unsigned long window, const TrayPixels& px);

// The icon window in a system tray.
class TrayIcon {
public:
    enum class Click { kNone, kRestore, kBypass };

    // `display` is an Xlib Display the caller keeps open (and dispatches).
    explicit TrayIcon(void* display);
    ~TrayIcon();  // hide()
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    // Docks the icon with the picture and the tooltip (the icon window's
    // _NET_WM_NAME); false, and nothing made, when no tray owns the
    // selection.  Shown already: the picture and tooltip are refreshed.
    bool show(const TrayPixels& px, const std::string& tooltip);
    // Repaints the picture (nothing when not shown).
    void update(const TrayPixels& px);
    // Removes the icon from the tray.
    void hide();
    bool shown() const { return window_ != 0; }
    unsigned long window() const { return window_; }
    // The tray's visual depth the picture is painted in.
    int depth() const { return depth_; }
    // An event of the connection (an XEvent): a press on the icon gives the
    // action (left: restore the window, right: switch the bypass); an
    // expose repaints.
    Click handleEvent(const void* xevent);
    // The same for an event of the window layer's dispatch.
    Click handleWindowEvent(const gui::WindowEvent& event);

private:
    void paint();

    void* display_;
    unsigned long window_ = 0;
    unsigned long colormap_ = 0;
    int depth_ = 0;
    void* visual_ = nullptr;
    TrayPixels pixels_{};
};

// The main window withdrawn and the icon docked in its place (the icon is
// left out when there is no tray).  True when the icon shows.
bool hideToTray(void* display, unsigned long mainWindow, TrayIcon& icon, const TrayPixels& px,
                const std::string& tooltip);
// The main window mapped again and the icon removed.
void restoreFromTray(void* display, unsigned long mainWindow, TrayIcon& icon);

}  // namespace brevant::ui
