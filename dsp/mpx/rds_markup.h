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

namespace brevant {

inline constexpr int kRdsItemChars = RdsData::kTextChars - 1;
inline constexpr int kRdsTimingChars = 255;

// One text as read item by item.
struct RdsMarkupSource {
    RdsData::Text text{};
    RdsData::Text working{};
    int32_t readPos = 0;
    uint8_t staticText = 0;
    uint8_t multiPart = 0;

    void restart();
};

struct RdsExpanded {
    std::array<char, kRdsItemChars + 1> item{};
    int32_t itemLength = 0;
    std::array<char, kRdsTimingChars + 1> timing{};
    int32_t timingLength = 0;
    int32_t step = 0;
    int32_t mode = 0;
};

// The next item of `src`; false at the end of its working copy.  `local`
// is the local time for the variables (null: none).
bool rdsExpandText(RdsMarkupSource& src, const std::tm* local, RdsExpanded& out);

// The item list of one source.
struct RdsItemList {
    static constexpr int kMaxItems = kRdsItemChars + 1;

    RdsItemList(int32_t length, char fillWith);

    int32_t fieldLength = 8;
    char fill = ' ';
    int32_t count = 0;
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
