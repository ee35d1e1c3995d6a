// The text markup of PS and RadioText: items separated by '/', a timing
// text before an item's first ':', '<' and '>' for the scroll step, '|' for
// the split mode, time and date variables, backslash escapes; and the item
// list a text expands to (fixed-length items with their minimum display
// times and repeats).  Worker-thread state, sized once: nothing allocates.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <memory>

#include "dsp/mpx/rds_data.h"
#include "dsp/mpx/rds_files.h"

namespace brevant {

inline constexpr int kRdsItemChars = RdsData::kTextChars - 1;
inline constexpr int kRdsTimingChars = 255;

// One RT+ tag per content type 0..63, as the latest expansion left it.
struct RdsRtPlusSlot {
    int32_t start = -1;  // -1: none
    int32_t length = -1;
    uint8_t changed = 0;
    uint8_t active = 0;
    std::array<char, 66> tagged{};  // up to 64 characters
};

inline constexpr int kRdsRtPlusSlots = 64;

// One text as read item by item.
struct RdsMarkupSource {
    RdsData::Text text{};
    RdsData::Text working{};
    uint8_t rdsCoded = 0;      // of text: RDS codes already, not translated on air
    uint8_t workingCoded = 0;  // of working
    int32_t readPos = 0;
    uint8_t staticText = 0;
    uint8_t multiPart = 0;
    uint8_t rtMode = 0;  // RT+ tag commands are read (the RadioText source)
    uint8_t anyTag = 0;  // a tag was closed in the latest expansion
    // The first fileEnd characters of the working copy came from a file:
    // their own file commands are dropped (one inclusion level).
    int32_t fileEnd = 0;
    std::array<RdsRtPlusSlot, kRdsRtPlusSlots> slots{};

    void restart();
    // The slots when the latest expansion closed a tag, else null.
    const RdsRtPlusSlot* rtPlusSlots() const { return anyTag ? slots.data() : nullptr; }
};

// Shown for a current-track command: no deliverable has a media player.
inline constexpr char kRdsNoTrackInfo[] =
    "ERROR: CURRENT TRACK INFO IS NOT AVAILABLE IN THIS VERSION OF VELMOR BREVANT";

struct RdsExpanded {
    std::array<char, kRdsItemChars + 1> item{};
    int32_t itemLength = 0;
    std::array<char, kRdsTimingChars + 1> timing{};
    int32_t timingLength = 0;
    int32_t step = 0;
    int32_t mode = 0;
};

// The next item of `src`; false at the end of its working copy.  `local`
// is the local time for the variables (null: none); `files` the texts the
// file commands insert (null or a name it lacks: nothing).
// The content type of an RT+ tag's two characters ("\\+XY"), -1 when none.
int rdsTagType(char x, char y);

bool rdsExpandText(RdsMarkupSource& src, const std::tm* local, RdsExpanded& out);
bool rdsExpandText(RdsMarkupSource& src, const std::tm* local, RdsExpanded& out, const RdsFileMirror* files);

// The item list of one source.
struct RdsItemList {
    static constexpr int kMaxItems = kRdsItemChars + 1;

    RdsItemList(int32_t length, char fillWith);

    int32_t fieldLength = 8;
    char fill = ' ';
    int32_t count = 0;
    uint8_t rdsCoded = 0;           // the items are RDS codes already (not translated on air)
    std::unique_ptr<char[]> chars;  // kMaxItems x fieldLength, made once
    std::array<int32_t, kMaxItems> ids{};
    std::array<float, kMaxItems> minSeconds{};
    std::array<int32_t, kMaxItems> minRepeats{};

    const char* item(int32_t i) const { return chars.get() + static_cast<size_t>(i) * fieldLength; }
    // Items of an expanded text: split, scrolled, timed (default seconds
    // `seconds`, 0 for a static single item).
    void setItems(const RdsExpanded& e, float seconds, bool staticText, bool isPs);

private:
    void addItem(const char* text, int32_t n, int32_t id);
    void addScrolled(const char* text, int32_t n, int32_t step);
    void applyTiming(const char* timing, int32_t length, int32_t first, int32_t last);
};

}  // namespace brevant
