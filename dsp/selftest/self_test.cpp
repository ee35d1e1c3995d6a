/*
 * Plays a scripted series of test signals and, on the receiving side, recognises and measures them
 * and writes the figures to a report. The sender walks the rows of stepProgram: a marker of five
 * tones, a header tone whose frequency carries the step number, silence, then in most rows a test
 * signal. The checker expects the same order on a channel, moving from marker to header to armed,
 * and starts the step once it has heard enough silence. The two sides agree through the signal
 * itself, so marker frequencies, header spacing and durations must match between them.
 */
#include "dsp/selftest/self_test.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/fft/fft.h"

namespace brevant {

// Indexed by the step number the checker decodes, so entry k has to describe row k of stepProgram.
const char* const selfTestSignalNames[13] = {"OFF",
                                             "CLEARRESULTS",
                                             "Sweep -18 dB",
                                             "Sweep -12 dB",
                                             "Sweep -6 dB",
                                             "Sweep 0 dB",
                                             "Left sweep",
                                             "Right sweep",
                                             "Square wave sweep -18 dB",
                                             "Square wave sweep 0 dB",
                                             "Sine wave - FFT noise measurement ca. 5000 Hz",
                                             "Sine wave - FFT noise measurement ca. 5000 Hz",
                                             "EXPORTRESULTS"};

namespace {

constexpr double kTwoPi = 6.283185307179586;
// Sent together as code 13 and looked up again in markerPresent. The highest must lie within the
// block's spectrum, which takes a sample rate of about 10.6 kHz or more.
constexpr double kMarkerHz[5] = {1234.0, 2098.0, 3333.0, 4208.0, 5319.0};
constexpr int kMaxLength = 1 << SelfTest::kMaxOrder;

// Full-scale amplitude of the sweeps and the noise sine by code.
float codeAmplitude(int code) {
    // 4096 is an eighth of 32768, about -18 dB, and each doubling adds about 6 dB.
    switch (code) {
        case 17:
            return 4096.0f;
        case 18:
            return 8192.0f;
        case 19:
            return 16384.0f;
        case 23:
            return 4096.0f;
        default:
            return 32768.0f;
    }
}

double wrap(double p) {
    // Rounding towards minus infinity wraps negative phases as well: -0.25 becomes 0.75.
    return p - std::floor(p);
}

// A square wave whose jumps are replaced by arcs of a sine ten times as fast. That sine reaches 1
// after a quarter of its cycle, at p = 0.025, exactly where the flat part begins. The fall around
// 0.5 and the rise before 1 join up in the same way, so the wave stays continuous when the phase
// wraps.
double squareWave(double p) {
    if (p < 0.025) return std::sin(10.0 * kTwoPi * p);
    if (p > 0.475 && p < 0.525) return std::sin(10.0 * kTwoPi * (0.5 - p));
    if (p > 0.975) return std::sin(10.0 * kTwoPi * p - 10.0 * kTwoPi);
    return p < 0.5 ? 1.0 : -1.0;
}

}  // namespace

SelfTest::SelfTest(SelfTestReport* report) : report_(report) {
    // The two extra floats make room for the n/2 + 1 complex bins of a real transform of n
    // samples.
    for (int c = 0; c < kChannels; ++c) {
        work_[c] = new float[kMaxLength + 2]();
        transform_[c] = new float[kMaxLength + 2]();
        magnitude_[c] = new float[kMaxLength / 2 + 1]();
    }
    fftScratch_ = alloc_fft_work_buffer();
    SelfTest::reset();
    // Has to come after reset, which replaces the groups with default ones.
    for (Group& g : groups) {
        g.row = 1;
        g.column = 0;
    }
}

// report_ is not deleted here, so whoever passed it in must keep it alive as long as this object
// uses it.
SelfTest::~SelfTest() {
    for (int c = 0; c < kChannels; ++c) {
        delete[] work_[c];
        delete[] transform_[c];
        delete[] magnitude_[c];
    }
    free_fft_work_buffer(fftScratch_);
}

void SelfTest::reset() {
    Audio::reset();
    // Seconds by code. Codes 14 and 15 match no signal branch in the generator and play as
    // silence. Code 15 + k is the test signal of step k for k = 2 to 11, and the checker uses the
    // same sum to look up how long to measure.
    for (int code = 0; code < kCodes; ++code) {
        float d = 0.0f;
        if (code >= 1 && code <= 13) d = 1.0f;
        if (code == 14) d = 0.5f;
        if (code == 15) d = 0.25f;
        if (code >= 17 && code <= 22) d = 20.0f;
        if (code >= 23 && code <= 26) d = 30.0f;
        durations[code] = d;
    }
    // Rows that are not filled in below keep a count of 0, which the sender takes as the end of
    // the program.
    std::memset(stepProgram, 0, sizeof stepProgram);
    // Entry 0 of a row is its count. Row 2 becomes 5, 13, 2, 14, 17, 15 and lasts 1 + 1 + 0.5 + 20
    // + 0.25 = 22.75 s, before rounding up to whole blocks.
    auto row = [this](int r, std::initializer_list<int> codes) {
        stepProgram[r][0] = static_cast<int>(codes.size());
        int i = 1;
        for (const int c : codes) stepProgram[r][i++] = c;
    };
    stepProgram[0][0] = 0;
    row(1, {13, 1, 14});
    for (int k = 2; k <= 11; ++k) row(k, {13, k, 14, 15 + k, 15});
    row(12, {13, 12, 14});
    for (Group& g : groups) g = Group{};
    clearChecker();
    sending.store(0);
    checking.store(0);
}

void SelfTest::clearChecker() {
    for (Channel& ch : channels_) ch = Channel{};
    running = measuring = false;
    mode = 0;
    testTime = 0.0f;
    // -1 is no step number, so the next step prints its title even if it is the one printed last.
    lastPrintedStep = -1;
    headingPrinted = false;
}

// ---- sender -------------------------------------------------------------------

bool SelfTest::generateSelfTestSignal(float rate, int length, int exponent, int group, int channels,
                                      int frames, float* out, int stride) {
    if (group < 0 || group >= kGroups) {
        // A group out of range switches sending off for all groups, not just for this call.
        sending.store(0, std::memory_order_relaxed);
        return false;
    }
    Group& g = groups[group];
    // A call made while sending is off rewinds its group, so the program starts again from row 1
    // when sending is turned on. A false return leaves `out` unwritten, and the caller has to
    // supply its own samples.
    if (sending.load(std::memory_order_relaxed) == 0) {
        g.row = 1;
        g.column = 0;
        g.time = 0.0;
        g.phase = 0.0;
        for (double& p : g.markerPhase) p = 0.0;
        return false;
    }
    // A finished group is parked at row 0, column -1, and is turned away here until a call with
    // sending off rewinds it.
    if (g.column < 0 || g.row <= 0 || g.row >= kRows || g.column >= stepProgram[g.row][0] || frames <= 0 ||
        channels <= 0)
        return false;
    const int code = std::clamp(stepProgram[g.row][1 + g.column], 0, kCodes - 1);
    const double T = durations[code];
    const double r = std::max(static_cast<double>(rate), 1.0);
    const double dt = 1.0 / r;
    const float amplitude = codeAmplitude(code);
    double t = g.time;
    // The noise sine sits on an even bin of the block's transform.
    double noiseStep = 0.0;
    if (code == 25 || code == 26) {
        const int N = 1 << std::clamp(exponent, 1, 24);
        // At 48000 Hz with length 4096 and exponent 12, 5000 Hz falls at 426.67, rounds to 427 and
        // loses its low bit: bin 426, about 4992.2 Hz. The sine then fits a block in whole cycles,
        // which lets the checker measure it without a window.
        const long k = std::lround(5000.0 * length / r) & ~1L;
        noiseStep = static_cast<double>(k) / N;
    }
    for (int i = 0; i < frames; ++i) {
        double v = 0.0;
        float left = 1.0f, right = 1.0f;  // channel shares of the value
        if (code >= 1 && code <= 12) {
            // Header tones lie 1500 Hz apart, so code 4 sends 6000 Hz; the checker divides the
            // step number back out of the frequency.
            g.phase = wrap(g.phase + code * 1500.0 / r);
            v = kHeaderAmplitude * std::sin(kTwoPi * g.phase);
        } else if (code == 13) {
            for (int m = 0; m < 5; ++m) {
                g.markerPhase[m] = wrap(g.markerPhase[m] + kMarkerHz[m] / r);
                v += std::sin(kTwoPi * g.markerPhase[m]);
            }
            v *= kHeaderAmplitude;
        } else if (code >= 17 && code <= 22) {
            // Rises from about 2.7 Hz at t = 0 to 60000 Hz at t = T. The frequency is summed into
            // a phase kept in the group, so the sweep carries on without a jump from block to
            // block.
            const double f = std::pow(60000.0, std::pow(0.0025 + 0.9975 * t / T, 0.4));
            g.phase = wrap(g.phase + f / r);
            v = amplitude * std::sin(kTwoPi * g.phase);
            if (code == 21) right = 0.0f;
            if (code == 22) left = 0.0f;
        } else if (code == 23 || code == 24) {
            // From about 1.9 Hz up to 8000 Hz over the step.
            const double f = std::pow(8000.0, std::sqrt(0.005 + 0.995 * t / T));
            g.phase = wrap(g.phase + f / r);
            v = amplitude * squareWave(g.phase);
        } else if (code == 25 || code == 26) {
            g.phase = wrap(g.phase + noiseStep);
            v = amplitude * std::sin(kTwoPi * g.phase);
        }
        t += dt;
        for (int c = 0; c < channels; ++c) {
            const float share = c == 0 ? left : c == 1 ? right : 1.0f;
            out[static_cast<size_t>(c) * static_cast<size_t>(stride) + static_cast<size_t>(i)] =
                static_cast<float>(v) * share;
        }
    }
    // Steps change between blocks: the block that crosses T is still filled with the old signal.
    // At 48000 Hz and 1024 frames, a step of 0.25 s takes 12 blocks, or 0.256 s.
    if (T < g.time + frames / r) {
        g.phase = 0.0;
        g.time = 0.0;
        if (++g.column >= stepProgram[g.row][0]) {
            flushSelfTestReport();
            ++g.row;
            if (g.row >= kRows || stepProgram[g.row][0] == 0) {
                g.row = 0;
                g.column = -1;
            } else {
                g.column = 0;
            }
        }
    } else {
        g.time += frames / r;
    }
    return true;
}

bool SelfTest::outputBlock(int group, float rate, int length, int exponent, int channels, int frames,
                           float* planes, int stride) {
    if (!generateSelfTestSignal(rate, length, exponent, group, channels, frames, planes, stride))
        return false;
    blocksSent.fetch_add(1, std::memory_order_relaxed);
    return true;
}

// ---- checker ------------------------------------------------------------------

void SelfTest::inputBlock(const BlockDesc& block, int channels, const float* planes, int stride) {
    if (checking.load(std::memory_order_relaxed) == 0) {
        running = false;
        return;
    }
    // One block at a time: the checker's state follows the blocks in turn.
    if (checkerBusy_.exchange(true, std::memory_order_acquire)) {
        blocksLeftOut.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    runSelfTest(block, channels, planes, stride);
    blocksChecked.fetch_add(1, std::memory_order_relaxed);
    checkerBusy_.store(false, std::memory_order_release);
}

void SelfTest::analyse(int c, const BlockDesc& block, const float* in, bool windowed) {
    Channel& ch = channels_[c];
    const int n = block.length;
    const float* window = windowed && block.windows != nullptr ? block.windows->analysisWindow() : nullptr;
    float peak = 0.0f;
    for (int i = 0; i < n; ++i) {
        // Taken before the window is applied, so the peak stays in the units of the input.
        peak = std::max(peak, std::fabs(in[i]));
        work_[c][i] = window != nullptr ? in[i] * window[i] : in[i];
    }
    ch.peak = peak;
    (void)fft_forward(block.exponent, work_[c], transform_[c], fftScratch_);
    const float* s = transform_[c];
    auto power = [s, n](int k) {
        if (k < 0 || k > n / 2) return 0.0f;
        return s[2 * k] * s[2 * k] + s[2 * k + 1] * s[2 * k + 1];
    };
    float* mag = magnitude_[c];
    // Adding the power of both neighbours makes the figure depend less on where a tone falls
    // between two bins. Neighbours beyond either end count as 0.
    for (int k = 0; k <= n / 2; ++k) mag[k] = std::sqrt(power(k - 1) + power(k) + power(k + 1));
    int best = 1;
    // Bin 0 and the top two bins are left out of the search. The strict comparison keeps the
    // lowest bin on a tie, so silence yields bin 1.
    for (int k = 2; k <= n / 2 - 2; ++k)
        if (mag[k] > mag[best]) best = k;
    ch.dominantBin = best;
    ch.strongest = mag[best];
    ch.frequency = static_cast<float>(best) * block.rate / static_cast<float>(n);
}

// Demands all five tones at more than half the strongest magnitude and everything over three bins
// away from them below a quarter of it. A single header tone fails the first test and broadband
// sound the second. Silence fails as well, since 0 is not greater than 0.
bool SelfTest::markerPresent(int c, int n, float rate) const {
    const float* mag = magnitude_[c];
    const float M = channels_[c].strongest;
    int bins[5];
    for (int m = 0; m < 5; ++m) {
        bins[m] = static_cast<int>(std::lround(kMarkerHz[m] * n / rate));
        if (bins[m] < 0 || bins[m] > n / 2 || !(mag[bins[m]] > M / 2.0f)) return false;
    }
    for (int k = 0; k <= n / 2; ++k) {
        bool near = false;
        for (const int b : bins) near = near || (k >= b - 3 && k <= b + 3);
        if (!near && !(mag[k] < M / 4.0f)) return false;
    }
    return true;
}

void SelfTest::runSelfTest(const BlockDesc& block, int channels, const float* in, int stride) {
    const int n = block.length;
    // The fixed buffers and the transform need a power of two that agrees with the exponent. A
    // block that fails leaves the checker's state as it was.
    if (n < 64 || n > kMaxLength || (n & (n - 1)) != 0 || (1 << block.exponent) != n ||
        !(block.rate > 0.0f) || block.hop <= 0)
        return;
    const int nc = std::clamp(channels, 1, kChannels);
    const float r = block.rate;
    // Timers advance by the hop, not the length, because successive blocks may overlap.
    const float dur = static_cast<float>(block.hop) / r;
    // The noise sine fits the block in whole cycles. A window would spread it into neighbouring
    // bins, where it would count as noise.
    const bool windowed = !(running && (mode == 10 || mode == 11));
    for (int c = 0; c < nc; ++c) {
        Channel& ch = channels_[c];
        // Read before analyse overwrites it; the header test below compares the two bins.
        const int previousBin = ch.dominantBin;
        analyse(c, block, in + static_cast<size_t>(c) * static_cast<size_t>(stride), windowed);
        const float S = ch.strongest;
        if (markerPresent(c, n, r)) {
            const float last = ch.lastMarkerMagnitude;
            // The first sighting sets the count to 0, and nine more blocks, each within 10% of the
            // one before, bring it to 9. The tenth marker block in a row is therefore the first to
            // pass the test below.
            ch.markerCount = last > 0.0f && std::fabs(S - last) <= 0.1f * last ? ch.markerCount + 1 : 0;
            ch.lastMarkerMagnitude = S;
            if (ch.markerCount > 8) {
                ch.header = true;
                ch.headerCount = 0;
                ch.headerLevel = 0.0f;
                ch.markerMagnitude = S;
                // Set again as long as the marker goes on, and counted down only in blocks without
                // a marker, so the header tone has 1.5 s from the marker's end.
                ch.headerTimer = 1.5f;
                ch.armed = false;
                running = measuring = false;  // a new marker ends any running test
            }
            continue;
        }
        ch.markerCount = 0;
        ch.lastMarkerMagnitude = 0.0f;
        if (ch.header) {
            // The sender gives the header tone the same amplitude as a single marker tone, so
            // their magnitudes should match. A change of level or a move of two bins starts the
            // count again.
            if (std::fabs(S - ch.markerMagnitude) <= 0.1f * ch.markerMagnitude &&
                std::abs(ch.dominantBin - previousBin) < 2) {
                ++ch.headerCount;
                ch.headerLevel += ch.peak;
                ch.headerFrequency = ch.frequency;
            } else {
                ch.headerCount = 0;
                ch.headerLevel = 0.0f;
            }
            ch.headerTimer -= dur;
            if (ch.headerTimer < 0.0f) ch.header = false;
            if (ch.headerCount > 8) {
                ch.header = false;
                // Turns the sum of the peaks into their mean, the level to which the tables relate
                // their peaks.
                ch.headerLevel /= static_cast<float>(ch.headerCount);
                ch.armed = true;
                ch.quietCount = 0;
                ch.reference = ch.markerMagnitude;
                ch.armedTimer = 1.5f;
            }
        } else if (ch.armed) {
            // The count rises in quiet blocks alone, and a loud block between them does not clear
            // it. Testing for exactly 4 lets the step start once per arming.
            if (S < ch.reference / 4.0f && ++ch.quietCount == 4) {
                // 6100 Hz gives 20.33, which rounds to 20 and means step 4, while 6200 Hz rounds
                // to 21 and is refused. A header may thus be off by nearly 150 Hz.
                const long m = std::lround(ch.headerFrequency / 300.0f);
                if (m > 0 && m % 5 == 0 && m / 5 <= 12) {
                    mode = static_cast<int>(m / 5);
                    running = true;
                    measuring = false;
                    testTime = 0.0f;
                    printSelfTestStep(mode);
                }
            }
            ch.armedTimer -= dur;
            if (ch.armedTimer < 0.0f) ch.armed = false;
        }
    }
    if (!running) return;

    float R = 0.0f, S = 0.0f, freqs[kChannels], mags[kChannels], peaks[kChannels], levels[kChannels],
          values[kChannels];
    for (int c = 0; c < nc; ++c) {
        R = std::max(R, channels_[c].markerMagnitude);
        S = std::max(S, channels_[c].strongest);
    }
    // Stays set until the step ends or a new one starts. A step begins in silence, and this keeps
    // rows out of the report until the signal arrives.
    if (S >= R / 4.0f) measuring = true;
    for (int c = 0; c < nc; ++c) {
        Channel& ch = channels_[c];
        const float* mag = magnitude_[c];
        const int k = static_cast<int>(std::floor(ch.frequency * n / r));
        double sum = 0.0;
        if (mode >= 2 && mode <= 9) {
            // The band around the tone is left out and the rest counts as distortion. For k = 100
            // the sum takes bins 0 to 69 and 130 upwards; for k = 20 the margin of 16 bins wins,
            // leaving 0 to 3 and 36 upwards.
            const int lo = std::min(static_cast<int>(std::floor(0.7 * k)), k - 16);
            const int hi = std::max(static_cast<int>(std::floor(1.3 * k)), k + 16);
            for (int b = 0; b < lo; ++b) sum += static_cast<double>(mag[b]) * mag[b];
            for (int b = std::max(hi, 0); b < n / 2; ++b) sum += static_cast<double>(mag[b]) * mag[b];
        } else if (mode == 10 || mode == 11) {
            // The gap can be narrow because the sine sits on a bin. For k = 426 the sum takes bins
            // 3 to 422 and 429 upwards.
            if (k - 3 > 3)
                for (int b = 3; b <= k - 4; ++b) sum += static_cast<double>(mag[b]) * mag[b];
            for (int b = std::min(k + 3, n / 2); b < n / 2; ++b) sum += static_cast<double>(mag[b]) * mag[b];
        }
        ch.distortion = static_cast<float>(std::sqrt(sum));
        freqs[c] = ch.frequency;
        mags[c] = ch.strongest;
        peaks[c] = ch.peak;
        levels[c] = ch.headerLevel;
        values[c] = ch.distortion;
    }
    if (measuring && mode >= 2 && mode <= 9) printSelfTestTable(nc, freqs, mags, R, peaks, levels, values);
    if (measuring && (mode == 10 || mode == 11))
        printSelfTestNoiseTable(nc, freqs, mags, peaks, levels, values);
    if (mode == 1) beginSelfTestReport();
    testTime += dur;
    // Steps 1 and 12 have no signal to measure and end in the block that started them. The others
    // run as long as their signal's code: step 2 looks up code 17, 20 s.
    if (mode == 1 || mode == 12 || testTime >= durations[std::clamp(15 + mode, 0, kCodes - 1)]) {
        running = measuring = false;
        // The step's text goes to the file now: the sender's flush at the
        // end of its row comes before it when the round trip through the
        // sound cards is long (0.3 s loses the last step).
        flushSelfTestReport();
    }
}

// ---- report text ------------------------------------------------------------

void SelfTest::printSelfTestStep(int m) {
    // Several channels can start the same step, and the title should appear once. Clearing
    // headingPrinted gives the new step its own table heading.
    if (m == lastPrintedStep) return;
    lastPrintedStep = m;
    headingPrinted = false;
    char line[96];
    std::snprintf(line, sizeof line, "\nStep %d: %s\n", m, selfTestSignalNames[std::clamp(m, 0, 12)]);
    if (report_ != nullptr) report_->append(line);
}

namespace {

// Appends a printf text at `at` of `buffer`, never past its end.
__attribute__((format(printf, 4, 5))) void add(char* buffer, size_t size, size_t& at, const char* format,
                                               ...) {
    // Keeps size - at from wrapping round below zero.
    if (at >= size) return;
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer + at, size - at, format, args);
    va_end(args);
    // vsnprintf returns the length it wanted to write, so after a cut the position is held on the
    // terminator at size - 1.
    if (n > 0) at = std::min(size - 1, at + static_cast<size_t>(n));
}

float largest(const float* v, int n) {
    // Starting from 0 gives 0 for an empty array.
    float m = 0.0f;
    for (int i = 0; i < n; ++i) m = std::max(m, v[i]);
    return m;
}

}  // namespace

namespace {

// One table's heading and value line, a column at a time.
struct TableRow {
    char heading[512];
    char values[512];
    size_t h = 0, v = 0;

