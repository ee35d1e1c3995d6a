// ParamList::loadSettings: reading into a scope, every kind written and read
// back, the conversions of older keys, the noise profiles and outside input.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/history/old_samples.h"
#include "params/settings_unread.h"
#include "tests/params/registry_support.h"
#include "tests/support/temp_dir.h"

namespace brevant {
namespace {

using testing::FnCatalogue;
using testing::marker;
using testing::MiniCatalogue;
using testing::number;
using testing::put;
using testing::RecordingPasses;
using testing::TestCore;
using testing::textOf;
using testing::valueTexts;
using testing::writeFile;

// Gives the text expected for a float that has no short decimal form. Nine significant digits
// identify a float uniquely, so comparing the texts is as strict as comparing the values.
std::string floatText(float v) {
    char out[64];
    formatFloatSetting(out, sizeof out, v, 9);
    return out;
}

class LoaderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tmp_.ok()); }
    // Writes the text and loads it into the scope.
    bool load(ParamList& l, const std::string& text, int32_t scope) {
        // Each call overwrites the same file, so a test can load several texts one after the other
        // into the same list or into fresh ones.
        writeFile(path_, text);
        return l.loadSettings(false, path_, scope, core_);
    }
    testing::TempDir tmp_{"brevant-loader"};
    std::string path_ = tmp_ / "in.bvp";
    TestCore core_;
    MiniCatalogue mini_;
};

TEST_F(LoaderTest, ReadsTheScopeAndRunsThePassesWhileLoading) {
    RecordingPasses passes;
    ParamList l(core_, mini_, &passes);
    // Drops what was recorded while the list was built, so that the sequence below holds the
    // load's calls alone.
    passes.calls.clear();
    passes.duringLoad.clear();
    // The last section repeats the key `Threshold` under a foreign name. Keys are looked up within
    // their section, so its 9 must not replace the 0.25.
    ASSERT_TRUE(load(l,
                     "[Declipper]\r\nThreshold=0.25\r\n"
                     "[Pre Compressor]\nNumber of AGC bands=3\n"  // LF line ends work as well
                     "[Unknown]\r\nThreshold=9\r\n",
                     kScopeAllAudio));
    EXPECT_EQ(textOf(l, 20), "0.25");
    EXPECT_EQ(textOf(l, kIdAgcBands), "3");
    EXPECT_EQ(static_cast<PFloat*>(l.find(20))->getStoredCopy(),
              0.25f);  // loaded values become the stored copy
    EXPECT_TRUE(l.agcCoefficientFlag());
    EXPECT_FALSE(l.isLoading());
    // The order matters as well as the set: the three multiband processors come first, and the
    // engine gets the values once before the dependent pass and the relayout and once after them.
    EXPECT_EQ(passes.calls,
              (std::vector<std::string>{"kept Multiband Compressor 3", "kept Multiband Compressor 5",
                                        "kept Ravodud Urudezor 2", "storeToEngine", "updateDependents",
                                        "relayout", "storeToEngine"}));
    for (bool during : passes.duringLoad) EXPECT_TRUE(during);
}

// The option tables follow the pre-emphasis time before the main pass reads
// the texts that are looked up in them.
TEST_F(LoaderTest, ThePreEmphasisTimeIsReadFirst) {
    // Records both values at the moment the hook runs, which is the only time the order of reading
    // can be seen; after the load both elements hold the file's values either way.
    struct TablePasses : RecordingPasses {
        std::vector<std::string> seen;  // the two values when the tables followed
        void followOptionTables(ParamList& l) override {
            seen.push_back(textOf(l, kIdPreEmphasisTime) + " " + textOf(l, 112));
        }
    };
    FnCatalogue cat;
    cat.processing = [](ParamList& l, int32_t& p) {
        marker(l, p, kMarkerAudioStart, "---AUDIO START---");
        // Placed before the pre-emphasis time on purpose. A single pass in list order would read
        // this element first, and the hook would then see "75 7" where "75 1" is expected: the new
        // time with the programme type still at its starting value.
        number(l, p, 112, "FM Transmitter", "Programme type", 1.0f);
        number(l, p, kIdPreEmphasisTime, "FM Transmitter", "Pre-emphasis time", 50.0f);
        marker(l, p, kMarkerAudioEnd, "---AUDIO END---");
    };
    const struct {
        std::string text;
        std::vector<std::string> seen;
    } cases[] = {
        {"[FM Transmitter]\nProgramme type=7\nPre-emphasis time=75\n", {"75 1"}},
        {"[FM Transmitter]\nProgramme type=7\n", {}},  // no time: the tables stay
    };
    for (const auto& c : cases) {
        TablePasses passes;
        ParamList l(core_, cat, &passes);
        ASSERT_TRUE(load(l, c.text, kScopeAllAudio));
        // The second case expects an empty list: without a time in the file the hook is not called
        // at all.
        EXPECT_EQ(passes.seen, c.seen) << c.text;
        EXPECT_EQ(textOf(l, 112), "7");
    }
}

