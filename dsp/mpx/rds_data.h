// The RDS state of a core: the settings mirror of the texts and flags that
// the store pass, the UECP server and the host's RDS requests write, the
// scheduler's records, and the carrier side the multiplex generator runs
// sample by sample (pilot and subcarrier tables, the bit clock and the ring
// of ready-made carrier samples).  The group scheduler it owns is the bit
// source of the bit clock unless another one is given.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "dsp/mpx/rds_files.h"
#include "engine/stage/aligned.h"
#include "platform/threads/relaxed.h"
#include "platform/threads/seqlock.h"

namespace brevant {

// Where the bit clock takes its next data bit (0 or 1); called on the
// generating worker once per bit.
class RdsBitSource {
public:
    virtual ~RdsBitSource() = default;
    virtual int nextBit() = 0;
};

// One sample of the carriers and the RDS symbol.
struct CarrierSample {
    float pilot = 0.0f;
    float stereoSin = 0.0f;
    float stereoCos = 0.0f;
    float rdsCarrier = 0.0f;
    float rdsSymbol = 0.0f;
};

class RdsScheduler;

class RdsData {
public:
    // Carrier periods (rate / gcd(rate, pilot) samples) up to this length
    // are read from tables: every common multiplex rate (192 at 192 kHz, 882
    // at 176.4 kHz, 3,528 with the 31,250 Hz pilot).  Longer periods up to
    // kPeriodLimit compute the same values sample by sample; longer ones
    // still run the phase accumulator.
    static constexpr int kTableCapacity = 4096;
    static constexpr int kPeriodLimit = 192000;
    // One bit's shape, rate x 16 / pilot samples: whole up to 4.8 MHz (512
    // samples ended at 607 kHz and cut the bits of faster multiplexes).
    static constexpr int kShapeLength = 4096;
    static constexpr int kRingLength = 1 << 18;
    static constexpr int kRingMask = kRingLength - 1;

    static constexpr int kTextChars = 8192;
    using Text = std::array<char, kTextChars>;

    // A text as published to the scheduler; `rdsCoded` when its characters
    // are RDS codes already (a UECP frame's), so "Windows-1252 input" does
    // not translate them on air.
    struct LiveText {
        Text text{};
        uint8_t rdsCoded = 0;
    };

    // `readyRing` false: no ready-sample ring (a host that never feeds a
    // received multiplex); pushReady then drops every sample.
    explicit RdsData(bool readyRing = true);
    ~RdsData();
    RdsData(const RdsData&) = delete;
    RdsData& operator=(const RdsData&) = delete;

    // Publish the text to the scheduler and store it in the settings mirror
    // unless noStore (at most 8191 characters and a terminator).  sendNow
    // puts it on air at the source's next cycle boundary instead of when
    // its items run out; rdsCoded as in LiveText.  Any thread but the
    // generating worker: the writers (the instance thread, the UECP server)
    // take turns on a lock.
    void setPs(const char* text, bool sendNow, bool noStore, bool rdsCoded = false);
    void setRadioText(const char* text, bool sendNow, bool noStore, bool rdsCoded = false);
    std::string getPs() const;
    std::string getRadioText() const;
    // The texts on air as published (the scheduler takes them before a group).
    const SeqLock<LiveText>& livePs() const { return psLive_; }
    const SeqLock<LiveText>& liveRadioText() const { return radioTextLive_; }
    RdsScheduler& scheduler() { return *scheduler_; }

    // The other stored values: the mirror below unless noStore, and always
    // the live value the scheduler sends (picked up by the next group).
    void setRtEnabled(bool on, bool noStore);
    void setPi(int32_t code, bool noStore);
    void setPty(int32_t type, bool noStore);
    void setTp(bool on, bool noStore);
    void setTa(bool on, bool noStore);
    void setMs(bool music, bool noStore);
    void setDiArtificialHead(bool on, bool noStore);
    void setDiCompressed(bool on, bool noStore);
    void setDiDynamicPty(bool on, bool noStore);
    void setAf(int32_t n, int32_t option, bool noStore);  // n outside 0..24 ignored
    int32_t getAf(int32_t n) const { return n >= 0 && n < 25 ? af[n].load() : 0; }
    // Values without a mirror.
    void setClockTimeEnabled(bool on) { clockTime = on ? 1 : 0; }
    void setCharsetTranslation(bool on) { charsetTranslation = on ? 1 : 0; }
    // Every stored value back on air (noStore, sendNow off).
    void reloadFromSettings();

    // The text of the last clock-time group and its length; `changed` (when
    // given) receives whether a group was built since the last fetch, and
    // the flag is cleared.  Any thread.
    using ClockText = std::array<char, 64>;
    void getClockTimeText(ClockText& text, int32_t& length, bool* changed = nullptr);
    // The scheduler, after each clock-time group.
    void publishClockText(const char* text);
    // The PS (source 0) or RadioText (1) item on air, as the scheduler last
    // took it for its groups (empty before its first one); published by the
    // generating worker when it changes, read by the displays.
    using OnAirText = std::array<char, 72>;
    const SeqLock<OnAirText>& onAirText(int source) const { return onAir_[source & 1]; }
    void publishOnAir(int source, const char* text, int32_t length);

    // The files the texts name, read off the generating worker.
    RdsFiles& files() { return files_; }
    const RdsFiles& files() const { return files_; }

