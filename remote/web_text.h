// The texts the web writers put into scripts and pages, and the writers
// that add them to a worker's reply.  Texts are ISO-8859-1 bytes.
//
// The escapers copy whole escapes only: an escape or entity that does not
// fit is left out with the rest of the source, and the destination is
// always terminated (a size of 0 writes nothing).  Each returns the number
// of source characters it consumed.
#pragma once

#include <cstddef>
#include <string_view>

#include "remote/request_dispatch.h"

namespace brevant {

class Param;

// For a double-quoted or single-quoted script string: '"', '\'' and '\\'
// after a backslash, CR and LF as "\r" and "\n", '<' as "\x3C" and the
// other bytes below 32 as "\xNN".
size_t js_escape(const char* source, char* destination, size_t size);
// For HTML text: '"' "&#34;", '\'' "&#39;", 181 (micro) "&mu;", '&' "&amp;",
// '<' "&lt;", '>' "&gt;".
size_t html_escape(const char* source, char* destination, size_t size);
// For HTML inside a single-quoted script string: html_escape, then the
// backslashes and the bytes below 32 as js_escape writes them.
size_t html_script_escape(const char* source, char* destination, size_t size);

// The writers add to the reply text (sent when the request is done).
void send_text(WebReply& reply, const char* text);
void send_bytes(WebReply& reply, const char* bytes, size_t count);
// A script text with '|' written as "%7C" and '%' as "%25".
void send_escaped_script(WebReply& reply, const char* text);

// The value text the web writers may show of `element`: a text element's
// value; empty for every element whose value must not leave the process
// (isRemoteReadable false) and for the kinds that hold no text.  At most
// `capacity` - 1 characters and a zero; the length copied.
size_t remoteText(Param& element, char* out, size_t capacity);

}  // namespace brevant
