// The pages the web remote makes: the frameset, the index of the settings
// pages and the panel pages, through the dispatch as a request reaches them.
#include "remote/web_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "params/params.h"
#include "remote/http_server.h"
#include "remote/request_dispatch.h"
#include "remote/request_head.h"
#include "tests/params/registry_support.h"
#include "tests/remote/web_test_support.h"

namespace brevant {
namespace {

using namespace brevant::testing;

// Compared as an exact prefix of the replies; the "sizeof kHtmlHeader - 1" in the tests drops the
// terminating zero.
constexpr char kHtmlHeader[] =
    "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=ISO-8859-1\r\nCache-Control: no-cache, no-store, "
    "must-revalidate\r\nPragma: no-cache\r\nExpires: 0\r\n\r\n";
constexpr char kHostile[] = "</div><script>alert(1)</script>";

// Ids of the fixture.
constexpr int32_t kPageA = 10500, kPageB = 10501, kPageNested = 10502, kLeaf = 10503, kHidden = 10504;
constexpr int32_t kHeading = 10351, kPlainHeading = 10352, kTopHeading = 10362;
// kLargeId lies past the end of the panel flag table: its box is written but it can have no flag.
constexpr int32_t kSlider = 20, kSwitch = 21, kHiddenSwitch = 22, kLateSwitch = 23, kLargeId = 20000;

// The three top pages with a few pages below them: page A holds every kind
// of layout element, page B begins with a nested page.
struct Fixture {
    // The list is built from the core, the catalogue and the passes, so it is declared after them
    // and destroyed before them. The state holds plain pointers to the list and to the stop flag,
    // both owned here.
    TestCore core;
    RecordingPasses passes;
    FnCatalogue cat;
    std::unique_ptr<ParamList> list;
    std::atomic<bool> stopping{false};
    WebDispatchState state;

    // The caption goes to page A and to its first heading, so one hostile string reaches both the
    // index and a panel page. The number after a page's id is its level. Elements belong to the
    // page entered last before them, and a page's children follow it with a higher level.
    explicit Fixture(const char* caption = "Dynamics") {
        cat.configuration = [](ParamList& l, int32_t& p) {
            page(l, p, 10178, 0, "Configuration");
            page(l, p, 10181, 1, "CPU & Latency");
            yesNo(l, p, 1, "S", "Plain");
        };
        cat.processing = [caption](ParamList& l, int32_t& p) {
            page(l, p, 10177, 0, "Repair");
            page(l, p, 10707, 0, "Processing");
            page(l, p, kPageA, 1, caption);
            put<PBr>(l, p, -1, 0, 1, 2);
            PHr* hr = put<PHr>(l, p, kHeading, caption, 1, 2, -1, -1);
            // These 5 pixels are part of the extra width of 8 that the width test expects for page
            // A.
            hr->setSpacing(5);
            number(l, p, kSlider, "S", "Level");
            yesNo(l, p, kSwitch, "S", "Switch");
            yesNo(l, p, kHiddenSwitch, "S", "Hidden")->setEnabled(false);
            // Puts the slider on the page a second time, at 50 percent; the panel test looks for
            // that 50 in its BoxIn call and counts two boxes for the one id.
            put<PCopy>(l, p, kSlider, 0, 0, 50, -1, 0);
            put<PBr>(l, p, -1, 1, 0, 0);
            put<PBr>(l, p, -1, 0, 0, 0);
            put<PHr>(l, p, kPlainHeading, "Plain", 0, 3, -1, -1);
            yesNo(l, p, kLargeId, "S", "Large");
            page(l, p, kPageNested, 2, "Nested");
            // Comes after the nested page and so belongs to that one: it must not show up on page
            // A.
            yesNo(l, p, kLateSwitch, "S", "Late");
            page(l, p, kLeaf, 2, "Leaf");
            // A disabled page: the index leaves it out where it lists the children of page A.
            page(l, p, kHidden, 2, "Hidden")->setEnabled(false);
            page(l, p, kPageB, 1, "B");
            // Follows page B directly, so B has no elements of its own and its panel is an empty
            // frame. Switch 24 belongs to this nested page.
            page(l, p, 10505, 2, "B nested");
            yesNo(l, p, 24, "S", "Below");
        };
        cat.bottomBar = [](ParamList& l, int32_t& p) {
            page(l, p, kTopPageId, 0, "BUTTONS");
            put<PBr>(l, p, -1, 0, 1, 1);
            put<PHr>(l, p, kTopHeading, "Top", 1, 1, -1, -1);
            yesNo(l, p, 30, "S", "Bypass");
        };
        list = std::make_unique<ParamList>(core, cat, &passes);
        state.params = list.get();
        state.stopping = &stopping;
        // The array starts out zeroed, so a flag found set later was set by a request.
        state.panelFlags = std::make_unique<uint8_t[]>(kPanelFlagCount);
    }

