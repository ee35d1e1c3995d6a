// The live data reply: records read by the independent decoder, the edits
// the items carry, the slots and the hostile items.
#include "remote/live_reply.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "params/login_gate.h"
#include "params/params.h"
#include "platform/log/error_state.h"
#include "tests/params/registry_support.h"
#include "tests/support/temp_dir.h"

namespace brevant {
namespace {

using namespace brevant::testing;

// Records what a reply asks of its host instead of acting on it, so a test can compare the calls
// and their order afterwards. It answers yes to display and button requests, which keeps a refusal
// by the host from hiding what the reply code did.
class LiveHost : public RemoteEditHost {
public:
    explicit LiveHost(RegistryCore& core) : core_(core) {}
    RegistryCore& registry() override { return core_; }
    void refreshWindow(bool force) override { refreshes.push_back(force); }
    LoginGate* loginGate() override { return gate.get(); }
    bool wantDisplays() override {
        ++displayAsks;
        return true;
    }
    bool queueButtonCommand(int32_t id) override {
        buttons.push_back(id);
        return true;
    }
    void beginRingReads(int slot) override { ringSlots.push_back(slot); }

    // Empty until the fixture has built its list, because the gate is constructed from that list.
    std::unique_ptr<LoginGate> gate;
    std::vector<bool> refreshes;
    std::vector<int32_t> buttons;
    // Two entries per served page request: page 3 adds 3 and 4, page 17 adds 17 twice. A request
    // refused for its page number adds none, so an empty vector shows that nothing was read.
    std::vector<int> ringSlots;
    int displayAsks = 0;

private:
    RegistryCore& core_;
};

// The value 70000 does not fit in 16 bits, so choosing it needs both the low and the high number
// of an enum edit.
const EnumOption kOptions[] = {{0, "A", "A", 0, 0}, {1, "B", "B", 0, 0}, {70000, "C", "C", 0, 0}};

// One element of each kind with a row, and some without.
class LiveList {
public:
    // The configuration has to be assigned before the list is built from the catalogue, and the
    // gate needs the finished list. The lambdas capture this, so the fixture must stay where it
    // was constructed.
    LiveList() {
        cat.configuration = [this](ParamList& l, int32_t& p) {
            put<PBool>(l, p, 5, false, 0, makeHostNames(), "S", "Stereo", makeLabelSet("Stereo|%s"));
            put<PBool>(l, p, 236, true, 1, makeHostNames(), "S", "Main", makeLabelSet("Main|%s"));
            put<PBool>(l, p, kBypassElement, false, 0, makeHostNames(), "S", "GlobByps",
                       makeLabelSet("Bypass processing|%s"));
            put<PFloat>(l, p, 6, 0.0f, 1.0f, 0.0f, 0.25f, 2, 1.0f, makeHostNames(), "S", "Level",
                        makeLabelSet("Level|%.2f d\xe9"), 1.0f);
            put<PInt>(l, p, 10500, 0, 1000, 0, 0, makeHostNames(), "S", "Steps",
                      makeLabelSet("Steps|%d <x>"));
            put<PHex>(l, p, 8, 4, 0x1A, makeHostNames(), "S", "Hex", makeLabelSet("Hex|%s"));
            put<PDec>(l, p, 9, 5, 80, makeHostNames(), "S", "Dec", makeLabelSet("Dec|%s"));
            put<PEnum>(l, p, 10, kOptions, false, 3, 0, 1, makeHostNames(), "S", "Choice",
                       makeLabelSet("Choice|%s"));
            put<PString>(l, p, 14, 64, "hi", makeHostNames(), "S", "Text", makeLabelSet("Text|%s"));
            put<PString>(l, p, 10717, 20, "", makeHostNames(), "S", "", makeLabelSet("Password|%s"))
                ->setMasked(true);
            put<PFloatInv>(l, p, 7, 0.0f, 1.0f, 0.0f, 0.25f, 2, 1.0f, 1.0f, 1.0f, makeHostNames(), "S", "Inv",
                           makeLabelSet("Inv|%s"));
            put<PButton>(l, p, 10718, makeLabelSet("Log in"));
            put<PButton>(l, p, 10719, makeLabelSet("Log out"));
            put<PButton>(l, p, 10720, makeLabelSet("Press"));
            put<PDisplayOne>(l, p, 10301, 0.0f, &one, 0, 1, 3, nullptr, 0, 0, makeLabelSet("Meter"));
            put<PDisplayTwo>(l, p, 10320, 0.0f, &twoA, &twoB, 0, 1, 2, "L R", 4);
        };
        list = std::make_unique<ParamList>(core, cat, &passes);
        host.gate = std::make_unique<LoginGate>(*list);
        // The check counts its calls and runs the test's hook first, so the hook sees the list as
        // it stands during a check. The text comes from the request when there is one and
        // otherwise from the password element.
        host.gate->setCheck([this](RegistryCore&, const LogInRequest* request) {
            ++logIns;
            if (duringCheck) duringCheck();
            char typed[LogInRequest::kChars];
            if (request != nullptr)
                std::snprintf(typed, sizeof typed, "%s", request->typed);
            else
                static_cast<PString*>(list->find(10717))->copyText(typed, sizeof typed);
            return std::string(typed) == "pw";
        });
        // These levels reappear in the meter records scaled by 16384: 0.5 is read as 8192, 0.25 as
        // 4096 and 0.75 as 12288.
        one.append(0.5f, 0.25f, 0.75f, 0.01f);
        twoA.append(0.5f, 0.5f, 0.5f, 0.01f);
        twoB.append(0.25f, 0.25f, 0.25f, 0.01f);
    }
    // The whole reply to "/update" + `rest`.
    std::string reply(const std::string& rest, bool flagged = false) {
        // Recorded passes from earlier requests are dropped, so a test sees just those of the
        // latest one.
        passes.calls.clear();
        WebReply r;
        write_live_reply(*list, &host, flagged, rest, "127.0.0.1", *state, r);
        // As the server's worker does once the request mutex is free.
        const std::string text = r.text;
        // This runs work the request put off, such as the log-in check. The text was copied before
        // it, so the caller gets the bytes as the request left them.
        r.runAfterRelease();
        return text;
    }
    // The decoder's lines for the reply: "header N" first, then the records.
    std::vector<std::string> records(const std::string& rest, bool flagged = false) {
        return decode(reply(rest, flagged));
    }
    // Hands the bytes to a separate Python decoder and collects its output lines. Expected values
    // therefore do not come from the code that wrote the reply.
    std::vector<std::string> decode(const std::string& bytes) {
        const std::string file = dir / "reply.bin";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the decoder opens it.
        std::ofstream(file, std::ios::binary) << bytes;
        std::vector<std::string> lines;
        FILE* p = ::popen(("/usr/bin/python3 " LIVE_DECODE_PATH " --flat " + file).c_str(), "r");
        // Without a decoder process the result is empty, which fails the tests' comparisons
        // because they expect at least the header line.
        if (p == nullptr) return lines;
        // A decoder line longer than this buffer would arrive as two entries. The newline test
        // below strips only a real line end, so the cut piece keeps its last character.
        char line[65536];
        while (std::fgets(line, sizeof line, p) != nullptr) {
            lines.emplace_back(line);
            if (!lines.back().empty() && lines.back().back() == '\n') lines.back().pop_back();
        }
        ::pclose(p);
        return lines;
    }
    // The id must belong to an element of the list, since the result of the lookup is dereferenced
    // unchecked.
    Param& at(int32_t id) { return *list->find(id); }
    std::string text(int32_t id) {
        char out[256];
        static_cast<PString*>(list->find(id))->copyText(out, sizeof out);
        return out;
    }

