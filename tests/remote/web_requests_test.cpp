// Requests through a live server over loopback: the dispatch rows against
// exact reply bytes, the page and image folders against traversal, the
// refusal page, heads read whole, bodies, the request mutex.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "remote/builtin_files.h"
#include "remote/http_server.h"
#include "remote/web_pages.h"
#include "tests/remote/web_test_support.h"
#include "tests/support/temp_dir.h"

namespace brevant {
namespace {

using namespace brevant::testing;

// Starts an HttpServer on a loopback port for each test, sends it raw request text and compares
// the bytes that come back. The fixture lays out a page folder, an image folder and an outside
// folder, then waits until the server listens. Simple requests go through get(); tests that care
// about timing, split writes or the close itself use webConnect, sendText and readUntilClosed. The
// server runs in the test's own process, so tests can also hold its request mutex, read its
// selected page and count its busy workers.
const std::string kHtml = "text/html; charset=ISO-8859-1";

// Every expected head built here passes true; the frameset page is the one reply compared with a
// head built with false.
std::string header(const std::string& type) {
    return reply_header(type.c_str(), true);
}

// The length comes from the table entry, so zero bytes inside an image survive the copy. An
// unknown name gives "(none)", which fails the comparison instead of dereferencing null.
std::string builtin(const char* name) {
    const BuiltinWebFile* f = find_builtin_web_file(name);
    return f ? std::string(reinterpret_cast<const char*>(builtin_web_bytes(*f)), f->size) : "(none)";
}

// The stream is a temporary that closes at the end of the statement, so the text is on disk before
// the server is asked for it. Binary mode keeps the bytes exact.
void write(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

struct Served : ::testing::Test {
    void SetUp() override {
        write(dir / "data/html/index.html", "<p>index</p>");
        write(dir / "data/html/t.html", "<p>t</p>");
        write(dir / "data/html/Velmor/a.js", "var a;");
        write(dir / "data/html/a/b.css", "b{}");
        write(dir / "data/images/k.png", "PNGDATA");
        // These two sit outside both served folders. Their contents are distinctive, so a reply
        // that followed link.html or out would show SECRET or OUTSIDE.
        write(dir / "outside/secret.json", "SECRET");
        write(dir / "outside/x.html", "OUTSIDE");
        ::symlink((dir / "outside/x.html").c_str(), (dir / "data/html/link.html").c_str());
        ::symlink((dir / "outside").c_str(), (dir / "data/html/out").c_str());
        ::mkfifo((dir / "data/html/fifo.html").c_str(), 0600);
        // A folder whose name ends in .html has an allowed ending, yet there is no file content to
        // send.
        std::filesystem::create_directories(dir / "data/html/x.html");
        port = freeWebPort();
        server = std::make_unique<HttpServer>(port, nullptr, AffinitySetting{},
                                              WebFolders{dir / "data/html", dir / "data/images"});
        // Tests that call webConnect directly get -1 at once when nobody listens, since only
        // webConnectWithin retries. Waiting here keeps them from racing the server's start.
        ASSERT_TRUE(holdsWithin(3000, [this] { return server->listening(); }));
    }
    // Returns after 3 s even if the server never closes, so a matching text alone does not prove
    // the close. Tests that need that proof pass a closed flag to readUntilClosed.
    std::string get(const std::string& path) { return webRequest(port, "GET " + path + " HTTP/1.0\r\n\r\n"); }
    // Declared before the server, so it is destroyed after it and the served folders outlive the
    // server.
    TempDir dir{"web-requests"};
    uint16_t port = 0;
    std::unique_ptr<HttpServer> server;
};

// Refused endings and absent files are told apart: t.txt and T.HTML get the no-access reply, so
// endings match by case, while missing.html gets a normal head with nothing after it.
TEST_F(Served, EveryRowAnswersWithItsExactBytes) {
    const std::string notFound = kHttpNotFoundReply, noAccess = kHttpNoAccessReply;
    WebReply frameset;
    write_frameset_page(frameset);
    const std::string root = reply_header(kHtml.c_str(), false) + frameset.text;
    struct Case {
        std::string path, reply;
    } const cases[] = {
        {"/", root},
        {"/bvq", root},
        {"/html/", header(kHtml) + "<p>index</p>"},
        {"/html/t.html", header(kHtml) + "<p>t</p>"},
        {"/html/a/b.css", header("text/css") + "b{}"},
        {"/html/Velmor/a.js", header("application/javascript; charset=ISO-8859-1") + "var a;"},
        {"/html/Velmor/white.html", header(kHtml) + kWhitePage},
        {"/html/missing.html", header(kHtml)},
        {"/html/t.txt", noAccess},
        {"/html/T.HTML", noAccess},
        {"/bvq/", kHttpEditionReply},
        {"/bvq/a.css", kHttpEditionReply},
        {"/bvq/a.txt", noAccess},
        {"/objects.js", notFound},
        {"/update", notFound},
        // No parameter list: no index and no panels.
        {"/left/0", notFound},
        {"/right/10500,800", notFound},
        {"/top/,800", notFound},
        {"/image/", notFound},
        {"/image/web__s.gif", header("image/gif") + builtin("web__s.gif")},
        {"/image/web__widget_on.png", header("image/png") + builtin("web__widget_on.png")},
        {"/image/web__button_L.png", header("image/png")},
        {"/image/velmor.js", header("application/javascript; charset=ISO-8859-1") + builtin("velmor.js")},
        {"/image/x.txt", ""},
        {"/velmorimages/", notFound},
        {"/velmorimages/k.png", header("image/png") + "PNGDATA"},
        {"/velmorimages/none.png", header("image/png")},
        {"/velmorimages/../data/html/t.html", noAccess},
        {"/favicon.ico", notFound},
        {"/237=1", notFound},  // the assignments come with their parser
    };
    // The rows share one server and run in order, so what one request changes is still there for
    // the next.
    for (const Case& c : cases) EXPECT_EQ(get(c.path), c.reply) << c.path;
    // /right/10500,800 was answered with not found, but its number was still taken as the selected
    // page. The later rows, among them /top/,800 with no number, left it alone.
    EXPECT_EQ(server->selectedPage(), 10500);
}

TEST_F(Served, NoByteOfAnOutsideFileAndNoWorkerHeld) {
    // The working folder holds files with allowed endings.
    const std::string cwd = std::filesystem::current_path();
    // The working folder belongs to the whole process, server included. A name looked up against
    // it instead of the page folder would find t2.html and send CWD.
    std::filesystem::current_path(dir / "outside");
    write(dir / "outside/t2.html", "CWD");
    const std::string noAccess = kHttpNoAccessReply, headerOnly = header(kHtml);
    // Two outcomes are expected: the no-access reply when the path's text is refused, and a bare
    // head when the text is accepted but no file inside the folder can be sent.
    struct Case {
        std::string path, reply;
    } const cases[] = {
        {"/html/../x.html", noAccess},
        {"/html/a/../../x.html", noAccess},
        {"/html/..\\x.html", noAccess},
        {"/html/C:/x.html", noAccess},
        {"/html//etc/passwd.html", noAccess},
        {"/html/.hidden.json", noAccess},
        {"/html/%2e%2e/x.html", headerOnly},
        {"/html/link.html", headerOnly},   // a link to a file outside
        {"/html/out/x.html", headerOnly},  // a link to a folder outside
        {"/html/out/secret.json", header("application/json")},
        {"/html/fifo.html", headerOnly},  // no writer: would block a reader
        {"/html/x.html", headerOnly},     // a folder
        {"/html/secret.json", header("application/json")},
        {"/html/t2.html", headerOnly},
    };
    for (const Case& c : cases) {
        const auto start = Clock::now();
        EXPECT_EQ(get(c.path), c.reply) << c.path;
        // A worker stuck opening the fifo would leave get() waiting for its full 3 s.
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000)) << c.path;
    }
    // Reached even after a failed row, because EXPECT does not leave the test; an ASSERT in the
    // loop could leave later tests in the wrong folder.
    std::filesystem::current_path(cwd);
    // A worker counts itself free just after its reply's close.
    EXPECT_TRUE(holdsWithin(1000, [this] { return server->busyWorkers() == 0; })) << server->busyWorkers();
    // A 15 KB path climbing out.
    std::string deep = "/html/";
    while (deep.size() < 10000) deep += "x/";
    while (deep.size() < 15000) deep += "../";
    // The loops stop at 10,000 and then 15,001 characters, so a long path must get the same
    // refusal as a short one with ../ in it.
    EXPECT_EQ(get(deep + "x.html"), noAccess);
}

TEST_F(Served, MethodsAndHeadsAreReadWhole) {
    struct Case {
        const char* name;
        // A std::string with an explicit length, because a plain literal would end at the first
        // NUL: the row with a NUL in its path is 30 bytes, counting that NUL.
        std::string sent, reply;
    } const cases[] = {
        {"HTTP/1.1", "GET /html/t.html HTTP/1.1\r\nHost: localhost\r\n\r\n", header(kHtml) + "<p>t</p>"},
        {"lower case", "get /html/t.html HTTP/1.0\r\n\r\n", header(kHtml) + "<p>t</p>"},
        {"a tab", "GET\t/html/t.html HTTP/1.0\r\n\r\n", header(kHtml) + "<p>t</p>"},
        {"HEAD", "HEAD /html/t.html HTTP/1.0\r\n\r\n", ""},
        {"PUT", "PUT /html/t.html HTTP/1.0\r\n\r\n", ""},
        {"GE", "GE\r\n\r\n", ""},
        {"a NUL", std::string("GET /html/t.html\0 HTTP/1.0\r\n\r\n", 30), ""},
        {"a POST with 1 KB",
         "POST /html/t.html HTTP/1.0\r\nContent-Length: 1024\r\n\r\n" + std::string(1024, 'b'),
         header(kHtml) + "<p>t</p>"},
        {"a POST with a NUL in its body",
         "POST /html/t.html HTTP/1.0\r\nContent-Length: 3\r\n\r\n" + std::string("a\0b", 3),
         header(kHtml) + "<p>t</p>"},
        {"rebinding",
         "GET /html/t.html HTTP/1.1\r\nHost: rebind.example:80\r\nSec-Fetch-Site: same-origin\r\n\r\n",
         kHttpNoAccessReply},
        {"cross-site", "GET /html/t.html HTTP/1.1\r\nHost: 127.0.0.1\r\nSec-Fetch-Site: cross-site\r\n\r\n",
         header(kHtml) + "<p>t</p>"},
    };
    for (const Case& c : cases) {
        const int fd = webConnect(port);
        ASSERT_GE(fd, 0);
        sendText(fd, c.sent);
        bool closed = false;
        EXPECT_EQ(readUntilClosed(fd, 3000, &closed), c.reply) << c.name;
        // A timeout and a close without a reply both read as empty text; only this flag separates
        // them.
        EXPECT_TRUE(closed) << c.name;
        ::close(fd);
    }
    // A path split over two writes 200 ms apart.
    const int fd = webConnect(port);
    // The first part ends inside the file name, without a line end. Parsing it at once would look
    // for "/html/t.", so the server has to keep it and join the rest.
    sendText(fd, "GET /html/t.");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    sendText(fd, "html HTTP/1.0\r\n\r\n");
    EXPECT_EQ(readUntilClosed(fd, 3000), header(kHtml) + "<p>t</p>");
    ::close(fd);
    // A body is read before the reply and the close (a close with unread
    // bytes resets the connection, and the client can lose its reply).
    const int post = webConnect(port);
    sendText(post, "POST /html/t.html HTTP/1.0\r\nContent-Length: 2048\r\n\r\n" + std::string(1024, 'b'));
    // Only 1024 of the announced 2048 bytes have gone out, so no reply may come yet. The second
    // half completes the body and releases it.
    EXPECT_EQ(readUntilClosed(post, 200), "");
    sendText(post, std::string(1024, 'b'));
    EXPECT_EQ(readUntilClosed(post, 3000), header(kHtml) + "<p>t</p>");
    ::close(post);
}

TEST_F(Served, LargeOrUnboundedBodiesGetTheReplyAndTheClose) {
    // The first length does not fit in 32 bits, the second is 10 MiB. Both clients send just 1024
    // bytes and then wait.
    for (const std::string announced : {"99999999999", "10485760"}) {
        const int fd = webConnect(port);
        ASSERT_GE(fd, 0);
        sendText(fd, "POST /html/t.html HTTP/1.0\r\nContent-Length: " + announced + "\r\n\r\n" +
                         std::string(1024, 'b'));
        bool closed = false;
        const auto start = Clock::now();
        const std::string reply = readUntilClosed(fd, 6000, &closed);
        EXPECT_TRUE(closed) << announced;
        // The close may reset the connection and cost the client its reply, so none is accepted as
        // well as the whole one. A partial reply fails.
        EXPECT_TRUE(reply.empty() || reply == header(kHtml) + "<p>t</p>") << announced << ": " << reply;
        // The read would allow 6 s, so this bound is what shows that the server does not wait for
        // the announced body.
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000)) << announced;
        ::close(fd);
    }
    EXPECT_TRUE(holdsWithin(1000, [this] { return server->busyWorkers() == 0; }));
}