// Loads a literal text rather than one the program has just written. A round trip would still pass
// if the writer and the reader changed their format together; this test would not.
TEST_F(LoaderTest, GoldenText) {
    FnCatalogue cat;
    cat.configuration = [](ParamList& l, int32_t& p) {
        // Static, so the options outlive this lambda, which returns long before the list is used.
        static const EnumOption modes[] = {{0, "Slow", "slow", 0, 0}, {1, "Fast", "fast", 0, 0}};
        number(l, p, 1, "Stereo", "Width");
        number(l, p, 2, "Stereo", "Balance");
        put<PInt>(l, p, 3, -100, 100, 0, 0, makeHostNames(), "Stereo", "Delay", makeLabelSet("D"));
        put<PBool>(l, p, 4, false, 0, makeHostNames(), "AGC", "Enabled", makeLabelSet("E"));
        put<PEnum>(l, p, 5, modes, false, 2, 0, 0, makeHostNames(), "AGC", "Mode", makeLabelSet("M"));
        put<PString>(l, p, 6, 40, "", makeHostNames(), "AGC", "Name", makeLabelSet("N"));
        PeqSource src;
        // Four bands, which answer to the keys 10, 70, 490 and 3429 Hz in the text below.
        src.count = 4;
        put<PPeq>(l, p, 7, 0, src, 0, makeHostNames(), "Equalizer", "PEQ", makeLabelSet("P"));
        put<PHex>(l, p, 9, 8, 0, makeHostNames(), "Brevant Configuration", "Affinity GUI", makeLabelSet("G"));
        // Ends the settings part after the last element put, so that the scope kScopeSettingsPart
        // used for the load covers them all.
        l.markSettingsEnd(l.count());
    };
    ParamList l(core_, cat);
    // Sections and keys stand in alphabetical order here, not in the order of the elements,
    // because the loader finds them by name.
    ASSERT_TRUE(load(l,
                     "[AGC]\r\nEnabled=1\r\nMode=Fast\r\nName=Morning show\r\n"
                     "[Brevant Configuration]\r\nAffinity GUI=4294967280\r\n"
                     "[Equalizer]\r\nPEQ 10 Hz=0\r\nPEQ 70 Hz=0.5\r\nPEQ 490 Hz=-1.25\r\nPEQ 3429 Hz=2\r\n"
                     "[Stereo]\r\nBalance=0.100000001\r\nDelay=-12\r\nWidth=1.5\r\n",
                     kScopeSettingsPart));
    EXPECT_EQ(static_cast<PFloat*>(l.find(1))->rawValue(), 1.5f);
    // The nine-digit text 0.100000001 has to parse to exactly the float 0.1f, hence the comparison
    // without a tolerance.
    EXPECT_EQ(static_cast<PFloat*>(l.find(2))->rawValue(), 0.1f);
    EXPECT_EQ(static_cast<PInt*>(l.find(3))->getValue(), -12);
    EXPECT_TRUE(static_cast<PBool*>(l.find(4))->getValue());
    // The file holds the option's text, "Fast"; the element holds the number that goes with it, 1.
    EXPECT_EQ(static_cast<PEnum*>(l.find(5))->selectedValue(), 1);
    EXPECT_STREQ(static_cast<PString*>(l.find(6))->getText(), "Morning show");
    const auto* peq = static_cast<PPeq*>(l.find(7));
    EXPECT_EQ(peq->band(0), 0.0f);
    EXPECT_EQ(peq->band(1), 0.5f);
    EXPECT_EQ(peq->band(2), -1.25f);
    EXPECT_EQ(peq->band(3), 2.0f);
    // The file holds the mask in decimal: 4294967280 is 0xFFFFFFF0. It does not fit a signed
    // 32-bit integer, so the element must carry it in a wider type.
    EXPECT_EQ(static_cast<PInt*>(l.find(9))->getValue(), 0xFFFFFFF0ll);
}

TEST_F(LoaderTest, AFailedReadChangesNothing) {
    RecordingPasses passes;
    ParamList l(core_, mini_, &passes);
    passes.calls.clear();
    // A value other than the default of 0.5, so that a failed load which reset the element would
    // be noticed too.
    static_cast<PFloat*>(l.find(20))->setValue(0.3f);
    // Three ways to have no text: a file that does not exist, an empty path and an unknown
    // built-in name.
    EXPECT_FALSE(l.loadSettings(false, tmp_ / "missing.bvp", kScopeAllAudio, core_));
    EXPECT_FALSE(l.loadSettings(false, "", kScopeAllAudio, core_));
    EXPECT_FALSE(l.loadSettings(true, "no such built-in text", kScopeAllAudio, core_));
    EXPECT_EQ(textOf(l, 20), "0.300000012");
    // The text is obtained before any pass runs, so a failure leaves the engine untouched as well
    // as the values.
    EXPECT_TRUE(passes.calls.empty());
    EXPECT_FALSE(l.isLoading());
}

TEST_F(LoaderTest, BuiltinTextsLoadByName) {
    static const BuiltinSettingsText table[] = {
        {"R0100_PRESET_Brevant_-_Cleanup_playing_flac_music_files.bvq",
         "[Declipper]\r\n\r\nThreshold=0.125\r\n"},
    };
    // Registers the table for the whole process, not for one list. It must stay valid until it is
    // taken out again at the end of the test.
    set_builtin_settings_texts(table, 1);
    ParamList l(core_, mini_);
    // With true as the first argument the second one names a built-in text and is not a path.
    EXPECT_TRUE(l.loadSettings(true, table[0].name, kScopeRepair, core_));
    EXPECT_EQ(textOf(l, 20), "0.125");
    // Takes the table out again, so that tests running later in the same process do not find it.
    set_builtin_settings_texts(nullptr, 0);
}

TEST_F(LoaderTest, AKeyTheFileLacksMakesTheCurrentValueTheStoredCopy) {
    ParamList l(core_, mini_);
    auto* threshold = static_cast<PFloat*>(l.find(20));
    threshold->setValue(0.3f);
    ASSERT_TRUE(load(l, "[Other]\nx=1\n", kScopeAllAudio));
    // A missing key does not bring back the default of 0.5: the value stays as it was, and only
    // the stored copy moves to it.
    EXPECT_EQ(threshold->rawValue(), 0.3f);
    EXPECT_EQ(threshold->getStoredCopy(), 0.3f);
}

TEST_F(LoaderTest, TheAgcCoefficientsAreAskedForByTheAgcPageAndTheWholeScopes) {
    const struct {
        int32_t scope;
        bool flag;
    } cases[] = {{kPageAgc, true}, {kScopeAllAudio, true}, {kPageDeclipper, false}, {kPageRavodud, false}};
    for (const auto& c : cases) {
        ParamList l(core_, mini_);
        // Takes the flag down first, so that only the load below can raise it.
        l.takeAgcCoefficientFlag();
        // The text holds no key of this list, so the result depends on the scope alone.
        ASSERT_TRUE(load(l, "[Other]\nx=1\n", c.scope));
        EXPECT_EQ(l.agcCoefficientFlag(), c.flag) << c.scope;
    }
}

TEST_F(LoaderTest, KeysOutsideTheScopeChangeNothing) {
    ParamList l(core_, mini_);
    ASSERT_TRUE(
        load(l, "[Declipper]\r\nThreshold=0.25\r\n[Pre Compressor]\r\nNumber of AGC bands=3\r\n", kPageAgc));
    // Still the default, although the file holds 0.25 for it.
    EXPECT_EQ(textOf(l, 20), "0.5");  // the declipper page is outside
    EXPECT_EQ(textOf(l, kIdAgcBands), "3");
}