    // What the scheduler sends; d0 is diStereoSent.
    struct Live {
        Relaxed<int32_t> pi{0xFFFF};
        Relaxed<int32_t> pty{0};
        Relaxed<uint8_t> tp{0};
        Relaxed<uint8_t> ta{0};
        Relaxed<uint8_t> ms{1};
        Relaxed<uint8_t> artificialHead{0};
        Relaxed<uint8_t> compressed{0};
        Relaxed<uint8_t> dynamicPty{0};
        Relaxed<uint8_t> rtOn{1};
        Relaxed<int32_t> af[25] = {};
    };
    Live live;
    Relaxed<uint8_t> psSendNow{0};
    Relaxed<uint8_t> radioTextSendNow{0};

    // The settings application (audio thread) and the block driver.  The
    // encoder reads these values; `tablesStale` asks it to rebuild its pilot
    // and subcarrier tables (it clears the flag).
    void setDiStereo(bool stereo, bool store);  // the bit sent; the mirror too when store
    void setEnabled(bool on) { enabled = on; }
    // Multiplex rate and its inverse (kept for a rate <= 0).
    void setSampleRate(float rate);
    void setRefreshStamp(int32_t stamp) { refreshStamp = stamp; }
    // The RDS carrier 90 degrees ahead; the tables are rebuilt for it
    // before the next generated block.
    void setRdsPhase90(bool on);
    bool getRdsPhase90() const { return quadrature.load() != 0; }
    bool getPilotMode() const { return polarStereo.load() != 0; }

    // --- carrier side: the generating worker only (blocks in stream order) --
    // Tables for `rate` and the current pilot and quadrature; nothing is done
    // when all three are those of the last build.  Clears tablesStale.
    void rebuildTables(float rate);
    // Next sample of the carriers and the bit clock: the ring first, then the
    // tables, without tables the phase accumulator at the built rate.
    CarrierSample signalStep();
    // One bit's symbol: sin(2 pi i / S), S = samples per bit at `rate`.
    static float biphaseShape(int i, float rate, int pilot);
    // The carrier period in samples (0: the phase accumulator).
    int tableLength() const { return tableLength_; }
    // Heap bytes of the carrier and shape tables.
    size_t tableBytes() const;
    float builtRate() const { return builtRate_; }
    const float* pilotTable() const { return pilotTable_.data(); }
    RdsBitSource* bitSource = nullptr;  // null: every data bit is 0 (the scheduler after construction)

    // --- ready-sample ring: one writer (the high-rate output path), one
    // reader (signalStep).  A full ring drops the sample and counts it.
    bool pushReady(const CarrierSample& s);
    int64_t readyDropped() const { return ringDropped_.load(std::memory_order_relaxed); }
    // Samples waiting in the ring.
    int32_t readyCount() const {
        return (ringWrite_.load(std::memory_order_acquire) - ringRead_.load(std::memory_order_acquire)) &
               kRingMask;
    }

    // The clock tracker's lock: no signal 2; strong and correcting 1, strong
    // and steady 0; weak and correcting 4, weak and steady 3.
    void setClockLock(bool present, bool strong, bool correcting) {
        lockState = !present ? 2 : strong ? (correcting ? 1 : 0) : (correcting ? 4 : 3);
    }
    Relaxed<int32_t> lockState{2};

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
    Relaxed<uint8_t> quadrature{0};   // RDS subcarrier at 90 degrees to the pilot
    Relaxed<uint8_t> polarStereo{0};  // pilot and stereo carrier at 31,250 Hz
    Relaxed<int32_t> af[25] = {};     // alternative frequencies (option values)

private:
    void startBit();
    // The carrier values at position i of the period for the built rate,
    // pilot, stereo mode and phase offset; the tables hold the same values.
    [[gnu::noinline]] void carrierAt(int i, CarrierSample& s, int32_t& step) const;

    int32_t tablePilot_ = -1;  // pilot of the last table rebuild request
    // Carrier state (generating worker).
    double phase_ = 0.0;  // pilot phase of the path without tables
    int32_t pilotCycleCount_ = 0;
    uint8_t diffState_ = 0;
    int32_t shapeIndex_ = 0;
    float bitSign_ = 0.0f;
    float builtRate_ = -1.0f;
    int32_t builtPilot_ = -1;
    int32_t builtQuadrature_ = -1;
    uint8_t builtPolar_ = 0;
    double phaseOffset_ = 0.0;
    int32_t tableLength_ = 0;
    int32_t tableIndex_ = 0;
    AlignedArray<int32_t> stepTable_;
    AlignedArray<float> pilotTable_, stereoSinTable_, stereoCosTable_, rdsCarrierTable_;
    AlignedArray<float> shapeTable_;
    std::atomic<int32_t> ringRead_{0};
    std::atomic<int32_t> ringWrite_{0};
    std::atomic<int64_t> ringDropped_{0};
    AlignedArray<CarrierSample> ring_;
    SeqLock<Text> ps_;
    SeqLock<Text> radioText_;
    std::mutex textWriters_;  // the text stores have one writer at a time
    SeqLock<LiveText> psLive_;
    SeqLock<LiveText> radioTextLive_;
    SeqLock<ClockText> clockText_;
    SeqLock<OnAirText> onAir_[2];
    Relaxed<uint8_t> clockTextChanged_{0};
    RdsFiles files_;
    std::unique_ptr<RdsScheduler> scheduler_;
};

// Pilot 19,000 Hz, or 31,250 Hz in the alternative mode.
void setPilotFrequency(RdsData& rds, bool alternative);

}  // namespace brevant
