/*
 * Both sides of the X selection protocol for one window, with text held as Windows-1252. offer
 * keeps the text and claims the selection; onEvent then answers other clients' requests from that
 * text until a selectionClear ends the ownership. take returns the kept text while the window is
 * the owner, and otherwise asks the other client through convert, which blocks the calling thread
 * until an answer or the deadline. Transfers in that direction pass through one property of the
 * window, so they run one after the other.
 */
#include "platform/gui/x11_clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace brevant::gui {

namespace {

Display* dpy(X11Connection& c) {
    return static_cast<Display*>(c.display());
}

}  // namespace

std::string windows1252_of_utf8(const std::string& utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        uint32_t c = 0;
        size_t n = 1;
        if (b < 0x80) {
            c = b;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F, n = 2;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F, n = 3;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07, n = 4;
        } else {
            ++i;  // a stray continuation byte
            continue;
        }
        // A sequence cut off by the end of the text is dropped, and the conversion ends there.
        if (i + n > utf8.size()) break;
        bool valid = true;
        for (size_t k = 1; k < n; ++k) {
            const auto t = static_cast<unsigned char>(utf8[i + k]);
            valid = valid && (t & 0xC0) == 0x80;
            c = c << 6 | (t & 0x3F);
        }
        // After a bad sequence only its first byte is skipped, so the byte that broke it is read
        // again as a start: C3 41 loses C3 and keeps the letter A.
        i += valid ? n : 1;
        if (!valid) continue;
        const int32_t code = windows1252_of_unicode(c);
        if (code != 0) out.push_back(char(code));
    }
    return out;
}

