// The Xlib connection, windows (top-level or inside a foreign window, made
// unmapped) and their one event queue, and the copy of 32-bit frame rows to
// a window: XShmPutImage from a shared frame when the server offers MIT-SHM,
// XPutImage otherwise; a 16-bit TrueColor visual gets each band converted
// into a scratch band made with the frame.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/gui/band_copy.h"

namespace brevant::gui {

struct WindowEvent {
    enum class Kind {
        expose,
        configure,
        buttonPress,
        buttonRelease,
        motion,
        keyPress,
        keyRelease,
        leave,
        focusIn,
        focusOut,
        closeRequest,  // the window manager's WM_DELETE_WINDOW
        clientMessage,
        selectionRequest,
        selectionNotify,
        selectionClear,
        destroyed,
        wheel,       // data[0]: the delta in 1/120 of a notch, up positive (XInput 2)
        touchBegin,  // a touch that moves the pointer began (XInput 2.2)
    };
    Kind kind = Kind::expose;
    unsigned long window = 0;
    int32_t x = 0, y = 0, width = 0, height = 0;  // pointer position, or the exposed / new rectangle
    uint32_t button = 0;                          // button number
    uint32_t state = 0;                           // modifier and button state
    unsigned long keysym = 0;
    // A key press's character in Windows-1252 (0 none; a character outside
    // it is dropped).
    int32_t character = 0;
    unsigned long atom = 0;  // message type or selection
    // A client message's data; an expose's count of those that follow; a
    // selection request's requestor, target, property and time.
    long data[5] = {};
    // The number of the last of our requests the server had read when it
    // made the event (Xlib's serial).
    unsigned long serial = 0;
};

// The Control modifier in WindowEvent::state.
inline constexpr uint32_t kControlMask = 1u << 2;

// The Windows-1252 code of a Unicode character; 0 when it has none.
int32_t windows1252_of_unicode(uint32_t c);
// The Unicode character of a Windows-1252 code (0 for the five unused ones).
uint32_t unicode_of_windows1252(uint8_t c);
// The character a key press gives: its keysym (after the modifiers) and the
// Latin-1 byte Xlib looked up (0 none).  0 for keys without one (Delete,
// the arrows, the function keys).
int32_t key_character(unsigned long keysym, int32_t looked);

using EventCallback = void (*)(const WindowEvent& event, void* context);

class XInputTranslator;

// A monitor's rectangle on the root window.
struct MonitorRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
};
inline constexpr int kMaxMonitors = 16;

class X11Connection {
public:
    // nullptr with "cannot open display NAME" in `error`.
    static std::unique_ptr<X11Connection> open(const char* name, std::string& error);
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    // Waits up to timeoutMs (0: not at all, negative: without end) for
    // input, then hands every queued event to `callback`; the number handed.
    int dispatch(int timeoutMs, EventCallback callback, void* context);
    int depth() const;
    // The virtual screen: the rectangle around every monitor.
    void screenRect(int32_t& x, int32_t& y, int32_t& width, int32_t& height) const;
    // The monitors, at most `max`, and their number: RandR's when they
    // cover the root window, else Xinerama's screens, else the root window.
    int monitors(MonitorRect* out, int max) const;
    // The monitor sharing the most area with the rectangle, else the one
    // nearest to it.
    MonitorRect monitorOf(int32_t x, int32_t y, int32_t width, int32_t height) const;
    bool offersShm() const { return shm_; }
    // The socket to poll for input.
    int fd() const;
    // Sends what is buffered.
    void flush();
    // A client message of type `type` (an atom's name) with two values to
    // the client that made `window`.
    void sendClientMessage(unsigned long window, const char* type, long first, long second);
    unsigned long atom(const char* name);
    void* display() const { return display_; }  // the Display
    // The window's pointer events through XInput 2 (2.1: smooth scrolling;
    // 2.2: touch); false without it (the core events stay).
    bool selectXInput(unsigned long window);
    // XInput 2's version (0 without it), as major * 10 + minor.
    int xinputVersion() const { return xiVersion_; }

private:
    X11Connection();
    // One XInput 2 event (an XGenericEventCookie) to the callback.
    int dispatchXInput(void* cookie, EventCallback callback, void* context);
    void readAxes(int32_t device);
    void* display_ = nullptr;
    bool shm_ = false;
    int xiOpcode_ = 0;
    int xiVersion_ = 0;
    std::unique_ptr<XInputTranslator> xi_;
    unsigned long deleteAtom_ = 0;
    unsigned long protocolsAtom_ = 0;
    friend class X11Window;
};

