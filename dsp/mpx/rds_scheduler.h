// The RDS group scheduler: turns the live values and texts of `RdsData`
// into the RDS bit stream, one bit per call of the bit clock.  It chooses
// the source of each group (programme service name, RadioText, clock time),
// builds the group (types 0A, 2A, 3A, 12A and 4A), protects each block with its
// checkword and offset word and hands out the 104 bits most significant
// first.  Everything it holds belongs to the generating worker; it takes
// the published texts through their sequence locks before a group.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>

#include "dsp/mpx/rds_calendar.h"
#include "dsp/mpx/rds_data.h"
#include "dsp/mpx/rds_markup.h"

namespace brevant {

// Offset words of blocks A, B, C and D.
inline constexpr uint32_t kRdsOffsetA = 0x0FC;
inline constexpr uint32_t kRdsOffsetB = 0x198;
inline constexpr uint32_t kRdsOffsetC = 0x168;
inline constexpr uint32_t kRdsOffsetD = 0x1B4;

// The 26-bit block for 16 data bits: data << 10 | (checkword ^ offset).
uint32_t rdsCheckword(uint32_t data, uint32_t offset);

// A character mapped to the RDS character set (unchanged when it has no code).
uint8_t rdsTranslate(uint8_t c);

// Modified Julian day of a calendar date (month 1..12).
int32_t rdsMjd(int year, int month, int day);

// The AF code sent for an option value: 1..204 a VHF code as it stands;
// 205..214 and 215..349 an LF/MF code (value - 204, value - 214), which goes
// out after the filler 250.  0 for no entry or a value out of range.
struct RdsAfCode {
    int32_t code = 0;
    bool lowFrequency = false;
};
RdsAfCode rdsAfCode(int32_t option);

// Where the clock-time group reads the time: the UTC and the local calendar
// fields of the same moment.  Before each reading the scheduler gives the
// stream's position: the bit being sent begins `bits` bits of 16 pilot
// periods after the stream began.  A clock that runs with the stream takes
// its time from it; the wall clock passes it over.
class RdsClock {
public:
    virtual ~RdsClock() = default;
    virtual void streamAt(int64_t /*bits*/, int32_t /*pilotHz*/) {}
    virtual void now(std::tm& utc, std::tm& local) = 0;
};

// The system clock and time zone.  The zone's offsets over the next years
// are looked up when the clock is made (on its maker's thread, from TZ as
// it stands then); a reading on the generating worker works the calendar
// fields out from them once a second, by arithmetic alone: no library
// call that takes the C library's zone lock, no file, no allocation.
class RdsSystemClock : public RdsClock {
public:
    // Seconds since 1970 (UTC) now; null for the system's real-time clock.
    using TimeSource = std::time_t (*)();
    // The span of the zone's offsets, from a day before the clock is made.
    static constexpr int64_t kZoneYears = 10;

    explicit RdsSystemClock(TimeSource source = nullptr);
    void now(std::tm& utc, std::tm& local) override;

private:
    TimeSource source_;
    RdsZoneTable zone_;
    std::time_t last_ = -1;
    std::tm utc_{}, local_{};
};

class RdsScheduler : public RdsBitSource {
public:
    static constexpr int kPs = 0;
    static constexpr int kRadioText = 1;
    static constexpr int kClock = 2;

    explicit RdsScheduler(RdsData& data);
    RdsScheduler(const RdsScheduler&) = delete;
    RdsScheduler& operator=(const RdsScheduler&) = delete;

    int nextBit() override;

    // The clock read from the next group on (null: the system clock), set
    // on the generating worker or before its first block.  The clock stays
    // the caller's and outlives the scheduler's use.
    void setClock(RdsClock* clock) { clock_ = clock ? clock : &systemClock_; }
    // Test and bench hooks (worker thread only).
    const std::array<uint32_t, 4>& lastBlocks() const { return blocks_; }
    int64_t groupCounter() const { return groupCounter_; }
    // Text of the last clock-time group.
    const char* clockText() const { return records_[kClock].clockText; }

private:
    struct Source {
        RdsMarkupSource markup;  // the PS source, or the RadioText source with RT+ tags
        uint32_t version = 0;
        bool taken = false;
    };
    struct Record {
        int32_t kind = 0;
        int32_t cycles = 0;
        int32_t itemIndex = -1;
        int32_t position = 99999;
        int64_t itemStartCounter = 0;
        int32_t abFlag = 1;
        int32_t afIndex = 0;
        int32_t afCount = 0;
        std::array<int32_t, 52> afCodes{};
        char currentText[129] = {};
        char rtCopy[65] = {};  // the RadioText on air as the A/B flag last changed
        char clockText[64] = {};
        uint8_t textChanged = 0;
        uint8_t clockTextChanged = 0;
        uint8_t rtPlusAnnounced = 0;
    };

    void takeTexts();
    void fetchItems(int source);
    bool fillGroup(int source);
    bool buildGroup(int source);
    bool nextCycle(Record& r);
    void buildPs(Record& r);
    bool buildRadioText(Record& r);
    void buildRtPlus(Record& r, uint32_t tp, uint32_t pty);
    void buildClock(Record& r, const std::tm& utc, const std::tm& local);
    void refreshText(Record& r);
    uint8_t character(const char* item, int32_t i, bool translate) const;
    // Whether the record's current text is translated from Windows-1252.
    bool translates(const Record& r) const;
    void setBlocks(uint32_t b, uint32_t c, uint32_t d);
    int outputBit();
    void readClock();

    RdsData& data_;
    RdsSystemClock systemClock_;
    RdsClock* clock_ = &systemClock_;
    RdsItemList psItems_{8, ' '};
    RdsItemList rtItems_{64, '\r'};
    RdsItemList* items_[2] = {&psItems_, &rtItems_};
    RdsExpanded expanded_;
    RdsFileMirror files_;
    std::array<Source, 2> sources_;
    RdsData::LiveText taken_;  // a published text as it is taken
    // Per source: its text has time or date variables, file commands.
    std::array<bool, 2> variables_{};
    std::array<bool, 2> fileCommands_{};
    const RdsRtPlusSlot* rtPlus_ = nullptr;  // the RadioText items' tags
    // The RT+ item toggle: flips with each expansion whose tags on air changed.
    uint8_t rtPlusToggle_ = 0;
    std::array<Record, 3> records_;
    std::array<uint8_t, 3> sendNow_{};
    std::array<uint32_t, 4> blocks_{};
    int32_t blockIndex_ = 9999;
    int32_t bitIndex_ = 0;
    int64_t groupCounter_ = 0;
    int64_t bitsSent_ = 0;  // calls of nextBit, this one included
    int32_t psCounter_ = 0;
    int32_t lastMinute_ = -1;
    std::tm utc_{};
    std::tm local_{};
};

}  // namespace brevant
