/*
 * Builds and carries out the Reset, Load and Save menus. openActionList() fills a list's table
 * through buildSectionMenu() when its header is pressed; each entry carries a scope number as its
 * value, which pickActionOption() reads back on release and passes to the reset, import or export.
 * Import checks the chosen file against the scope before it resets anything, and both file actions
 * put the path into the recent list before the preset chooser is refreshed.
 */
#include "ui/window/settings_menus.h"

#include <memory>

#include "params/param_list.h"
#include "params/settings_map.h"
#include "presets/preset_menu.h"
#include "presets/preset_selector.h"

namespace brevant::ui {

namespace {

// Maps a range of pages to a menu text and the scope the entry acts on. Page 10198 lies in 10196
// to 10202, so it offers DECLIPPER SETTINGS with scope 10194.
struct PageEntry {
    int32_t first, last;  // the pages shown, both included
    const char* text;
    int32_t scope;
};

// First match wins.  Page 10699 is the Dehummer's.
constexpr PageEntry kPageEntries[] = {
    {10178, 10178, "ALL CONFIGURATION SETTINGS", 10178},
    {10177, 10177, "ALL AUDIO REPAIR SETTINGS", 10177},
    {10707, 10707, "ALL AUDIO PROCESSING SETTINGS", 10707},
    {10699, 10699, "DEHUMMER SETTINGS", 10699},
    {10194, 10194, "DECLIPPER SETTINGS", 10194},
    {10196, 10202, "DECLIPPER SETTINGS", 10194},
    {10642, 10642, "DELOSSIFIER SETTINGS", 10642},
    {10206, 10206, "NOISE GATE SETTINGS", 10206},
    {10208, 10209, "FM HISS SETTINGS", 10208},
    {10555, 10555, "RAVODUD URUDEZOR SETTINGS", 10555},
    {10563, 10563, "RAVODUD URUDEZOR SETTINGS", 10555},
    {10567, 10567, "RAVODUD URUDEZOR SETTINGS", 10555},
    {10570, 10572, "RAVODUD URUDEZOR SETTINGS", 10555},
    {10598, 10598, "RAVODUD URUDEZOR SETTINGS", 10555},
    {10212, 10215, "AGC SETTINGS", 10212},
    {10217, 10217, "AGC SETTINGS", 10212},
    {10452, 10452, "AGC SETTINGS", 10212},
    {10459, 10459, "AGC SETTINGS", 10212},
    {10479, 10479, "AGC SETTINGS", 10212},
    {10219, 10219, "AZIMUTH SETTINGS", 10219},
    {10221, 10221, "STEREO BOOST SETTINGS", 10221},
    {10222, 10222, "STEREO IMAGE SETTINGS", 10222},
    {10670, 10670, "RUR STEREO SETTINGS", 10670},
    {10218, 10218, "ALL STEREO SETTINGS", 10218},
    {10480, 10480, "EQUALIZER SETTINGS", 10480},
    {10461, 10461, "MULTIBAND SETTINGS", 10461},
    {10474, 10474, "MULTIBAND SETTINGS", 10461},
    {10484, 10484, "MULTIBAND SETTINGS", 10461},
    {10487, 10487, "MULTIBAND SETTINGS", 10461},
    {10492, 10493, "MULTIBAND SETTINGS", 10461},
    {10704, 10704, "MULTIBAND SETTINGS", 10461},
    {10773, 10773, "MULTIBAND SETTINGS", 10461},
    {10775, 10775, "MULTIBAND SETTINGS", 10461},
    {10777, 10777, "MULTIBAND SETTINGS", 10461},
    {10779, 10779, "MULTIBAND SETTINGS", 10461},
    {10828, 10828, "MULTIBAND SETTINGS", 10461},
    {10841, 10841, "MULTIBAND SETTINGS", 10461},
    {10781, 10781, "MULTIBAND 2 SETTINGS", 10781},
    {10789, 10789, "MULTIBAND 2 SETTINGS", 10781},
    {10791, 10791, "MULTIBAND 2 SETTINGS", 10781},
    {10793, 10793, "MULTIBAND 2 SETTINGS", 10781},
    {10795, 10795, "MULTIBAND 2 SETTINGS", 10781},
    {10797, 10797, "MULTIBAND 2 SETTINGS", 10781},
    {10801, 10801, "MULTIBAND 2 SETTINGS", 10781},
    {10803, 10803, "MULTIBAND 2 SETTINGS", 10781},
    {10831, 10831, "MULTIBAND 2 SETTINGS", 10781},
    {10843, 10843, "MULTIBAND 2 SETTINGS", 10781},
    {10223, 10227, "CLASSIC MULTIBAND SETTINGS", 10223},
    {10228, 10228, "BANDPASS SETTINGS", 10228},
    {10229, 10230, "BASS BOOST SETTINGS", 10229},
    {10880, 10880, "VEZO RUVA SETTINGS", 10880},
    {10231, 10232, "PHASE ROTATION SETTINGS", 10231},
    {10442, 10442, "SINGLEBAND SETTINGS", 10442},
    {10450, 10450, "SINGLEBAND SETTINGS", 10442},
    {10233, 10233, "CLASSIC SINGLEBAND SETTINGS", 10233},
    {10234, 10234, "ALL CLIPPING/LIMITING SETTINGS", 10234},
    {10235, 10235, "FINAL LIMITER SETTINGS", 10235},
    {10236, 10243, "CLIPPER SETTINGS", 10236},
    {10244, 10244, "GENERIC CLIPPING & LIMITING SETTINGS", 10244},
    {10245, 10246, "FM SETTINGS", 10245},
    {10249, 10250, "FM SETTINGS", 10245},
    {10248, 10248, "FM TRANSMITTER CALIBRATION SETTINGS", 10248},
};

constexpr int32_t kConfigurationPage = 10178;

// The scope travels as the option's value, which pickActionOption() gets back through
// optionValue().
EnumOption entry(int32_t scope, const char* text) {
    return {scope, "", text, 0, 1};
}

// Reports the refusal itself, so the callers just return. A path of 255 bytes passes, one of 256
// does not.
bool pathTooLong(SettingsActionHost& host, const std::string& path) {
    if (path.size() <= kSettingsPathMax) return false;
    host.report("The path of the settings file is longer than 255 characters; nothing was read or written");
    return true;
}

// Reads the slots, changes them and writes them back; the write is left out when addRecentPreset()
// returns false.
void addToRecent(ParamList& list, const std::string& path) {
    const auto recent = std::make_unique<RecentList>();
    readRecentSlots(list, recent->slots);
    if (addRecentPreset(recent->slots, path.c_str())) writeRecentSlots(list, recent->slots);
}

}  // namespace

// Page 10198 gives four entries: its section, then the three fixed ones. A page without a row in
// the table gives three.
int32_t buildSectionMenu(int32_t listId, int32_t page, EnumOption* out) {
    const char* last = listId == kResetList  ? "ALL SETTINGS (FACTORY RESET)"
                       : listId == kLoadList ? "ALL SETTINGS (IMPORT)"
                       : listId == kSaveList ? "ALL SETTINGS (EXPORT)"
                                             : nullptr;
    if (last == nullptr) return 0;
    int32_t n = 0;
    // The configuration page has its own entry for Load and Save but not for Reset, whose menu
    // there has three entries.
    if (!(listId == kResetList && page == kConfigurationPage)) {
        for (const PageEntry& e : kPageEntries) {
            if (page < e.first || page > e.last) continue;
            out[n++] = entry(e.scope, e.text);
            // Stopping at the first match keeps the menu within kSectionMenuEntries, the room the
            // caller must provide.
            break;
        }
    }
    out[n++] = entry(kScopeAudio, "ALL AUDIO SETTINGS");
    out[n++] = entry(kScopeAudioFm, "ALL AUDIO AND FM SETTINGS");
    out[n++] = entry(kScopeEverything, last);
    return n;
}

bool openActionList(ParamList& list, SettingsActionHost& host, int32_t id, int32_t pageShown) {
    if (id == kAboutList) {
        (void)host.queueCommand(kCommandAbout);
        return false;
    }
    Param* p = list.find(id);
    // The type test comes before the static_cast below, which checks nothing itself. True here
    // means that the list may open, with nothing prepared for it.
    if (p == nullptr || (p->getType() != kTypeEnumAction && p->getType() != kTypeEnumAction2)) return true;
    auto* e = static_cast<PEnum*>(p);
    // Clears the selection of the last use, also for action lists other than the three handled
    // below.
    e->setValue(-1);
    if (id != kResetList && id != kLoadList && id != kSaveList) return true;
    // The list's own table of five records.
    constexpr int kTable = ParamList::kResetMenuEntries / 3;
    static_assert(kTable >= kSectionMenuEntries);
    // The three list numbers follow one another, so id - kResetList is 0, 1 or 2 and picks a third
    // of the shared table. With five records each, Load starts at record 5 and Save at record 10.
    // New list numbers must keep this order.
    EnumOption* table = list.resetMenuOptions() + (id - kResetList) * kTable;
    const int32_t n = buildSectionMenu(id, pageShown, table);
    e->setOptionCount(n);
    (void)e->setEngineObject(table);
    return true;
}

void pickActionOption(ParamList& list, SettingsActionHost& host, int32_t id, int32_t option) {
    // A negative option means that no entry was picked; the test against optionCount() further
    // down guards the other end.
    if (option < 0) return;
    Param* p = list.find(id);
    if (p == nullptr || p->getType() != kTypeEnumAction) return;
    auto* e = static_cast<PEnum*>(p);
    if (option >= e->optionCount()) return;
    const int32_t scope = e->optionValue(option);
    if (id == kResetList) {
        resetSettingsScope(list, host, scope);
    } else if (id == kLoadList) {
        (void)import_settings_file(list, host, scope);
    } else if (id == kSaveList) {
        (void)export_settings_file(list, host, scope);
    }
}

void resetSettingsScope(ParamList& list, SettingsActionHost& host, int32_t scope) {
    // The reset comes before the histories are cleared, so the compressors start afresh from the
    // default settings.
    list.resetScope(scope, host.registry(), kResetDefault, true);
    host.clearMultibandHistories(true);
}

// Looks for one key of the map that belongs to a stored element of the scope. Names alone are
// compared: a value equal to the default counts, and a value that makes no sense counts too.
bool settingsMapHoldsSettings(ParamList& list, const SettingsMap& map, int32_t scope) {
    int32_t begin = 0, end = 0;
    // The range is half open, `end` not included; both start at 0, so an empty scope gives false.
    list.scopeRange(scope, begin, end);
    for (int32_t i = begin; i < end; ++i) {
        Param* p = list.at(i);
        if (p == nullptr || !p->getStored() || p->sectionName() == nullptr) continue;
        const auto section = map.sections.find(p->sectionName());
        if (section == map.sections.end()) continue;
        // An element may store several values, each under its own key. The older key name counts
        // as well, so a file that has just the legacy names is still accepted.
        const int n = p->storedValueCount();
        for (int j = 0; j < n; ++j) {
            const char* key = p->settingsKey(j);
            const char* legacy = p->legacySettingsKey(j);
            if ((key != nullptr && section->second.count(key) != 0) ||
                (legacy != nullptr && section->second.count(legacy) != 0))
                return true;
        }
    }
    return false;
}

// Sets `why` on failure and leaves it alone on success. The two texts are fragments that
// import_settings_file() puts into its own sentence.
bool settingsFileHoldsSettings(ParamList& list, const std::string& path, int32_t scope, std::string& why) {
    SettingsMap map;
    if (!readIniSections(false, path, map)) {
        why = "it could not be read";
        return false;
    }
    if (settingsMapHoldsSettings(list, map, scope)) return true;
    why = "it holds none of the settings asked for";
    return false;
}

bool import_settings_file(ParamList& list, SettingsActionHost& host, int32_t scope) {
    std::string path;
    // The dialog must come first because it fills `path`. A cancelled dialog ends without a
    // report.
    if (!host.chooseSettingsFile(false, path) || pathTooLong(host, path)) return false;
    std::string why;
    if (!settingsFileHoldsSettings(list, path, scope, why)) {
        host.report("Settings file " + path + " not loaded: " + why + "; no setting was changed");
        return false;
    }
    RegistryCore& registry = host.registry();
    // Elements of the scope that the file does not mention end up at their second default, not at
    // the value they had before.
    list.resetScope(scope, registry, kResetSecond, false);
    if (!list.loadSettings(false, path, scope, registry)) {
        host.report("Settings file " + path + " could not be loaded");
        return false;
    }
    addToRecent(list, path);
    host.clearMultibandHistories(false);
    // Comes after addToRecent(), since the chooser selects the newest recent entry and that must
    // be this path by then.
    host.refreshPresets();
    return true;
}

bool export_settings_file(ParamList& list, SettingsActionHost& host, int32_t scope) {
    std::string path;
    bool written = false;
    // Cancelling, a path that is too long and a failed write all go on to the queued command at
    // the end; they differ in the report alone.
    if (host.chooseSettingsFile(true, path) && !pathTooLong(host, path)) {
        RegistryCore& registry = host.registry();
        // The caller already holds the list mutex, so the variant for a locked list is used.
        written = list.saveSettingsLocked(path, scope, false, registry);
        if (written) {
            addToRecent(list, path);
            list.loadFromEngine(registry);
            host.refreshPresets();
        } else {
            host.report("Settings file " + path + " could not be written");
        }
    }
    (void)host.queueCommand(kCommandSaveSettings);
    return written;
}

}  // namespace brevant::ui
