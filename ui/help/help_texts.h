// The help texts of the elements: one constant text per element id, shown
// by hover help.  The texts are read-only data shared by every instance; a
// table holds only pointers into them.
#pragma once

#include <cstdint>

namespace brevant::ui {

inline constexpr int32_t kHelpTextCount = 11111;

struct HelpTexts {
    // The entry of `id` when id, taken as unsigned, is below 11,111; else
    // the empty text.
    static const char* get(const HelpTexts& table, int32_t id) {
        return uint32_t(id) < uint32_t(kHelpTextCount) ? table.entries[id] : "";
    }

    const char* entries[kHelpTextCount];
};

// Sets every entry to the empty text, then stores the text of every id that
// has one.  No allocation.
void fill_help_texts(HelpTexts& table);

}  // namespace brevant::ui
