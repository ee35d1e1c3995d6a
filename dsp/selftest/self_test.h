// The self test: a sender that plays a fixed program of test signals
// instead of the processed audio, and a checker that recognises each test
// by the marker and header tone in front of it, measures frequency, level,
// distortion and noise block by block and writes its rows into the report.
//
// Program codes (16-bit full scale 32768): 0, 14-16, 27 silence; 1-12 the
// header tone of test k at k x 1500 Hz (4096); 13 the five-sine marker
// (4096 each); 17-20 sine sweeps at 4096, 8192, 16384, 32768; 21/22 the
// sweep on the first/second channel alone; 23/24 square-wave sweeps at
// 4096/32768; 25/26 a sine on a transform bin near 5000 Hz.  Row k of the
// program is marker, header k, pause, test k, short pause; rows 1 and 12
// carry only the headers that begin and end a report.
//
// Threads: generateSelfTestSignal on the collect thread of the framework
// it serves; runSelfTest on its chain threads, one block at a time (a block
// arriving while another is checked is left out and counted); the switches
// from any thread.  Neither allocates, locks or touches a file: the report
// text goes to SelfTestReport, whose own thread writes it.
#pragma once

#include <atomic>
#include <cstdint>

#include "dsp/selftest/self_test_report.h"
#include "engine/framework/self_test_points.h"
#include "engine/stage/audio.h"

namespace brevant {

extern const char* const selfTestSignalNames[13];

class SelfTest : public Audio, public SelfTestPoints {
public:
    static constexpr int kCodes = 28;
    static constexpr int kRows = 14;
    static constexpr int kRowInts = 11;
    static constexpr int kGroups = 4;
    static constexpr int kChannels = 2;
    static constexpr int kMaxOrder = 13;  // blocks up to 8,192 frames
    static constexpr float kHeaderAmplitude = 4096.0f;

    explicit SelfTest(SelfTestReport* report);
    ~SelfTest() override;

    void reset() override;

    std::atomic<uint8_t> sending{0}, checking{0};

    float durations[kCodes] = {};
    // Row: its length, then that many codes; length 0 ends the program.
    int stepProgram[kRows][kRowInts] = {};

    // Returns true when it wrote `frames` frames into every channel.
    bool generateSelfTestSignal(float rate, int length, int exponent, int group, int channels, int frames,
                                float* out, int stride);
    // One input block of `block.length` frames (a power of two).
    void runSelfTest(const BlockDesc& block, int channels, const float* in, int stride);

    // SelfTestPoints: what the frameworks call.
    void inputBlock(const BlockDesc& block, int channels, const float* planes, int stride) override;
    bool outputBlock(int group, float rate, int length, int exponent, int channels, int frames, float* planes,
                     int stride) override;

    void printSelfTestStep(int mode);
    void printSelfTestTable(int channels, const float* freqs, const float* mags, float reference,
                            const float* peaks, const float* headerLevels, const float* distortions);
    void printSelfTestNoiseTable(int channels, const float* freqs, const float* mags, const float* peaks,
                                 const float* headerLevels, const float* noise);
    void beginSelfTestReport();
    void flushSelfTestReport();

    // ---- state, for checks -------------------------------------------------
    struct Group {
        int row = 0, column = -1;
        double time = 0.0;  // seconds in the current code
        double phase = 0.0;
        double markerPhase[5] = {};
    };
    Group groups[kGroups];
    struct Channel {
        float peak = 0.0f, strongest = 0.0f, frequency = 0.0f, distortion = 0.0f;
        int markerCount = 0;
        float lastMarkerMagnitude = 0.0f;
        bool header = false;
        float headerTimer = 0.0f, markerMagnitude = 0.0f, headerLevel = 0.0f, headerFrequency = 0.0f;
        int headerCount = 0;
        bool armed = false;
        int quietCount = 0;
        float reference = 0.0f, armedTimer = 0.0f;
        int dominantBin = 0;
    };
    Channel channels_[kChannels];
    bool running = false, measuring = false;
    int mode = 0;
    float testTime = 0.0f;
    int lastPrintedStep = -1;
    bool headingPrinted = false;
    std::atomic<int64_t> blocksLeftOut{0};
    std::atomic<int64_t> blocksSent{0}, blocksChecked{0};

private:
    void appendTableRow(const char* heading, const char* values);
    void analyse(int c, const BlockDesc& block, const float* in, bool windowed);
    bool markerPresent(int c, int n, float rate) const;
    void clearChecker();

    SelfTestReport* report_;
    std::atomic<bool> checkerBusy_{false};
    float* work_[kChannels] = {};       // windowed block, n + 2
    float* transform_[kChannels] = {};  // its spectrum, n + 2
    float* magnitude_[kChannels] = {};  // n / 2 + 1
    float* fftScratch_ = nullptr;
};

}  // namespace brevant