TEST_F(LoaderTest, WhatTheFileHeldAndWhatNothingRead) {
    using Near = UnreadSetting::Near;
    const struct {
        std::string text;
        // A header and each key that is recognised count one each: "[Declipper]" with `Threshold`
        // makes 2, while with the misspelt `Thresholt` only the header counts and the result is 1.
        // Older keys that a conversion understands count like current ones.
        size_t found;           // keys and section headers of the scope
        std::string unreadKey;  // the one entry nothing read, or empty
        Near near;              // and how close it is to "Threshold"
    } cases[] = {
        {"[Declipper]\n", 1, "", Near::kNone},
        {"[Declipper]\nThreshold=0.3\n", 2, "", Near::kNone},
        {"[Declipper]\nThresholt=0.3\n", 1, "Thresholt", Near::kSpelling},
        {"[Declipper]\nThershold=0.3\n", 1, "Thershold", Near::kNone},  // two slips in nine letters
        {"[Declipper]\nthreshold=0.3\n", 1, "threshold", Near::kCase},
        {"[Declipper]\nThreshold =0.3\n", 1, "Threshold ", Near::kSpaces},
        {"[Declipper]\n threshold=0.3\n", 1, " threshold", Near::kSpacesAndCase},
        {"[Multiband Compressor]\nEqualize before multiband-compression=1\n", 2, "",
         Near::kNone},  // older key
        {"[Pre Compressor]\nDual band=1\n", 2, "", Near::kNone},
        {"[Nothing of ours]\n", 0, "", Near::kNone},
        {"[no closing bracket\n", 0, "", Near::kNone},
        {"[Preset info]\nAuthor=someone\n", 0, "", Near::kNone},  // never reported
    };
    for (const auto& c : cases) {
        ParamList l(core_, mini_);
        writeFile(path_, c.text);
        // Starts at a number that no case expects, so a loader that leaves it unwritten cannot
        // pass as having found 0.
        size_t found = 99;
        SettingsMap read;
        // `read` receives the parsed file together with the marks of which entries were used;
        // unreadSettings works from those marks and therefore has to run after the load.
        ASSERT_TRUE(l.loadSettings(false, path_, kScopeAllAudio, core_, false, &found, &read));
        EXPECT_EQ(found, c.found) << c.text;
        std::vector<UnreadSetting> keys;
        // Unread section headers are reported in the same list, but these cases are about keys
        // only.
        for (UnreadSetting& u : unreadSettings(read, l, kScopeAllAudio, nullptr))
            if (!u.header) keys.push_back(std::move(u));
        if (c.unreadKey.empty()) {
            EXPECT_TRUE(keys.empty()) << c.text;
            continue;
        }
        ASSERT_EQ(keys.size(), 1u) << c.text;
        EXPECT_EQ(keys[0].key, c.unreadKey);
        EXPECT_EQ(keys[0].line, 2u) << c.text;
        EXPECT_EQ(keys[0].near, c.near) << c.text;
        if (c.near != Near::kNone) {
            // The suggestion is checked only where there is a near miss; with kNone there is no
            // key it could stand for.
            EXPECT_EQ(keys[0].meant, "Threshold") << c.text;
        }
    }
}

// However long the key, at most three slips make a near miss.
TEST_F(LoaderTest, ALongKeyIsNearWithinThreeSlips) {
    // Measured against "Extra loudness - Advanced Bass Protection". The first key has one wrong
    // letter in "loudnezs" and two in "Bazz", three in all, and is still near; "loudnezz" adds a
    // fourth and is not.
    const struct {
        const char* key;
        UnreadSetting::Near near;
    } cases[] = {{"Extra loudnezs - Advanced Bazz Protection", UnreadSetting::Near::kSpelling},
                 {"Extra loudnezz - Advanced Bazz Protection", UnreadSetting::Near::kNone}};
    for (const auto& c : cases) {
        ParamList l(core_, mini_);
        writeFile(path_, std::string("[Common]\n") + c.key + "=1\n");
        SettingsMap read;
        // The count of found entries is optional: null is passed for it here, and the parsed map
        // is still filled.
        ASSERT_TRUE(l.loadSettings(false, path_, kScopeAllAudio, core_, false, nullptr, &read));
        const std::vector<UnreadSetting> unread = unreadSettings(read, l, kScopeAllAudio, nullptr);
        ASSERT_EQ(unread.size(), 1u) << c.key;
        EXPECT_EQ(unread[0].near, c.near) << c.key;
    }
}

TEST_F(LoaderTest, KeysTheConversionsConsultAreRead) {
    ParamList l(core_, mini_);
    // Both keys feed the conversion that decides on the upgrade warning. Being looked up there is
    // enough for an entry to count as read.
    writeFile(path_, "[Common]\nExtra loudness=1\nExtra loudness - New Bass Protection - Smooth Slope=1\n");
    SettingsMap read;
    ASSERT_TRUE(l.loadSettings(false, path_, kPageAdvancedClipper, core_, false, nullptr, &read));
    // Headers are not filtered out here, so the section "[Common]" must not be reported either.
    EXPECT_TRUE(unreadSettings(read, l, kPageAdvancedClipper, nullptr).empty());
}

TEST_F(LoaderTest, OutsideInputIsContained) {
    ParamList l(core_, mini_);
    // A good entry comes first and is checked at the end: the damaged lines after it must not undo
    // it.
    std::string text = "[Declipper]\r\nThreshold=0.25\r\n";
    text += std::string(70000, 'x') + "\r\n";  // an overlong line
    text += "a line without an equals sign\r\n";
    text += "[Pre Compressor\r\nNumber of AGC bands=1\r\n";  // a section that never closes: the empty name
    // Has no line end, so that the NUL byte appended next follows the 3 directly.
    text += "[Pre Compressor]\r\nNumber of AGC bands=3";
    // The explicit length of 7 is needed: built from the bare literal, the string would end at its
    // leading NUL and be empty.
    text += std::string("\0junk\r\n", 7);  // a NUL byte ends the number
    // The two bytes after 0.03 are not valid UTF-8 and end the number without spoiling it.
    text += "[Ravodud Urudezor 2]\r\nNew method Subtract - band 1=0.03\xff\xfe\r\n";
    // Bytes above 0x7F in a section name, a key and a value, and then a header that the end of the
    // file cuts off.
    text += "[Caf\xe9]\r\nk\x80=v\x81\r\n[never closed";
    ASSERT_TRUE(load(l, text, kScopeAllAudio));
    EXPECT_EQ(textOf(l, 20), "0.25");
    // The 3 from the properly closed section; the 1 under the unclosed header must not reach this
    // element.
    EXPECT_EQ(textOf(l, kIdAgcBands), "3");
    EXPECT_EQ(textOf(l, kIdSubtractBand1), floatText(0.03f));
}

