#include "hosts/console/audio_run.h"

#include <fcntl.h>
#include <stdio_ext.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__SSE__)
#include <xmmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>

#include "core/core_chain.h"
#include "core/core_random.h"
#include "core/processor_core.h"
#include "hosts/console/console_text.h"
#include "hosts/console/r128_meter.h"
#include "hosts/console/sample_io.h"
#include "hosts/console/wave_header.h"
#include "params/settings_file.h"

namespace brevant::console {

namespace {

constexpr int kApplyEvery = 2048;
constexpr int kProgressEvery = 4096;
// Progress lines per second of audio.
constexpr double kProgressPerSecond = 4.0;
// Fixed start of the dither sequence: identical runs, identical bytes.
constexpr uint32_t kDitherSeed = 0x00D1CE5Eu;

// The nearest whole number (ties to even, the rounding mode in force) of a
// value within 16 bits, as std::nearbyint gives it, without the library call.
int roundedWord(float v) {
#if defined(__SSE__)
    return _mm_cvtss_si32(_mm_set_ss(v));
#else
    return static_cast<int>(std::nearbyint(v));
#endif
}

#if defined(__SSE2__)
// Four words of the final pass as its loop gives them, one by one, from
// `values` times `scale` and four dither values; false (nothing written)
// when a value is not finite.
inline bool fourWords(const float* values, float scale, const double* dither, int16_t* out) {
    const __m128 v = _mm_mul_ps(_mm_loadu_ps(values), _mm_set1_ps(scale));
    const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), v);
    if (_mm_movemask_ps(_mm_cmple_ps(magnitude, _mm_set1_ps(std::numeric_limits<float>::max()))) != 0xF)
        return false;
    const __m128d low = _mm_add_pd(_mm_cvtps_pd(v), _mm_loadu_pd(dither));
    const __m128d high = _mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(v, v)), _mm_loadu_pd(dither + 2));
    const __m128 sum = _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high));
    const __m128 clamped = _mm_min_ps(_mm_max_ps(sum, _mm_set1_ps(-32768.0f)), _mm_set1_ps(32767.0f));
    // Rounded in the mode in force, as roundedWord; within 16 bits, so the
    // saturating pack is the plain narrowing.
    const __m128i words = _mm_cvtps_epi32(clamped);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packs_epi32(words, words));
    return true;
}
#endif

// Flat dither of 0.95 LSB peak to peak from a 16-bit generator.
class Dither {
public:
    double next() {
        state_ = Steps::step(state_);
        return valueOf(state_);
    }
    // The next `count` values of next() into `out`.
    void fill(double* out, int count) { Steps::fill(state_, out, count, valueOf); }

private:
    using Steps = Lcg<1664525u, 1013904223u>;
    static double valueOf(uint32_t state) {
        const uint32_t r = state >> 16;  // 0 .. 65535
        return 0.95 * (static_cast<double>(r) / 65536.0 - 0.5);
    }
    uint32_t state_ = kDitherSeed;
};

class TempFile {
public:
    ~TempFile() {
        if (file_ != nullptr) std::fclose(file_);
    }
    // mkstemp in $TMPDIR (default /tmp); the name is removed at once, so the
    // file goes away on every exit, a crash included.
    bool create() {
        const char* dir = std::getenv("TMPDIR");
        folder_ = dir != nullptr && *dir != '\0' ? dir : "/tmp";
        name_ = folder_ + "/_brevant_XXXXXX";
        const int fd = ::mkstemp(name_.data());
        if (fd < 0) {
            error_ = errno;
            return false;
        }
        ::unlink(name_.c_str());
        file_ = ::fdopen(fd, "w+b");
        if (file_ == nullptr) {
            error_ = errno;
            ::close(fd);
        }
        return file_ != nullptr;
    }
    FILE* file() const { return file_; }
    const std::string& name() const { return name_; }
    // Where create() tried, and why it failed.
    const std::string& folder() const { return folder_; }
    int error() const { return error_; }

private:
    FILE* file_ = nullptr;
    std::string name_;
    std::string folder_;
    int error_ = 0;
};

// Console-side stand-ins for the engine's display values: a timer, and the
// input and output peaks since the last progress line.
struct Progress {
    double timer = 0.0;
    double rate = 0.0;
    float inPeak[2] = {0.0f, 0.0f};
    float outPeak[2] = {0.0f, 0.0f};
};

void appendLevelBar(std::string& text, float a, float b, float scale, float length) {
    const float x = a * scale, y = b * scale;
    for (int c = 0; static_cast<float>(c) < length; ++c) {
        const bool up = x > static_cast<float>(c), down = y > static_cast<float>(c);
        text += up && down ? "\u2588" : up ? "\u2580" : down ? "\u2584" : "\u2500";
    }
}

