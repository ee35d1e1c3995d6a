// Languages: the language table, loading and applying ".bvx" texts,
// translation keys with braces, and exporting a template.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "params/builtin_languages.h"
#include "tests/params/registry_support.h"
#include "tests/support/temp_dir.h"

namespace brevant {
namespace {

using testing::FnCatalogue;
using testing::put;
using testing::readFile;
using testing::TestCore;
using testing::writeFile;

// Gives the stored "label|format" text of variant n, before any value is printed into it; lineText
// gives the printed form. It does not check n against captionCount(), which lets a test look at a
// variant beyond the count.
std::string caption(const Param* p, int n) {
    return p->captions().text[n];
}

// The fourth number after the id, 1.0f, is the value lineText prints, so "Volume|%.1f dB" shows as
// "Volume|1.0 dB". The returned pointer lets a configuration change the element further, for
// example with setPresent(false).
PFloat* volume(ParamList& l, int32_t& p, int32_t id, const LabelSet& captions) {
    return put<PFloat>(l, p, id, 0.0f, 2.0f, 0.0f, 1.0f, 2, 1.0f, makeHostNames(), "S", "K", captions, 1.0f);
}

// The module path is set to a temporary folder, so the files a test writes there are the ones the
// language table lists. Files are written before the list is built, because a list knows the files
// that were there when it was made.
class LanguageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // its folder.
        ASSERT_TRUE(tmp_.ok());
        core_.module = tmp_.path();
    }
    // A list of the given captions, one PFloat each (ids from 1).
    std::unique_ptr<ParamList> listOf(std::vector<LabelSet> captions) {
        // The captions are captured by value: the function is kept in the fixture's catalogue and
        // must not refer to a parameter of listOf. Ids count from 1 while positions count from 0,
        // so find(1) and at(0) are the same element.
        cat_.configuration = [captions](ParamList& l, int32_t& p) {
            int32_t id = 1;
            for (const LabelSet& c : captions) volume(l, p, id++, c);
            // No name selects English. It runs after the elements have been added, so that "Band
            // {2} level" already reads "Band 2 level" in a new list.
            l.loadLanguage(nullptr, nullptr);
        };
        return std::make_unique<ParamList>(core_, cat_);
    }
    // Returns the names in table order and checks on the way that each value equals its position
    // and that the stored and the shown text agree.
    std::vector<std::string> tableNames(const ParamList& l) {
        std::vector<std::string> out;
        const OptionTable t = l.languageTable();
        for (int32_t i = 0; i < t.count; ++i) {
            EXPECT_EQ(t.options[i].value, i);
            EXPECT_STREQ(t.options[i].settingsText, t.options[i].displayText);
            out.push_back(t.options[i].settingsText);
        }
        return out;
    }
    testing::TempDir tmp_{"brevant-lang"};
    TestCore core_;
    FnCatalogue cat_;
};

// English and the seven built-in languages fill positions 0 to 7 in their own order; the names
// from the folder follow, sorted. Of the entries made here only three qualify: ".bvx" has no name
// before its extension, "a..b.bvx" contains "..", "notes.txt" and "x.bv" have other extensions,
// and "Folder.bvx" is a directory.
TEST_F(LanguageTest, TheTableListsEnglishTheBuiltInLanguagesThenTheFolder) {
    for (const char* f :
         {"Zulu.bvx", "Alpha.BVX", ".bvx", "notes.txt", "Dutch (Nederlands).bvx", "a..b.bvx", "x.bv"})
        writeFile(tmp_ / f, "Volume=V\n");
    ::mkdir((tmp_ / "Folder.bvx").c_str(), 0700);
    auto l = listOf({});
    // A file named like a built-in language gets an entry of its own, so the Dutch name appears
    // twice. The French literal is split because a hex escape takes every hex digit that follows,
    // and "\xe7a" would be read as one escape.
    EXPECT_EQ(tableNames(*l),
              (std::vector<std::string>{"Standard (English)", "Dutch (Nederlands)",
                                        "French (Fran\xe7"
                                        "ais)",
                                        "German (Deutsch)", "Hungarian (Magyar)",
                                        "Spanish (Espa\xf1"
                                        "ol)",
                                        "Russian", "Bulgarian", "Alpha", "Dutch (Nederlands)", "Zulu"}));
}

