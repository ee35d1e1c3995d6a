// The CLIPBOARD selection between two connections of an Xvfb of the test's
// own: texts in both directions with their Windows-1252 conversion, and an
// owner that never answers.
#include "platform/gui/x11_clipboard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

// GCC 12 sees a false overlap in the inlined string joins of the server's
// arguments at this optimisation.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#include "tests/support/xvfb.h"
#pragma GCC diagnostic pop

namespace brevant::gui {
namespace {

bool haveXvfb() {
    return std::system("command -v Xvfb > /dev/null 2>&1") == 0;
}

struct Client {
    explicit Client(const std::string& display) {
        std::string error;
        connection = X11Connection::open(display.c_str(), error);
        if (connection) window = X11Window::createTopLevel(*connection, 10, 10, "clip", error);
        if (window) clipboard = std::make_unique<X11Clipboard>(*connection, window->id());
    }
    // Answers the requests that wait.
    void serve() {
        connection->dispatch(
            0, [](const WindowEvent& e, void* c) { (void)static_cast<X11Clipboard*>(c)->onEvent(e); },
            clipboard.get());
    }
    std::unique_ptr<X11Connection> connection;
    std::unique_ptr<X11Window> window;
    std::unique_ptr<X11Clipboard> clipboard;
};

TEST(X11Clipboard, TextsBetweenClientsAndAnOwnerThatNeverAnswers) {
    if (!haveXvfb()) GTEST_SKIP() << "no Xvfb";
    testing::Xvfb x("320x240x24");
    ASSERT_TRUE(x.ok());
    Client a(x.display()), b(x.display());
    ASSERT_TRUE(a.clipboard && b.clipboard);

    // No owner: nothing, at once.
    std::string out = "unchanged";
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(b.clipboard->take(out));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(200));

    // a offers Windows-1252 text; b takes it while a answers.
    const std::string offered = "Caf\xE9 \x80 5";
    a.clipboard->offer(offered.data(), offered.size());
    std::atomic<bool> stop{false};
    std::thread server([&] {
        while (!stop.load()) {
            a.serve();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    EXPECT_TRUE(b.clipboard->take(out));
    EXPECT_EQ(out, offered);
    stop = true;
    server.join();
    // Its own offer: a takes it without asking.
    EXPECT_TRUE(a.clipboard->take(out));
    EXPECT_EQ(out, offered);

    // An owner that never answers: given up after the wait, nothing taken.
    out = "unchanged";
    t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(b.clipboard->take(out));
    const auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(out, "unchanged");
    EXPECT_GE(waited, std::chrono::milliseconds(X11Clipboard::kAnswerWaitMs - 50));
    EXPECT_LT(waited, std::chrono::milliseconds(X11Clipboard::kAnswerWaitMs + 500));
}

TEST(X11Clipboard, Windows1252AndUtf8) {
    struct Case {
        const char* utf8;
        const char* text;
    } const cases[] = {
        {"plain", "plain"},
        {"Caf\xC3\xA9", "Caf\xE9"},
        {"\xE2\x82\xAC \xC5\x93", "\x80 \x9C"},  // euro, oe
        {"\xD0\x96x", "x"},                      // a Cyrillic letter dropped
        {"\xF0\x9F\x8E\xB5!", "!"},              // outside the BMP
        {"bad \xC3 end", "bad  end"},            // a cut sequence skipped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(windows1252_of_utf8(c.utf8), c.text);
    }
    EXPECT_EQ(utf8_of_windows1252("Caf\xE9 \x80"), "Caf\xC3\xA9 \xE2\x82\xAC");
    EXPECT_EQ(utf8_of_windows1252("\x81"), "");  // an unused code
}

}  // namespace
}  // namespace brevant::gui
