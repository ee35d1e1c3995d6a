/*
 * Turns the value of the preset option into a group index and an item index, or prints a listing
 * or an error and returns exit code 1. The value is brought to UTF-8 and split by groupPartEnd;
 * each group whose name contains the first part is then searched for the second, a whole-name
 * match going before an abbreviation. Matching is done on UTF-8 copies, while output goes through
 * shownText. Negative `group` and `item` mean nothing is chosen yet, and the search relies on that
 * to notice a second match.
 */
#include "hosts/console/preset_option.h"

#include <string>

#include "hosts/console/console_text.h"
#include "presets/preset_application.h"
#include "presets/preset_menu.h"

namespace brevant::console {

namespace {

// Changes bytes a to z and no others, so the multi-byte characters of UTF-8 text pass through
// whole and the result does not depend on the locale.
std::string upper(const char* s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Entries with an empty text or a leading '@' are left out of both listing and matching. The empty
// test comes first, before the first character is read.
bool selectable(const PresetItem& item) {
    return !item.text.empty() && item.text[0] != '@';
}

void heading() {
    printBanner();
    say("\n");
}

// The result is the exit code, which readPresetOption passes straight on.
int listGroups(const PresetMenu& menu, const char* word, bool withHelp) {
    heading();
    sayf("%s: No preset name specified, listing all preset categories.\n", word);
    say("\n");
    for (int32_t g = 0; g < menu.groupCount(); ++g) sayf("  %s/\n", shownText(menu.group(g)->name).c_str());
    if (withHelp) {
        say("\n");
        say("To select a preset, specify the category name and the preset name, separated\n");
        say("by a / . Preset names may be abbreviated, but must be unambiguous.\n");
        say("For example -p 75/Extreme resolves to preset\n");
        say("FM Radio Stations (US, 75 us)/FM Transmitter Extreme (US, Stereo)\n");
    }
    return 1;
}

// Names are matched as UTF-8: the menu's Windows-1252 texts converted, the
// typed word as the terminal gives it (typedAsUtf8).
std::string matched(const std::string& text) {
    return windows1252ToUtf8(text);
}

// An entry whose whole text, or its listed text, the preset part names.
int32_t exactEntry(const PresetMenu& menu, int32_t g, const char* part) {
    const auto& items = menu.group(g)->items;
    for (size_t e = 0; e < items.size(); ++e) {
        if (!selectable(*items[e])) continue;
        const std::string text = matched(items[e]->text);
        // The mark is included so that a line copied from the listing, with its " (no data yet)",
        // still names its entry.
        const std::string listed =
            text + (presetDataMissing(menu, g, static_cast<int32_t>(e)) ? kNoDataMark : "");
        if (equalsIgnoreCase(text.c_str(), part) || equalsIgnoreCase(listed.c_str(), part))
            return static_cast<int32_t>(e);
    }
    return -1;
}

// Where the word's group part ends: at its first "/", or after a group's
// whole name when the word is that name or begins with it and a "/", so the
// lines of a listing name their presets even where a group's name holds a
// "/" ("WEB/DAB/HD RADIO STATIONS").
size_t groupPartEnd(const PresetMenu& menu, const std::string& v) {
    // For "WEB/DAB/HD RADIO STATIONS/Rock" the group's name is 25 long and the byte at 25 is a
    // "/", so 25 is returned; the plain search below would stop at 3. A word that is just the name
    // gives npos, meaning no preset part.
    for (int32_t g = 0; g < menu.groupCount(); ++g) {
        const std::string name = matched(menu.group(g)->name);
        if (v.size() < name.size()) continue;
        if ((v.size() == name.size() || v[name.size()] == '/') &&
            equalsIgnoreCase(v.substr(0, name.size()).c_str(), name.c_str()))
            return v.size() == name.size() ? std::string::npos : name.size();
    }
    return v.find('/');
}

}  // namespace

bool containsIgnoreCase(const char* text, const char* pattern) {
    return upper(text).find(upper(pattern)) != std::string::npos;
}

bool equalsIgnoreCase(const char* text, const char* pattern) {
    return upper(text) == upper(pattern);
}

// A `group` that is not negative on entry counts as an earlier match, so the first group found
// would then be reported as ambiguous.
int readPresetOption(const PresetMenu& menu, const char* word, const char* value, int& group, int& item) {
    if (value == nullptr) return listGroups(menu, word, true);
    const std::string v = typedAsUtf8(value);
    const size_t slash = groupPartEnd(menu, v);
    // "75/Extreme" splits at 2 into "75" and "Extreme". With npos, substr takes the whole word as
    // the group part.
    const std::string groupPart = v.substr(0, slash);
    const std::string presetPart = slash == std::string::npos ? "" : v.substr(slash + 1);
    // An empty value or one that starts with "/" ends here; an empty pattern would otherwise match
    // every group.
    if (groupPart.empty()) return listGroups(menu, word, false);

    if (presetPart.empty()) {
        heading();
        say("Preset name not specified; listing all presets in category.\n");
    }
    for (int32_t g = 0; g < menu.groupCount(); ++g) {
        const PresetGroup& pg = *menu.group(g);
        if (!containsIgnoreCase(matched(pg.name).c_str(), groupPart.c_str())) continue;
        // Reached by a second group that matches, even when the first already supplied a preset.
        if (group >= 0) {
            heading();
            say("Category name is ambiguous. Use -p without arguments to get a list of\n");
            say("available presets.\n");
            sayf("Match: %s\n", shownText(menu.group(group)->name).c_str());
            sayf("Match: %s - Aborting\n", shownText(pg.name).c_str());
            return 1;
        }
        group = g;
        // Lists the first matching group and returns, so further groups are not checked for
        // ambiguity here.
        if (presetPart.empty()) {
            for (size_t e = 0; e < pg.items.size(); ++e) {
                if (!selectable(*pg.items[e])) continue;
                sayf("  %s/%s%s\n", shownText(pg.name).c_str(), shownText(pg.items[e]->text).c_str(),
                     presetDataMissing(menu, g, static_cast<int32_t>(e)) ? kNoDataMark : "");
            }
            return 1;
        }
        // Tried first so that a preset whose full name is also part of a longer one can still be
        // chosen. The loop goes on afterwards, because a later group may yet make the category
        // ambiguous.
        const int32_t exact = exactEntry(menu, g, presetPart.c_str());
        if (exact >= 0) {
            if (item < 0) item = exact;
            continue;
        }
        for (size_t e = 0; e < pg.items.size(); ++e) {
            const PresetItem& it = *pg.items[e];
            if (!selectable(it) || !containsIgnoreCase(matched(it.text).c_str(), presetPart.c_str()))
                continue;
            // The first abbreviated hit is kept and the search continues; a second one in the
            // group ends it with both names shown.
            if (item < 0) {
                item = static_cast<int>(e);
                continue;
            }
            heading();
            sayf("Category %s:\n", shownText(pg.name).c_str());
            say("Preset name is ambiguous. Use -p without arguments to get a list of allowed\n");
            say("presets.\n");
            sayf("Match: %s\n", shownText(pg.items[static_cast<size_t>(item)]->text).c_str());
            sayf("Match: %s - Aborting\n", shownText(it.text).c_str());
            return 1;
        }
    }
    // Also true when a group matched but none of its presets did.
    if (group < 0 || item < 0) {
        // Running on other settings than the ones asked for would pass for success.
        heading();
        sayf("Error: %s: No preset matches %s\n", word, shownTyped(value).c_str());
        say("Use -p without arguments to get a list of available presets.\n");
        return 1;
    }
    return -1;
}

}  // namespace brevant::console
