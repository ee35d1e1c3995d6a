// Reading and judging a web request head.
//
// The head runs to its blank line ("\r\n\r\n", or "\n\n" from a lax
// client).  Its first line gives the method (GET or POST in any case,
// followed by a space or a tab) and the path (after the spaces and tabs
// that follow the method, up to a space, tab, CR, LF or the end).  Of the
// header lines only Host, Origin, Sec-Fetch-Site, Content-Length and
// Transfer-Encoding are looked at; names in any case.
//
// A browser says where a request comes from (Sec-Fetch-Site, Origin):
// such a request whose Host is not an IP literal, "localhost" or this
// machine's name comes through a name an attacker controls (rebinding) and
// is refused; one from another site or another origin is answered but
// flagged, and no edit is applied under the flag.  Requests without those
// headers (scripts, curl) are plain.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace brevant {

// The longest body read (and dropped) before the reply.
constexpr uint64_t kHttpBodyReadLimit = 64 * 1024;

// The offset just past the blank line ending the head in `data`, or 0 when
// the head is not whole yet.  `from` is the size already searched.
size_t request_head_end(const char* data, size_t size, size_t from = 0);

enum class RequestMethod : uint8_t { None, Get, Post };

enum class RequestJudgement : uint8_t {
    Plain,    // no browser headers, or a same-origin browser request
    Flagged,  // another site's page made the browser send it: no edits
    Refused,  // a browser reached us under a name not ours
};

struct RequestHead {
    RequestMethod method = RequestMethod::None;  // None: closed without reply
    std::string_view path;                       // into the head
    size_t pathEnd = 0;                          // offset of the path's end in the head
    bool hasHost = false, hasOrigin = false, hasFetchSite = false;
    bool hostRepeated = false;  // two Host lines that differ
    std::string_view host, origin, fetchSite;
    // Content-Length, saturated; -1 when none is given.
    int64_t contentLength = -1;
    bool lengthUnreadable = false;  // not digits, or two that differ
    bool chunked = false;           // a Transfer-Encoding other than identity
};

// The head's parts (views into `head`, which must outlive them).
RequestHead parse_request_head(std::string_view head);

// Body bytes to read and drop before the reply: 0 when there is none, -1
// when it is unbounded or larger than kHttpBodyReadLimit (the reply goes out
// without it).
int64_t request_body_to_read(const RequestHead& head);

// `machineName` is this machine's host name (compared in any case).
RequestJudgement judge_request(const RequestHead& head, std::string_view machineName);

// This machine's host name ("" when it has none).
std::string machine_name();

}  // namespace brevant
