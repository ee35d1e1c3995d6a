// The UECP readers on an RdsData: text command lines and binary frames
// built here with a bitwise CRC, checked in the live records.
#include "core/uecp/uecp_readers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/uecp/uecp_server.h"
#include "dsp/mpx/rds_data.h"
#include "dsp/mpx/rds_scheduler.h"
#include "tests/core/uecp/uecp_test_support.h"
#include "tests/dsp/mpx/rds_group_decoder.h"

namespace brevant {
namespace {

using namespace brevant::testing;

struct Rds {
    Rds() : rds(std::make_unique<RdsData>()), sink(*rds), text(sink), frames(sink) {
        rds->setPs("STORED", false, false);
        rds->setRadioText("STORED TEXT", false, false);
        rds->setPi(0x1111, false);
        rds->setPty(3, false);
        rds->psSendNow = 0;
        rds->radioTextSendNow = 0;
    }
    void line(const std::string& s) { feed(text, bytesOf(s + "\r\n")); }
    std::string ps() const { return textOf(rds->livePs()); }
    std::string rt() const { return textOf(rds->liveRadioText()); }
    std::unique_ptr<RdsData> rds;
    RdsUecpSink sink;
    UecpTextReader text;
    UecpFrameReader frames;
};

// ---- text commands ----------------------------------------------------------------

struct TextCase {
    const char* line;
    std::function<void(const Rds&)> check;
};

TEST(UecpText, CommandsReachTheLiveRecordsWithoutBeingStored) {
    const TextCase cases[] = {
        {"PS=HELLO",
         [](const Rds& r) {
             EXPECT_EQ(r.ps(), "HELLO");
             EXPECT_EQ(r.rds->psSendNow.load(), 1);
             EXPECT_EQ(r.rds->getPs(), "STORED");
         }},
        {"ps HELLO", [](const Rds& r) { EXPECT_EQ(r.ps(), "HELLO"); }},
        {"PS=123456789", [](const Rds& r) { EXPECT_EQ(r.ps(), "12345678"); }},
        // The colon arrives escaped: shown, not a timing separator.
        {"PS=A:B", [](const Rds& r) { EXPECT_EQ(r.ps(), "A\\:B"); }},
        {"PS=<|>\\", [](const Rds& r) { EXPECT_EQ(r.ps(), "\\<\\|\\>\\\\"); }},
        // A slash is part of the name, not the end of an item.
        {"PS=24/7 FM", [](const Rds& r) { EXPECT_EQ(r.ps(), "24\\/7 FM"); }},
        {"VELMORPS=<1=2s:AB/CD",
         [](const Rds& r) {
             EXPECT_EQ(r.ps(), "<1=2s:AB/CD");
             EXPECT_EQ(r.rds->psSendNow.load(), 0);
         }},
        {"rt:Song title",
         [](const Rds& r) {
             EXPECT_EQ(r.rt(), "Song title");
             EXPECT_EQ(r.rds->live.rtOn.load(), 1);
             EXPECT_EQ(r.rds->radioTextSendNow.load(), 1);
             EXPECT_EQ(r.rds->getRadioText(), "STORED TEXT");
         }},
        {"NEWS=a:b", [](const Rds& r) { EXPECT_EQ(r.rt(), "a\\:b"); }},
        {"PI=C201",
         [](const Rds& r) {
             EXPECT_EQ(r.rds->live.pi.load(), 0xC201);
             EXPECT_EQ(r.rds->pi.load(), 0x1111);
         }},
        {"PTY=10",
         [](const Rds& r) {
             EXPECT_EQ(r.rds->live.pty.load(), 16);
             EXPECT_EQ(r.rds->pty.load(), 3);
         }},
        {"PTY=20", [](const Rds& r) { EXPECT_EQ(r.rds->live.pty.load(), 3); }},
        {"PTY=100000001", [](const Rds& r) { EXPECT_EQ(r.rds->live.pty.load(), 3); }},
        {"MS=0", [](const Rds& r) { EXPECT_EQ(r.rds->live.ms.load(), 0); }},
        {"DI=0", [](const Rds& r) { EXPECT_EQ(r.rds->diStereoSent.load(), 0); }},
        {"PSX=HELLO", [](const Rds& r) { EXPECT_EQ(r.ps(), "STORED"); }},
        {"PS", [](const Rds& r) { EXPECT_EQ(r.ps(), "STORED"); }},
        {"RT+=1,0,3", [](const Rds& r) { EXPECT_EQ(r.rt(), "STORED TEXT"); }},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.line);
        Rds r;
        r.line(c.line);
        c.check(r);
    }
}

TEST(UecpText, RtPlusNumbersTagTheLastRadioText) {
    Rds r;
    r.line("RT=Artist - Title");
    r.line("RT+=4,0,5,1,9,4");
    EXPECT_EQ(r.rt(), "\\+04Artist\\- - \\+01Title\\-");
    EXPECT_EQ(r.text.tag(1).start, 9);
    // Tags stay for the next RadioText; one beyond 64 characters is cleared.
    r.line("RT+=4;60;10;1 2 3");
    EXPECT_EQ(r.text.tag(0).type, -1);
    EXPECT_EQ(r.text.tag(1).type, 1);
    EXPECT_EQ(r.rt(), "Ar\\+01tist\\- - Title");
    r.line("RTPRUN=");
    EXPECT_EQ(r.rt(), "Artist - Title");
    r.line("RT+=64,0,1");
    EXPECT_EQ(r.text.tag(0).type, -1);
}

TEST(UecpText, DynamicPsFollowsTheParseMode) {
    Rds r;
    r.line("DPS=Hello:World");
    EXPECT_EQ(r.ps(), "Hello\\:World");
    EXPECT_EQ(r.rds->psSendNow.load(), 0);
    r.line("PARSE=1");
    EXPECT_TRUE(r.text.parseMode());
    r.line("DYNPS=Scrolling text");
    EXPECT_EQ(r.ps(), "<Scrolling text");
    r.line("PARSE=0");
    r.line("PS_TEXT=Plain");
    EXPECT_EQ(r.ps(), "Plain");
}

TEST(UecpText, LinesAreBufferedAcrossWritesAndSplitOnLineEnds) {
    RecordingSink sink;
    UecpTextReader reader(sink);
    feed(reader, bytesOf("PS=HE"));
    feed(reader, bytesOf("LL"));
    EXPECT_TRUE(sink.calls.empty());
    feed(reader, bytesOf("O\r\n"));
    ASSERT_EQ(sink.calls, (std::vector<std::string>{"ps HELLO now"}));
    sink.calls.clear();
    feed(reader, bytesOf("PI=1234\nPTY=5\r\rRT=Three\n"));
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"pi 4660", "pty 5", "rt Three now", "rtOn 1"}));
}

