// The RDS state of a core as far as it exists without the encoder: the
// settings mirror of the texts and flags that the store pass, the UECP
// server and the host's RDS requests write, and the scheduler's records.
// The group scheduler, the encoder and its tables come with the RDS encoder;
// until then the text setters store the texts and hand them to nobody.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/rds/rds_records.h"
#include "platform/threads/relaxed.h"
#include "platform/threads/seqlock.h"

namespace brevant {

struct RdsSchedulerRecords {
    int32_t sharedData = 0;
    RdsGroupEncoder psItems{8, true};
    RdsGroupEncoder radioTextItems{64, false};
    RdsTextSource sources[3] = {RdsTextSource(0), RdsTextSource(1), RdsTextSource(0)};  // PS, RT, clock
    RdsGroupData groups[3] = {RdsGroupData(0, &psItems, &sharedData),
                              RdsGroupData(2, &radioTextItems, &sharedData),
                              RdsGroupData(4, nullptr, &sharedData)};

    RdsSchedulerRecords() = default;
    RdsSchedulerRecords(const RdsSchedulerRecords&) = delete;
    RdsSchedulerRecords& operator=(const RdsSchedulerRecords&) = delete;
};

class RdsData {
public:
    static constexpr int kTextChars = 8192;
    using Text = std::array<char, kTextChars>;

    RdsData();
    RdsData(const RdsData&) = delete;
    RdsData& operator=(const RdsData&) = delete;

    // Store the text in the settings mirror unless noStore (at most 8192
    // characters, the rest zero).  Writers are the instance thread and the
    // UECP server; callers serialise them.
    void setPs(const char* text, bool sendNow, bool noStore);
    void setRadioText(const char* text, bool sendNow, bool noStore);
    std::string getPs() const;
    std::string getRadioText() const;

    // The settings application (audio thread) and the block driver.  The
    // encoder reads these values; `tablesStale` asks it to rebuild its pilot
    // and subcarrier tables (it clears the flag).
    void setDiStereo(bool stereo, bool store);  // the bit sent; the mirror too when store
    void setEnabled(bool on) { enabled = on; }
    // Multiplex rate and its inverse (kept for a rate <= 0).
    void setSampleRate(float rate);
    void setRefreshStamp(int32_t stamp) { refreshStamp = stamp; }

    Relaxed<int32_t> pi{0xFFFF};
    Relaxed<uint8_t> diStereo{1};
    Relaxed<uint8_t> music{1};
    Relaxed<uint8_t> rtEnabled{0};
    Relaxed<uint8_t> enabled{0};
    Relaxed<int32_t> pilotHz{19000};
    Relaxed<float> cachedRate{0.0f};
    Relaxed<uint8_t> diStereoSent{1};
    Relaxed<float> pilotHzFloat{19000.0f};
    Relaxed<double> pilotHzDouble{19000.0};
    Relaxed<float> sampleRate{0.0f};
    Relaxed<float> sampleRateInverse{0.0f};
    Relaxed<uint8_t> tablesStale{0};
    Relaxed<int32_t> refreshStamp{0};
    // Settings the encoder sends (written by the store pass when they change).
    Relaxed<int32_t> pty{0};
    Relaxed<uint8_t> dynamicPty{0};  // DI bit
    Relaxed<uint8_t> charsetTranslation{1};
    Relaxed<uint8_t> tp{0};
    Relaxed<uint8_t> ta{0};
    Relaxed<uint8_t> artificialHead{0};  // DI bit
    Relaxed<uint8_t> compressed{0};      // DI bit
    Relaxed<uint8_t> clockTime{1};
    Relaxed<uint8_t> quadrature{0};  // RDS subcarrier at 90 degrees to the pilot
    Relaxed<int32_t> af[25] = {};    // alternative frequencies (option values)

    RdsSchedulerRecords records;

private:
    int32_t tablePilot_ = -1;  // pilot of the last table rebuild request
    SeqLock<Text> ps_;
    SeqLock<Text> radioText_;
};

// Pilot 19,000 Hz, or 31,250 Hz in the alternative mode.
void setPilotFrequency(RdsData& rds, bool alternative);

}  // namespace brevant