// The bytes of both files reach the captions unconverted: Latin-1 stays Latin-1 and UTF-8 stays
// UTF-8, with only the byte-order mark removed. If the mark stayed, the first key would not equal
// "Volume".
TEST_F(LanguageTest, Latin1AndUtf8FilesAreListedLoadedAndApplied) {
    writeFile(tmp_ / "Deutsch Test.bvx", "Volume=Lautst\xe4rke\r\nBand {} level=Pegel Band {}\r\n");
    // A UTF-8 file as editors save it, with a byte-order mark.
    writeFile(
        tmp_ / "Russian Test.bvx",
        "\xef\xbb\xbfVolume=\xd0\x93\xd1\x80\xd0\xbe\xd0\xbc\xd0\xba\xd0\xbe\xd1\x81\xd1\x82\xd1\x8c\n");
    auto l = listOf({makeLabelSet("Volume|%.1f dB"), makeLabelSet("Band {2} level|%.0f")});
    const std::vector<std::string> names = tableNames(*l);
    // Eight fixed entries and two files make ten; the check is fatal because positions 8 and 9 are
    // read next.
    ASSERT_EQ(names.size(), 10u);
    EXPECT_EQ(names[8], "Deutsch Test");
    EXPECT_EQ(names[9], "Russian Test");

    EXPECT_TRUE(l->loadLanguage(tmp_.path().c_str(), "Deutsch Test"));
    EXPECT_EQ(caption(l->find(1), 0), "Lautst\xe4rke|%.1f dB");
    EXPECT_STREQ(l->find(1)->lineText(0, 0), "Lautst\xe4rke|1.0 dB");
    EXPECT_EQ(caption(l->find(2), 0), "Pegel Band 2|%.0f");  // the brace text takes the place of "{}"
    EXPECT_EQ(l->translationMap().size(), 2u);

    // The second file has no line for the band caption. Its caption must return to English rather
    // than keep the German text, so each load starts from the English captions and not from those
    // on show.
    EXPECT_TRUE(l->loadLanguage(tmp_.path().c_str(), "Russian Test"));
    EXPECT_EQ(caption(l->find(1), 0),
              "\xd0\x93\xd1\x80\xd0\xbe\xd0\xbc\xd0\xba\xd0\xbe\xd1\x81\xd1\x82\xd1\x8c|%.1f dB");
    EXPECT_EQ(caption(l->find(2), 0), "Band 2 level|%.0f");  // English again, without the braces

    // English is reported as false, since no translation was loaded, yet the call still takes
    // effect: the map is emptied and the captions are restored.
    EXPECT_FALSE(l->loadLanguage(tmp_.path().c_str(), nullptr));
    EXPECT_TRUE(l->translationMap().empty());
    EXPECT_EQ(caption(l->find(1), 0), "Volume|%.1f dB");
}

// A built-in language needs no folder, hence the null path. Each variant is looked up by itself,
// so "Configuration" changes while its second variant "Config" stays, and a caption without a
// translation keeps its English text.
TEST_F(LanguageTest, BuiltInDutchTranslatesTheQuotedCaptions) {
    auto l = listOf({makeLabelSet("Configuration", "Config"), makeLabelSet("Bypass"),
                     makeLabelSet("Band {7} noise level|%.1f dB"), makeLabelSet("Not translated|%d")});
    // Any value other than -1 would do here; it makes the reset done by the load visible.
    l->layoutState().linkCaptionBands[0] = 5;
    EXPECT_TRUE(l->loadLanguage(nullptr, "Dutch (Nederlands)"));
    EXPECT_EQ(caption(l->find(1), 0), "Configuratie");
    EXPECT_EQ(caption(l->find(1), 1), "Config");
    EXPECT_EQ(caption(l->find(2), 0), "Bypass");
    EXPECT_EQ(caption(l->find(3), 0), "Band 7 ruisniveau|%.1f dB");
    EXPECT_EQ(caption(l->find(4), 0), "Not translated|%d");
    EXPECT_EQ(l->layoutState().linkCaptionBands[0], -1);  // the layout passes write them again
    // Built-in names match exactly.
    EXPECT_FALSE(l->loadLanguage(nullptr, "dutch (nederlands)"));
    // The failed load does not leave the Dutch captions standing; it puts English back.
    EXPECT_EQ(caption(l->find(1), 0), "Configuration");
}

