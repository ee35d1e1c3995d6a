#include "ui/window/file_dialog.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>

#include "platform/gui/x11_window.h"
#include "ui/paint/gui_state.h"
#include "ui/paint/primitives.h"
#include "ui/skin/skin_store.h"
#include "ui/text/text.h"
#include "ui/window/settings_menus.h"

// Xlib for the input focus alone, after our headers (its macros).
#include <X11/Xlib.h>

namespace brevant::ui {

namespace {

bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isFile(const std::string& path, bool& exists) {
    struct stat st {};
    exists = ::stat(path.c_str(), &st) == 0;
    return exists && S_ISREG(st.st_mode);
}

std::string parentOf(const std::string& folder) {
    const size_t slash = folder.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return folder.substr(0, slash);
}

std::string join(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

constexpr int32_t kRow = 18;
constexpr int32_t kWidth = 480, kHeight = 360;

struct Layout {
    int32_t listTop, listBottom, rows, buttonY, okX, cancelX;
};
Layout layoutOf(int32_t w, int32_t h) {
    Layout l{};
    l.listTop = 10 + 2 * kRow;
    l.listBottom = h - 4 * kRow - 10;
    l.rows = std::max(0, (l.listBottom - l.listTop) / kRow);
    l.buttonY = h - kRow - 6;
    l.okX = w - 176;
    l.cancelX = w - 88;
    return l;
}

}  // namespace

FileDialog::FileDialog(Mode mode, const std::string& folder) : mode_(mode) {
    if (isFolder(folder)) {
        enter(folder);
    } else {
        char here[4096];
        enter(::getcwd(here, sizeof here) != nullptr ? here : "/");
    }
}

bool FileDialog::passes(const std::string& name) {
    const std::string ext = kSettingsExtension;
    if (name.size() <= ext.size()) return false;
    for (size_t i = 0; i < ext.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(name[name.size() - ext.size() + i])) != ext[i])
            return false;
    return true;
}

void FileDialog::enter(const std::string& folder) {
    std::string f = folder;
    while (f.size() > 1 && f.back() == '/') f.pop_back();
    DIR* dir = ::opendir(f.c_str());
    if (dir == nullptr) {
        message_ = "The folder " + f + " cannot be read";
        return;
    }
    folder_ = f;
    entries_.clear();
    std::vector<Entry> folders, files;
    while (const dirent* e = ::readdir(dir)) {
        const std::string n = e->d_name;
        if (n == "." || n == ".." || n.empty() || n[0] == '.') continue;
        const std::string full = join(folder_, n);
        if (isFolder(full)) {
            folders.push_back({n, true});
        } else if (passes(n)) {
            files.push_back({n, false});
        }
    }
    ::closedir(dir);
    const auto byName = [](const Entry& a, const Entry& b) { return a.name < b.name; };
    std::sort(folders.begin(), folders.end(), byName);
    std::sort(files.begin(), files.end(), byName);
    if (folder_ != "/") entries_.push_back({"..", true});
    entries_.insert(entries_.end(), folders.begin(), folders.end());
    entries_.insert(entries_.end(), files.begin(), files.end());
    selected_ = -1;
    message_.clear();
    confirming_.clear();
}

void FileDialog::setName(const std::string& name) {
    name_ = name;
    confirming_.clear();
    message_.clear();
}

FileDialog::Answer FileDialog::pick(int32_t i) {
    if (i < 0 || i >= int32_t(entries_.size())) return Answer::kNone;
    const Entry e = entries_[size_t(i)];
    if (e.folder) {
        enter(e.name == ".." ? parentOf(folder_) : join(folder_, e.name));
        return Answer::kNone;
    }
    selected_ = i;
    setName(e.name);
    return Answer::kNone;
}

FileDialog::Answer FileDialog::ok() {
    if (name_.empty()) return Answer::kNone;
    std::string full = name_[0] == '/' ? name_ : join(folder_, name_);
    if (isFolder(full)) {
        enter(full);
        name_.clear();
        return Answer::kNone;
    }
    const size_t slash = full.find_last_of('/');
    if (full.find('.', slash + 1) == std::string::npos) full += kSettingsExtension;
    if (full.size() > kSettingsPathMax) {
        message_ = "The path is longer than 255 characters; choose a shorter one";
        return Answer::kNone;
    }
    bool exists = false;
    const bool file = isFile(full, exists);
    if (exists && !file) {
        message_ = full + " is not a file";
        return Answer::kNone;
    }
    if (mode_ == Mode::kOpen && !file) {
        message_ = full + " was not found";
        return Answer::kNone;
    }
    if (mode_ == Mode::kSave && file && confirming_ != full) {
        confirming_ = full;
        message_ = full + " exists: OK replaces it";
        return Answer::kConfirmOverwrite;
    }
    path_ = full;
    return Answer::kChosen;
}

int32_t paintFileDialog(GuiState& gui, const FileDialog& d, int32_t first) {
    const int32_t w = gui.width(), h = gui.height();
    if (w < 320 || h < 240) return 0;
    constexpr uint32_t kBack = 0x202838, kPanel = 0x101820, kFolder = 0xFFD080, kSelected = 0x305080,
                       kButton = 0x405878, kWarn = 0xFFC040;
    using Entry = FileDialog::Entry;
    const int32_t row = kRow;
    const Layout l = layoutOf(w, h);
    const auto text = [&](const char* t, bool bold, int32_t x, int32_t y, int32_t bw, int32_t align) {
        (void)draw_text(gui, t, bold, x, y, bw, row, align, false, true);
    };
    fill_rect(gui, 0, 0, w, h, kBack);
    text(d.mode() == FileDialog::Mode::kOpen ? "Open settings file" : "Save settings file", true, 8, 6,
         w - 16, kAlignLeftNoWrap);
    text(d.folder().c_str(), false, 8, 6 + row, w - 16, kAlignLeftNoWrap);
    const int32_t listTop = l.listTop, listBottom = l.listBottom;
    fill_rect(gui, 8, listTop, w - 16, listBottom - listTop, kPanel);
    const int32_t rows = l.rows;
    const auto& entries = d.entries();
    int32_t shown = 0;
    for (int32_t i = std::max(0, first); i < int32_t(entries.size()) && shown < rows; ++i, ++shown) {
        const int32_t y = listTop + shown * row;
        if (i == d.selected()) fill_rect(gui, 8, y, w - 16, row, kSelected);
        const Entry& e = entries[size_t(i)];
        if (e.folder) fill_rect(gui, 10, y + 5, 6, row - 10, kFolder);
        text(e.name.c_str(), false, 20, y, w - 32, kAlignLeftNoWrap);
    }
    const int32_t fieldY = listBottom + 4;
    fill_rect(gui, 8, fieldY, w - 16, row, kPanel);
    text(d.name().c_str(), false, 12, fieldY, w - 24, kAlignLeftNoWrap);
    text(FileDialog::kFilterText, false, 8, fieldY + row + 2, w - 16, kAlignLeftNoWrap);
    if (!d.message().empty()) {
        fill_rect(gui, 8, fieldY + 2 * row + 2, 4, row, kWarn);
        text(d.message().c_str(), false, 16, fieldY + 2 * row + 2, w - 24, kAlignLeftNoWrap);
    }
    const int32_t buttonY = l.buttonY;
    fill_rect(gui, l.okX, buttonY, 80, row, kButton);
    text("OK", true, l.okX, buttonY, 80, kAlignCentre);
    fill_rect(gui, l.cancelX, buttonY, 80, row, kButton);
    text("Cancel", true, l.cancelX, buttonY, 80, kAlignCentre);
    return shown;
}

FileDialogHit fileDialogHit(const FileDialog& d, int32_t w, int32_t h, int32_t first, int32_t x, int32_t y,
                            int32_t& entry) {
    entry = -1;
    if (w < 320 || h < 240) return FileDialogHit::kNone;
    const Layout l = layoutOf(w, h);
    if (y >= l.buttonY && y < l.buttonY + kRow) {
        if (x >= l.okX && x < l.okX + 80) return FileDialogHit::kOk;
        if (x >= l.cancelX && x < l.cancelX + 80) return FileDialogHit::kCancel;
    }
    if (x >= 8 && x < w - 8 && y >= l.listTop && y < l.listTop + l.rows * kRow) {
        const int32_t i = std::max(0, first) + (y - l.listTop) / kRow;
        if (i < int32_t(d.entries().size())) {
            entry = i;
            return FileDialogHit::kEntry;
        }
    }
    return FileDialogHit::kNone;
}

namespace {

constexpr unsigned long kKeyReturn = 0xFF0D, kKeyEnter = 0xFF8D, kKeyEscape = 0xFF1B, kKeyBackSpace = 0xFF08;
constexpr uint32_t kShiftMask = 1;

struct DialogRun {
    FileDialog dialog;
    unsigned long window = 0;
    int32_t first = 0;
    bool done = false, chosen = false, dirty = true, exposed = false, focused = false;