void printProgressLine(int64_t position, Progress& p) {
    p.timer -= 1.0;
    char head[32];
    std::snprintf(head, sizeof head, "%10lldK", static_cast<long long>(position / 1024));
    std::string text = head;
    for (int band = 0; band < 10; ++band) {
        // No band meters in the engine yet: every band reads 0.
        text += ' ';
        appendLevelBar(text, 0.01f / 1.01f, 0.01f / 1.01f, 4.25f, 3.25f);
    }
    text += ' ';
    appendLevelBar(text, p.inPeak[0] / 32768.0f, p.inPeak[1] / 32768.0f, 7.5f, 6.5f);
    text += ' ';
    appendLevelBar(text, p.outPeak[0] / 32768.0f, p.outPeak[1] / 32768.0f, 7.5f, 6.5f);
    p.inPeak[0] = p.inPeak[1] = p.outPeak[0] = p.outPeak[1] = 0.0f;
    text += '\r';
    // The bars are UTF-8 already.
    sayVerbatim(text.c_str());
}

// Writes the real sizes into a WAV output whose header claims another
// length (a short input, an unknown length); the output begins at `start`.
// False when the sizes could not be written.
bool correctSizes(FILE* out, const StreamHeader& h, int64_t samples, int64_t start) {
    const int64_t length = streamLength(out) - start;
    if (length < 8) return true;
    auto put32 = [&](int64_t at, int64_t value) {
        const uint32_t v = static_cast<uint32_t>(std::min<int64_t>(value, 0xFFFFFFFFll));
        const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                              static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
        return fseeko(out, static_cast<off_t>(start + at), SEEK_SET) == 0 && std::fwrite(b, 1, 4, out) == 4;
    };
    const bool riff = put32(4, length - 8);
    const bool data = put32(static_cast<int64_t>(h.dataSizeAt), 2 * samples);
    return std::fflush(out) == 0 && riff && data;
}

class Run {
public:
    Run(const CommandLine& line, HostInterface& host)
        : line_(line),
          host_(host),
          reader_(std::make_unique<SampleReader>()),
          writer_(std::make_unique<OutputWriter>()) {}
    int run();
    // Silent frames the last pass through the engine fed before the input.
    int64_t primedFrames() const { return primedFrames_; }

private:
    // The streams of one pass and what its header said of the length.  The
    // files the pass opened are closed when it ends (the output first).
    struct PassStreams {
        FILE* in = nullptr;
        FILE* out = nullptr;
        bool ownsIn = false;
        bool ownsOut = false;
        bool fromStdin = false;
        int64_t outStart = 0;      // where the output begins in its stream
        int64_t total = 0;         // words to read; after the loop, words read
        bool toEnd = false;        // read to the end of the data
        bool endIsNormal = false;  // an early end is no error
        bool rewindFirst =
            false;               // raw input: the first word read starts again where the header reader began
        bool shortRead = false;  // the input ended before `total`
        PassStreams() = default;
        PassStreams(const PassStreams&) = delete;
        PassStreams& operator=(const PassStreams&) = delete;
        ~PassStreams() {
            if (ownsOut && out != nullptr) std::fclose(out);
            if (ownsIn && in != nullptr) std::fclose(in);
        }
    };

    // One pass over the stream, step by step.
    int pass();
    void announcePass();
    int openInput(PassStreams& p);
    int readHeader(PassStreams& p);
    int openOutput(PassStreams& p);
    void setPassMode();
    int64_t primeEngine(int64_t total);
    void feedSilence(int64_t frames, bool apply);
    int64_t processSamples(PassStreams& p, int64_t delay);
    void drainEngine(int64_t n, int64_t delay, int64_t total);
    int decideNextPass();
    int finishOutput(PassStreams& p);

    bool readValue(const PassStreams& p, int64_t n, float& value);
    bool runWords(float* values, int count, int64_t n, int64_t delay, int64_t& failedAt);
    float engineSample(float value, int64_t n, bool apply);
    void emit(float value, int64_t n);
    // `peak`: the progress line's output peaks, null when no line is shown.
    inline void emitFinal(float value, int c, Dither& dither, float* peak);
    void openOutputFailed(const std::string& name) { sayf("Error writing file %s\n", name.c_str()); }

    const CommandLine& line_;
    HostInterface& host_;
    std::unique_ptr<SampleReader> reader_;
    std::unique_ptr<OutputWriter> writer_;
    std::unique_ptr<R128Meter> meter_;
    TempFile temp_;
    Dither dither_;
    Progress progress_;

