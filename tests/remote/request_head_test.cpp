// Request heads: their end, method and path, body and the judgement of
// where a browser request comes from.
#include "remote/request_head.h"

#include <gtest/gtest.h>

#include <string>

namespace brevant {
namespace {

// The result is the offset just past the blank line, or 0 while that line has not arrived. In the
// second case 14 + 2 + 7 + 2 + 2 bytes make 27, so the body behind it is not counted. Bare line
// feeds end a head as well, and the shortest complete one gives 2, so 0 cannot be mistaken for a
// found end.
TEST(RequestHead, EndsAtTheBlankLine) {
    struct Case {
        std::string text;
        size_t end;
    } const cases[] = {
        {"GET / HTTP/1.0\r\n\r\n", 18},
        {"GET / HTTP/1.0\r\nHost: x\r\n\r\nbody", 27},
        {"GET / HTTP/1.0\nHost: x\n\n", 24},
        {"GET / HTTP/1.0\r\nHost: x\r\n", 0},
        {"GET /", 0},
        {"\n\n", 2},
    };
    for (const Case& c : cases) EXPECT_EQ(request_head_end(c.text.data(), c.text.size()), c.end) << c.text;
    // Found when the blank line is split across two reads.
    const std::string split = "GET / HTTP/1.0\r\n\r\n";
    // The first 16 bytes end with the line break of the request line and the last two hold the
    // blank line. A search that looked at nothing before offset 16 would see a single line break
    // there and miss the end at 18.
    EXPECT_EQ(request_head_end(split.data(), split.size(), 16), 18u);
}

// The method matches in either case but must be followed by a space or tab, so "GETS" and "GET/"
// give None. A run of blanks before the path is skipped and the next blank or line end closes it:
// "/a\tb" yields "/a". The HTTP version may be missing, and with None the path stays empty.
TEST(RequestHead, MethodAndPath) {
    struct Case {
        std::string text;
        RequestMethod method;
        std::string path;
    } const cases[] = {
        {"GET / HTTP/1.1\r\n\r\n", RequestMethod::Get, "/"},
        {"get /x HTTP/1.0\r\n\r\n", RequestMethod::Get, "/x"},
        {"GET\t/tab HTTP/1.0\r\n\r\n", RequestMethod::Get, "/tab"},
        {"POST  \t/update HTTP/1.1\r\n\r\n", RequestMethod::Post, "/update"},
        {"pOsT /a\r\n\r\n", RequestMethod::Post, "/a"},
        {"GET /a\tb\r\n\r\n", RequestMethod::Get, "/a"},
        {"GET \r\n\r\n", RequestMethod::Get, ""},
        {"HEAD / HTTP/1.0\r\n\r\n", RequestMethod::None, ""},
        {"PUT / HTTP/1.0\r\n\r\n", RequestMethod::None, ""},
        {"GE", RequestMethod::None, ""},
        {"GET/ HTTP/1.0\r\n\r\n", RequestMethod::None, ""},
        {"GETS / HTTP/1.0\r\n\r\n", RequestMethod::None, ""},
    };
    for (const Case& c : cases) {
        const RequestHead h = parse_request_head(c.text);
        EXPECT_EQ(h.method, c.method) << c.text;
        EXPECT_EQ(std::string(h.path), c.path) << c.text;
    }
}

// The limit itself is accepted: 65536 is read, 65537 is not. Repeated lengths pass if they agree
// (10 and 10) and fail if they differ (10 and 11).
TEST(RequestHead, BodiesUpTo64KBAreReadLargerOrUnboundedOnesAreNot) {
    struct Case {
        const char* headers;
        // 0 means there is no body to wait for, -1 that the body is not to be read.
        int64_t read;
    } const cases[] = {
        {"", 0},
        {"Content-Length: 1024\r\n", 1024},
        {"content-length:65536\r\n", 65536},
        {"Content-Length: 65537\r\n", -1},
        {"Content-Length: 99999999999\r\n", -1},
        {"Content-Length: 999999999999999999999999\r\n", -1},  // saturated
        {"Content-Length: -5\r\n", -1},
        {"Content-Length: 12x\r\n", -1},
        {"Content-Length: 10\r\nContent-Length: 11\r\n", -1},
        {"Content-Length: 10\r\nContent-Length: 10\r\n", 10},
        {"Transfer-Encoding: chunked\r\n", -1},
    };
    for (const Case& c : cases) {
        // The header strings bring their own line ends, so the last "\r\n" is the blank line that
        // closes the head.
        const std::string text = std::string("POST /update HTTP/1.1\r\n") + c.headers + "\r\n";
        EXPECT_EQ(request_body_to_read(parse_request_head(text)), c.read) << c.headers;
    }
}

TEST(RequestHead, BrowserRequestsUnderAnotherNameAreRefusedFromAnotherSiteFlagged) {
    using J = RequestJudgement;
    struct Case {
        const char* headers;
        J judgement;
    } const cases[] = {
        {"", J::Plain},
        {"Host: 127.0.0.1:8080\r\n", J::Plain},
        {"Host: rebind.example:8080\r\n", J::Plain},  // no browser: curl, scripts
        {"Host: 127.0.0.1:8080\r\nSec-Fetch-Site: same-origin\r\n", J::Plain},
        {"Host: 127.0.0.1:8080\r\nSec-Fetch-Site: none\r\n", J::Plain},
        {"Host: localhost:8080\r\nSec-Fetch-Site: same-origin\r\nOrigin: http://localhost:8080\r\n",
         J::Plain},
        {"Host: LocalHost\r\nOrigin: http://localhost\r\n", J::Plain},
        {"Host: studio-pc:8080\r\nSec-Fetch-Site: same-origin\r\n", J::Plain},  // this machine
        {"Host: [::1]:8080\r\nOrigin: http://[::1]:8080\r\n", J::Plain},
        {"Host: 127.0.0.1:8080\r\nSec-Fetch-Site: cross-site\r\n", J::Flagged},
        {"Host: 127.0.0.1:8080\r\nSec-Fetch-Site: same-site\r\n", J::Flagged},
        {"Host: 127.0.0.1:8080\r\nOrigin: http://127.0.0.1:8081\r\n", J::Flagged},
        {"Host: 127.0.0.1:8080\r\nOrigin: http://evil.example\r\n", J::Flagged},
        {"Host: 127.0.0.1\r\nOrigin: http://127.0.0.1:80\r\n", J::Plain},
        {"Host: 127.0.0.1:8080\r\nOrigin: null\r\n", J::Flagged},
        {"Host: 127.0.0.1:8080\r\nOrigin: https://127.0.0.1:8080\r\n", J::Flagged},
        {"Host: rebind.example:8080\r\nSec-Fetch-Site: same-origin\r\n", J::Refused},
        {"Host: rebind.example\r\nOrigin: http://rebind.example\r\n", J::Refused},
        {"Sec-Fetch-Site: same-origin\r\n", J::Refused},  // no Host
        {"Host: 127.0.0.1:99999\r\nSec-Fetch-Site: same-origin\r\n", J::Refused},
        {"Host: 127.0.0.1.evil.example\r\nSec-Fetch-Site: none\r\n", J::Refused},
        {"Host: localhost.\r\nSec-Fetch-Site: none\r\n", J::Refused},
        {"Host: 127.0.0.1\r\nHost: rebind.example\r\nSec-Fetch-Site: same-origin\r\n", J::Refused},
    };
    for (const Case& c : cases) {
        const std::string text = std::string("GET /237=1 HTTP/1.1\r\n") + c.headers + "\r\n";
        // The second argument is the machine's own name; it is what lets "Host: studio-pc:8080"
        // pass beside localhost and the loopback addresses.
        EXPECT_EQ(judge_request(parse_request_head(text), "studio-pc"), c.judgement) << c.headers;
    }
}

}  // namespace
}  // namespace brevant
