#include "ui/window/file_dialog.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "ui/paint/gui_state.h"
#include "ui/paint/primitives.h"
#include "ui/text/text.h"
#include "ui/window/settings_menus.h"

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
    const int32_t row = 18;
    const auto text = [&](const char* t, bool bold, int32_t x, int32_t y, int32_t bw, int32_t align) {
        (void)draw_text(gui, t, bold, x, y, bw, row, align, false, true);
    };
    fill_rect(gui, 0, 0, w, h, kBack);
    text(d.mode() == FileDialog::Mode::kOpen ? "Open settings file" : "Save settings file", true, 8, 6,
         w - 16, kAlignLeftNoWrap);
    text(d.folder().c_str(), false, 8, 6 + row, w - 16, kAlignLeftNoWrap);
    const int32_t listTop = 10 + 2 * row, listBottom = h - 4 * row - 10;
    fill_rect(gui, 8, listTop, w - 16, listBottom - listTop, kPanel);
    const int32_t rows = std::max(0, (listBottom - listTop) / row);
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
    const int32_t buttonY = h - row - 6;
    fill_rect(gui, w - 176, buttonY, 80, row, kButton);
    text("OK", true, w - 176, buttonY, 80, kAlignCentre);
    fill_rect(gui, w - 88, buttonY, 80, row, kButton);
    text("Cancel", true, w - 88, buttonY, 80, kAlignCentre);
    return shown;
}

}  // namespace brevant::ui
