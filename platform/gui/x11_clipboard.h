// The CLIPBOARD selection of a window: the text it offers (UTF8_STRING and
// STRING, converted from Windows-1252) and the text another client offers
// (converted to Windows-1252; characters outside it are dropped).  On the
// thread that reads the window's events, with its connection.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "platform/gui/x11_window.h"

namespace brevant::gui {

class X11Clipboard {
public:
    // The wait for another client's answer.
    static constexpr int kAnswerWaitMs = 1000;
    // The largest text taken (one transfer, no incremental ones).
    static constexpr long kMaxBytes = 1 << 20;

    X11Clipboard(X11Connection& connection, unsigned long window);

    // The window owns the selection with `text` (Windows-1252).
    void offer(const char* text, size_t length);
    // The selection's text; false when none could be had within the wait.
    bool take(std::string& out);
    // The window's selection events: requests answered, a lost ownership
    // forgotten.  True when the event was one of them.
    bool onEvent(const WindowEvent& event);

private:
    bool convert(unsigned long target, std::string& out, std::chrono::steady_clock::time_point end);

    X11Connection& connection_;
    unsigned long window_;
    unsigned long clipboard_, utf8_, string_, targets_, property_;
    bool owner_ = false;
    std::string text_;  // Windows-1252
};

// UTF-8 to Windows-1252 (characters without a code dropped) and back.
std::string windows1252_of_utf8(const std::string& utf8);
std::string utf8_of_windows1252(const std::string& text);

}  // namespace brevant::gui