    // Takes the way of a real request through parser and dispatch but without a socket. The result
    // is the whole reply with its HTTP header, which is why the tests cut or compare that part
    // first.
    std::string get(const std::string& path) {
        const std::string request = "GET " + path + " HTTP/1.0\r\n\r\n";
        WebReply reply;
        dispatch_web_request(parse_request_head(request), false, state, reply);
        return reply.text;
    }
    // Building the list may already have recorded loads, so callers compare with an earlier count
    // instead of a fixed number.
    int loads() const {
        return static_cast<int>(std::count(passes.calls.begin(), passes.calls.end(), "loadFromEngine"));
    }
};

size_t countOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// What a panel page writes after its head.
std::string bodyOf(const std::string& page) {
    // The body begins two lines after this mark: the inner search finds the end of the first line,
    // the outer one the end of the second. A page without the mark gives a text that matches no
    // expected body.
    const std::string mark = "Generated code                        -->\n";
    const size_t at = page.find(mark);
    if (at == std::string::npos) return "(no head)";
    const size_t end = page.find('\n', page.find('\n', at + mark.size()) + 1);
    return page.substr(end + 1);
}

// The ids the index lists, in order, with a '*' after the selected one.
std::string indexEntries(const std::string& page) {
    // An entry is recognised by its background image, whose name goes on with "selected" for the
    // chosen page. The id is what stands between "/left/" and the closing quote of the next link.
    // With page A chosen, its entry comes out as "10500* ".
    std::string out;
    const std::string image = "url(/image/web__subselection_header", link = "<a href=\"/left/";
    for (size_t at = page.find(image); at != std::string::npos; at = page.find(image, at + 1)) {
        const bool selected = page.compare(at + image.size(), 8, "selected") == 0;
        const size_t href = page.find(link, at);
        if (href == std::string::npos) break;
        const size_t end = page.find('"', href + link.size());
        out += page.substr(href + link.size(), end - href - link.size()) + (selected ? "* " : " ");
    }
    return out;
}

TEST(WebPages, TheFramesetLineByLine) {
    Fixture f;
    EXPECT_EQ(
        f.get("/"),
        std::string(kHtmlHeader) +
            "<html>\n<head>\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0, "
            "maximum-scale=1.0, user-scalable=no\" />\n<title>Velmor Brevant web interface</title>\n"
            "</head>\n<FRAMESET ID=\"LeftSet\" cols=\"128,1,*\" border=\"0\" framespacing=\"0\">\n"
            "  <FRAME NAME=\"left\" SRC=\"/left/\" frameborder=\"0\" marginwidth=\"1\" marginheight=\"1\" "
            "noresize scrolling=\"no\">\n"
            "  <FRAME NAME=\"white\" SRC=\"/html/Velmor/white.html\" frameborder=\"0\" marginwidth=\"1\" "
            "marginheight=\"1\" noresize scrolling=\"no\">\n"
            "  <FRAMESET ID=\"TopSet\" rows=\"48,*\" border=\"0\" framespacing=\"0\">\n"
            "    <FRAME NAME=\"top\" SRC=\"/top/\" frameborder=\"0\" marginwidth=\"1\" marginheight=\"1\" "
            "noresize scrolling=\"no\" height=16>\n"
            "    <FRAME NAME=\"right\" SRC=\"/right/\" frameborder=\"0\" marginwidth=\"1\" "
            "marginheight=\"1\" noresize scrolling=\"auto\">\n"
            "  </FRAMESET>\n</FRAMESET>\n<NOFRAMES><body>Please use a browser with frames "
            "support.</body></NOFRAMES>\n</html>\n");
    // These other paths must give the same frameset, byte for byte.
    for (const char* path : {"/bv", "/bv/", "/bvq"}) EXPECT_EQ(f.get(path), f.get("/")) << path;
}

// The top pages are listed in every case. Below them come the levels leading to the selected page
// and its children; page 10503 has none, so the list ends with its own level. No id, or 0, selects
// 10707.
TEST(WebPages, TheIndexListsThePathOfTheSelectedPage) {
    struct Case {
        std::string path, entries;
        int32_t selected;  // afterwards
    } const cases[] = {
        {"/left/", "10178 10177 10707* 10500 10501 ", 10707},
        {"/left/0", "10178 10177 10707* 10500 10501 ", 10707},
        {"/left/10500", "10178 10177 10707 10500* 10502 10503 10501 ", 10500},
        // A page without children is listed among its siblings.
        {"/left/10503", "10178 10177 10707 10500 10502 10503* 10501 ", 10503},
        {"/left/10181", "10178 10181* 10177 10707 ", 10181},
        // No such page, and an element that is no page: the top pages alone.
        {"/left/2147483648", "10178 10177 10707 ", INT32_MAX},
        {"/left/20", "10178 10177 10707 ", 20},
        {"/left/-5", "10178 10177 10707 ", -5},
    };
    Fixture f;
    // One fixture serves the rows in turn, so the state still holds the previous choice: the row
    // for 10500 starts with 10707 selected. The path has to win over it.
    for (const Case& c : cases) {
        const std::string page = f.get(c.path);
        ASSERT_EQ(page.substr(0, sizeof kHtmlHeader - 1), kHtmlHeader) << c.path;
        EXPECT_EQ(indexEntries(page), c.entries) << c.path;
        // The chosen id is stored even if it names no page. 2147483648 does not fit in 32 bits and
        // ends up as INT32_MAX.
        EXPECT_EQ(f.state.selectedPage.load(), c.selected) << c.path;
        EXPECT_EQ(page.substr(page.size() - 16), "</body>\n</html>\n") << c.path;
    }
    // The selected entry in black, the others in white; nested ones indented.
    const std::string page = f.get("/left/10503");
    // Seven entries are listed for 10503: the selected one and six others.
    EXPECT_EQ(countOf(page, "<font color=#000000>"), 1u);
    EXPECT_EQ(countOf(page, "<font color=#FFFFFF>"), 6u);
    EXPECT_NE(page.find("<font color=#000000>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;Leaf&nbsp;"),
              std::string::npos);
    // The link passes the width of the right frame behind the comma, where the panel page reads
    // the width to divide among its columns.
    EXPECT_NE(page.find("onClick=\"parent.right.location='/right/10503,'+parent.right.innerWidth\""),
              std::string::npos);
}

// When the levels do not all fit, the one nearest the selected page is kept and outer siblings are
// dropped. The ancestors remain, so the way up is still listed: 10707, then 10600, then its 20
// children.
TEST(WebPages, TheIndexKeepsToItsBudgetOfEntriesFromTheInsideOut) {
    Fixture f;
    FnCatalogue cat;
    cat.processing = [](ParamList& l, int32_t& p) {
        page(l, p, 10707, 0, "Processing");
        for (int i = 0; i < 20; ++i) page(l, p, 11000 + i, 1, "Outer");
        page(l, p, 10600, 1, "Inner");
        for (int i = 0; i < 20; ++i) page(l, p, 10601 + i, 2, "Child");
    };
    ParamList list(f.core, cat);
    WebReply reply;
    // Called directly with a list of its own; the dispatch and the fixture's state take no part.
    write_index_page(list, 10605, reply);
    // The inner level with its 20 children fits; the outer one with 21 more would not.
    std::string expected = "10707 10600 ";
    // The selected page 10605 is the child with index 4.
    for (int i = 0; i < 20; ++i) expected += std::to_string(10601 + i) + (i == 4 ? "* " : " ");
    EXPECT_EQ(indexEntries(reply.text), expected);
}

// Elements that are disabled or sit on a nested page must be missing, here switches 22, 23 and 24.
// The heading with a button is written in a closed and an open container, the plain one as a mere
// separator.
TEST(WebPages, PanelPagesShowTheShownElementsOfTheirPageInTheirContainers) {
    Fixture f;
    const std::string heading =
        "<div id=\"hr-closed-10351\" class=\"hr-container-closed\"><div class=\"hr-top\"></div>";
    struct Case {
        std::string path;
        std::vector<std::string> present, absent;
        size_t boxes;
    } const cases[] = {
        {"/right/10500,800",
         {"<div class=\"column-2-cols\">" + heading,
          "<div id=\"hr-open-10351\" class=\"hr-container-open-2-cols\"><div class=\"hr-top\"><div "
          "class=\"hr-heading\" onclick=\"clck_openclose(10351);\">&nbsp;<B>Dynamics</B></div></div>\n",
          "WidgetOpenButton(10351, 0)", "BoxIn(20, 'panel2', 'Level', -2, 'enabled', false, 50, ",
          "<div class=\"br-jumptonewline\"></div><div class=\"br-jumptonewline-emptyspace\"></div>",
          "</div>\n<div class=\"hr-empty-space-below\"></div>\n<div id=\"hr-open-10352\" "
          "class=\"hr-separatorcontainer\"><div class=\"hr-separatortop\"></div><div "
          "class=\"hr-separatorheading\">&nbsp;Plain</div>\n<div class=\"filter-subcontainer\"></div>\n",
          "BoxIn(20000,"},
         {"BoxIn(22,", "BoxIn(23,", "BoxIn(24,"},
         // The heading's button, the slider twice, the switch and id 20000.
         5},
        // Column mode 0: the same kind of heading as a separator without caption.
        {"/top/",
         {"<div class=\"column-0-cols\"><div id=\"hr-open-10362\" class=\"hr-separatorcontainer\"><div "
          "class=\"hr-separatortop\"></div><div class=\"filter-subcontainer\"></div>\n"},
         {"hr-closed-", "hr-separatorheading\">", "Top"},
         1},
    };
    for (const Case& c : cases) {
        const std::string page = f.get(c.path);
        ASSERT_EQ(page.substr(0, sizeof kHtmlHeader - 1), kHtmlHeader) << c.path;
        // The strings are searched for behind the head, so style rules and scripts there cannot
        // satisfy or spoil a check.
        const std::string body = bodyOf(page);
        for (const std::string& s : c.present)
            EXPECT_NE(body.find(s), std::string::npos) << c.path << ": " << s;
        for (const std::string& s : c.absent)
            EXPECT_EQ(body.find(s), std::string::npos) << c.path << ": " << s;
        EXPECT_EQ(countOf(body, "document.write(BoxIn("), c.boxes) << c.path;
        EXPECT_EQ(body.substr(body.size() - 16), "</BODY>\n</HTML>\n") << c.path;
        // As many containers closed as opened: a heading or line break that left one open would
        // show here.
        EXPECT_EQ(countOf(body, "<div"), countOf(body, "</div>")) << c.path;
    }
    // A page that begins with a nested page, no such element, an element
    // that is no page: the frame alone.
    const std::string frame =
        "<div class=\"filter-container\"><div class=\"filter-content\"></div></div>\n</BODY>\n</HTML>\n";
    // An id without anything to show still gives a complete page, not an error. The last path also
    // carries a negative width.
    for (const char* path : {"/right/10501,800", "/right/99999,800", "/right/20,800", "/right/-5,-99999"})
        EXPECT_EQ(bodyOf(f.get(path)), frame) << path;
}

TEST(WebPages, PanelFlagsMarkTheElementsWrittenAndIdsPastTheTableAreLeftOut) {
    Fixture f;
    // No width is given here; the flags do not depend on one.
    f.get("/right/10500");
    std::vector<int32_t> flagged;
    for (int32_t id = 0; id < kPanelFlagCount; ++id)
        if (f.state.panelFlags[static_cast<size_t>(id)] != 0) flagged.push_back(id);
    // The ids come out in rising order because the loop counts upwards. The slider appears once
    // although the page shows it twice, since both boxes share one id. The plain heading, which
    // has no button, is not marked either.
    EXPECT_EQ(flagged, (std::vector<int32_t>{kSlider, kSwitch, kHeading}));
}

// A missing, empty or negative width gives boxes of 224, and no box grows beyond 400. In between,
// the width is shared out: 800 less 9 for each of 5 columns and less 8 extra leaves 747, which
// makes 149 per column and 147 after the spacing. A width of 10 would turn negative in this sum,
// so it is raised to the smallest box.
TEST(WebPages, BoxWidthsStayWithinTheirBounds) {
    struct Case {
        std::string path;
        int32_t width;  // of div.box: the box width less the spacing
    } const cases[] = {
        {"/right/10500", 224 - 2},
        {"/right/10500,-5", 224 - 2},
        // Page A: 2 + 3 columns of its two groups, 5 + 3 pixels extra.
        {"/right/10500,800", (800 - 9 * 5 - 8) / 5 - 2},
        {"/right/10500,99999999", 400 - 2},
        // Too narrow for a box: the smallest one.
        {"/right/10500,10", 1},
        {"/right/10500,-2147483648", 224 - 2},
        // One column, no extra width.
        {"/top/,1000", 400 - 2},
        {"/top/,,", 224 - 2},
        {"/top/,-1", 224 - 2},
    };
    Fixture f;
    for (const Case& c : cases) {
        const std::string page = f.get(c.path);
        const std::string rule =
            "    div.box                                  { position: relative; left: 5px; top: 0px; "
            "width: " +
            std::to_string(c.width) + "px; height: 80px; float: left; }\n";
        EXPECT_NE(page.find(rule), std::string::npos) << c.path;
        // The script works out partial widths from the same number as the style rule. If the two
        // differed, boxes of 50 percent would no longer line up with full ones.
        EXPECT_NE(page.find("var w = " + std::to_string(c.width) + " * width_prc / 100;"), std::string::npos)
            << c.path;
    }
    // The two figures that the row with 800 above is worked out from.
    EXPECT_EQ(measure_panel_page(*f.list, kPageA).columnCount, 5);
    EXPECT_EQ(measure_panel_page(*f.list, kPageA).extraWidth, 8);
}

TEST(WebPages, CaptionsAreEscapedInTheIndexAndTheHeadings) {
    Fixture f(kHostile);
    const std::string escaped = "&lt;/div&gt;&lt;script&gt;alert(1)&lt;/script&gt;";
    const std::string index = f.get("/left/10500");
    const std::string panel = f.get("/right/10500");
    EXPECT_EQ(index.find("<script>"), std::string::npos);
    EXPECT_NE(index.find(escaped), std::string::npos);
    // The panel writes its boxes with scripts of its own, so this looks for the end of the hostile
    // caption instead of a bare script tag.
    EXPECT_EQ(bodyOf(panel).find("alert(1)</script>"), std::string::npos);
    EXPECT_NE(panel.find("<B>" + escaped + "</B>"), std::string::npos);
}

// Three requests in turn: with the mutex free the page loads the values once; with it held the
// page waits about a second and is written without loading; with a stop during the wait it gives
// up.
TEST(WebPages, APanelPageLoadsTheValuesUnderTheListMutexOrGoesOnWithoutAfterASecond) {
    Fixture f;
    const size_t before = static_cast<size_t>(f.loads());
    EXPECT_NE(f.get("/right/10500"), "");
    EXPECT_EQ(static_cast<size_t>(f.loads()), before + 1);
    std::atomic<bool> held{false}, release{false};
    // The mutex is held from another thread so that the requests below, made on this one, really
    // have to wait.
    std::thread holder([&] {
        ListLock lock(f.list->listMutex());
        // Set after the lock is taken. The wait for this flag below keeps the clock from starting
        // before the mutex is really held.
        held = true;
        // At most 3 s: a page that waited without a bound would take them all.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        // The 3 s outlast both waits below, about 1 s and 0.1 s, so the mutex stays held until the
        // release.
        while (!release && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (!held) std::this_thread::yield();
    auto start = std::chrono::steady_clock::now();
    const std::string page = f.get("/right/10500");
    const auto took = std::chrono::steady_clock::now() - start;
    // The lower bound shows that the page did wait for the mutex, the upper one that it gave up
    // after about a second.
    EXPECT_GE(took, std::chrono::milliseconds(950));
    EXPECT_LT(took, std::chrono::milliseconds(1500));
    // No load was added, yet the page still has its five boxes: it shows the values the list
    // already holds.
    EXPECT_EQ(static_cast<size_t>(f.loads()), before + 1);
    EXPECT_EQ(countOf(bodyOf(page), "document.write(BoxIn("), 5u);
    // A stop while the page waits ends it at once, with nothing written.
    std::thread stopper([&] {
        // The delay lets the page get into its wait first, so the stop has to interrupt it instead
        // of being seen at the start.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        f.stopping = true;
    });
    start = std::chrono::steady_clock::now();
    // The context is filled by hand and the page writer called directly, without the dispatch.
    WebPageContext context;
    context.list = f.list.get();
    context.stopping = &f.stopping;
    WebReply reply;
    write_panel_page(context, 800, 1, kPageA, 0, reply);
    // Well below the full second of waiting, with room for the 100 ms before the stop.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
    EXPECT_EQ(reply.text, "");
    stopper.join();
    // Without this the join below would last until the holder's 3 s are over.
    release = true;
    holder.join();
}

// Twenty clients choosing pages at once: each index marks the page its
// own request chose, and each panel shows that page.
TEST(WebPages, ConcurrentChoicesEachGetThePageTheyChose) {
    Fixture f;
    std::map<int32_t, std::string> bodies;
    // The expected panels are made one after another before the server starts, so that the
    // concurrent replies can be compared with undisturbed ones.
    for (int32_t page : {10707, 10500, 10503, 10181, 10501})
        bodies[page] = bodyOf(f.get("/right/" + std::to_string(page) + ",800"));
    HttpServer server(freeWebPort(), nullptr, AffinitySetting{}, default_web_folders(), f.list.get());
    ASSERT_TRUE(holdsWithin(5000, [&] { return server.listening(); }));
    const int32_t pages[] = {10707, 10500, 10503, 10181, 10501};
    std::vector<std::string> replies(20);
    std::vector<std::thread> clients;
    // The page goes by i % 5 and the kind by i % 2. These repeat together after ten clients, so
    // among twenty each page is asked for twice as an index and twice as a panel.
    for (size_t i = 0; i < replies.size(); ++i)
        clients.emplace_back([&, i] {
            const int32_t page = pages[i % 5];
            const std::string path =
                i % 2 == 0 ? "/left/" + std::to_string(page) : "/right/" + std::to_string(page) + ",800";
            // The vector has its full size before the threads start and each client writes to its
            // own slot, so no lock is needed. The replies are read after the join.
            replies[i] = webRequest(server.port(), "GET " + path + " HTTP/1.0\r\n\r\n", "127.0.0.1", 10000);
        });
    for (std::thread& c : clients) c.join();
    server.stop();
    for (size_t i = 0; i < replies.size(); ++i) {
        const std::string id = std::to_string(pages[i % 5]);
        if (i % 2 == 0) {
            const std::string entries = indexEntries(replies[i]);
            EXPECT_NE(entries.find(id + "* "), std::string::npos) << id << ": " << entries;
            // Exactly one mark: a choice made by another client at the same time must not show up
            // beside or instead of the own one.
            EXPECT_EQ(std::count(entries.begin(), entries.end(), '*'), 1) << id << ": " << entries;
        } else {
            // The whole body has to match, so elements of another client's page mixed in would be
            // noticed.
            EXPECT_EQ(bodyOf(replies[i]), bodies[pages[i % 5]]) << id;
        }
    }
}

}  // namespace
}  // namespace brevant