    float rate_ = 44100.0f;
    int passNumber_ = 0;
    bool fromInput_ = true;
    bool final_ = true;
    bool bypassed_ = false;
    bool done_ = false;
    float storedGain_ = 1.0f;
    float truePeakFactor_ = 1.0f;
    float precisionFactor_ = 1.0f;
    float outputScale_ = 1.0f;
    StreamHeader header_;          // of the input, kept for the later passes
    int64_t firstPassTotal_ = -1;  // samples the first pass read
    bool truncated_ = false;
    int64_t primedFrames_ = 0;
    int64_t nonFinite_ = 0;  // samples the writers took as 0, every pass
    bool oddByte_ = false;   // the input's length is odd: its last byte
    uint8_t lastByte_ = 0;
    std::array<float, kApplyEvery> words_{};    // the run of words going through the engine
    std::array<int16_t, kApplyEvery> input_{};  // ... as read
};

int Run::run() {
    rate_ = line_.sampleRate;
    truePeakFactor_ =
        static_cast<float>(std::pow(10.0, (static_cast<double>(line_.r128TruePeak) - 1.0) * 0.05));
    precisionFactor_ = static_cast<float>(std::pow(10.0, static_cast<double>(line_.r128Precision) * 0.05));
    if (line_.r128) {
        meter_ = std::make_unique<R128Meter>();
        meter_->reset();
        if (!temp_.create()) {
            say("Cannot create temporary file - sorry!\n");
            sayf("       (in %s: %s)\n", temp_.folder().c_str(), std::strerror(temp_.error()));
            return 1;
        }
        if (!line_.quiet) sayf("R128: Using temporary file %s\n\n", temp_.name().c_str());
        final_ = false;
    }
    int code = 0;
    for (;;) {
        code = pass();
        if (code != 0 || done_) break;
        fromInput_ = false;
    }
    // Counted over the run, said once (also under -q: it is a fault).
    if (nonFinite_ > 0)
        sayf("Warning: %lld samples of the processed audio were not finite numbers; they are written as 0\n",
             static_cast<long long>(nonFinite_));
    return code != 0 ? code : truncated_ ? 1 : 0;
}

float Run::engineSample(float value, int64_t n, bool apply) {
    host_.processSample(&value, rate_, apply, static_cast<int>(n & 1));
    return value;
}

// One word of the final pass: dithered, held to 16 bits and rounded.
[[gnu::always_inline]] inline void Run::emitFinal(float value, int c, Dither& dither, float* peak) {
    // The last guard: a sample that is no finite number is written as 0.
    if (!std::isfinite(value)) [[unlikely]] {
        ++nonFinite_;
        value = 0.0f;
    }
    const float sum = static_cast<float>(static_cast<double>(value) + dither.next());
    const float clamped = std::clamp(sum, -32768.0f, 32767.0f);
    const auto word = static_cast<int16_t>(roundedWord(clamped));
    writer_->put(word);
    if (peak != nullptr) peak[c] = std::max(peak[c], std::fabs(clamped));
}

void Run::emit(float value, int64_t n) {
    const int c = static_cast<int>(n & 1);
    if (final_) {
        emitFinal(value, c, dither_, line_.quiet ? nullptr : progress_.outPeak);
    } else {
        if (!std::isfinite(value)) [[unlikely]] {
            ++nonFinite_;
            value = 0.0f;
        }
        uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        writer_->put(static_cast<int16_t>(static_cast<uint16_t>(bits >> 16)));
        writer_->put(static_cast<int16_t>(static_cast<uint16_t>(bits & 0xFFFF)));
        // The engine's output level, without the pass's own scale of the stored file.
        if (!line_.quiet) {
            const float level = outputScale_ > 0.0f ? std::fabs(value) / outputScale_ : 0.0f;
            progress_.outPeak[c] = std::max(progress_.outPeak[c], level);
        }
    }
    // The meter takes whole rates; a header's rate beyond the int range is held at its top.
    if (meter_ && !bypassed_)
        meter_->addSample(rate_ <= 2147483520.0f ? static_cast<int>(rate_) : std::numeric_limits<int>::max(),
                          value, c);
}

int Run::pass() {
    reader_->reset(nullptr);
    announcePass();
    PassStreams p;
    if (const int code = openInput(p); code != 0) return code;
    if (const int code = readHeader(p); code != 0) return code;
    host_.announceRate(rate_);
    if (const int code = openOutput(p); code != 0) return code;
    setPassMode();
    const int64_t delay = primeEngine(p.total);
    const int64_t n = processSamples(p, delay);
    if (p.toEnd || p.shortRead) p.total = n;
    if (fromInput_) firstPassTotal_ = p.total;
    drainEngine(n, delay, p.total);
    if (const int code = decideNextPass(); code != 0) return code;
    return finishOutput(p);
}

void Run::announcePass() {
    if (!line_.r128) return;
    ++passNumber_;
    if (line_.quiet) return;
    if (final_)
        say("R128 final pass: ");
    else
        sayf("R128 pass %d\n", passNumber_);
}