TEST_F(LoaderTest, NonFiniteValuesBecomeTheDefault) {
    // The text 1e999 is a well-formed number but too large for a float or a double, so it ends up
    // with the infinities. The 250 is finite, and that is all this check asks for.
    const struct {
        const char* text;
        int32_t id;
        const char* expected;
    } cases[] = {
        {"[Declipper]\nThreshold=nan\n", 20, "0.5"},
        {"[Declipper]\nThreshold=-inf\n", 20, "0.5"},
        {"[Declipper]\nThreshold=1e999\n", 20, "0.5"},
        {"[Pre Compressor]\nNumber of AGC bands=inf\n", kIdAgcBands, "2"},
        {"[Declipper]\nThreshold=250\n", 20, "250"},  // stored as given: beyond the range
    };
    for (const auto& c : cases) {
        ParamList l(core_, mini_);
        // Moves the threshold off its default, so that going back to 0.5 differs from merely
        // keeping the old value.
        static_cast<PFloat*>(l.find(20))->setValue(0.1f);
        ASSERT_TRUE(load(l, c.text, kScopeAllAudio));
        EXPECT_EQ(textOf(l, c.id), c.expected) << c.text;
    }
}

// One element of each kind, in a settings part of its own.
void everyKind(ParamList& l, int32_t& p, OldSamples* history) {
    // Static, because the lists built from these options are used after this function has
    // returned.
    static const EnumOption options[] = {
        {0, "Zero", "0", 0, 0}, {1, "One", "1", 0, 0}, {2, "Two", "2", 0, 0}};
    const LabelSet c = makeLabelSet("Caption|%s");
    const HostNames h = makeHostNames("Host");
    put<PEmpty>(l, p);
    put<PBool>(l, p, 1, false, 0, h, "Kinds", "Bool", c);
    put<PFloat>(l, p, 2, -10.0f, 10.0f, 1.0f, 0.0f, 3, 1.0f, h, "Kinds", "Float", c, 1.0f);
    put<PFloatDb>(l, p, 3, 0.0f, 4.0f, 1.0f, 1.0f, 2, 1.0f, 1.0f, 1.0f, h, "Kinds", "FloatDb", c);
    put<PFloatInv>(l, p, 4, 0.001f, 1.0f, 1.0f, 0.5f, 2, 1.0f, 0.5f, 1.0f, h, "Kinds", "FloatInv", c);
    put<PTilt>(l, p, 5, 5.0f, 50.0f, 5.0f, 6, h, "Kinds", "Tilt", c, nullptr);
    put<PInt>(l, p, 6, -1000, 1000, 10, 0, h, "Kinds", "Int", c);
    put<PHex>(l, p, 7, 8, 0, h, "Kinds", "Hex", c);
    put<PDec>(l, p, 8, 5, 0, h, "Kinds", "Dec", c);
    put<PEnum>(l, p, 9, options, false, 3, 10, 0, h, "Kinds", "Enum", c);
    // Takes the same options as the element before it but also accepts a text that is not among
    // them; the round trip below gives it one.
    put<PEnum>(l, p, 10, options, true, 3, 10, 0, h, "Kinds", "Enum free", c);
    put<PEnumAction>(l, p, 11, options, 3, "Action", c);
    put<PEnumAction2>(l, p, 12, options, 3, "Action 2", c);
    put<PSubLevel>(l, p, 10000, 0, c);
    put<PString>(l, p, 13, 40, "", h, "Kinds", "String", c);
    put<PPassword>(l, p, 14, h, "Kinds", "Password", c, PPassword::kMinIterations);
    // The lowest iteration count the kind allows is enough here, since the test only needs a
    // password that still matches after loading.
    put<PPeq>(l, p, 15, 0, PeqSource{}, 0, h, "Kinds", "PEQ", c);
    put<PDisplayOne>(l, p, 10001, 0, nullptr, 0, 0, -1, nullptr, 0, 0, c);
    put<PDisplayTwo>(l, p, 10002, 1, nullptr, nullptr, 0, 0, 0, "", 0);
    put<PDisplayDbs>(l, p, 10003, 60, 0, 0);
    // Stands among the display elements but has a section and a key of its own, so its value goes
    // through the file like the ordinary kinds.
    put<PWave>(l, p, 10004, history, nullptr, nullptr, false, 0.025f, 0, 0, h, "Kinds", "Wave");
    // The display elements here get null sources where they can: the test asks them for their
    // value texts and never draws them.
    put<PDcWave>(l, p, 10005, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0,
                 0);
    put<PMpx>(l, p, 10006, history, 62000, 1);
    put<PPhaseRotator>(l, p, 10007, nullptr);
    put<PAzimuth>(l, p, 10008, nullptr);
    put<PMbBands>(l, p, 10009, nullptr, 0, 0);
    put<PBs412>(l, p, 10010, nullptr, 0, 0, 300, 9.0f);
    put<PRds>(l, p, 10011, nullptr, 2);
    put<PButton>(l, p, 10012, c);
    put<PFmHiss>(l, p, 10013, nullptr);
    put<PResample>(l, p, 10014, 0);
    put<PWarning>(l, p, 10015, 0, 0, 0, 100, 100, "T", "X", 0);
    put<PWarningMini>(l, p, 10016, c, 0);
    put<PBandpassMini>(l, p, 10017, c);
    put<PFmMini>(l, p, 10018, c);
    put<PQualityLatencyMini>(l, p, 10019, c);
    put<PSoundcardMini>(l, p, 10020, c);
    put<PHr>(l, p, 10021, "H", 0, 1, -1, -1);
    put<PBr>(l, p, -1, 1, 0, 1);
    put<PBegin>(l, p, 10022, "---B---");
    put<PCopy>(l, p, 1, 0, 0, -1, -1, -1);
    put<PBottomSwitch>(l, p, 10023);
    put<PRf>(l, p, 10024, nullptr);
    put<PDisplayText>(l, p, 10025, 16, "", c);
    put<PPreclip>(l, p, 10026, nullptr);
    put<PSpectrum>(l, p, 10027, nullptr, 0);
    // Includes the elements without a value in the scope as well, so saving and loading have to
    // pass over them without harm.
    l.markSettingsEnd(l.count());
}

