// objects.js from a running server while another thread writes values.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "params/params.h"
#include "remote/http_server.h"
#include "remote/widget_box.h"
#include "tests/params/registry_support.h"
#include "tests/remote/web_test_support.h"

namespace brevant {
namespace {

using namespace brevant::testing;

// The writer thread changes values for as long as the ten clients fetch, so the replies are built
// while the parameters move under them. The check at the end is a count of records: 200 numbers,
// 50 yes/no values and one text make 251.
TEST(ObjectsJsThreads, TenClientsWhileValuesChangeGetWholeRecords) {
    TestCore core;
    FnCatalogue cat;
    cat.configuration = [](ParamList& l, int32_t& p) {
        // The identifiers run from 100 to 299 here and from 400 to 449 below. The writer's loops
        // repeat the same ranges, so both places must change together.
        for (int i = 0; i < 200; ++i) number(l, p, 100 + i, "S", "Level", 0.5f, 0.0f, 1.0f);
        for (int i = 0; i < 50; ++i) yesNo(l, p, 400 + i, "S", "On");
        put<PString>(l, p, 9042, 64, "", makeHostNames(), "RDS", "RadioText", makeLabelSet("RadioText|%s"));
    };
    ParamList list(core, cat);
    HttpServer server(freeWebPort(), nullptr, AffinitySetting{}, default_web_folders(), &list);
    // This fatal assertion returns from the test, so it has to stand before the threads start:
    // destroying a std::thread that is still joinable ends the program.
    ASSERT_TRUE(holdsWithin(5000, [&] { return server.listening(); }));
    std::atomic<bool> done{false};
    std::thread writer([&] {
        // The numbers step through 0, 1/7 up to 6/7 and start again; n = 9 sets 2/7.
        for (uint32_t n = 0; !done.load(); ++n) {
            for (int i = 0; i < 200; ++i)
                list.find(100 + i)->setNormalized(0, static_cast<float>(n % 7) / 7.0f);
            for (int i = 0; i < 50; ++i) list.find(400 + i)->setNormalized(0, static_cast<float>(n & 1));
            // The two texts hold what would end a string literal or the script element if written
            // out raw: quotes, a backslash, a closing tag, a line break.
            static_cast<PString*>(list.find(9042))->setValue((n & 1) != 0 ? "a'\"\\</script>" : "\r\nb");
        }
    });
    std::vector<std::string> replies(10);
    std::vector<std::thread> clients;
    // The vector has its full size before the first client starts and is not resized after, so
    // each thread writes an element of its own through a reference that stays valid.
    for (std::string& reply : replies)
        clients.emplace_back([&] {
            reply = webRequest(server.port(), "GET /objects.js HTTP/1.0\r\n\r\n", "127.0.0.1", 10000);
        });
    for (std::thread& c : clients) c.join();
    // Set only after the last client is joined, so that no reply is made in a quiet moment; the
    // writer's loop ends on nothing else.
    done = true;
    writer.join();
    server.stop();
    // The skip comes after the joins and the stop, so the threaded part runs without node too.
    if (!haveNode()) GTEST_SKIP() << "node is not installed";
    for (const std::string& reply : replies) {
        const std::string script = reply.substr(reply.find("\r\n\r\n") + 4);
        // The filter drops the empty slots between identifiers. A script cut short or broken by a
        // text would not evaluate to 251.
        EXPECT_EQ(runNode(script, "out = String(WIDGET.filter(x => x).length);"), "251");
    }
}

// The pages a browser makes of objects.js and of the RadioText's box raise
// no dialog, hold no image and show the text as it was set.
TEST(WebInjection, ChromiumRunsNothingOfAHostileRadioText) {
    if (std::system(
            "command -v chromium > /dev/null && /usr/bin/python3 -c 'import websocket' 2> /dev/null") != 0)
        GTEST_SKIP() << "chromium or python3-websocket is not installed";
    // Each piece attacks another layer: the tag closes a script element, the image's handler opens
    // a dialog, the quotes, backslash and line break end a string literal, and the last characters
    // open an HTML comment.
    const std::string hostile = "</script><img src=x onerror=alert(1)>'\"\\\r\n|%<!--";
    TestCore core;
    FnCatalogue cat;
    cat.configuration = [&hostile](ParamList& l, int32_t& p) {
        put<PString>(l, p, 9042, 64, (hostile + "\xb5").c_str(), makeHostNames(), "RDS", "RadioText",
                     makeLabelSet("RadioText|%s"));
    };
    ParamList list(core, cat);
    HttpServer server(freeWebPort(), nullptr, AffinitySetting{}, default_web_folders(), &list);
    ASSERT_TRUE(holdsWithin(5000, [&] { return server.listening(); }));
    TempDir dir("web-chromium");
    const std::string head = "<html><head><meta charset=\"ISO-8859-1\"></head><body>\n";
    // The proxy answers any member name with the name itself, so a type name read by objects.js
    // has a value. It must be defined before that script loads, and the value is read after it.
    // The stream is a temporary, closed at the end of the statement, so the page is on disk before
    // the browser opens it.
    std::ofstream(dir / "objects.html", std::ios::binary)
        << head << "<script>var WIDGETTYPE = new Proxy({}, {get: (t, k) => String(k)});</script>\n"
        << "<script src=\"http://127.0.0.1:" << server.port() << "/objects.js\"></script>\n"
        << "<script>var shown = WIDGET[9042].value;</script></body></html>\n";
    WebReply box;
    write_widget(box, *list.find(9042), false, -1, nullptr);
    // These small functions put the box's text alone into the span, where textContent reads back
    // what the HTML parser made of it.
    std::ofstream(dir / "box.html", std::ios::binary)
        << head << "<script>function BoxIn() { return '<span id=\"t\">'; } function BoxOut() { return "
        << "'</span>'; } function WidgetString(id, s) { return s; }</script>\n"
        << box.text
        << "\n<script>var shown = document.getElementById('t').textContent;</script></body></html>\n";
    const std::string command = "/usr/bin/python3 " CHROMIUM_PAGES_PATH " " + std::to_string(freeWebPort()) +
                                " " + (dir / "profile") + " shown " + (dir / "objects.html") + " " +
                                (dir / "box.html");
    FILE* run = ::popen(command.c_str(), "r");
    ASSERT_NE(run, nullptr);
    std::string out;
    char chunk[4096];
    // Reads until the command closes its output. The server must keep running until then, as the
    // first page loads objects.js from it.
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, run)) > 0;) out.append(chunk, n);
    ::pclose(run);
    server.stop();
    // From the box the text is HTML: its parser makes CR LF one LF, and the
    // micro sign's entity names the Greek letter.
    std::string html = hostile;
    html.erase(html.find('\r'), 1);
    // One line is expected for each page. The last byte differs: b5 is the micro sign, while the
    // Greek letter is U+03BC, with bc as its low byte.
    EXPECT_EQ(out, "0 0 0 " + hexOf(hostile + "\xb5") + "\n0 0 0 " + hexOf(html) + "bc\n");
}

}  // namespace
}  // namespace brevant
