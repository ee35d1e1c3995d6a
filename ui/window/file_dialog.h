// The open and save dialog of the settings files: a folder list, a name
// field, the filter "Velmor Brevant Settings files (*.bvp)|*.bvp", OK and
// Cancel, drawn by the program itself.  This is its state and its answers;
// paintFileDialog draws it into a frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brevant::gui {
class X11Connection;
}

namespace brevant::ui {

class GuiState;

class FileDialog {
public:
    enum class Mode { kOpen, kSave };
    enum class Answer {
        kNone,              // the dialog stays (a folder entered, a message shown)
        kChosen,            // path() holds the file
        kConfirmOverwrite,  // save: the file exists; OK again replaces it
        kCancelled,
    };
    struct Entry {
        std::string name;
        bool folder = false;
    };

    // Starts in `folder` (the current folder when it cannot be read).
    FileDialog(Mode mode, const std::string& folder);

    Mode mode() const { return mode_; }
    const std::string& folder() const { return folder_; }
    // "..", the sub-folders, then the files the filter passes, each by name.
    const std::vector<Entry>& entries() const { return entries_; }
    const std::string& name() const { return name_; }
    const std::string& message() const { return message_; }
    const std::string& path() const { return path_; }
    int32_t selected() const { return selected_; }

    void setName(const std::string& name);
    // A click on entry i: a folder is entered, a file's name goes to the field.
    Answer pick(int32_t i);
    // OK: the name field resolved against the folder (".bvp" added when the
    // name has no extension); a folder is entered; a path over 255
    // characters, a missing file to open or a name that is no file are
    // refused with a message.
    Answer ok();
    Answer cancel() { return Answer::kCancelled; }

    // The filter's pattern passes the name (case-insensitive).
    static bool passes(const std::string& name);
    static constexpr const char* kFilterText = "Velmor Brevant Settings files (*.bvp)";

private:
    void enter(const std::string& folder);

    Mode mode_;
    std::string folder_;
    std::vector<Entry> entries_;
    std::string name_;
    std::string message_;
    std::string path_;
    std::string confirming_;
    int32_t selected_ = -1;
};

// The dialog in a frame of the GuiState (at least 320 x 240): title, folder,
// the entries from `first`, the name field, the filter, the message, OK and
// Cancel.  Returns the rows of entries shown.
int32_t paintFileDialog(GuiState& gui, const FileDialog& dialog, int32_t first);

// What a press at (x, y) of a dialog of width x height meets: an entry
// (its index in `entry`, from `first`), OK, Cancel or nothing.
enum class FileDialogHit { kNone, kEntry, kOk, kCancel };
FileDialogHit fileDialogHit(const FileDialog& dialog, int32_t width, int32_t height, int32_t first, int32_t x,
                            int32_t y, int32_t& entry);

// The dialog in a window of its own on `connection`, until OK chooses a
// file (true, the path in `path`), Cancel, Escape or the window's close
// (false).  Keys: printable characters edit the name, BackSpace erases,
// Return is OK; the wheel scrolls the list.  Runs the connection's events
// itself (those of other windows are left unhandled); a negative timeout
// waits without end, else the dialog is cancelled after timeoutMs.
bool runFileDialog(gui::X11Connection& connection, FileDialog::Mode mode, const std::string& folder,
                   std::string& path, int timeoutMs = -1);

}  // namespace brevant::ui