TEST_F(LoaderTest, EveryKindReadsBackWhatWasWritten) {
    const StageContext none{};
    // Declared before the lists, so it is destroyed after the elements that were given its
    // address.
    OldSamples history(none, 19200, 1);
    FnCatalogue cat;
    cat.configuration = [&](ParamList& l, int32_t& p) { everyKind(l, p, &history); };
    ParamList source(core_, cat);
    source.find(1)->valueFromText(0, "1");
    // Has more decimals than an element would usually show, so it comes back unchanged only if the
    // file keeps the full float and not a rounded display text.
    static_cast<PFloat*>(source.find(2))->setValue(7.123456789f);
    static_cast<PFloat*>(source.find(3))->setValue(2.5f);
    static_cast<PFloat*>(source.find(4))->setValue(0.123f);
    static_cast<PFloat*>(source.find(5))->setValue(-0.25f);
    static_cast<PInt*>(source.find(6))->setValue(-77);
    static_cast<PInt*>(source.find(7))->setValue(0xDEADBEEFll);
    // 0xDEADBEEF is 3735928559, beyond the signed 32-bit range, so neither writing nor reading may
    // narrow it.
    static_cast<PInt*>(source.find(8))->setValue(12345);
    static_cast<PEnum*>(source.find(9))->setValue(2);
    source.find(10)->valueFromText(0, "A free choice");
    static_cast<PEnum*>(source.find(11))->setValue(1);
    static_cast<PEnum*>(source.find(12))->setValue(2);
    // The value contains an equals sign, square brackets and a byte outside ASCII. It survives
    // only if the line is split at its first equals sign and the rest is taken as it stands.
    static_cast<PString*>(source.find(13))->setValue("Morning = show [x] \xe9");
    static_cast<PString*>(source.find(14))->setValue("secret");
    auto* peq = static_cast<PPeq*>(source.find(15));
    // Gives the bands differing values, so that bands exchanged or shifted by one would be
    // noticed.
    for (int j = 0; j < peq->bandCount(); ++j) peq->setBand(j, std::sin(0.1f * static_cast<float>(j)) * 3.0f);
    source.find(10004)->valueFromText(0, "0.5");

    const std::string path = tmp_ / "kinds.bvp";
    ASSERT_TRUE(source.saveSettings(path, kScopeSettingsPart, false, core_));
    ParamList target(core_, cat);
    // Counts the positions where the changed list differs from the untouched one: ids 1 to 15 and
    // the wave element 10004 make 16. An element left at its default would pass the round trip
    // without having been tested.
    int valueKinds = 0;
    for (int32_t i = 0; i < source.count(); ++i)
        if (valueTexts(*source.at(i)) != valueTexts(*target.at(i))) ++valueKinds;
    EXPECT_EQ(valueKinds, 16);  // every value kind was changed from its default
    ASSERT_TRUE(target.loadSettings(false, path, kScopeSettingsPart, core_));
    // Goes over every position, so an element that the load should have left alone is checked too.
    for (int32_t i = 0; i < source.count(); ++i)
        EXPECT_EQ(valueTexts(*source.at(i)), valueTexts(*target.at(i))) << "position " << i;
    // The texts being equal shows that the stored form was copied; this shows that it still
    // accepts the password.
    EXPECT_TRUE(static_cast<PPassword*>(target.find(14))->matches("secret"));
}

TEST_F(LoaderTest, AnEqualiserFallsBackToTheWholeHzKeysOlderWritersUsed) {
    FnCatalogue cat;
    cat.configuration = [](ParamList& l, int32_t& p) {
        put<PPeq>(l, p, 15, 0, PeqSource{}, 0, makeHostNames(), "EQ", "PEQ", makeLabelSet("P"));
        l.markSettingsEnd(l.count());
    };
    ParamList l(core_, cat);
    auto* peq = static_cast<PPeq*>(l.find(15));
    // Starts at 1 because the checks below also look at band j - 1, the neighbour with the same
    // whole Hz.
    int j = 1;
    while (peq->legacySettingsKey(j) == nullptr) ++j;  // the first band whose whole Hz repeat
    const std::string legacy = peq->legacySettingsKey(j);
    const std::string current = peq->settingsKey(j);
    // If both spellings were the same, the two loads below could not tell which key had been used.
    ASSERT_NE(legacy, current);
    // An old file holds one entry per whole Hz: it feeds every band of that Hz.
    ASSERT_TRUE(load(l, "[EQ]\n" + legacy + "=1.5\n", kScopeSettingsPart));
    EXPECT_EQ(peq->band(j), 1.5f);
    EXPECT_EQ(peq->band(j - 1), 1.5f);
    // The current key wins over the old one.
    ASSERT_TRUE(load(l, "[EQ]\n" + legacy + "=1.5\n" + current + "=-1\n", kScopeSettingsPart));
    // Loaded into the same list, where the band held 1.5 from the first file, so the -1 can only
    // come from the current key.
    EXPECT_EQ(peq->band(j), -1.0f);
}

