// Hostile captions and texts on the web pages, in headless Chromium: a
// language file's caption shows as its characters and runs nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "params/params.h"
#include "remote/http_server.h"
#include "tests/params/registry_support.h"
#include "tests/remote/web_test_support.h"
#include "tests/support/temp_dir.h"

namespace brevant {
namespace {

using namespace brevant::testing;

// Runs the check script on the given pages and returns what it prints, line by line. The paths
// reach the shell unquoted, so a space between two of them makes two arguments. Error output is
// merged in, so a Python traceback shows up as extra lines; a pipe that fails to open gives an
// empty result.
std::vector<std::string> textCheck(uint16_t port, const std::string& paths) {
    std::vector<std::string> lines;
    const std::string command =
        "/usr/bin/python3 " TEXT_CHECK_PATH " " + std::to_string(port) + " " + paths + " 2>&1";
    FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr) return lines;
    // A printed line longer than this buffer would come back in pieces and upset the caller's
    // count of lines.
    char line[1 << 16];
    while (std::fgets(line, sizeof line, p) != nullptr) lines.emplace_back(line);
    ::pclose(p);
    return lines;
}

TEST(WebPagesBrowser, AHostileCaptionOfALanguageFileShowsAsTextAndRunsNothing) {
    if (std::system(
            "command -v chromium > /dev/null && /usr/bin/python3 -c 'import websocket' 2> /dev/null") != 0)
        GTEST_SKIP() << "chromium or python3-websocket is not installed";
    const std::string hostile = "</div><script>alert(1)</script>";
    // A long text with quotes, '<', '&' and bytes above 127.
    std::string text;
    while (text.size() < 2000) text += "'\"<&>\xb5\xe9\xff x ";
    TempDir dir("web-pages-language");
    TestCore core;
    core.module = dir.path();
    FnCatalogue cat;
    cat.processing = [&text](ParamList& l, int32_t& p) {
        page(l, p, 10178, 0, "Configuration");
        page(l, p, 10177, 0, "Repair");
        page(l, p, 10707, 0, "Processing");
        page(l, p, 10500, 1, "Dynamics");
        put<PHr>(l, p, 10351, "Dynamics", 1, 1, -1, -1);
        yesNo(l, p, 20, "S", "Dynamics");
        // The text grows by 11 bytes a round and stops at 2002, below the 2100 given here.
        put<PString>(l, p, 9042, 2100, text.c_str(), makeHostNames(), "RDS", "RadioText",
                     makeLabelSet("RadioText|%s"));
        put<PHr>(l, p, 10352, "Dynamics", 0, 1, -1, -1);
    };
    {
        // The caption comes in by way of a real language file: this list exports its captions, the
        // file is edited, and a second list with the same catalogue loads it.
        ParamList english(core, cat);
        ASSERT_TRUE(english.exportLanguage(dir.path().c_str(), nullptr, "Test"));
    }
    std::string file;
    {
        // Binary mode keeps the line ends and high bytes as they are, and the scope closes the
        // file before it is written again.
        std::ifstream in(dir / "Test.bvx", std::ios::binary);
        file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const size_t at = file.find("Dynamics=Dynamics\n");
    ASSERT_NE(at, std::string::npos) << file;
    // 18 is the length of "Dynamics=Dynamics\n". The key to the left of the sign stays, so the
    // loaded list still finds the entry by it.
    file.replace(at, 18, "Dynamics=" + hostile + "\n");
    // The unnamed stream is closed at the end of this statement, so the whole file is on disk
    // before it is loaded.
    std::ofstream(dir / "Test.bvx", std::ios::binary) << file;
    ParamList list(core, cat);
    ASSERT_TRUE(list.loadLanguage(dir.path().c_str(), "Test"));
    HttpServer server(freeWebPort(), nullptr, AffinitySetting{}, default_web_folders(), &list);
    ASSERT_TRUE(holdsWithin(5000, [&] { return server.listening(); }));
    const std::vector<std::string> lines = textCheck(server.port(), "/left/10500 /right/10500,800");
    server.stop();
    // One line is expected for each of the two paths. The check has to end the test on failure,
    // since both lines are indexed below.
    ASSERT_EQ(lines.size(), 2u) << (lines.empty() ? "" : lines[0]);
    // No exception, failed load, error status or dialog; the index entry and
    // both headings show the caption's characters; the boxes of the heading,
    // the switch and the text all stand.
    std::istringstream index(lines[0]), panel(lines[1]);
    std::string problems, shown;
    int boxes = -1;
    // The fields are split at white space; the shown text comes as hex digits, so blanks in a
    // caption cannot break it up.
    index >> problems >> boxes >> shown;
    EXPECT_EQ(problems, "0,0,0,0") << lines[0];
    EXPECT_NE(shown.find(hexOf(hostile)), std::string::npos) << lines[0];
    // This overwrites the values read from the index line, whose number of boxes is not checked.
    panel >> problems >> boxes >> shown;
    EXPECT_EQ(problems, "0,0,0,0") << lines[1];
    EXPECT_EQ(boxes, 3) << lines[1];
    const std::string once = hexOf(hostile);
    size_t count = 0;
    // Each search starts behind the previous match, so a caption is counted once.
    for (size_t i = shown.find(once); i != std::string::npos; i = shown.find(once, i + once.size())) ++count;
    // Both headings and the switch's label.
    EXPECT_EQ(count, 3u) << lines[1];
}

}  // namespace
}  // namespace brevant