    TempDir dir{"live-reply"};
    TestCore core;
    FnCatalogue cat;
    RecordingPasses passes;
    LiveHost host{core};
    // Declared before the list because its display elements hold pointers to these records, which
    // must outlive them.
    HistoryRecord one, twoA, twoB;
    std::unique_ptr<ParamList> list;
    // One state serves all replies of a fixture, so a later poll meets what an earlier one left
    // behind.
    std::unique_ptr<LiveReplyState> state = std::make_unique<LiveReplyState>();
    int logIns = 0;
    // May stay empty. A test sets it to look at the list while a log-in check is running.
    std::function<void()> duringCheck;
};

// The size of the array counts its closing zero byte, which is not sent, hence the minus one.
const std::string kHeaderLine = "header " + std::to_string(sizeof kLiveReplyHeader - 1);
// The passes one applied edit is expected to run, in this order.
const std::vector<std::string> kOnePassSet = {"relayout", "updateDependents", "storeToEngine"};

// The slider line the decoder gives for `id` as the element stands.
std::string sliderLine(LiveList& l, int32_t id, int idx, int slot, const char* text, int w = 300,
                       int h = 50) {
    // The element has to be a PInt or a PFloat: whatever fails the cast to PInt is taken as a
    // PFloat without a check.
    Param& p = l.at(id);
    float steps, pos, stored;
    std::string edit;
    if (auto* i = dynamic_cast<PInt*>(&p)) {
        steps = i->sliderSteps(), pos = i->toSliderPosition(), stored = i->storedSliderPosition();
        edit = i->formatForEdit(slot, 0);
    } else {
        auto& f = static_cast<PFloat&>(p);
        steps = f.sliderSteps(), pos = f.toSliderPosition(), stored = f.storedSliderPosition();
        edit = f.formatForEdit(slot, 0);
    }
    // Positions are fractions of the step count and are cut to whole steps. With 1000 steps, a
    // position of 0.5 is written as 500.
    const auto n = static_cast<long long>(steps);
    std::ostringstream s;
    s << "SLIDER " << id << " " << idx << " width=" << w << " height=" << h
      << " active=1 number_slider_pos=" << n
      << " current_slider_pos=" << static_cast<long long>(pos * static_cast<double>(n))
      << " preset_default_slider_pos=" << static_cast<long long>(stored * static_cast<double>(n))
      << " text=\"" << text << "\" text_numonly=\"" << edit << "\"";
    return s.str();
}

// An item reads id, view index, width, height and a force flag, with an edit after that if there
// is one. These items stop at the flag, so they ask for records and change no value.
TEST(LiveReply, ForcedItemsGiveEachKindsRecordAsTheDecoderReadsIt) {
    LiveList l;
    struct Case {
        std::string item;
        std::vector<std::string> lines;  // after the header
    };
    // The slider lines are worked out here, before the first request. They stay right through the
    // loop because none of the items edits an element.
    const std::vector<Case> cases = {
        {"5,0,40,20,1/", {"BOOL_CHECK 5 0 width=40 height=20 active=1 value=0"}},
        {"236,1,40,20,1/", {"BOOL_SWITCH 236 1 width=40 height=20 active=1 value=1"}},
        // A caption byte above 127 (second of its word) arrives unchanged.
        {"6,0,300,50,1/", {sliderLine(l, 6, 0, 3, "0.25 d\\u00e9")}},
        {"10500,0,300,50,1/", {sliderLine(l, 10500, 0, 3, "0 &lt;x&gt;")}},
        {"8,0,60,20,1/", {"STRING 8 0 width=60 height=20 active=1 text=\"1A\""}},
        {"9,0,60,20,1/", {"STRING 9 0 width=60 height=20 active=1 text=\"80\""}},
        {"10,0,60,20,1/", {"ENUM 10 0 active=1 value=1"}},
        {"14,0,60,20,1/", {"STRING 14 0 width=60 height=20 active=1 text=\"hi\""}},
        {"10720,0,60,20,1/", {"BUTTON 10720 0 active=1"}},
        {"10301,0,20,100,1/",
         {"DISPLAYONE 10301 0 width=20 height=100 active=1 dbs=0 align_right=0 actual=8192 gray=4096 "
          "black=12288 median=8192 color=3 text=\"\""}},
        {"10320,0,20,100,1/",
         {"DISPLAYTWO 10320 0 width=20 height=100 active=1 dbs=0 align_right=0 show=4 actual1=8192 "
          "actual2=4096 gray1=8192 gray2=4096 black1=8192 black2=4096 median1=8192 median2=4096 gate_mode=0 "
          "overflow1=0 overflow2=0"}},
        // Kinds without a row: no record.
        {"7,0,60,20,1/", {}},
        {"10707,0,60,20,1/", {}},
    };
    for (const Case& c : cases) {
        // The whole line list is compared, so an extra record fails as surely as a missing one.
        // For kinds without a row the header alone must remain.
        std::vector<std::string> want = {kHeaderLine};
        want.insert(want.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(l.records("3/" + c.item), want) << c.item;
    }
    // Two items in one request, both forced: both records, in order.
    EXPECT_EQ(l.records("5/5,0,40,20,1/10,0,1,1,1/").size(), 3u);
}

// Whether a change has been sent is tracked per slot. Polls of page 3 use up the change for slot
// 3, while slot 5 of the other page still reports it once.
TEST(LiveReply, RecordsGoOutOnceUntilTheElementChangesOrThePageForcesThem) {
    LiveList l;
    (void)l.reply("3/5,0,40,20,1/");  // the page's first load
    EXPECT_EQ(l.records("3/5,0,40,20,0/"), std::vector<std::string>{kHeaderLine});
    // Set directly on the element, not through an item, so the next record is caused by the change
    // mark and not by an edit in the request.
    static_cast<PBool&>(l.at(5)).setValue(true);
    EXPECT_EQ(l.records("3/5,0,40,20,0/"),
              (std::vector<std::string>{kHeaderLine, "BOOL_CHECK 5 0 width=40 height=20 active=1 value=1"}));
    EXPECT_EQ(l.records("3/5,0,40,20,0/"), std::vector<std::string>{kHeaderLine});
    // The other page's slot still has its change.
    EXPECT_EQ(l.records("5/5,0,40,20,0/").size(), 2u);
    // The ring reads and the window's paint message of every page request.
    EXPECT_EQ(l.host.ringSlots, (std::vector<int>{3, 4, 3, 4, 3, 4, 3, 4, 5, 6}));
    EXPECT_EQ(l.host.refreshes, std::vector<bool>(5, false));
    // Five requests were made, yet the host was asked for displays once.
    EXPECT_EQ(l.host.displayAsks, 1);
}

// Each case gets a fresh fixture, so edits, slots and a bypass left on by one case cannot reach
// the next.
TEST(LiveReply, EdgeCasesOfTheReply) {
    struct Case {
        const char* what;
        std::function<void(LiveList&)> run;
    } const cases[] = {
        {"/update/ gives the header and no record",
         [](LiveList& l) {
             // There is no page number before the slash, so the request ends at the header and no
             // ring reads begin.
             EXPECT_EQ(l.reply("/"), kLiveReplyHeader);
             EXPECT_TRUE(l.host.ringSlots.empty());
         }},
        {"bypass switched on: the next item forced, display words 0, value widgets keep theirs",
         [](LiveList& l) {
             (void)l.reply("3/10301,0,20,100,1/5,0,40,20,1/");
             // Two lines mean the header and the switch's own record.
             EXPECT_EQ(l.records("3/237,0,40,20,0,1/").size(), 2u);
             // Only the first item after the switch is forced.
             const auto first = l.records("3/10301,0,20,100,0/5,0,40,20,0/");
             ASSERT_EQ(first.size(), 2u);
             // The first 47 characters end exactly at the active word. The levels behind it are
             // left out of the comparison.
             EXPECT_EQ(first[1].substr(0, 47), "DISPLAYONE 10301 0 width=20 height=100 active=0");
             const auto lines = l.records("3/5,0,40,20,1/10320,0,20,100,1/");
             ASSERT_EQ(lines.size(), 3u);
             EXPECT_EQ(lines[1], "BOOL_CHECK 5 0 width=40 height=20 active=1 value=0");
             EXPECT_EQ(lines[2].substr(0, 47), "DISPLAYTWO 10320 0 width=20 height=100 active=0");
         }},
        {"a slider edit of 500 on 1000 steps sets the middle and runs the three passes",
         [](LiveList& l) {
             (void)l.reply("3/10500,0,300,50,0,1,500,0/");
             // The position arrives as a low and a high number, here 500 and 0. On a range of 0 to
             // 1000 with 1000 steps it becomes the value 500.
             EXPECT_EQ(static_cast<PInt&>(l.at(10500)).getValue(), 500);
             EXPECT_EQ(l.passes.calls, kOnePassSet);
         }},
        {"codes 65 and 66 set AB; a code 0 ends the text, codes above 255 give their low byte",
         [](LiveList& l) {
             (void)l.reply("3/14,0,60,20,0,0,65,66/");
             EXPECT_EQ(l.text(14), "AB");
             (void)l.reply("3/14,0,60,20,0,0,321,67,0,68/");
             // 321 is 256 + 65, so its low byte is A. 67 is C, and the 0 ends the text before 68
             // is reached.
             EXPECT_EQ(l.text(14), "AC");
             (void)l.reply("3/14,0,60,20,0,0/");
             // An edit with no character codes is still an edit: it empties the text.
             EXPECT_EQ(l.text(14), "");
         }},
        {"an unknown id stores the message, counts an error, the next item is handled",
         [](LiveList& l) {
             // The error state is shared by the whole process, so counts left by earlier tests
             // must be cleared before exactly one error can be expected.
             reset_error_state();
             const auto lines = l.records("3/4242,0,1,1,1/5,0,40,20,1/");
             EXPECT_EQ(last_message(), kUnknownWidgetMessage);
             EXPECT_EQ(error_state().errorCount.load(), 1);
             EXPECT_EQ(lines.size(), 2u);
         }},
        {"three views of one widget on page 17 all use slot 17",
         [](LiveList& l) {
             // Marks the change for the slots in general. Serving slot 17 must then clear it there
             // and leave slot 18 pending.
             l.at(5).markChanged();
             (void)l.reply("17/5,0,40,20,0/5,1,40,20,0/5,2,40,20,0/");
             EXPECT_FALSE(l.at(5).valueChangedPending(17));
             EXPECT_TRUE(l.at(5).valueChangedPending(18));
             EXPECT_EQ(l.host.ringSlots, (std::vector<int>{17, 17}));
             // Slot 17 is shared: every record on every poll.
             EXPECT_EQ(l.records("17/5,0,40,20,0/").size(), 2u);
         }},
        {"a hexadecimal and a decimal edit from character codes",
         [](LiveList& l) {
             (void)l.reply("3/8,0,1,1,0,0,66,99/9,0,1,1,0,0,49,50,51/");
             // The codes 66 and 99 spell Bc, so hexadecimal digits are taken in either case.
             EXPECT_EQ(static_cast<PInt&>(l.at(8)).getValue(), 0xBC);
             EXPECT_EQ(static_cast<PInt&>(l.at(9)).getValue(), 123);
         }},
        {"an enum edit with its high half; a button press queues its command",
         [](LiveList& l) {
             (void)l.reply("3/10,0,1,1,0,4464,1/10720,0,1,1,0,1/10720,0,1,1,0,0/");
             // The low number 4464 plus 1 times 65536 gives 70000.
             EXPECT_EQ(static_cast<PEnum&>(l.at(10)).selectedValue(), 70000);
             // The press carries 1 and the item after it carries 0. One queued id shows that 0 is
             // no press.
             EXPECT_EQ(l.host.buttons, std::vector<int32_t>{10720});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LiveList l;
        c.run(l);
    }
}

// The accepted page numbers run from 3 to 17. Anything else, including a missing or overlong
// number, gets the header alone and no edit.
TEST(LiveReply, HostileRequestsGetWellFormedRepliesAndTouchNothingOutOfBounds) {
    struct Case {
        // The edit 1,0,0 used in many rows would move element 6 to position 0, so a level still at
        // 0.25 proves that the item was not applied. The id 4294967301 is 2 to the 32nd plus 5 and
        // would hit element 5 if it wrapped, giving a second record.
        std::string rest;
        size_t records;  // after the header
        float level;     // element 6 afterwards
        bool ringsRead;
    } const cases[] = {
        {"-1/6,0,1,1,1,1,0,0/", 0, 0.25f, false},
        {"2/6,0,1,1,1,1,0,0/", 0, 0.25f, false},
        {"18/6,0,1,1,1,1,0,0/", 0, 0.25f, false},
        {"1234567890123456789012345678901/6,0,1,1,1,1,0,0/", 0, 0.25f, false},
        {"/6,0,1,1,1,1,0,0/", 0, 0.25f, false},
        // An item of 5,000 numbers is skipped whole; the next is handled.
        {"3/6,0,1,1,1,1,0,0" + std::string(4992 * 2, ',') + "/5,0,1,1,1/", 1, 0.25f, true},
        // Items of one to four numbers are skipped.
        {"3/5,0,1,1,1/6/6,0/6,0,1/6,0,1,1/", 1, 0.25f, true},
        // idx 65535, widths 65535, an id beyond 32 bits (saturated: unknown).
        {"3/5,65535,65535,65535,1/4294967301,0,1,1,1/", 1, 0.25f, true},
        // 16-bit positions take their low 16 bits: 65536 + 0 is position 0.
        {"3/6,0,1,1,0,1,65536,65536/", 1, 0.0f, true},
        // Texts the setter refuses keep the value.
        {"3/6,0,1,1,0,2,110,97,110/", 1, 0.25f, true},
        {"3/6,0,1,1,0,2,45,48,120/", 1, 0.0f, true},
        // "1e999" overflows to infinity, outside the range: the value stays.
        {"3/6,0,1,1,0,2,49,101,57,57,57/", 1, 0.25f, true},
    };
    for (const Case& c : cases) {
        LiveList l;
        const auto lines = l.records(c.rest);
        // Guards the access to the first line below when the decoder gave no output.
        ASSERT_FALSE(lines.empty()) << c.rest.substr(0, 40);
        EXPECT_EQ(lines[0], kHeaderLine) << c.rest.substr(0, 40);
        EXPECT_EQ(lines.size() - 1, c.records) << c.rest.substr(0, 40);
        EXPECT_FLOAT_EQ(static_cast<PFloat&>(l.at(6)).getValue(), c.level) << c.rest.substr(0, 40);
        EXPECT_EQ(!l.host.ringSlots.empty(), c.ringsRead) << c.rest.substr(0, 40);
    }
    // 1,000 random items then a good one: well formed, the good one last.
    LiveList l;
    // The fixed seed makes a failing item list come out the same on the next run.
    std::mt19937 random(155);
    // The ids mix kinds with a row, one without (7), the masked password, and 1 and 99, which the
    // fixture never adds.
    const int32_t ids[] = {5, 6, 7, 8, 9, 10, 14, 236, 10500, 10301, 10320, 10717, 10720, 1, 99};
    std::string rest = "3/";
    for (int i = 0; i < 1000; ++i) {
        // Gives 0 to 11, but the id is written regardless, so 0 and 1 both yield a lone id. Items
        // below five numbers are among those that must be skipped.
        const int numbers = static_cast<int>(random() % 12);
        rest += std::to_string(ids[random() % std::size(ids)]);
        for (int k = 1; k < numbers; ++k) {
            rest += ',';
            // Index, width, height and force flag stay at 0 to 2. The edit numbers go up to 69999,
            // past the 16-bit range.
            rest += std::to_string(random() % (k < 5 ? 3 : 70000));
        }
        rest += "/";
    }
    // Index 7 cannot come from the random items, whose index is at most 2, so the last line can
    // only belong to this item.
    const auto lines = l.records(rest + "5,7,40,20,1/");
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], kHeaderLine);
    EXPECT_EQ(lines.back().substr(0, 13), "BOOL_CHECK 5 ");
    // The value is not compared because random edits may have switched element 5 either way.
    EXPECT_EQ(lines.back().substr(0, 15), "BOOL_CHECK 5 7 ");
}

TEST(LiveReply, RemoteWriteRulesHoldForEveryPayload) {
    {
        // Another site's page: no edit, no pass, no script may read the reply.
        LiveList l;
        // The last argument marks the request as flagged. The item carries both an edit and a
        // force flag, so the test can tell that the edit is dropped while reading goes on.
        const std::string r = l.reply("3/6,0,1,1,1,1,0,0/", true);
        EXPECT_EQ(r.substr(0, sizeof kLiveReplyFlaggedHeader - 1), kLiveReplyFlaggedHeader);
        EXPECT_EQ(r.find("Access-Control"), std::string::npos);
        EXPECT_FLOAT_EQ(static_cast<PFloat&>(l.at(6)).getValue(), 0.25f);
        EXPECT_TRUE(l.passes.calls.empty());
        EXPECT_EQ(l.decode(r).size(), 2u);  // the forced record still goes out
    }
    {
        // The typed password is taken, never echoed.
        LiveList l;
        const std::string r = l.reply("3/10717,0,60,20,1,0,115,51,99/");
        EXPECT_EQ(l.text(10717), "s3c");
        EXPECT_EQ(r.find("s3c"), std::string::npos);
        // Text travels two characters to a word, so a leak could appear with the characters of a
        // pair swapped. Both orders are searched.
        EXPECT_EQ(r.find("3s"), std::string::npos);  // the words' byte order
        EXPECT_EQ(l.decode(r).back(), "STRING 10717 0 width=60 height=20 active=1 text=\"\"");
    }
    {
        // The list held elsewhere: the edit is not applied, the reply goes on.
        LiveList l;
        // The holder keeps the list until the reply has returned. A reply that waited for the lock
        // without limit would therefore hang here, not merely fail.
        std::atomic<bool> taken{false}, done{false};
        std::thread holder([&] {
            const ListLock held(l.list->listMutex());
            taken = true;
            while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
        while (!taken) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const std::string r = l.reply("3/6,0,1,1,1,1,0,0/5,0,1,1,1/");
        done = true;
        holder.join();
        EXPECT_FLOAT_EQ(static_cast<PFloat&>(l.at(6)).getValue(), 0.25f);
        // The header and both forced records are still there, so a refused edit does not end the
        // handling of the items after it.
        EXPECT_EQ(l.decode(r).size(), 3u);
    }
}

// Text and press travel as two items of one request, with the text first so that the press finds
// it. Presses on 10718 and 10719 go to the gate and must leave the host's button queue empty.
TEST(LiveReply, LogInAndOutPressesGoThroughTheGateAtOnce) {
    LiveList l;
    // A wrong text, then the right one: one check each, no queued command.
    (void)l.reply("3/10717,0,1,1,0,0,120/10718,0,1,1,0,1/");
    EXPECT_EQ(l.logIns, 1);
    // The count is already up to date here because reply() runs the deferred check before it
    // returns.
    EXPECT_EQ(l.host.gate->failures(), 1);
    // The password item is forced this time, so its record is part of the reply that is searched
    // for the typed text below.
    const std::string r = l.reply("3/10717,0,1,1,1,0,112,119/10718,0,1,1,0,1/");
    EXPECT_EQ(l.logIns, 2);
    EXPECT_EQ(l.host.gate->failures(), 0);
    EXPECT_EQ(r.find("pw"), std::string::npos);
    EXPECT_EQ(r.find("wp"), std::string::npos);
    (void)l.reply("3/10719,0,1,1,0,1/");
    EXPECT_TRUE(l.host.buttons.empty());
}

// The digest of a log-in runs after the request, with the list free: the
// typed text is cleared at the press, another thread can take the list
// while the check runs, and a second press in the same request is no
// second attempt.
TEST(LiveReply, ALogInsDigestRunsAfterTheRequestWithTheListFree) {
    LiveList l;
    bool listFree = false, typedCleared = false;
    // Runs on the test's thread inside the check. The locals it captures by reference outlive that
    // call.
    l.duringCheck = [&] {
        // The try is made from a thread of its own, as another user of the list would make it. It
        // returns at once, so a held list gives false instead of a hang, and get() waits for the
        // answer.
        listFree = std::async(std::launch::async, [&] {
                       ListLock lock(l.list->listMutex(), ListLock::Wait::kTry);
                       return lock.owns();
                   }).get();
        char typed[32];
        static_cast<PString*>(l.list->find(10717))->copyText(typed, sizeof typed);
        typedCleared = typed[0] == '\0';
    };
    WebReply r;
    // Called directly because reply() would run the deferred work before returning, and the test
    // has to look at the count in between. The third item is the second press.
    write_live_reply(*l.list, &l.host, false, "3/10717,0,1,1,1,0,112,119/10718,0,1,1,0,1/10718,0,1,1,0,1/",
                     "127.0.0.1", *l.state, r);
    EXPECT_EQ(l.logIns, 0);  // not inside the request
    r.runAfterRelease();
    // Still one after two presses in the same request.
    EXPECT_EQ(l.logIns, 1);
    EXPECT_TRUE(listFree);
    EXPECT_TRUE(typedCleared);
    EXPECT_EQ(l.host.gate->failures(), 0);
}

// A 5,000-character password as the page sends it (the first characters
// its item holds): the entry keeps its first 20, one check sees them.  The
// whole text as one item is too long and changes nothing.
TEST(LiveReply, ALongTypedPasswordIsTakenAsItsFirstTwentyCharacters) {
    LiveList l;
    std::string typed, seen;
    for (int i = 0; i < 5000; ++i) typed += static_cast<char>('a' + i % 26);
    // Replaces the fixture's check to keep the text it is given. Refusing it makes no difference
    // to the lengths compared here.
    l.host.gate->setCheck([&](RegistryCore&, const LogInRequest* request) {
        ++l.logIns;
        seen = request != nullptr ? request->typed : "";
        return false;
    });
    // Builds a password item with the given number of character codes after its six leading
    // numbers.
    const auto item = [&](size_t chars) {
        std::string out = "10717,0,1,1,0,0";
        for (size_t i = 0; i < chars; ++i) {
            out += ',';
            out += std::to_string(static_cast<unsigned char>(typed[i]));
        }
        return out + "/";
    };
    (void)l.reply("3/" + item(typed.size()));
    // With its six leading numbers the item has 5006, above the limit, so it is skipped and the
    // entry stays empty rather than taking a part.
    EXPECT_EQ(l.text(10717), "");
    (void)l.reply("3/" + item(kLiveItemNumbers - 6) + "10718,0,1,1,0,1/");
    EXPECT_EQ(l.logIns, 1);
    // The item is filled exactly to its limit: six leading numbers and limit minus six characters.
    // The cut to 20 comes from the length the password element was created with.
    EXPECT_EQ(seen, typed.substr(0, 20));
    // The press clears the entry even though the check refused the text.
    EXPECT_EQ(l.text(10717), "");
}

// Wrong log-ins through the reply: after the third failure an attempt
// within the doubling back-off is refused without a check.
TEST(LiveReply, RepeatedWrongLogInsAreThrottledByTheGate) {
    LiveList l;
    auto now = LoginGate::Clock::now();
    // The gate reads this variable in place of the real time, so the back-off can be stepped
    // through without sleeping.
    l.host.gate->setClock([&] { return now; });
    const auto attempt = [&](int advanceMs) {
        now += std::chrono::milliseconds(advanceMs);
        (void)l.reply("3/10717,0,1,1,0,0,120/10718,0,1,1,0,1/");
        return l.logIns;
    };
    struct Step {
        int advanceMs;
        // The third failure comes at 20 ms and opens a back-off of 1 s: tries at 30 and 930 ms are
        // refused, the one at 1030 ms is checked. That failure doubles the wait to 2 s, so 2030 ms
        // is refused and 3030 ms, exactly at its end, is checked. Refused tries do not lengthen
        // the wait.
        int checks;  // checks so far
    } const steps[] = {{0, 1}, {10, 2}, {10, 3}, {10, 3}, {900, 3}, {100, 4}, {1000, 4}, {1000, 5}, {0, 5}};
    for (size_t i = 0; i < std::size(steps); ++i) {
        EXPECT_EQ(attempt(steps[i].advanceMs), steps[i].checks) << "attempt " << i;
        // The entry is cleared after refused attempts too, so no typed text stays in the list.
        EXPECT_EQ(l.text(10717), "") << "attempt " << i;
    }
    // Nine attempts were made, but refused ones do not count as failures.
    EXPECT_EQ(l.host.gate->failures(), 5);
    // The right password once the back-off has passed: accepted, the count reset.
    now += std::chrono::seconds(4);
    (void)l.reply("3/10717,0,1,1,0,0,112,119/10718,0,1,1,0,1/");
    EXPECT_EQ(l.logIns, 6);
    EXPECT_EQ(l.host.gate->failures(), 0);
}

// A page's first view uses the page's own slot and its other views share the next one.
TEST(LiveReply, NumbersAndLevelsEncodeAsTheTablesSay) {
    EXPECT_EQ(live_page_slot("3/"), 3);
    EXPECT_EQ(live_page_slot("17/x"), 17);
    EXPECT_EQ(live_page_slot("18/"), -1);
    EXPECT_EQ(live_page_slot("/"), -1);
    EXPECT_EQ(live_page_slot("99999999999999999999/"), -1);
    EXPECT_EQ(live_view_slot(3, 0), 3);
    EXPECT_EQ(live_view_slot(3, 5), 4);
    // The next slot would be 18, so the result is held at 17.
    EXPECT_EQ(live_view_slot(17, 1), 17);
    // The index counts by its low 16 bits: 65536 becomes 0, the first view.
    EXPECT_EQ(live_view_slot(5, 65536), 5);
    // Negative levels give 65535, which no real level can reach since the scale ends at 16384.
    // Levels above 1 are held at that end, and a value that is no number gives 0.
    EXPECT_EQ(live_level(-0.1f), 65535);
    EXPECT_EQ(live_level(0.0f), 0);
    EXPECT_EQ(live_level(0.5f), 8192);
    EXPECT_EQ(live_level(2.0f), 16384);
    EXPECT_EQ(live_level(std::nanf("")), 0);
}

}  // namespace
}  // namespace brevant
