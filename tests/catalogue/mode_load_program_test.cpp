// dump_catalogue --load: the operating mode a settings file holds reaches
// the level-reached flags through the mode rules of one refresh, and a clip
// position of the old multiband compressor that came back into its range
// makes the element active again.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace brevant::testing {
namespace {

int run(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The flags column of the first row of `id` that is no copy.
std::string flagsOf(const std::string& tsv, const std::string& id) {
    std::ifstream in(tsv, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::stringstream s(line);
        std::string cell;
        while (std::getline(s, cell, '\t')) cells.push_back(cell);
        if (cells.size() > 12 && cells[1] == id && cells[2] != "42") return cells[12];
    }
    return "(missing)";
}

bool has(const std::string& flags, const std::string& flag) {
    return ("," + flags + ",").find("," + flag + ",") != std::string::npos;
}

TEST(ModeLoadProgram, TheLoadedModeAndClipPositionReachTheFlags) {
    struct Case {
        const char* name;
        const char* file;
        const char* id;
        const char* flag;
        bool expected;
    };
    const char* const simple = "[Brevant Configuration]\r\nOperating mode=Simple\r\n";
    const char* const expert = "[Brevant Configuration]\r\nOperating mode=Expert\r\n";
    const char* const clip =
        "[Multiband Compressor]\r\nEnabled=1\r\nClipping enabled=1\r\n"
        "Relative clip position - Band -1=25\r\nRelative clip position - Band -1=10\r\n";
    const char* const clipHigh =
        "[Multiband Compressor]\r\nEnabled=1\r\nClipping enabled=1\r\n"
        "Relative clip position - Band -1=25\r\n";
    const Case cases[] = {
        {"simple", simple, "9046", "not-reached", true},  {"simple", simple, "9047", "not-reached", true},
        {"simple", simple, "237", "not-reached", false},  {"expert", expert, "9046", "not-reached", false},
        {"expert", expert, "9047", "not-reached", false}, {"expert", expert, "10612", "not-reached", true},
        {"clip", clip, "65", "inactive", false},          {"cliphigh", clipHigh, "65", "inactive", true},
    };
    TempDir dir("brevant-modeload");
    ASSERT_TRUE(dir.ok());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.id);
        const std::string file = dir / (std::string(c.name) + ".bvp"),
                          out = dir / (std::string(c.name) + ".tsv");
        std::ofstream(file, std::ios::binary) << c.file;
        ASSERT_EQ(run("'" DUMP_CATALOGUE_PATH "' standalone --load '" + file + "' > '" + out + "'"), 0);
        const std::string flags = flagsOf(out, c.id);
        ASSERT_NE(flags, "(missing)");
        EXPECT_EQ(has(flags, c.flag), c.expected) << flags;
    }
}

}  // namespace
}  // namespace brevant::testing