TEST_F(LoaderTest, OlderKeysAreConverted) {
    // The strict level from which a missing fallback level, element 546, is derived. 0.5 gives 0.7
    // and 0.9 gives 0.95, while 1.5 is taken over unchanged. This happens only if the file also
    // has "Extra loudness"; without it the element keeps its default of 1.
    const std::string lateClip =
        "Extra loudness - New Bass Protection - Strict clipping - Never dynamically raise bass level above";
    // When the file holds this key itself, its value wins and nothing is derived: with 0.6 here
    // and a strict level of 0.5 the result is 0.6, not 0.7.
    const std::string fallback =
        "Extra loudness - New Bass Protection - Delay clipping - Fallback clipping level";
    // Each case loads one text into a fresh list, so the values it does not mention are the
    // defaults. Many cases come in pairs that show a conversion taking place and the condition
    // under which it must not.
    const struct {
        // Decides which conversions run. "Dual band=1" gives 3 AGC bands in scopes 10385 and 10212
        // but leaves the default of 2 in 10708. Likewise the mask 4294967280 selects "Custom mask"
        // in 10387, while 10386 loads the mask and leaves the choice at "Any CPU".
        int32_t scope;
        // An older key acts only while the current one is missing, and for several of them an
        // empty value counts as missing: "Third band=" still gives 3 bands, where "Third band=0"
        // gives 2. Values the old format did not have, such as "Dual band=2", convert nothing.
        std::string text;
        // Element ids with their texts after the load. Two worked results: a flat response of 0.64
        // becomes sqrt(0.64) * 0.76 = 0.608, and a subtract value of -0.5 becomes 0.5 while -0.05
        // keeps its sign because it is not below -0.09. The mask 4294967280 is 0xFFFFFFF0 with
        // four bits clear; 4294967295 has all 32 set and so selects no custom mask.
        std::vector<std::pair<int32_t, std::string>> expect;
    } cases[] = {
        // "Equalize before ..." has the opposite meaning; absent counts as "0".
        {10387, "[Other]\nx=1\n", {{92, "1"}}},
        {10707, "[Other]\nx=1\n", {{92, "1"}}},  // the processing page is a whole scope too
        {10385, "[Multiband Compressor]\nEqualize before multiband-compression=1\n", {{92, "0"}}},
        {10385,
         "[Multiband Compressor]\nEqualize before multiband-compression=1\nEqualize after multiband "
         "compression=1\n",
         {{92, "1"}}},
        {10385,
         "[Multiband Compressor]\nEqualize before multiband-compression=7\n",
         {{92, "0"}}},                                       // left as it was
        {10212, "[Other]\nx=1\n", {{92, "0"}, {254, "1"}}},  // the AGC page converts the bands only
        // AGC bands from "Dual band" and "Third band".
        {10385, "[Pre Compressor]\nDual band=1\n", {{254, "3"}}},
        {10385, "[Pre Compressor]\nDual band=1\nThird band=0\n", {{254, "2"}}},
        {10385, "[Pre Compressor]\nDual band=1\nThird band=\n", {{254, "3"}}},
        {10385, "[Pre Compressor]\nDual band=0\n", {{254, "1"}}},
        {10385, "[Pre Compressor]\nDual band=2\n", {{254, "2"}}},
        {10385, "[Pre Compressor]\nDual band=0\nNumber of AGC bands=3\n", {{254, "3"}}},
        {10212, "[Pre Compressor]\nDual band=1\nThird band=0\n", {{254, "2"}}},
        {10708, "[Pre Compressor]\nDual band=1\n", {{254, "2"}}},  // a scope without the AGC
        // CPU placement: a mask with bits clear and no choice selects the custom mask.
        {10387,
         "[Brevant Configuration]\nAffinity GUI=4294967280\n",
         {{3009, "Custom mask"}, {2854, "4294967280"}}},
        {10387,
         "[Brevant Configuration]\nAffinity GUI=4294967280\nAffinity GUI - list=CPU 1\n",
         {{3009, "CPU 1"}}},
        {10387,
         "[Brevant Configuration]\nAffinity GUI=4294967280\nAffinity GUI - list=\n",
         {{3009, "Custom mask"}}},
        {10387, "[Brevant Configuration]\nAffinity GUI=4294967295\n", {{3009, "Any CPU"}}},
        {10386,
         "[Brevant Configuration]\nAffinity GUI=4294967280\n",
         {{3009, "Any CPU"}, {2854, "4294967280"}}},
        // Extra loudness switched on by its drive.
        {10385, "[Common]\nExtra loudness=1.5\n", {{539, "1"}}},
        {10385, "[Common]\nExtra loudness=0.8\n", {{539, "0"}}},
        {10385, "[Common]\nExtra loudness=1.5\nExtra loudness - Enabled=0\n", {{539, "0"}}},
        {10385, "[Common]\nExtra loudness=1.5\nExtra loudness - Enabled=\n", {{539, "1"}}},  // empty: absent
        {10385, "[Common]\nExtra loudness=1\n", {{539, "0"}}},  // a drive of 1 is not above 1
        {10234, "[Common]\nExtra loudness=2\n", {{539, "1"}}},
        {10708, "[Common]\nExtra loudness=2\n", {{539, "0"}}},
        // The fallback clipping level from the strict level W.
        {10385, "[Common]\nExtra loudness=1\n" + lateClip + "=0.5\n", {{546, floatText(0.7f)}}},
        {10385, "[Common]\nExtra loudness=1\n" + lateClip + "=0.9\n", {{546, floatText(0.95f)}}},
        {10385, "[Common]\nExtra loudness=1\n" + lateClip + "=1.5\n", {{546, "1.5"}}},
        {10385,
         "[Common]\nExtra loudness=1\n" + lateClip + "=0.5\n" + fallback + "=0.6\n",
         {{546, floatText(0.6f)}}},
        {10385, "[Common]\n" + lateClip + "=0.5\n", {{546, "1"}}},  // no "Extra loudness": no conversion
        // The new flat response from the old one.
        {10385,
         "[Common]\nExtra loudness=1\n[Multiband Compressor 3]\nFlat frequency response=0.64\n",
         {{2480, floatText(static_cast<float>(std::sqrt(static_cast<double>(0.64f)) * 0.76))}}},
        {10385,
         "[Common]\nExtra loudness=1\n[Multiband Compressor 3]\nFlat frequency response=0.64\n"
         "Flat frequency response new=0.5\n",
         {{2480, "0.5"}}},
        // Subtract values below -0.09 are negated.
        {10385,
         "[Ravodud Urudezor 2]\nNew method Subtract - band 1=-0.05\nNew method Subtract - band 9=-0.5\n",
         {{2414, floatText(-0.05f)}, {2422, "0.5"}}},
        {10555, "[Ravodud Urudezor 2]\nNew method Subtract - band 2=-0.1\n", {{2415, floatText(0.1f)}}},
    };
    for (const auto& c : cases) {
        // A new list for each case: a value converted by one case would otherwise look like a
        // default or a result to the next.
        ParamList l(core_, mini_);
        ASSERT_TRUE(load(l, c.text, c.scope)) << c.text;
        for (const auto& [id, text] : c.expect) EXPECT_EQ(textOf(l, id), text) << c.scope << " " << c.text;
    }
}

