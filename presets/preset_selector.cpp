/*
 * Builds the options of the preset list from the menu and carries out the value picked from it.
 * Recent paths travel from the list's string elements into slots, from there into the menu's
 * recent group, and then into options, so each refresh works in that order. The open group is the
 * state that links the calls: a pick or a restored value sets it, and the next build lists that
 * group's entries. Picking a group changes no sound settings, while picking an entry applies a
 * factory preset or loads a file.
 */
#include "presets/preset_selector.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "params/int_params.h"
#include "params/param_list.h"
#include "params/settings_map.h"
#include "params/string_params.h"
#include "presets/preset_application.h"
#include "presets/preset_core.h"

namespace brevant {

namespace {

// The style splits into two fields: 257 gives width flag 1 and highlight 1, 256 gives 1 and 0, and
// 1 gives 0 and 1.
EnumOption option(int32_t value, const char* text, int32_t style) {
    return {value, text, text, static_cast<uint8_t>((style >> 8) & 1), static_cast<uint8_t>(style & 0xFF)};
}

void setPresetActive(ParamList& list, int32_t value) {
    if (auto* active = dynamic_cast<PInt*>(list.find(kPresetActiveElement))) active->setValue(value);
}

}  // namespace

void readRecentSlots(ParamList& list, RecentSlots& out) {
    for (int i = 0; i < kRecentSlots; ++i) {
        // Emptied first, so an element that is absent or of another type leaves an empty slot and
        // not the caller's old text.
        out[i][0] = '\0';
        if (auto* slot = dynamic_cast<PString*>(list.find(kRecentFileElement + i)))
            slot->copyText(out[i], kRecentSlotChars);
    }
}

void writeRecentSlots(ParamList& list, const RecentSlots& slots) {
    for (int i = 0; i < kRecentSlots; ++i)
        if (auto* slot = dynamic_cast<PString*>(list.find(kRecentFileElement + i))) slot->setValue(slots[i]);
}

bool loadPresetFile(ParamList& list, PresetMenu& menu, PresetCore& core, const char* path) {
    // A file that cannot be read changes nothing: no reset, no recent entry.
    if (SettingsMap map; !readIniSections(false, path, map)) return false;
    const auto recent = std::make_unique<RecentList>();
    readRecentSlots(list, recent->slots);
    // A path too long for a slot leaves the recent elements as they were, but its file is still
    // loaded below.
    if (addRecentPreset(recent->slots, path)) writeRecentSlots(list, recent->slots);
    menu.rebuildRecentPresets(recent->slots);
    RegistryCore& registry = core.registry();
    // The reset has to come before the load: the file's values then land on top of it, where the
    // other order would wipe them.
    list.resetScope(kPresetFileScope, registry, kResetSecond, false);
    const bool read = list.loadSettings(false, path, kPresetFileScope, registry);
    core.clearMultibandHistories();
    return read;
}

void PresetSelector::buildOptions(ParamList& list, const PresetMenu& menu, PEnum& presetElement) {
    EnumOption* out = list.presetMenuOptions();
    constexpr int32_t kCapacity = ParamList::kPresetMenuEntries;
    int32_t n = 0;
    int names = 0;
    const auto put = [&](const EnumOption& o) {
        // Stops one short of the capacity, which keeps a place for the closing empty entry;
        // options beyond that are dropped silently.
        if (n < kCapacity - 1) out[n++] = o;
    };
    // The limit of 256 matches the group values 0x8000 to 0x80FF that choose accepts.
    for (int32_t g = 0; g < menu.groupCount() && g < 256; ++g) {
        const PresetGroup* group = menu.group(g);
        put(option(kMenuGroupBase + g, "", kOptionBlank));
        put(option(kMenuGroupBase + g, group->name, kOptionGroup));
        if (g != openGroup_) continue;
        const int32_t items = static_cast<int32_t>(group->items.size());
        // Beyond 128 entries a value would run into the next group's range, and names_ would have
        // no buffer left. One open group at a time is why a single set of buffers is enough.
        for (int32_t i = 0; i < items && i < kMenuEntriesPerGroup; ++i) {
            const std::string& text = group->items[static_cast<size_t>(i)]->text;
            const int32_t value = PresetMenu::entryMenuValue(g, i);
            if (!text.empty() && text[0] == '@') {
                // Skips the '@' by pointing into the menu's own text, so a heading uses no name
                // buffer.
                put(option(value, text.c_str() + 1, kOptionHeading));
                continue;
            }
            char* name = names_[static_cast<size_t>(names++)].data();
            // Cut to 47 characters, two of them the indent, so 45 of the preset's text remain.
            std::snprintf(name, kNameChars, "  %s", text.c_str());
            put(option(value, name, kOptionPreset));
        }
    }
    out[n++] = option(0, "", kOptionBlank);
    presetElement.setOptionCount(n);
    (void)presetElement.setEngineObject(out);
}

PresetSelector::Outcome PresetSelector::choose(int32_t value, ParamList& list, PresetMenu& menu,
                                               PresetCore& core, PEnum& presetElement) {
    Outcome o;
    if (value >= kMenuGroupBase && value <= kMenuGroupBase + 0xFF) {
        const int32_t g = value - kMenuGroupBase;
        if (menu.group(g) == nullptr) return o;
        openGroup_ = g;
        setPresetActive(list, value);
        // The options are not rebuilt here; listChanged tells the caller that the new open group
        // still has to be listed.
        o.groupOpened = o.listChanged = o.acted = true;
        // No option built above has the value -1.
        presetElement.setValue(-1);
        return o;
    }
    // The empty entry's 0 and the gap between the group and entry ranges end here, with nothing
    // acted on.
    if (value < kMenuEntryBase) return o;
    // 0x9105 is 0x9000 + 261, which gives group 2 and item 5.
    const int32_t g = (value - kMenuEntryBase) / kMenuEntriesPerGroup;
    const int32_t i = (value - kMenuEntryBase) % kMenuEntriesPerGroup;
    if (g == menu.recentGroupIndex && g >= 0) {
        if (i >= kRecentSlots) return o;
        const auto recent = std::make_unique<RecentList>();
        readRecentSlots(list, recent->slots);
        if (recent->slots[i][0] == '\0') return o;
        // The slot moves to the head of the list as it loads: a copy.
        const std::string path(recent->slots[i], strnlen(recent->slots[i], kRecentSlotChars - 1));
        if (!loadPresetFile(list, menu, core, path.c_str())) return o;
        presetElement.setValue(value);
        setPresetActive(list, value);
        openGroup_ = g;
        // Needed because the load reordered the recent paths. It leaves the group's value selected
        // in the element, while the active-preset element keeps the entry's value.
        refresh(list, menu, presetElement);
        o.presetApplied = o.acted = true;
        return o;
    }
    const PresetItem* item = menu.item(g, i);
    // Separators and headings apply nothing.
    if (item == nullptr || item->text.empty() || item->text[0] == '@') return o;
    presetElement.setValue(value);
    applyMenuPreset(menu, list, core, g, i);
    // After the application's closing load from the engine.
    setPresetActive(list, value);
    o.acted = true;
    return o;
}

void PresetSelector::restoreSelection(int32_t value, ParamList& list, PresetMenu& menu,
                                      PEnum& presetElement) {
    // Set before the options are built, because only the open group's entries are listed and the
    // restored value must be among them.
    openGroup_ = (value - kMenuEntryBase) / kMenuEntriesPerGroup;
    const auto recent = std::make_unique<RecentList>();
    readRecentSlots(list, recent->slots);
    menu.rebuildRecentPresets(recent->slots);
    buildOptions(list, menu, presetElement);
    presetElement.setValue(value);
}

void PresetSelector::refresh(ParamList& list, PresetMenu& menu, PEnum& presetElement) {
    const auto recent = std::make_unique<RecentList>();
    readRecentSlots(list, recent->slots);
    menu.rebuildRecentPresets(recent->slots);
    buildOptions(list, menu, presetElement);
    if (openGroup_ >= 0) presetElement.setValue(kMenuGroupBase + openGroup_);
}

void PresetSelector::refresh(ParamList& list, PresetMenu& menu, PEnum& presetElement, bool& presetChanged) {
    presetChanged = true;
    const auto recent = std::make_unique<RecentList>();
    readRecentSlots(list, recent->slots);
    menu.rebuildRecentPresets(recent->slots);
    const int32_t g = menu.recentGroupIndex;
    // Opened ahead of the build so that the recent entries are listed when the first of them is
    // selected below.
    if (g >= 0 && menu.group(g) != nullptr) openGroup_ = g;
    buildOptions(list, menu, presetElement);
    if (g < 0 || menu.group(g) == nullptr) return;
    // New paths enter at the head of the list, so item 0 is the newest; with the recent group at
    // position 5 the value is 0x9280.
    const int32_t value = PresetMenu::entryMenuValue(g, 0);
    setPresetActive(list, value);
    presetElement.setValue(value);
}

}  // namespace brevant
