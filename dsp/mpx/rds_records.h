// The records of the RDS group scheduler in their start state: per group
// type its scheduling record, per source (PS, RadioText, clock time) its
// text source, and the item lists of the PS and RadioText encoders.  The
// scheduler and the encoder that drive them come with the RDS encoder.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace brevant {

class RdsGroupEncoder;

// Growable list of ints (room for 256 at construction).
struct IntList {
    static constexpr int kInitialCapacity = 256;

    std::array<int32_t, kInitialCapacity> data{};  // the first entry 0
    int32_t count = 0;
    int32_t capacity = kInitialCapacity;
};

// Scheduling state of one group type.
struct RdsGroupData {
    RdsGroupData(int32_t groupIndex, RdsGroupEncoder* encoder, int32_t* shared);

    uint8_t enabled = 1;
    uint8_t pending = 0;
    uint8_t sent = 0;
    uint8_t forced = 0;
    int32_t* shared = nullptr;  // the scheduler's shared data
    RdsGroupEncoder* encoder = nullptr;
    int32_t groupIndex = 0;
    int32_t nextGroupCountdown = 99999;
    int32_t lastSegment = -1;
    int32_t segment = 0;
    int32_t repeats = 0;
    int32_t item = 0;
    int64_t sentGroups = 0;
    uint8_t versionB = 0;
    uint8_t active = 1;
};

// One RT+ slot per content type.
struct RtPlusSlot {
    int32_t start = -1;
    int32_t length = -1;
    uint8_t changed = 0;
    uint8_t active = 0;
    uint8_t spare = 0;
    char tagged[66] = {};
};

// A PS, RadioText or clock-time text as set, read item by item.
class RdsTextSource {
public:
    static constexpr int kSlots = 64;

    // rtMode: RT+ tag commands are recognised (the RadioText source).
    explicit RdsTextSource(int32_t rtMode);

    // Back to the start of the text: working copy = text, position 0.
    void restart();

    uint8_t staticText = 0;
    uint8_t spare = 0;
    int32_t rtMode = 0;
    std::string text = " ";  // a single blank when empty
    std::string workingCopy;
    bool hasWorkingCopy = false;
    int32_t readPos = 0;
    uint8_t notStarted = 1;
    uint8_t multiPart = 0;
    uint8_t anyTag = 0;
    std::array<RtPlusSlot, kSlots> slots{};
};

// The item list of the PS (8 characters, filled with blanks) or the
// RadioText (64 characters, filled with carriage returns).
class RdsGroupEncoder {
public:
    static constexpr int kTextCapacity = 256;

    RdsGroupEncoder(int32_t fieldLength, bool fillWithBlanks);

    int32_t fieldLength = 0;
    uint8_t emptyText = 0;
    int32_t count = 0;
    const float* minSeconds = nullptr;
    const int32_t* minRepeats = nullptr;
    std::array<char, kTextCapacity> items{};
    IntList ids;
    uint8_t fillWithBlanks = 0;
};

}  // namespace brevant