// Sets the element directly and not through a file, because a file that names this key switches
// off the conversion under test.
void setSmoothSlope(ParamList& l, bool on) {
    static_cast<PBool*>(l.find(kIdSmoothSlope))->setValue(on);
}

TEST_F(LoaderTest, TheUpgradeWarningFollowsTheNewBassProtection) {
    // Switches on everything the warning depends on except the smooth slope, which this text
    // leaves out.
    const std::string on =
        "[Common]\nExtra loudness=1\nExtra loudness - Enabled=1\nExtra loudness - Advanced Bass "
        "Protection=1\n"
        "[FM Transmitter]\nEnabled=1\n";
    const struct {
        std::string text;
        bool smoothSlopeOn;  // its value after the reset
        // 1 and 0 are what the conversion reports; -1 is the mark set before the load and means
        // that no conversion ran.
        int warning;
    } cases[] = {
        {on, true, 1},
        {on, false, 0},
        {on + "[Common]\nExtra loudness - New Bass Protection - Smooth Slope=1\n", true, -1},  // left alone
        {"[FM Transmitter]\nEnabled=1\n", true, -1},  // no "Extra loudness": no conversion
    };
    for (const auto& c : cases) {
        ParamList l(core_, mini_);
        // The core is shared by all cases, so the result of the previous one has to be wiped
        // before each load.
        core_.upgradeWarning = -1;
        // Must precede the load. The first two cases load the same text, and only the value set
        // here makes the outcome 1 or 0.
        setSmoothSlope(l, c.smoothSlopeOn);
        ASSERT_TRUE(load(l, c.text, kScopeAllAudioFm));
        EXPECT_EQ(core_.upgradeWarning, c.warning) << c.text;
    }
    // The advanced clipper page converts as well, from the values its
    // elements hold.
    ParamList l(core_, mini_);
    core_.upgradeWarning = -1;
    ASSERT_TRUE(load(l, "[Common]\nExtra loudness=1\n", kPageAdvancedClipper));
    // 0 and not -1: the conversion ran, found the protection off in the elements and reported that
    // no warning is needed.
    EXPECT_EQ(core_.upgradeWarning, 0);
}

TEST_F(LoaderTest, NoiseProfilesLoadOnlyInProfileScopes) {
    // A block size of 8 means bins 0 to 8 / 2 = 4 are read. The bin number is right-aligned to
    // four places, which explains the run of spaces in "Min    0". Channel sections count from 1,
    // so "channel 1" fills channel[0].
    const std::string profiles =
        "[PNR]\nExternal PNR data available=1\n"
        "[PNR Normal]\nBlock size=8\nOverlap=4\nChannels=9\n"
        "[PNR Normal channel 1]\nMin    0=0.5\nAvg    4=-2\nSig    5=7\n"
        "[PNR Normal channel 2]\nMin    0=nan\n"
        "[PNR Normal channel 9]\nMin    0=3\n";
    // Belongs to the core and therefore lives through all the blocks below, although each of them
    // builds its own list; each block first sets the fields it relies on.
    NoiseProfileStore& store = *core_.profiles;
    {
        ParamList l(core_, mini_);
        // These two values show what a load leaves and what it clears: bin 5 lies beyond the last
        // bin read and must keep its 9, while bin 0 of the second channel has an unusable number
        // in the file and must drop from 4 to 0.
        store.profiles[0].channel[0].sig[5] = 9.0f;
        store.profiles[0].channel[1].min[0] = 4.0f;
        ASSERT_TRUE(load(l, profiles, kPageDehummer));
        const NoiseProfile& n = store.profiles[0];
        EXPECT_EQ(store.present, 1);
        EXPECT_EQ(n.blockSize, 8);
        EXPECT_EQ(n.overlap, 4);
        // The count is stored as the file gives it, even though the file has sections for only
        // three channels.
        EXPECT_EQ(n.channels, 9);
        EXPECT_EQ(n.channel[0].min[0], 0.5f);
        EXPECT_EQ(n.channel[0].avg[4], -2.0f);
        EXPECT_EQ(n.channel[0].sig[5], 9.0f);       // beyond bin b / 2: not read
        EXPECT_EQ(n.channel[0].min[1], 0.0f);       // a missing bin reads 0
        EXPECT_EQ(n.channel[1].min[0], 0.0f);       // and so does a number that is not finite
        EXPECT_EQ(store.profiles[1].blockSize, 0);  // no section: no profile
        EXPECT_EQ(textOf(l, kIdExternalPnrData), "1");
    }
    {
        // Scope 11069 neither reads the profiles nor clears element 2878.
        ParamList l(core_, mini_);
        l.find(kIdExternalPnrData)->valueFromText(0, "1");
        // An arbitrary mark: any reading of profiles from this file, which has none, would replace
        // it.
        store.profiles[0].blockSize = 77;
        ASSERT_TRUE(load(l, "[Declipper]\nThreshold=0.25\n", kScopeFromDeclipper));
        EXPECT_EQ(store.profiles[0].blockSize, 77);
        EXPECT_EQ(textOf(l, kIdExternalPnrData), "1");
        // The dehummer page clears it when the file does not set it.
        ASSERT_TRUE(load(l, "[Declipper]\nThreshold=0.25\n", kPageDehummer));
        // The same text as before, so the change comes from the scope alone.
        EXPECT_EQ(textOf(l, kIdExternalPnrData), "0");
    }
    {
        // A file without profiles still sets the flag, with two empty
        // profiles that replace the engine's.
        ParamList l(core_, mini_);
        // Lowered first, so that the 1 checked below can only come from this load.
        store.present = 0;
        ASSERT_TRUE(load(l, "[Declipper]\nThreshold=0.25\n", kScopeAllAudio));
        EXPECT_EQ(store.present, 1);
        EXPECT_EQ(store.profiles[0].blockSize, 0);
        EXPECT_EQ(store.profiles[1].blockSize, 0);
    }
    {
        // Block size 0 keeps the rest of the profile; it still counts as read.
        ParamList l(core_, mini_);
        // Values for the load to keep: the file offers an overlap of 99, but after a block size of
        // 0 the other fields are not read, and the 3 has to remain.
        store.profiles[0].overlap = 3;
        store.profiles[0].channels = 2;
        store.profiles[0].channel[0].min[0] = 1.25f;
        ASSERT_TRUE(load(l, "[PNR Normal]\nBlock size=0\nOverlap=99\n", kScopeRepair));
        EXPECT_EQ(store.present, 1);
        EXPECT_EQ(store.profiles[0].blockSize, 0);
        EXPECT_EQ(store.profiles[0].overlap, 3);
        EXPECT_EQ(store.profiles[0].channel[0].min[0], 1.25f);
    }
}

