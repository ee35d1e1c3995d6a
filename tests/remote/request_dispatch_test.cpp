// The dispatch table's rows and numbers, and the names the file folders take.
#include "remote/request_dispatch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "remote/builtin_files.h"
#include "remote/web_files.h"
#include "tests/support/temp_dir.h"

namespace brevant {
namespace {

// Rows with a similar beginning pin down which one wins: /bvq alone is the frameset, /bvq/ with a
// name is an edition file, and /bvx falls through to an assignment.
TEST(RequestDispatch, RowsInOrderWithTheirLengthAndNumberRules) {
    using R = WebRoute;
    struct Case {
        std::string path;
        R route;
        // What is left of the path after the matched part, for the routes that carry a name. It is
        // not decoded or folded to lower case.
        std::string name;
        // Numbers are held at the 32-bit limits when too large. A width below zero becomes 0, and
        // a page that is 0 or no number becomes the default page.
        int32_t width, page;
        // Tells an absent page from a given one: /left/ selects nothing, while /left/0 selects the
        // default page.
        bool selects;
    } const cases[] = {
        {"/", R::Frameset, "", 0, 0, false},
        {"/bvq", R::Frameset, "", 0, 0, false},
        {"/bv/", R::Frameset, "", 0, 0, false},
        {"/bv", R::Frameset, "", 0, 0, false},
        {"/bvx", R::Assignment, "bvx", 0, 0, false},
        {"/html/a.css", R::PageFile, "a.css", 0, 0, false},
        {"/bvq/a.js", R::Edition, "a.js", 0, 0, false},
        {"/objects.jsx", R::ObjectsJs, "x", 0, 0, false},
        {"/update12/1,0,0,0,0/", R::Update, "12/1,0,0,0,0/", 0, 0, false},
        {"/left/", R::Index, "", 0, 0, false},
        {"/left/0", R::Index, "0", 0, kDefaultSelectedPage, true},
        {"/left/10500", R::Index, "10500", 0, 10500, true},
        {"/left/x", R::Index, "x", 0, kDefaultSelectedPage, true},
        {"/left/99999999999", R::Index, "99999999999", 0, INT32_MAX, true},
        {"/left/-99999999999", R::Index, "-99999999999", 0, INT32_MIN, true},
        {"/right/", R::Panel, "", 0, 0, false},
        {"/right/10500,800", R::Panel, "10500,800", 800, 10500, true},
        {"/right/10500", R::Panel, "10500", 0, 10500, true},
        {"/right/0,-5", R::Panel, "0,-5", 0, kDefaultSelectedPage, true},
        {"/right/1,99999999999", R::Panel, "1,99999999999", INT32_MAX, 1, true},
        {"/top/,5", R::Top, ",5", 0, 0, false},
        {"/top/,800", R::Top, ",800", 800, 0, false},
        {"/top/,-800", R::Top, ",-800", 0, 0, false},
        {"/image/", R::NotFound, "", 0, 0, false},
        {"/image/x", R::Image, "x", 0, 0, false},
        {"/velmorimages/", R::NotFound, "", 0, 0, false},
        {"/velmorimages/a", R::ImageFile, "a", 0, 0, false},
        {"/favicon.ico", R::NotFound, "", 0, 0, false},
        {"/favicon.icon", R::NotFound, "", 0, 0, false},
        {"/abc", R::Assignment, "abc", 0, 0, false},
        {"", R::NotFound, "", 0, 0, false},
        {"x", R::NotFound, "", 0, 0, false},
        {"/HTML/a.html", R::Assignment, "HTML/a.html", 0, 0, false},
    };
    for (const Case& c : cases) {
        const WebRouteChoice r = choose_web_route(c.path);
        EXPECT_EQ(r.route, c.route) << c.path;
        EXPECT_EQ(std::string(r.name), c.name) << c.path;
        EXPECT_EQ(r.width, c.width) << c.path;
        EXPECT_EQ(r.selectsPage, c.selects) << c.path;
        // The page is compared only when the path selects one. The zeros in the other rows are
        // fillers, not expectations.
        if (c.selects) {
            EXPECT_EQ(r.page, c.page) << c.path;
        }
    }
}

// A name is checked segment by segment between slashes. Empty segments and those starting with a
// dot are refused, which covers the current folder, the parent folder and hidden names alike.
TEST(WebFiles, EverySegmentIsAPlainName) {
    struct Case {
        std::string name;
        // Backslashes, colons and control characters are refused anywhere in the name. Percent
        // signs pass because they are not decoded, so %2e%2e is an ordinary name and not the
        // parent folder.
        bool allowed;
    } const cases[] = {
        {"x.html", true},
        {"Velmor/white.html", true},
        {"a/b/c.js", true},
        {"%2e%2e/x.html", true},  // no decoding: a name that does not exist
        {"", false},
        {"a//b.html", false},
        {"/x.html", false},
        {"a/", false},
        {"./x.html", false},
        {"../x.html", false},
        {"a/../../x.html", false},
        {".hidden.json", false},
        {"a/.git/config.json", false},
        {"..\\x.html", false},
        {"a\\b.html", false},
        {"C:/x.html", false},
        {"a:b.html", false},
        {std::string("a\x01.html"), false},
        {"a\tb.html", false},
    };
    for (const Case& c : cases) EXPECT_EQ(web_name_allowed(c.name), c.allowed) << c.name;
}

// The ending alone decides, and it is compared with case. A null result stands for an ending that
// is not served.
TEST(WebFiles, ContentTypesByEnding) {
    EXPECT_STREQ(web_content_type("a.html"), "text/html; charset=ISO-8859-1");
    EXPECT_STREQ(web_content_type("a.less"), "text/css; charset=ISO-8859-1");
    EXPECT_STREQ(web_content_type("a.css"), "text/css");
    EXPECT_STREQ(web_content_type("a.woff2"), "application/font-woff2");
    EXPECT_STREQ(web_content_type("a.jpeg"), "image/jpeg");
    EXPECT_EQ(web_content_type("a.txt"), nullptr);
    EXPECT_EQ(web_content_type("a.HTML"), nullptr);
    // The whole name is html, but without a dot it has no ending.
    EXPECT_EQ(web_content_type("html"), nullptr);
}

TEST(BuiltinFiles, TheTableInOrderInOneBlock) {
    ASSERT_EQ(kBuiltinWebFileCount, 30u);
    // The offset the next entry must have. Adding each size proves that the files lie in the block
    // without gaps or overlaps, in table order.
    size_t at = 0;
    for (size_t i = 0; i < kBuiltinWebFileCount; ++i) {
        EXPECT_EQ(kBuiltinWebFiles[i].offset, at) << kBuiltinWebFiles[i].name;
        at += kBuiltinWebFiles[i].size;
    }
    EXPECT_STREQ(kBuiltinWebFiles[3].name, "web__s.gif");
    EXPECT_EQ(kBuiltinWebFiles[3].size, 43u);
    EXPECT_EQ(find_builtin_web_file("web__button_L.png"), nullptr);
    // Must be an ASSERT, because the result is dereferenced in the next statement.
    ASSERT_NE(find_builtin_web_file("web__widget_on.png"), nullptr);
    // Starts at the second byte: a PNG file opens with one byte that is not text, followed by
    // these three letters.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(
                              builtin_web_bytes(*find_builtin_web_file("web__widget_on.png"))) +
                              1,
                          3),
              "PNG");
}