// The input file, standard input or, after the first pass, the temporary file.
int Run::openInput(PassStreams& p) {
    p.fromStdin = fromInput_ && line_.input == "-";
    if (!fromInput_)
        p.in = temp_.file();
    else if (p.fromStdin)
        p.in = stdin;
    else
        p.in = std::fopen(line_.input.c_str(), "rb");
    // A folder opens but reads nothing: refused before the output is made.
    struct stat st {};
    if (p.in != nullptr && ::fstat(::fileno(p.in), &st) == 0 && S_ISDIR(st.st_mode)) {
        if (p.in != stdin) std::fclose(p.in);
        p.in = nullptr;
    }
    if (p.in == nullptr) {
        sayf("Error reading file %s\n", line_.input.c_str());
        return 1;
    }
    p.ownsIn = fromInput_ && !p.fromStdin;
    reader_->reset(p.in, p.fromStdin ? streamStart(p.in) : 0);
    p.endIsNormal = p.fromStdin;
    return 0;
}

// The first pass reads and checks the header and takes the length from it;
// the later passes skip the header the temporary file holds.
int Run::readHeader(PassStreams& p) {
    const bool quiet = line_.quiet;
    if (fromInput_) {
        const int64_t length = p.fromStdin ? -1 : streamLength(p.in);
        header_ = readStreamHeader(*reader_, !quiet);
        // An input that fails before its first byte (a closed standard
        // input) is not raw PCM: it stops before the output is made.
        if (reader_->failed() && reader_->delivered() == 0) {
            sayf("Error reading file %s\n", line_.input.c_str());
            return 1;
        }
        switch (header_.kind) {
            case StreamHeader::Kind::kRaw:
                if (!quiet) say("No RIFF/WAVE header found, assuming raw PCM data.\n");
                p.rewindFirst = true;
                if (length < 0)
                    p.toEnd = true;
                else
                    p.total = length / 2;
                break;
            case StreamHeader::Kind::kWave: {
                std::string why;
                if (!header_.processable(why, !line_.rateGiven)) {
                    sayf("Error: %s: cannot process this WAV file: %s.\n", line_.input.c_str(), why.c_str());
                    say("       The input must be a 16 bit uncompressed stereo .WAV or PCM file.\n");
                    return 1;
                }
                if (!line_.rateGiven) rate_ = static_cast<float>(header_.sampleRate);
                // A writer into a pipe cannot go back to fill in the size:
                // there (standard input, a FIFO, /dev/stdin) 0 says
                // "unknown" as 0xFFFFFFFF does.
                if (header_.dataSizeUnknown() || (length < 0 && header_.dataSize == 0))
                    p.toEnd = true;
                else
                    p.total = header_.dataSize / 2;
                if (header_.dataSize == 0 && !quiet)
                    say(p.toEnd ? "Note: the \"data\" chunk's size is 0: the audio runs to the end of the "
                                  "input.\n"
                                : "Note: the \"data\" chunk's size is 0: there is no audio to process.\n");
                break;
            }
            case StreamHeader::Kind::kNotWave:
                sayf(
                    "Error: %s: a RIFF file of form type \"%s\", not \"WAVE\"; use a RIFF/WAVE or raw PCM "
                    "file.\n",
                    line_.input.c_str(), header_.formType.c_str());
                return 1;
            case StreamHeader::Kind::kEndsBeforeData:
                sayf("Error: %s: the RIFF/WAVE file ends before its \"data\" chunk.\n", line_.input.c_str());
                return 1;
            case StreamHeader::Kind::kOtherWave:
                sayf(
                    "Error: %s: RF64, BW64 and RIFX files are not supported; use a RIFF/WAVE or raw PCM "
                    "file.\n",
                    line_.input.c_str());
                return 1;
            case StreamHeader::Kind::kTooLarge:
                sayf("Error: %s: the chunks before the \"data\" chunk are too large.\n", line_.input.c_str());
                return 1;
        }
        if (p.toEnd) p.endIsNormal = true;
    } else {
        // The temporary file holds the header as it was and the first
        // pass's samples, two words each.
        for (size_t i = 0; i + 1 < header_.bytes.size(); i += 2) {
            int16_t w = 0;
            reader_->readSample(&w);
        }
        p.total = firstPassTotal_;
    }
    return 0;
}

// The output file, standard output or, before the final pass, the
// temporary file; the input's header goes first.
int Run::openOutput(PassStreams& p) {
    const bool toStdout = final_ && line_.output == "-";
    bool named = false;
    if (!final_) {
        p.out = temp_.file();
    } else {
        if (line_.r128 && !line_.quiet) sayf("Writing output to %s\n", line_.output.c_str());
        p.out = toStdout ? stdout : openForWriting(line_.output, named);
    }
    if (p.out == nullptr) {
        openOutputFailed(line_.output);
        return 2;
    }
    p.ownsOut = final_ && !toStdout;
    p.outStart = toStdout || named ? streamStart(p.out) : 0;
    writer_->reset(p.out, p.outStart);
    for (size_t i = 0; i + 1 < header_.bytes.size(); i += 2)
        writer_->put(wordOf(header_.bytes[i], header_.bytes[i + 1]));
    return 0;
}

