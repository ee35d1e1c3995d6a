// Web request heads from the network: the head reader, the judgement and
// the dispatch table, without sockets.  The page and image folders are
// missing, so that no file is read; a small parameter list of pages,
// headings, breaks and a second appearance stands behind the pages.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "params/param_list.h"
#include "params/params.h"
#include "remote/request_dispatch.h"
#include "remote/request_head.h"
#include "remote/web_pages.h"

namespace {

using namespace brevant;

// Builds an element on the list's own text area and adds it under its own id. The position is
// taken by reference and moves on by one, so the order of the calls is the order in the list.
// Nothing here deletes the element.
template <class T, class... Args>
void put(ParamList& l, int32_t& pos, Args&&... args) {
    T* p = new T(l.textArea(), std::forward<Args>(args)...);
    l.add(p->getId(), p, pos++);
}

class Pages : public CatalogueBuilder {
public:
    void createConfigurationSection(ParamList& l, RegistryCore&, int32_t& p, int32_t&) override {
        put<PSubLevel>(l, p, 10178, 0, makeLabelSet("Configuration"));
        // The label holds <, & and double quotes, and a heading below a single quote: characters
        // with a meaning in HTML.
        put<PSubLevel>(l, p, 10181, 1, makeLabelSet("<CPU & \"Latency\">"));
        put<PBool>(l, p, 1, false, 0, makeHostNames(), "S", "A", makeLabelSet("A|%s"));
    }
    void createProcessingSection(ParamList& l, RegistryCore&, int32_t& p, int32_t&) override {
        put<PSubLevel>(l, p, 10177, 0, makeLabelSet("Repair"));
        put<PSubLevel>(l, p, 10707, 0, makeLabelSet("Processing"));
        put<PSubLevel>(l, p, 10500, 1, makeLabelSet("Page"));
        put<PBr>(l, p, -1, 0, 1, 3);
        put<PHr>(l, p, 10351, "Heading'", 1, 2, -1, -1);
        put<PFloat>(l, p, 20, -1.0f, 1.0f, 0.0f, 0.0f, 2, 1.0f, makeHostNames(), "S", "B",
                    makeLabelSet("B|%.2f"), 1.0f);
        // Names id 20, the float put just before it.
        put<PCopy>(l, p, 20, 0, 0, 50, -1, 0);
        put<PBr>(l, p, -1, 1, 0, 0);
        put<PHr>(l, p, 10352, "Plain", 0, 9, -1, -1);
        put<PBool>(l, p, 20000, false, 0, makeHostNames(), "S", "C", makeLabelSet("C|%s"));
        put<PSubLevel>(l, p, 10501, 2, makeLabelSet("Nested"));
    }
    void createBandsSection(ParamList&, RegistryCore&, int32_t&, int32_t&) override {}
    void createBottomBarSection(ParamList& l, RegistryCore&, int32_t& p, int32_t&) override {
        put<PSubLevel>(l, p, 10361, 0, makeLabelSet("BUTTONS"));
        put<PHr>(l, p, 10362, "Top", 1, 1, -1, -1);
        put<PBool>(l, p, 237, false, 0, makeHostNames(), "S", "D", makeLabelSet("D|%s"));
    }
};

class Core : public RegistryCore {};

// The list is constructed from core and pages, so both must stay declared before it: members are
// initialised in this order.
struct Instance {
    Core core;
    Pages pages;
    ParamList list{core, pages};
    std::atomic<bool> stopping{false};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace brevant;
    // Instance, state and reply are built once and kept for later inputs.
    static Instance instance;
    static WebDispatchState state;
    static WebReply reply;
    state.folders = {"/nonexistent/brevant-fuzz/html", "/nonexistent/brevant-fuzz/images"};
    state.params = &instance.list;
    state.stopping = &instance.stopping;
    // Allocated zeroed on the first input and not cleared afterwards, so flags set by one request
    // are still there for the next.
    if (!state.panelFlags) state.panelFlags = std::make_unique<uint8_t[]>(kPanelFlagCount);
    const char* text = reinterpret_cast<const char*>(data);
    size_t end = request_head_end(text, size);
    // With no head end found the whole input counts as the head, so unfinished heads reach the
    // parser too.
    if (end == 0) end = size;
    // The limit is on the head, not the input: a short head followed by a long body still goes
    // through.
    if (end > 32 * 1024) return 0;
    const std::string_view head(text, end);
    const RequestHead h = parse_request_head(head);
    (void)request_body_to_read(h);
    const RequestJudgement j = judge_request(h, "fuzz-host");
    if (h.method == RequestMethod::None || j == RequestJudgement::Refused) return 0;
    // The path has to be a view into the input bytes, not past the head's end; an empty path is
    // held to the same rule.
    if (h.path.data() < head.data() || h.path.data() + h.path.size() > head.data() + head.size())
        __builtin_trap();
    // The reply outlives each run, so without this the checks below could see the previous input's
    // answer.
    reply.clear();
    dispatch_web_request(h, j == RequestJudgement::Flagged, state, reply);
    // No file can be open, since the folders do not exist, and the text must keep within its
    // limit.
    if (reply.file >= 0 || reply.text.size() > kHttpReplyTextLimit) __builtin_trap();
    if (reply.dataSize > 0 && reply.data == nullptr) __builtin_trap();
    return 0;
}
