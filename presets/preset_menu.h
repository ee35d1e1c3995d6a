// The factory preset menu: six groups (generic, web/DAB/HD, FM Europe,
// FM US, AM and, in the persistent menu, the recent preset files), each an
// ordered list of entries.  An entry carries a preset type id
// ((family << 12) | number), 0 for a separator or heading, -1 for a recent
// file and the AM code in the AM group.  Built once and never edited except
// the recent-files group.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace brevant {

class ParamList;
struct PresetLibrary;

// ---- the recent list: 20 slots of 255 characters and a terminator ----
constexpr int kRecentSlots = 20;
constexpr int kRecentSlotChars = 256;
using RecentSlots = char[kRecentSlots][kRecentSlotChars];

struct PresetItem {
    int32_t typeId = 0;
    std::string text;  // "" separator, "@..." heading
};

struct PresetGroup {
    static constexpr int kNameChars = 64;
    char name[kNameChars] = {};
    std::vector<std::unique_ptr<PresetItem>> items;
};

enum PresetCategory : int {
    kCategoryGeneric = 0,
    kCategoryWeb = 1,
    kCategoryFmEurope = 2,
    kCategoryFmUs = 3,
    kCategoryAm = 4,
    kCategoryCount = 5,
    kCategoryNone = -1,
};

// Menu values shared by the selectors: a group, and one entry of a group.
constexpr int32_t kMenuGroupBase = 0x8000;
constexpr int32_t kMenuEntryBase = 0x9000;
constexpr int32_t kMenuEntriesPerGroup = 128;

class PresetMenu {
public:
    explicit PresetMenu(bool withRecent);
    ~PresetMenu();
    PresetMenu(const PresetMenu&) = delete;
    PresetMenu& operator=(const PresetMenu&) = delete;

    void clear();

    int32_t groupCount() const { return static_cast<int32_t>(groups.size()); }
    const PresetGroup* group(int32_t g) const {
        return g >= 0 && g < groupCount() ? groups[static_cast<size_t>(g)].get() : nullptr;
    }
    const PresetItem* item(int32_t g, int32_t e) const;
    // The category of a group position; kCategoryNone for the recent group.
    PresetCategory categoryOf(int32_t g) const;

    static int32_t groupMenuValue(int32_t g) { return kMenuGroupBase + g; }
    static int32_t entryMenuValue(int32_t g, int32_t e) {
        return kMenuEntryBase + g * kMenuEntriesPerGroup + e;
    }

    // ---- recent preset files (the list lives in the engine: 20 slots) ----
    void rebuildRecentPresets(const RecentSlots& list);

    int32_t recentGroupIndex = -1;
    // The list the preset setters write into; set only while a preset
    // function runs.
    ParamList* currentList = nullptr;
    std::vector<std::unique_ptr<PresetGroup>> groups;
    PresetGroup* recentGroup = nullptr;
    int32_t categoryGroup[kCategoryCount] = {-1, -1, -1, -1, -1};

    // The preset data the functions write (the built-in library unless a
    // caller gives another).
    const PresetLibrary* library = nullptr;
    // One preset application at a time on this menu.
    std::mutex applyMutex;
};

void buildPresetMenu(PresetMenu& menu, bool withRecent);

// False (list unchanged) for an empty path or one of 256 characters or more.
bool addRecentPreset(RecentSlots& list, const char* path);
int countRecentPresets(const RecentSlots& list);
// `out` holds at least 256 characters.
void recentPresetMenuText(const RecentSlots& list, int index, char* out);

}  // namespace brevant