TEST_F(LanguageTest, OnlyNamesOfTheTableAreJoinedIntoAPath) {
    writeFile(tmp_ / "Fine.bvx", "Volume=Fine\n");
    testing::TempDir outside{"brevant-lang-outside"};
    writeFile(outside / "Evil.bvx", "Volume=Evil\n");
    // Cutting five characters removes a leading "/tmp/", which leaves the name of the neighbouring
    // folder. With both folders directly under /tmp, the joined path leads to a real file, so a
    // name used without the table check would show up as the caption "Evil".
    const std::string escape = "../" + outside.path().substr(5) + "/Evil";
    auto l = listOf({makeLabelSet("Volume|%.1f")});
    // A refused name must return false and also leave the English caption. "Standard (English)" is
    // in the table but has no text to load, so it gives false as well.
    for (const std::string& bad :
         {escape, std::string("sub/Fine"), std::string("sub\\Fine"), std::string(".."),
          std::string("Not listed"), std::string("Standard (English)")}) {
        EXPECT_FALSE(l->loadLanguage(tmp_.path().c_str(), bad.c_str())) << bad;
        EXPECT_EQ(caption(l->find(1), 0), "Volume|%.1f") << bad;
    }
    // The same folder with a listed name works, so the refusals above come from the names and not
    // from the folder.
    EXPECT_TRUE(l->loadLanguage(tmp_.path().c_str(), "Fine"));
    EXPECT_EQ(caption(l->find(1), 0), "Fine|%.1f");
    // A listed file that went away gives English.
    ::unlink((tmp_ / "Fine.bvx").c_str());
    // The name is still in this list's table, so the load gets as far as the missing file and then
    // falls back to English.
    EXPECT_FALSE(l->loadLanguage(tmp_.path().c_str(), "Fine"));
    EXPECT_EQ(caption(l->find(1), 0), "Volume|%.1f");
}

// A listed language loads whatever the letter case of its extension, and
// only names a settings file can hold (127 characters) are listed.
TEST_F(LanguageTest, EveryListedLanguageCanBeLoadedAndChosenAgain) {
    // With the extension the longer name has 132 characters, which common file systems accept; it
    // is missing from the table because of the limit of 127 and not because the file could not be
    // made.
    const std::string longest(127, 'L'), tooLong(128, 'L');
    writeFile(tmp_ / "Upper.BVX", "Volume=Upper\n");
    writeFile(tmp_ / (longest + ".bvx"), "Volume=Longest\n");
    writeFile(tmp_ / (tooLong + ".bvx"), "Volume=Too long\n");
    auto l = listOf({makeLabelSet("Volume|%.1f")});
    const std::vector<std::string> names = tableNames(*l);
    EXPECT_EQ(std::count(names.begin(), names.end(), tooLong), 0);
    for (const auto& [name, text] :
         {std::pair{std::string("Upper"), "Upper"}, std::pair{longest, "Longest"}}) {
        ASSERT_EQ(std::count(names.begin(), names.end(), name), 1) << name;
        EXPECT_TRUE(l->loadLanguage(tmp_.path().c_str(), name.c_str())) << name;
        EXPECT_EQ(caption(l->find(1), 0), std::string(text) + "|%.1f") << name;
    }
}