// A switch row's caption lies over the stretched middle of its picture: the
// state shows only in the ends (the lamp left, the knob right), so the
// middle is the same picture on and off.
TEST(BuiltinFiles, ASwitchShowsItsStateOnlyOutsideTheCaption) {
    // A missing file gives an empty string. Two missing files would compare as equal, so the
    // lookup itself has to report the failure.
    const auto bytes = [](const std::string& name) {
        const BuiltinWebFile* f = find_builtin_web_file(name.c_str());
        EXPECT_NE(f, nullptr) << name;
        return f == nullptr ? std::string()
                            : std::string(reinterpret_cast<const char*>(builtin_web_bytes(*f)), f->size);
    };
    for (const char* disabled : {"", "-disabled"}) {
        // Puts the name together from its parts: on, -disabled and M give
        // web__widget_on-disabled_M.png.
        const auto part = [&](const char* state, const char* end) {
            return bytes(std::string("web__widget_") + state + disabled + "_" + end + ".png");
        };
        EXPECT_EQ(part("on", "M"), part("off", "M")) << disabled;
        EXPECT_NE(part("on", "R"), part("off", "R")) << disabled;
        EXPECT_NE(part("on", "L"), part("off", "L")) << disabled;
    }
}

// Returns what the command printed, with a marker added when it ended with an error. One string
// comparison thus checks both output and exit status.
std::string run(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, p) != nullptr) out += buffer;
        if (::pclose(p) != 0) out += "(failed)";
    }
    return out;
}

