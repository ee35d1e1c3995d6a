// The web server through the plug-in as a user runs it: vst_probe serve
// with the web interface on in the saved settings, loopback clients only.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/tcp.h"
#include "tests/remote/web_test_support.h"
#include "tests/support/temp_dir.h"

namespace brevant {
namespace {

using namespace brevant::testing;

constexpr char kNotFound[] =
    "HTTP/1.0 404 NOT FOUND\r\nContent-Type: text/html; charset=ISO-8859-1\r\n\r\nPage not found!";
constexpr char kNoAccess[] =
    "HTTP/1.0 403 FORBIDDEN\r\nContent-Type: text/html; charset=ISO-8859-1\r\n\r\nNo access to this URL!";

std::string refusalPage(const std::string& address) {
    return "HTTP/1.0 403 FORBIDDEN\r\nContent-Type: text/html; charset=ISO-8859-1\r\nCache-Control: "
           "no-cache, "
           "no-store, must-revalidate\r\nPragma: no-cache\r\nExpires: "
           "0\r\n\r\n<HTML><TITLE>Error</TITLE><BODY><H1>"
           "Access denied.</H1>Your IP address is not whitelisted. Please add your IP address using the "
           "following "
           "format(comma or space separated for multiple entries):<BR/><BR/><TT>127.0.0.1</TT> Only from "
           "localhost<BR/><TT>192.168.100.127</TT> A specific address<BR/><TT>172.22.16.0/24</TT> "
           "Subnet(anything "
           "that starts with 172.22.16.)<BR/> <TT>172.22.16/24</TT> Alternative notation<BR/><TT>127.0.0.1 "
           "192.168/16 203.0.113.7</TT> Example of a complete whitelist.<BR/><BR/><b>Your IP address is: " +
           address + "</b><BR/></BODY></HTML>\r\n\r\n";
}

// One vst_probe serve in a folder of its own, ended by its PID.
class Probe {
public:
    // `silentAfter`: the tone stops at that second (negative: never).
    explicit Probe(const std::vector<std::string>& settings, double seconds = 60, uint16_t port = 0,
                   double silentAfter = -1)
        : port_(port != 0 ? port : freeWebPort()) {
        const std::string config = home_ / ".config";
        std::filesystem::create_directories(config + "/brevant");
        std::ofstream ini(config +
                          (sizeof(void*) == 8 ? "/brevant/vst_brevant_64.ini" : "/brevant/vst_brevant.ini"));
        ini << "[Brevant Configuration]\nEnable web interface=1\nPort=" << port_ << "\n";
        for (const std::string& line : settings) ini << line << "\n";
        ini.close();
        std::string program = VST_PROBE_PATH, mode = "serve", plugin = VST_PLUGIN_PATH,
                    time = std::to_string(seconds), times = home_ / "times.txt",
                    silent = std::to_string(silentAfter);
        char* argv[] = {program.data(), mode.data(),  plugin.data(),
                        time.data(),    times.data(), silentAfter >= 0 ? silent.data() : nullptr,
                        nullptr};
        std::string homeVar = "HOME=" + home_.path(), configVar = "XDG_CONFIG_HOME=" + config,
                    stateVar = "XDG_STATE_HOME=" + (home_ / "state"),
                    dataVar = "XDG_DATA_HOME=" + (home_ / "data");
        char* envp[] = {homeVar.data(), configVar.data(), stateVar.data(), dataVar.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        const std::string errors = home_ / "probe.err";
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Probe() { (void)terminate(5000); }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    uint16_t port() const { return port_; }
    // The folder holding the instance's XDG data folder ("data").
    const TempDir& home() const { return home_; }
    std::string pid() const { return std::to_string(pid_); }
    bool listens(int ms) const {
        return pid_ > 0 && holdsWithin(ms, [this] { return listeningOn(port_) >= 0; });
    }
    // SIGTERM, then the exit waited for up to `ms`: true when it exited 0 in time.
    bool terminate(int ms) {
        if (pid_ <= 0) return false;
        ::kill(pid_, SIGTERM);
        int status = 0;
        pid_t got = 0;
        const bool inTime =
            holdsWithin(ms, [&] { return (got = ::waitpid(pid_, &status, WNOHANG)) == pid_; });
        if (!inTime) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
        const bool clean = inTime && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        // What the probe printed, for the failure's log.
        if (!clean) {
            std::ifstream errors(home_ / "probe.err");
            std::cerr << "vst_probe "
                      << (inTime ? "ended with status " + std::to_string(status) : "did not end") << "\n"
                      << std::string(std::istreambuf_iterator<char>(errors),
                                     std::istreambuf_iterator<char>());
        }
        return clean;
    }

private:
    TempDir home_{"vst-web"};
    uint16_t port_;
    pid_t pid_ = -1;
};

constexpr int kStartMs = 10000;

TEST(VstWeb, TheAllowListDecidesWhereItListensAndWhomItAnswers) {
    struct Case {
        const char* list;    // the "Whitelist" line, or none
        int64_t address;     // listened on
        bool local, second;  // 127.0.0.1, 127.0.0.2 answered
    } const cases[] = {
        {nullptr, 0x7F000001, true, false},
        {"127.0.0.0/8", 0x7F000001, true, true},
        {"127.0.0.1/32 192.168.0.0/16", 0, true, false},
        {"127.0.0.300/8", 0x7F000001, false, false},
        {"10.0.0.1/40", 0x7F000001, false, false},
        {"", 0x7F000001, false, false},
    };
    // Every probe at once, each on its own port.
    std::vector<std::unique_ptr<Probe>> probes;
    for (const Case& c : cases) {
        std::vector<std::string> lines;
        if (c.list != nullptr) lines.push_back(std::string("Whitelist=") + c.list);
        probes.push_back(std::make_unique<Probe>(lines));
    }
    for (size_t i = 0; i < probes.size(); ++i) {
        const Case& c = cases[i];
        Probe& p = *probes[i];
        const std::string list = c.list ? c.list : "(default)";
        ASSERT_TRUE(p.listens(kStartMs)) << list;
        EXPECT_EQ(listeningOn(p.port()), c.address) << list;
        EXPECT_EQ(webRequest(p.port(), kGet, "127.0.0.1"), c.local ? kNotFound : refusalPage("127.0.0.1"))
            << list;
        EXPECT_EQ(webRequest(p.port(), kGet, "127.0.0.2"), c.second ? kNotFound : refusalPage("127.0.0.2"))
            << list;
    }
}

TEST(VstWeb, RunsElevenThreadsOnTheServerCpuAndEndsAtSigterm) {
    const bool cpu2 = ::sysconf(_SC_NPROCESSORS_CONF) > 2;
    // "Core 2" of the choice, saved as its short text.
    Probe p({cpu2 ? "Affinity Server - list=2" : ""});
    ASSERT_TRUE(p.listens(kStartMs));
    EXPECT_EQ(threadsNamed("HTTP Server", p.pid()), 1);
    EXPECT_EQ(threadsNamed("HTTP Worker", p.pid()), 10);
    if (cpu2) {
        EXPECT_TRUE(holdsWithin(2000, [&] {
            int on2 = 0;
            const std::string folder = "/proc/" + p.pid() + "/task";
            for (const auto& task : std::filesystem::directory_iterator(folder)) {
                std::ifstream comm(task.path() / "comm"), status(task.path() / "status");
                std::string name, line;
                std::getline(comm, name);
                if (name != "HTTP Server" && name != "HTTP Worker") continue;
                while (std::getline(status, line))
                    if (line.rfind("Cpus_allowed_list:", 0) == 0)
                        on2 += line.substr(line.find_last_of(" \t") + 1) == "2";
            }
            return on2 == 11;
        }));
    }
    EXPECT_EQ(webRequest(p.port(), kGet), kNotFound);
    const auto start = Clock::now();
    EXPECT_TRUE(p.terminate(5000));
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2000));
    EXPECT_EQ(listeningOn(p.port()), -1);
}

TEST(VstWeb, APortInUseIsBoundWithinSixSecondsOfItsRelease) {
    const uint16_t port = freeWebPort();
    int error = 0;
    int holder = tcp_listen(port, 4, error, kTcpLoopbackAddress);
    ASSERT_GE(holder, 0);
    Probe p({}, 60, port);
    // The instance runs (its threads are there) but the port is someone else's.
    ASSERT_TRUE(holdsWithin(kStartMs, [&] { return threadsNamed("HTTP Server", p.pid()) == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    close_socket(holder);
    const auto released = Clock::now();
    ASSERT_TRUE(p.listens(7000));
    EXPECT_LT(Clock::now() - released, std::chrono::milliseconds(6000));
    EXPECT_EQ(webRequest(port, kGet), kNotFound);
}

TEST(VstWeb, RequestsThroughThePluginGetTheirRowsReply) {
    Probe p({});
    const std::string html = p.home() / "data/brevant/html";
    std::filesystem::create_directories(html + "/Velmor");
    std::ofstream(html + "/t.html") << "<p>t</p>";
    std::ofstream(p.home() / "secret.json") << "SECRET";
    ASSERT_TRUE(p.listens(kStartMs));
    const std::string page =
        "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=ISO-8859-1\r\nCache-Control: "
        "max-age=3600\r\n\r\n";
    const std::string png =
        "HTTP/1.0 200 OK\r\nContent-Type: image/png\r\nCache-Control: max-age=3600\r\n\r\n";
    const std::string t = page + "<p>t</p>";
    struct Case {
        std::string sent, reply;
    } const cases[] = {
        {"GET /favicon.ico HTTP/1.1\r\nHost: localhost\r\n\r\n", kNotFound},
        {"get /html/t.html HTTP/1.0\r\n\r\n", t},
        {"GET\t/html/t.html HTTP/1.0\r\n\r\n", t},
        {"GET /html/Velmor/white.html HTTP/1.0\r\n\r\n",
         page + "<html><body bgcolor=#102030></body></html>\n"},
        {"GET /html/../secret.json HTTP/1.0\r\n\r\n", kNoAccess},
        {"GET /html/secret.json HTTP/1.0\r\n\r\n",
         "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n"
         "Cache-Control: max-age=3600\r\n\r\n"},
        {"GET /html/t.txt HTTP/1.0\r\n\r\n", kNoAccess},
        {"GET /bvq/a.html HTTP/1.0\r\n\r\n",
         "HTTP/1.0 404 NOT FOUND\r\nContent-Type: text/html; "
         "charset=ISO-8859-1\r\n\r\nThis edition has no file here."},
        {"GET /image/x.txt HTTP/1.0\r\n\r\n", ""},
        {"GET /image/web__button_L.png HTTP/1.0\r\n\r\n", png},
        {"GET /velmorimages/none.png HTTP/1.0\r\n\r\n", png},
        {"GET /favicon.ico HTTP/1.0\r\n\r\n", kNotFound},
        {"GET /237=1 HTTP/1.1\r\nHost: rebind.example:8080\r\nSec-Fetch-Site: same-origin\r\n\r\n",
         kNoAccess},
        {"HEAD / HTTP/1.0\r\n\r\n", ""},
        {"PUT / HTTP/1.0\r\n\r\n", ""},
        {"GE\r\n\r\n", ""},
        {std::string("GET /\0 HTTP/1.0\r\n\r\n", 19), ""},
        {"POST /html/t.html HTTP/1.0\r\nContent-Length: 1024\r\n\r\n" + std::string(1024, 'b'), t},
    };
    for (const Case& c : cases) EXPECT_EQ(webRequest(p.port(), c.sent), c.reply) << c.sent;
    // The GIF whole, by its header and its size.
    const std::string gif = webRequest(p.port(), "GET /image/web__s.gif HTTP/1.0\r\n\r\n");
    const std::string gifHeader =
        "HTTP/1.0 200 OK\r\nContent-Type: image/gif\r\nCache-Control: max-age=3600\r\n\r\n";
    EXPECT_EQ(gif.substr(0, gifHeader.size()), gifHeader);
    EXPECT_EQ(gif.size(), gifHeader.size() + 43);
    EXPECT_EQ(gif.substr(gifHeader.size(), 6), "GIF89a");
    // A path split over two writes 200 ms apart.
    const int fd = webConnect(p.port());
    sendText(fd, "GET /html/t.");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    sendText(fd, "html HTTP/1.0\r\n\r\n");
    EXPECT_EQ(readUntilClosed(fd, 3000), t);
    ::close(fd);
    EXPECT_EQ(webRequest(p.port(), "GET /html/t.html HTTP/1.0\r\n\r\n", "127.0.0.2"),
              refusalPage("127.0.0.2"));
    EXPECT_EQ(threadsNamed("HTTP Worker", p.pid()), 10);
}

std::vector<std::string> pageCheck(const std::string& arguments) {
    std::vector<std::string> lines;
    FILE* p = ::popen(("/usr/bin/python3 " PAGE_CHECK_PATH " " + arguments + " 2>&1").c_str(), "r");
    if (p == nullptr) return lines;
    char line[65536];
    while (std::fgets(line, sizeof line, p) != nullptr) lines.emplace_back(line);
    ::pclose(p);
    return lines;
}

// The start page of the plug-in's web interface in headless Chromium: four
// frames, the index with the selected page marked, the panel of the
// selected page drawn, nothing failing.
TEST(VstWeb, TheStartPageLoadsInChromiumWithItsFourFrames) {
    if (std::system("command -v chromium > /dev/null && /usr/bin/python3 -c 'import websocket, PIL' "
                    "2> /dev/null") != 0)
        GTEST_SKIP() << "chromium, python3-websocket or python3-pil is not installed";
    Probe p({});
    ASSERT_TRUE(p.listens(kStartMs));
    const std::string frameset = webRequest(p.port(), "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n");
    EXPECT_EQ(frameset.substr(0, frameset.find("\r\n\r\n")),
              "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=ISO-8859-1\r\nCache-Control: no-cache, "
              "no-store, must-revalidate\r\nPragma: no-cache\r\nExpires: 0");
    const std::vector<std::string> lines = pageCheck(std::to_string(p.port()) + " 800 10707");
    ASSERT_EQ(lines.size(), 2u) << (lines.empty() ? "" : lines[0]);
    std::istringstream start(lines[0]), page(lines[1]);
    std::string word, seconds, frames, entries, problems;
    start >> word >> seconds >> frames >> entries >> problems;
    EXPECT_EQ(frames, "left,white,top,right") << lines[0];
    EXPECT_EQ(entries.substr(0, 22), "10178w,10177w,10707*b,") << lines[0];
    EXPECT_EQ(std::count(entries.begin(), entries.end(), 'b'), 1) << lines[0];
    EXPECT_EQ(problems, "0,0,0,0") << lines[0];
    int id = 0, boxes = 0, flat = -1;
    std::string width, columns;
    page >> word >> id >> boxes >> width >> columns >> flat >> seconds >> problems;
    EXPECT_EQ(id, 10707) << lines[1];
    EXPECT_GT(boxes, 10) << lines[1];
    EXPECT_EQ(flat, 0) << lines[1];
    EXPECT_EQ(problems, "0,0,0,0") << lines[1];
    // A click on "Repair" in the index: the right frame shows that page at
    // its own width, the index marks it.
    const std::vector<std::string> click = pageCheck(std::to_string(p.port()) + " 800 --click 10177");
    ASSERT_EQ(click.size(), 2u) << (click.empty() ? "" : click[0]);
    std::istringstream clicked(click[1]);
    std::string path;
    clicked >> word >> path >> entries >> problems;
    EXPECT_EQ(path.substr(0, 13), "/right/10177,") << click[1];
    EXPECT_GT(std::atoi(path.c_str() + 13), 100) << click[1];
    EXPECT_EQ(entries.substr(0, 22), "10178w,10177*b,10699w,") << click[1];
    EXPECT_EQ(problems, "0,0,0,0") << click[1];
}

// Hostile numbers in the page paths: a page every time, its boxes within
// their bounds.
TEST(VstWeb, HostilePagePathsGetPagesWithBoundedBoxes) {
    Probe p({});
    ASSERT_TRUE(p.listens(kStartMs));
    for (const char* path : {"/right/-5,-99999", "/left/2147483648", "/right/10707,99999999", "/top/,-1",
                             "/right/99999,800", "/left/10500", "/right/10707,1", "/left/-2147483649"}) {
        const std::string reply =
            webRequest(p.port(), std::string("GET ") + path + " HTTP/1.0\r\n\r\n", "127.0.0.1", 5000);
        EXPECT_EQ(reply.substr(0, 17), "HTTP/1.0 200 OK\r\n") << path;
        EXPECT_NE(reply.find(path[1] == 'l' ? "</html>\n" : "</HTML>\n", reply.size() - 16),
                  std::string::npos)
            << path;
        const size_t rule = reply.find("    div.box ");
        if (path[1] == 'l') continue;
        ASSERT_NE(rule, std::string::npos) << path;
        const size_t at = reply.find("width: ", rule) + 7;
        const int width = std::atoi(reply.c_str() + at);
        EXPECT_GE(width, 1) << path;
        EXPECT_LE(width, 398) << path;
    }
    EXPECT_EQ(threadsNamed("HTTP Worker", p.pid()), 10);
}

// The image folder the instance's ini file names ([Web] "Image folder",
// relative to the data folder) is where "/velmorimages/" looks; the default
// folder beside the pages is then not read.
TEST(VstWeb, TheIniFilesImageFolderServesTheImages) {
    Probe p({"[Web]", "Image folder=pictures"});
    const std::string data = p.home() / "data/brevant";
    std::filesystem::create_directories(data + "/pictures");
    std::filesystem::create_directories(data + "/images");
    std::ofstream(data + "/pictures/k.png") << "PICTURE";
    std::ofstream(data + "/images/d.png") << "DEFAULT";
    ASSERT_TRUE(p.listens(kStartMs));
    const std::string png =
        "HTTP/1.0 200 OK\r\nContent-Type: image/png\r\nCache-Control: max-age=3600\r\n\r\n";
    EXPECT_EQ(webRequest(p.port(), "GET /velmorimages/k.png HTTP/1.0\r\n\r\n"), png + "PICTURE");
    EXPECT_EQ(webRequest(p.port(), "GET /velmorimages/d.png HTTP/1.0\r\n\r\n"), png);
}

// The widget type objects.js gives an element of type code `type`.
std::string widgetType(int type) {
    switch (type) {
        case 2:
            return "BOOL";
        case 3:
        case 4:
        case 6:
        case 7:
            return "SLIDER";
        case 8:
            return "HEX";
        case 9:
            return "DEC";
        case 10:
            return "ENUM";
        case 12:
            return "ENUMACTION2";
        case 16:
            return "STRING";
        case 17:
            return "PEQ";
        case 18:
            return "DISPLAYONE";
        case 19:
            return "DISPLAYTWO";
        case 21:
        case 22:
            return "WAVE";
        case 23:
            return "MPX";
        case 26:
            return "MBBANDS";
        case 30:
            return "BUTTON";
        case 44:
            return "RF";
        case 47:
            return "SPECTRUM";
        default:
            return "undefined";
    }
}

TEST(VstWeb, ObjectsJsRunsInNodeWithOneWidgetPerCatalogueElement) {
    if (!haveNode()) GTEST_SKIP() << "node is not installed";
    Probe p({});
    // The catalogue's elements: the type of the last of each id.
    std::map<int, std::string> expected;
    {
        FILE* dump = ::popen(DUMP_CATALOGUE_PATH " plugin", "r");
        ASSERT_NE(dump, nullptr);
        char line[65536];
        for (bool head = true; std::fgets(line, sizeof line, dump) != nullptr; head = false) {
            int position = 0, id = 0, type = 0;
            if (head || std::sscanf(line, "%d\t%d\t%d", &position, &id, &type) != 3) continue;
            if (id >= 0 && type != 42) expected[id] = widgetType(type);
        }
        ASSERT_EQ(::pclose(dump), 0);
    }
    ASSERT_GT(expected.size(), 1000u);
    ASSERT_TRUE(p.listens(kStartMs));
    std::string indexes;
    std::string script;
    for (int i = 0; i < 9; ++i) {
        const std::string reply = webRequest(p.port(), "GET /objects.js HTTP/1.0\r\n\r\n");
        script = reply.substr(reply.find("\r\n\r\n") + 4);
        indexes += script.substr(0, script.find(';')) + " ";
    }
    EXPECT_EQ(indexes,
              "var GUI_INDEX = \"3\" var GUI_INDEX = \"5\" var GUI_INDEX = \"7\" var GUI_INDEX = \"9\" var "
              "GUI_INDEX = \"11\" var GUI_INDEX = \"13\" var GUI_INDEX = \"15\" var GUI_INDEX = \"17\" var "
              "GUI_INDEX = \"17\" ");
    EXPECT_TRUE(nodeChecks(script));
    const std::string listed = runNode(
        script,
        "WIDGET.forEach((x, i) => { out += i + ' ' + String(x.type).replace(/_.*/, '') + '\\n'; });\n");
    std::map<int, std::string> got;
    std::istringstream in(listed);
    for (std::string line; std::getline(in, line);) {
        const size_t blank = line.find(' ');
        if (blank == std::string::npos) {
            ADD_FAILURE() << line.substr(0, 200);
            break;
        }
        got[std::stoi(line.substr(0, blank))] = line.substr(blank + 1);
    }
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
    for (const auto& [id, type] : expected)
        if (got.count(id) == 0 || got[id] != type) {
            ADD_FAILURE() << id << " " << type << " " << (got.count(id) ? got[id] : "missing");
            break;
        }
}

// Through the plug-in: a password from its settings file never leaves in
// objects.js, and a hostile RadioText (all the settings file can hold: no
// line breaks) comes back byte for byte without ending the script.
TEST(VstWeb, ObjectsJsKeepsThePasswordAndGivesAHostileTextBackExactly) {
    if (!haveNode()) GTEST_SKIP() << "node is not installed";
    const std::string hostile = "</script><img src=x onerror=alert(1)>'\"\\|%\xb5";
    Probe p({"Password=hunter2", "[FM Transmitter]", "RDS RadioText text=" + hostile});
    ASSERT_TRUE(p.listens(kStartMs));
    const std::string reply = webRequest(p.port(), "GET /objects.js HTTP/1.0\r\n\r\n");
    const std::string script = reply.substr(reply.find("\r\n\r\n") + 4);
    ASSERT_TRUE(nodeChecks(script));
    EXPECT_EQ(script.find("hunter2"), std::string::npos);
    EXPECT_EQ(script.find("pbkdf2"), std::string::npos);
    EXPECT_EQ(script.find("</script>"), std::string::npos);
    // The password is set: its caption shows asterisks.
    EXPECT_EQ(runNode(script, "out = hex(WIDGET[9042].value) + ' ' + WIDGET[3003].text.value[0];"),
              hexOf(hostile) + " ********");
}

namespace edits {

constexpr char kAssigned[] = "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=ISO-8859-1\r\n\r\n";

std::string get(uint16_t port, const std::string& path, const std::string& extra = "",
                const char* from = "127.0.0.1") {
    return webRequest(
        port,
        "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + extra + "\r\n",
        from);
}

// The file's text with its CR LF line ends as LF.
std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

std::string iniPath(const Probe& p) {
    return p.home() /
           (sizeof(void*) == 8 ? ".config/brevant/vst_brevant_64.ini" : ".config/brevant/vst_brevant.ini");
}

struct Block {
    double startMs, rms;
};

std::vector<Block> blocks(const Probe& p) {
    std::vector<Block> out;
    std::ifstream in(p.home() / "times.txt");
    double start = 0, call = 0, rms = 0;
    while (in >> start >> call >> rms) out.push_back({start, rms});
    return out;
}

// The probe's tone: 1 kHz at -12 dBFS.
const double kInputRms = std::pow(10.0, -12.0 / 20.0) / std::sqrt(2.0);

bool isInput(double rms) {
    return std::fabs(rms - kInputRms) < 0.01 * kInputRms;
}

}  // namespace edits

// The blocks that play the input (bypassed) in the probe's times.
size_t bypassedBlocks(const Probe& p, double* firstRms = nullptr, double* lastRms = nullptr) {
    const std::vector<edits::Block> b = edits::blocks(p);
    size_t n = 0;
    for (const edits::Block& k : b) n += edits::isInput(k.rms);
    if (firstRms != nullptr) *firstRms = b.size() > 50 ? b[50].rms : -1;
    if (lastRms != nullptr) *lastRms = b.empty() ? -1 : b.back().rms;
    return n;
}

constexpr double kBlockSeconds = 512.0 / 48000.0;

// The input gain doubles the processed output; the bypass plays the input.
TEST(VstWeb, AnEditOverHttpReachesTheOutputAndTheSavedSettings) {
    using namespace edits;
    Probe p({"Gain=2"}, 20);
    ASSERT_TRUE(p.listens(kStartMs));
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(get(p.port(), "/237=1"), kAssigned);
    const auto edited = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const double playing = std::chrono::duration<double>(Clock::now() - edited).count();
    ASSERT_TRUE(p.terminate(10000));
    double first = 0, last = 0;
    const size_t bypassed = bypassedBlocks(p, &first, &last);
    EXPECT_NEAR(first, 2 * kInputRms, 0.01 * kInputRms);
    EXPECT_TRUE(isInput(last)) << last;
    // Every block from a few after the reply on plays the input.
    EXPECT_GT(static_cast<double>(bypassed) * kBlockSeconds, playing - 0.1);
    EXPECT_LT(static_cast<double>(bypassed) * kBlockSeconds, playing + 0.2);
    EXPECT_NE(readText(iniPath(p)).find("\nBypass Brevant=1\n"), std::string::npos);
}

// What a browser may never write, forged requests and the password lock:
// the saved settings keep their values and the bypass follows only the
// same-origin request.
TEST(VstWeb, ProtectedElementsForgedAndLockedEditsChangeNothing) {
    using namespace edits;
    Probe p({"Gain=2"}, 20);
    ASSERT_TRUE(p.listens(kStartMs));
    const std::string port = std::to_string(p.port());
    struct Case {
        const char* path;
        const char* absent;  // a saved line the write would have made
    } const cases[] = {
        {"/4121=0.0.0.0%2F0", "\nWhitelist=0.0.0.0/0\n"},
        {"/524=0", "\nEnable web interface=0\n"},
        {"/525=9000", "\nPort=9000\n"},
        {"/3003=x", "\nPassword=pbkdf2"},
        {"/9054=%2Fetc%2Fpasswd", "=/etc/passwd\n"},
        {"/2793=x", "\nVLC Output string=x\n"},
        {"/2714=x", "\nStream URI=x\n"},
        {"/9047=%2Ftmp%2Fx", "=/tmp/x\n"},
    };
    // (The plug-in has no stream input: 2714 is not found there.)
    for (const Case& c : cases) EXPECT_EQ(get(p.port(), c.path).rfind(kAssigned, 0), 0u) << c.path;
    // Still on its port, loopback only.
    EXPECT_EQ(listeningOn(p.port()), 0x7F000001);
    EXPECT_NE(get(p.port(), "/favicon.ico", "", "127.0.0.2").find("Access denied."), std::string::npos);
    const std::string forged[] = {"Sec-Fetch-Site: cross-site\r\n",
                                  "Origin: http://127.0.0.1:" + std::to_string(p.port() + 1) + "\r\n"};
    for (const std::string& header : forged) EXPECT_EQ(get(p.port(), "/237=1", header), kAssigned) << header;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(
        get(p.port(), "/237=1", "Sec-Fetch-Site: same-origin\r\nOrigin: http://127.0.0.1:" + port + "\r\n"),
        kAssigned);
    const auto edited = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double playing = std::chrono::duration<double>(Clock::now() - edited).count();
    ASSERT_TRUE(p.terminate(10000));
    const size_t bypassed = bypassedBlocks(p);
    EXPECT_GT(static_cast<double>(bypassed) * kBlockSeconds, playing - 0.1);
    EXPECT_LT(static_cast<double>(bypassed) * kBlockSeconds, playing + 0.2);
    const std::string saved = readText(iniPath(p));
    for (const Case& c : cases) EXPECT_EQ(saved.find(c.absent), std::string::npos) << c.path;
    EXPECT_NE(saved.find("\nEnable web interface=1\n"), std::string::npos);
    EXPECT_NE(saved.find("\nPort=" + port + "\n"), std::string::npos);
    EXPECT_NE(saved.find("\nPassword=\n"), std::string::npos);
}

// Protection on and a password set: the lock holds the bypass; the typed
// password is taken and never echoed.
TEST(VstWeb, LockedSettingsRefuseWebEdits) {
    using namespace edits;
    Probe p({"Gain=2", "Password=secret", "Password protection enabled=1"}, 20);
    ASSERT_TRUE(p.listens(kStartMs));
    EXPECT_EQ(get(p.port(), "/237=1"), kAssigned);
    EXPECT_EQ(get(p.port(), "/10717=wrong"), kAssigned);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(p.terminate(10000));
    EXPECT_EQ(bypassedBlocks(p), 0u);
    const std::string saved = readText(iniPath(p));
    EXPECT_NE(saved.find("\nBypass Brevant=0\n"), std::string::npos);
    EXPECT_EQ(saved.find("wrong"), std::string::npos);
}

// "[Section]" + "key" -> value of a settings text.
std::map<std::string, std::string> settingsOf(const std::string& text) {
    std::map<std::string, std::string> out;
    std::istringstream in(text);
    std::string line, section;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[') {
            section = line;
            continue;
        }
        const size_t eq = line.find('=');
        if (eq != std::string::npos) out[section + line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
}

// A preset picked over the web applies through the plug-in and is saved
// with "Preset active"; values the menu does not have change nothing.
TEST(VstWeb, APresetPickedOverTheWebIsAppliedAndSaved) {
    using namespace edits;
    Probe picked({}, 20), crafted({}, 20), untouched({}, 20);
    ASSERT_TRUE(picked.listens(kStartMs) && crafted.listens(kStartMs) && untouched.listens(kStartMs));
    EXPECT_EQ(get(picked.port(), "/10374=36994"), kAssigned);  // 0x9082: item 2 of group 1
    // 0x80FF, item 127 of group 1, recent entry 25, an empty recent slot, group 9.
    const int32_t recent = 5;
    const int32_t values[] = {0x80FF, 0x9000 + 128 + 127, 0x9000 + recent * 128 + 25, 0x9000 + recent * 128,
                              0x9000 + 9 * 128};
    for (int32_t v : values) EXPECT_EQ(get(crafted.port(), "/10374=" + std::to_string(v)), kAssigned) << v;
    // The same passes and save without a preset value.
    EXPECT_EQ(get(untouched.port(), "/237=0"), kAssigned);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(picked.terminate(10000) && crafted.terminate(10000) && untouched.terminate(10000));
    const std::string a = readText(iniPath(picked)), b = readText(iniPath(crafted)),
                      c = readText(iniPath(untouched));
    EXPECT_NE(a.find("\nPreset active=36994\n"), std::string::npos);
    EXPECT_NE(a, c);
    // Every setting the console exports for the same entry is saved so.
    const std::string exported = picked.home() / "console.bvp";
    const std::string command = std::string(QUENDRA_PATH) +
                                " -p 'WEB/DAB/HD RADIO STATIONS/Station sound 002-01' -x " + exported +
                                " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const auto saved = settingsOf(a);
    const auto console = settingsOf(readText(exported));
    ASSERT_GT(console.size(), 3000u);
    size_t differing = 0;
    for (const auto& [key, value] : console) {
        const auto at = saved.find(key);
        if (at == saved.end() || at->second != value) {
            if (++differing <= 5) ADD_FAILURE() << key << "=" << value;
        }
    }
    EXPECT_EQ(differing, 0u);
    // Only the port differs.
    const auto portless = [](std::string text) {
        const size_t at = text.find("\nPort=");
        return text.erase(at, text.find('\n', at + 1) - at);
    };
    EXPECT_EQ(portless(b), portless(c)) << b.size() << " " << c.size();
}

// The live data decoder's lines for a reply ("header N", then the records).
std::vector<std::string> liveRecords(const Probe& p, const std::string& reply) {
    const std::string file = p.home() / "reply.bin";
    std::ofstream(file, std::ios::binary) << reply;
    std::vector<std::string> lines;
    FILE* f = ::popen(("/usr/bin/python3 " LIVE_DECODE_PATH " --flat " + file).c_str(), "r");
    if (f == nullptr) return lines;
    char line[65536];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        lines.emplace_back(line);
        if (lines.back().back() == '\n') lines.back().pop_back();
    }
    ::pclose(f);
    return lines;
}

// A field's number in a decoder line (-1 when absent).
long liveField(const std::string& line, const std::string& name) {
    const size_t at = line.find(" " + name + "=");
    return at == std::string::npos ? -1 : std::atol(line.c_str() + at + name.size() + 2);
}

// Edits through "/update" payloads: the bypass plays the input within 2 s,
// the plug-in output level at slider position 0 silences it; both saved.
TEST(VstWeb, LiveDataEditsReachTheOutputAndTheSavedSettings) {
    using namespace edits;
    const auto spawned = Clock::now();
    Probe p({"Gain=2"}, 20);
    ASSERT_TRUE(p.listens(kStartMs));
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    const auto sinceSpawn = [&] {
        return std::chrono::duration<double, std::milli>(Clock::now() - spawned).count();
    };
    const double bypassedAt = sinceSpawn();
    auto lines = liveRecords(p, get(p.port(), "/update3/237,0,40,20,0,1/"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].substr(0, 12), "BOOL_CHECK 2") << lines[1];
    EXPECT_EQ(liveField(lines[1], "value"), 1) << lines[1];
    std::this_thread::sleep_for(std::chrono::milliseconds(2200));
    const double silencedAt = sinceSpawn();
    lines = liveRecords(p, get(p.port(), "/update3/3939,0,300,50,0,1,0,0/"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].substr(0, 12), "SLIDER 3939 ") << lines[1];
    EXPECT_EQ(liveField(lines[1], "current_slider_pos"), 0) << lines[1];
    EXPECT_GT(liveField(lines[1], "number_slider_pos"), 0) << lines[1];
    std::this_thread::sleep_for(std::chrono::milliseconds(2200));
    ASSERT_TRUE(p.terminate(10000));
    const std::vector<Block> b = blocks(p);
    // The probe's clock starts after the spawn: its times of the edits are
    // at most the test's.
    double firstInput = -1, firstSilent = -1;
    for (const Block& k : b) {
        if (firstInput < 0 && isInput(k.rms)) firstInput = k.startMs;
        if (firstInput >= 0 && firstSilent < 0 && k.rms < std::pow(10.0, -90.0 / 20.0))
            firstSilent = k.startMs;
    }
    ASSERT_GE(firstInput, 0.0);
    EXPECT_LT(firstInput, bypassedAt + 2000.0);
    ASSERT_GE(firstSilent, 0.0);
    EXPECT_LT(firstSilent, silencedAt + 2000.0);
    EXPECT_LT(b.back().rms, std::pow(10.0, -90.0 / 20.0));
    std::printf("bypass heard within %.0f ms, silence within %.0f ms of the edits\n", firstInput - bypassedAt,
                firstSilent - silencedAt);
    const std::string saved = readText(iniPath(p));
    EXPECT_NE(saved.find("\nBypass Brevant=1\n"), std::string::npos);
    EXPECT_NE(saved.find("\nPlug-in output level=0\n"), std::string::npos);
}

// The records of one element of several rows, read by the decoder, against
// the instance; the level meters follow the tone and fall to 0 after it.
TEST(VstWeb, LiveRecordsFollowTheInstanceAndTheMetersFallAfterTheTone) {
    Probe p({}, 20, 0, 5);
    ASSERT_TRUE(p.listens(kStartMs));
    const std::string path = "/update3/10301,0,20,100,1/10320,0,20,100,1/237,0,40,20,1/3939,0,300,50,1/";
    bool signal = false, fallen = false;
    const auto start = Clock::now();
    while (!fallen && Clock::now() - start < std::chrono::seconds(12)) {
        const auto lines = liveRecords(p, edits::get(p.port(), path));
        ASSERT_EQ(lines.size(), 5u) << (lines.empty() ? "" : lines.back());
        EXPECT_EQ(lines[1].substr(0, 17), "DISPLAYTWO 10301 ") << lines[1];
        EXPECT_EQ(lines[2].substr(0, 17), "DISPLAYTWO 10320 ") << lines[2];
        EXPECT_EQ(lines[3].substr(0, 12), "BOOL_CHECK 2") << lines[3];
        EXPECT_EQ(liveField(lines[3], "value"), 0) << lines[3];
        EXPECT_EQ(lines[4].substr(0, 12), "SLIDER 3939 ") << lines[4];
        // The default level, 1.0, is the slider's top.
        EXPECT_EQ(liveField(lines[4], "current_slider_pos"), liveField(lines[4], "number_slider_pos"))
            << lines[4];
        EXPECT_NE(lines[4].find("text=\"+0.00 dB (100.0%)\""), std::string::npos) << lines[4];
        const long in = liveField(lines[1], "actual1"), out = liveField(lines[2], "actual1");
        if (in > 0 && out > 0 && liveField(lines[1], "active") == 1) signal = true;
        if (signal && in == 0 && out == 0 && liveField(lines[1], "actual2") == 0) fallen = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    EXPECT_TRUE(signal);
    EXPECT_TRUE(fallen);
}

// Log-in from the browser: the typed codes into 10717 and a press of 10718
// unlock the list, 10719 locks it again; the typed text never comes back.
// A wrong password changes nothing.
TEST(VstWeb, LiveDataLogInUnlocksAndLogOutLocks) {
    using namespace edits;
    Probe p({"Gain=2", "Password=secret", "Password protection enabled=1"}, 20);
    ASSERT_TRUE(p.listens(kStartMs));
    const auto value = [&](const std::string& items) {
        const std::string reply = get(p.port(), "/update3/" + items);
        EXPECT_EQ(reply.find("secret"), std::string::npos);
        EXPECT_EQ(reply.find("esrcte"), std::string::npos);  // the words' byte order
        const auto lines = liveRecords(p, reply);
        return lines.size() >= 2 ? liveField(lines.back(), "value") : -2;
    };
    // The buttons are active while a text is typed (the passes after the
    // typing request): typing and pressing are two polls.  The log-in
    // applies once its request is answered: the next poll edits unlocked.
    EXPECT_EQ(value("237,0,1,1,1,1/"), 0);  // locked
    (void)value("10717,0,1,1,0,0,119,114,111,110,103/237,0,1,1,1/");
    (void)value("10718,0,1,1,0,1/237,0,1,1,1/");
    EXPECT_EQ(value("237,0,1,1,1,1/"), 0);
    (void)value("10717,0,1,1,0,0,115,101,99,114,101,116/237,0,1,1,1/");
    (void)value("10718,0,1,1,0,1/237,0,1,1,1/");
    EXPECT_EQ(value("237,0,1,1,1,1/"), 1);
    (void)value("10717,0,1,1,0,0,120/237,0,1,1,1/");
    EXPECT_EQ(value("10719,0,1,1,0,1/237,0,1,1,1,0/"), 1);  // locked again
    ASSERT_TRUE(p.terminate(10000));
    const std::string saved = readText(iniPath(p));
    EXPECT_NE(saved.find("\nBypass Brevant=1\n"), std::string::npos);
    EXPECT_EQ(saved.find("wrong"), std::string::npos);
}

// One element of each remaining value row through the plug-in, read by the
// decoder: the records hold the values the instance loaded, then those the
// payloads set, which the settings saved at close hold too.
TEST(VstWeb, LiveRecordsOfEachValueRowFollowTheInstance) {
    using namespace edits;
    Probe p({"[FM Transmitter]", "Enabled=1", "RDS PI=49374", "RDS PS text=BREVANT", "RDS PTY=5",
             "UECP Site Address=12"},
            20);
    ASSERT_TRUE(p.listens(kStartMs));
    const std::string port = std::to_string(p.port());
    struct Case {
        const char* item;    // forced, without a payload
        std::string loaded;  // its record as loaded
        const char* edit;    // the payload after the item's five numbers ("" none)
        std::string edited;  // its record in the edit's reply
        const char* saved;   // a line of the settings saved at close ("" none)
    } const cases[] = {
        // The RDS settings show inactive while the encoder is off.
        {"119,0,60,20,1", "STRING 119 0 width=60 height=20 active=0 text=\"C0DE\"", "0,66,69,69,70",
         "STRING 119 0 width=60 height=20 active=0 text=\"BEEF\"", "\nRDS PI=48879\n"},
        {"3841,0,60,20,1", "STRING 3841 0 width=60 height=20 active=0 text=\"12\"", "0,52,50",
         "STRING 3841 0 width=60 height=20 active=0 text=\"42\"", "\nUECP Site Address=42\n"},
        {"525,0,60,20,1", "STRING 525 0 width=60 height=20 active=1 text=\"" + port + "\"", "", "", ""},
        {"117,0,60,20,1", "ENUM 117 0 active=0 value=5", "7,0", "ENUM 117 0 active=0 value=7",
         "\nRDS PTY=7\n"},
        {"9041,0,300,20,1", "STRING 9041 0 width=300 height=20 active=0 text=\"BREVANT\"",
         "0,79,78,32,65,73,82", "STRING 9041 0 width=300 height=20 active=0 text=\"ON AIR\"",
         "\nRDS PS text=ON AIR\n"},
        // The row's initial value 12 dB, right-aligned, colour mode 6; no reading yet.
        {"10323,0,700,15,1",
         "DISPLAYONE 10323 0 width=700 height=15 active=1 dbs=12 align_right=1 actual=65535 gray=65535 "
         "black=65535 median=65535 color=6 text=\"\"",
         "", "", ""},
        // Log-in is active only while a text is typed.
        {"10718,0,60,20,1", "BUTTON 10718 0 active=0", "", "", ""},
    };
    std::string loadItems, editItems;
    for (const Case& c : cases) {
        loadItems += std::string(c.item) + "/";
        if (c.edit[0] != '\0') editItems += std::string(c.item) + "," + c.edit + "/";
    }
    const auto loaded = liveRecords(p, get(p.port(), "/update3/" + loadItems));
    ASSERT_EQ(loaded.size(), std::size(cases) + 1) << (loaded.empty() ? "" : loaded.back());
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(loaded[i + 1], cases[i].loaded);
    const auto edited = liveRecords(p, get(p.port(), "/update3/" + editItems));
    size_t k = 1;
    for (const Case& c : cases) {
        if (c.edit[0] == '\0') continue;
        ASSERT_LT(k, edited.size());
        EXPECT_EQ(edited[k++], c.edited);
    }
    // A typed text makes log-in active on the next poll.
    (void)get(p.port(), "/update3/10717,0,1,1,0,0,120/");
    const auto typed = liveRecords(p, get(p.port(), "/update3/10718,0,60,20,1/"));
    ASSERT_EQ(typed.size(), 2u);
    EXPECT_EQ(typed[1], "BUTTON 10718 0 active=1");
    ASSERT_TRUE(p.terminate(10000));
    const std::string saved = readText(iniPath(p));
    for (const Case& c : cases) {
        if (c.saved[0] == '\0') continue;
        EXPECT_NE(saved.find(c.saved), std::string::npos) << c.saved;
    }
}

// 100 wrong log-ins from one client over the network: the first three
// compute a digest, then one each time the back-off (1, 2, 4 s ...) has
// passed; the attempts between are refused without one, at the pace of the
// polls.  Another client's requests are answered meanwhile, also while a
// digest runs.
TEST(VstWeb, AHundredWrongLogInsComputeDigestsOnlyAsTheBackOffAllows) {
    using namespace edits;
    using Ms = std::chrono::duration<double, std::milli>;
    Probe p({"Password=secret", "Password protection enabled=1"}, 60);
    ASSERT_TRUE(p.listens(kStartMs));
    std::atomic<bool> done{false};
    std::vector<double> otherMs;
    std::thread other([&] {
        while (!done.load()) {
            const auto t0 = Clock::now();
            if (get(p.port(), "/237=0", "", "127.0.0.1").empty()) break;
            otherMs.push_back(Ms(Clock::now() - t0).count());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    // Each attempt types the wrong text, then presses "log in" (two polls).
    std::vector<double> pressMs, pressAt;
    const auto start = Clock::now();
    for (int i = 0; i < 100; ++i) {
        (void)get(p.port(), "/update3/10717,0,1,1,0,0,119,114,111,110,103/");
        const auto t0 = Clock::now();
        (void)get(p.port(), "/update3/10718,0,1,1,0,1/");
        pressMs.push_back(Ms(Clock::now() - t0).count());
        pressAt.push_back(Ms(t0 - start).count());
    }
    const double totalS = std::chrono::duration<double>(Clock::now() - start).count();
    done = true;
    other.join();
    // A press that took a digest lasts well beyond a poll.
    std::vector<double> sorted = pressMs;
    std::sort(sorted.begin(), sorted.end());
    const double pollMs = sorted[sorted.size() / 2];
    const double digestMs = pressMs[0] - pollMs;
    std::vector<double> digests;
    for (size_t i = 0; i < pressMs.size(); ++i)
        if (pressMs[i] > pollMs + digestMs / 2) digests.push_back(pressAt[i]);
    std::sort(otherMs.begin(), otherMs.end());
    std::printf(
        "100 attempts in %.1f s: a digest %.0f ms, a refused press %.1f ms (median); %zu digests; the other "
        "client's median %.2f ms, worst %.1f ms over %zu requests\n",
        totalS, digestMs, pollMs, digests.size(), otherMs.empty() ? -1.0 : otherMs[otherMs.size() / 2],
        otherMs.empty() ? -1.0 : otherMs.back(), otherMs.size());
    ASSERT_GT(digestMs, 5 * pollMs) << "no digest to tell apart";
    ASSERT_GE(digests.size(), 3u);
    // After the third failure each digest waits for the doubled back-off.
    for (size_t k = 3; k < digests.size(); ++k)
        EXPECT_GE(digests[k] - digests[k - 1], 1000.0 * (1 << (k - 3)) - 50.0) << "digest " << k;
    EXPECT_LE(digests.size(), 3 + 1 + static_cast<size_t>(std::log2(totalS + 1.0)));
    ASSERT_FALSE(otherMs.empty());
    EXPECT_LT(otherMs[otherMs.size() / 2], 5.0);
    // The digest holds neither the list nor the server's request mutex.
    EXPECT_LT(otherMs.back(), digestMs * 0.75);
    ASSERT_TRUE(p.terminate(10000));
}

// Every number after "name=" in a decoder line, up to the next field.
std::vector<long> liveNumbers(const std::string& line, const std::string& name) {
    std::vector<long> out;
    size_t at = line.find(" " + name + "=");
    if (at == std::string::npos) return out;
    at += name.size() + 2;
    const size_t end = line.find('=', at);
    const std::string part = line.substr(at, end == std::string::npos ? std::string::npos : end - at);
    for (size_t i = 0; i < part.size();) {
        if (std::isdigit(static_cast<unsigned char>(part[i]))) {
            size_t used = 0;
            out.push_back(std::stol(part.substr(i), &used));
            i += used;
        } else {
            ++i;
        }
    }
    return out;
}

// The FM transmitter's displays through the plug-in: the RF record carries
// the mask of its formula and the bottom row beyond the shown bands; the
// main wave shows the tone, then a flat line after it.
TEST(VstWeb, DisplayRecordsOfTheTransmitterPage) {
    Probe p({"[FM Transmitter]", "Enabled=1", "Stereo encoder enabled=1", "View RF output=1"}, 20, 0, 5);
    ASSERT_TRUE(p.listens(kStartMs));
    constexpr int w = 400, h = 100;
    const std::string path = "/update3/10521,0,400,100,1/2612,0,400,100,1/";
    long toneRows = 0, silentRows = -1;
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::seconds(11) && silentRows < 0) {
        const auto lines = liveRecords(p, edits::get(p.port(), path));
        ASSERT_EQ(lines.size(), 3u) << (lines.empty() ? "" : lines.back());
        ASSERT_EQ(lines[1].rfind("RF 10521 0 width=400 height=100 ", 0), 0u) << lines[1].substr(0, 80);
        const std::vector<long> mask = liveNumbers(lines[1], "mask");
        const std::vector<long> curves = liveNumbers(lines[1], "curves");
        ASSERT_EQ(mask.size(), static_cast<size_t>(w));
        ASSERT_EQ(curves.size(), static_cast<size_t>(2 * w));
        for (int i = 0; i < w; ++i) {
            const double d = std::fabs(340.0 * i / w - 170.0);
            const double limit = d <= 74      ? 0.0
                                 : d <= 107.5 ? 0.44776118 * (d - 74)
                                 : d <= 124   ? 15 + 0.90909094 * (d - 107.5)
                                 : d <= 152.5 ? 30 + 0.3508772 * (d - 124)
                                              : 0.0;
            EXPECT_NEAR(static_cast<double>(mask[static_cast<size_t>(i)]), limit * 0.02 * h, 1.0) << i;
            const bool outside = i < 21 || i >= w - 19;
            if (outside) {
                EXPECT_EQ(curves[static_cast<size_t>(2 * i)], h) << i;
                EXPECT_EQ(curves[static_cast<size_t>(2 * i + 1)], h) << i;
            }
        }
        ASSERT_EQ(lines[2].rfind("WAVE 2612 0 width=400 height=100 ", 0), 0u) << lines[2].substr(0, 80);
        const std::vector<long> columns = liveNumbers(lines[2], "columns");
        ASSERT_EQ(columns.size(), static_cast<size_t>(8 * w));
        // The rows the trace covers in any column.
        std::vector<bool> covered(h + 2, false);
        for (int x = 0; x < w; ++x)
            for (long r = columns[static_cast<size_t>(8 * x)];
                 r < columns[static_cast<size_t>(8 * x + 5)] && r <= h; ++r)
                covered[static_cast<size_t>(r)] = true;
        const long rows = static_cast<long>(std::count(covered.begin(), covered.end(), true));
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        if (elapsed < 3.0) toneRows = std::max(toneRows, rows);
        if (elapsed > 7.0) silentRows = rows;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    ASSERT_GE(silentRows, 0);
    EXPECT_GE(toneRows, 4 * silentRows) << toneRows << " " << silentRows;
    EXPECT_LE(silentRows, 2);  // a flat line
    std::printf("wave rows: tone %ld, silence %ld\n", toneRows, silentRows);
}

// The rows of the RF record's curves for a multiplex of the pilot alone:
// the FM lines at n x 19 kHz of the Bessel weights J_n(beta), each seen
// through the analyser's Gaussian window (its transform at the bin's
// distance from the line, the magnitudes of the lines added, as a peak hold
// over their phases would show), the bands interpolating the bins and the
// columns the bands, 50 dB over the height.
std::vector<long> pilotRows(double pilotShare, double rate, int w, int h) {
    const double beta = pilotShare * 75000.0 / 19000.0;
    const double width = static_cast<double>(9.369141e-7f * static_cast<float>(rate));
    const double c = 255.0 / 2.0;
    double window[256], S = 0.0;
    for (int i = 0; i < 256; ++i) S += window[i] = std::exp(-0.5 * std::pow((i - c) / (width * c), 2));
    const double binHz = 4.0 * rate / 256.0;
    auto bin = [&](int b) {
        if (b < 0 || b >= 128) return 0.0;
        double sum = 0.0;
        for (int n = -4; n <= 4; ++n) {
            const double line = 64.0 + n * 19000.0 / binHz;
            std::complex<double> g = 0.0;
            for (int i = 0; i < 256; ++i)
                g += window[i] * std::polar(1.0, -2.0 * M_PI * (b - line) * i / 256.0);
            sum += std::fabs(std::cyl_bessel_j(std::abs(n), beta)) * std::abs(g) / S;
        }
        return sum;
    };
    std::vector<double> bands(245);
    for (int j = 0; j < 245; ++j) {
        const double position = 64.0 * (1.0 + (-610000.0 + 5000.0 * j) / (4.0 * rate));
        const int i = static_cast<int>(std::floor(position));
        const double f = position - i;
        bands[static_cast<size_t>(j)] = bin(i) * (1.0 - f) + bin(i + 1) * f;
    }
    std::vector<long> rows(static_cast<size_t>(w), h);
    for (int i = 0; i < w; ++i) {
        const double p = (static_cast<double>(i) / w - 0.5) * 272.0;
        const int k = static_cast<int>(std::floor(p));
        if (k < -122 || k > 122) continue;
        const double f = p - k;
        const size_t a = static_cast<size_t>(k + 122), b = std::min<size_t>(a + 1, 244);
        const double x = std::max(1e-4, bands[a] * (1.0 - f) + bands[b] * f);
        rows[static_cast<size_t>(i)] = std::lround(-20.0 * std::log10(x) * h / 50.0);
    }
    return rows;
}

// The RF record of a silent programme with the stereo encoder on (the
// plug-in's 48 kHz needs the FM signal forced and pre-emphasis off): the
// current curve shows the carrier at the centre and the pilot's FM lines at
// +-19 and +-38 kHz in the columns and rows of the model; the held curve
// never below it, and after a reset of the holds the same as the model.
TEST(VstWeb, RfRecordShowsThePilotsLines) {
    Probe p({"[FM Transmitter]", "Enabled=1", "Stereo encoder enabled=1", "View RF output=1",
             "Pilot signal volume=9", "Pre-emphasize=0",
             "Calculate FM signal even if no FM high samplerate output is generated=1"},
            20, 0, 0);
    ASSERT_TRUE(p.listens(kStartMs));
    constexpr int w = 400, h = 100;
    const std::vector<long> model = pilotRows(0.09, 192000.0, w, h);
    std::vector<long> held(w), current(w);
    const auto read = [&](const std::string& item) {
        const auto lines = liveRecords(p, edits::get(p.port(), "/update3/" + item + "/"));
        if (lines.size() != 2u) return false;
        const std::vector<long> curves = liveNumbers(lines[1], "curves");
        if (curves.size() != static_cast<size_t>(2 * w)) return false;
        for (size_t i = 0; i < static_cast<size_t>(w); ++i) {
            held[i] = curves[2 * i];
            current[i] = curves[2 * i + 1];
        }
        return true;
    };
    const auto start = Clock::now();
    bool measured = false;
    while (!measured && Clock::now() - start < std::chrono::seconds(10)) {
        ASSERT_TRUE(read("10521,0,400,100,1"));
        measured = current[w / 2] < h && Clock::now() - start > std::chrono::seconds(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_TRUE(measured);
    const auto check = [&](const std::vector<long>& rows, const char* name) {
        for (int i = 0; i < w; ++i)
            if (model[static_cast<size_t>(i)] <= 75) {
                EXPECT_NEAR(rows[static_cast<size_t>(i)], model[static_cast<size_t>(i)], 2)
                    << name << " " << i;
            }
        // The carrier at the centre; the first lines, 19 kHz (15.2 bands)
        // off it, at the level of J1(beta).
        EXPECT_NEAR(std::min_element(rows.begin(), rows.end()) - rows.begin(), w / 2, 1) << name;
        const double line = -20.0 * std::log10(std::cyl_bessel_j(1, 0.09 * 75.0 / 19.0)) * h / 50.0;
        for (const int i : {w / 2 - 22, w / 2 + 22})
            EXPECT_NEAR(rows[static_cast<size_t>(i)], line, 2.0) << name << " " << i;
    };
    check(current, "current");
    for (int i = 0; i < w; ++i)
        EXPECT_LE(held[static_cast<size_t>(i)], current[static_cast<size_t>(i)] + 1) << i;
    // A click on the display clears the holds: what comes after is the pilot's.
    ASSERT_TRUE(read("10521,0,400,100,1,1"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(read("10521,0,400,100,1"));
    check(current, "current after the reset");
    check(held, "held after the reset");
}

// The MPX record of the transmitter page through the plug-in (the composite
// forced: the plug-in has no FM output): between 15 and 30 kHz its
// strongest column is the pilot's, 19/62 of the width at the 192 kHz
// multiplex.
TEST(VstWeb, MpxRecordShowsThePilot) {
    Probe p({"[FM Transmitter]", "Enabled=1", "Stereo encoder enabled=1",
             "Calculate FM signal even if no FM high samplerate output is generated=1"},
            20);
    ASSERT_TRUE(p.listens(kStartMs));
    constexpr int w = 400, h = 100;
    std::vector<long> tops;
    const auto start = Clock::now();
    bool lit = false;
    while (!lit && Clock::now() - start < std::chrono::seconds(10)) {
        const auto lines = liveRecords(p, edits::get(p.port(), "/update3/10251,0,400,100,1/"));
        ASSERT_EQ(lines.size(), 2u) << (lines.empty() ? "" : lines.back());
        ASSERT_EQ(lines[1].rfind("MPX 10251 0 width=400 height=100 active=1 ", 0), 0u)
            << lines[1].substr(0, 80);
        const std::vector<long> columns = liveNumbers(lines[1], "columns");
        ASSERT_EQ(columns.size(), static_cast<size_t>(6 * w));
        tops.assign(static_cast<size_t>(w), h);
        for (size_t x = 0; x < static_cast<size_t>(w); ++x) tops[x] = columns[6 * x];
        lit = *std::min_element(tops.begin(), tops.end()) < h / 2 &&
              Clock::now() - start > std::chrono::seconds(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_TRUE(lit) << "the MPX record stays dark";
    const auto column = [&](double hz) { return static_cast<long>(hz / 62000.0 * (w - 1)); };
    const auto from = tops.begin() + column(15000.0), to = tops.begin() + column(30000.0);
    EXPECT_NEAR(std::min_element(from, to) - tops.begin(), 19000.0 / 62000.0 * (w - 1), 1.0);
    std::printf("pilot column %ld, top row %ld\n",
                static_cast<long>(std::min_element(from, to) - tops.begin()), *std::min_element(from, to));
}

// The fields of a live-data reply's first record, after its kind, count,
// id and index and without its end mark (empty without one).
std::vector<uint16_t> firstRecordFields(const std::string& reply) {
    const size_t head = reply.find("\r\n\r\n");
    if (head == std::string::npos) return {};
    std::vector<uint16_t> w;
    for (size_t i = head + 4; i + 1 < reply.size(); i += 2)
        w.push_back(
            static_cast<uint16_t>(static_cast<uint8_t>(reply[i]) | static_cast<uint8_t>(reply[i + 1]) << 8));
    if (w.size() < 4 || w[1] < 1 || 4u + w[1] > w.size()) return {};
    return std::vector<uint16_t>(w.begin() + 4, w.begin() + 4 + w[1] - 1);
}

// A PEQ record's payload: the band meter, the band values and the two
// curves (values in dB).
struct PeqRecord {
    std::vector<int> meter;
    std::vector<double> bands;
    std::vector<std::vector<double>> curves;
};

bool readPeqRecord(const std::vector<uint16_t>& f, PeqRecord& r) {
    const auto dB = [](uint16_t v) { return (static_cast<int>(v) - 32768) / 512.0; };
    size_t at = 5;  // width, height, active, range, mode
    if (f.size() <= at) return false;
    r = PeqRecord{};
    if (f[at] == 33) {
        if (f.size() < at + 34) return false;
        r.meter.assign(f.begin() + static_cast<long>(at) + 1, f.begin() + static_cast<long>(at) + 34);
        at += 34;
    } else if (f[at++] != 0) {
        return false;
    }
    if (at >= f.size()) return false;
    const size_t bands = f[at++];
    if (at + bands > f.size()) return false;
    for (size_t b = 0; b < bands; ++b) r.bands.push_back(dB(f[at++]));
    while (at < f.size()) {
        const size_t n = f[at++];
        if (at + n > f.size()) return false;
        r.curves.emplace_back();
        for (size_t k = 0; k < n; ++k) r.curves.back().push_back(dB(f[at++]));
    }
    return r.curves.size() == (bands != 0 ? 2u : 0u);
}

// The equaliser's curve display through the plug-in: its record carries the
// element's bands, both curves at the points of the stage's 4096-point
// transform and the band meter of the output, the tone's band the largest;
// a drawn tilt (-6 to +6 dB over the 256 bands) shows in the values at once
// and in both curves as the tilt's level at each bin's frequency.
TEST(VstWeb, PeqRecordFollowsTheEqualizersSettings) {
    Probe p({"[Equalizer]", "Enabled=1"}, 20);
    ASSERT_TRUE(p.listens(kStartMs));
    constexpr int kBands = 256;
    const auto tilt = [](double position) { return -6.0 + 12.0 * position / (kBands - 1); };
    PeqRecord r;
    const auto read = [&](const std::string& item) {
        const std::string reply = edits::get(p.port(), "/update3/" + item + "/");
        const auto lines = liveRecords(p, reply);
        return lines.size() == 2u && lines[1].rfind("PEQ 1004 0 width=300 height=400 active=1 ", 0) == 0 &&
               readPeqRecord(firstRecordFields(reply), r);
    };
    const auto start = Clock::now();
    bool metered = false;
    while (!metered && Clock::now() - start < std::chrono::seconds(10)) {
        ASSERT_TRUE(read("1004,0,300,400,1"));
        metered = !r.meter.empty() && *std::max_element(r.meter.begin(), r.meter.end()) > 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_TRUE(metered) << "the band meter stays empty";
    // The tone's 1 kHz: bin 170.7 of the meter's 8,192 at 48 kHz.
    const long top = std::max_element(r.meter.begin(), r.meter.end()) - r.meter.begin() - 1;
    EXPECT_LE(2.0 * std::exp2(static_cast<double>(std::max(top, 0L)) / 3.0), 170.7) << top;
    EXPECT_GE(2.0 * std::exp2((static_cast<double>(top) + 2.0) / 3.0), 170.7) << top;
    ASSERT_EQ(r.bands.size(), static_cast<size_t>(kBands));
    for (const auto& c : r.curves) ASSERT_EQ(c.size(), 2048u);
    for (const double v : r.curves[1]) ASSERT_EQ(v, 0.0);

    std::ostringstream item;
    item << "1004,0,300,400,1";
    for (int j = 0; j < kBands; ++j) item << ',' << j << ',' << std::floor(32768 + 512 * tilt(j) + 0.5);
    ASSERT_TRUE(read(item.str()));
    for (int j = 0; j < kBands; ++j)
        EXPECT_NEAR(r.bands[static_cast<size_t>(j)], tilt(j), 2.0 / 512) << j;  // sent and written in 512ths
    ASSERT_EQ(r.curves.size(), 2u);
    const double rates[2] = {44100.0, 48000.0};
    for (int c = 0; c < 2; ++c) {
        ASSERT_EQ(r.curves[static_cast<size_t>(c)].size(), 2048u);
        int checked = 0;
        for (int k = 1; k < 2048; ++k) {
            const double f = k * rates[c] / 4096.0;
            if (f < 100.0 || f > 20000.0) continue;
            const double position = std::log(f / 10.0) * kBands / std::log(2400.0);
            EXPECT_NEAR(r.curves[static_cast<size_t>(c)][static_cast<size_t>(k)], tilt(position), 0.05)
                << rates[c] << " Hz rate, bin " << k;
            ++checked;
        }
        EXPECT_GT(checked, 1500);
    }
    ASSERT_TRUE(p.terminate(10000));
}

// The main multiband compressor's band display through the plug-in, two
// bands centred at 100 Hz and 6.4 kHz: the low band at the top row at 50 Hz
// and the high one at 15 kHz, both 6 dB down (row 11) where their skirts
// cross at 800 Hz; above the high band's centre its curve is flat and the
// low band's skirt falls 32 dB over the six octaves between the centres, so
// the rows between the two curves grow by 2 x 32 / 6 a octave.
TEST(VstWeb, MultibandRecordShowsTheTiltOfTheBandsSkirts) {
    Probe p({"[Multiband Compressor 3]", "Enabled=1", "Number of bands=2", "Center frequency band 1=100",
             "Center frequency band 2=6400"},
            20);
    ASSERT_TRUE(p.listens(kStartMs));
    constexpr int w = 300;  // 96 rows: 2 a dB
    std::vector<uint16_t> f;
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::seconds(10)) {
        const std::string reply = edits::get(p.port(), "/update3/10477,0,300,96,1/");
        const auto lines = liveRecords(p, reply);
        ASSERT_EQ(lines.size(), 2u) << (lines.empty() ? "" : lines.back());
        ASSERT_EQ(lines[1].rfind("MBBANDS 10477 0 width=300 height=96 ", 0), 0u) << lines[1].substr(0, 80);
        f = firstRecordFields(reply);
        if (f.size() > 4 && f[4] == 2) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    // Width, height, active, one curve, two bands, each its shown flag and w rows.
    ASSERT_GE(f.size(), 5u + 2 * (1 + w)) << "no design of two bands";
    ASSERT_EQ(f[3], 1);
    ASSERT_EQ(f[4], 2);
    const auto row = [&](int band, int x) {
        return static_cast<double>(f[5 + static_cast<size_t>(band) * (1 + w) + 1 + static_cast<size_t>(x)]);
    };
    const auto column = [&](double hz) {
        return static_cast<int>(std::log(hz / 10.0) * w / std::log(2400.0) + 0.5);
    };
    EXPECT_LE(row(0, column(50.0)), 1.0);
    EXPECT_LE(row(1, column(15000.0)), 1.0);
    EXPECT_NEAR(row(0, column(800.0)), 11.0, 1.0);
    EXPECT_NEAR(row(1, column(800.0)), 11.0, 1.0);
    const double slope = 32.0 / 6.0;  // dB a octave
    int checked = 0;
    for (int x = column(7000.0); x <= column(20000.0); ++x) {
        const double hz = 10.0 * std::pow(2400.0, static_cast<double>(x) / w);
        const double down = 6.0 + slope * std::log2(hz / 800.0);  // the low band under the high one
        EXPECT_NEAR(row(0, x) - row(1, x), 2.0 * down, 2.0) << x << " " << hz << " Hz";
        ++checked;
    }
    EXPECT_GT(checked, 40);
    ASSERT_TRUE(p.terminate(10000));
}

}  // namespace
}  // namespace brevant
