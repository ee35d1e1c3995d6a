#include "remote/request_dispatch.h"

#include <unistd.h>

#include <algorithm>
#include <climits>

#include "remote/assignments.h"
#include "remote/builtin_files.h"
#include "remote/live_reply.h"
#include "remote/objects_js.h"
#include "remote/web_pages.h"

namespace brevant {

namespace {

bool startsWith(std::string_view s, std::string_view start) {
    return s.substr(0, start.size()) == start;
}

// A decimal number as strtol reads it (leading blanks, a sign, digits; 0
// without digits), saturated into 32 bits.
int32_t readNumber(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    int64_t n = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        n = std::min<int64_t>(n * 10 + (s[i] - '0'), INT64_C(1) << 32);
    if (negative) n = -n;
    return static_cast<int32_t>(std::clamp<int64_t>(n, INT32_MIN, INT32_MAX));
}

int32_t widthAfterComma(std::string_view path) {
    const size_t comma = path.find(',');
    if (comma == std::string_view::npos) return 0;
    return std::max(0, readNumber(path.substr(comma + 1)));
}

// Steps 1 and 2 of a page-folder name: "index.html" for a folder, the
// content type by the ending (null: no access).
const char* folderName(std::string_view name, size_t nameEnd, std::string& named) {
    named.assign(name);
    if ((named.empty() || named.back() == '/') && nameEnd < kHttpIndexNameLimit) named += "index.html";
    return web_content_type(named);
}

void fileReply(WebReply& reply, const std::string& folder, const std::string& name, const char* type) {
    reply.add(reply_header(type, true));
    reply.file = open_web_file(folder, name);
}

}  // namespace

std::string refusal_page(std::string_view address) {
    std::string page =
        "HTTP/1.0 403 FORBIDDEN\r\nContent-Type: text/html; charset=ISO-8859-1\r\nCache-Control: no-cache, "
        "no-store, must-revalidate\r\nPragma: no-cache\r\nExpires: 0\r\n\r\n"
        "<HTML><TITLE>Error</TITLE><BODY>"
        "<H1>Access denied.</H1>Your IP address is not whitelisted. Please add your IP address using the "
        "following format(comma or space separated for multiple entries):<BR/><BR/><TT>127.0.0.1</TT> Only "
        "from localhost<BR/><TT>192.168.100.127</TT> A specific address<BR/><TT>172.22.16.0/24</TT> "
        "Subnet(anything that starts with 172.22.16.)<BR/> <TT>172.22.16/24</TT> Alternative "
        "notation<BR/><TT>127.0.0.1 192.168/16 ";
    page += kRefusalExampleAddress;
    page += "</TT> Example of a complete whitelist.<BR/><BR/><b>Your IP address is: ";
    page += address.substr(0, 15);
    page += "</b><BR/></BODY></HTML>\r\n\r\n";
    return page;
}

std::string reply_header(const char* contentType, bool cacheable) {
    std::string h = "HTTP/1.0 200 OK\r\nContent-Type: ";
    h += contentType;
    h += "\r\n";
    h += cacheable
             ? "Cache-Control: max-age=3600\r\n"
             : "Cache-Control: no-cache, no-store, must-revalidate\r\nPragma: no-cache\r\nExpires: 0\r\n";
    h += "\r\n";
    return h;
}

WebRouteChoice choose_web_route(std::string_view path) {
    WebRouteChoice c;
    const auto prefix = [&](std::string_view p) {
        if (!startsWith(path, p)) return false;
        c.name = path.substr(p.size());
        return true;
    };
    const size_t length = path.size();
    if (path == "/" || path == "/bvq" || path == "/bv/" || path == "/bv") {
        c.route = WebRoute::Frameset;
    } else if (prefix("/html/")) {
        c.route = WebRoute::PageFile;
    } else if (prefix("/bvq/")) {
        c.route = WebRoute::Edition;
    } else if (prefix("/objects.js")) {
        c.route = WebRoute::ObjectsJs;
    } else if (prefix("/update")) {
        c.route = WebRoute::Update;
    } else if (prefix("/left/")) {
        c.route = WebRoute::Index;
        if (length > 6) {
            const int32_t n = readNumber(c.name);
            c.page = n == 0 ? kDefaultSelectedPage : n;
            c.selectsPage = true;
        }
    } else if (prefix("/right/")) {
        c.route = WebRoute::Panel;
        if (length > 7) {
            const int32_t n = readNumber(c.name);
            c.page = n == 0 ? kDefaultSelectedPage : n;
            c.selectsPage = true;
            c.width = widthAfterComma(path);
        }
    } else if (prefix("/top/")) {
        c.route = WebRoute::Top;
        if (length > 7) c.width = widthAfterComma(path);
    } else if (prefix("/image/")) {
        c.route = length <= 7 ? WebRoute::NotFound : WebRoute::Image;
    } else if (prefix("/velmorimages/")) {
        c.route = length <= 14 ? WebRoute::NotFound : WebRoute::ImageFile;
    } else if (startsWith(path, "/favicon.ico") || length <= 1) {
        c.route = WebRoute::NotFound;
        c.name = {};
    } else {
        c.route = WebRoute::Assignment;
        c.name = path.substr(1);
    }
    return c;
}

void WebReply::clear() {
    text.clear();
    overflow = false;
    data = nullptr;
    dataSize = 0;
    if (file >= 0) ::close(file);
    file = -1;
    afterRelease = nullptr;
}

void WebReply::runAfterRelease() {
    if (!afterRelease) return;
    const std::function<void()> work = std::move(afterRelease);
    afterRelease = nullptr;
    work();
}

void WebReply::add(std::string_view s) {
    if (text.size() + s.size() > kHttpReplyTextLimit) {
        overflow = true;
        return;
    }
    text.append(s);
}

void dispatch_web_request(const RequestHead& head, bool flagged, WebDispatchState& state, WebReply& reply) {
    const WebRouteChoice c = choose_web_route(head.path);
    const size_t nameEnd = head.pathEnd;
    std::string named;
    switch (c.route) {
        case WebRoute::PageFile: {
            const char* type = folderName(c.name, nameEnd, named);
            if (type == nullptr || !web_name_allowed(named)) {
                reply.add(kHttpNoAccessReply);
                return;
            }
            fileReply(reply, state.folders.pages, named, type);
            if (reply.file < 0 && named == kWhitePageName) {
                reply.data = reinterpret_cast<const unsigned char*>(kWhitePage);
                reply.dataSize = sizeof kWhitePage - 1;
            }
            return;
        }
        case WebRoute::Edition:
            reply.add(folderName(c.name, nameEnd, named) == nullptr ? kHttpNoAccessReply : kHttpEditionReply);
            return;
        case WebRoute::ObjectsJs:
            if (state.params == nullptr || state.stopping == nullptr) {
                reply.add(kHttpNotFoundReply);
                return;
            }
            write_objects_js(*state.params, state.guiIndexCounter, *state.stopping, reply);
            return;
        case WebRoute::Frameset:
            reply.add(reply_header("text/html; charset=ISO-8859-1", false));
            write_frameset_page(reply);
            return;
        case WebRoute::Index:
        case WebRoute::Panel:
        case WebRoute::Top: {
            if (c.selectsPage) state.selectedPage.store(c.page, std::memory_order_relaxed);
            if (state.params == nullptr) {
                reply.add(kHttpNotFoundReply);
                return;
            }
            // One value for the whole page.
            const int32_t selected = state.selectedPage.load(std::memory_order_relaxed);
            reply.add(reply_header("text/html; charset=ISO-8859-1", false));
            if (c.route == WebRoute::Index) {
                write_index_page(*state.params, selected, reply);
                return;
            }
            WebPageContext context;
            context.list = state.params;
            context.stopping = state.stopping;
            context.panelFlags = state.panelFlags.get();
            const bool top = c.route == WebRoute::Top;
            write_panel_page(context, c.width, top ? 0 : 1, top ? kTopPageId : 0, selected, reply);
            return;
        }
        case WebRoute::Image: {
            const char last = c.name.back();
            const char* type = last == 'g'   ? "image/png"
                               : last == 'f' ? "image/gif"
                               : last == 's' ? "application/javascript; charset=ISO-8859-1"
                                             : nullptr;
            if (type != nullptr) reply.add(reply_header(type, true));
            if (const BuiltinWebFile* f = find_builtin_web_file(c.name)) {
                reply.data = builtin_web_bytes(*f);
                reply.dataSize = f->size;
            }
            return;
        }
        case WebRoute::ImageFile:
            if (!web_name_allowed(c.name)) {
                reply.add(kHttpNoAccessReply);
                return;
            }
            fileReply(reply, state.folders.images, std::string(c.name), "image/png");
            return;
        case WebRoute::Assignment: {
            if (state.params == nullptr) {
                reply.add(kHttpNotFoundReply);
                return;
            }
            RemoteEditHost* host =
                state.editHost != nullptr ? state.editHost->load(std::memory_order_acquire) : nullptr;
            AssignmentReplyState replyState;
            replyState.panelFlags = state.panelFlags.get();
            replyState.textBuffer = state.scriptBuffer.get();
            handle_update(*state.params, host, flagged, c.name, replyState, reply);
            return;
        }
        case WebRoute::Update: {
            if (state.params == nullptr) {
                reply.add(kHttpNotFoundReply);
                return;
            }
            if (!state.live) state.live = std::make_shared<LiveReplyState>();
            RemoteEditHost* host =
                state.editHost != nullptr ? state.editHost->load(std::memory_order_acquire) : nullptr;
            write_live_reply(*state.params, host, flagged, c.name,
                             state.peer.empty() ? nullptr : state.peer.c_str(), *state.live, reply);
            return;
        }
        default:
            reply.add(kHttpNotFoundReply);
            return;
    }
}

}  // namespace brevant
