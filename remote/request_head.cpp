/*
 * Turns the raw text of a request head into views and numbers, then draws verdicts from them.
 * request_head_end tells when the head is whole; parse_request_head then cuts it in one pass and
 * records contradictions as flags instead of failing. request_body_to_read and judge_request
 * decide from that struct without going back to the text's layout. The views copy nothing, so the
 * buffer must stay unchanged until the last verdict is drawn.
 */
#include "remote/request_head.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <climits>

namespace brevant {

namespace {

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

bool blank(char c) {
    return c == ' ' || c == '\t';
}

// '\r' goes too: header lines are cut at '\n' alone, so a "\r\n" ending leaves its CR on the
// value.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (blank(s.front()) || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (blank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Decimal digits only, saturated at INT64_MAX; -1 when not a number.
int64_t readCount(std::string_view s) {
    if (s.empty()) return -1;
    int64_t n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return -1;
        const int d = c - '0';
        // The limit is tested before multiplying, so nothing overflows: 922337203685477580
        // followed by 7 gives INT64_MAX exactly, followed by 8 it saturates. A saturated count
        // stays there, yet a later non-digit still returns -1.
        n = n > (INT64_MAX - d) / 10 ? INT64_MAX : n * 10 + d;
    }
    return n;
}

// A host and port as a Host line or an origin's authority has them.
struct Authority {
    std::string_view host;
    int port = 80;
    bool valid = false;
};

// Brackets stay part of the host: "[::1]:8080" gives "[::1]" and 8080. `valid` is set at the very
// end, so the early returns for a missing ']', an empty port ("localhost:") or one above 65535
// leave it false.
Authority splitAuthority(std::string_view s) {
    Authority a;
    std::string_view rest;
    if (!s.empty() && s.front() == '[') {
        const size_t close = s.find(']');
        if (close == std::string_view::npos) return a;
        a.host = s.substr(0, close + 1);
        rest = s.substr(close + 1);
    } else {
        const size_t colon = s.find(':');
        a.host = s.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : s.substr(colon);
    }
    if (!rest.empty()) {
        if (rest.front() != ':') return a;
        const int64_t port = readCount(rest.substr(1));
        if (port < 0 || port > 65535) return a;
        a.port = static_cast<int>(port);
    }
    a.valid = !a.host.empty();
    return a;
}

bool ipLiteral(std::string_view host) {
    char text[64];
    // inet_pton needs a terminated string and a view has none; this bound leaves room for the zero
    // in `text`.
    if (host.size() < 2 || host.size() >= sizeof text) return false;
    unsigned char address[16];
    if (host.front() == '[') {
        if (host.back() != ']') return false;
        host = host.substr(1, host.size() - 2);
        host.copy(text, host.size());
        text[host.size()] = 0;
        return ::inet_pton(AF_INET6, text, address) == 1;
    }
    host.copy(text, host.size());
    text[host.size()] = 0;
    return ::inet_pton(AF_INET, text, address) == 1;
}

}  // namespace

size_t request_head_end(const char* data, size_t size, size_t from) {
    // The tests below look back at bytes already searched, so an ending split over two reads is
    // found once its last '\n' arrives.
    for (size_t i = from > 3 ? from - 3 : 0; i < size; ++i) {
        if (data[i] != '\n') continue;
        if (i >= 1 && data[i - 1] == '\n') return i + 1;
        if (i >= 3 && data[i - 1] == '\r' && data[i - 2] == '\n' && data[i - 3] == '\r') return i + 1;
    }
    return 0;
}