std::string utf8_of_windows1252(const std::string& text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (const char ch : text) {
        const uint32_t c = unicode_of_windows1252(static_cast<unsigned char>(ch));
        if (c == 0) continue;
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | c >> 6));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            // Three bytes reach up to U+FFFF, enough for the characters of Windows-1252: U+20AC
            // becomes E2 82 AC.
            out.push_back(char(0xE0 | c >> 12));
            out.push_back(char(0x80 | (c >> 6 & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

X11Clipboard::X11Clipboard(X11Connection& connection, unsigned long window)
    : connection_(connection),
      window_(window),
      clipboard_(connection.atom("CLIPBOARD")),
      utf8_(connection.atom("UTF8_STRING")),
      string_(XA_STRING),
      targets_(connection.atom("TARGETS")),
      property_(connection.atom("BREVANT_SELECTION")) {}

void X11Clipboard::offer(const char* text, size_t length) {
    Display* d = dpy(connection_);
    text_.assign(text, length);
    XSetSelectionOwner(d, clipboard_, window_, CurrentTime);
    // XSetSelectionOwner reports no result, so the server is asked who the owner is now.
    owner_ = XGetSelectionOwner(d, clipboard_) == window_;
    XFlush(d);
}

bool X11Clipboard::take(std::string& out) {
    Display* d = dpy(connection_);
    // The window's own text must not go through convert: this thread would wait there for a
    // request that only it can answer. The server is asked as well because owner_ stays true until
    // the selectionClear event has been handled.
    if (owner_ && XGetSelectionOwner(d, clipboard_) == window_) {
        out = text_;
        return true;
    }
    owner_ = false;
    if (XGetSelectionOwner(d, clipboard_) == None) return false;
    // One wait for both forms: an owner that never answers costs it once.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerWaitMs);
    // UTF-8 comes first because the STRING form lacks the characters at 0x80-0x9F, such as the
    // euro sign. An owner that refuses UTF8_STRING at once leaves nearly the full wait for STRING.
    return convert(utf8_, out, end) || convert(string_, out, end);
}

bool X11Clipboard::convert(unsigned long target, std::string& out,
                           std::chrono::steady_clock::time_point end) {
    Display* d = dpy(connection_);
    // Removes what an earlier transfer may have left, so that old data is not read as this answer.
    XDeleteProperty(d, window_, property_);
    XConvertSelection(d, clipboard_, target, property_, window_, CurrentTime);
    XFlush(d);
    // Other events wait in the queue meanwhile.
    XEvent e;
    for (;;) {
        // The queue is checked before the clock, so an answer that has already arrived counts even
        // when the time is up. Any traffic on the connection ends the poll early, and the loop
        // then looks again.
        if (XCheckTypedWindowEvent(d, window_, SelectionNotify, &e)) break;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
                .count();
        if (left <= 0) return false;
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        (void)poll(&p, 1, int(std::min<long long>(left, 50)));
    }
    // The owner's way of refusing this target.
    if (e.xselection.property == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, hence kMaxBytes / 4. True deletes the property once it has
    // been read to its end.
    if (XGetWindowProperty(d, window_, property_, 0, kMaxBytes / 4, True, AnyPropertyType, &type, &format,
                           &items, &after, &data) != Success)
        return false;
    // An owner that starts an incremental transfer answers with the type INCR, which fails this
    // test.
    const bool text = format == 8 && (type == utf8_ || type == string_) && data != nullptr;
    std::string bytes = text ? std::string(reinterpret_cast<const char*>(data), items) : std::string();
    if (data != nullptr) XFree(data);
    if (!text) return false;
    if (type == utf8_) {
        out = windows1252_of_utf8(bytes);
    } else {
        // Latin-1: the codes 0x80-0x9F are control characters there.
        out.clear();
        for (const char c : bytes)
            if (static_cast<unsigned char>(c) < 0x80 || static_cast<unsigned char>(c) >= 0xA0)
                out.push_back(c);
    }
    return true;
}

bool X11Clipboard::onEvent(const WindowEvent& e) {
    if (e.kind == WindowEvent::Kind::selectionClear) {
        if (e.atom == clipboard_) owner_ = false;
        return true;
    }
    if (e.kind != WindowEvent::Kind::selectionRequest) return false;
    Display* d = dpy(connection_);
    const auto requestor = Window(e.data[0]);
    const auto target = Atom(e.data[1]);
    auto property = Atom(e.data[2]);
    if (property == None) property = target;  // an obsolete client
    // Stays false for a target not offered or a selection not owned; the requestor is then still
    // notified, with property None, and need not wait for a timeout.
    bool answered = false;
    if (owner_ && e.atom == clipboard_) {
        if (target == targets_) {
            // Xlib takes format 32 data as an array of long, so the elements are Atom (8 bytes on
            // 64-bit Linux), not uint32_t.
            const Atom offered[] = {Atom(targets_), Atom(utf8_), Atom(string_)};
            XChangeProperty(d, requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(offered), 3);
            answered = true;
        } else if (target == utf8_ || target == string_) {
            std::string bytes = text_;
            if (target == utf8_) {
                bytes = utf8_of_windows1252(text_);
            } else {
                // STRING is Latin-1, so the characters Windows-1252 has at 0x80-0x9F are left out
                // for these clients.
                bytes.clear();
                for (const char c : text_)
                    if (static_cast<unsigned char>(c) < 0x80 || static_cast<unsigned char>(c) >= 0xA0)
                        bytes.push_back(c);
            }
            XChangeProperty(d, requestor, property, Atom(target), 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
            answered = true;
        }
    }
    // Sent after the property is written, since the requestor reads it on this event. Selection,
    // target and time repeat the request's, by which the client matches the answer.
    XEvent n{};
    n.xselection.type = SelectionNotify;
    n.xselection.requestor = requestor;
    n.xselection.selection = Atom(e.atom);
    n.xselection.target = target;
    n.xselection.property = answered ? property : None;
    n.xselection.time = Time(e.data[3]);
    (void)XSendEvent(d, requestor, False, NoEventMask, &n);
    XFlush(d);
    return true;
}

}  // namespace brevant::gui
