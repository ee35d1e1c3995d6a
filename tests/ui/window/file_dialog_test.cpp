// The settings file dialog: what the folder list shows, the answers of OK
// in both modes, and the rows it paints.
#include "ui/window/file_dialog.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/gui/x11_window.h"
#include "tests/support/temp_dir.h"
#include "ui/paint/gui_state.h"

// g++ 12 sees an overlap in the ":" + number of the server's name that is not there.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#include "tests/support/xvfb.h"
#pragma GCC diagnostic pop

namespace brevant::ui {
namespace {

using testing::TempDir;
using Answer = FileDialog::Answer;
using Mode = FileDialog::Mode;

// Flattens the list into one string, so a single comparison checks names, kinds and order
// together. A folder gets a leading slash and each entry a trailing space: the folder "sub"
// followed by the file "c.bvp" reads "/sub c.bvp ".
std::string names(const FileDialog& d) {
    std::string out;
    for (const auto& e : d.entries()) out += (e.folder ? "/" : "") + e.name + " ";
    return out;
}

// The tree the tests read: two files that pass the filter (one in capitals), two that must not be
// listed, and one inside a subfolder.
struct Folder {
    Folder() {
        for (const char* f : {"a.bvp", "B.BVP", "notes.txt", ".hidden.bvp", "sub/c.bvp"}) {
            // An output stream does not create folders, so the parent comes first; for "sub/c.bvp"
            // this makes "sub", for the others the folder already exists.
            std::filesystem::create_directories(std::filesystem::path(dir / f).parent_path());
            std::ofstream(dir / f) << "[Common]\n";
        }
        std::filesystem::create_directories(dir / "d.bvp");  // a folder with the extension
    }
    // Declared below the constructor but initialized before its body runs, so the folder is there
    // when the files are written.
    TempDir dir{"file-dialog"};
};

TEST(FileDialog, TheListShowsFoldersThenTheFilesTheFilterPasses) {
    Folder f;
    // The trailing slash is deliberate: folder() must give the path without it.
    FileDialog d(Mode::kOpen, f.dir.path() + "/");
    EXPECT_EQ(d.folder(), f.dir.path());
    // The parent entry leads, then folders, then files. "B.BVP" precedes "a.bvp" because capitals
    // sort first in byte order, and it shows that the extension is matched without regard to case.
    EXPECT_EQ(names(d), "/.. /d.bvp /sub B.BVP a.bvp ");
    // Index 2 is "/sub". Picking a folder enters it at once and is not an answer, so the dialog
    // stays open.
    EXPECT_EQ(d.pick(2), Answer::kNone);
    EXPECT_EQ(d.folder(), f.dir / "sub");
    EXPECT_EQ(names(d), "/.. c.bvp ");
    // Picking a file only fills in the name; it takes ok() to choose it.
    EXPECT_EQ(d.pick(1), Answer::kNone);
    EXPECT_EQ(d.name(), "c.bvp");
    EXPECT_EQ(d.ok(), Answer::kChosen);
    EXPECT_EQ(d.path(), f.dir / "sub/c.bvp");
    d.pick(0);
    EXPECT_EQ(d.folder(), f.dir.path());
    // A start folder that does not exist falls back to the working directory of the process.
    EXPECT_EQ(FileDialog(Mode::kOpen, f.dir / "no such folder").folder(),
              std::filesystem::current_path().string());
}

TEST(FileDialog, OkAnswersByModeAndName) {
    Folder f;
    // Longer than the 255 bytes common Linux file systems allow for one name, so even looking the
    // file up fails; both modes must report that with a message and stay open.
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
        // A new dialog for each row, since a pending overwrite question or message must not reach
        // the next one.
        FileDialog d(c.mode, f.dir.path());
        d.setName(c.name);
        EXPECT_EQ(d.ok(), c.first) << c.name;
        // Checked between the two OKs: saving as "a" asks about a.bvp with a message first, and
        // only the second OK accepts it.
        EXPECT_EQ(!d.message().empty(), c.message) << c.name << ": " << d.message();
        EXPECT_EQ(d.ok(), c.second) << c.name;
        EXPECT_EQ(d.path(), c.path.empty() ? "" : f.dir / c.path) << c.name;
    }
    // A folder's name enters it, also one with the extension.
    FileDialog d(Mode::kSave, f.dir.path());
    // Save mode would otherwise ask about overwriting an existing name; a folder is entered
    // instead, with no question.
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
    // The result is the number of rows painted: the parent, d.bvp, sub, B.BVP and a.bvp make 5.
    EXPECT_EQ(paintFileDialog(gui, d, 0), 5);
    // The buffer holds one 32-bit pixel per element, 400 to a row; the mask drops the top byte so
    // that only the color is compared.
    const uint32_t* px = gui.frameBuffer();
    const auto at = [&](int x, int y) { return px[y * 400 + x] & 0xFFFFFF; };
    // Rows of 18 pixels from y 46: the fifth is the selected one.
    EXPECT_EQ(at(9, 46 + 4 * 18 + 1), 0x305080u);
    EXPECT_EQ(at(9, 46 + 3 * 18 + 1), 0x101820u);
    EXPECT_EQ(at(12, 46 + 1 * 18 + 9), 0xFFD080u);  // the mark of the folder d.bvp
    // With entry 3 as the first row only entries 3 and 4 are left to paint.
    EXPECT_EQ(paintFileDialog(gui, d, 3), 2);
    GuiState small;
    ASSERT_TRUE(small.resize(200, 100));
    // A window of 200 x 100 gets no row at all, and painting it must still return normally.
    EXPECT_EQ(paintFileDialog(small, d, 0), 0);
}

TEST(FileDialog, HitsMeetTheRowsAndButtonsPainted) {
    Folder f;
    FileDialog d(Mode::kOpen, f.dir.path());
    // Shared by all rows on purpose: the third row expects -1 after the second left 4, so a miss
    // must clear the old index.
    int32_t entry = -1;
    const struct {
        int32_t first, x, y;
        FileDialogHit hit;
        int32_t entry;
    } cases[] = {
        {0, 20, 46, FileDialogHit::kEntry, 0},
        {0, 20, 46 + 4 * 18 + 17, FileDialogHit::kEntry, 4},
        {0, 20, 46 + 5 * 18, FileDialogHit::kNone, -1},
        {3, 20, 46 + 18, FileDialogHit::kEntry, 4},
        {0, 400 - 176, 300 - 24, FileDialogHit::kOk, -1},
        {0, 400 - 9, 300 - 7, FileDialogHit::kCancel, -1},
        {0, 4, 50, FileDialogHit::kNone, -1},
    };
    // The y values probe the edges: 46 is the first pixel of row 0, 46 + 4 * 18 + 17 = 135 the
    // last of row 4, and 136 is already below the list. With first = 3 the second row down is
    // entry 4.
    for (const auto& c : cases) {
        EXPECT_EQ(fileDialogHit(d, 400, 300, c.first, c.x, c.y, entry), c.hit) << c.x << "," << c.y;
        EXPECT_EQ(entry, c.entry) << c.x << "," << c.y;
    }
}

// A shell line of xdotool commands on the display; its PID.
pid_t script(const std::string& display, const std::string& commands) {
    std::vector<std::string> args = {"sh", "-c", commands};
    std::vector<char*> argv;
    // The pointers refer into the strings of args, which is complete by now; adding to it later
    // could move them.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // This replaces the whole environment, so the commands reach the display of the test and not
    // the one the test was started from.
    std::vector<std::string> env = {"DISPLAY=" + display, "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    // The call returns an error number rather than setting errno; a failure becomes PID 0, which
    // the caller rejects.
    if (::posix_spawnp(&pid, "sh", nullptr, nullptr, argv.data(), envp.data()) != 0) return 0;
    return pid;
}

TEST(FileDialog, RunsInAWindowOfItsOwn) {
    if (std::system("command -v xdotool > /dev/null") != 0) GTEST_SKIP() << "no xdotool";
    brevant::testing::Xvfb xvfb("640x480x24");
    if (!xvfb.ok()) GTEST_SKIP() << "no Xvfb";
    std::string error;
    auto connection = gui::X11Connection::open(xvfb.display().c_str(), error);
    ASSERT_NE(connection, nullptr) << error;
    Folder f;
    // Keys go to the focused window: the dialog's once it shows.
    const std::string shown = "xdotool search --sync --onlyvisible --name 'settings file'";
    // Polls the focus up to 100 times with 0.05 s between, about 5 s, then goes on even if the
    // focus never came.
    const std::string find =
        "w=$(" + shown +
        "); for i in $(seq 100); do [ \"$(xdotool getwindowfocus)\" = \"$w\" ] && break; "
        "sleep 0.05; done; xdotool ";
    const std::string key = " && xdotool key ";
    const struct {
        Mode mode;
        std::string keys;
        bool chosen;
        std::string path;
    } cases[] = {
        {Mode::kOpen, find + "type a" + key + "Return", true, "a.bvp"},
        {Mode::kSave, find + "type New" + key + "Return", true, "New.bvp"},
        {Mode::kSave, find + "type a" + key + "Return && sleep 0.2" + key + "Return", true, "a.bvp"},
        {Mode::kOpen, find + "key Escape", false, ""},
        // The Cancel button of the 480 x 360 window.
        {Mode::kOpen, shown + " mousemove --window %1 430 345 click 1", false, ""},
        {Mode::kOpen, find + "type x" + key + "BackSpace && xdotool type a" + key + "Return", true, "a.bvp"},
    };
    for (const auto& c : cases) {
        // Started first because runFileDialog does not return until the dialog is answered; the
        // script itself waits for the window to show.
        const pid_t pid = script(xvfb.display(), c.keys);
        ASSERT_GT(pid, 0);
        std::string path;
        EXPECT_EQ(runFileDialog(*connection, c.mode, f.dir.path(), path, 10000), c.chosen) << c.keys;
        EXPECT_EQ(path, c.path.empty() ? "" : f.dir / c.path) << c.keys;
        int status = 0;
        ::waitpid(pid, &status, 0);
        // The steps are joined so that a failing one fails the shell. Without this check a
        // cancelled row could pass although no key was ever sent.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.keys;
    }
}

}  // namespace
}  // namespace brevant::ui