    TableRow(int step, int nc, const float* freqs) {
        add(heading, sizeof heading, h, "TT");
        add(values, sizeof values, v, "%2d", step);
        for (int c = 0; c < nc; ++c) column("   Freq %d", c, "%9.1f", freqs[c]);
    }
    // The name and the value format have to print equally wide to stay aligned: "    Peak 1" and
    // "%10.2f" both take ten characters. Channels are numbered from 1 in the heading.
    void column(const char* name, int c, const char* format, double value) {
        add(heading, sizeof heading, h, name, c + 1);
        add(values, sizeof values, v, format, value);
    }
};

}  // namespace

// The heading once per step, then the row's values.
void SelfTest::appendTableRow(const char* heading, const char* values) {
    if (report_ == nullptr) return;
    if (!headingPrinted) {
        headingPrinted = true;
        report_->append("\n");
        report_->append(heading);
        report_->append(
            "\n-------------------------------------------------------------------------------\n");
    }
    report_->append(values);
    report_->append("\n");
}

void SelfTest::printSelfTestTable(int nc, const float* freqs, const float* mags, float reference,
                                  const float* peaks, const float* headerLevels, const float* distortions) {
    // lastPrintedStep is the running step here, since its title is printed when it starts.
    TableRow row(lastPrintedStep, nc, freqs);
    // The lower bound prevents a division by zero. A peak of 4096 against a header level of 8192
    // prints as 50.00%.
    const float level = std::max(0.000001f, largest(headerLevels, nc));
    for (int c = 0; c < nc; ++c) row.column("    Peak %d", c, "%10.2f", static_cast<double>(peaks[c]));
    for (int c = 0; c < nc; ++c)
        row.column("     REL %d", c, "%9.2f%%", static_cast<double>(peaks[c] * 100.0f / level));
    for (int c = 0; c < nc; ++c)
        row.column("  HarmDis %d", c, "%10.3f%%",
                   static_cast<double>(distortions[c] * 100.0f / std::max(0.000001f, mags[c])));
    for (int c = 0; c < nc; ++c)
        row.column(" FrqFFTLv %d", c, "%10.2f%%",
                   static_cast<double>(mags[c] * 100.0f / std::max(0.000001f, reference)));
    appendTableRow(row.heading, row.values);
}

void SelfTest::printSelfTestNoiseTable(int nc, const float* freqs, const float* mags, const float* peaks,
                                       const float* headerLevels, const float* noise) {
    TableRow row(lastPrintedStep, nc, freqs);
    const float level = std::max(0.000001f, largest(headerLevels, nc));
    // Taken relative to the channel's own tone, so the playback level cancels out.
    for (int c = 0; c < nc; ++c)
        row.column("  HARMDIS %d", c, "%10.6f%%",
                   static_cast<double>(noise[c] * 100.0f / std::max(0.000001f, mags[c])));
    for (int c = 0; c < nc; ++c) row.column("    Peak %d", c, "%10.2f", static_cast<double>(peaks[c]));
    for (int c = 0; c < nc; ++c)
        row.column("     Rel %d", c, "%9.2f%%", static_cast<double>(peaks[c] * 100.0f / level));
    appendTableRow(row.heading, row.values);
}

void SelfTest::beginSelfTestReport() {
    // Without a report the checker still runs and its text is dropped.
    if (report_ != nullptr) report_->begin();
}

void SelfTest::flushSelfTestReport() {
    if (report_ != nullptr) report_->flush();
}

}  // namespace brevant