// Each case parses a text, applies it to a new element and compares the captions. A caption is
// "label|format": the label comes from the translation, the format from the English caption. An
// element with one variant is looked up by its plain key first and then by the key with ".0".
TEST(LanguageText, VariantsAndLookups) {
    // The number of captions listed may be larger than the expected count. In the case with an
    // empty "Gain.1" the count falls to 1, but the text of variant 1 is still compared and holds
    // just "|%.1f".
    const struct {
        LabelSet english;
        const char* text;
        int count;
        std::vector<std::string> captions;
    } cases[] = {
        // The plain key wins over ".0" for a one-variant element.
        {makeLabelSet("Gain|%.1f"), "Gain=A\nGain.0=B\n", 1, {"A|%.1f"}},
        {makeLabelSet("Gain|%.1f"), "Gain.0=B\n", 1, {"B|%.1f"}},
        // An empty variant 1 leaves one variant; a variant 2 raises the count to 3.
        {makeLabelSet("Gain|%.1f", "G|%.1f"), "Gain.0=Verst\nGain.1=\n", 1, {"Verst|%.1f", "|%.1f"}},
        {makeLabelSet("Gain|%.1f"), "Gain.2=V\n", 3, {"Gain|%.1f", "", "V|%.1f"}},
        {makeLabelSet("Gain|%.1f"), "Gain.1=\nGain.2=V\n", 3, {"Gain|%.1f", "", "V|%.1f"}},
        // A variant the English captions lack takes variant 0's format; an
        // English variant without a format gets none.
        {makeLabelSet("Gain|%.1f", "G"), "Gain.1=V\n", 2, {"Gain|%.1f", "V"}},
        // "{}" stands for the brace text; text after it is kept whole.
        {makeLabelSet("Band {10} level|%.1f"),
         "Band {} level=B{} and a long tail after the braces\n",
         1,
         {"B10 and a long tail after the braces|%.1f"}},
        // A translation is only ever a label: "|" and what follows never
        // become the value format; "%" stays text.
        {makeLabelSet("Gain|%.1f"), "Gain=50% m%sx|%s %n\n", 1, {"50% m%sx|%.1f"}},
        // Keys beginning with "%" or "-" are still looked up.
        {makeLabelSet("-Gain|%.1f"), "-Gain=Minus\n", 1, {"Minus|%.1f"}},
        // A key that ends like a variant key carries ".0".
        {makeLabelSet("Version 1.5"), "Version 1.5=wrong\nVersion 1.5.0=Versie 1.5\n", 1, {"Versie 1.5"}},
        // An empty key translates nothing.
        {makeLabelSet(""), "=anything\n", 1, {""}},
    };
    for (const auto& c : cases) {
        TextArea area;
        PFloat p(&area, 1, 0.0f, 2.0f, 0.0f, 1.0f, 2, 1.0f, makeHostNames(), "S", "K", c.english, 1.0f);
        TranslationMap map;
        // The flag is false for text from a file and true for a built-in text.
        parseLanguageText(c.text, false, map);
        applyTranslation(p, map);
        EXPECT_EQ(p.captionCount(), c.count) << c.text;
        for (size_t n = 0; n < c.captions.size(); ++n)
            EXPECT_EQ(caption(&p, static_cast<int>(n)), c.captions[n]) << c.text;
    }
}

// Only the English format part may reach the number formatting. Were the whole caption used as a
// format, the "%s" and "%n" of the label would take arguments that were never passed; here they
// come out as plain characters, and 1.25 is printed by "%.2f dB" alone.
TEST(LanguageText, ATranslatedPercentIsHarmlessWhenShown) {
    TextArea area;
    PFloat p(&area, 1, 0.0f, 2.0f, 0.0f, 1.25f, 2, 1.0f, makeHostNames(), "S", "K",
             makeLabelSet("Gain|%.2f dB"), 1.0f);
    TranslationMap map;
    parseLanguageText("Gain=%s%n%d 100%\n", false, map);
    applyTranslation(p, map);
    EXPECT_STREQ(p.lineText(0, 0), "%s%n%d 100%|1.25 dB");
}

