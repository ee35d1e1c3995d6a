// Settings files no writer of ours made, through the loader and through
// dump_catalogue --load: they load in bounded time, crash nothing, and
// what cannot be read keeps its value.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/threads/cpu_clock.h"
#include "tests/catalogue/whole_list.h"
#include "tests/support/temp_dir.h"

namespace brevant::testing {
namespace {

enum class Hostile { kRandomBytes, kMillionLines, kHugeValues };

// Writes the hostile file; the huge values go to every key of `list`.
void writeHostile(Hostile kind, const std::string& path, const ParamList& list) {
    std::ofstream out(path, std::ios::binary);
    if (kind == Hostile::kRandomBytes) {
        std::mt19937 random(7);
        std::string bytes(1 << 20, '\0');
        for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
        out << bytes;
    } else if (kind == Hostile::kMillionLines) {
        out << "[Common]\n";
        for (int i = 0; i < 1000000; ++i) out << "k" << i << "=" << i << "\n";
    } else {
        std::string section;
        for (int32_t i = 0; i < list.count(); ++i) {
            Param* p = list.at(i);
            if (p == nullptr || !p->getStored() || p->sectionName()[0] == '\0') continue;
            if (section != p->sectionName()) {
                section = p->sectionName();
                out << "[" << section << "]\r\n";
            }
            for (int j = 0; j < p->storedValueCount(); ++j) out << p->settingsKey(j) << "=1e300\r\n";
        }
    }
}

std::vector<std::string> valueTexts(const ParamList& list) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < list.count(); ++i) {
        Param* p = list.at(i);
        const char* t = p != nullptr && p->getStored() ? p->valueToText(0) : nullptr;
        out.push_back(t != nullptr ? t : "");
    }
    return out;
}

TEST(HostileSettings, LoadWithinFiveSecondsAndKeepWhatCannotBeRead) {
    TempDir dir("brevant-hostile");
    ASSERT_TRUE(dir.ok());
    for (Hostile kind : {Hostile::kRandomBytes, Hostile::kMillionLines, Hostile::kHugeValues}) {
        SCOPED_TRACE(static_cast<int>(kind));
        WholeList w(Flavour::kPlugin);
        const std::string path = dir / "hostile.bvp";
        writeHostile(kind, path, *w.list);
        // Another list took the same file once: the loader's own changes
        // (store and relayout) are the same for both.
        WholeList reference(Flavour::kPlugin);
        const std::string empty = dir / "empty.bvp";
        std::ofstream(empty) << "\n";
        ASSERT_TRUE(reference.list->loadSettings(false, empty, kScopeAllSettings, reference.engine));
        // The load's own processor time: a loaded machine stretches the wall clock.
        const double t0 = threadCpuSeconds();
        w.list->loadSettings(false, path, kScopeAllSettings, w.engine);
        const double seconds = threadCpuSeconds() - t0;
        std::printf("load of hostile file %d: %.2f s\n", static_cast<int>(kind), seconds);
        EXPECT_LT(seconds, 5.0);
        const auto after = valueTexts(*w.list);
        const auto before = valueTexts(*reference.list);
        for (int32_t i = 0; i < w.list->count(); ++i) {
            auto* f = dynamic_cast<PFloat*>(w.list->at(i));
            // 1e300 is no float: every number keeps its value, as in the other files.
            if (kind != Hostile::kHugeValues || f != nullptr) {
                EXPECT_EQ(after[static_cast<size_t>(i)], before[static_cast<size_t>(i)]) << "position " << i;
            }
            if (f != nullptr) {
                EXPECT_TRUE(std::isfinite(f->rawValue())) << "position " << i;
            }
        }
    }
}

int run(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::vector<std::string>> readRows(const std::string& path) {
    std::vector<std::vector<std::string>> rows;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::stringstream s(line);
        std::string cell;
        while (std::getline(s, cell, '\t')) cells.push_back(cell);
        if (!line.empty() && line.back() == '\t') cells.emplace_back();
        rows.push_back(cells);
    }
    return rows;
}

const std::vector<std::string>* rowOf(const std::vector<std::vector<std::string>>& rows, const char* id) {
    for (const auto& r : rows)
        if (r.size() > 2 && r[1] == id && r[2] != "42") return &r;
    return nullptr;
}

// The printed list after a load: the lock's flags, the values and the options.
TEST(HostileSettings, DumpCatalogueLoadsAFileBeforeItPrints) {
    TempDir dir("brevant-dumpload");
    ASSERT_TRUE(dir.ok());
    const std::string tool = "'" DUMP_CATALOGUE_PATH "'";
    const std::string locked = dir / "locked.bvp", out = dir / "out.tsv", err = dir / "err";
    std::ofstream(locked)
        << "[Brevant Configuration]\r\nPassword=hunter2\r\nPassword protection enabled=1\r\n"
        << "Operating mode=Expert\r\n";
    ASSERT_EQ(run(tool + " plugin --load '" + locked + "' > '" + out + "'"), 0);
    const auto rows = readRows(out);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0].back(), "options");
    EXPECT_EQ(rows[0][rows[0].size() - 2], "value");
    const auto* mode = rowOf(rows, "1545");
    const auto* bypass = rowOf(rows, "237");
    const auto* typed = rowOf(rows, "10717");
    const auto* password = rowOf(rows, "3003");
    ASSERT_TRUE(mode && bypass && typed && password);
    EXPECT_EQ(mode->back(), "Simple|Basic|Advanced|Expert|Extreme Tweaker");
    EXPECT_EQ((*mode)[mode->size() - 2], "Expert");
    EXPECT_NE((*bypass)[12].find("disabled"), std::string::npos);
    EXPECT_EQ((*typed)[12].find("disabled"), std::string::npos);
    EXPECT_EQ((*password)[13].rfind("pbkdf2-sha256$", 0), 0u);
    // The huge values: every row printed, numbers at their defaults.
    const std::string huge = dir / "huge.bvp";
    {
        WholeList w(Flavour::kPlugin);
        writeHostile(Hostile::kHugeValues, huge, *w.list);
    }
    ASSERT_EQ(run("timeout 20 " + tool + " plugin --load '" + huge + "' > '" + out + "'"), 0);
    const auto hugeRows = readRows(out);
    EXPECT_EQ(hugeRows.size(), rows.size());
    const auto* start = rowOf(hugeRows, "258");
    ASSERT_NE(start, nullptr);
    EXPECT_EQ((*start)[11], (*start)[13]);  // the default, printed as the value
    // A file that is not there, and --load without a file.
    EXPECT_EQ(run(tool + " console --load '" + (dir / "missing.bvp") + "' > /dev/null 2> '" + err + "'"), 1);
    EXPECT_EQ(run(tool + " --load > /dev/null 2> /dev/null"), 2);
    EXPECT_EQ(run(tool + " --load '" + locked + "' plugin > /dev/null 2> /dev/null"), 2);
}

}  // namespace
}  // namespace brevant::testing
