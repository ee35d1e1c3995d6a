// The main window's messages over an application instance: the commands'
// effects on the engine, the window's placement and minimum size, the save
// on close and the window thread's CPU placement.
#pragma once

#include <memory>
#include <string>

#include "app/autostart.h"
#include "app/engine_view_impl.h"
#include "core/applied_checks.h"
#include "platform/gui/x11_clipboard.h"
#include "platform/threads/affinity.h"
#include "ui/window/messages.h"
#include "ui/window/poll.h"
#include "ui/window/tray.h"

namespace brevant {

class FlavourSteps;

namespace ui {
class InstanceWindows;
}

class InstanceMessages final : public ui::MessageHost {
public:
    InstanceMessages(AppInstance& app, FlavourSteps& steps, ui::InstanceWindows& windows,
                     ui::FrameState& frame);

    ui::MainWindowMessages& messages() { return messages_; }

    // ui::CommandHost
    void showAbout(bool show) override;
    void requestSoundcardRestart() override;
    void openAsioControlPanel() override;
    void pollSettingsFile() override;
    void clearCompressorHistories(int32_t which) override;
    void setCloseWarningAnswer(bool remember) override;
    void requestClose() override;
    const char* languageFolder() override;
    const char* profileFolder() override;
    void setExtremeTweakerAnswered() override;
    void restartDehummerAnalysis() override;
    bool saveInstanceSettings() override;

    // ui::MessageHost
    void placeThread() override;
    bool guiReady() override;
    bool windowShown() override;
    void wakeDisplay(bool force) override;
    bool windowPlacement(int32_t& x, int32_t& y, int32_t& w, int32_t& h, bool& maximized) override;
    void setMinimumSize(int32_t width, int32_t height) override;
    bool takeCommand(int32_t& code) override;
    void engineChecks(ui::EngineChecks& checks) override;
    bool windowModeBusy() override { return resizing_ || fullScreen_; }
    void applyWindowModes() override;
    void commit(ParamList& list) override;
    void afterCommit() override;
    bool clipboardText(std::string& out) override;
    void setClipboardText(const char* text, size_t length) override;
    void onSelectionEvent(const gui::WindowEvent& event) override;
    void repaintAbout() override;
    void syncHost() override;
    void closedToTray() override;
    bool otherWindowEvent(const gui::WindowEvent& event) override;

    // Window thread (or with the window lock): the icon docked in the
    // system tray in the main window's place (none without a tray), and
    // removed.
    void dockTrayIcon();
    void removeTrayIcon();
    bool trayIconShown() const { return tray_ && tray_->shown(); }
    unsigned long trayIconWindow() const { return tray_ ? tray_->window() : 0; }

private:
    AppInstance& app_;
    ui::PolledSettingsFile polled_;
    AutostartKeeper autostart_;
    FlavourSteps& steps_;
    ui::InstanceWindows& windows_;
    AppEngineView view_;
    ui::MainWindowMessages messages_;
    gui::X11Clipboard* clipboard();

    PlacementSite site_;
    std::unique_ptr<gui::X11Clipboard> clipboard_;
    std::unique_ptr<ui::TrayIcon> tray_;
    // The tray's picture and tooltip from the settings.
    void trayPicture(ui::TrayPixels& px, std::string& tooltip);
    void restoreFromTray();
    void toggleBypass();
    unsigned long clipboardWindow_ = 0;
    bool fullScreen_ = false, fullHeight_ = false, resizing_ = false;
    int32_t normal_[4] = {0, 0, 0, 0};
    char soundcardTexts_[ui::EngineChecks::kSlots][128] = {};
    AppliedChecks applied_;  // the last copy of the engine's
    std::string profile_, languages_;
};

}  // namespace brevant