TEST(LanguageText, LongTranslationsKeepTheWholeFormat) {
    TextArea area;
    PFloat p(&area, 1, 0.0f, 2.0f, 0.0f, 1.0f, 2, 1.0f, makeHostNames(), "S", "K",
             makeLabelSet("Gain|%.2f dB"), 1.0f);
    TranslationMap map;
    map["Gain"] = std::string(300, 'w');
    applyTranslation(p, map);
    // A caption holds 127 characters. The format with its bar, "|%.2f dB", takes 8 of them, so the
    // label is cut to 119 and the format stays whole.
    EXPECT_EQ(caption(&p, 0), std::string(127 - 8, 'w') + "|%.2f dB");
    // A UTF-8 text is never cut inside a character.
    std::string cyr;
    // Each of these characters takes two bytes.
    for (int i = 0; i < 100; ++i) cyr += "\xd0\xb6";
    map["Gain"] = "ab" + cyr;
    applyTranslation(p, map);
    // Of the 119 bytes for the label "ab" uses 2, which leaves 117, an odd number. The last whole
    // character ends at 116, so one byte stays unused. The key is still "Gain" although the
    // caption shows the previous translation: lookups go by the English text.
    EXPECT_EQ(caption(&p, 0), "ab" + cyr.substr(0, 116) + "|%.2f dB");
}

TEST(LanguageText, LinesAreReadInChunksOf511) {
    TranslationMap file, builtin;
    const std::string longValue(600, 'v');
    // The first chunk is "k=" and 509 letters, 511 characters together; the other 91 letters form
    // a chunk without "=" and are dropped. Of the 520 letters x, the first 511 are a chunk without
    // "=" too, and the remaining 9 become the key for "y".
    parseLanguageText("k=" + longValue + "\ntail\r\r\n" + std::string(520, 'x') + "=y\n", false, file);
    EXPECT_EQ(file["k"], std::string(509, 'v'));  // the rest is a line without "="
    EXPECT_EQ(file.count("tail"), 0u);
    EXPECT_EQ(file[std::string(9, 'x')], "y");  // the chunk after the first 511 characters
    static const char kBuiltin[] = "a=1\rb=2\r\n\r\nc=3\nd=4\0rest\ne=5";
    // The length is passed explicitly because the text contains a NUL. A view built from the bare
    // pointer would end after "d=4" and lose the key "e".
    parseLanguageText(std::string_view(kBuiltin, sizeof kBuiltin - 1), true, builtin);
    EXPECT_EQ(builtin.size(), 5u);
    EXPECT_EQ(builtin["b"], "2");
    EXPECT_EQ(builtin["d"], "4");  // a NUL ends the line's text
    EXPECT_EQ(builtin["e"], "5");
}