// The first R128 pass measures (mode 1, output raised by 128 into the
// floats of the temporary file), the later ones apply the gain (mode 2);
// every pass before the final one leaves room for the true peak.
void Run::setPassMode() {
    if (line_.r128) {
        meter_->clear();
        // The applying passes clip with the extra loudness on, the
        // measuring pass with it off (the final clipper's plain pass).
        if (CoreChain* chain = host_.core().chain(); chain != nullptr)
            chain->ensureStages(!fromInput_                                  ? kPassClipBit
                                : host_.core().settings.finalLimiter.enabled ? kWorkerClipsBit
                                                                             : 0);
        host_.core().r128PassMode.store(fromInput_ ? 1 : 2, std::memory_order_relaxed);
    }
    outputScale_ = host_.core().r128PassMode.load(std::memory_order_relaxed) == 1 ? 128.0f : 1.0f;
    if (!final_) outputScale_ *= truePeakFactor_;
}

// `frames` silent frames through the engine, the first with an apply when
// `apply`; what comes out is dropped.
void Run::feedSilence(int64_t frames, bool apply) {
    for (int64_t words = 2 * frames; words > 0;) {
        const int k = static_cast<int>(std::min<int64_t>(words, kApplyEvery));
        std::fill_n(words_.data(), k, 0.0f);
        host_.processSamples(words_.data(), k, rate_, apply, 0);
        apply = false;
        words -= k;
    }
}

// Feeds silence until the engine's delay is known and reports it; returns
// the delay in words (0 when the pass bypasses the engine).
int64_t Run::primeEngine(int64_t total) {
    const bool quiet = line_.quiet;
    int64_t delay = 0;
    if (!bypassed_) {
        if (!quiet) say("Determining delay...");
        feedSilence(kPrimeFrames, true);
        int64_t primed = kPrimeFrames;
        // The phase equaliser designs with its first block: one more apply
        // counts its delay.  With many workers at a high rate that block
        // comes out only after the priming: silence until it has, in whole
        // hops, so the input meets the blocks at the phase every other
        // worker count gives it.
        const HostSettings& s = host_.settings();
        if (s.allPhaseEffects && s.phaseDelay) {
            const int64_t wanted = int64_t{host_.latencyFrames()} - kPrimeFrames + 1;
            const int64_t hop = std::max(1, host_.core().frameworkB().activeParams().hostHop());
            const int64_t extra = wanted > 0 ? (wanted + hop - 1) / hop * hop : 0;
            feedSilence(extra, false);
            primed += extra;
        }
        if (host_.phaseDelayChanged()) {
            feedSilence(1, true);
            ++primed;
        }
        primedFrames_ = primed;
        delay = 2 * (static_cast<int64_t>(std::max(host_.latencyFrames(), 0)) + 1);
        if (!quiet) {
            repeat('\b', 20);
            repeat(' ', 20);
            repeat('\b', 20);
            sayf("DELAY: %d samples (%d stereo samples)", static_cast<int>(delay),
                 static_cast<int>(delay / 2));
            if (line_.r128 && passNumber_ == 1)
                sayf("; level reduced to %.1f%% for TruePeak\n",
                     100.0 * static_cast<double>(truePeakFactor_));
            else
                say("\n");
            sayf("%10lldK bnd1 bnd2 bnd3 bnd4 bnd5 bnd6 bnd7 bnd8 bnd9 bnd0 input   output\n",
                 static_cast<long long>(total * 2 / 1024));
        }
    }
    progress_.rate = kProgressEvery / (2.0 * static_cast<double>(rate_)) * kProgressPerSecond;
    return delay;
}

// The next input value (a word, or in the later passes the two words of a
// float); false at the end of the data.
bool Run::readValue(const PassStreams& p, int64_t n, float& value) {
    int16_t w = 0;
    bool ok = reader_->readSample(&w, p.rewindFirst && n == 0);
    if (ok && !fromInput_) {
        int16_t lo = 0;
        ok = reader_->readSample(&lo);
        const uint32_t bits =
            (static_cast<uint32_t>(static_cast<uint16_t>(w)) << 16) | static_cast<uint16_t>(lo);
        std::memcpy(&value, &bits, sizeof value);
    } else {
        value = static_cast<float>(w);
    }
    return ok;
}