TEST_F(Served, ARefusedClientGetsTheRefusalPageWithItsAddress) {
    const std::string page =
        "HTTP/1.0 403 FORBIDDEN\r\nContent-Type: text/html; charset=ISO-8859-1\r\nCache-Control: no-cache, "
        "no-store, must-revalidate\r\nPragma: no-cache\r\nExpires: "
        "0\r\n\r\n<HTML><TITLE>Error</TITLE><BODY><H1>Access "
        "denied.</H1>Your IP address is not whitelisted. Please add your IP address using the following "
        "format(comma or space separated for multiple entries):<BR/><BR/><TT>127.0.0.1</TT> Only from "
        "localhost<BR/><TT>192.168.100.127</TT> A specific address<BR/><TT>172.22.16.0/24</TT> "
        "Subnet(anything "
        "that starts with 172.22.16.)<BR/> <TT>172.22.16/24</TT> Alternative notation<BR/><TT>127.0.0.1 "
        "192.168/16 203.0.113.7</TT> Example of a complete whitelist.<BR/><BR/><b>Your IP address is: "
        "127.0.0.2</b><BR/></BODY></HTML>\r\n\r\n";
    for (const std::string& asked : {std::string("GET /html/t.html HTTP/1.0\r\n\r\n"),
                                     std::string("HEAD / HTTP/1.0\r\n\r\n"), std::string("xyz\r\n\r\n")})
        EXPECT_EQ(webRequest(port, asked, "127.0.0.2"), page) << asked;
}