    void answer(FileDialog::Answer a) {
        if (a == FileDialog::Answer::kChosen) done = chosen = true;
        if (a == FileDialog::Answer::kCancelled) done = true;
        dirty = true;
    }
    void key(const gui::WindowEvent& e) {
        if (e.keysym == kKeyReturn || e.keysym == kKeyEnter) return answer(dialog.ok());
        if (e.keysym == kKeyEscape) return answer(dialog.cancel());
        std::string name = dialog.name();
        if (e.keysym == kKeyBackSpace) {
            if (!name.empty()) name.pop_back();
        } else if (e.keysym >= 0x20 && e.keysym <= 0x7E) {
            char c = char(e.keysym);
            if ((e.state & kShiftMask) != 0 && c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
            name += c;
        } else {
            return;
        }
        dialog.setName(name);
        dirty = true;
    }
    void press(const gui::WindowEvent& e) {
        const int32_t rows = layoutOf(kWidth, kHeight).rows;
        if (e.button == 4 || e.button == 5) {
            const int32_t most = std::max(0, int32_t(dialog.entries().size()) - rows);
            first = std::clamp(first + (e.button == 4 ? -3 : 3), 0, most);
            dirty = true;
            return;
        }
        if (e.button != 1) return;
        int32_t entry = -1;
        switch (fileDialogHit(dialog, kWidth, kHeight, first, e.x, e.y, entry)) {
            case FileDialogHit::kEntry: {
                const std::string before = dialog.folder();
                answer(dialog.pick(entry));
                if (dialog.folder() != before) first = 0;
                break;
            }
            case FileDialogHit::kOk:
                answer(dialog.ok());
                break;
            case FileDialogHit::kCancel:
                answer(dialog.cancel());
                break;
            case FileDialogHit::kNone:
                break;
        }
    }
    static void onEvent(const gui::WindowEvent& e, void* context) {
        auto& r = *static_cast<DialogRun*>(context);
        if (e.window != r.window) return;
        using Kind = gui::WindowEvent::Kind;
        if (e.kind == Kind::expose) {
            r.dirty = true;
            r.exposed = true;
        }
        if (e.kind == Kind::keyPress) r.key(e);
        if (e.kind == Kind::buttonPress) r.press(e);
        if (e.kind == Kind::closeRequest || e.kind == Kind::destroyed) r.done = true;
    }
};

}  // namespace

bool runFileDialog(gui::X11Connection& connection, FileDialog::Mode mode, const std::string& folder,
                   std::string& path, int timeoutMs) {
    std::string error;
    auto window = gui::X11Window::createTopLevel(
        connection, kWidth, kHeight,
        mode == FileDialog::Mode::kOpen ? "Open settings file" : "Save settings file", error);
    if (!window) return false;
    uint32_t* pixels = window->frameMemory(kWidth, kHeight, error);
    if (pixels == nullptr) return false;
    const auto gui = std::make_unique<GuiState>();
    load_skin_images(*gui, 0);
    gui->attach(pixels, kWidth, kHeight);
    DialogRun run{FileDialog(mode, folder)};
    run.window = window->id();
    window->map();
    const auto start = std::chrono::steady_clock::now();
    while (!run.done) {
        if (run.dirty) {
            paintFileDialog(*gui, run.dialog, run.first);
            window->putRows(pixels, 0, kWidth, kHeight);
            window->endCopy();
            connection.flush();
            run.dirty = false;
        }
        if (connection.dispatch(100, &DialogRun::onEvent, &run) < 0) break;
        if (run.exposed && !run.focused) {
            // Shown: the keys come here (a modal dialog).
            XSetInputFocus(static_cast<Display*>(connection.display()), run.window, RevertToParent,
                           CurrentTime);
            run.focused = true;
        }
        if (timeoutMs >= 0 && std::chrono::steady_clock::now() - start > std::chrono::milliseconds(timeoutMs))
            break;
    }
    gui->attach(nullptr, 0, 0);
    window.reset();
    connection.flush();
    if (!run.chosen) return false;
    path = run.dialog.path();
    return true;
}

}  // namespace brevant::ui
