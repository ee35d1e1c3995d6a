// The dispatch table's rows and numbers, and the names the file folders take.
#include "remote/request_dispatch.h"

#include <gtest/gtest.h>

#include <string>

#include "remote/builtin_files.h"
#include "remote/web_files.h"

namespace brevant {
namespace {

TEST(RequestDispatch, RowsInOrderWithTheirLengthAndNumberRules) {
    using R = WebRoute;
    struct Case {
        std::string path;
        R route;
        std::string name;
        int32_t width, page;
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
        if (c.selects) {
            EXPECT_EQ(r.page, c.page) << c.path;
        }
    }
}

TEST(WebFiles, EverySegmentIsAPlainName) {
    struct Case {
        std::string name;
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

TEST(WebFiles, ContentTypesByEnding) {
    EXPECT_STREQ(web_content_type("a.html"), "text/html; charset=ISO-8859-1");
    EXPECT_STREQ(web_content_type("a.less"), "text/css; charset=ISO-8859-1");
    EXPECT_STREQ(web_content_type("a.css"), "text/css");
    EXPECT_STREQ(web_content_type("a.woff2"), "application/font-woff2");
    EXPECT_STREQ(web_content_type("a.jpeg"), "image/jpeg");
    EXPECT_EQ(web_content_type("a.txt"), nullptr);
    EXPECT_EQ(web_content_type("a.HTML"), nullptr);
    EXPECT_EQ(web_content_type("html"), nullptr);
}

TEST(BuiltinFiles, TheTableInOrderInOneBlock) {
    ASSERT_EQ(kBuiltinWebFileCount, 27u);
    size_t at = 0;
    for (size_t i = 0; i < kBuiltinWebFileCount; ++i) {
        EXPECT_EQ(kBuiltinWebFiles[i].offset, at) << kBuiltinWebFiles[i].name;
        at += kBuiltinWebFiles[i].size;
    }
    EXPECT_STREQ(kBuiltinWebFiles[3].name, "web__s.gif");
    EXPECT_EQ(kBuiltinWebFiles[3].size, 43u);
    EXPECT_EQ(find_builtin_web_file("web__button_L.png"), nullptr);
    ASSERT_NE(find_builtin_web_file("web__widget_on.png"), nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(
                              builtin_web_bytes(*find_builtin_web_file("web__widget_on.png"))) +
                              1,
                          3),
              "PNG");
}

}  // namespace
}  // namespace brevant