TEST_F(Served, AHeldMutexGivesServerBusyAndNeverRunsBesideItsHolder) {
    // Stays in scope to the end of the test, so the request cannot get the mutex late and run
    // after all.
    const auto held = server->holdRequestMutex();
    const auto start = Clock::now();
    EXPECT_EQ(get("/left/42"), kHttpBusyReply);
    const auto took = Clock::now() - start;
    EXPECT_LT(took, std::chrono::milliseconds(1300));  // the 1 s wait, and a loaded machine's delay
    // The lower bound shows that the request waited for the mutex and was not turned away at once.
    EXPECT_GE(took, std::chrono::milliseconds(900));
    EXPECT_EQ(server->selectedPage(), kDefaultSelectedPage);
}

TEST_F(Served, AClientThatDoesNotReadHoldsNoOtherRequest) {
    write(dir / "data/html/big.html", std::string(8 << 20, 'z'));
    const int slow = webConnect(port);
    sendText(slow, "GET /html/big.html HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(holdsWithin(2000, [this] { return server->busyWorkers() == 1; }));
    // The worker counts as busy before it has necessarily begun to send; the pause gives it time
    // to fill the socket buffers and stall.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The stream stalls outside the mutex: the next request is served at once.
    const auto start = Clock::now();
    EXPECT_EQ(get("/html/t.html"), header(kHtml) + "<p>t</p>");
    // Held, it would wait for the stream's 10 s deadline.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
    // The second worker may still be counted for a moment, hence the wait. One remaining shows
    // that the big reply was still in progress while the small one was served.
    EXPECT_TRUE(holdsWithin(1000, [this] { return server->busyWorkers() == 1; })) << server->busyWorkers();
    ::close(slow);
}

TEST_F(Served, AFortyKilobyteHeadBesideAGoodClient) {
    const int big = webConnect(port);
    // No blank line follows, so this head never ends. The server may close during the send;
    // sendText then returns false instead of raising SIGPIPE.
    sendText(big, "GET /html/t.html HTTP/1.0\r\nX: " + std::string(40 * 1024, 'a'));
    const auto start = Clock::now();
    EXPECT_EQ(get("/html/t.html"), header(kHtml) + "<p>t</p>");
    // Held, it would wait for the head's 5 s deadline.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
    bool closed = false;
    // The close comes within 2 s, ahead of the 5 s deadline, so the head's size ends the
    // connection and not the clock.
    EXPECT_EQ(readUntilClosed(big, 2000, &closed), "");
    EXPECT_TRUE(closed);
    ::close(big);
}

}  // namespace
}  // namespace brevant
