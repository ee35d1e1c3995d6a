// The browser scripts among the built-in files: served under "/image/" with
// the script type, our two accepted by node, jQuery Debian's file unchanged.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "remote/builtin_files.h"
#include "remote/request_dispatch.h"
#include "remote/request_head.h"
#include "tests/remote/web_test_support.h"

namespace brevant {
namespace {

using namespace brevant::testing;

// Holds the full header up to and including the blank line. sizeof also counts the terminator, so
// the tests cut the body at sizeof minus 1.
constexpr char kScriptHeader[] =
    "HTTP/1.0 200 OK\r\nContent-Type: application/javascript; charset=ISO-8859-1\r\nCache-Control: "
    "max-age=3600\r\n\r\n";

// Header and body of "/image/NAME" as the dispatcher answers it.
std::string served(const std::string& name) {
    const std::string request = "GET /image/" + name + " HTTP/1.0\r\n\r\n";
    WebDispatchState state;
    WebReply reply;
    dispatch_web_request(parse_request_head(request), false, state, reply);
    // The header text comes first, then the file's bytes when the reply points to any, giving one
    // string in the order a client would receive it.
    std::string out = reply.text;
    if (reply.data != nullptr) out.append(reinterpret_cast<const char*>(reply.data), reply.dataSize);
    return out;
}

std::string fileBytes(const char* path) {
    // Binary mode and the raw buffer iterators keep every byte, line ends included. A file that
    // cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(BuiltinScripts, TheTableEndsWithTheThreeScriptsInItsOrder) {
    // An assertion rather than an expectation, since the fixed indexes below are valid only for a
    // table of this size.
    ASSERT_EQ(kBuiltinWebFileCount, 30u);
    EXPECT_STREQ(kBuiltinWebFiles[27].name, "velmor.js");
    EXPECT_STREQ(kBuiltinWebFiles[28].name, "main.js");
    EXPECT_STREQ(kBuiltinWebFiles[29].name, "jquery-1.8.3.min.js");
    for (size_t i = 1; i < kBuiltinWebFileCount; ++i)
        EXPECT_EQ(kBuiltinWebFiles[i].offset, kBuiltinWebFiles[i - 1].offset + kBuiltinWebFiles[i - 1].size);
}

TEST(BuiltinScripts, OurScriptsAreServedAsTheyStandAndNodeAcceptsThem) {
    const struct {
        const char* name;
        const char* source;
    } scripts[] = {{"velmor.js", VELMOR_JS_PATH}, {"main.js", MAIN_JS_PATH}};
    for (const auto& s : scripts) {
        const std::string reply = served(s.name);
        // Stops here on a wrong header, because substr throws when the reply is shorter than the
        // offset it is given.
        ASSERT_EQ(reply.rfind(kScriptHeader, 0), 0u) << s.name;
        const std::string body = reply.substr(sizeof kScriptHeader - 1);
        EXPECT_EQ(body, fileBytes(s.source)) << s.name;
        if (haveNode()) {
            EXPECT_TRUE(nodeChecks(body)) << s.name;
        }
    }
    // The skip comes after the loop, so both scripts are compared with their sources even where
    // node is absent.
    if (!haveNode()) GTEST_SKIP() << "node is not installed";
}

TEST(BuiltinScripts, JqueryIsDebiansMaintainedFileByteForByte) {
    const std::string reply = served("jquery-1.8.3.min.js");
    ASSERT_EQ(reply.rfind(kScriptHeader, 0), 0u);
    const std::string debian = fileBytes(JQUERY_PATH);
    // A missing file would read as empty and could match an empty body, so its size is checked
    // before the comparison.
    ASSERT_GT(debian.size(), 50000u);
    EXPECT_EQ(reply.substr(sizeof kScriptHeader - 1), debian);
    // Not the old release with the published advisories.
    EXPECT_EQ(debian.find("jQuery v1.8.3"), std::string::npos);
}

}  // namespace
}  // namespace brevant
