// ParamList::saveSettings: the bytes of the file, the profile sections and
// the replacement through ".NEW" and ".bak".
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "params/settings_file.h"
#include "tests/params/registry_support.h"
#include "tests/support/temp_dir.h"

namespace brevant {
namespace {

namespace fs = std::filesystem;
using testing::FnCatalogue;
using testing::MiniCatalogue;
using testing::number;
using testing::put;
using testing::readFile;
using testing::TestCore;

const EnumOption kModes[] = {{0, "Slow", "slow", 0, 0}, {1, "Fast", "fast", 0, 0}};

class WriterTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tmp_.ok()); }
    std::string path(const char* name = "out.bvp") const { return tmp_ / name; }
    std::string save(ParamList& l, int32_t scope, bool skipHost = false) {
        EXPECT_TRUE(l.saveSettings(path(), scope, skipHost, core_));
        return readFile(path());
    }
    testing::TempDir tmp_{"brevant-writer"};
    TestCore core_;
};

TEST_F(WriterTest, GoldenBytes) {
    FnCatalogue cat;
    cat.configuration = [](ParamList& l, int32_t& p) {
        number(l, p, 1, "Stereo", "Width")->setValue(1.5f);
        number(l, p, 2, "Stereo", "Balance")->setValue(0.1f);
        put<PInt>(l, p, 3, -100, 100, 0, 0, makeHostNames(), "Stereo", "Delay", makeLabelSet("D"))
            ->setValue(-12);
        put<PBool>(l, p, 4, false, 0, makeHostNames(), "AGC", "Enabled", makeLabelSet("E"))->setValue(true);
        put<PEnum>(l, p, 5, kModes, false, 2, 0, 0, makeHostNames(), "AGC", "Mode", makeLabelSet("M"))
            ->setValue(1);
        put<PString>(l, p, 6, 40, "Morning show", makeHostNames(), "AGC", "Name", makeLabelSet("N"));
        const float bands[4] = {0.0f, 0.5f, -1.25f, 2.0f};
        PeqSource src;
        src.values = bands;
        src.count = 4;
        put<PPeq>(l, p, 7, 0, src, 0, makeHostNames(), "Equalizer", "PEQ", makeLabelSet("P"));
        number(l, p, 8, "Equalizer", "PEQ 2")->setValue(3.0f);
        put<PHex>(l, p, 9, 8, 0xFFFFFFF0ll, makeHostNames(), "Brevant Configuration", "Affinity GUI",
                  makeLabelSet("G"));
        number(l, p, 10, "Stereo", "Not stored")->setStored(false);
        put<PSubLevel>(l, p, 10001, 0, makeLabelSet("Page"));
        put<PBegin>(l, p, 10002, "---B---");
        l.markSettingsEnd(l.count());
    };
    ParamList l(core_, cat);
    // Sections and keys in byte order, except that the bands of one element
    // follow its first entry in band order.
    EXPECT_EQ(
        save(l, kScopeSettingsPart),
        "[AGC]\r\nEnabled=1\r\nMode=Fast\r\nName=Morning show\r\n"
        "[Brevant Configuration]\r\nAffinity GUI=4294967280\r\n"
        "[Equalizer]\r\nPEQ 10 Hz=0\r\nPEQ 70 Hz=0.5\r\nPEQ 490 Hz=-1.25\r\nPEQ 3429 Hz=2\r\nPEQ 2=3\r\n"
        "[Stereo]\r\nBalance=0.100000001\r\nDelay=-12\r\nWidth=1.5\r\n");
}

TEST_F(WriterTest, HostParametersCanBeLeftOut) {
    FnCatalogue cat;
    cat.configuration = [](ParamList& l, int32_t& p) {
        put<PFloat>(l, p, 1, 0.0f, 1.0f, 1.0f, 0.25f, 2, 1.0f, makeHostNames("Hst"), "S", "Host",
                    makeLabelSet("H"), 1.0f);
        number(l, p, 2, "S", "Plain", 0.5f);
        put<PString>(l, p, 3, 20, "text", makeHostNames(), "S", "Text", makeLabelSet("T"));
        l.markSettingsEnd(l.count());
    };
    ParamList l(core_, cat);
    ASSERT_TRUE(l.find(1)->isHostParameter());
    EXPECT_EQ(save(l, kScopeSettingsPart, true), "[S]\r\nPlain=0.5\r\nText=text\r\n");
    EXPECT_EQ(save(l, kScopeSettingsPart, false), "[S]\r\nHost=0.25\r\nPlain=0.5\r\nText=text\r\n");
}

