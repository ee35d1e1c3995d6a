// The identity texts and the private RDS requests through the dispatcher,
// the groups on air after them, and the stored RDS settings they leave.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "core/processor_core.h"
#include "dsp/mpx/rds_data.h"
#include "hosts/vst/abrevant.h"
#include "tests/dsp/mpx/rds_group_decoder.h"

namespace brevant::vst_host {
namespace {

using testing::RdsGroup;
using testing::RdsGroupDecoder;

// Host callback for createEffectInstance: it answers audioMasterVersion with 2400 (VST 2.4) and
// every other opcode with 0, so an instance gets nothing else from its host.
intptr_t version(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

// Works on a copy loaded from the SeqLock; strnlen stops at the array's size, so a text that fills
// the array is not read past its end.
std::string textOf(const SeqLock<RdsData::LiveText>& live) {
    const RdsData::LiveText t = live.load();
    return std::string(t.text.data(), strnlen(t.text.data(), t.text.size()));
}

// Only trailing spaces go. Leading ones are kept, which the on-air check for " TESTPS" relies on.
std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Owns one effect for a test and ends it with effClose. The effect may be null after construction,
// so a test asserts it before calling dispatch, request or rds, which dereference it unchecked.
class Instance {
public:
    Instance() : effect(createEffectInstance(version)) {}
    ~Instance() {
        if (effect != nullptr) dispatch(vst::effClose);
    }
    // A copy would send effClose a second time for the same effect.
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float option = 0.0f) {
        vst::AEffect* e = effect->getAeffect();
        return e->dispatcher(e, opcode, index, value, ptr, option);
    }
    // A private request uses every dispatcher argument: index selects it, value and option carry
    // its numbers, and ptr its text, which may be null.
    intptr_t request(int32_t index, intptr_t value, const char* text, float option) {
        return dispatch(vst::effVendorSpecific, index, value, const_cast<char*>(text), option);
    }
    RdsData& rds() { return *effect->app()->core()->rds; }

    ABrevant* effect;
};

TEST(ABrevantIdentity, TextsEndInsideTheirLimitsAndTheVersionIs814) {
    Instance in;
    ASSERT_NE(in.effect, nullptr);
    struct Case {
        int32_t opcode;
        const char* text;
        // The terminating zero is not counted: with limit 32 it may stand at index 32 at the
        // latest.
        size_t limit;  // characters
    };
    const Case cases[] = {{vst::effGetEffectName, "Velmor Brevant", 32},
                          {vst::effGetVendorString, "Velmor", 64},
                          {vst::effGetProductString, "Velmor Brevant 1.0", 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char buffer[128];
        // The filler is not zero, so a terminator found later was written by the call, and
        // untouched bytes can be recognised.
        std::memset(buffer, 0x5A, sizeof buffer);
        EXPECT_EQ(in.dispatch(c.opcode, 0, 0, buffer), 1);
        // With no zero at index 0 to limit, strnlen returns limit + 1 and the check fails.
        EXPECT_LE(strnlen(buffer, c.limit + 1), c.limit);
        EXPECT_STREQ(buffer, c.text);
        // Nothing may be written behind the terminator's last allowed place: for limit 32, bytes
        // 33 to 127 still hold 0x5A.
        for (size_t k = c.limit + 1; k < sizeof buffer; ++k) ASSERT_EQ(buffer[k], 0x5A) << k;
    }
    EXPECT_EQ(in.dispatch(vst::effGetVendorVersion), 814);
}

TEST(ABrevantIdentity, CanDoAnnouncesThePrivateRequestsOnlyForItsExactText) {
    Instance in;
    ASSERT_NE(in.effect, nullptr);
    struct Case {
        const char* text;
        intptr_t answer;
    };
    // Other case or a trailing space must give 0, as must empty and null. The exact text gives
    // 0x42520000, and shifted right by 16 that is 0x4252, the result of a handled request.
    const Case cases[] = {{"Brevant_RDS", 0x42520000},
                          {"brevant_rds", 0},
                          {"BREVANT_RDS", 0},
                          {"Brevant_RDS ", 0},
                          {"", 0},
                          {nullptr, 0},
                          {"2in2out", 1},
                          {"receiveVstEvents", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "null");
        EXPECT_EQ(in.dispatch(vst::effCanDo, 0, 0, const_cast<char*>(c.text)), c.answer);
    }
    // The capability's upper half is what a handled request returns.
    EXPECT_EQ(in.dispatch(vst::effCanDo, 0, 0, const_cast<char*>("Brevant_RDS")) >> 16,
              in.request(0xAD53, 0, nullptr, 0.0f));
}

// Each case starts from the stored values on air; the stored values never change.
TEST(ABrevantPrivateRequests, ActOnTheLiveRdsDataOnly) {
    Instance in;
    ASSERT_NE(in.effect, nullptr);
    RdsData& rds = in.rds();
    // Copies taken before the first request; after each case the stored values are compared with
    // these.
    const std::string storedPs = rds.getPs(), storedRt = rds.getRadioText();
    const uint8_t storedRtOn = rds.rtEnabled.load(), storedTp = rds.tp.load(), storedTa = rds.ta.load();
    // If the stored PS were the test's own text, a request that did nothing would look like one
    // that worked.
    ASSERT_NE(storedPs, "TESTPS");
    // One character under kTextChars leaves room for the terminating zero; its case expects the
    // text to arrive uncut.
    const std::string longest(RdsData::kTextChars - 1, 'R');
    // Holds no zero at all, so the request has to give up its search for the end within these 9000
    // bytes and return 0.
    std::vector<char> unterminated(9000, 'Q');

    struct Case {
        const char* name;
        int32_t index;
        intptr_t value;
        const char* text;
        float option;
        intptr_t result;
        // The live state after it; null text: the stored one.
        const char* ps;
        const char* rt;
        int rtOn, tp, ta;  // -1: the stored value
        int psNow, rtNow;
    };
    // A refused request returns 0 and leaves both the live state and the send-now flags alone. For
    // 0xAD53 the value sets TP and the option TA; 5 and -2.0 check that any nonzero number counts
    // as on and is held as 1.
    const Case cases[] = {
        {"PS sent at once", 0xAD51, 0, "TESTPS", 1.0f, 0x4252, "TESTPS", nullptr, -1, -1, -1, 1, 0},
        {"PS in turn", 0xAD51, 0, "TESTPS", 0.0f, 0x4252, "TESTPS", nullptr, -1, -1, -1, 0, 0},
        {"PS without a text", 0xAD51, 0, nullptr, 1.0f, 0, nullptr, nullptr, -1, -1, -1, 0, 0},
        {"RadioText off, sent at once", 0xAD52, 0, "Now on air", 1.0f, 0x4252, nullptr, "Now on air", 0, -1,
         -1, 0, 1},
        {"RadioText on", 0xAD52, 1, "Next up", 0.0f, 0x4252, nullptr, "Next up", 1, -1, -1, 0, 0},
        {"RadioText without a text", 0xAD52, 1, nullptr, 1.0f, 0, nullptr, nullptr, -1, -1, -1, 0, 0},
        {"TP and TA on", 0xAD53, 1, nullptr, 1.0f, 0x4252, nullptr, nullptr, -1, 1, 1, 0, 0},
        {"TP on, TA off", 0xAD53, 5, nullptr, 0.0f, 0x4252, nullptr, nullptr, -1, 1, 0, 0, 0},
        {"TP off, TA on", 0xAD53, 0, nullptr, -2.0f, 0x4252, nullptr, nullptr, -1, 0, 1, 0, 0},
        {"after the range", 0xAD54, 1, "TESTPS", 1.0f, 0, nullptr, nullptr, -1, -1, -1, 0, 0},
        {"before the range", 0xAD50, 1, "TESTPS", 1.0f, 0, nullptr, nullptr, -1, -1, -1, 0, 0},
        {"the longest text", 0xAD51, 0, longest.c_str(), 0.0f, 0x4252, longest.c_str(), nullptr, -1, -1, -1,
         0, 0},
        {"no terminator in 9000 bytes", 0xAD51, 0, unterminated.data(), 1.0f, 0, nullptr, nullptr, -1, -1, -1,
         0, 0},
        {"no terminator, RadioText", 0xAD52, 0, unterminated.data(), 1.0f, 0, nullptr, nullptr, -1, -1, -1, 0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the stored values back in the live data, so no case sees what the one before it
        // left.
        rds.reloadFromSettings();
        // Both flags start at 0, so a 1 found after the request was set by that request.
        rds.psSendNow = 0;
        rds.radioTextSendNow = 0;
        ASSERT_EQ(textOf(rds.livePs()), storedPs);
        EXPECT_EQ(in.request(c.index, c.value, c.text, c.option), c.result);
        EXPECT_EQ(textOf(rds.livePs()), c.ps ? c.ps : storedPs);
        EXPECT_EQ(textOf(rds.liveRadioText()), c.rt ? c.rt : storedRt);
        // A negative expectation stands for the stored value: the request must not have touched
        // this flag.
        EXPECT_EQ(rds.live.rtOn.load(), c.rtOn < 0 ? storedRtOn : c.rtOn);
        EXPECT_EQ(rds.live.tp.load(), c.tp < 0 ? storedTp : c.tp);
        EXPECT_EQ(rds.live.ta.load(), c.ta < 0 ? storedTa : c.ta);
        EXPECT_EQ(rds.psSendNow.load(), c.psNow);
        EXPECT_EQ(rds.radioTextSendNow.load(), c.rtNow);
        EXPECT_EQ(rds.getPs(), storedPs);
        EXPECT_EQ(rds.getRadioText(), storedRt);
        EXPECT_EQ(rds.rtEnabled.load(), storedRtOn);
        EXPECT_EQ(rds.tp.load(), storedTp);
        EXPECT_EQ(rds.ta.load(), storedTa);
    }
}

// What a receiver decodes: the scheduler's groups of 2 s on air (1187.5
// bits a second, 104 a group).
constexpr int kTwoSecondsOfGroups = 22;

TEST(ABrevantPrivateRequests, PsAndFlagsGoOnAirAndTheSettingsKeepTheStoredPs) {
    // Declared outside the inner block because the file is read after the instance has closed.
    std::string file, storedPs;
    {
        Instance in;
        ASSERT_NE(in.effect, nullptr);
        RdsData& rds = in.rds();
        storedPs = rds.getPs();
        file = in.effect->app()->core()->iniPath;
        ASSERT_EQ(in.request(0xAD51, 0, "TESTPS", 1.0f), 0x4252);
        ASSERT_EQ(in.request(0xAD53, 1, nullptr, 1.0f), 0x4252);
        RdsGroupDecoder decode(rds.scheduler());
        // 2 s x 1187.5 / 104 is 22.8, rounded down to 22 whole groups.
        const std::vector<RdsGroup> groups = decode.groups(kTwoSecondsOfGroups);
        // The PS cycle started after the request: its four segments in the last groups.
        std::vector<RdsGroup> last;
        // Type 0 groups carry the PS, two characters each, so four of them make up its eight
        // characters.
        for (const RdsGroup& g : groups) {
            EXPECT_TRUE(g.good);
            if (g.type() == 0) last.push_back(g);
        }
        // Must come before the erase: with fewer than four groups, end() - 4 would lie before
        // begin().
        ASSERT_GE(last.size(), 4u);
        last.erase(last.begin(), last.end() - 4);
        // The six characters go out centred in eight, one space on each side; trimmed takes off
        // the right one only.
        EXPECT_EQ(trimmed(testing::rdsPsOf(last)), " TESTPS");
        for (const RdsGroup& g : groups) {
            // Bit 10 of the second block is TP in every group type. Bit 4 is TA only in some
            // types, so it is checked for type 0 alone.
            EXPECT_EQ((g.block[1] >> 10) & 1, 1) << "TP";
            if (g.type() == 0) {
                EXPECT_EQ((g.block[1] >> 4) & 1, 1) << "TA";
            }
        }
        // A reload of the RDS settings brings the stored PS back on air.
        rds.reloadFromSettings();
        EXPECT_EQ(textOf(rds.livePs()), storedPs);
        // Makes the live PS differ from the stored one again, so the save that follows shows which
        // of the two it writes.
        ASSERT_EQ(in.request(0xAD51, 0, "TESTPS", 0.0f), 0x4252);
        // The editor's close saves the settings (a first start's are due).
        in.dispatch(vst::effEditClose);
    }
    std::ifstream f(file);
    ASSERT_TRUE(f.good()) << file;
    const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const std::string key = "RDS PS text=";
    const size_t at = text.find(key);
    ASSERT_NE(at, std::string::npos) << text.substr(0, 400);
    // The value runs from behind the key to the line end. Without a line end, find_first_of gives
    // npos and substr stops at the end of the text.
    const std::string saved = text.substr(at + key.size(), text.find_first_of("\r\n", at) - at - key.size());
    EXPECT_EQ(trimmed(saved), trimmed(storedPs));
    // Searches the whole file, so the live text may not have been saved under another key either.
    EXPECT_EQ(text.find("TESTPS"), std::string::npos);
}

// A host thread sends two PS texts in turn while blocks run: every PS cycle
// on air is one of them whole.
TEST(ABrevantPrivateRequests, AlternatingTextsFromAHostThreadNeverMix) {
    Instance in;
    ASSERT_NE(in.effect, nullptr);
    vst::AEffect* e = in.effect->getAeffect();
    RdsData& rds = in.rds();
    e->dispatcher(e, vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
    e->dispatcher(e, vst::effSetBlockSize, 0, 256, nullptr, 0.0f);
    e->dispatcher(e, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
    // The test reads the scheduler's bits itself: the multiplex takes none.
    rds.bitSource = nullptr;
    // Both fill all eight characters and differ at every position, so a cycle with segments of
    // both equals neither.
    const char* const texts[2] = {"ALPHA123", "BRAVO456"};
    // The first text on air before the requests start (the stored PS's
    // items keep their time on air first).
    RdsGroupDecoder decode(rds.scheduler());
    ASSERT_EQ(e->dispatcher(e, vst::effVendorSpecific, 0xAD51, 0, const_cast<char*>(texts[0]), 1.0f), 0x4252);
    // '?' occurs in neither text, so the comparison can succeed only once all four segments have
    // been received.
    std::string onAir(8, '?');
    // The bound ends the wait if the text never comes; the assertion after the loop then fails.
    for (int k = 0; k < 20000 && onAir != texts[0]; ++k) {
        const RdsGroup g = decode.next();
        // The low two bits of the second block are the segment number: segment 2 replaces
        // characters 4 and 5.
        if (g.type() == 0)
            onAir.replace((g.block[1] & 3u) * 2, 2, testing::rdsPsOf({g}).substr((g.block[1] & 3u) * 2, 2));
    }
    ASSERT_EQ(onAir, texts[0]);
    // Shared by three threads: the block thread and the decoding loop run until the host thread
    // clears it.
    std::atomic<bool> sending{true};
    std::thread blocks([&] {
        std::vector<float> l(256), r(256);
        for (size_t k = 0; k < l.size(); ++k) l[k] = r[k] = 0.25f * std::sin(0.05f * float(k));
        float* ins[2] = {l.data(), r.data()};
        // The outputs are the input buffers, so blocks are processed in place and each one takes
        // the previous block's output as input.
        float* outs[2] = {l.data(), r.data()};
        while (sending.load()) e->processReplacing(e, ins, outs, 256);
    });
    std::thread host([&] {
        for (int k = 0; k < 10000; ++k)
            EXPECT_EQ(
                e->dispatcher(e, vst::effVendorSpecific, 0xAD51, 0, const_cast<char*>(texts[k & 1]), 1.0f),
                0x4252);
        // Cleared after the last request, so blocks and decoding go on beside all 10000.
        sending.store(false);
    });
    std::vector<RdsGroup> cycle;  // the PS groups since segment 0
    int cycles = 0, bad = 0;
    while (sending.load()) {
        const RdsGroup g = decode.next();
        ASSERT_TRUE(g.good);
        if (g.type() != 0) continue;
        const unsigned segment = g.block[1] & 3u;
        if (segment == 0) cycle.clear();
        // The segment must equal the number of groups collected. Entered at segment 2 with an
        // empty cycle, 2 is not 0, and groups are skipped until segment 0 comes.
        if (segment != cycle.size()) continue;  // a cycle entered midway
        cycle.push_back(g);
        // Segments 0 to 3 are now collected in order, so the cycle holds exactly four groups.
        if (segment != 3) continue;
        const std::string s = testing::rdsPsOf(cycle);
        const bool sent = s == texts[0] || s == texts[1];
        // bad counts every mixed cycle, but only the first one's text is reported.
        if (!sent && bad++ == 0) ADD_FAILURE() << s;
        cycles += sent ? 1 : 0;
    }
    // Both threads use locals by reference and call the effect, so they end before the suspend and
    // before bitSource is set again.
    host.join();
    blocks.join();
    std::printf("%d PS cycles decoded while 10000 requests ran\n", cycles);
    // Without one whole cycle decoded, bad == 0 would prove nothing.
    EXPECT_GT(cycles, 0);
    EXPECT_EQ(bad, 0);
    e->dispatcher(e, vst::effMainsChanged, 0, 0, nullptr, 0.0f);
    rds.bitSource = &rds.scheduler();
}

}  // namespace
}  // namespace brevant::vst_host