RequestHead parse_request_head(std::string_view head) {
    RequestHead r;
    if (head.size() < 3) return r;
    size_t at = 0;
    const auto method = [&](std::string_view name) {
        // The blank after the name is required, so "GETX /" is no GET; the size test keeps
        // head[name.size()] in range.
        return head.size() > name.size() && sameText(head.substr(0, name.size()), name) &&
               blank(head[name.size()]);
    };
    if (method("GET")) {
        r.method = RequestMethod::Get;
        at = 3;
    } else if (method("POST")) {
        r.method = RequestMethod::Post;
        at = 4;
    } else {
        return r;
    }
    while (at < head.size() && blank(head[at])) ++at;
    size_t end = at;
    while (end < head.size() && !blank(head[end]) && head[end] != '\r' && head[end] != '\n') ++end;
    r.path = head.substr(at, end - at);
    r.pathEnd = end;

    size_t line = head.find('\n', end);
    while (line != std::string_view::npos && line + 1 < head.size()) {
        const size_t start = line + 1;
        line = head.find('\n', start);
        const std::string_view text =
            head.substr(start, (line == std::string_view::npos ? head.size() : line) - start);
        const size_t colon = text.find(':');
        // `line` has already moved on, so skipping a line without a colon, the closing blank one
        // included, cannot stall the loop.
        if (colon == std::string_view::npos) continue;
        const std::string_view name = text.substr(0, colon);
        const std::string_view value = trimmed(text.substr(colon + 1));
        if (sameText(name, "Host")) {
            // The last Host line wins, but a differing earlier one leaves the flag set, and
            // judge_request then takes the host as not ours.
            if (r.hasHost && !sameText(r.host, value)) r.hostRepeated = true;
            r.hasHost = true;
            r.host = value;
        } else if (sameText(name, "Origin")) {
            r.hasOrigin = true;
            r.origin = value;
        } else if (sameText(name, "Sec-Fetch-Site")) {
            r.hasFetchSite = true;
            r.fetchSite = value;
        } else if (sameText(name, "Content-Length")) {
            const int64_t n = readCount(value);
            // The flag stays set even if a later line reads well. A bad value also leaves
            // contentLength at -1, the mark for "none given", so request_body_to_read has to test
            // the flag first.
            if (n < 0 || (r.contentLength >= 0 && n != r.contentLength)) r.lengthUnreadable = true;
            r.contentLength = n;
        } else if (sameText(name, "Transfer-Encoding")) {
            if (!sameText(value, "identity")) r.chunked = true;
        }
    }
    return r;
}

int64_t request_body_to_read(const RequestHead& head) {
    if (head.chunked || head.lengthUnreadable) return -1;
    if (head.contentLength < 0) return 0;
    return head.contentLength > static_cast<int64_t>(kHttpBodyReadLimit) ? -1 : head.contentLength;
}

RequestJudgement judge_request(const RequestHead& head, std::string_view machineName) {
    // Host is not looked at for such requests. Past this point a missing or malformed Host gives
    // an invalid authority and therefore Refused.
    if (!head.hasOrigin && !head.hasFetchSite) return RequestJudgement::Plain;
    const Authority host = splitAuthority(head.host);
    const bool ours = host.valid && !head.hostRepeated &&
                      (ipLiteral(host.host) || sameText(host.host, "localhost") ||
                       (!machineName.empty() && sameText(host.host, machineName)));
    if (!ours) return RequestJudgement::Refused;
    if (head.hasFetchSite && head.fetchSite != "same-origin" && head.fetchSite != "none")
        return RequestJudgement::Flagged;
    if (head.hasOrigin) {
        constexpr std::string_view scheme = "http://";
        if (head.origin.size() <= scheme.size() || !sameText(head.origin.substr(0, scheme.size()), scheme))
            return RequestJudgement::Flagged;
        const Authority from = splitAuthority(head.origin.substr(scheme.size()));
        if (!from.valid || !sameText(from.host, host.host) || from.port != host.port)
            return RequestJudgement::Flagged;
    }
    return RequestJudgement::Plain;
}

std::string machine_name() {
    // The zeroed array and the size less one keep the name terminated even if the system cuts it.
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return std::string();
    return name;
}

}  // namespace brevant