TEST(UecpText, AnOverlongLineIsDroppedWhole) {
    RecordingSink sink;
    UecpTextReader reader(sink);
    feed(reader, bytesOf("PS=" + std::string(600, 'x')));
    feed(reader, bytesOf("YZ\nPS=OK\n"));
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"ps OK now"}));
    sink.calls.clear();
    // 512 characters are one line still.
    feed(reader, bytesOf("PS=1" + std::string(508, 'g') + "\n"));
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"ps 1ggggggg now"}));
}

// A PI or PTY text is taken only as a few hexadecimal digits (blanks around
// them allowed); any other text is ignored and the code on air stays.
TEST(UecpText, PiAndPtyTakeOnlyAFewHexDigits) {
    struct Case {
        std::string line;
        int32_t pi;   // on air after the line (stored 0x1111)
        int32_t pty;  // (stored 3)
    };
    const Case cases[] = {
        {"PI=C201", 0xC201, 3},
        {"PI=0", 0x0000, 3},
        {"PI=ffff", 0xFFFF, 3},
        {"PI=FFFF", 0xFFFF, 3},
        {"PI= 12", 0x0012, 3},
        {"PI 00aB\t", 0x00AB, 3},
        {"PI=", 0x1111, 3},
        {"PI=ZZ", 0x1111, 3},
        {"PI=12345", 0x1111, 3},
        {"PI=-1", 0x1111, 3},
        {"PI=" + std::string(20, '9'), 0x1111, 3},
        {"PI=0x1c2:01", 0x1111, 3},
        {"PI=C2 01", 0x1111, 3},
        {"PI=   ", 0x1111, 3},
        {"PTY=1F", 0x1111, 31},
        {"PTY= a ", 0x1111, 10},
        {"PTY=0", 0x1111, 0},
        {"PTY=", 0x1111, 3},
        {"PTY=ZZ", 0x1111, 3},
        {"PTY=-1", 0x1111, 3},
        {"PTY=001", 0x1111, 3},
        {"PTY=20", 0x1111, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Rds r;
        r.line(c.line);
        EXPECT_EQ(r.rds->live.pi.load(), c.pi);
        EXPECT_EQ(r.rds->live.pty.load(), c.pty);
        EXPECT_EQ(r.rds->pi.load(), 0x1111);
        // The groups carry the code on air.
        RdsGroupDecoder decode(r.rds->scheduler());
        for (const RdsGroup& g : decode.groups(4)) {
            EXPECT_EQ(g.block[0], c.pi);
            EXPECT_EQ(g.pty(), c.pty);
        }
    }
}

// ---- binary frames -----------------------------------------------------------------

struct FrameCase {
    const char* name;
    std::vector<uint8_t> frame;
    std::function<void(const Rds&)> check;
};

TEST(UecpFrames, EveryMessageElementReachesTheLiveRecords) {
    const FrameCase cases[] = {
        {"PI", uecpFrame(0, 0x01, 0, 0, {0xC2, 0x01}),
         [](const Rds& r) { EXPECT_EQ(r.rds->live.pi.load(), 0xC201); }},
        {"PS", uecpFrame(0, 0x02, 0, 0, bytesOf("RAD:O/1 ")),
         [](const Rds& r) {
             EXPECT_EQ(r.ps(), "RAD\\:O\\/1 ");
             EXPECT_EQ(r.rds->psSendNow.load(), 1);
             EXPECT_EQ(r.rds->getPs(), "STORED");
         }},
        {"TA/TP", uecpFrame(0, 0x03, 0, 0, {0x03}),
         [](const Rds& r) {
             EXPECT_EQ(r.rds->live.ta.load(), 1);
             EXPECT_EQ(r.rds->live.tp.load(), 1);
             EXPECT_EQ(r.rds->tp.load(), 0);
         }},
        {"TP only", uecpFrame(0, 0x03, 0, 0, {0x02}),
         [](const Rds& r) {
             EXPECT_EQ(r.rds->live.ta.load(), 0);
             EXPECT_EQ(r.rds->live.tp.load(), 1);
         }},
        {"DI", uecpFrame(0, 0x04, 0, 0, {0x0E}),
         [](const Rds& r) {
             EXPECT_EQ(r.rds->diStereoSent.load(), 0);
             EXPECT_EQ(r.rds->live.artificialHead.load(), 1);
             EXPECT_EQ(r.rds->live.compressed.load(), 1);
             EXPECT_EQ(r.rds->live.dynamicPty.load(), 1);
         }},
        {"MS", uecpFrame(0, 0x05, 0, 0, {0x00}), [](const Rds& r) { EXPECT_EQ(r.rds->live.ms.load(), 0); }},
        {"PTY", uecpFrame(0, 0x07, 0, 0, {17}), [](const Rds& r) { EXPECT_EQ(r.rds->live.pty.load(), 17); }},
        {"PTY 40", uecpFrame(0, 0x07, 0, 0, {40}),
         [](const Rds& r) { EXPECT_EQ(r.rds->live.pty.load(), 3); }},
        {"RadioText", uecpFrame(0, 0x0A, 0, 0, {6, 0, 'H', 'e', 'l', 'l', 'o'}),
         [](const Rds& r) {
             EXPECT_EQ(r.rt(), "Hello");
             EXPECT_EQ(r.rds->live.rtOn.load(), 1);
             EXPECT_EQ(r.rds->radioTextSendNow.load(), 1);
         }},
        {"RadioText off", uecpFrame(0, 0x0A, 0, 0, {0}),
         [](const Rds& r) {
             EXPECT_EQ(r.rt(), "");
             EXPECT_EQ(r.rds->live.rtOn.load(), 0);
         }},
        // 250 and a code are one LF/MF entry; the filler ends the list.
        {"AF", uecpFrame(0, 0x13, 0, 0, {9, 0, 0, 0, 10, 250, 20, 30, 205, 40}),
         [](const Rds& r) {
             EXPECT_EQ(r.rds->live.af[0].load(), 10);
             EXPECT_EQ(r.rds->live.af[1].load(), 20 + 214);
             EXPECT_EQ(r.rds->live.af[2].load(), 30);
             for (int n = 3; n < 25; ++n) EXPECT_EQ(r.rds->live.af[n].load(), 0) << n;
             EXPECT_EQ(r.rds->af[1].load(), 0);
         }},
        {"AF with a reference", uecpFrame(0, 0x13, 0, 0, {9, 1, 0, 0, 10}),
         [](const Rds& r) { EXPECT_EQ(r.rds->live.af[0].load(), 77); }},
        {"other MEC", uecpFrame(0, 0x1A, 0, 0, {1, 2, 3}), [](const Rds& r) { EXPECT_EQ(r.ps(), "STORED"); }},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        Rds r;
        r.rds->setAf(0, 77, false);
        r.frames.feed(c.frame.data(), c.frame.size());
        c.check(r);
    }
}

// The records of Rds with the clock group off and "Windows-1252 input" as
// given, and a receiver of the groups sent.
struct OnAir : Rds {
    explicit OnAir(bool windows1252) : decode(rds->scheduler()) {
        rds->clockTime = 0;
        rds->setCharsetTranslation(windows1252);
    }
    RdsGroupDecoder decode;
};

// The markup holds one open tag at a time: a tag that starts inside the
// other (at its last character, nested, at the same start) is not sent, and
// the RadioText goes on air as it was typed; tags side by side are both sent.
TEST(UecpText, OverlappingTagsLeaveTheRadioTextAsTyped) {
    const struct {
        const char* tags;
        const char* markup;
    } cases[] = {
        {"RT+=4,0,6,1,6,4", "\\+04ArtistT\\-itle"},
        {"RT+=4,0,10,1,6,4", "\\+04ArtistTitle\\-"},
        {"RT+=4,0,5,1,0,3", "\\+04Artist\\-Title"},
        {"RT+=4,0,5,1,6,4", "\\+04Artist\\-\\+01Title\\-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tags);
        OnAir r(true);
        r.line("RT=ArtistTitle");
        r.line(c.tags);
        EXPECT_EQ(r.rt(), c.markup);
        (void)r.decode.groups(200);
        const std::string onAir = rdsRadioTextOf(r.decode.groups(300));
        EXPECT_EQ(onAir.substr(0, onAir.find_last_not_of(' ') + 1), "ArtistTitle");
    }
}

// A RadioText frame: element length, configuration byte, the characters.
std::vector<uint8_t> radioTextFrame(const std::vector<uint8_t>& chars) {
    std::vector<uint8_t> rt(chars.size() + 2, 0);
    rt[0] = static_cast<uint8_t>(chars.size() + 1);
    std::copy(chars.begin(), chars.end(), rt.begin() + 2);
    return uecpFrame(0, 0x0A, 0, 0, rt);
}

// Frames carry their characters in the RDS set: every code from 0x20 on
// reaches the air as the client sent it, with "Windows-1252 input" on or off
// (on, the bytes of typed text are translated, a frame's are not; 30 codes
// have no Windows-1252 character that translates to them). The markup's own
// characters and the ones it would take for Windows-1252 marks (0x60, 0x80,
// 0xB4) are among them. A command line after the frames is typed text again.
TEST(UecpFrames, TextsInTheRdsSetReachTheAirAsSent) {
    std::vector<uint8_t> codes;
    for (int c = 0x20; c <= 0xFF; ++c) codes.push_back(static_cast<uint8_t>(c));
    for (const bool windows1252 : {true, false}) {
        SCOPED_TRACE(windows1252);
        OnAir r(windows1252);
        RdsGroupDecoder& decode = r.decode;
        for (size_t at = 0; at < codes.size(); at += 8) {
            const std::vector<uint8_t> ps(codes.begin() + static_cast<std::ptrdiff_t>(at),
                                          codes.begin() + static_cast<std::ptrdiff_t>(at + 8));
            const std::vector<uint8_t> frame = uecpFrame(0, 0x02, 0, 0, ps);
            r.frames.feed(frame.data(), frame.size());
            const std::vector<RdsGroup> groups = decode.groups(24);
            EXPECT_EQ(rdsPsOf({groups.begin() + 12, groups.end()}), std::string(ps.begin(), ps.end()))
                << "from code " << at + 0x20;
        }
        for (size_t at = 0; at < codes.size(); at += 64) {
            const size_t n = std::min<size_t>(64, codes.size() - at);
            const std::vector<uint8_t> chars(codes.begin() + static_cast<std::ptrdiff_t>(at),
                                             codes.begin() + static_cast<std::ptrdiff_t>(at + n));
            const std::vector<uint8_t> frame = radioTextFrame(chars);
            r.frames.feed(frame.data(), frame.size());
            std::string sent(chars.begin(), chars.end());
            sent.resize(64, ' ');
            (void)decode.groups(200);
            EXPECT_EQ(rdsRadioTextOf(decode.groups(300)), sent) << "from code " << at + 0x20;
        }
        r.line("PS=\xE9TYPED12");
        const std::vector<RdsGroup> groups = decode.groups(24);
        EXPECT_EQ(rdsPsOf({groups.begin() + 12, groups.end()}), windows1252 ? "\x82TYPED12" : "\xE9TYPED12");
    }
}

// The RadioText A/B flag changes with the text on air: the same text from
// a frame after a typed one (or back) leaves it, another text changes it.
TEST(UecpFrames, TheRadioTextFlagFollowsTheTextOnAir) {
    for (const bool windows1252 : {true, false}) {
        SCOPED_TRACE(windows1252);
        OnAir r(windows1252);
        RdsGroupDecoder& decode = r.decode;
        const auto flagOf = [&] {
            (void)decode.groups(200);
            int flag = -1;
            for (const RdsGroup& g : decode.groups(300))
                if (g.type() == 2 && !g.versionB()) flag = (g.block[1] >> 4) & 1;
            return flag;
        };
        const std::string text = "Hello world";
        const std::vector<uint8_t> frame = radioTextFrame(bytesOf(text));
        r.line("RT=" + text);
        const int typed = flagOf();
        r.frames.feed(frame.data(), frame.size());
        EXPECT_EQ(flagOf(), typed);
        r.line("RT=" + text);
        EXPECT_EQ(flagOf(), typed);
        r.line("RT=Another text");
        EXPECT_EQ(flagOf(), 1 - typed);
    }
}

TEST(UecpFrames, StuffedBytesAreAcceptedAndABadCrcOrLengthChangesNothing) {
    Rds r;
    // PI 0xFEFF and a PS with 0xFD in it: stuffed in the frame.
    std::vector<uint8_t> f = uecpFrame(0, 0x01, 0, 0, {0xFE, 0xFF});
    EXPECT_GT(f.size(), 13u);  // stuffed
    r.frames.feed(f.data(), f.size());
    EXPECT_EQ(r.rds->live.pi.load(), 0xFEFF);
    f = uecpFrame(0, 0x02, 0, 0, {'A', 0xFD, 'B', ' ', ' ', ' ', ' ', ' '});
    r.frames.feed(f.data(), f.size());
    EXPECT_EQ(r.ps(),
              "A\xFD"
              "B     ");

    Rds bad;
    std::vector<uint8_t> crc = uecpFrame(0, 0x01, 0, 0, {0x12, 0x34});
    crc[crc.size() - 2] ^= 1;
    bad.frames.feed(crc.data(), crc.size());
    std::vector<uint8_t> length = uecpFrame(0, 0x01, 0, 0, {0x12, 0x34}, /*lengthDelta=*/1);
    bad.frames.feed(length.data(), length.size());
    EXPECT_EQ(bad.rds->live.pi.load(), 0x1111);
    EXPECT_EQ(bad.frames.dropped(), 2);
    EXPECT_EQ(bad.frames.accepted(), 0);
}

TEST(UecpFrames, AddressDataSetAndServiceNumbersFilterFrames) {
    struct Case {
        int32_t address, dsn, psn;
        UecpFilter filter;
        bool accepted;
    };
    const Case cases[] = {
        {0x0042, 0, 0, {1, 2, 0, 0}, true},
        {0x0042, 0, 0, {0, 0, 0, 0}, true},
        {0x0042, 0, 0, {1, 3, 0, 0}, false},
        {0x0000, 0, 0, {1, 3, 0, 0}, true},
        {0x0042, 5, 0, {1, 2, 5, 0}, true},
        {0x0042, 6, 0, {1, 2, 5, 0}, false},
        {0x0042, 6, 0, {1, 2, 0, 0}, true},
        {0x0042, 0, 9, {1, 2, 5, 7}, false},
        {0x0042, 0, 7, {1, 2, 5, 7}, true},
        // Data set 255: every data set.
        {0x0042, 255, 0, {1, 2, 5, 0}, true},
        {0x0042, 255, 7, {1, 2, 5, 7}, true},
        // Site 0: every site; encoder 0: every encoder of the site.
        {0x0040, 0, 0, {1, 2, 0, 0}, true},
        {0x0002, 0, 0, {1, 2, 0, 0}, true},
        {0x0080, 0, 0, {1, 2, 0, 0}, false},
        {0x0003, 0, 0, {1, 2, 0, 0}, false},
        // An encoder address beyond the 6 bits of the field is not the next
        // site's (site 2, encoder 0 is address 0x0080).
        {0x0080, 0, 0, {1, 64, 0, 0}, false},
        {0x00C2, 0, 0, {1, 130, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.address << " dsn " << c.dsn << " psn " << c.psn << " filter "
                                          << c.filter.siteAddress << "/" << c.filter.encoderAddress << " "
                                          << c.filter.dsn << " " << c.filter.psn);
        Rds r;
        r.frames.setFilter(c.filter);
        const std::vector<uint8_t> f = uecpFrame(c.address, 0x01, c.dsn, c.psn, {0xC2, 0x01});
        r.frames.feed(f.data(), f.size());
        EXPECT_EQ(r.rds->live.pi.load(), c.accepted ? 0xC201 : 0x1111);
    }
}

TEST(UecpFrames, AFrameSplitAcrossWritesIsAccepted) {
    Rds r;
    const std::vector<uint8_t> f = uecpFrame(0, 0x01, 0, 0, {0xAB, 0xCD});
    r.frames.feed(f.data(), 3);
    r.frames.feed(f.data() + 3, 4);
    EXPECT_EQ(r.rds->live.pi.load(), 0x1111);
    r.frames.feed(f.data() + 7, f.size() - 7);
    EXPECT_EQ(r.rds->live.pi.load(), 0xABCD);
}

// ---- hostile input -----------------------------------------------------------------

TEST(UecpHostile, ShortTruncatedLongAndNoisyFramesLeaveTheNextGoodFrameApplied) {
    Rds r;
    std::vector<std::vector<uint8_t>> junk;
    for (size_t n = 0; n <= 6; ++n) {
        std::vector<uint8_t> f{0xFE};
        for (size_t i = 0; i < n; ++i) f.push_back(static_cast<uint8_t>(0x10 + i));
        f.push_back(0xFF);
        junk.push_back(f);
    }
    junk.push_back({0xFE, 0x00, 0x00, 0x00, 0x03, 0x01, 0x00, 0x00, 0xFD, 0xFF});  // a last 0xFD
    junk.push_back({0xFE, 0xFD, 0x07, 0x01, 0xFF});                                // no such stuffing
    std::vector<uint8_t> big{0xFE};
    for (int i = 0; i < 600; ++i) big.push_back(static_cast<uint8_t>(i % 250));
    big.push_back(0xFF);
    junk.push_back(big);
    // A frame whose length byte claims more than it carries.
    std::vector<uint8_t> claim = uecpFrame(0, 0x02, 0, 0, {'X'}, 5);
    junk.push_back(claim);
    for (const auto& f : junk) r.frames.feed(f.data(), f.size());
    EXPECT_EQ(r.rds->live.pi.load(), 0x1111);

    const std::vector<uint8_t> noise = noiseBytes(10u << 20, 12345);
    r.frames.feed(noise.data(), noise.size());
    r.text.feed(noise.data(), noise.size());
    const std::vector<uint8_t> good = uecpFrame(0, 0x01, 0, 0, {0x5A, 0x5A});
    r.frames.feed(good.data(), good.size());
    EXPECT_EQ(r.rds->live.pi.load(), 0x5A5A);
    feed(r.text, bytesOf("\nPS=GOOD\n"));
    EXPECT_EQ(r.ps(), "GOOD");
}

TEST(UecpHostile, TextsFullOfColonsAndBackslashesStayInsideTheirFields) {
    Rds r;
    r.line("PS=" + std::string(500, ':'));
    std::string colons;
    for (int i = 0; i < 8; ++i) colons += "\\:";
    EXPECT_EQ(r.ps(), colons);
    r.line("RT=" + std::string(505, '\\'));
    std::string expected;
    for (int i = 0; i < 64; ++i) expected += "\\\\";
    EXPECT_EQ(r.rt(), expected);
    r.line("RT+=1,0,63,2,63,1");
    r.line("VELMORPS=" + std::string(500, '\\'));
    r.line("DPS=" + std::string(509, ':'));
    r.line("PS=GOOD");
    EXPECT_EQ(r.ps(), "GOOD");
}

}  // namespace
}  // namespace brevant
