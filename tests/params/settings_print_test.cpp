// ParamList::loadSettings with its print flag: one line per element set by
// the main pass, on standard error.
#include <gtest/gtest.h>

#include <string>

#include "tests/params/registry_support.h"
#include "tests/support/temp_dir.h"

namespace brevant {
namespace {

using testing::FnCatalogue;
using testing::number;
using testing::put;
using testing::TestCore;
using testing::writeFile;
using testing::yesNo;

class PrintTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.ok());
        cat_.configuration = [](ParamList& l, int32_t& p) {
            number(l, p, 1, "Stereo", "Width", 1.0f);
            yesNo(l, p, 2, "AGC", "Enabled");
            number(l, p, 3, "AGC", "Hidden", 2.0f)->setStored(false);
            put<PString>(l, p, 4, 40, "", makeHostNames(), "AGC", "Name", makeLabelSet("N"));
            PeqSource src;
            src.count = 4;
            put<PPeq>(l, p, 5, 0, src, 0, makeHostNames(), "Equalizer", "PEQ", makeLabelSet("P"));
            l.markSettingsEnd(l.count());
        };
    }
    // The text written to standard error while the file loads.
    std::string load(const std::string& text, bool print, bool* ok = nullptr) {
        writeFile(path_, text);
        ParamList l(core_, cat_);
        ::testing::internal::CaptureStderr();
        const bool loaded = l.loadSettings(false, path_, kScopeSettingsPart, core_, print);
        const std::string err = ::testing::internal::GetCapturedStderr();
        if (ok != nullptr) *ok = loaded;
        return err;
    }
    testing::TempDir tmp_{"brevant-print"};
    std::string path_ = tmp_ / "in.bvp";
    TestCore core_;
    FnCatalogue cat_;
};

TEST_F(PrintTest, EveryStoredElementOneLineWithTheValuesItNowHolds) {
    bool ok = false;
    const std::string err = load(
        "[Stereo]\r\nWidth=1.5\r\n[AGC]\r\nEnabled=1\r\nHidden=7\r\nName=Morning show\r\n"
        "[Equalizer]\r\nPEQ 10 Hz=0.5\r\nPEQ 490 Hz=-1.25\r\n",
        true, &ok);
    EXPECT_TRUE(ok);
    // Keys the file lacks keep their value and are listed too; the element
    // that is not stored is not.
    EXPECT_EQ(err,
              "Stereo:Width = 1.5\n"
              "AGC:Enabled = 1\n"
              "AGC:Name = Morning show\n"
              "Equalizer:PEQ = 0.5  0  -1.25  0\n");
}

TEST_F(PrintTest, ControlCharactersOfATextReachTheTerminalEscaped) {
    // A colour change, a window title and a bell from the file; other bytes
    // (a backslash, a Latin-1 letter) are listed as they are.
    const std::string err = load("[AGC]\r\nName=A\x1b[31mB\x1b]0;t\x07\x7f\\:\xe9\tC\r\n", true);
    EXPECT_EQ(err.find('\x1b'), std::string::npos);
    EXPECT_NE(err.find("AGC:Name = A\\x1B[31mB\\x1B]0;t\\x07\\x7F\\:\xe9\\x09C\n"), std::string::npos) << err;
    EXPECT_NE(err.find("Stereo:Width = 1\n"), std::string::npos);
}

TEST_F(PrintTest, SilentWithoutTheFlagAndWhenTheFileIsMissing) {
    EXPECT_EQ(load("[Stereo]\r\nWidth=1.5\r\n", false), "");
    ParamList l(core_, cat_);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(l.loadSettings(false, tmp_ / "missing.bvp", kScopeSettingsPart, core_, true));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace brevant