// Words n .. n + count - 1 of `values` through the engine (or the stored
// gain) and out once the engine's delay has passed; a progress word comes
// alone, at the start.  False when a write failed at word `failedAt`.
bool Run::runWords(float* values, int count, int64_t n, int64_t delay, int64_t& failedAt) {
    // The progress line's input peaks, when it is shown.
    if (!line_.quiet) {
        // The two channels' peaks in registers: word i is channel (n + i) & 1.
        const int first = static_cast<int>(n & 1);
        float peak[2] = {progress_.inPeak[first], progress_.inPeak[first ^ 1]};
        int i = 0;
        for (; i + 1 < count; i += 2) {
            peak[0] = std::max(peak[0], std::fabs(values[i]));
            peak[1] = std::max(peak[1], std::fabs(values[i + 1]));
        }
        if (i < count) peak[0] = std::max(peak[0], std::fabs(values[i]));
        progress_.inPeak[first] = peak[0];
        progress_.inPeak[first ^ 1] = peak[1];
    }
    if (bypassed_)
        for (int i = 0; i < count; ++i) values[i] *= storedGain_;
    else
        host_.processSamples(values, count, rate_, n % kApplyEvery == 0, static_cast<int>(n & 1));
    int i = 0;
    if (final_ && !meter_) {
        // The final pass without a meter: no word goes to the meter.
        for (; i < count && n + i < delay; ++i)
            if (writer_->failed()) {
                failedAt = n + i;
                return false;
            }
        if (i < count && writer_->failed()) {
            emitFinal(values[i] * outputScale_, static_cast<int>((n + i) & 1), dither_,
                      line_.quiet ? nullptr : progress_.outPeak);
            failedAt = n + i;
            return false;
        }
        // The dither and the output peaks in locals over the run, the words
        // straight into the writer's block, as emitFinal gives them.
        Dither dither = dither_;
        float peak[2] = {progress_.outPeak[0], progress_.outPeak[1]};
        const bool shown = !line_.quiet;
        const float scale = outputScale_;
        bool failed = false;
        std::array<double, kApplyEvery> ditherValues;
        while (i < count) {
            int room = 0;
            int16_t* out = writer_->space(room);
            const int k = std::min({room, count - i, kApplyEvery});
            dither.fill(ditherValues.data(), k);
            int j = 0;
#if defined(__SSE2__)
            // Without the progress line's peaks: four words at a time while they are finite.
            if (!shown)
                while (j + 4 <= k && fourWords(values + i + j, scale, ditherValues.data() + j, out + j))
                    j += 4;
#endif
            for (; j < k; ++j) {
                float value = values[i + j] * scale;
                if (!std::isfinite(value)) [[unlikely]] {
                    ++nonFinite_;
                    value = 0.0f;
                }
                const float sum =
                    static_cast<float>(static_cast<double>(value) + ditherValues[static_cast<size_t>(j)]);
                // std::clamp without its branches (the sum is finite).
                const float clamped = std::min(std::max(sum, -32768.0f), 32767.0f);
                out[j] = static_cast<int16_t>(roundedWord(clamped));
                if (shown) {
                    const auto c = static_cast<size_t>((n + i + j) & 1);
                    peak[c] = std::max(peak[c], std::fabs(clamped));
                }
            }
            writer_->advance(k);
            i += k;
            if (writer_->failed()) {
                failedAt = n + i - 1;
                failed = true;
                break;
            }
        }
        dither_ = dither;
        progress_.outPeak[0] = peak[0];
        progress_.outPeak[1] = peak[1];
        if (failed) return false;
    }
    for (; i < count; ++i) {
        const int64_t m = n + i;
        if (m >= delay) emit(values[i] * outputScale_, m);
        // A closed pipe or a full disk ends the run here, not at the end of
        // an input that may never end.
        if (writer_->failed()) {
            failedAt = m;
            return false;
        }
    }
    if (n % kProgressEvery == 0) {
        if (progress_.timer >= 1.0 && !line_.quiet) printProgressLine(2 * n, progress_);
        progress_.timer += progress_.rate;
    }
    return true;
}

