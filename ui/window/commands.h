// The pending commands of the main window: the codes that element actions,
// warning answers and the web remote queue, executed on the window thread
// with the list mutex held, each followed by a relayout.
#pragma once

#include <cstdint>

namespace brevant {
class ParamList;
}

namespace brevant::ui {

// What the commands change outside the parameter list.
class CommandHost {
public:
    virtual ~CommandHost() = default;
    // The About window shown (the main window disabled) or hidden.
    virtual void showAbout(bool /*show*/) {}
    // The engine restarts its sound cards.
    virtual void requestSoundcardRestart() {}
    // The compressor histories of the first (0) or second (1) Multiband3.
    virtual void clearCompressorHistories(int32_t /*which*/) {}
    // The engine's copy of "Don't show warning on close", and the close request.
    virtual void setCloseWarningAnswer(bool /*remember*/) {}
    virtual void requestClose() {}
    // The engine's language folder ("" none) and the user-profile folder.
    virtual const char* languageFolder() { return ""; }
    virtual const char* profileFolder() { return ""; }
    // The mode pass asks no more about Extreme Tweaker mode.
    virtual void setExtremeTweakerAnswered() {}
    // The dehummer's analysis starts again.
    virtual void restartDehummerAnalysis() {}
    // The low-latency driver's control panel (its message when it has none).
    virtual void openAsioControlPanel() {}
    // The instance's settings saved to its file, when it loaded them at
    // start; false (the message stored) when that failed.
    virtual bool saveInstanceSettings() { return true; }
};

// Command codes.
inline constexpr int32_t kCommandAbout = 1;
inline constexpr int32_t kCommandAsioControlPanel = 5;
inline constexpr int32_t kCommandSoundcardRestart = 6;
inline constexpr int32_t kCommandClearFirstMedian = 7;
inline constexpr int32_t kCommandCurrentCrossovers3 = 8;
inline constexpr int32_t kCommandDefaultCrossovers3 = 9;
inline constexpr int32_t kCommandCurrentCrossoversRavodud = 12;
inline constexpr int32_t kCommandDefaultCrossoversRavodud = 13;
inline constexpr int32_t kCommandClose = 14;
inline constexpr int32_t kCommandCloseRemember = 15;
inline constexpr int32_t kCommandExportLanguage = 16;
inline constexpr int32_t kCommandExpertMode = 20;
inline constexpr int32_t kCommandTweakerAnswered = 21;
inline constexpr int32_t kCommandDehummerRestart = 22;
inline constexpr int32_t kCommandLogIn = 23;
inline constexpr int32_t kCommandLogOut = 24;
inline constexpr int32_t kCommandCurrentCrossovers5 = 25;
inline constexpr int32_t kCommandDefaultCrossovers5 = 26;
inline constexpr int32_t kCommandClearSecondMedian = 27;
inline constexpr int32_t kCommandSaveSettings = 28;

// Executes `code` (others do nothing), then the relayout (the control
// panel needs none and runs without the list mutex).  True when the code
// was one of the window's.
bool run_window_command(int32_t code, ParamList& list, CommandHost& host);

}  // namespace brevant::ui