TEST_F(WriterTest, ALineBreakInATextCannotAddEntries) {
    FnCatalogue cat;
    PString* s = nullptr;
    cat.configuration = [&](ParamList& l, int32_t& p) {
        s = put<PString>(l, p, 1, 60, "", makeHostNames(), "S", "Text", makeLabelSet("T"));
        l.markSettingsEnd(l.count());
    };
    ParamList l(core_, cat);
    s->setValue("first line\r\n[Brevant Configuration]\nInjected=1");
    EXPECT_EQ(save(l, kScopeSettingsPart), "[S]\r\nText=first line\r\n");
}

// A kind with several values: a key equal to the one before writes nothing,
// the others follow the first entry in index order.
TEST_F(WriterTest, AKeyRepeatedFromTheValueBeforeWritesNothing) {
    struct Keyed : Param {
        Keyed(TextArea* area, std::vector<std::string> keys)
            : Param(area, 1, makeHostNames(), "S", "K", makeLabelSet("K")), keys_(std::move(keys)) {}
        int storedValueCount() const override { return static_cast<int>(keys_.size()); }
        const char* settingsKey(int j) override { return keys_[static_cast<size_t>(j)].c_str(); }
        const char* valueToText(int j) override {
            std::snprintf(text_, sizeof text_, "v%d", j);
            return text_;
        }
        std::vector<std::string> keys_;
        char text_[16] = {};
    };
    const struct {
        std::vector<std::string> keys;
        const char* bytes;
    } cases[] = {
        {{"K", "K", "K"}, "[S]\r\nK=v0\r\n"},
        {{"A", "B", "B"}, "[S]\r\nA=v0\r\nB=v1\r\n"},
        {{"B", "A", "C"}, "[S]\r\nB=v0\r\nA=v1\r\nC=v2\r\n"},  // index order, not key order
    };
    for (const auto& c : cases) {
        FnCatalogue cat;
        cat.configuration = [&](ParamList& l, int32_t& p) {
            put<Keyed>(l, p, c.keys);
            l.markSettingsEnd(l.count());
        };
        ParamList l(core_, cat);
        EXPECT_EQ(save(l, kScopeSettingsPart), c.bytes);
    }
}

TEST_F(WriterTest, AnEmptyScopeWritesAnEmptyFile) {
    MiniCatalogue cat;
    ParamList l(core_, cat);
    for (int32_t i = 0; i < l.count(); ++i) l.at(i)->setStored(false);
    EXPECT_EQ(save(l, kPageAgc), "");
    // A profile scope still writes the profiles when one is present.
    core_.profiles->present = 1;
    EXPECT_EQ(save(l, kPageAgc), "");
    EXPECT_EQ(save(l, kPageDehummer),
              "[PNR Low Latency Monitoring]\r\nBlock size=0\r\n[PNR Normal]\r\nBlock size=0\r\n");
}

TEST_F(WriterTest, ProfileSections) {
    MiniCatalogue cat;
    ParamList l(core_, cat);
    NoiseProfile& normal = core_.profiles->profiles[0];
    normal.blockSize = 8;
    normal.overlap = 4;
    normal.channels = 12;  // 8 channel tables kept
    for (int m = 0; m < 8; ++m) {
        normal.channel[0].min[m] = 0.5f * static_cast<float>(m);
        normal.channel[1].sig[m] = -1.0f / 3.0f;
    }
    NoiseProfile& low = core_.profiles->profiles[1];
    low.blockSize = 9216;  // 4,609 bins wanted, 4,608 kept
    low.channels = 1;

    // No profile present: element 2878 goes off and no section is written.
    l.find(kIdExternalPnrData)->valueFromText(0, "1");
    std::string text = save(l, kPageDehummer);
    EXPECT_EQ(text, "[PNR]\r\nExternal PNR data available=0\r\n");

    core_.profiles->present = 1;
    text = save(l, kPageDehummer);
    EXPECT_EQ(testing::textOf(l, kIdExternalPnrData), "1");
    SettingsMap m;
    parseSettingsText(text, m);
    EXPECT_EQ(m.value("PNR Normal", "Block size", "?"), "8");
    EXPECT_EQ(m.value("PNR Normal", "Overlap", "?"), "4");
    EXPECT_EQ(m.value("PNR Normal", "Channels", "?"), "12");
    const auto& ch1 = m.sections["PNR Normal channel 1"];
    EXPECT_EQ(ch1.size(), 15u);  // bins 0 to 4 of three tables
    EXPECT_EQ(ch1.begin()->first, "Avg    0");
    EXPECT_EQ(m.value("PNR Normal channel 1", "Min    3", "?"), "1.500000");
    EXPECT_EQ(m.value("PNR Normal channel 2", "Sig    4", "?"), "-0.333333");
    EXPECT_FALSE(m.has("PNR Normal channel 1", "Min    5"));
    EXPECT_EQ(m.sections["PNR Normal channel 8"].size(), 15u);
    EXPECT_EQ(m.sections.count("PNR Normal channel 9"), 0u);
    EXPECT_EQ(m.sections.count("PNR Low Latency Monitoring channel 2"), 0u);
    const auto& low1 = m.sections["PNR Low Latency Monitoring channel 1"];
    EXPECT_EQ(low1.size(), 3u * 4608u);
    EXPECT_TRUE(low1.count("Min 4607"));
    EXPECT_FALSE(low1.count("Min 4608"));
    // The right-aligned bin numbers sort in bin order.
    int last = -1;
    for (const auto& [key, value] : low1) {
        if (key.compare(0, 3, "Min") != 0) continue;
        const int bin = std::stoi(key.substr(4));
        EXPECT_EQ(bin, last + 1);
        last = bin;
    }
    // Scope 11069 writes them too; a page outside the repair group does not.
    EXPECT_NE(save(l, kScopeFromDeclipper).find("[PNR Normal]"), std::string::npos);
    EXPECT_EQ(save(l, kPageAgc).find("[PNR"), std::string::npos);
}

