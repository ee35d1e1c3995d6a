// The settings file dialog: what the folder list shows, the answers of OK
// in both modes, and the rows it paints.
#include "ui/window/file_dialog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/temp_dir.h"
#include "ui/paint/gui_state.h"

namespace brevant::ui {
namespace {

using testing::TempDir;
using Answer = FileDialog::Answer;
using Mode = FileDialog::Mode;

std::string names(const FileDialog& d) {
    std::string out;
    for (const auto& e : d.entries()) out += (e.folder ? "/" : "") + e.name + " ";
    return out;
}

struct Folder {
    Folder() {
        for (const char* f : {"a.bvp", "B.BVP", "notes.txt", ".hidden.bvp", "sub/c.bvp"}) {
            std::filesystem::create_directories(std::filesystem::path(dir / f).parent_path());
            std::ofstream(dir / f) << "[Common]\n";
        }
        std::filesystem::create_directories(dir / "d.bvp");  // a folder with the extension
    }
    TempDir dir{"file-dialog"};
};

TEST(FileDialog, TheListShowsFoldersThenTheFilesTheFilterPasses) {
    Folder f;
    FileDialog d(Mode::kOpen, f.dir.path() + "/");
    EXPECT_EQ(d.folder(), f.dir.path());
    EXPECT_EQ(names(d), "/.. /d.bvp /sub B.BVP a.bvp ");
    EXPECT_EQ(d.pick(2), Answer::kNone);
    EXPECT_EQ(d.folder(), f.dir / "sub");
    EXPECT_EQ(names(d), "/.. c.bvp ");
    EXPECT_EQ(d.pick(1), Answer::kNone);
    EXPECT_EQ(d.name(), "c.bvp");
    EXPECT_EQ(d.ok(), Answer::kChosen);
    EXPECT_EQ(d.path(), f.dir / "sub/c.bvp");
    d.pick(0);
    EXPECT_EQ(d.folder(), f.dir.path());
    EXPECT_EQ(FileDialog(Mode::kOpen, f.dir / "no such folder").folder(),
              std::filesystem::current_path().string());
}

TEST(FileDialog, OkAnswersByModeAndName) {
    Folder f;
    const std::string tooLong = std::string(300, 'x');
    const struct {
        Mode mode;
        std::string name;
        Answer first, second;  // OK once, then again
        std::string path;      // chosen, relative to the folder
        bool message;
    } cases[] = {
        {Mode::kOpen, "a", Answer::kChosen, Answer::kChosen, "a.bvp", false},
        {Mode::kOpen, "a.bvp", Answer::kChosen, Answer::kChosen, "a.bvp", false},
        {Mode::kOpen, "missing", Answer::kNone, Answer::kNone, "", true},
        {Mode::kOpen, tooLong, Answer::kNone, Answer::kNone, "", true},
        {Mode::kOpen, "", Answer::kNone, Answer::kNone, "", false},
        {Mode::kSave, "new", Answer::kChosen, Answer::kChosen, "new.bvp", false},
        {Mode::kSave, "a", Answer::kConfirmOverwrite, Answer::kChosen, "a.bvp", true},
        {Mode::kSave, "sub/c", Answer::kConfirmOverwrite, Answer::kChosen, "sub/c.bvp", true},
        {Mode::kSave, tooLong, Answer::kNone, Answer::kNone, "", true},
    };
    for (const auto& c : cases) {
        FileDialog d(c.mode, f.dir.path());
        d.setName(c.name);
        EXPECT_EQ(d.ok(), c.first) << c.name;
        EXPECT_EQ(!d.message().empty(), c.message) << c.name << ": " << d.message();
        EXPECT_EQ(d.ok(), c.second) << c.name;
        EXPECT_EQ(d.path(), c.path.empty() ? "" : f.dir / c.path) << c.name;
    }
    // A folder's name enters it, also one with the extension.
    FileDialog d(Mode::kSave, f.dir.path());
    d.setName("d.bvp");
    EXPECT_EQ(d.ok(), Answer::kNone);
    EXPECT_EQ(d.folder(), f.dir / "d.bvp");
    EXPECT_EQ(d.cancel(), Answer::kCancelled);
}

TEST(FileDialog, PaintsARowAnEntryTheSelectionMarked) {
    Folder f;
    FileDialog d(Mode::kOpen, f.dir.path());
    d.pick(4);  // a.bvp
    GuiState gui;
    ASSERT_TRUE(gui.resize(400, 300));
    EXPECT_EQ(paintFileDialog(gui, d, 0), 5);
    const uint32_t* px = gui.frameBuffer();
    const auto at = [&](int x, int y) { return px[y * 400 + x] & 0xFFFFFF; };
    // Rows of 18 pixels from y 46: the fifth is the selected one.
    EXPECT_EQ(at(9, 46 + 4 * 18 + 1), 0x305080u);
    EXPECT_EQ(at(9, 46 + 3 * 18 + 1), 0x101820u);
    EXPECT_EQ(at(12, 46 + 1 * 18 + 9), 0xFFD080u);  // the mark of the folder d.bvp
    EXPECT_EQ(paintFileDialog(gui, d, 3), 2);
    GuiState small;
    ASSERT_TRUE(small.resize(200, 100));
    EXPECT_EQ(paintFileDialog(small, d, 0), 0);
}

}  // namespace
}  // namespace brevant::ui