// Files as Windows and classic Mac OS editors save them read alike.
TEST(LanguageText, EveryLineEndOfAFileGivesTheSameMap) {
    // The lines cover a byte above 0x7F, a brace key and a variant key.
    const std::string lines[] = {"Volume=Lautst\xe4rke", "Band {} level=Pegel Band {}", "Gain.1=Verst."};
    TranslationMap lf;
    parseLanguageText(lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n", false, lf);
    // Without this check, two empty maps would pass the comparisons below.
    ASSERT_EQ(lf.size(), 3u);
    for (const char* eol : {"\r\n", "\r"}) {
        for (const std::string bom : {"", "\xef\xbb\xbf"}) {
            SCOPED_TRACE(std::string(eol == std::string("\r") ? "CR" : "CR LF") +
                         (bom.empty() ? "" : " BOM"));
            TranslationMap map;
            // The last line has no line end here, unlike in the reference text, so a file that
            // stops without one must give its last entry too.
            parseLanguageText(bom + lines[0] + eol + lines[1] + eol + lines[2], false, map);
            EXPECT_EQ(map, lf);
        }
    }
}

namespace {

// The code units as UTF-16 with its byte-order mark.
std::string utf16(const std::vector<uint32_t>& units, bool little) {
    // The mark is U+FEFF written in the same byte order as the text: FF FE for little-endian, FE
    // FF for big-endian.
    std::string out = little ? "\xff\xfe" : "\xfe\xff";
    for (uint32_t u : units) {
        // Only the low 16 bits of a unit survive, so a character above U+FFFF has to be passed as
        // its two surrogates.
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += little ? lo : hi;
        out += little ? hi : lo;
    }
    return out;
}

// For ASCII only: where char is signed, a byte above 0x7F would turn into a huge number. That is
// why the callers append such characters as numbers.
std::vector<uint32_t> units(const std::string& ascii) {
    return {ascii.begin(), ascii.end()};
}

}  // namespace

// Notepad's "Unicode" (UTF-16 with its mark) gives the UTF-8 text: before,
// no key matched and the language stayed English without a word.
TEST(LanguageText, AUtf16FileGivesItsTextAsUtf8) {
    std::vector<uint32_t> text = units("Volume=Lautst");
    text.push_back(0xE4);  // ä
    for (uint32_t u : units("rke\r\nLanguage=")) text.push_back(u);
    for (uint32_t u : {0x042F, 0x0437, 0x044B, 0x043A}) text.push_back(u);  // Язык
    for (uint32_t u : units("\r\nGain=")) text.push_back(u);
    for (uint32_t u : {0xD83D, 0xDD0A, 0xDC00}) text.push_back(u);  // a pair, then a lone low surrogate
    for (uint32_t u : units("\r\n")) text.push_back(u);
    for (bool little : {true, false}) {
        SCOPED_TRACE(little ? "little-endian" : "big-endian");
        TranslationMap map;
        parseLanguageText(utf16(text, little), false, map);
        ASSERT_EQ(map.size(), 3u);
        EXPECT_EQ(map["Volume"], "Lautst\xc3\xa4rke");
        EXPECT_EQ(map["Language"], "\xd0\xaf\xd0\xb7\xd1\x8b\xd0\xba");
        // D83D DD0A combine to U+1F50A, which is F0 9F 94 8A in UTF-8. The low surrogate left
        // without a partner becomes the replacement character U+FFFD, EF BF BD, and the line is
        // kept.
        EXPECT_EQ(map["Gain"], "\xf0\x9f\x94\x8a\xef\xbf\xbd");
    }
}

// Each text must start where the one before it ends, and the lengths must add up to the size of
// the block, so there is no gap or separator between them. A change to one text therefore moves
// the start of those after it.
TEST(LanguageText, TheBuiltInBlockHoldsSevenTextsBackToBack) {
    const BuiltinLanguageBlock& b = builtinLanguageBlock();
    int32_t at = 0;
    for (int i = 0; i < kBuiltinLanguages; ++i) {
        EXPECT_EQ(b.start[i], at);
        EXPECT_GT(b.length[i], 0);
        at += b.length[i];
        TranslationMap map;
        parseLanguageText(builtinLanguageText(i), true, map);
        EXPECT_GE(map.size(), 6u) << builtinLanguageName(i);
        EXPECT_EQ(findBuiltinLanguageFile(std::string(builtinLanguageName(i)) + ".bvx"), i);
    }
    EXPECT_EQ(static_cast<size_t>(at), b.size);
    // The lookup wants the full file name in its exact letter case and answers -1 otherwise.
    EXPECT_EQ(findBuiltinLanguageFile("Russian"), -1);
    EXPECT_EQ(findBuiltinLanguageFile("russian.bvx"), -1);
}

// Element 1 is switched off by hand; the PWarningMini is not present from its construction on.
// Both are passed over by the load and by the export, which leaves a single line in the file.
TEST_F(LanguageTest, ElementsThatAreNotPresentStayEnglishAndAreNotExported) {
    cat_.configuration = [](ParamList& l, int32_t& p) {
        volume(l, p, 1, makeLabelSet("Bypass"))->setPresent(false);
        put<PWarningMini>(l, p, 10016, makeLabelSet("Processing"), 0);
        volume(l, p, 2, makeLabelSet("Repair"));
    };
    ParamList l(core_, cat_);
    EXPECT_TRUE(l.loadLanguage(nullptr, "Dutch (Nederlands)"));
    EXPECT_EQ(caption(l.find(1), 0), "Bypass");
    EXPECT_EQ(caption(l.find(10016), 0), "Processing");
    EXPECT_EQ(caption(l.find(2), 0), "Reparatie");
    ASSERT_TRUE(l.exportLanguage(tmp_.path().c_str(), nullptr, "Export"));
    // The key is the English text and the value is the caption now on show, so exporting while
    // Dutch is loaded writes the Dutch words.
    EXPECT_EQ(readFile(tmp_ / "Export.bvx"), "Repair=Reparatie\n");
}

// Keys and values are written without the value format and with "{}" for the brace text. Elements
// 1 and 2 thus share the key "Band {} level", and the first one supplies the text: "B{}" is
// written and "Bd{}" is not. With two variants the keys carry ".0" and ".1".
TEST_F(LanguageTest, AnExportWritesEachKeyOnceFromItsFirstElement) {
    cat_.configuration = [](ParamList& l, int32_t& p) {
        volume(l, p, 1, makeLabelSet("Band {1} level|%.1f", "B{1}|%.0f"));
        volume(l, p, 2, makeLabelSet("Band {2} level|%.1f", "Bd{2}|%.0f"));  // the same keys
        volume(l, p, 3, makeLabelSet("%Percent|%.1f"));                      // never exported
        volume(l, p, 4, makeLabelSet("a=b|%.1f"));                           // could not be read back
        put<PBr>(l, p, -1, 1, 0, 1);
        l.loadLanguage(nullptr, nullptr);
    };
    ParamList l(core_, cat_);
    EXPECT_FALSE(l.exportLanguage(nullptr, nullptr, "Export"));  // no folder
    EXPECT_FALSE(l.exportLanguage(tmp_.path().c_str(), nullptr, ""));
    EXPECT_FALSE(l.exportLanguage(tmp_.path().c_str(), nullptr, "../Export"));
    const std::string missing = tmp_ / "missing";
    // The first folder does not exist, so the file goes to the second.
    ASSERT_TRUE(l.exportLanguage(missing.c_str(), tmp_.path().c_str(), "Export"));  // the second folder
    EXPECT_EQ(readFile(tmp_ / "Export.bvx"), "Band {} level.0=Band {} level\nBand {} level.1=B{}\n");
}

// Runs once from English and once from Dutch. The captions cover several variants, brace text, a
// key ending like a variant key and different formats.
TEST_F(LanguageTest, ExportThenImportChangesNoCaption) {
    const std::vector<LabelSet> captions = {makeLabelSet("Configuration", "Config"),
                                            makeLabelSet("Band {3} noise level|%.1f dB"),
                                            makeLabelSet("Version 1.5"),
                                            makeLabelSet("Gain|%.1f", "G|%.1f", "g", "x|%.0f"),
                                            makeLabelSet("Processing"),
                                            makeLabelSet("Repair|%s"),
                                            makeLabelSet("Ratio|%.1f")};
    // The cast gives both entries the type const char*; a bare nullptr beside a string would leave
    // the loop without a common element type.
    for (const char* language : {static_cast<const char*>(nullptr), "Dutch (Nederlands)"}) {
        auto l = listOf(captions);
        l->loadLanguage(nullptr, language);
        // A translation that shows braces: "{{}}" without brace text shows "{}".
        TranslationMap braces;
        // The caption "Ratio" has no brace text, so each inner "{}" vanishes and only the outer
        // braces remain: "{{}}" shows "{}" and "{{{}}}" shows "{{}}". The export has to write such
        // braces so that reading them back gives the same caption.
        parseLanguageText("Ratio=Ratio {{}} x{{{}}}\n", false, braces);
        applyTranslation(*l->at(6), braces);
        ASSERT_EQ(caption(l->at(6), 0), "Ratio {} x{{}}|%.1f");
        std::vector<LabelSet> before;
        for (int32_t i = 0; i < l->count(); ++i) before.push_back(l->at(i)->captions());
        ASSERT_TRUE(l->exportLanguage(tmp_.path().c_str(), nullptr, "Export"));
        auto again = listOf(captions);  // lists the new file
        ASSERT_TRUE(again->loadLanguage(tmp_.path().c_str(), "Export"));
        for (int32_t i = 0; i < again->count(); ++i) {
            const LabelSet& now = again->at(i)->captions();
            EXPECT_EQ(now.count, before[static_cast<size_t>(i)].count) << i;
            for (int n = 0; n < now.count; ++n)
                EXPECT_STREQ(now.text[n], before[static_cast<size_t>(i)].text[n]) << i;
        }
    }
}

}  // namespace
}  // namespace brevant
