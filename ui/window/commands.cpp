#include "ui/window/commands.h"

#include "params/enum_params.h"
#include "params/int_params.h"
#include "params/list_mutex.h"
#include "params/param_list.h"
#include "params/string_params.h"

namespace brevant::ui {

namespace {

constexpr int32_t kOperatingMode = 1545;
constexpr int32_t kExpertMode = 3;
constexpr int32_t kTweakerAnswer = 2830;
constexpr int32_t kTypedPassword = 10717;

void setSwitch(ParamList& list, int32_t id, bool on) {
    if (auto* p = dynamic_cast<PBool*>(list.find(id))) p->setValue(on);
}

}  // namespace

bool run_window_command(int32_t code, ParamList& list, CommandHost& host) {
    if (code == kCommandAsioControlPanel) {
        host.openAsioControlPanel();
        return true;
    }
    ListLock lock(list.listMutex());
    RegistryCore& core = list.registryCore();
    switch (code) {
        case kCommandAbout:
            host.showAbout(true);
            break;
        case kCommandSoundcardRestart:
            host.requestSoundcardRestart();
            break;
        case kCommandClearFirstMedian:
        case kCommandClearSecondMedian:
            host.clearCompressorHistories(code == kCommandClearFirstMedian ? 0 : 1);
            break;
        case kCommandCurrentCrossovers3:
        case kCommandDefaultCrossovers3:
            list.setDefaultCrossovers(code == kCommandDefaultCrossovers3, "Multiband Compressor 3");
            break;
        case kCommandCurrentCrossovers5:
        case kCommandDefaultCrossovers5:
            list.setDefaultCrossovers(code == kCommandDefaultCrossovers5, "Multiband Compressor 5");
            break;
        case kCommandCurrentCrossoversRavodud:
        case kCommandDefaultCrossoversRavodud:
            list.setDefaultCrossovers(code == kCommandDefaultCrossoversRavodud, "Ravodud Urudezor 2");
            break;
        case kCommandClose:
        case kCommandCloseRemember:
            host.setCloseWarningAnswer(code == kCommandCloseRemember);
            list.loadFromEngine(core);
            host.requestClose();
            break;
        case kCommandExportLanguage:
            (void)list.exportLanguage(host.languageFolder(), host.profileFolder(), "Export");
            break;
        case kCommandExpertMode:
            if (auto* p = dynamic_cast<PEnum*>(list.find(kOperatingMode))) p->setValue(kExpertMode);
            break;
        case kCommandTweakerAnswered:
            setSwitch(list, kTweakerAnswer, true);
            host.setExtremeTweakerAnswered();
            break;
        case kCommandDehummerRestart:
            host.restartDehummerAnalysis();
            break;
        case kCommandLogIn:
            (void)list.logIn(core);
            break;
        case kCommandLogOut: {
            const bool unlocked = list.configUnlocked();
            list.logOut(core);
            if (unlocked != list.configUnlocked()) {
                if (auto* typed = dynamic_cast<PString*>(list.find(kTypedPassword))) typed->setValue("");
            }
            break;
        }
        case kCommandSaveSettings:
            (void)host.saveInstanceSettings();
            break;
        default:
            return false;
    }
    list.relayout(core);
    return true;
}

}  // namespace brevant::ui
