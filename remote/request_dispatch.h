// The web request dispatch: a request's path chooses its reply, by a table
// tested in order (byte comparisons, case-sensitive).  The dispatch runs
// under the server's request mutex and writes nothing to the socket: its
// text goes into the worker's own buffer and a file it opens (or a
// built-in file) streams after the mutex is released, so that a client
// that reads slowly holds no other request.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "remote/request_head.h"
#include "remote/web_files.h"

namespace brevant {

inline constexpr char kHttpNotFoundReply[] =
    "HTTP/1.0 404 NOT FOUND\r\nContent-Type: text/html; charset=ISO-8859-1\r\n\r\nPage not found!";
inline constexpr char kHttpNoAccessReply[] =
    "HTTP/1.0 403 FORBIDDEN\r\nContent-Type: text/html; charset=ISO-8859-1\r\n\r\nNo access to this URL!";
inline constexpr char kHttpServerErrorReply[] =
    "HTTP/1.0 500 SERVER ERROR\r\nContent-Type: text/html; charset=ISO-8859-1\r\n\r\n500 Server error.";
inline constexpr char kHttpBusyReply[] =
    "HTTP/1.0 503 SERVICE UNAVAILABLE\r\nContent-Type: text/html; charset=ISO-8859-1\r\n\r\nServer busy.";
inline constexpr char kHttpAssignmentHeader[] =
    "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=ISO-8859-1\r\n\r\n";
inline constexpr char kHttpEditionReply[] =
    "HTTP/1.0 404 NOT FOUND\r\nContent-Type: text/html; charset=ISO-8859-1\r\n\r\nThis edition has no file "
    "here.";
// The separator frame's page when the page folder has none.
inline constexpr char kWhitePageName[] = "Velmor/white.html";
inline constexpr char kWhitePage[] = "<html><body bgcolor=#102030></body></html>\n";
// The public example address of the refusal page.
inline constexpr char kRefusalExampleAddress[] = "203.0.113.7";

constexpr int32_t kDefaultSelectedPage = 10707;
constexpr int32_t kTopPageId = 10361;
// The longest reply text made under the mutex.
constexpr size_t kHttpReplyTextLimit = 2 * 1024 * 1024;
// "index.html" is appended to a folder name only when the name ends before this byte of the request.
constexpr size_t kHttpIndexNameLimit = 8176;

// The refusal page for a client at `address` (dotted text).
std::string refusal_page(std::string_view address);

// "HTTP/1.0 200 OK" with the content type, cacheable or not.
std::string reply_header(const char* contentType, bool cacheable);

enum class WebRoute : uint8_t {
    Frameset,    // "/", "/bvq", "/bv/", "/bv"
    PageFile,    // "/html/"
    Edition,     // "/bvq/"
    ObjectsJs,   // "/objects.js"
    Update,      // "/update"
    Index,       // "/left/"
    Panel,       // "/right/"
    Top,         // "/top/"
    Image,       // "/image/"
    ImageFile,   // "/velmorimages/"
    Assignment,  // anything else longer than "/"
    NotFound,
};

struct WebRouteChoice {
    WebRoute route = WebRoute::NotFound;
    std::string_view name;     // after the row's prefix (Assignment: after the "/")
    int32_t width = 0;         // Panel, Top
    int32_t page = 0;          // Index, Panel: the page selected
    bool selectsPage = false;  // Index, Panel: `page` applies
};

// The row of `path`, with its numbers (saturated into 32 bits; a negative
// width counts 0).
WebRouteChoice choose_web_route(std::string_view path);

// The worker's reply: its text (kept between requests, at most
// kHttpReplyTextLimit), then built-in bytes or an open file.
struct WebReply {
    std::string text;
    bool overflow = false;
    const unsigned char* data = nullptr;
    size_t dataSize = 0;
    int file = -1;  // the reply's, closed by its sender
    // Slow work the request asked for (a log-in's digest), run by the
    // worker after the request mutex is released: other clients wait for
    // neither it nor the list.
    std::function<void()> afterRelease;

    void clear();
    void add(std::string_view s);
    void runAfterRelease();
};

class ParamList;
class RemoteEditHost;
struct LiveReplyState;

// Element ids the panel flags cover (0 .. 11,073).
constexpr int32_t kPanelFlagCount = 11074;

// What the dispatch shares across requests (under the mutex).
struct WebDispatchState {
    WebFolders folders;
    std::atomic<int32_t> selectedPage{kDefaultSelectedPage};
    ParamList* params = nullptr;                  // the instance's (none: no parameter replies)
    int32_t guiIndexCounter = -1;                 // the last observer index handed out
    const std::atomic<bool>* stopping = nullptr;  // the server's stop flag
    // The instance's side of the web edits (the owner's, may hold null).
    const std::atomic<RemoteEditHost*>* editHost = nullptr;
    // One byte per element id: written into a panel page since the server
    // started (kPanelFlagCount bytes).
    std::unique_ptr<uint8_t[]> panelFlags;
    // The decoded text values of an assignment (kUrlDecodeChars + 1 bytes).
    std::unique_ptr<char[]> scriptBuffer;
    // The live data replies' state, made at the first.
    std::shared_ptr<LiveReplyState> live;
    // The current request's client (dotted), for the log-in's messages.
    std::string peer;
};

// Fills `reply` for `head` (a GET or POST that was not refused).
// `flagged`: another site's page sent it; no edit applies.
void dispatch_web_request(const RequestHead& head, bool flagged, WebDispatchState& state, WebReply& reply);

}  // namespace brevant