// Every word of the input through the engine (or the stored gain), written
// once the engine's delay has passed, in runs up to the next apply point;
// returns the number of words read.
int64_t Run::processSamples(PassStreams& p, int64_t delay) {
    int64_t n = 0;
    for (;;) {
        int want = kApplyEvery - static_cast<int>(n % kApplyEvery);
        if (!p.toEnd) want = static_cast<int>(std::min<int64_t>(want, p.total - n));
        if (want <= 0) break;
        int got = 0;
        if (fromInput_ && !(p.rewindFirst && n == 0)) {
            // Words of the input: read at once.
            got = reader_->readSamples(input_.data(), want);
            for (int i = 0; i < got; ++i)
                words_[static_cast<size_t>(i)] = static_cast<float>(input_[static_cast<size_t>(i)]);
        } else {
            while (got < want && readValue(p, n + got, words_[static_cast<size_t>(got)])) ++got;
        }
        // The progress word (a multiple of kProgressEvery, so the first of
        // a run) goes alone: its line shows the peaks up to it.
        int at = 0;
        int64_t failedAt = 0;
        while (at < got) {
            const int64_t m = n + at;
            const int count = m % kProgressEvery == 0 ? 1 : got - at;
            if (!runWords(words_.data() + at, count, m, delay, failedAt)) {
                p.shortRead = true;
                return failedAt;
            }
            at += count;
        }
        n += got;
        if (got < want) {
            if (!p.endIsNormal) {
                sayf("Unexpected end of file encountered, c=%d\n",
                     static_cast<int>(static_cast<uint32_t>(n)));
                truncated_ = true;
            }
            p.shortRead = true;
            break;
        }
    }
    return n;
}

// The tail: the engine still holds `delay` samples; silence pushes them out
// (to a whole frame), and the last progress line is written.
void Run::drainEngine(int64_t n, int64_t delay, int64_t total) {
    // Silence through the engine, `count` words from word n, in runs.
    auto silence = [&](int64_t count, bool out) {
        while (count > 0) {
            const int k = static_cast<int>(std::min<int64_t>(count, kApplyEvery));
            std::fill_n(words_.data(), k, 0.0f);
            if (!bypassed_) host_.processSamples(words_.data(), k, rate_, false, static_cast<int>(n & 1));
            if (out)
                for (int i = 0; i < k; ++i) emit(words_[static_cast<size_t>(i)] * outputScale_, n + i);
            n += k;
            count -= k;
        }
    };
    if (!bypassed_ && n < delay) silence(delay - n, false);
    silence(std::min(delay, total), true);
    if ((n & 1) != 0 && !bypassed_) (void)engineSample(0.0f, n, false);
    if (!line_.quiet) {
        printProgressLine(2 * total, progress_);
        repeat(' ', 77);
        repeat('\b', 77);
    }
}

// Done without R128 or after the final pass; else the gain the measurement
// asks for and whether the next pass is the final one.  1: the input cannot
// be measured.
int Run::decideNextPass() {
    if (!line_.r128 || final_) {
        done_ = true;
        return 0;
    }
    // A pass cut short by a failed read or write measured only part of the
    // audio: the error is reported, no gain is said.
    if (reader_->failed() || writer_->failed()) return 0;
    say("R128 ");
    const float g = r128FindGain(*meter_, line_.r128Target);
    // Silent is nothing above the absolute gate at the pass's own level nor at
    // the gain found (a target below the gate puts the whole programme under it).
    if (r128GatedBlocks(*meter_, 1.0f) == 0 && r128GatedBlocks(*meter_, g) == 0) {
        say("input cannot be measured (silent, or shorter than 400 ms); no output written.\n");
        return 1;
    }
    storedGain_ = g;
    bool nextFinal = false;
    if (1.0f / precisionFactor_ < g && g < precisionFactor_) {
        nextFinal = true;
        say("target level reached, writing output...\n\n");
    } else if (g < 1.0f) {
        sayf("output is too loud, needs to be reduced to %.1f%%.\n\n", 100.0 * static_cast<double>(g));
        nextFinal = passNumber_ > 1 ||
                    std::pow(10.0, static_cast<double>(line_.r128TruePeak) * 0.05) >= static_cast<double>(g);
    } else {
        sayf("output is too soft, needs to be increased to %.1f%%.\n\n", 100.0 * static_cast<double>(g));
    }
    // Blocks beyond the meter's last entry were louder than it reads: the
    // gain found is too small a cut, so the next pass measures again.
    if (meter_->overflow()[R128Meter::kOverflowBins - 1] > 0) nextFinal = false;
    if (!nextFinal && passNumber_ >= kMaxR128Passes) {
        sayf("R128: target level not reached after %d passes, writing output with the last gain...\n\n",
             passNumber_);
        nextFinal = true;
    }
    host_.core().r128Gain.store(g / truePeakFactor_, std::memory_order_relaxed);
    final_ = nextFinal;
    bypassed_ = nextFinal;
    return 0;
}

