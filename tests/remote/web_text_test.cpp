// The web remote's escapers, objects.js records and widget boxes.
#include "remote/web_text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "params/params.h"
#include "remote/http_server.h"
#include "remote/objects_js.h"
#include "remote/widget_box.h"
#include "tests/params/registry_support.h"
#include "tests/remote/web_test_support.h"
#include "tests/support/temp_dir.h"

namespace brevant {
namespace {

using namespace brevant::testing;

using Escaper = size_t (*)(const char*, char*, size_t);

// Each escaper takes the source, the output buffer and the buffer's full size, and returns how
// many source characters it consumed. It stops before an escape that does not fit with its
// terminator, so a caller can continue from the returned count. For example, a"  needs 3 bytes in
// js_escape plus the terminator: size 4 takes both characters, size 3 only the a.
TEST(WebText, EscapersCopyWholeEscapesOnlyAndAlwaysTerminate) {
    struct Case {
        Escaper escape;
        const char* source;
        // Counts the terminator. "<&>" becomes 4 + 5 + 4 = 13 characters, so it needs 14; with 13
        // the last entity is left out whole.
        size_t size;
        const char* out;
        // Source characters, not output bytes: the single character < gives four bytes of \x3C and
        // counts as 1.
        size_t consumed;
    } const cases[] = {
        {js_escape, "ab", 1, "", 0},
        {js_escape, "ab", 2, "a", 1},
        {js_escape, "\"", 2, "", 0},  // never a lone backslash
        {js_escape, "a\"", 3, "a", 1},
        {js_escape, "a\"", 4, "a\\\"", 2},
        {js_escape, "'\\", 5, "\\'\\\\", 2},
        {js_escape, "\r\n", 5, "\\r\\n", 2},
        {js_escape, "</script>", 5, "\\x3C", 1},
        {js_escape, "</script>", 4, "", 0},
        {js_escape, "\x01\x1f", 9, "\\x01\\x1F", 2},
        {js_escape, "\xb5\xff|%", 9, "\xb5\xff|%", 4},
        {html_escape, "ab", 1, "", 0},
        {html_escape, "ab", 2, "a", 1},
        {html_escape, "\"", 5, "", 0},  // never half an entity
        {html_escape, "\"", 6, "&#34;", 1},
        {html_escape, "a'b", 7, "a&#39;", 2},
        {html_escape, "\xb5", 5, "&mu;", 1},
        {html_escape, "<&>", 14, "&lt;&amp;&gt;", 3},
        {html_escape, "<&>", 13, "&lt;&amp;", 2},
        {html_escape, "\\\n", 3, "\\\n", 2},
        {html_script_escape, "\\", 2, "", 0},
        {html_script_escape, "a\\\n<", 10, "a\\\\\\n&lt;", 4},
        {html_script_escape, "'x", 5, "", 0},
        {html_script_escape, "'x", 6, "&#39;", 1},
    };
    for (const Case& c : cases) {
        char out[32];
        // A zeroed buffer would hide a missing terminator, because the text would seem to end
        // properly anyway.
        std::memset(out, '#', sizeof out);
        EXPECT_EQ(c.escape(c.source, out, c.size), c.consumed) << c.source << " " << c.size;
        EXPECT_STREQ(out, c.out) << c.source << " " << c.size;
    }
    // With size 0 there is no room even for the terminator, so nothing at all may be written.
    char untouched = '#';
    EXPECT_EQ(js_escape("a", &untouched, 0), 0u);
    EXPECT_EQ(untouched, '#');
}

TEST(WebText, EscapedScriptsWritePercentAndBar) {
    WebReply reply;
    send_escaped_script(reply, "a|b%c||");
    // A partial box reply separates its fields with bars, so a bar inside a text has to be
    // encoded, and the percent sign with it to keep the decoding unambiguous.
    EXPECT_EQ(reply.text, "a%7Cb%25c%7C%7C");
}

// The values 4 and 7 differ from the positions 0 and 1, so a record that wrote a position would be
// noticed. Records show the second text of each option, the one with characters to escape.
const EnumOption kChoices[] = {{4, "Four", "Four <b>", 0, 0}, {7, "Seven", "Se'ven\"", 0, 0}};

std::string recordOf(Param& p) {
    std::string out;
    append_object_record(p, 3, out);
    return out;
}

// In a label such as "Level|%.2f dB" the part before the bar is the caption and the rest formats
// the value, and a record carries the two in separate arrays. Kinds without a record function of
// their own, such as the inverse slider, fall back to AddWidget.
TEST(ObjectsJs, RecordsByKind) {
    TextArea a;
    PBool onOff(&a, 5, true, 1, makeHostNames(), "S", "K", makeLabelSet("Stereo|%s", "St"));
    // Shows up as the false after the id in this record; the other records have true there.
    onOff.setActive(false);
    // The slider position is a fraction of the range: 2.5 between 0 and 10 gives 0.250000.
    PFloat level(&a, 6, 0.0f, 10.0f, 0.0f, 2.5f, 2, 1.0f, makeHostNames(), "S", "K",
                 makeLabelSet("Level|%.2f dB", "Lvl|%.1f"), 1.0f);
    PFloatInv inverse(&a, 7, 0.0f, 10.0f, 0.0f, 2.5f, 2, 1.0f, 1.0f, 1.0f, makeHostNames(), "S", "K",
                      makeLabelSet("Inv|%.2f"));
    // Both ends of the range are 3, so there is no span to divide by, and the record writes
    // undefined for the two fractions.
    PInt noSteps(&a, 8, 3, 3, 0, 3, makeHostNames(), "S", "K", makeLabelSet("Bands|%d"));
    // The value is written twice: through the label's format as C0DE, and raw as c0de with the
    // digit count 4. The decimal field below works the same way, with 08080 as text and 8080 as
    // value.
    PHex pi(&a, 9, 4, 0xC0DE, makeHostNames(), "S", "K", makeLabelSet("PI|%04X"));
    PDec port(&a, 10, 5, 8080, makeHostNames(), "S", "K", makeLabelSet("Port|%05d"));
    PEnum choice(&a, 11, kChoices, false, 2, 0, 7, makeHostNames(), "S", "K", makeLabelSet("Mode|%s"));
    PEnumAction action(&a, 12, kChoices, 2, "K", makeLabelSet("Act|%s"));
    // Unlike PEnumAction, this kind lists its options, and its record ends in 1 where a plain
    // PEnum has 0.
    PEnumAction2 action2(&a, 13, kChoices, 2, "K", makeLabelSet("Act2|%s"));
    // The < is written as \x3C, so a text holding </script> cannot end the script that carries it.
    PString text(&a, 14, 64, "a\"b</script>\r\n", makeHostNames(), "S", "K", makeLabelSet("Text|%s"));
    PButton button(&a, 15, makeLabelSet("Go"));
    PEmpty empty(&a);
    PCopy copy(&a, 16, 0, 0, 100, 50, 0);
    struct Case {
        Param* element;
        std::string record;
    } const cases[] = {
        {&onOff, "AddBool(5,false,[\"Stereo\",\"St\",],[\"YES\",\"\",],1,1);\n"},
        {&level,
         "AddSlider(6,true,[\"Level\",\"Lvl\",],[\"2.50 "
         "dB\",\"2.5\",],\"2.50\",0.250000,0.250000,1000.0);\n"},
        {&inverse, "AddWidget(7,true,[\"Inv\",,],[\"2.50\",,],false,false); // No info available\n"},
        {&noSteps, "AddSlider(8,true,[\"Bands\",,],[\"3\",,],\"3\",undefined,undefined,0.0);\n"},
        {&pi, "AddHex(9,true,[\"PI\",,],[\"C0DE\",,],\"c0de\",4);\n"},
        {&port, "AddDec(10,true,[\"Port\",,],[\"08080\",,],\"8080\",5);\n"},
        {&choice,
         "AddEnum(11,true,[\"Mode\",,],[\"Se\\'ven\\\"\",,],7,[{v:4,t:\"Four "
         "\\x3Cb>\"},{v:7,t:\"Se\\'ven\\\"\"}],0);\n"},
        {&action, "AddWidget(12,true,[\"Act\",,],[\"Four \\x3Cb>\",,],false,false); // No info available\n"},
        {&action2,
         "AddEnum(13,true,[\"Act2\",,],[\"Four \\x3Cb>\",,],4,[{v:4,t:\"Four "
         "\\x3Cb>\"},{v:7,t:\"Se\\'ven\\\"\"}],1);\n"},
        {&text,
         "AddString(14,true,[\"Text\",,],[\"a\\\"b\\x3C/script>\\r\\n\",,],\"a\\\"b\\x3C/"
         "script>\\r\\n\");\n"},
        {&button, "AddButton(15,true,[\"Go\",,],[\"\",,]);\n"},
        {&empty, ""},
        {&copy, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(recordOf(*c.element), c.record) << c.element->getId();
}

// A list of a few kinds, with a password (3003), a masked text (10717)
// and a RadioText (9042), as the configuration section.
class WebList {
public:
    // The catalogue's function has to be set before the ParamList is built from it.
    WebList() {
        cat.configuration = [](ParamList& l, int32_t& p) {
            put<PPassword>(l, p, 3003, makeHostNames(), "S", "Password", makeLabelSet("Password|%s"),
                           PPassword::kMinIterations);
            put<PString>(l, p, 10717, 32, "", makeHostNames(), "S", "Log-in", makeLabelSet("Log in|%s"))
                ->setMasked(true);
            put<PString>(l, p, 9042, 64, "", makeHostNames(), "RDS", "RadioText",
                         makeLabelSet("RadioText|%s"));
            yesNo(l, p, 5, "S", "Stereo");
            number(l, p, 6, "S", "Level", 0.5f, 0.0f, 1.0f);
            put<PInt>(l, p, 8, 3, 3, 0, 3, makeHostNames(), "S", "Bands", makeLabelSet("Bands|%d"));
            put<PEnum>(l, p, 11, kChoices, false, 2, 0, 7, makeHostNames(), "S", "Mode",
                       makeLabelSet("Mode|%s"));
            // Reuses the id of the Stereo switch, so a record for the copy would register widget 5
            // a second time.
            put<PCopy>(l, p, 5, 0, 0, 100, 50, 0);
            put<PEmpty>(l, p);
        };
        list = std::make_unique<ParamList>(core, cat);
    }
    TestCore core;
    FnCatalogue cat;
    // Declared last, so the list is destroyed before the core and the catalogue it was built from.
    std::unique_ptr<ParamList> list;
};

// The counter belongs to the caller and is updated in place, so repeated calls act like successive
// browsers.
std::string objectsJs(ParamList& l, int32_t& counter) {
    WebReply reply;
    const std::atomic<bool> stopping{false};
    write_objects_js(l, counter, stopping, reply);
    return reply.text;
}

// Cuts at the first blank line, which ends the head; later ones in the script stay. Without a head
// the result is empty.
std::string body(const std::string& reply) {
    const size_t at = reply.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : reply.substr(at + 4);
}

// Running the script shows what comparing its text cannot: that it parses, and that each value
// decodes to the bytes that were set.
TEST(ObjectsJs, RunsInNodeWithOneWidgetPerElementAndGivesTextsBackExactly) {
    if (!haveNode()) GTEST_SKIP() << "node is not installed";
    WebList w;
    // 51 bytes, within the element's bound of 64, so nothing is cut and the whole text must come
    // back.
    const std::string hostile = "</script><img src=x onerror=alert(1)>'\"\\\r\n|%\xb5<!--\x01\xff";
    static_cast<PString*>(w.list->find(9042))->setValue(hostile.c_str());
    int32_t counter = -1;
    const std::string reply = objectsJs(*w.list, counter);
    EXPECT_EQ(reply.substr(0, reply.find("\r\n\r\n") + 4),
              "HTTP/1.0 200 OK\r\nContent-Type: application/javascript; charset=ISO-8859-1\r\nCache-Control: "
              "max-age=3600\r\n\r\n");
    // forEach visits indexes in ascending order and skips holes, so the ids come out sorted
    // although the password is first in the list. Node reads the script as latin1 and hex()
    // encodes it the same way, which keeps bytes such as \xb5 and \xff intact.
    const std::string probe = std::string() +
                              "out += GUI_INDEX + ' ';\n"
                              "WIDGET.forEach((x, i) => { out += i + ':' + x.type + ' '; });\n"
                              "out += hex(WIDGET[9042].value);\n";
    EXPECT_EQ(
        runNode(body(reply), probe),
        "3 5:BOOL_CHECK 6:SLIDER 8:SLIDER 11:ENUM 3003:STRING 9042:STRING 10717:STRING " + hexOf(hostile));
}

TEST(ObjectsJs, BrowsersGetOddIndexesUpToSeventeen) {
    WebList w;
    // The starting value before any browser has called; the first call then hands out 3.
    int32_t counter = -1;
    std::string indexes;
    for (int i = 0; i < 9; ++i) {
        const std::string script = body(objectsJs(*w.list, counter));
        // Only the script's first line is kept. Eight calls give 3, 5 and so on to 17, and the
        // ninth repeats 17.
        indexes += script.substr(0, script.find('\n')) + " ";
    }
    EXPECT_EQ(
        indexes,
        "var GUI_INDEX = \"3\"; var GUI_INDEX = \"5\"; var GUI_INDEX = \"7\"; var GUI_INDEX = \"9\"; var "
        "GUI_INDEX = \"11\"; var GUI_INDEX = \"13\"; var GUI_INDEX = \"15\"; var GUI_INDEX = \"17\"; var "
        "GUI_INDEX = \"17\"; ");
}

TEST(ObjectsJs, AListHeldTooLongGivesServerBusyAndNoIndex) {
    WebList w;
    int32_t counter = -1;
    std::string reply;
    std::thread other([&] { reply = objectsJs(*w.list, counter); });
    {
        ListLock lock(w.list->listMutex());
        // The join stays inside the lock's scope, because releasing the lock first would let the
        // walk go through and return a script. It also makes reply and counter readable here
        // without a race.
        other.join();
    }
    EXPECT_EQ(reply, kHttpBusyReply);
    // A busy answer uses up no index, so the next successful call still gets the first one.
    EXPECT_EQ(counter, -1);
}

// A switch that raises the stop flag when its caption is read.
class StoppingBool : public PBool {
public:
    StoppingBool(TextArea* a, int32_t id, std::atomic<bool>& stop)
        : PBool(a, id, false, 0, makeHostNames(), "S", "Stop", makeLabelSet("Stop|%s")), stop_(stop) {}
    // The walk calls this to read the caption, which puts the stop at a known element. The text
    // itself is the usual one, so only the flag differs.
    const char* lineText(int b, int n) override {
        stop_.store(true);
        return PBool::lineText(b, n);
    }

private:
    // A reference to the test's flag, which therefore has to outlive the list holding this
    // element.
    std::atomic<bool>& stop_;
};

TEST(ObjectsJs, AStopBeforeOrInTheWalkLeavesNothingToSend) {
    std::atomic<bool> stopping{false};
    TestCore core;
    FnCatalogue cat;
    cat.configuration = [&stopping](ParamList& l, int32_t& p) {
        // 400 switches come before the stopping one and 10 after it, so the walk has already
        // produced plenty of text when the flag rises and still has elements left.
        for (int i = 0; i < 400; ++i) yesNo(l, p, 100 + i, "S", "On");
        put<StoppingBool>(l, p, 99, stopping);
        for (int i = 0; i < 10; ++i) yesNo(l, p, 600 + i, "S", "On");
    };
    ParamList list(core, cat);
    for (bool before : {true, false}) {
        // Set anew in each pass, because the walk itself can leave the flag raised.
        stopping = before;
        int32_t counter = -1;
        WebReply reply;
        write_objects_js(list, counter, stopping, reply);
        // Not even the head may remain, since a script cut off in the middle would otherwise look
        // like a complete reply.
        EXPECT_EQ(reply.text, "") << before;
    }
}

TEST(ObjectsJs, TextsOverTheirBoundsAreCutAtAnEscapeAndStillRun) {
    if (!haveNode()) GTEST_SKIP() << "node is not installed";
    // Static and declared before the options, because the option keeps a bare pointer into this
    // string.
    static const std::string quotes(200, '"');
    static const EnumOption options[] = {{1, "Q", quotes.c_str(), 0, 0}};
    TextArea a;
    // Both halves are full of characters that need escaping, so a cut at a fixed byte count could
    // land inside an escape.
    const std::string caption = std::string(100, '\'') + "|" + std::string(100, '<') + "%s";
    PEnum choice(&a, 11, options, false, 1, 0, 1, makeHostNames(), "S", "K",
                 makeLabelSet(caption.c_str(), caption.c_str(), caption.c_str()));
    PString text(&a, 12, 2000, std::string(1500, '\\').c_str(), makeHostNames(), "S", "K",
                 makeLabelSet(caption.c_str()));
    // The records are calls to functions defined in this text, so it has to come first.
    std::string script = kObjectsJsFunctions;
    append_object_record(choice, 3, script);
    append_object_record(text, 3, script);
    // Lengths are counted after JavaScript has decoded the strings. The 200 quotes arrive whole,
    // the 1500 backslashes are cut to 512 and the 100 apostrophes to 63. A cut that left a lone
    // backslash would escape the closing quote, and the script would fail to parse.
    EXPECT_EQ(runNode(script,
                      "out = WIDGET[11].text.label.length + ' ' + WIDGET[11].options[0].t.length + ' ' + "
                      "WIDGET[12].value.length + ' ' + WIDGET[12].text.label[0].length;\n"),
              "2 200 512 63");
}

// With edited at -1 no element matches as the one being edited, so the box is written in full.
std::string boxOf(Param& p, bool partial, int32_t edited = -1) {
    WebReply reply;
    write_widget(reply, p, partial, edited, nullptr);
    return reply.text;
}

TEST(WebText, SecretsNeverLeaveInObjectsJsOrBoxes) {
    WebList w;
    auto* password = static_cast<PPassword*>(w.list->find(3003));
    password->setValue("Typed-Secret1");
    auto* login = static_cast<PString*>(w.list->find(10717));
    login->setValue("LoginText2");
    std::string digest(256, '\0');
    password->copyText(digest.data(), digest.size());
    // copyText fills a fixed buffer, so the string is shortened to its first NUL; the padding
    // would make the later searches find nothing.
    digest.resize(std::strlen(digest.c_str()));
    ASSERT_TRUE(PPassword::isDigestText(digest.c_str()));
    // The digest, its salt and its hash, and the typed texts.
    std::vector<std::string> secrets = {digest, "Typed-Secret1", "LoginText2"};
    // Walks the dollar signs and, from the second on, takes the field that follows: "x$1$ab$cd"
    // would give ab and cd. After the last sign find returns npos, and substr then stops at the
    // end of the text.
    for (size_t at = 0, n = 0; (at = digest.find('$', at)) != std::string::npos; ++at, ++n)
        if (n >= 1) secrets.push_back(digest.substr(at + 1, digest.find('$', at + 1) - at - 1));
    // Three whole texts and two digest fields. Another digest layout would stop the test here
    // instead of leaving a part unchecked.
    ASSERT_EQ(secrets.size(), 5u);
    int32_t counter = -1;
    std::string sent = objectsJs(*w.list, counter);
    // Both box forms are collected, because full and partial boxes are encoded differently. An
    // empty position in the list is skipped.
    for (int32_t i = 0; i < w.list->count(); ++i)
        if (Param* p = w.list->at(i)) sent += boxOf(*p, false) + boxOf(*p, true);
    for (const std::string& s : secrets) EXPECT_EQ(sent.find(s), std::string::npos) << s;
    // The captions keep their asterisks.
    EXPECT_NE(sent.find("\"**********\""), std::string::npos);
}

const EnumOption kPresets[] = {{0, "A", "", 0, 0}, {1, "B", "B&B", 0, 0}};

// A full box is a script that writes the box into the page. A partial one is three fields
// separated by bars, with percent signs and bars encoded in the script part. When the edited id is
// the element's own, as with mix and 6, only the value text is sent, under a leading 2 instead of
// 1.
TEST(WidgetBox, BoxesByKind) {
    TextArea a;
    PBool onOff(&a, 5, true, 0, makeHostNames(), "S", "K", makeLabelSet("Stereo|%s"));
    onOff.setActive(false);
    // The caption ends at the first bar, so the second belongs to the value: 50% a|b, sent as
    // 50%25 a%7Cb.
    PFloat mix(&a, 6, 0.0f, 100.0f, 0.0f, 50.0f, 0, 1.0f, makeHostNames(), "S", "K",
               makeLabelSet("Mix|%.0f%% a|b"), 1.0f);
    // A range without a span gives two zero fractions in a box, where objects.js writes undefined.
    PInt noSteps(&a, 8, 3, 3, 0, 3, makeHostNames(), "S", "K", makeLabelSet("Bands|%d"));
    // Three hex digits in a field of four, so the box pads the value to 0C0D.
    PHex pi(&a, 9, 4, 0xC0D, makeHostNames(), "S", "K", makeLabelSet("PI"));
    // The text passes two decoders, first the JavaScript string and then HTML, so the backslash is
    // doubled, the line end becomes \n and < becomes an entity.
    PString text(&a, 9042, 64, "</script>'\\\n\xb5", makeHostNames(), "S", "K", makeLabelSet("RT|%s"));
    PEnumAction2 preset(&a, 10374, kPresets, 2, "K", makeLabelSet("Preset|%s"));
    PButton button(&a, 15, makeLabelSet("Go"));
    PEmpty empty(&a);
    const std::string script = "<script type=\"text/javascript\">document.write(";
    struct Case {
        Param* element;
        bool partial;
        int32_t edited;
        std::string box;
    } const cases[] = {
        {&onOff, false, -1,
         script +
             "BoxIn(5, 'panel2', 'Stereo', 2, 'disabled', false, 100, 50) + WidgetBool(5, 0, 'on-disabled', "
             "'Stereo') + BoxOut());</script>"},
        {&onOff, true, -1, "1|panel2|WidgetBool(5, 0, 'on-disabled', 'Stereo')"},
        {&mix, true, 6, "2|panel2|function f() {return '50%25 a%7Cb';} f();"},
        {&mix, true, -1, "1|panel2|WidgetSlider(6, 0.500000, 0.010000, '50%25 a%7Cb', 'Mix', 1)"},
        {&noSteps, true, -1, "1|panel2|WidgetSlider(8, 0.000000, 0.000000, '3', 'Bands', 1)"},
        {&pi, false, -1,
         script + "BoxIn(9, 'panel2', 'PI', 0, 'enabled', false, 100, 50) + WidgetHex(9, '0C0D', 4) + "
                  "BoxOut());</script>"},
        {&text, true, -1, "1|panel2|WidgetString(9042, '&lt;/script&gt;&#39;\\\\\\n&mu;')"},
        {&preset, true, -1,
         "1|panel2|WidgetEnum(10374, '<option></option><option value=\"1\">B&amp;B</option>')"},
        {&button, true, -1, "1|panel2|WidgetClickableButton(15)"},
        {&empty, true, -1, "1|panel2|''"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(boxOf(*c.element, c.partial, c.edited), c.box) << c.element->getId();
    // Nothing while the server stops.
    WebReply stopped;
    const std::atomic<bool> stopping{true};
    write_widget(stopped, onOff, false, -1, nullptr, &stopping);
    EXPECT_EQ(stopped.text, "");
    // The bottom bar's Reset, Load, Save, About and Help selectors write nothing.
    for (int32_t id : {10371, 10372, 10373, 10375, 10376}) {
        PEnumAction2 selector(&a, id, kPresets, 2, "K", makeLabelSet("Menu|%s"));
        // Same class and options as the preset selector 10374 above, which does get a box, so the
        // id alone makes the difference.
        EXPECT_EQ(boxOf(selector, false), "") << id;
    }
}

TEST(WidgetBox, BoxesLeaveTheMainWindowsCaptionsAlone) {
    TextArea a;
    PBool onOff(&a, 5, true, 0, makeHostNames(), "S", "K", makeLabelSet("Stereo|%s"));
    // Copied into a string, since a kept pointer could show later changes to the buffer and the
    // comparison would prove nothing.
    const std::string painted = onOff.lineText(2, 0);
    // The value has to change first; otherwise a box that overwrote the buffer would write the
    // same text and go unnoticed.
    onOff.setValue(false);
    (void)boxOf(onOff, false);
    EXPECT_EQ(std::string(a.buffer(2)), painted);
}

TEST(WidgetBox, HostileTextsComeBackExactlyFromTheBoxScript) {
    if (!haveNode()) GTEST_SKIP() << "node is not installed";
    TextArea a;
    const std::string hostile = "</script><img src=x onerror=alert(1)>'\"\\\r\n|%<!--";
    PString text(&a, 9042, 64, hostile.c_str(), makeHostNames(), "S", "K", makeLabelSet("RT|%s"));
    std::string box = boxOf(text, false);
    // The page's script: what it writes, with the entities decoded as a browser does.
    const std::string prefix = "<script type=\"text/javascript\">", suffix = "</script>";
    ASSERT_EQ(box.substr(0, prefix.size()), prefix);
    ASSERT_EQ(box.substr(box.size() - suffix.size()), suffix);
    // The first closing tag must be the box's own at the very end, because a browser ends the
    // script at the first one it meets, even inside a string.
    EXPECT_EQ(box.find("</script>"), box.size() - suffix.size());
    box = box.substr(prefix.size(), box.size() - prefix.size() - suffix.size());
    // The frame functions return nothing and WidgetString returns its text, so what is written is
    // just the element's text.
    const std::string stubs =
        "var written = ''; var document = {write: s => { written += s; }};\n"
        "function BoxIn() { return ''; } function BoxOut() { return ''; }\n"
        "function WidgetString(id, s) { return s; }\n";
    // &amp; is decoded last; decoded earlier, a text holding &amp;lt; would turn into < instead of
    // &lt;.
    const std::string probe =
        "out = hex(written.replace(/&#34;/g, '\"').replace(/&#39;/g, \"'\").replace(/&lt;/g, '<')"
        ".replace(/&gt;/g, '>').replace(/&amp;/g, '&'));\n";
    EXPECT_EQ(runNode(stubs + box, probe), hexOf(hostile));
}

}  // namespace
}  // namespace brevant