TEST_F(WriterTest, SavingOverAFileLeavesOneFile) {
    MiniCatalogue cat;
    ParamList l(core_, cat);
    save(l, kPageAgc);
    static_cast<PInt*>(l.find(kIdAgcBands))->setValue(3);
    EXPECT_EQ(save(l, kPageAgc), "[Pre Compressor]\r\nNumber of AGC bands=3\r\n");
    EXPECT_FALSE(fs::exists(path() + ".bak"));
    EXPECT_FALSE(fs::exists(path() + ".NEW"));
}

// What is at the path decides how the text gets there: a link's target is
// replaced and the link kept; a pipe (or a device) is written into, and
// one without a reader fails at once; a folder is left alone.  A load does
// not wait on a pipe without a writer either.
TEST_F(WriterTest, LinksAreFollowedAndPipesAndFoldersAreNotReplaced) {
    MiniCatalogue cat;
    ParamList l(core_, cat);
    const std::string expected = "[Pre Compressor]\r\nNumber of AGC bands=2\r\n";
    testing::writeFile(path("real.bvp"), "old");
    fs::create_symlink("real.bvp", path("link.bvp"));
    ASSERT_TRUE(l.saveSettings(path("link.bvp"), kPageAgc, false, core_));
    EXPECT_TRUE(fs::is_symlink(path("link.bvp")));
    EXPECT_EQ(readFile(path("real.bvp")), expected);
    for (const char* leftover : {"real.bvp.bak", "real.bvp.NEW", "link.bvp.bak", "link.bvp.NEW"})
        EXPECT_FALSE(fs::exists(path(leftover))) << leftover;

    // A ".NEW" left over as a hard link to another file: that file keeps
    // its bytes.
    testing::writeFile(path("other.txt"), "keep");
    ASSERT_EQ(::link(path("other.txt").c_str(), path("real.bvp.NEW").c_str()), 0);
    ASSERT_TRUE(l.saveSettings(path("real.bvp"), kPageAgc, false, core_));
    EXPECT_EQ(readFile(path("other.txt")), "keep");
    EXPECT_EQ(readFile(path("real.bvp")), expected);

    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
    EXPECT_FALSE(l.saveSettings(path("pipe"), kPageAgc, false, core_));  // nobody reads
    EXPECT_FALSE(l.loadSettings(false, path("pipe"), kPageAgc, core_));  // nobody writes
    const int reader = ::open(path("pipe").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(l.saveSettings(path("pipe"), kPageAgc, false, core_));
    char got[256] = {};
    EXPECT_EQ(::read(reader, got, sizeof got), static_cast<ssize_t>(expected.size()));
    EXPECT_EQ(std::string(got), expected);
    ::close(reader);
    EXPECT_EQ(fs::status(path("pipe")).type(), fs::file_type::fifo);

    fs::create_directory(path("folder"));
    EXPECT_FALSE(l.saveSettings(path("folder"), kPageAgc, false, core_));
    EXPECT_TRUE(fs::is_directory(path("folder")));
    EXPECT_FALSE(fs::exists(path("folder.bak")));
    EXPECT_FALSE(fs::exists(path("folder.NEW")));
}

// Fails one chosen file operation.
struct FailOne : FileOps {
    enum Step { None, WriteNew, RemoveBackup, RenameOld, RenameNew } step;
    explicit FailOne(Step s) : step(s) {}
    bool writeNew(const std::string& p, const std::string& t, int mode) override {
        if (step != WriteNew) return FileOps::writeNew(p, t, mode);
        FileOps::writeNew(p, t.substr(0, t.size() / 2), mode);  // a short write
        return false;
    }
    bool remove(const std::string& p) override {
        if (step == RemoveBackup && p.size() > 4 && p.compare(p.size() - 4, 4, ".bak") == 0) return false;
        return FileOps::remove(p);
    }
    bool rename(const std::string& a, const std::string& b) override {
        const bool toBackup = b.size() > 4 && b.compare(b.size() - 4, 4, ".bak") == 0;
        if ((step == RenameOld && toBackup) || (step == RenameNew && !toBackup)) return false;
        return FileOps::rename(a, b);
    }
};

TEST_F(WriterTest, AFailureAtAnyStepLeavesTheOldOrTheNewSettings) {
    MiniCatalogue cat;
    const struct {
        FailOne::Step step;
        const char* loaded;  // what a load finds afterwards
    } cases[] = {
        {FailOne::WriteNew, "old"},      // the ".NEW" file never completes
        {FailOne::RenameOld, "old"},     // the old file keeps its name
        {FailOne::RenameNew, "old"},     // only the ".bak" copy is left; the reader takes it
        {FailOne::RemoveBackup, "new"},  // an old ".bak" stays behind, the new file is in place
    };
    for (const auto& c : cases) {
        ParamList l(core_, cat);
        auto* threshold = static_cast<PFloat*>(l.find(20));
        threshold->setValue(0.25f);  // "old"
        ASSERT_TRUE(l.saveSettings(path(), kPageDeclipper, false, core_));
        if (c.step == FailOne::RemoveBackup) testing::writeFile(path() + ".bak", "stale");
        threshold->setValue(0.75f);  // "new"
        FailOne ops(c.step);
        l.setFileOps(&ops);
        l.saveSettings(path(), kPageDeclipper, false, core_);
        l.setFileOps(nullptr);
        threshold->setValue(0.0f);
        ASSERT_TRUE(l.loadSettings(false, path(), kPageDeclipper, core_)) << c.step;
        EXPECT_EQ(threshold->rawValue(), std::string(c.loaded) == "old" ? 0.25f : 0.75f) << c.step;
        // The next save puts everything right.
        threshold->setValue(0.75f);
        ASSERT_TRUE(l.saveSettings(path(), kPageDeclipper, false, core_));
        EXPECT_EQ(readFile(path()), "[Declipper]\r\nThreshold=0.75\r\n") << c.step;
        EXPECT_FALSE(fs::exists(path() + ".bak")) << c.step;
        EXPECT_FALSE(fs::exists(path() + ".NEW")) << c.step;
    }
}

// The ini file's [UECP] section (the server's peer allow-list) belongs to
// the file: a save over it keeps it, and a loaded settings file that holds
// one changes nothing.
TEST_F(WriterTest, TheUecpSectionOfTheReplacedFileIsKeptAndNeverLoaded) {
    FnCatalogue cat;
    cat.configuration = [](ParamList& l, int32_t& p) {
        number(l, p, 1, "Stereo", "Width")->setValue(1.5f);
        l.markSettingsEnd(l.count());
    };
    ParamList l(core_, cat);
    { std::ofstream(path()) << "[Stereo]\r\nWidth=9\r\n[UECP]\r\nAllowed peers=10.0.0.0/8\r\n"; }
    const std::string saved = save(l, kScopeSettingsPart);
    EXPECT_EQ(saved, "[Stereo]\r\nWidth=1.5\r\n[UECP]\r\nAllowed peers=10.0.0.0/8\r\n");

    const std::string other = path("other.bvp");
    { std::ofstream(other) << "[Stereo]\r\nWidth=2\r\n[UECP]\r\nAllowed peers=0.0.0.0/0\r\n"; }
    ASSERT_TRUE(l.loadSettings(false, other, kScopeSettingsPart, core_));
    // (The load replaced the noise profiles with two empty ones.)
    const std::string empty =
        "[PNR Low Latency Monitoring]\r\nBlock size=0\r\n[PNR Normal]\r\nBlock size=0\r\n";
    EXPECT_EQ(save(l, kScopeSettingsPart),
              empty + "[Stereo]\r\nWidth=2\r\n[UECP]\r\nAllowed peers=10.0.0.0/8\r\n");
    // A file without the section gets none.
    EXPECT_TRUE(l.saveSettings(path("fresh.bvp"), kScopeSettingsPart, false, core_));
    EXPECT_EQ(readFile(path("fresh.bvp")), empty + "[Stereo]\r\nWidth=2\r\n");
}

}  // namespace
}  // namespace brevant
