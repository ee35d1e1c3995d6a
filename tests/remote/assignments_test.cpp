// Parameter assignments: the items, their messages, the passes they run,
// the values the setters take, the remote-write rules and the reply records.
#include "remote/assignments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "params/params.h"
#include "tests/params/registry_support.h"

namespace brevant {
namespace {

using namespace brevant::testing;

// Stands in for the window behind a request. It counts each refresh, and the forced ones apart, so
// a test can tell that a refresh came even when nothing was set.
class TestEditHost : public RemoteEditHost {
public:
    explicit TestEditHost(RegistryCore& core) : core_(core) {}
    RegistryCore& registry() override { return core_; }
    void refreshWindow(bool force) override {
        ++refreshes;
        forced += force ? 1 : 0;
    }
    int refreshes = 0, forced = 0;

private:
    RegistryCore& core_;
};

// Elements of each kind an assignment sets, and the protected ones.
class EditList {
public:
    EditList() {
        // Id 5 starts off, id 6 at 0.25 and id 8 at 3 on a range of 0 to 9. The tests count on
        // these start values wherever a request must leave an element as it was.
        cat.configuration = [](ParamList& l, int32_t& p) {
            yesNo(l, p, 5, "S", "Stereo");
            number(l, p, 6, "S", "Level", 0.25f, 0.0f, 1.0f);
            put<PFloatInv>(l, p, 7, 0.0f, 1.0f, 0.0f, 0.25f, 2, 1.0f, 1.0f, 1.0f, makeHostNames(), "S", "Inv",
                           makeLabelSet("Inv|%s"));
            put<PInt>(l, p, 8, 0, 9, 0, 3, makeHostNames(), "S", "Bands", makeLabelSet("Bands|%d"));
            put<PString>(l, p, 14, 64, "", makeHostNames(), "S", "Text", makeLabelSet("Text|%s"));
            put<PString>(l, p, 4121, 1024, "127.0.0.1/32", makeHostNames(), "S", "Whitelist",
                         makeLabelSet("Whitelist|%s"));
            put<PString>(l, p, 9054, 255, "", makeHostNames(), "Presets", "Recent file 1",
                         makeLabelSet("Recent|%s"));
            put<PBool>(l, p, 524, true, 0, makeHostNames(), "S", "Enable web interface", makeLabelSet("Web"));
            put<PString>(l, p, 10717, 20, "", makeHostNames(), "S", "", makeLabelSet("Password|%s"))
                ->setMasked(true);
        };
        // The list is built here, after the configuration lambda is in place, because it is
        // constructed from the catalogue.
        list = std::make_unique<ParamList>(core, cat, &passes);
        // The flags are indexed by element id and handed to each request. Ids 7, 524, 4121 and
        // 9054 stay 0.
        flags[5] = flags[6] = flags[8] = flags[14] = flags[10717] = 1;
    }
    // The reply's body and the passes the request ran.
    std::string update(const std::string& text, bool flagged = false) {
        // Clearing first leaves only this request's passes in the record, so callers compare it
        // without subtracting earlier ones.
        passes.calls.clear();
        WebReply reply;
        AssignmentReplyState state;
        state.panelFlags = flags.data();
        state.textBuffer = buffer.get();
        handle_update(*list, &host, flagged, text, state, reply);
        // The body starts after the blank line that ends the header, four characters on. A reply
        // without a blank line is returned whole.
        const size_t at = reply.text.find("\r\n\r\n");
        return at == std::string::npos ? reply.text : reply.text.substr(at + 4);
    }
    // Clears every change flag of slot 2: a caption flag is taken only by a
    // reply in which the value did not change.
    void settle() {
        (void)update("", false);
        (void)update("", false);
    }
    float level() { return static_cast<PFloat*>(list->find(6))->getValue(); }
    std::string text(int32_t id) {
        char out[256];
        static_cast<PString*>(list->find(id))->copyText(out, sizeof out);
        return out;
    }

