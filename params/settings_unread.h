// What of a settings text nothing read: entries no element or reader took
// and sections none of whose entries was read, with the key or section each
// one probably means.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "params/settings_map.h"

namespace brevant {

class ParamList;

struct UnreadSetting {
    // How the text differs from what it probably means.
    // kOtherSection: the key as written is one of a single other section's.
    enum class Near { kNone, kSpaces, kCase, kSpacesAndCase, kSpelling, kOtherSection };

    size_t line = 0;
    std::string section;  // as written
    std::string key;      // as written; empty for a section header
    bool header = false;  // a section that is none of the program's (no name: a header without "]")
    size_t keys = 0;      // header: its entries, none of them read
    std::string meant;    // header: the section meant; else the key meant (kOtherSection: that section)
    Near near = Near::kNone;
};

// A reader besides the elements: true for an entry it reads; a section any
// of whose entries it reads is one of the program's.
using OtherSettingsReader = std::function<bool(const std::string& section, const std::string& key)>;

// The section every preset text carries for its author, date and title; no
// element reads it and it is never reported.
inline constexpr char kPresetInfoSection[] = "Preset info";

// The unread entries and sections of `map` after a load into `scope`, in
// line order.  A section is one of the program's when an element of the
// scope has it or something of it was read; the entries of a section that is
// not are reported with its header, not one by one.  Near misses are looked
// for among the keys of the scope's stored elements for the first `hinted`
// results only (the search is quadratic).
std::vector<UnreadSetting> unreadSettings(const SettingsMap& map, ParamList& list, int32_t scope,
                                          const OtherSettingsReader& other, size_t hinted = 20);

// An entry a number element read whose text is not a number: read as the
// C conversion reads it (its leading number, else 0), as old files were.
struct NumberlessSetting {
    size_t line = 0;
    std::string section;  // as written
    std::string key;      // as written
    std::string text;     // the value as written
    std::string readAs;   // the value it gives, as a settings text; empty: the element's default
};

// Those entries of `map` after a load into `scope`, in line order.
std::vector<NumberlessSetting> numberlessSettings(const SettingsMap& map, ParamList& list, int32_t scope);

}  // namespace brevant