// The chunks after the audio and an odd last byte copied as they are, read
// and write errors reported, and after the final pass the sizes of a WAV
// output fixed and the output closed.
int Run::finishOutput(PassStreams& p) {
    if (!p.shortRead) {
        int16_t w = 0;
        while (!writer_->failed() && reader_->readSample(&w)) writer_->put(w);
    }
    // The odd last byte of the input is no word: copied as it is.
    if (fromInput_ && !(p.shortRead && !p.endIsNormal)) oddByte_ = reader_->trailingByte(lastByte_);
    const int64_t written = writer_->written();
    writer_->flushOutput();
    if (done_ && oddByte_ && !writer_->failed()) {
        (void)fseeko(p.out, static_cast<off_t>(p.outStart + written), SEEK_SET);
        if (std::fputc(lastByte_, p.out) == EOF || std::fflush(p.out) != 0) {
            openOutputFailed(line_.output);
            return 2;
        }
    }
    // After a failed read or write a WAV file tells by its sizes what
    // reached it, not what the input's header promised: its data chunk
    // holds at most the audio (not the chunks after it); what stdio could
    // not write goes.
    if ((reader_->failed() || writer_->failed()) && done_ && header_.kind == StreamHeader::Kind::kWave &&
        writableAtAnyPosition(p.out)) {
        __fpurge(p.out);
        std::clearerr(p.out);
        const int64_t reached = streamLength(p.out) - p.outStart - static_cast<int64_t>(header_.bytes.size());
        // Whole frames only, unless all the audio reached it.
        const int64_t words = reached / 2 < p.total ? reached / 4 * 2 : p.total;
        if (reached >= 0) (void)correctSizes(p.out, header_, words, p.outStart);
    }
    if (reader_->failed()) {
        sayf("Error reading file %s\n", line_.input.c_str());
        return 1;
    }
    if (writer_->failed()) {
        openOutputFailed(done_ ? line_.output : temp_.name());
        return 2;
    }
    if (done_ && header_.kind == StreamHeader::Kind::kWave && writableAtAnyPosition(p.out) &&
        (header_.dataSizeUnknown() || p.total != static_cast<int64_t>(header_.dataSize / 2)) &&
        !correctSizes(p.out, header_, p.total, p.outStart)) {
        openOutputFailed(line_.output);
        return 2;
    }
    if (done_ && p.ownsOut) {
        p.ownsOut = false;
        if (std::fclose(p.out) != 0) {
            openOutputFailed(line_.output);
            return 2;
        }
    }
    if (done_ && truncated_)
        sayf("Error: %s ends before the length its header gives; the output holds what was read.\n",
             line_.input.c_str());
    return 0;
}

}  // namespace

bool writableAtAnyPosition(FILE* f) {
    struct stat s {};
    if (fstat(fileno(f), &s) != 0 || !S_ISREG(s.st_mode)) return false;
    const int flags = ::fcntl(fileno(f), F_GETFL);
    return flags >= 0 && (flags & O_APPEND) == 0;
}

FILE* openForWriting(const std::string& name, bool& throughDescriptor) {
    const int fd = descriptorNamed(name);
    throughDescriptor = fd >= 0;
    if (fd < 0) return std::fopen(name.c_str(), "wb");
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    FILE* f = copy >= 0 ? ::fdopen(copy, "wb") : nullptr;
    if (f == nullptr && copy >= 0) ::close(copy);
    return f;
}

bool sameFile(const std::string& a, int aStream, const std::string& b, int bStream, bool pipesToo) {
    const bool aIsStream = aStream >= 0 && a == "-", bIsStream = bStream >= 0 && b == "-";
    struct stat x {
    }, y{};
    const bool aExists = (aIsStream ? ::fstat(aStream, &x) : ::stat(a.c_str(), &x)) == 0;
    const bool bExists = (bIsStream ? ::fstat(bStream, &y) : ::stat(b.c_str(), &y)) == 0;
    // Only a regular file is lost by being overwritten (not /dev/null).
    if (aExists && bExists)
        return x.st_dev == y.st_dev && x.st_ino == y.st_ino &&
               (S_ISREG(x.st_mode) || (pipesToo && (S_ISFIFO(x.st_mode) || S_ISSOCK(x.st_mode))));
    if (aExists || aIsStream || bIsStream) return false;
    // Neither exists yet: the same path once the links are resolved (a link
    // that leads nowhere yet is opened as the file it names).
    std::error_code e1, e2;
    const auto p = std::filesystem::weakly_canonical(std::filesystem::absolute(fileBehindLinks(a), e1), e1);
    const auto q = std::filesystem::weakly_canonical(std::filesystem::absolute(fileBehindLinks(b), e2), e2);
    return !e1 && !e2 && p == q;
}

int runAudio(const CommandLine& line, HostInterface& host, int64_t* primedFrames) {
    // The same file as input and output would be destroyed by the open;
    // standard input or output may be that file too (a script's "<", ">>").
    if (sameFile(line.input, STDIN_FILENO, line.output, STDOUT_FILENO)) {
        sayf("Error: input and output are the same file: %s\n",
             line.output == "-" ? "<stdout>" : line.output.c_str());
        return 1;
    }
    auto run = std::make_unique<Run>(line, host);
    const int code = run->run();
    if (primedFrames != nullptr) *primedFrames = run->primedFrames();
    return code;
}

}  // namespace brevant::console