    // The core, catalogue and passes are declared before the list built from them. Members are
    // destroyed in reverse order, so the list goes first.
    TestCore core;
    FnCatalogue cat;
    RecordingPasses passes;
    TestEditHost host{core};
    std::unique_ptr<ParamList> list;
    std::vector<uint8_t> flags = std::vector<uint8_t>(kPanelFlagCount, 0);
    std::unique_ptr<char[]> buffer = std::make_unique<char[]>(kUrlDecodeChars + 1);
};

const std::vector<std::string> kOnePassSet = {"relayout", "updateDependents", "storeToEngine"};

// 4294967301 is 2^32 + 5, so a 32-bit wrap would reach the switch with id 5. The trailing "&" of
// "6=0.5&" leaves an empty item, which adds the malformed message ahead of the slider's record.
// The two items for id 8 run two pass sets yet are answered by one record.
TEST(Assignments, ItemsGiveTheirMessagesAndRunThePassesOfTheFoundOnes) {
    struct Case {
        const char* path;
        std::string body;  // its start
        size_t passSets;
    } const cases[] = {
        {"123", kMalformedAssignment, 0},
        {"", kMalformedAssignment, 0},
        {"99999=1", kUnknownElement, 0},
        // Saturated, never wrapped round to 5.
        {"4294967301=1", kUnknownElement, 0},
        {"99999999999999999999=1", kUnknownElement, 0},
        {"5=1", "5|1|", 1},
        // The edited id becomes -1: the slider comes back whole (kind 1).
        {"6=0.5&", std::string(kMalformedAssignment) + "6|1|1|panel2|WidgetSlider(6, 0.500000", 1},
        {"6=0.75", "6|1|2|panel2|function f() {return '", 1},
        // A PFloatInv is set by nothing, and its passes run.
        {"7=0.5", "", 1},
        {"8=0.5&8=0.5", "8|1|2|panel2|", 2},
    };
    for (const Case& c : cases) {
        // A fresh list for each case keeps one case's values and change flags out of the next
        // reply.
        EditList w;
        w.settle();
        const std::string body = w.update(c.path);
        EXPECT_EQ(body.substr(0, c.body.size()), c.body) << c.path << ": " << body;
        std::vector<std::string> want;
        for (size_t k = 0; k < c.passSets; ++k)
            want.insert(want.end(), kOnePassSet.begin(), kOnePassSet.end());
        EXPECT_EQ(w.passes.calls, want) << c.path;
        // Two refreshes come from settle() and one from the request itself, so malformed and
        // unknown items refresh the window as well.
        EXPECT_EQ(w.host.refreshes, 3) << c.path;
        EXPECT_EQ(w.host.forced, 3) << c.path;
    }
}

// A slider position is scaled to the range, then rounded by adding a half and cutting. On 0 to 9,
// 0.5 gives 4.5 + 0.5 = 5, while 0.05 gives 0.45 + 0.5 = 0.95 and so 0. The switch turns on for
// any nonzero number here, negative ones included.
TEST(Assignments, SettersTakeTheValuesAsRead) {
    EditList w;
    struct Case {
        const char* path;
        int32_t id;
        double value;
    } const cases[] = {
        {"8=0.5", 8, 5},  // 4.5 + 0.5
        {"8=0.05", 8, 0},
        {"6=0.5", 6, 0.5},
        {"6=abc", 6, 0},
        {"5=7", 5, 1},
        {"5=-99999999999999999999", 5, 1},
        {"5=0", 5, 0},
        {"7=0.9", 7, 0.25},
    };
    // The cases share one list, so their order counts: each starts from the value the one before
    // it left.
    for (const Case& c : cases) {
        w.update(c.path);
        Param* p = w.list->find(c.id);
        const double got = c.id == 5   ? static_cast<PBool*>(p)->getValue()
                           : c.id == 8 ? static_cast<double>(static_cast<PInt*>(p)->getValue())
                                       : static_cast<PFloat*>(p)->getValue();
        EXPECT_NEAR(got, c.value, 1e-6) << c.path;
    }
    // Out of range and non-finite: the slider clamps or keeps its value.
    for (const char* path : {"6=nan", "6=1e999", "6=-1e999", "6=inf", "6=-nan"}) {
        w.update(path);
        // NaN compares false with both bounds, so a stored NaN fails this check just as a value
        // outside 0 to 1 does.
        EXPECT_TRUE(w.level() >= 0.0f && w.level() <= 1.0f) << path << " " << w.level();
    }
    // An integer keeps what the engine clamps where it reads it, saturated.
    w.update("8=1e30");
    EXPECT_EQ(static_cast<PInt*>(w.list->find(8))->getValue(), INT64_MAX);
}

// Hex digits are taken in either case and "+" stays a plus. A lone "%" at the end is kept, one
// followed by a single character becomes "?", and "%zz" ends the text at what stood before it.
TEST(Assignments, TextValuesAreDecoded) {
    struct Case {
        const char* path;
        const char* text;
    } const cases[] = {
        {"14=ab%4", "ab?"}, {"14=%41", "A"},     {"14=x%zzy", "x"},         {"14=%", "%"},
        {"14=a+b", "a+b"},  {"14=%4a%4A", "JJ"}, {"14=%e4%C3", "\xe4\xc3"},
    };
    for (const Case& c : cases) {
        EditList w;
        w.update(c.path);
        EXPECT_EQ(w.text(14), c.text) << c.path;
    }
    // The decoder stops at its bound and always terminates.
    const std::string longText(kUrlDecodeChars + 10, 'a');
    // The buffer is filled with '#', so a terminator in its last place can only have been written
    // by the decoder.
    std::vector<char> out(kUrlDecodeChars + 1, '#');
    // The input is ten characters too long. The returned count is that of the characters kept,
    // without the terminator.
    EXPECT_EQ(url_decode(longText, out.data()), kUrlDecodeChars);
    EXPECT_EQ(out.back(), '\0');
}

// Ids 5 and 14 accept the same kind of write in other tests, so in the last two cases it is the
// flagged argument alone that stops them. The first three are refused by id, without the flag.
TEST(Assignments, WhatTheWebMayNotWriteAndForgedRequestsChangeNothing) {
    struct Case {
        const char* path;
        bool flagged;
        int32_t id;
        const char* text;  // a text element's value after, or null for 5 and 524
    } const cases[] = {
        {"4121=0.0.0.0%2F0", false, 4121, "127.0.0.1/32"},
        {"9054=%2Fetc%2Fpasswd", false, 9054, ""},
        {"524=0", false, 524, nullptr},
        {"5=1", true, 5, nullptr},
        {"14=x", true, 14, ""},
    };
    for (const Case& c : cases) {
        EditList w;
        w.settle();
        // For the text cases this reads id 5 merely to have a value; the comparison below uses it
        // for the switches.
        const bool before = static_cast<PBool*>(w.list->find(c.text ? 5 : c.id))->getValue();
        // A refused write gets an empty body, with no message such as an unknown id receives.
        EXPECT_EQ(w.update(c.path, c.flagged), "") << c.path;
        EXPECT_TRUE(w.passes.calls.empty()) << c.path;
        if (c.text != nullptr)
            EXPECT_EQ(w.text(c.id), c.text) << c.path;
        else
            EXPECT_EQ(static_cast<PBool*>(w.list->find(c.id))->getValue(), before) << c.path;
        EXPECT_EQ(w.host.refreshes, 3) << c.path;
    }
}

TEST(Assignments, TheReplyConsumesSlotTwoAndSendsCaptionOnlyChanges) {
    EditList w;
    w.settle();
    w.list->find(14)->markLabelsChanged();
    // Id 5 changed its value and comes back as a whole widget. Id 14 has only its caption marked,
    // so its record has kind 0 and no widget.
    EXPECT_EQ(w.update("5=1"), "5|1|1|panel2|WidgetBool(5, 0, 'on', 'Stereo')|14|1|0||");
    EXPECT_FALSE(w.list->find(5)->valueChangedPending(2));
    // The other slots keep their flags for their own readers.
    EXPECT_TRUE(w.list->find(5)->valueChangedPending(3));
    // The switch is already on and the first reply took the pending flags, so nothing is left to
    // send.
    EXPECT_EQ(w.update("5=1"), "");
}

TEST(Assignments, ATypedPasswordIsTakenAndNeverEchoed) {
    EditList w;
    w.settle();
    // "%63" decodes to "c", so the element holds "secret" while the widget in the reply carries an
    // empty text.
    EXPECT_EQ(w.update("10717=se%63ret"), "10717|1|1|panel2|WidgetString(10717, '')");
    EXPECT_EQ(w.text(10717), "secret");
}

TEST(Assignments, AListHeldTooLongGivesServerBusyAndSetsNothing) {
    EditList w;
    w.settle();
    w.passes.calls.clear();
    std::string reply;
    {
        // Held before the request starts.
        ListLock lock(w.list->listMutex());
        // The request runs on a second thread so that it meets a mutex held by another.
        std::thread other([&] {
            WebReply r;
            AssignmentReplyState state;
            state.panelFlags = w.flags.data();
            state.textBuffer = w.buffer.get();
            handle_update(*w.list, &w.host, false, "5=1", state, r);
            reply = r.text;
        });
        // Joining inside the lock's scope keeps the mutex held for the whole request. The request
        // must give up by itself, or this join would never return.
        other.join();
    }
    EXPECT_EQ(reply, kHttpBusyReply);
    EXPECT_FALSE(static_cast<PBool*>(w.list->find(5))->getValue());
    EXPECT_TRUE(w.passes.calls.empty());
}

TEST(Assignments, ThousandsOfItemsRunOnePassSetEachAtMost) {
    EditList w;
    std::string path;
    for (int k = 0; k < 3000; ++k) path += (k % 2 ? "6=0.5&" : "99999=1&");
    path += "6=0.25";
    const auto start = std::chrono::steady_clock::now();
    w.update(path);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // Of the 3000 items the 1500 odd ones name id 6, and the closing item makes 1501. Each runs
    // three passes, 4503 calls in all; the unknown ids run none.
    EXPECT_EQ(w.passes.calls.size(), 3u * 1501u);
    EXPECT_FLOAT_EQ(w.level(), 0.25f);
}

}  // namespace
}  // namespace brevant