TEST(BuiltinFiles, PillowOpensEveryImageAtItsSizeAndPngcheckPassesThem) {
    // The commands are chained, so ok is printed only when the Python module and the tool are both
    // present. Otherwise the test is skipped, not failed.
    if (run("/usr/bin/python3 -c 'import PIL' 2>/dev/null && command -v pngcheck >/dev/null && echo ok") !=
        "ok\n")
        GTEST_SKIP() << "needs python3-pil and pngcheck";
    const std::string wide[] = {"", "-disabled"};
    struct Size {
        std::string name;
        int w, h;
    };
    std::vector<Size> sizes = {
        {"web__bg_container.png", 50, 50},
        {"web__bg_containerHeader.png", 18, 19},
        {"web__bg_small.png", 2, 2},
        {"web__s.gif", 1, 1},
        {"web__sliderback.png", 21, 21},
        {"web__sliderback-disabled.png", 60, 60},
        {"web__sliderbar.png", 60, 60},
        {"web__sliderbar-disabled.png", 60, 60},
        {"web__widget_panel2.png", 48, 48},
        {"web__subselection_headerselected.png", 21, 21},
        {"web__subselection_headernotselected.png", 21, 21},
    };
    // Adds four names for each of the four combinations of state and suffix, 16 in all. The pieces
    // make up the whole picture: 5 + 103 + 42 is its width of 150.
    for (const char* state : {"off", "on"})
        for (const std::string& d : wide) {
            const std::string base = std::string("web__widget_") + state + d;
            sizes.push_back({base + ".png", 150, 54});
            sizes.push_back({base + "_L.png", 5, 54});
            sizes.push_back({base + "_M.png", 103, 54});
            sizes.push_back({base + "_R.png", 42, 54});
        }
    // The images come before the three scripts.
    ASSERT_EQ(sizes.size() + 3, kBuiltinWebFileCount);
    testing::TempDir dir("web-images");
    std::string expected, pngs;
    for (const Size& s : sizes) {
        const BuiltinWebFile* f = find_builtin_web_file(s.name);
        ASSERT_NE(f, nullptr) << s.name;
        // The temporary stream closes at the end of the statement, so the file is complete before
        // another program reads it.
        std::ofstream(dir / s.name, std::ios::binary)
            .write(reinterpret_cast<const char*>(builtin_web_bytes(*f)),
                   static_cast<std::streamsize>(f->size));
        // Written in the form the script prints, name, width and height, so both outputs can be
        // compared as whole text.
        expected += s.name + " " + std::to_string(s.w) + " " + std::to_string(s.h) + "\n";
        // Picks the PNG files by their last letter. The GIF ends in f and is left out, since
        // pngcheck does not read that format.
        if (s.name.back() == 'g') pngs += " '" + (dir / s.name) + "'";
    }
    // Opening an image with Pillow reads little more than its header. The load call decodes the
    // pixels, so damaged picture data fails as well. The first argument is the folder and the rest
    // are file names.
    std::string script =
        "import sys, PIL.Image\nfor n in sys.argv[2:]:\n    i = PIL.Image.open(sys.argv[1] + '/' + n)\n"
        "    i.load()\n    print(n, i.size[0], i.size[1])\n";
    std::ofstream(dir / "sizes.py") << script;
    std::string names;
    for (const Size& s : sizes) names += " " + s.name;
    // The names are passed in the order in which the expected lines were collected, because the
    // comparison depends on it.
    EXPECT_EQ(run("/usr/bin/python3 '" + (dir / "sizes.py") + "' '" + dir.path() + "'" + names), expected);
    // In quiet mode pngcheck prints nothing for good files, so the expected output is empty. An
    // error exit would add the marker from run().
    EXPECT_EQ(run("pngcheck -q" + pngs), "");
}

}  // namespace
}  // namespace brevant
