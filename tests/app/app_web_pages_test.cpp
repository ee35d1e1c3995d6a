// The web remote's pages of a plug-in instance in headless Chromium: the
// start page, and every page the index lists at the start and under each
// top page, each compared with a walk of the same instance's list.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_instance.h"
#include "app/instance_steps.h"
#include "params/params.h"
#include "platform/fft/fft.h"
#include "tests/remote/web_test_support.h"
#include "tests/support/temp_dir.h"

namespace brevant {
namespace {

using namespace brevant::testing;

// What a panel page of `pageId` shows by the page rules, counted apart
// from the server's writer: its boxes and its column count and extra width.
struct Expected {
    int boxes = 0;
    int64_t columns = 0, extra = 0;
};

// The walk starts one element past the page's own entry and ends at the next sub-level of either
// kind, so what it counts lies between two page entries. An indexOf of -1 gives i = 0, which fails
// the loop's first test and leaves the result at zero.
Expected walk(ParamList& list, int32_t pageId, bool columnMode) {
    Expected x;
    int64_t group = 0, groupExtra = 0;
    for (int32_t i = list.indexOf(pageId) + 1; i > 0 && i < list.count(); ++i) {
        Param* e = list.at(i);
        if (e == nullptr) continue;
        const int32_t type = e->getType();
        if (type == kTypeSubLevel || type == kTypeSubLevelOff) break;
        if (!e->isShown()) continue;
        // A copy is replaced by the element its id finds, and skipped when there is none. The
        // branches below still test the copy's own type, so it falls to the last one, where the
        // type of the element found decides whether a box counts.
        if (type == kTypeCopy) e = list.find(e->getId());
        if (e == nullptr) continue;
        const int32_t shown = e->getType(), id = e->getId();
        // Headings within a group share its columns: the largest count wins, and a break adds that
        // to the page. Counts of 2 and 3, a break, then 1 give 3 + 1 = 4 columns.
        if (type == kTypeBr) {
            x.columns += group;
            x.extra += groupExtra;
            group = groupExtra = 0;
        } else if (type == kTypeHr) {
            auto* hr = static_cast<PHr*>(e);
            group = std::max<int64_t>(group, hr->columnCount());
            groupExtra = std::max<int64_t>(group, hr->getSpacing());
            x.boxes += hr->isCollapsible() && columnMode;
        } else {
            // The bottom bar's action selectors write no box.
            const bool selector = id == 10371 || id == 10372 || id == 10373 || id == 10375 || id == 10376;
            const bool widget = shown == 1 || (shown >= 2 && shown <= 4) || (shown >= 6 && shown <= 12) ||
                                (shown >= 16 && shown <= 19) || (shown >= 21 && shown <= 28) ||
                                (shown >= 30 && shown <= 32) || shown == 44 || shown == 47 || shown == 48;
            x.boxes += widget && !selector;
        }
    }
    // The last group has no break behind it, so it is added here; without this a page with no
    // break at all would report no columns.
    x.columns += group;
    x.extra += groupExtra;
    return x;
}

int64_t boxWidth(int width, const Expected& x) {
    if (width <= 0) return 224;
    // What is left after 9 pixels a column and the extra width is shared out, rounded down. Two
    // columns and 10 extra in 800 give (800 - 18 - 10) / 2 = 386; one column without extra gives
    // 791, cut to 400. A page without columns divides by 1.
    return std::clamp<int64_t>((width - 9 * x.columns - x.extra) / std::max<int64_t>(x.columns, 1), 3, 400);
}

std::vector<std::string> run(const std::string& arguments) {
    std::vector<std::string> lines;
    // stderr joins the output, so a script that fails leaves its error among the lines. The exit
    // status is dropped: callers judge the run by the lines they get, and a pipe that can't be
    // opened gives none.
    FILE* p = ::popen(("/usr/bin/python3 " PAGE_CHECK_PATH " " + arguments + " 2>&1").c_str(), "r");
    if (p == nullptr) return lines;
    char line[65536];
    while (std::fgets(line, sizeof line, p) != nullptr) {
        std::string s(line);
        if (!s.empty() && s.back() == '\n') s.pop_back();
        lines.push_back(s);
    }
    ::pclose(p);
    return lines;
}

bool haveBrowser() {
    // The modules are tried in the same python3 that run() starts, as another interpreter might
    // not have them.
    return std::system(
               "command -v chromium > /dev/null && /usr/bin/python3 -c 'import websocket, PIL' "
               "2> /dev/null") == 0;
}

TEST(AppWebPages, EveryIndexedPageLoadsInChromiumWithTheBoxesOfItsElements) {
    if (!haveBrowser()) GTEST_SKIP() << "chromium, python3-websocket or python3-pil is not installed";
    ASSERT_TRUE(init_fft());
    TempDir home("app-web-pages");
    ::setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
    FlavourSteps steps(Flavour::kPlugin);
    AppInstance app(&steps);
    steps.bind(&app);
    ASSERT_TRUE(app.start_instance(HostWindow{}));
    ASSERT_NE(app.webUpkeep(), nullptr);
    const uint16_t port = freeWebPort();
    app.core()->config.webRemotePort = port;
    app.core()->config.webEnabled = 1;
    app.updateServers();
    app.serverHooks()->updateServers();
    ASSERT_TRUE(holdsWithin(3000, [&] { return listeningOn(port) >= 0; }));
    ParamList& list = *app.params();

    const std::vector<std::string> lines = run(std::to_string(port) + " 800");
    ASSERT_GT(lines.size(), 10u) << (lines.empty() ? "" : lines[0]);
    std::istringstream start(lines[0]);
    std::string word, seconds, frames, entries, problems;
    start >> word >> seconds >> frames >> entries >> problems;
    EXPECT_EQ(word, "start") << lines[0];
    EXPECT_EQ(frames, "left,white,top,right");
    EXPECT_EQ(problems, "0,0,0,0") << lines[0];
    // The three top pages; the selected one in the selected image and black.
    EXPECT_EQ(entries.substr(0, 14), "10178w,10177w,") << entries;
    EXPECT_NE(entries.find(",10707*b"), std::string::npos) << entries;
    EXPECT_EQ(std::count(entries.begin(), entries.end(), 'b'), 1) << entries;
    EXPECT_EQ(std::count(entries.begin(), entries.end(), '*'), 1) << entries;

    std::map<int32_t, bool> checked;
    int32_t oneColumn = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
        std::istringstream in(lines[i]);
        int32_t page = 0;
        int boxes = -1, flat = -1;
        int64_t width = -1;
        std::string columns;
        in >> word >> page >> boxes >> width >> columns >> flat >> seconds >> problems;
        ASSERT_EQ(word, "page") << lines[i];
        checked[page] = true;
        const Expected x = walk(list, page, true);
        const int64_t w = boxWidth(800, x);
        EXPECT_EQ(boxes, x.boxes) << lines[i];
        // The page reports a width 2 under the computed one: 400 is seen as 398, and the column
        // widths below as 404, 804 and so on.
        EXPECT_EQ(width, w - 2) << lines[i];
        std::string widths;
        for (int n = 1; n <= 8; ++n) {
            if (n > 1) widths += ',';
            widths.append(std::to_string(n * w + 4));
        }
        EXPECT_EQ(columns, widths) << lines[i];
        if (boxes > 0) {
            EXPECT_EQ(flat, 0) << lines[i];
        }
        EXPECT_EQ(problems, "0,0,0,0") << lines[i];
        if (oneColumn == 0 && x.columns == 1 && x.boxes > 0) oneColumn = page;
    }
    // operator[] adds a page that was not seen as false, so a missing top page fails here.
    EXPECT_TRUE(checked[10178] && checked[10177] && checked[10707]);
    // No width: 224 pixels; 1,000 pixels for one column: at most 400.
    ASSERT_NE(oneColumn, 0);
    // A page id as third argument limits the run to that page, so the answer is the start line and
    // one page line.
    for (const auto& [width, expected] : {std::pair{0, 224 - 2}, std::pair{1000, 400 - 2}}) {
        const std::vector<std::string> one =
            run(std::to_string(port) + " " + std::to_string(width) + " " + std::to_string(oneColumn));
        ASSERT_EQ(one.size(), 2u);
        std::istringstream in(one[1]);
        int32_t page = 0;
        int boxes = 0;
        int64_t got = 0;
        in >> word >> page >> boxes >> got;
        EXPECT_EQ(got, expected) << one[1];
    }
    app.shutdown();
}

}  // namespace
}  // namespace brevant