TEST_F(LoaderTest, NoiseProfilesReadBackWhatWasWritten) {
    ParamList l(core_, mini_);
    NoiseProfileStore& store = *core_.profiles;
    store.present = 1;
    for (int k = 0; k < 2; ++k) {
        NoiseProfile& p = store.profiles[k];
        // Gives 64 and 96, so the two profiles differ in length (33 and 49 bins) and would be
        // noticed if exchanged.
        p.blockSize = 64 + 32 * k;
        p.overlap = 16;
        p.channels = 2;
        for (int c = 0; c < 2; ++c)
            for (int m = 0; m <= p.blockSize / 2; ++m) {
                // The offsets by bin, channel and profile make mixed-up tables visible. All the
                // values are multiples of 1/8 and exact in binary, so they can be compared for
                // equality after going through text.
                p.channel[c].min[m] = 0.25f * static_cast<float>(m + c);
                p.channel[c].avg[m] = -static_cast<float>(m) / 8.0f;
                p.channel[c].sig[m] = 1000.0f + static_cast<float>(k);
            }
    }
    const std::string path = tmp_ / "profiles.bvp";
    ASSERT_TRUE(l.saveSettings(path, kPageDehummer, false, core_));
    // A second core with a profile store of its own: whatever it holds after the load must have
    // come from the file.
    TestCore other;
    ParamList back(other, mini_);
    ASSERT_TRUE(back.loadSettings(false, path, kPageDehummer, other));
    EXPECT_EQ(other.profiles->present, 1);
    for (int k = 0; k < 2; ++k) {
        const NoiseProfile& a = store.profiles[k];
        const NoiseProfile& b = other.profiles->profiles[k];
        EXPECT_EQ(b.blockSize, a.blockSize);
        EXPECT_EQ(b.overlap, a.overlap);
        EXPECT_EQ(b.channels, a.channels);
        for (int c = 0; c < 2; ++c)
            for (int m = 0; m <= a.blockSize / 2; ++m) {
                // ASSERT rather than EXPECT, so that a broken table stops at its first wrong bin
                // and does not report hundreds.
                ASSERT_EQ(b.channel[c].min[m], a.channel[c].min[m]);
                ASSERT_EQ(b.channel[c].avg[m], a.channel[c].avg[m]);
                ASSERT_EQ(b.channel[c].sig[m], a.channel[c].sig[m]);
            }
    }
}

// The table keys read are the writer's spelling exactly, for the bins up to
// b / 2 (at most 4607); an entry read is marked taken, any other is not.
TEST(NoiseProfileReader, ReadsTheWritersKeysOnly) {
    struct Entry {
        const char* key;
        bool read;
    };
    // The rejected keys each depart from the written form in one way a lenient number parser would
    // accept or overlook: zero padding, a sign, lower case, a wider field, a tab, another name, a
    // trailing space or a fraction.
    const Entry entries[] = {
        {"Min    0", true},   {"Avg    7", true},    {"Sig   12", true},   {"Min 4607", true},
        {"Avg 4608", false},  {"Min 0007", false},   {"Min   +8", false},  {"Min   -1", false},
        {"min    9", false},  {"Min     10", false}, {"Min\t  11", false}, {"Mean   13", false},
        {"Min   14 ", false}, {"Min  1.5", false},
    };
    // Half of 100000 would allow bins up to 50000, so it is the fixed limit of 4607 that rejects
    // "Avg 4608" here.
    std::string text = "[PNR Normal]\nBlock size=100000\nChannels=1\n[PNR Normal channel 1]\n";
    for (size_t i = 0; i < std::size(entries); ++i)
        text += std::string(entries[i].key) + "=" + std::to_string(i + 1) + "\n";
    // Each entry gets its position as its value, counted from 1, so a number in the tables tells
    // which key put it there: "Min 4607" is the fourth entry and must leave 4.
    SettingsMap map;
    parseSettingsText(text, map);
    // Kept on the heap because each table holds at least 4608 floats, with several tables to a
    // channel.
    auto store = std::make_unique<NoiseProfileStore>();
    ASSERT_TRUE(readNoiseProfiles(map, *store));
    const NoiseProfileTables& t = store->profiles[0].channel[0];
    const auto& section = map.sections["PNR Normal channel 1"];
    for (size_t i = 0; i < std::size(entries); ++i) {
        const auto e = section.find(entries[i].key);
        // The parser keeps every key in its exact spelling, spaces and tabs included; refusing the
        // wrong ones is left to readNoiseProfiles.
        ASSERT_NE(e, section.end()) << entries[i].key;
        EXPECT_EQ(map.wasTaken(e->second), entries[i].read) << entries[i].key;
    }
    EXPECT_EQ(t.min[0], 1.0f);
    EXPECT_EQ(t.avg[7], 2.0f);
    EXPECT_EQ(t.sig[12], 3.0f);
    EXPECT_EQ(t.min[4607], 4.0f);
    // Bins nothing set read 0, also those an unread key names.
    for (int m : {1, 7, 8, 9, 10, 11, 13, 14}) EXPECT_EQ(t.min[m], 0.0f) << m;
}

}  // namespace
}  // namespace brevant