class X11Window : public RowSink {
public:
    // Unmapped windows of width x height; nullptr with a message in `error`
    // (a visual other than 16-, 24- or 32-bit TrueColor among them).  With
    // useShm false the copy uses XPutImage even where MIT-SHM is offered.
    static std::unique_ptr<X11Window> createTopLevel(X11Connection& connection, int32_t width, int32_t height,
                                                     const char* title, std::string& error,
                                                     bool useShm = true);
    static std::unique_ptr<X11Window> createChild(X11Connection& connection, unsigned long parent,
                                                  int32_t width, int32_t height, std::string& error,
                                                  bool useShm = true);
    // A view of a window another connection made: frames are copied to it
    // through `connection`; it is never destroyed or mapped from here.
    // nullptr with `error` when the server knows no such window.
    static std::unique_ptr<X11Window> attach(X11Connection& connection, unsigned long window,
                                             std::string& error, bool useShm = true);
    ~X11Window() override;
    X11Window(const X11Window&) = delete;
    X11Window& operator=(const X11Window&) = delete;

    void map();
    void unmap();
    // Mapped and above its siblings.
    void raise();
    void moveResize(int32_t x, int32_t y, int32_t width, int32_t height);
    // Position on the root window and size of the client area; false when
    // the server knows the window no more.
    bool geometry(int32_t& x, int32_t& y, int32_t& width, int32_t& height) const;
    // Full screen through the window manager (_NET_WM_STATE_FULLSCREEN).
    void setFullScreen(bool on);
    // The window manager's decorations (_MOTIF_WM_HINTS).
    void setDecorated(bool on);
    // WM_NORMAL_HINTS: the smallest client size the window manager allows.
    void setMinimumSize(int32_t width, int32_t height);
    // _NET_WM_ICON: one picture of width x height pixels 0xAARRGGBB.
    void setIcon(const uint32_t* argb, int32_t width, int32_t height);
    // Mapped and all its ancestors too.
    bool viewable() const;
    unsigned long id() const { return window_; }

    // The frame the copy reads, width x height pixels 0x00RRGGBB (64-byte
    // aligned, 32 bytes to spare): shared with the server under MIT-SHM.
    // Made again only when the size changes; nullptr with `error`.
    uint32_t* frameMemory(int32_t width, int32_t height, std::string& error);
    bool sharedFrame() const { return shmInfo_ != nullptr; }
    int32_t depth() const { return depth_; }

    // After its Destroyed event: copies are skipped.
    void markDestroyed() { destroyed_ = true; }
    bool destroyed() const { return destroyed_; }

    // Rows of the frame from frameMemory (firstPixel must lie in it).
    void putRows(const uint32_t* firstPixel, int32_t firstRow, int32_t width, int32_t rows) override;
    void endCopy() override;

private:
    X11Window(X11Connection& connection) : connection_(connection) {}
    static std::unique_ptr<X11Window> create(X11Connection& connection, unsigned long parent, bool topLevel,
                                             int32_t width, int32_t height, const char* title,
                                             std::string& error, bool useShm);
    void releaseFrame();

    X11Connection& connection_;
    unsigned long window_ = 0;
    void* gc_ = nullptr;
    void* visual_ = nullptr;
    int32_t depth_ = 0;
    bool useShm_ = true;
    bool destroyed_ = false;
    bool owned_ = true;
    int32_t frameWidth_ = 0;
    int32_t frameHeight_ = 0;
    uint32_t* frame_ = nullptr;
    void* image_ = nullptr;    // the XImage over the frame (24/32-bit)
    void* shmInfo_ = nullptr;  // XShmSegmentInfo when shared
    uint16_t* scratch_ = nullptr;
    void* bandImage_ = nullptr;  // the XImage over the scratch band (16-bit)
    int32_t bandRows_ = 0;
};

}  // namespace brevant::gui
