// Web request heads from the network: the head reader, the judgement and
// the dispatch table, without sockets.  The page and image folders are
// missing, so that no file is read.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "remote/request_dispatch.h"
#include "remote/request_head.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace brevant;
    static WebDispatchState state;
    static WebReply reply;
    state.folders = {"/nonexistent/brevant-fuzz/html", "/nonexistent/brevant-fuzz/images"};
    const char* text = reinterpret_cast<const char*>(data);
    size_t end = request_head_end(text, size);
    if (end == 0) end = size;
    if (end > 32 * 1024) return 0;
    const std::string_view head(text, end);
    const RequestHead h = parse_request_head(head);
    (void)request_body_to_read(h);
    const RequestJudgement j = judge_request(h, "fuzz-host");
    if (h.method == RequestMethod::None || j == RequestJudgement::Refused) return 0;
    if (h.path.data() < head.data() || h.path.data() + h.path.size() > head.data() + head.size())
        __builtin_trap();
    reply.clear();
    dispatch_web_request(h, j == RequestJudgement::Flagged, state, reply);
    if (reply.file >= 0 || reply.text.size() > kHttpReplyTextLimit) __builtin_trap();
    if (reply.dataSize > 0 && reply.data == nullptr) __builtin_trap();
    return 0;
}
