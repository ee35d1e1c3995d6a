/*
 * Builds the preset menu from constant id lists and keeps the list of recently used preset files.
 * The constructor runs buildPresetMenu, which fills five fixed groups, notes the position of each
 * category's group and can append an empty group for recent files. Lookups then go by group and
 * entry position, so the order of the lists is what callers address. The recent list is stored
 * apart from the menu: addRecentPreset changes only the list, and rebuildRecentPresets must run
 * afterwards for the menu to show it.
 */
#include "presets/preset_menu.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>

#include "presets/preset_library.h"

namespace brevant {

namespace {

// Type ids of the groups, in menu order; 0 is a separator or heading (its
// text follows in `kHeadings` in order of appearance).
constexpr int32_t kGeneric[] = {
    0x1001,  0x1002,  0x1006,  0,       0,       0x2017,  0x2013,  0x2001,  0x2003,  0x2004,
    0x2005,  0x2006,  0x2007,  0x200b,  0x1007,  0x28002, 0x27006, 0x27001, 0x27005, 0x19005,
    0x19004, 0x2b001, 0x22005, 0x22004, 0x22003, 0x22002, 0x22001, 0xc004,  0xc005,  0xc006,
    0x8007,  0x8006,  0x8004,  0x25001, 0x25003, 0x25002, 0x4001,  0x4003,  0x4004,  0x20003,
    0x20001, 0x20002, 0x300a,  0x300b,  0x3009,  0x3006,  0x3001,  0x3002,  0x3003,  0x3004,
    0x1e001, 0x21001, 0x23001, 0x18001, 0xf001,  0x26001, 0x5001,  0xd001,  0x1d001, 0x1d003,
    0x1d004, 0x1f001, 0x7001,  0xb0002, 0x29001, 0x9001,  0xa006,  0x11001};
// One text for each 0 in kGeneric, in order: the zeros at positions 3 and 4 become an empty line
// and the heading.
constexpr const char* kGenericHeadings[] = {"", "@GENERIC PRESETS - USER PRESETS"};

constexpr int32_t kWeb[] = {0x2017,  0x2013,  0x2001,  0x2003,  0x2004,  0x2005,  0x2006,  0x2007,  0x2009,
                            0x200b,  0x1007,  0x28002, 0x27006, 0x27001, 0x27005, 0x19005, 0x19004, 0x19002,
                            0x2b001, 0x22005, 0x22004, 0x22003, 0x22002, 0x22001, 0xc004,  0xc005,  0xc006,
                            0x8007,  0x8006,  0x8004,  0x2a001, 0x25001, 0x25003, 0x25002, 0x2c001, 0x4001,
                            0x4003,  0x4004,  0x20003, 0x20001, 0x20002, 0x300a,  0x300b,  0x3009,  0x3006,
                            0x3001,  0x3002,  0x3003,  0x3004,  0x1e001, 0x21001, 0x23001, 0x18001, 0xf001,
                            0x26001, 0x5001,  0xd001,  0x1a001, 0x1d001, 0x1d003, 0x1d004, 0x1f001, 0x7001,
                            0xb0002, 0x29001, 0x9001,  0xa006,  0x11001};

// The first 45 are the FM US group too.
constexpr int32_t kFmEurope[] = {
    0x2017,  0x2016,  0x2015,  0x2013,  0x2001,  0x2002,  0x2003,  0x2004,  0x2005,  0x2007,  0x2008, 0x2009,
    0x200b,  0x200d,  0x1007,  0x1008,  0x1009,  0x28001, 0x27001, 0x27005, 0x19005, 0x19004, 0x8005, 0x20003,
    0x20001, 0x400a,  0x4009,  0x4008,  0x4001,  0x4003,  0x1e001, 0x12001, 0x300a,  0x3001,  0x3005, 0x5003,
    0x5001,  0x15002, 0x23001, 0x24001, 0x1c001, 0x18001, 0x13001, 0x7001,  0xb0002, 0,       0,      0x2014,
    0x2012,  0x4007,  0x3007,  0x5004,  0x15001, 0x1005,  0x16001, 0x2010,  0x2011};
constexpr int kFmUsCount = 45;
// Position of the first id after the 45 shared ones and the two zeros at 45 and 46. Inserting an
// id before that point means raising this and, for a shared id, kFmUsCount.
constexpr int kBs412First = 47;
constexpr const char* kFmHeadings[] = {"", "@FM EUROPE (50 \xb5s) - BS412 PRESETS"};

struct AmEntry {
    int32_t code;
    const char* text;
};
constexpr AmEntry kAm[] = {
    {0, "AM Transmitter - Europe"},
    {1, "AM Transmitter - Europe - More bass"},
    {2, "AM Transmitter - North America"},
    {3, "AM Transmitter - North America - More bass"},
    {0, ""},
    {0, "@AM RADIO SOUND - REDUCED CPU USAGE (SOFTER)"},
    {6, "Soft AM Transmitter - Europe"},
    {7, "Soft AM Transmitter - North America"},
};

// A contributed preset's title: fixed-width numbers, so no title lies
// inside another of its group.
std::string contributedText(int32_t typeId, const char* marker) {
    char b[64];
    // The widths are minimums: 0x19004 becomes "Station sound 025-04" and 0xb0002 becomes "Station
    // sound 176-02", each followed by the marker.
    std::snprintf(b, sizeof b, "Station sound %03d-%02d%s", typeId >> 12, typeId & 0xfff, marker);
    return b;
}

std::string entryText(int32_t typeId, const char* marker) {
    switch (typeId) {
        case 0x1001:
            return "Constant volume, increased stereo";
        case 0x1002:
            return "  Same but reduced noise";
        case 0x1006:
            return "Microphone voice processing";
        default:
            return contributedText(typeId, marker);
    }
}

std::unique_ptr<PresetGroup> makeGroup(const char* name) {
    auto g = std::make_unique<PresetGroup>();
    std::snprintf(g->name, sizeof g->name, "%s", name);
    return g;
}

void add(PresetGroup& g, int32_t typeId, std::string text) {
    auto item = std::make_unique<PresetItem>();
    item->typeId = typeId;
    item->text = std::move(text);
    g.items.push_back(std::move(item));
}

// Entries from position markerFrom on get laterMarker; the SIZE_MAX default is never reached, so
// one marker then serves the whole group.
void fill(PresetGroup& g, std::span<const int32_t> ids, std::span<const char* const> headings,
          const char* marker, size_t markerFrom = SIZE_MAX, const char* laterMarker = "") {
    size_t heading = 0;
    for (size_t i = 0; i < ids.size(); ++i) {
        if (ids[i] == 0) {
            // A zero beyond the last heading gets an empty text instead of reading past the span.
            add(g, 0, heading < headings.size() ? headings[heading] : "");
            ++heading;
        } else {
            add(g, ids[i], entryText(ids[i], i >= markerFrom ? laterMarker : marker));
        }
    }
}

}  // namespace

void buildPresetMenu(PresetMenu& menu, bool withRecent) {
    // The groups are built aside and moved into the menu at the end, so the old ones stay in place
    // until then.
    std::vector<std::unique_ptr<PresetGroup>> built;
    static constexpr const char* kNone[] = {""};

    auto generic = makeGroup("GENERIC PRESETS");
    fill(*generic, kGeneric, kGenericHeadings, " (soft)");
    built.push_back(std::move(generic));
    menu.categoryGroup[kCategoryGeneric] = 0;

    auto web = makeGroup("WEB/DAB/HD RADIO STATIONS");
    fill(*web, kWeb, kNone, "");
    built.push_back(std::move(web));
    menu.categoryGroup[kCategoryWeb] = 1;

    auto europe = makeGroup("FM RADIO STATIONS - EUROPE (50 \xb5s)");
    fill(*europe, kFmEurope, kFmHeadings, " (50 \xb5s)", kBs412First, " (BS412)");
    built.push_back(std::move(europe));
    menu.categoryGroup[kCategoryFmEurope] = 2;

    auto us = makeGroup("FM RADIO STATIONS - US (75 \xb5s)");
    // The first 45 ids contain no zero, so the heading in kNone is not used.
    fill(*us, std::span<const int32_t>(kFmEurope).first(kFmUsCount), kNone, " (75 \xb5s)");
    built.push_back(std::move(us));
    menu.categoryGroup[kCategoryFmUs] = 3;

    auto am = makeGroup("AM RADIO STATIONS");
    // Added directly rather than through fill, because code 0 is a real entry here (position 0) as
    // well as the separator and heading at positions 4 and 5.
    for (const AmEntry& e : kAm) add(*am, e.code, e.text);
    built.push_back(std::move(am));
    menu.categoryGroup[kCategoryAm] = 4;

    menu.recentGroup = nullptr;
    menu.recentGroupIndex = -1;
    if (withRecent) {
        menu.recentGroupIndex = static_cast<int32_t>(built.size());
        built.push_back(makeGroup("RECENT PRESET FILES"));
        // Points at the group object on the heap, not at the vector's slot, so it stays valid when
        // the vector is moved below.
        menu.recentGroup = built.back().get();
    }
    menu.groups = std::move(built);
}

PresetMenu::PresetMenu(bool withRecent) : library(&builtinPresetLibrary()) {
    groups.clear();
    recentGroupIndex = -1;
    buildPresetMenu(*this, withRecent);
}

PresetMenu::~PresetMenu() {
    clear();
}

// Frees the groups and then drops recentGroup, which pointed into them; rebuildRecentPresets does
// nothing from then on.
void PresetMenu::clear() {
    for (auto& g : groups) g->items.clear();
    groups.clear();
    recentGroup = nullptr;
}

// The item stays owned by its group, so the pointer dies when the menu is cleared or, for a recent
// file, when that group is rebuilt.
const PresetItem* PresetMenu::item(int32_t g, int32_t e) const {
    const PresetGroup* p = group(g);
    if (p == nullptr || e < 0 || e >= static_cast<int32_t>(p->items.size())) return nullptr;
    return p->items[static_cast<size_t>(e)].get();
}

// The recent group is in no category: it stands at position 5, which categoryGroup does not hold,
// and gives kCategoryNone.
PresetCategory PresetMenu::categoryOf(int32_t g) const {
    // Tested in the order AM, FM US, FM Europe, web, generic.
    for (int c = kCategoryAm; c >= kCategoryGeneric; --c)
        if (categoryGroup[c] == g) return static_cast<PresetCategory>(c);
    return kCategoryNone;
}

void PresetMenu::rebuildRecentPresets(const RecentSlots& list) {
    if (recentGroup == nullptr) return;
    recentGroup->items.clear();
    const int n = countRecentPresets(list);
    char text[kRecentSlotChars];
    for (int i = 0; i < n; ++i) {
        recentPresetMenuText(list, i, text);
        // Entry i is always slot i of the list, so the position alone leads back to the path; -1
        // keeps these entries apart from type ids and from the 0 of separators.
        add(*recentGroup, -1, text);
    }
}

// Moves the path to the front, without duplicates: adding B to A, B, C gives B, A, C. With every
// slot taken by other paths, the last one drops out. The comparison is exact, so a different case
// counts as another path.
bool addRecentPreset(RecentSlots& list, const char* given) {
    const size_t length = std::strlen(given);
    // An empty slot ends the list: an empty path would hide every entry.
    if (length == 0 || length >= static_cast<size_t>(kRecentSlotChars)) return false;
    // The path may be a slot of the list (a recent file picked again): the
    // moves below would overwrite it.
    char path[kRecentSlotChars];
    std::memcpy(path, given, length + 1);
    int used = 0;
    for (int i = 0; i < kRecentSlots; ++i) {
        if (list[i][0] == '\0') continue;
        if (std::strcmp(list[i], path) == 0) {
            list[i][0] = '\0';
            continue;
        }
        // Closes the gaps left by empty or removed slots. The test avoids copying a slot onto
        // itself, which memcpy does not allow.
        if (used != i) std::memcpy(list[used], list[i], kRecentSlotChars);
        ++used;
    }
    for (int i = used; i < kRecentSlots; ++i) list[i][0] = '\0';
    // Runs from the back, since going forwards would copy slot 0 into every other slot.
    for (int i = kRecentSlots - 1; i > 0; --i) std::memcpy(list[i], list[i - 1], kRecentSlotChars);
    std::memset(list[0], 0, kRecentSlotChars);
    std::memcpy(list[0], path, length);
    return true;
}

int countRecentPresets(const RecentSlots& list) {
    int n = 0;
    while (n < kRecentSlots && list[n][0] != '\0') ++n;
    return n;
}

// `index` must be a valid slot, and `out` must have room for kRecentSlotChars characters, the
// longest name plus its terminator.
void recentPresetMenuText(const RecentSlots& list, int index, char* out) {
    const char* s = list[index];
    size_t len = strnlen(s, kRecentSlotChars - 1);
    size_t start = 0;
    for (size_t i = 0; i < len; ++i)
        if (s[i] == '\\' || s[i] == '/') start = i + 1;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // Drops the extension in any letter case: "dir/Live.BVP" has length 12 and its name starts at
    // 4, so the length becomes 8 and "Live" remains.
    if (len > 4 && s[len - 4] == '.' && lower(s[len - 3]) == 'b' && lower(s[len - 2]) == 'v' &&
        lower(s[len - 1]) == 'p')
        len -= 4;
    // The result is empty when the path ends in a separator or when the name after one is just the
    // extension.
    size_t n = len > start ? len - start : 0;
    std::memcpy(out, s + start, n);
    out[n] = '\0';
}

}  // namespace brevant
