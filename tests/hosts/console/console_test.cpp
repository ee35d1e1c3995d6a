// The console program: its word reader and WAV header reader in the process,
// then the built program run on files, pipes and bad command lines.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "hosts/console/sample_io.h"
#include "hosts/console/stage_report.h"
#include "hosts/console/wave_header.h"
#include "platform/fft/fft.h"
#include "tests/hosts/console/console_support.h"
#include "tests/support/temp_dir.h"

namespace brevant::testing {
namespace {

// ---- word reader ----------------------------------------------------------------

std::vector<int16_t> readAll(const std::string& path, int rewindAfter = -1) {
    FILE* f = std::fopen(path.c_str(), "rb");
    auto reader = std::make_unique<SampleReader>();
    reader->reset(f);
    std::vector<int16_t> out;
    int16_t w = 0;
    for (int i = 0;; ++i) {
        const bool rewind = i == rewindAfter;
        if (!reader->readSample(&w, rewind)) break;
        out.push_back(w);
    }
    std::fclose(f);
    return out;
}

TEST(ConsoleReader, DeliversWholeWordsOfEveryFileLength) {
    TempDir dir("quendra");
    struct Row {
        size_t bytes;
        size_t words;
    } rows[] = {{0, 0}, {1, 0}, {7, 3}, {65536, 32768}, {65537, 32768}, {65536 * 2 + 6, 65539}};
    for (const Row& r : rows) {
        std::vector<uint8_t> b(r.bytes);
        for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 7 + 3);
        writeFile(dir / "f", b);
        const auto words = readAll(dir / "f");
        ASSERT_EQ(words.size(), r.words) << r.bytes;
        for (size_t i = 0; i < words.size(); ++i)
            ASSERT_EQ(static_cast<uint16_t>(words[i]), static_cast<uint16_t>(b[2 * i] | (b[2 * i + 1] << 8)));
    }
}

// Runs of words as one call each: the words, counts and byte totals of
// single reads, across buffer edges and the end of the data.
TEST(ConsoleReader, RunsDeliverWhatSingleReadsDeliver) {
    TempDir dir("quendra");
    std::vector<uint8_t> b(65536 * 2 + 1001);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 13 + 5);
    writeFile(dir / "f", b);
    const auto single = readAll(dir / "f");
    for (const int run : {1, 3, 2048, 5000, 40000}) {
        FILE* f = std::fopen((dir / "f").c_str(), "rb");
        ASSERT_NE(f, nullptr);
        auto reader = std::make_unique<SampleReader>();
        reader->reset(f);
        std::vector<int16_t> words, part(static_cast<size_t>(run));
        for (;;) {
            const int got = reader->readSamples(part.data(), run);
            words.insert(words.end(), part.begin(), part.begin() + got);
            if (got < run) break;
        }
        EXPECT_EQ(reader->readSamples(part.data(), run), 0);
        EXPECT_EQ(words, single) << run;
        EXPECT_EQ(reader->delivered(), 2 * static_cast<int64_t>(single.size())) << run;
        uint8_t last = 0;
        EXPECT_TRUE(reader->trailingByte(last));
        EXPECT_EQ(last, b.back());
        std::fclose(f);
    }
}

TEST(ConsoleReader, RewindDeliversTheBufferAgainAndEndsAtTheSameWord) {
    TempDir dir("quendra");
    std::vector<uint8_t> b(20);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i);
    writeFile(dir / "f", b);
    // Six words, then a rewind: the ten words come again from the first.
    const auto words = readAll(dir / "f", 6);
    ASSERT_EQ(words.size(), 16u);
    for (size_t i = 0; i < 10; ++i)
        EXPECT_EQ(words[6 + i], static_cast<int16_t>(b[2 * i] | (b[2 * i + 1] << 8)));

    // Rewind after reads past the end of a short buffer still ends right.
    writeFile(dir / "g", {1, 0, 2, 0, 3, 0});
    FILE* f = std::fopen((dir / "g").c_str(), "rb");
    auto reader = std::make_unique<SampleReader>();
    reader->reset(f);
    int16_t w = 0;
    int ok = 0;
    for (int i = 0; i < 6; ++i) ok += reader->readSample(&w) ? 1 : 0;
    EXPECT_EQ(ok, 3);
    std::vector<int16_t> again;
    if (reader->readSample(&w, true)) again.push_back(w);
    while (reader->readSample(&w)) again.push_back(w);
    EXPECT_EQ(again, (std::vector<int16_t>{1, 2, 3}));
    std::fclose(f);
}

TEST(ConsoleReader, LengthsBeyondFourGigabytes) {
    TempDir dir("quendra");
    FILE* f = std::fopen((dir / "sparse").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const int64_t length = (int64_t{5} << 30) + 6;  // sparse: no disk space taken
    ASSERT_EQ(fseeko(f, static_cast<off_t>(length - 2), SEEK_SET), 0);
    std::fputc(1, f);
    std::fputc(2, f);
    std::fclose(f);
    f = std::fopen((dir / "sparse").c_str(), "rb");
    EXPECT_EQ(streamLength(f), length);
    EXPECT_EQ(ftello(f), 0);
    std::fclose(f);
}

// ---- WAV header --------------------------------------------------------------------

StreamHeader headerOf(const std::vector<uint8_t>& bytes) {
    FILE* f = fmemopen(const_cast<uint8_t*>(bytes.data()), bytes.size(), "rb");
    auto reader = std::make_unique<SampleReader>();
    reader->reset(f);
    StreamHeader h = readStreamHeader(*reader, false);
    std::fclose(f);
    return h;
}

// A write that fails once (a full disk that frees space again): the blocks
// after it are not written past the gap it leaves.
TEST(ConsoleWriter, NothingIsWrittenAfterAFailedWrite) {
    struct Sink {
        std::vector<uint8_t> bytes;
        off64_t at = 0;
        int writes = 0;
    } sink;
    cookie_io_functions_t io{};
    io.write = [](void* c, const char* b, size_t n) -> ssize_t {
        auto* s = static_cast<Sink*>(c);
        if (++s->writes == 2) {
            errno = ENOSPC;
            return 0;  // a cookie's failed write
        }
        if (s->bytes.size() < static_cast<size_t>(s->at) + n) s->bytes.resize(static_cast<size_t>(s->at) + n);
        std::memcpy(s->bytes.data() + s->at, b, n);
        s->at += static_cast<off64_t>(n);
        return static_cast<ssize_t>(n);
    };
    io.seek = [](void* c, off64_t* offset, int whence) -> int {
        auto* s = static_cast<Sink*>(c);
        s->at = (whence == SEEK_SET   ? 0
                 : whence == SEEK_CUR ? s->at
                                      : static_cast<off64_t>(s->bytes.size())) +
                *offset;
        *offset = s->at;
        return 0;
    };
    FILE* f = fopencookie(&sink, "w", io);
    ASSERT_NE(f, nullptr);
    std::setvbuf(f, nullptr, _IONBF, 0);  // one write a block
    auto writer = std::make_unique<OutputWriter>();
    writer->reset(f);
    for (int i = 0; i < 3 * OutputWriter::kWords + 100; ++i) writer->put(static_cast<int16_t>(i | 1));
    writer->flushOutput();
    EXPECT_TRUE(writer->failed());
    EXPECT_EQ(sink.bytes.size(), 2u * OutputWriter::kWords);  // the first block, no gap, nothing after it
    std::fclose(f);
}

TEST(ConsoleWaveHeader, ReadsTheFormatAndRefusesWhatCannotBeProcessed) {
    struct Row {
        WavLayout layout;
        bool ok;
    } rows[] = {
        {{44100, 2, 16, 1, {}, {}}, true},     {{48000, 2, 16, 1, {}, {}}, true},
        {{96000, 2, 16, 1, {}, {}}, true},     {{44100, 1, 16, 1, {}, {}}, false},
        {{44100, 2, 24, 1, {}, {}}, false},    {{44100, 2, 32, 3, {}, {}}, false},
        {{44100, 6, 16, 1, {}, {}}, false},    {{44100, 2, 8, 1, {}, {}}, false},
        {{44100, 2, 16, 0x55, {}, {}}, false}, {{251999, 2, 16, 1, {}, {}}, true},
        {{252000, 2, 16, 1, {}, {}}, false},   {{4294967295u, 2, 16, 1, {}, {}}, false},
    };
    for (const Row& r : rows) {
        const auto wav = makeWav(std::vector<int16_t>(8, 1), r.layout);
        const StreamHeader h = headerOf(wav);
        ASSERT_EQ(h.kind, StreamHeader::Kind::kWave);
        std::string why;
        EXPECT_EQ(h.processable(why), r.ok) << r.layout.channels << " " << r.layout.bits << " " << why;
        EXPECT_EQ(h.sampleRate, r.layout.rate);
        EXPECT_EQ(h.dataSize, 16u);
        EXPECT_EQ(h.bytes.size(), dataOffset(wav));
        EXPECT_TRUE(std::equal(h.bytes.begin(), h.bytes.end(), wav.begin()));
    }
    // Two channels of 16 bits in frames of another size: the reason names it.
    auto wav = makeWav(std::vector<int16_t>(8, 1));
    wav[32] = 6;  // block align
    std::string why;
    EXPECT_FALSE(headerOf(wav).processable(why));
    EXPECT_EQ(why, "block align 6, not 4 bytes a frame");

    // WAVE_FORMAT_EXTENSIBLE: the sub-format decides; a chunk too short to
    // hold it says so.
    struct Extensible {
        size_t size;
        uint16_t subFormat;
        const char* why;
    } extensible[] = {
        {40, 1, ""},
        {40, 3, "format tag 3 is not uncompressed integer PCM"},
        {18, 1, "an extensible \"fmt \" chunk of 18 bytes, without the 40 that name its format"},
        {16, 1, "an extensible \"fmt \" chunk of 16 bytes, without the 40 that name its format"},
    };
    for (const Extensible& e : extensible) {
        auto x = makeWav(std::vector<int16_t>(8, 1));
        std::vector<uint8_t> body(x.begin() + 20, x.begin() + 36);  // the plain 16-byte body
        body.resize(e.size, 0);
        body[0] = 0xFE;
        body[1] = 0xFF;
        if (e.size >= 40) body[24] = static_cast<uint8_t>(e.subFormat);
        x.erase(x.begin() + 20, x.begin() + 36);
        x.insert(x.begin() + 20, body.begin(), body.end());
        const auto fmtSize = static_cast<uint32_t>(e.size);
        std::memcpy(x.data() + 16, &fmtSize, 4);
        const auto riffSize = static_cast<uint32_t>(x.size() - 8);
        std::memcpy(x.data() + 4, &riffSize, 4);
        const StreamHeader h = headerOf(x);
        ASSERT_EQ(h.kind, StreamHeader::Kind::kWave) << e.size;
        why.clear();
        EXPECT_EQ(h.processable(why), *e.why == '\0') << e.size;
        EXPECT_EQ(why, e.why);
    }
}

TEST(ConsoleWaveHeader, RawInputAndCutHeaders) {
    EXPECT_EQ(headerOf({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}).kind, StreamHeader::Kind::kRaw);
    EXPECT_EQ(headerOf({}).kind, StreamHeader::Kind::kRaw);
    auto wav = makeWav(std::vector<int16_t>(8, 1));
    wav.resize(30);  // inside the "fmt " chunk
    EXPECT_EQ(headerOf(wav).kind, StreamHeader::Kind::kEndsBeforeData);
    // A chunk claiming 4 GB on a short file ends without reading that much.
    auto big = makeWav({}, WavLayout{44100, 2, 16, 1, {{"LIST", "abcd"}}, {}});
    const uint32_t huge = 0xFFFFFFF0u;
    std::memcpy(big.data() + 36 + 4, &huge, 4);
    EXPECT_EQ(headerOf(big).kind, StreamHeader::Kind::kEndsBeforeData);
    // More than the header limit before "data": in one chunk, or in empty
    // chunks (a stream of zeros after "fmt ") that take no body.
    const auto plain = makeWav(std::vector<int16_t>(8, 1));
    const size_t at = dataOffset(plain) - 8;  // the "data" chunk's header
    std::vector<uint8_t> zeros(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(at));
    zeros.resize(at + StreamHeader::kMaxHeaderBytes + 64, 0);
    zeros.insert(zeros.end(), plain.begin() + static_cast<std::ptrdiff_t>(at), plain.end());
    EXPECT_EQ(headerOf(zeros).kind, StreamHeader::Kind::kTooLarge);
    const uint32_t junk = static_cast<uint32_t>(StreamHeader::kMaxHeaderBytes);
    std::memcpy(zeros.data() + at, "JUNK", 4);
    std::memcpy(zeros.data() + at + 4, &junk, 4);
    EXPECT_EQ(headerOf(zeros).kind, StreamHeader::Kind::kTooLarge);
}

// ---- the program on files and pipes --------------------------------------------------

// Silence with one impulse per channel.
std::vector<int16_t> impulses(size_t frames, size_t leftAt, size_t rightAt) {
    std::vector<int16_t> s(2 * frames, 0);
    s[2 * leftAt] = 20000;
    s[2 * rightAt + 1] = -12000;
    return s;
}

// One second of a 500 Hz tone on both channels, loud enough to measure.
std::vector<int16_t> tone() {
    std::vector<int16_t> s(2 * 44100);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<int16_t>(8000.0 * std::sin(0.0712 * static_cast<double>(i / 2)));
    return s;
}

size_t peakIndex(const std::vector<int16_t>& s, int channel) {
    size_t best = 0;
    int peak = -1;
    for (size_t i = static_cast<size_t>(channel); i < s.size(); i += 2)
        if (std::abs(s[i]) > peak) {
            peak = std::abs(s[i]);
            best = i / 2;
        }
    return best;
}

struct ProgramTest : ::testing::Test {
    TempDir dir{"quendra"};
    std::string home() const { return dir.path(); }
    // A settings file with the start-up preset's closing values but no
    // processing stage: the program passes audio through its final limiter
    // only, instead of running the whole start-up preset.
    void neutralStart() {
        for (const std::string& d : {dir / "config", dir / "config/brevant"}) ::mkdir(d.c_str(), 0700);
        const std::string seed =
            editSettings(resetSettings(home()), {{"[Final Limiter]", "Enabled=", "1"},
                                                 {"[Final Limiter]", "Pre-amp=", "0.4"},
                                                 {"[Common]", "Post amplifier=", "0.92"}});
        writeFile(dir / "config/brevant/dsp_brevant.ini", std::vector<uint8_t>(seed.begin(), seed.end()));
    }
};

TEST_F(ProgramTest, OutputLinesUpWithTheInputAndKeepsEveryOtherByte) {
    WavLayout layout;
    layout.before = {{"LIST", std::string("INFOISFT\x05\0\0\0abcde", 17)}};
    layout.after = {{"LIST", "INFOICMT\x03\0\0\0xyz"}, {"junk", "1"}};
    const auto wav = makeWav(impulses(60000, 1001, 45007), layout);
    writeFile(dir / "in.wav", wav);
    // Every stage off, so the impulses keep their height whatever the
    // start-up preset turns on (the azimuth correction has a switch of its own).
    const std::string off =
        editSettings(exportedSettings(home()), {{"[Stereo]", "Stereo AZIMUTH Enabled=", "0"}});
    ASSERT_FALSE(off.empty());
    const std::string bvp = dir / "off.bvp";
    writeFile(bvp, std::vector<uint8_t>(off.begin(), off.end()));
    const RunResult r = runQuendra({"-q", "-s", bvp, dir / "in.wav", dir / "out.wav"}, home());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto out = readFile(dir / "out.wav");
    ASSERT_EQ(out.size(), wav.size());
    const size_t at = dataOffset(wav);
    const size_t end = at + 60000 * 4;
    EXPECT_TRUE(std::equal(wav.begin(), wav.begin() + static_cast<long>(at), out.begin()));
    EXPECT_TRUE(
        std::equal(wav.begin() + static_cast<long>(end), wav.end(), out.begin() + static_cast<long>(end)));
    const auto audio = audioOf(out);
    EXPECT_EQ(peakIndex(audio, 0), 1001u);
    EXPECT_EQ(peakIndex(audio, 1), 45007u);
    EXPECT_GT(audio[2 * 1001], 10000);
    EXPECT_LT(audio[2 * 45007 + 1], -6000);

    // Twice the same bytes; through pipes the same file.
    ASSERT_EQ(runQuendra({"-q", "-s", bvp, dir / "in.wav", dir / "again.wav"}, home()).exitCode, 0);
    EXPECT_EQ(readFile(dir / "again.wav"), out);
    ASSERT_EQ(runShell("cat '" + dir / "in.wav" + "' | QUENDRA - - -q -s '" + bvp + "' > '" +
                           dir / "piped.wav" + "'",
                       home()),
              0);
    EXPECT_EQ(readFile(dir / "piped.wav"), out);
    // Standard input from a file (seekable) and standard output to a pipe.
    const RunResult s = runQuendra({"-q", "-s", bvp, "-", "-"}, home(), dir / "in.wav");
    ASSERT_EQ(s.exitCode, 0) << s.err;
    EXPECT_EQ(s.out, out);
}

TEST_F(ProgramTest, RatesFromTheHeaderRawPcmAndShortInputs) {
    neutralStart();
    struct Row {
        const char* name;
        uint32_t rate;
        size_t frames, left, right;
        bool raw;
    } rows[] = {
        {"48k", 48000, 30000, 3, 29000, false},
        {"96k", 96000, 30000, 12345, 7, false},
        {"raw", 44100, 20001, 500, 19999, true},
        {"short", 44100, 100, 10, 99, false},  // shorter than the engine delay
    };
    for (const Row& row : rows) {
        const auto samples = impulses(row.frames, row.left, row.right);
        std::vector<uint8_t> bytes;
        if (row.raw) {
            for (int16_t s : samples) {
                bytes.push_back(static_cast<uint8_t>(s & 0xff));
                bytes.push_back(static_cast<uint8_t>((static_cast<uint16_t>(s) >> 8) & 0xff));
            }
            bytes.push_back(0x11);  // an odd word count: one word more
            bytes.push_back(0x22);
        } else {
            WavLayout layout;
            layout.rate = row.rate;
            bytes = makeWav(samples, layout);
        }
        writeFile(dir / "in", bytes);
        const RunResult r = runQuendra({dir / "in", dir / "out"}, home());
        ASSERT_EQ(r.exitCode, 0) << row.name << r.err;
        const auto out = readFile(dir / "out");
        ASSERT_EQ(out.size(), bytes.size()) << row.name;
        std::vector<int16_t> audio;
        if (row.raw) {
            EXPECT_NE(r.err.find("No RIFF/WAVE header found, assuming raw PCM data.\n"), std::string::npos);
            for (size_t i = 0; i + 1 < out.size() - 2; i += 2)
                audio.push_back(static_cast<int16_t>(out[i] | (out[i + 1] << 8)));
        } else {
            EXPECT_TRUE(std::equal(out.begin(), out.begin() + 44, bytes.begin())) << row.name;
            audio = audioOf(out);
        }
        EXPECT_EQ(peakIndex(audio, 0), row.left) << row.name;
        EXPECT_EQ(peakIndex(audio, 1), row.right) << row.name;
    }
}

// With every stage off the engine's delay is taken off exactly at every
// latency, also at low and odd rates below 63 kHz, where the chain runs
// unconverted: tones, noise and a full-scale stretch come out as they went
// in, byte for byte, from the first sample to the last.
TEST_F(ProgramTest, EveryLatencyPassesTheProgrammeUntouchedAtUnconvertedRates) {
    const std::string reset = resetSettings(home());
    ASSERT_FALSE(reset.empty());
    for (const uint32_t rate : {8000u, 11025u, 22050u, 37800u, 62999u}) {
        const size_t frames = rate * 3 / 2 + 7;
        std::vector<int16_t> samples(2 * frames);
        uint32_t noise = 12345;
        for (size_t i = 0; i < frames; ++i) {
            const double t = static_cast<double>(i) / rate;
            for (size_t c = 0; c < 2; ++c) {
                noise = noise * 1664525u + 1013904223u;
                const double n = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 6000.0;
                const double v = 3000.0 * std::sin(2 * std::numbers::pi * (220.0 + 110.0 * c) * t) +
                                 2000.0 * std::sin(2 * std::numbers::pi * rate / 5.3 * t) + n;
                samples[2 * i + c] = static_cast<int16_t>(std::lround(v));
            }
        }
        for (size_t i = frames / 2; i < frames / 2 + 64; ++i) samples[2 * i] = 32767;
        samples[2 * (frames / 2 + 64) + 1] = -32768;
        WavLayout layout;
        layout.rate = rate;
        const auto wav = makeWav(samples, layout);
        writeFile(dir / "in.wav", wav);
        for (const char* latency : {"512", "1024", "2048", "4096"}) {
            SCOPED_TRACE(std::to_string(rate) + " Hz, latency " + latency);
            const std::string text = editSettings(reset, {{"[Common]", "Latency (samples)=", latency}});
            writeFile(dir / "off.bvp", std::vector<uint8_t>(text.begin(), text.end()));
            const RunResult r =
                runQuendra({"-q", "-s", dir / "off.bvp", dir / "in.wav", dir / "out.wav"}, home());
            ASSERT_EQ(r.exitCode, 0) << r.err;
            const auto out = readFile(dir / "out.wav");
            ASSERT_EQ(out.size(), wav.size());
            const auto audio = audioOf(out);
            size_t first = 0;
            while (first < samples.size() && audio[first] == samples[first]) ++first;
            EXPECT_EQ(first, samples.size()) << "first differing sample " << first;
            EXPECT_TRUE(out == wav);
        }
    }
}

// The header's rate is taken above 200 Hz however high: rates beyond the
// range of a 32-bit int end normally too, also through the loudness meter
// (under the sanitizers: without a conversion out of range on the way).
// A header rate above the highest the engine runs at (the chain at a quarter
// of it, below 63 kHz) is refused by its number before any output is made,
// with and without the R128 passes; the highest is processed.
TEST_F(ProgramTest, HeaderRatesAboveTheHighestAreRefusedBeforeAnyOutput) {
    for (const uint32_t rate : {251999u, 252000u, 2147483648u, 4294967295u})
        for (const bool r128 : {false, true}) {
            WavLayout layout;
            layout.rate = rate;
            const auto bytes = makeWav(impulses(3000, 10, 20), layout);
            writeFile(dir / "in.wav", bytes);
            std::remove((dir / "out.wav").c_str());
            std::vector<std::string> args{"-q", dir / "in.wav", dir / "out.wav"};
            if (r128) args.insert(args.begin(), "-1");
            if (r128 && rate < 252000u) continue;
            const RunResult r = runQuendra(args, home(), "", dir.path());
            if (rate < 252000u) {
                EXPECT_EQ(r.exitCode, 0) << rate << r.err;
                EXPECT_EQ(readFile(dir / "out.wav").size(), bytes.size()) << rate;
                continue;
            }
            EXPECT_EQ(r.exitCode, 1) << rate << r.err;
            EXPECT_NE(r.err.find("cannot process this WAV file: sample rate " + std::to_string(rate) +
                                 " Hz, above the highest rate processed, 251999 Hz.\n"),
                      std::string::npos)
                << rate << r.err;
            EXPECT_FALSE(fileExists(dir / "out.wav")) << rate;
            EXPECT_TRUE(r.out.empty());
        }
    // A rate given by -r stands for the header's, within the same bounds.
    for (const char* rate : {"252000", "1000000"}) {
        const RunResult r = runQuendra({"-q", "-r", rate, dir / "in.wav", dir / "out.wav"}, home());
        EXPECT_EQ(r.exitCode, 1) << rate;
        EXPECT_NE(r.err.find(std::string("Error: -r: Invalid sample rate value (") + rate + ".000000)"),
                  std::string::npos)
            << r.err;
    }
    const RunResult r = runQuendra({"-q", "-r", "251999", dir / "in.wav", dir / "out.wav"}, home());
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

// ---- bad command lines and bad inputs ---------------------------------------------------

TEST_F(ProgramTest, BadCommandLinesAndInputsStopWithTheirTextAndCode) {
    const auto good = makeWav(impulses(2000, 10, 20));
    writeFile(dir / "in.wav", good);
    auto cut = good;
    cut.resize(good.size() - 1000);
    writeFile(dir / "cut.wav", cut);
    writeFile(dir / "empty.wav", {});
    writeFile(dir / "mono.wav", makeWav(std::vector<int16_t>(100, 5), WavLayout{44100, 1, 16, 1, {}, {}}));
    writeFile(dir / "float.wav", makeWav(std::vector<int16_t>(100, 5), WavLayout{44100, 2, 32, 3, {}, {}}));
    writeFile(dir / "p24.wav", makeWav(std::vector<int16_t>(99, 5), WavLayout{48000, 2, 24, 1, {}, {}}));
    auto rf64 = good;
    std::memcpy(rf64.data(), "RF64", 4);
    writeFile(dir / "rf64.wav", rf64);
    writeFile(dir / "rate0.wav", makeWav(std::vector<int16_t>(100, 5), WavLayout{0, 2, 16, 1, {}, {}}));
    auto noData = good;
    noData.resize(36);
    writeFile(dir / "nodata.wav", noData);
    // Chunk sizes beyond the int range are logged as the header has them.
    auto hugeFormat = good;
    const uint32_t hugeSize = 0xFFFFFFF0u;
    std::memcpy(hugeFormat.data() + 16, &hugeSize, 4);
    writeFile(dir / "hugefmt.wav", hugeFormat);
    auto unknownData = good;
    const uint32_t unknownSize = 0xFFFFFFFFu;
    std::memcpy(unknownData.data() + 40, &unknownSize, 4);
    writeFile(dir / "unknown.wav", unknownData);
    const std::string in = dir / "in.wav", out = dir / "out.wav";
    const std::string usage = "Usage:\n";
    struct Row {
        std::vector<std::string> args;
        int code;
        std::string text;
        bool outputExists;
    } rows[] = {
        {{},
         1,
         "Error: Missing file name(s)\nVelmor Brevant needs an input and an output file name. Use - for "
         "stdin or stdout.\n\n" +
             usage,
         false},
        {{in}, 1, "Error: Missing file name(s)\n", false},
        {{in, out, "c.wav"},
         1,
         "Error: Velmor Brevant takes only 2 file names as arguments.\nInput file name:  " + in +
             "\nOutput file name: " + out + "\nDon't know what to do with 3rd file name: c.wav\n\n" + usage,
         false},
        {{in, out, "-z"}, 1, "Error: Unknown option -z specified\n\n" + usage, false},
        {{in, out, "-s"}, 1, "Error: -s: Missing BVP file name\n\n" + usage, false},
        {{in, out, "--bvp", "-q"}, 1, "Error: --bvp: Missing BVP file name\n\n", false},
        {{in, out, "-x"}, 1, "Error: -x: Missing BVP output file name\n\n", false},
        {{in, out, "-r"}, 1, "Error: -r: Missing sample rate value\n\n", false},
        {{in, out, "-r", "199"},
         1,
         "Error: -r: Invalid sample rate value (199.000000).\n       Try values like 44100, 48000, 192000, "
         "...\n\n",
         false},
        {{in, out, "--samplerate", "abc"},
         1,
         "Error: --samplerate: Invalid sample rate value (0.000000).\n",
         false},
        {{in, out, "-r", "4295011396"}, 1, "Error: -r: Invalid sample rate value (0.000000).\n", false},
        {{in, out, "--r128-target", "-23"},
         1,
         "Error: --r128-target: Missing R128 target level (did you put a '-' before it? Remove it!)\n\n",
         false},
        {{in, out, "--r128-target", "0.5"},
         1,
         "Error: --r128-target: Invalid R128 target value (-0.500000).\n       Try values like 23 (leave out "
         "the -!)\n\n",
         false},
        {{in, out, "--r128-true-peak"},
         1,
         "Error: --r128-true-peak: Missing R128 True Peak level (did you put a '-' before it? Remove "
         "it!)\n\n",
         false},
        {{in, out, "--r128-precision"},
         1,
         "Error: --r128-precision: Missing R128 precision level\n\n",
         false},
        {{in, out, "--r128-true-peak", "nan"},
         1,
         "Error: --r128-true-peak: Invalid R128 True Peak value (",
         false},
        {{in, out, "--r128-true-peak", "1e39"},
         1,
         "Error: --r128-true-peak: Invalid R128 True Peak value (-inf)",
         false},
        {{in, out, "--r128-precision", "0"},
         1,
         "Error: --r128-precision: Invalid R128 precision value (0.000000).\n       Try values like 0.1\n\n",
         false},
        {{in, out, "--r128-precision", "nan"},
         1,
         "Error: --r128-precision: Invalid R128 precision value (",
         false},
        {{in, out, "--r128-precision", "inf"},
         1,
         "Error: --r128-precision: Invalid R128 precision value (inf)",
         false},
        {{in, out, "--r128-target", "nan"}, 1, "Error: --r128-target: Invalid R128 target value (", false},
        {{in, out, "--r128-target", "1e39"},
         1,
         "Error: --r128-target: Invalid R128 target value (-inf)",
         false},
        {{in, out, "-p", "fm/x"}, 1, "Category name is ambiguous. Use -p without arguments", false},
        {{"-q", dir / "nosuch.wav", out}, 1, "Error reading file " + dir / "nosuch.wav" + "\n", false},
        {{"-q", dir.path(), out}, 1, "Error reading file " + dir.path() + "\n", false},  // a folder
        {{"-q", in, out, "-s", dir / "nosuch.bvp"},
         1,
         "Error reading BVP file " + dir / "nosuch.bvp" + "\n(No such file or directory)\n",
         false},
        {{"-q", in, out, "-s", dir.path()},
         1,
         "Error reading BVP file " + dir.path() + "\n(it is a folder)\n",
         false},
        {{"-q", in, out, "-s", "/dev/null"},
         1,
         "Error reading BVP file /dev/null\n(it is not a regular file; pipes and devices are not read)\n",
         false},
        {{"-q", in, dir / "nodir/out.wav"}, 2, "Error writing file " + dir / "nodir/out.wav" + "\n", false},
        {{"-q", in, in}, 1, "Error: input and output are the same file", false},
        {{"-q", dir / "cut.wav", out}, 1, "Unexpected end of file encountered, c=", true},
        {{"-q", dir / "mono.wav", out}, 1, "cannot process this WAV file: 1 channels of 16 bits", false},
        {{"-q", dir / "float.wav", out}, 1, "cannot process this WAV file: format tag 3", false},
        {{"-q", dir / "p24.wav", out}, 1, "cannot process this WAV file: 2 channels of 24 bits", false},
        {{"-q", dir / "rate0.wav", out}, 1, "cannot process this WAV file: sample rate 0 Hz", false},
        {{"-q", "-r", "48000", dir / "rate0.wav", out}, 0, "", true},  // the header's rate is not read
        {{"-q", dir / "nodata.wav", out}, 1, "ends before its \"data\" chunk", false},
        {{dir / "hugefmt.wav", out},
         1,
         "Encountered RIFF/WAVE header \"fmt \", copying 4294967280 bytes\nError: " + dir / "hugefmt.wav" +
             ": the RIFF/WAVE file ends before its \"data\" chunk.\n",
         false},
        {{dir / "unknown.wav", out},
         0,
         "Encountered RIFF/WAVE header \"data\", processing 4294967295 bytes\n",
         true},
        {{"-q", dir / "rf64.wav", out}, 1, "RF64, BW64 and RIFX files are not supported", false},
        {{"-q", dir / "empty.wav", out}, 0, "", true},
        {{"-v", "-h", in}, 0, usage + "  " QUENDRA_PATH " [-h|--help]", false},
    };
    for (const Row& row : rows) {
        std::remove(out.c_str());
        const RunResult r = runQuendra(row.args, home());
        std::string joined;
        for (const auto& a : row.args) joined += a + " ";
        EXPECT_EQ(r.exitCode, row.code) << joined << "\n" << r.err;
        EXPECT_NE(r.err.find(row.text), std::string::npos) << joined << "\n" << r.err;
        EXPECT_EQ(fileExists(out), row.outputExists) << joined;
        EXPECT_TRUE(r.out.empty()) << joined;
        if (row.code == 1 && row.args.size() >= 3 && row.args[2].rfind("-", 0) == 0) {
            EXPECT_EQ(r.err.find("Converting"), std::string::npos) << joined;
        }
    }
}

// A RIFF file of another form type is refused before any output, its form
// type named; a "data" size of 0 is said in one line (but for -q).
TEST_F(ProgramTest, RiffFilesThatAreNotWaveAreRefusedAndAnEmptyDataSizeIsSaid) {
    const auto good = makeWav(impulses(2000, 10, 20));
    const std::string out = dir / "out.wav";
    struct Row {
        const char* form;  // 4 bytes
        const char* shown;
    };
    for (const Row& r : {Row{"AVI ", "AVI "}, Row{"RMID", "RMID"}, Row{"wave", "wave"},
                         Row{"\x01\xff"
                             "AB",
                             "??AB"}}) {
        SCOPED_TRACE(r.shown);
        auto bytes = good;
        std::memcpy(bytes.data() + 8, r.form, 4);
        writeFile(dir / "in.riff", bytes);
        EXPECT_EQ(headerOf(bytes).kind, StreamHeader::Kind::kNotWave);
        std::remove(out.c_str());
        for (const bool fromStdin : {false, true}) {
            const RunResult run = fromStdin ? runQuendra({"-q", "-", out}, home(), dir / "in.riff")
                                            : runQuendra({"-q", dir / "in.riff", out}, home());
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.err, "Error: " + std::string(fromStdin ? "-" : dir / "in.riff") +
                                   ": a RIFF file of form type \"" + r.shown +
                                   "\", not \"WAVE\"; use a RIFF/WAVE or raw PCM file.\n");
            EXPECT_FALSE(fileExists(out));
        }
    }
    // Data size 0: no audio from a file, the audio to the end from a pipe.
    auto empty = good;
    std::memset(empty.data() + dataOffset(good) - 4, 0, 4);
    writeFile(dir / "zero.wav", empty);
    const std::string file = "Note: the \"data\" chunk's size is 0: there is no audio to process.\n";
    const std::string pipe =
        "Note: the \"data\" chunk's size is 0: the audio runs to the end of the input.\n";
    const RunResult a = runQuendra({dir / "zero.wav", out}, home());
    EXPECT_EQ(a.exitCode, 0);
    EXPECT_NE(a.err.find(file), std::string::npos) << a.err;
    EXPECT_EQ(readFile(out).size(), good.size());
    const RunResult b = runQuendra({"-", out}, home(), dir / "zero.wav");
    EXPECT_EQ(b.exitCode, 0);
    EXPECT_NE(b.err.find(pipe), std::string::npos) << b.err;
    EXPECT_EQ(audioOf(readFile(out)).size(), audioOf(good).size());
    const RunResult q = runQuendra({"-q", dir / "zero.wav", out}, home());
    EXPECT_EQ(q.exitCode, 0);
    EXPECT_EQ(q.err, "");
}

// Raw bytes of 16-bit words.
std::vector<uint8_t> bytesOf(const std::vector<int16_t>& words) {
    std::vector<uint8_t> b;
    for (int16_t w : words) {
        b.push_back(static_cast<uint8_t>(static_cast<uint16_t>(w) & 0xff));
        b.push_back(static_cast<uint8_t>(static_cast<uint16_t>(w) >> 8));
    }
    return b;
}

TEST_F(ProgramTest, AnOddLastByteIsCopiedNotDropped) {
    WavLayout layout;
    layout.after = {{"junk", "abc"}};
    auto wav = makeWav(impulses(3000, 10, 20), layout);
    wav.pop_back();  // the last chunk's pad byte missing
    struct Row {
        const char* name;
        std::vector<uint8_t> bytes;
    } rows[] = {
        {"1 byte", {0x7f}},
        {"3 bytes", {1, 2, 0x7f}},
        {"5 bytes", {1, 2, 3, 4, 0x7f}},
        {"a block and one byte", bytesOf(std::vector<int16_t>(32768, 300))},
        {"wav", wav},
    };
    rows[3].bytes.push_back(0x7f);
    for (const Row& row : rows) {
        writeFile(dir / "in", row.bytes);
        const RunResult r = runQuendra({"-q", dir / "in", dir / "out"}, home());
        ASSERT_EQ(r.exitCode, 0) << row.name << r.err;
        const auto out = readFile(dir / "out");
        ASSERT_EQ(out.size(), row.bytes.size()) << row.name;
        EXPECT_EQ(out.back(), row.bytes.back()) << row.name;
        // The same through pipes.
        ASSERT_EQ(runShell("cat '" + dir / "in" + "' | QUENDRA -q - - > '" + dir / "piped" + "'", home()), 0);
        EXPECT_EQ(readFile(dir / "piped"), out) << row.name;
    }
    // And in R128 mode, where the audio passes through the temporary file.
    std::vector<int16_t> noise(2 * 44100);
    uint32_t x = 1;
    for (int16_t& v : noise) {
        x = x * 1664525u + 1013904223u;
        v = static_cast<int16_t>(static_cast<int32_t>(x >> 16) / 8 - 4096);
    }
    auto odd = bytesOf(noise);
    odd.push_back(0x55);
    writeFile(dir / "noise", odd);
    const RunResult r = runQuendra({"-q", "-1", dir / "noise", dir / "out"}, home());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto out = readFile(dir / "out");
    ASSERT_EQ(out.size(), odd.size());
    EXPECT_EQ(out.back(), 0x55);
}

TEST_F(ProgramTest, StandardStreamsThatAScriptHasAlreadyUsed) {
    // A shell script, so that one standard stream serves several commands.
    auto script = [&](const std::string& text) {
        writeFile(dir / "run.sh", std::vector<uint8_t>(text.begin(), text.end()));
        return runShell("sh '" + dir / "run.sh" + "'", home());
    };
    auto quoted = [&](const char* name) {
        std::string q = "'";
        q += dir / name;
        return q + "'";
    };
    const std::string quendra = std::string("'") + QUENDRA_PATH + "' -q ";
    std::vector<int16_t> a(20000), b(20000);
    for (size_t i = 0; i < a.size(); ++i) {
        a[i] = static_cast<int16_t>((i * 37) % 2000);
        b[i] = static_cast<int16_t>(-static_cast<int>((i * 53) % 3000));
    }
    writeFile(dir / "a.raw", bytesOf(a));
    writeFile(dir / "b.raw", bytesOf(b));
    ASSERT_EQ(runQuendra({"-q", dir / "a.raw", dir / "a.out"}, home()).exitCode, 0);
    ASSERT_EQ(runQuendra({"-q", dir / "b.raw", dir / "b.out"}, home()).exitCode, 0);
    auto both = readFile(dir / "a.out");
    const auto bOut = readFile(dir / "b.out");
    both.insert(both.end(), bOut.begin(), bOut.end());
    // Two runs into one standard output: the second goes after the first.
    ASSERT_EQ(script("{ " + quendra + quoted("a.raw") + " - && " + quendra + quoted("b.raw") + " - ; } > " +
                     quoted("ab.out")),
              0);
    EXPECT_EQ(readFile(dir / "ab.out"), both);
    // Appending, also a WAV whose header needs its sizes (unknown length).
    ASSERT_EQ(script(quendra + quoted("a.raw") + " - > " + quoted("app.out") + " && " + quendra +
                     quoted("b.raw") + " - >> " + quoted("app.out")),
              0);
    EXPECT_EQ(readFile(dir / "app.out"), both);
    auto wav = makeWav(a);
    const uint32_t unknown = 0xFFFFFFFFu;
    std::memcpy(wav.data() + dataOffset(wav) - 4, &unknown, 4);
    writeFile(dir / "u.wav", wav);
    ASSERT_EQ(script("printf xyz > " + quoted("app.wav") + " && " + quendra + quoted("u.wav") + " - >> " +
                     quoted("app.wav")),
              0);
    EXPECT_EQ(readFile(dir / "app.wav").size(), 3 + wav.size());
    // The output named /dev/stdout is the redirect: it appends too.
    ASSERT_EQ(script("printf xyz > " + quoted("dev.wav") + " && " + quendra + quoted("u.wav") +
                     " /dev/stdout >> " + quoted("dev.wav")),
              0);
    EXPECT_EQ(readFile(dir / "dev.wav"), readFile(dir / "app.wav"));
    // Standard input of which a script has read the first part.
    std::vector<uint8_t> ab = bytesOf(a);
    const auto bBytes = bytesOf(b);
    ab.insert(ab.end(), bBytes.begin(), bBytes.end());
    writeFile(dir / "ab.raw", ab);
    ASSERT_EQ(script("{ dd bs=40000 count=1 of=/dev/null status=none && " + quendra + "- " +
                     quoted("b2.out") + " ; } < " + quoted("ab.raw")),
              0);
    EXPECT_EQ(readFile(dir / "b2.out"), bOut);
}

TEST_F(ProgramTest, StandardInputThatIsTheOutputFileIsRefused) {
    // Larger than one read block, so that the open would cut what is unread.
    const auto wav = makeWav(impulses(40000, 10, 20));
    writeFile(dir / "x.wav", wav);
    const RunResult r = runQuendra({"-q", "-", dir / "x.wav"}, home(), dir / "x.wav");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Error: input and output are the same file: " + dir / "x.wav"), std::string::npos)
        << r.err;
    EXPECT_EQ(readFile(dir / "x.wav"), wav);
    // Standard output appending to the input (bounded: a run that took it
    // would read what it appends for ever).
    EXPECT_EQ(
        runShell("ulimit -f 1024; QUENDRA -q '" + dir / "x.wav" + "' - >> '" + dir / "x.wav" + "'", home()),
        1);
    EXPECT_EQ(readFile(dir / "x.wav"), wav);
}

TEST_F(ProgramTest, FilesTheRunWouldOverwriteAreRefused) {
    // The export comes before the audio run: over the input it would replace
    // the audio before it is read.  The output over the settings file given
    // would replace it.
    const auto wav = makeWav(impulses(40000, 10, 20));
    writeFile(dir / "x.wav", wav);
    ASSERT_EQ(::link((dir / "x.wav").c_str(), (dir / "link.wav").c_str()), 0);
    struct Row {
        std::vector<std::string> args;
        std::string text;
        std::string stdinFile;
    } rows[] = {
        {{"-q", dir / "x.wav", dir / "y.wav", "-x", dir / "x.wav"}, "input file: " + dir / "x.wav", ""},
        {{"-q", dir / "x.wav", dir / "y.wav", "-X", dir / "link.wav"}, "input file: " + dir / "link.wav", ""},
        {{"-q", "-", dir / "y.wav", "-x", dir / "x.wav"}, "input file: " + dir / "x.wav", dir / "x.wav"},
        // An output not yet written, named another way.
        {{"-q", dir / "x.wav", dir / "y.wav", "-x", dir / "./y.wav"}, "output file: " + dir / "./y.wav", ""},
        // A link that leads to the output not yet written.
        {{"-q", dir / "x.wav", dir / "y.wav", "-x", dir / "ahead.bvp"},
         "output file: " + dir / "ahead.bvp",
         ""},
    };
    ASSERT_EQ(::symlink("y.wav", (dir / "ahead.bvp").c_str()), 0);
    for (const Row& row : rows) {
        const RunResult r = runQuendra(row.args, home(), row.stdinFile);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find("Error: the export file is the " + row.text + "\n"), std::string::npos) << r.err;
        EXPECT_EQ(readFile(dir / "x.wav"), wav);
        EXPECT_FALSE(fileExists(dir / "y.wav"));
    }
    writeFile(dir / "s.bvp", std::vector<uint8_t>{'[', 'C', 'o', 'm', 'm', 'o', 'n', ']', '\r', '\n'});
    const auto settings = readFile(dir / "s.bvp");
    const RunResult s = runQuendra({"-q", dir / "x.wav", dir / "s.bvp", "-s", dir / "s.bvp"}, home());
    EXPECT_EQ(s.exitCode, 1) << s.err;
    EXPECT_NE(s.err.find("Error: the settings file is the output file: " + dir / "s.bvp" + "\n"),
              std::string::npos)
        << s.err;
    EXPECT_EQ(readFile(dir / "s.bvp"), settings);
    // Another export file still goes with the run.
    const RunResult r = runQuendra({"-q", dir / "x.wav", dir / "y.wav", "-x", dir / "y.bvp"}, home());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fileExists(dir / "y.wav"));
    EXPECT_TRUE(fileExists(dir / "y.bvp"));
    // A device is not lost: the output and the export both to /dev/null.
    EXPECT_EQ(runQuendra({"-q", dir / "x.wav", "/dev/null", "-x", "/dev/null"}, home()).exitCode, 0);

    // The save removes the export's ".bak" and writes its ".NEW": neither may
    // be the input.
    for (const char* end : {".bak", ".NEW"}) {
        const std::string input = dir / "e.bvp" + end;
        writeFile(input, wav);
        writeFile(dir / "e.bvp", settings);
        const RunResult e = runQuendra({"-q", input, dir / "y.wav", "-x", dir / "e.bvp"}, home());
        EXPECT_EQ(e.exitCode, 1) << e.err;
        EXPECT_NE(e.err.find("is the input file: " + input + "\n"), std::string::npos) << e.err;
        EXPECT_EQ(readFile(input), wav) << end;
        EXPECT_EQ(readFile(dir / "e.bvp"), settings) << end;
        // Nor the standard output, which is open before the save.
        std::remove(input.c_str());
        const std::string err = dir / "e.err";
        EXPECT_EQ(runShell("QUENDRA -q '" + dir / "x.wav" + "' - -x '" + dir / "e.bvp" + "' > '" + input +
                               "' 2> '" + err + "'",
                           home()),
                  1)
            << end;
        const auto said = readFile(err);
        EXPECT_NE(std::string(said.begin(), said.end()).find("is the output file: " + input + "\n"),
                  std::string::npos)
            << end;
        EXPECT_EQ(readFile(dir / "e.bvp"), settings) << end;
    }
    // An export into the pipe that carries the audio would mix the two.
    const std::string rc = dir / "rc", mixed = dir / "mixed";
    ASSERT_EQ(runShell("(QUENDRA -q '" + dir / "x.wav" + "' - -x /dev/stdout; echo $? > '" + rc +
                           "') | cat > '" + mixed + "'",
                       home()),
              0);
    const auto code = readFile(rc);
    EXPECT_EQ(std::string(code.begin(), code.end()), "1\n");
    EXPECT_TRUE(readFile(mixed).empty());
    // An empty export name leaves nothing behind in the working folder.
    const std::string empty = dir / "empty";
    ASSERT_EQ(::mkdir(empty.c_str(), 0700), 0);
    EXPECT_EQ(runShell("cd '" + empty + "' && QUENDRA -q -x ''", home()), 2);
    EXPECT_EQ(runShell("rmdir '" + empty + "'", home()), 0);
}

TEST_F(ProgramTest, TruncatedInputGetsTheRealSizesInTheOutputHeader) {
    neutralStart();
    WavLayout layout;
    layout.before = {{"LIST", "INFOabcd"}};
    const auto wav = makeWav(impulses(5000, 100, 4000), layout);
    auto cut = wav;
    cut.resize(wav.size() - 4 * 1000 - 2);  // 3999.5 frames remain
    writeFile(dir / "cut.wav", cut);
    const RunResult r = runQuendra({"-q", dir / "cut.wav", dir / "out.wav"}, home());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Unexpected end of file encountered, c=7999\n"), std::string::npos) << r.err;
    const auto out = readFile(dir / "out.wav");
    const size_t at = dataOffset(out);
    uint32_t riff = 0, data = 0;
    std::memcpy(&riff, out.data() + 4, 4);
    std::memcpy(&data, out.data() + at - 4, 4);
    EXPECT_EQ(out.size(), at + 7999 * 2);
    EXPECT_EQ(riff, out.size() - 8);
    EXPECT_EQ(data, 7999u * 2);
    EXPECT_EQ(peakIndex(audioOf(out), 0), 100u);
}

TEST_F(ProgramTest, AZeroDataSizeFromAPipeIsReadToTheEnd) {
    // A writer into a pipe that leaves the data size at 0: the audio is
    // processed as with the size given, not copied on as a chunk after it.
    neutralStart();
    const auto wav = makeWav(impulses(20000, 300, 15000));
    auto zero = wav;
    const uint32_t size = 0;
    std::memcpy(zero.data() + dataOffset(zero) - 4, &size, 4);
    writeFile(dir / "in.wav", wav);
    writeFile(dir / "zero.wav", zero);
    for (const char* name : {"in", "zero"})
        ASSERT_EQ(
            runShell(std::string("cat '") + dir / name + ".wav' | QUENDRA -q - - > '" + dir / name + ".out'",
                     home()),
            0)
            << name;
    const auto out = readFile(dir / "in.out");
    EXPECT_EQ(readFile(dir / "zero.out"), out);
    ASSERT_EQ(out.size(), wav.size());
    const long at = static_cast<long>(dataOffset(wav));
    EXPECT_FALSE(std::equal(wav.begin() + at, wav.end(), out.begin() + at));
    // A pipe named by its path is read to its end too.
    ASSERT_EQ(runShell(std::string("cat '") + dir / "zero.wav' | QUENDRA -q /dev/stdin '" + dir / "path.wav'",
                       home()),
              0);
    const auto path = readFile(dir / "path.wav");
    ASSERT_EQ(path.size(), wav.size());
    EXPECT_TRUE(std::equal(out.begin() + at, out.end(), path.begin() + at));
}

TEST_F(ProgramTest, ACharacterDeviceNamedAsInputIsReadAsAStream) {
    // Every stage off at half the level: the output is the input halved.
    const std::string half =
        editSettings(exportedSettings(home()), {{"[Stereo]", "Stereo AZIMUTH Enabled=", "0"},
                                                {"[Common]", "Pre amplifier=", "1"},
                                                {"[Common]", "Post amplifier=", "0.5"}});
    ASSERT_FALSE(half.empty());
    const std::string bvp = dir / "half.bvp";
    writeFile(bvp, std::vector<uint8_t>(half.begin(), half.end()));
    // /dev/urandom positions but has no length (it says 0): raw PCM without
    // end, processed like a pipe, not copied on as words after the audio.
    const std::string out = dir / "out.raw";
    ASSERT_EQ(
        runShell("timeout 60 QUENDRA -q -s '" + bvp + "' /dev/urandom - | head -c 400000 > '" + out + "'",
                 home()),
        0);
    const auto bytes = readFile(out);
    ASSERT_EQ(bytes.size(), 400000u);
    int peak = 0;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        peak = std::max(peak, std::abs(wordOf(bytes[i], bytes[i + 1])));
    // Full-scale random words halved.
    EXPECT_LE(peak, 16384);
    EXPECT_GT(peak, 15000);
}

// Mean word of a value rounded (ties to even) after a flat dither of 0.95
// steps peak to peak, over the dither's 65,536 values.
double ditheredMean(double v) {
    double sum = 0.0;
    for (int r = 0; r < 65536; ++r) sum += std::nearbyint(v + 0.95 * (r / 65536.0 - 0.5));
    return sum / 65536.0;
}

TEST_F(ProgramTest, TheOutputIsDitheredRoundedAndClampedWithoutBiasOrWrap) {
    // Every stage off: only the post amplifier moves the words between steps.
    auto run = [&](const std::string& gain, const std::vector<int16_t>& in) {
        const std::string text =
            editSettings(exportedSettings(home()), {{"[Stereo]", "Stereo AZIMUTH Enabled=", "0"},
                                                    {"[Common]", "Pre amplifier=", "1"},
                                                    {"[Common]", "Post amplifier=", gain},
                                                    {"[Common]", "Post amplifier - Limit at 0 dB=", "0"}});
        writeFile(dir / "in.wav", makeWav(in));
        return runOnInput(home(), text);
    };
    constexpr int kRate = 44100;
    constexpr size_t kFrames = 2 * kRate;
    auto mean = [](const std::vector<int16_t>& x, int channel) {
        double s = 0.0;
        size_t n = 0;
        for (size_t i = 2 * 4410 + static_cast<size_t>(channel); i < x.size(); i += 2, ++n) s += x[i];
        return s / static_cast<double>(n);
    };

    // Steady fractions of a step: the mean follows the value on both sides of
    // zero (truncation would give 0 and -1, a floor -0.5 steps of offset).
    struct Level {
        int16_t word;
        double value;  // in steps after the post amplifier of 0.0003
    };
    const Level levels[2] = {{1000, 0.3}, {-5000, -1.5}};
    std::vector<int16_t> steady(2 * kFrames);
    for (size_t i = 0; i < steady.size(); ++i) steady[i] = levels[i % 2].word;
    const auto dc = run("0.0003", steady);
    ASSERT_EQ(dc.size(), steady.size());
    for (int c = 0; c < 2; ++c) {
        const double v = levels[c].value;
        EXPECT_NEAR(mean(dc, c), ditheredMean(v), 0.005) << v;
        for (size_t i = static_cast<size_t>(c); i < dc.size(); i += 2)
            ASSERT_LE(std::abs(dc[i] - v), 1.0) << v << " at " << i;
    }

    // A 1 kHz tone at -90 dBFS: no offset, no odd harmonics of a truncating
    // or undithered rounding (0.2 to 0.4 steps at 3 and 5 kHz).
    std::vector<int16_t> low(2 * kFrames);
    for (size_t f = 0; f < kFrames; ++f)
        low[2 * f] = low[2 * f + 1] = static_cast<int16_t>(std::lround(
            10000.0 * std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(f) / kRate)));
    const double amplitude = 32768.0 * std::pow(10.0, -90.0 / 20.0);
    char gain[32];
    std::snprintf(gain, sizeof gain, "%.9g", amplitude / 10000.0);
    const auto tone = run(gain, low);
    ASSERT_EQ(tone.size(), low.size());
    for (int c = 0; c < 2; ++c) {
        EXPECT_NEAR(mean(tone, c), 0.0, 0.01);
        EXPECT_NEAR(toneAmplitude(tone, c, kRate, 1000.0, 0.1, 2.0), amplitude, 0.03);
        EXPECT_LT(toneAmplitude(tone, c, kRate, 3000.0, 0.1, 2.0), 0.05);
        EXPECT_LT(toneAmplitude(tone, c, kRate, 5000.0, 0.1, 2.0), 0.05);
    }

    // Full scale doubled: every word at its end of the range, none wrapped.
    std::vector<int16_t> full(2 * kFrames);
    for (size_t f = 0; f < kFrames; ++f) {
        full[2 * f] = (f / 50) % 2 == 0 ? int16_t{32767} : int16_t{-32768};
        full[2 * f + 1] = (f / 50) % 2 == 0 ? int16_t{-32768} : int16_t{32767};
    }
    const auto clipped = run("2", full);
    ASSERT_EQ(clipped.size(), full.size());
    for (size_t i = 0; i < full.size(); ++i) ASSERT_EQ(clipped[i], full[i]) << "at " << i;
}

TEST_F(ProgramTest, AWriteErrorEndsTheRunAndTheFileTellsWhatItHolds) {
    neutralStart();
    writeFile(dir / "in.wav", makeWav(impulses(100000, 300, 15000)));
    // A file-size limit of 64 KiB (dash counts 512-byte blocks) fails the
    // writes past it as a full disk does (the program, not the shell, keeps
    // the limit's signal from ending it).
    ASSERT_EQ(
        runShell("ulimit -f 128; QUENDRA -q '" + dir / "in.wav" + "' '" + dir / "out.wav" + "'", home()), 2);
    const auto out = readFile(dir / "out.wav");
    ASSERT_GT(out.size(), 44u);
    ASSERT_LE(out.size(), 65536u);
    uint32_t riff = 0, data = 0;
    std::memcpy(&riff, out.data() + 4, 4);
    std::memcpy(&data, out.data() + 40, 4);
    EXPECT_EQ(riff, out.size() - 8);
    EXPECT_EQ(data, (out.size() - 44) / 2 * 2);
    // A reader that goes away ends a run whose input never ends.
    const std::string rc = dir / "rc";
    ASSERT_EQ(
        runShell("(timeout 60 QUENDRA -q - - < /dev/zero; echo $? > '" + rc + "') | head -c 100 > /dev/null",
                 home()),
        0);
    const auto code = readFile(rc);
    EXPECT_EQ(std::string(code.begin(), code.end()), "2\n");
}

// RIFF and data sizes of a WAV file against its length (a 44-byte header).
void expectSizesOfWhatItHolds(const std::vector<uint8_t>& out, uint32_t audioBytes, const char* what) {
    ASSERT_GT(out.size(), 44u) << what;
    uint32_t riff = 0, data = 0;
    std::memcpy(&riff, out.data() + 4, 4);
    std::memcpy(&data, out.data() + 40, 4);
    EXPECT_EQ(riff, out.size() - 8) << what;
    EXPECT_EQ(data, audioBytes) << what;
}

TEST_F(ProgramTest, AFailedWriteOrReadLeavesTheSizesOfWhatReachedTheFile) {
    neutralStart();
    // 64 KiB of file: the audio and part of a chunk after it reach it; the
    // data chunk holds the audio only, not the chunk's bytes.
    WavLayout layout;
    layout.after = {{"LIST", std::string(100000, 'A')}};
    writeFile(dir / "list.wav", makeWav(impulses(5000, 300, 4000), layout));
    ASSERT_EQ(
        runShell("ulimit -f 128; QUENDRA -q '" + dir / "list.wav" + "' '" + dir / "list.out" + "'", home()),
        2);
    const auto list = readFile(dir / "list.out");
    EXPECT_EQ(list.size(), 65536u);
    expectSizesOfWhatItHolds(list, 20000, "chunk after the audio");
    // A header of 58 bytes: the audio that reached the file ends in half a
    // frame, which the data chunk leaves out.
    WavLayout six;
    six.before = {{"LIST", "abcdef"}};
    writeFile(dir / "six.wav", makeWav(impulses(100000, 300, 15000), six));
    ASSERT_EQ(
        runShell("ulimit -f 128; QUENDRA -q '" + dir / "six.wav" + "' '" + dir / "six.out" + "'", home()), 2);
    const auto half = readFile(dir / "six.out");
    ASSERT_EQ(half.size(), 65536u);
    uint32_t sixData = 0;
    std::memcpy(&sixData, half.data() + 54, 4);
    EXPECT_EQ(sixData, (65536u - 58u) / 4 * 4);
    // A standard output redirected into a file is a file too.
    writeFile(dir / "in.wav", makeWav(impulses(100000, 300, 15000)));
    ASSERT_EQ(
        runShell("ulimit -f 128; QUENDRA -q '" + dir / "in.wav" + "' - > '" + dir / "std.out" + "'", home()),
        2);
    const auto piped = readFile(dir / "std.out");
    expectSizesOfWhatItHolds(piped, static_cast<uint32_t>(piped.size() - 44) / 2 * 2, "standard output");
    // A measuring pass whose temporary file fills says so, not a gain
    // measured on part of the audio.
    writeFile(dir / "tone.wav", makeWav(tone()));
    const std::string err = dir / "r128.err";
    EXPECT_EQ(runShell("ulimit -f 128; QUENDRA -1 '" + dir / "tone.wav" + "' '" + dir / "r128.out" +
                           "' 2> '" + err + "'",
                       home()),
              2);
    const auto text = readFile(err);
    const std::string said(text.begin(), text.end());
    EXPECT_NE(said.find("Error writing file"), std::string::npos) << said;
    EXPECT_EQ(said.find("needs to be"), std::string::npos) << said;
    EXPECT_EQ(said.find("cannot be measured"), std::string::npos) << said;

    // A read error (a connection reset) after the first part of the input.
    // Only the input end is inherited: a copy of the other in the program
    // would keep the connection from being reset.
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(server, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t atSize = sizeof at;
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(::listen(server, 1), 0);
    ASSERT_EQ(::getsockname(server, reinterpret_cast<sockaddr*>(&at), &atSize), 0);
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);  // inherited by the program as its input
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    const int peer = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(peer, 0);
    const auto wav = readFile(dir / "in.wav");
    std::thread feed([&] {
        size_t sent = 0;
        while (sent < 60044) {
            const ssize_t n = ::send(peer, wav.data() + sent, 60044 - sent, 0);
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
        // Reset once the program has read everything sent.
        for (int i = 0; i < 3000; ++i) {
            int unread = 0;
            if (::ioctl(client, FIONREAD, &unread) != 0 || unread == 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const linger reset{1, 0};
        ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(peer);
    });
    const int code = runShell(
        "QUENDRA -q - '" + dir / "reset.out" + "' <&" + std::to_string(client) + " 2> '" + err + "'", home());
    feed.join();
    ::close(client);
    ::close(server);
    EXPECT_EQ(code, 1);
    const auto reset = readFile(dir / "reset.out");
    expectSizesOfWhatItHolds(reset, static_cast<uint32_t>(reset.size() - 44) / 2 * 2, "read error");
    EXPECT_LT(reset.size(), wav.size());
}

// Standard streams the caller closed: no file the program opens takes their
// numbers, so what is meant for them never lands in it.
TEST_F(ProgramTest, ClosedStandardStreamsReceiveNothingAndFailAsClosed) {
    neutralStart();
    writeFile(dir / "tone.wav", makeWav(tone()));
    const std::string in = "'" + dir / "tone.wav" + "' ";
    ASSERT_EQ(runShell("QUENDRA -1 " + in + "'" + dir / "a.wav" + "' 2> /dev/null", home()), 0);
    // The messages of the passes would go into the temporary file.
    ASSERT_EQ(runShell("QUENDRA -1 " + in + "'" + dir / "b.wav" + "' 2>&-", home()), 0);
    EXPECT_EQ(readFile(dir / "b.wav"), readFile(dir / "a.wav"));
    // The audio would go into the temporary file, the run reported done.
    EXPECT_EQ(runShell("QUENDRA -q -1 " + in + "- >&-", home()), 2);
    // The failed read of the header keeps an output that is there.
    const std::string err = dir / "err";
    writeFile(dir / "c.wav", readFile(dir / "a.wav"));
    EXPECT_EQ(runShell("QUENDRA -q -1 - '" + dir / "c.wav" + "' <&- 2> '" + err + "'", home()), 1);
    const auto text = readFile(err);
    EXPECT_NE(std::string(text.begin(), text.end()).find("Error reading file -"), std::string::npos);
    EXPECT_EQ(readFile(dir / "c.wav"), readFile(dir / "a.wav"));
    // Opened by name, a closed stream fails as well (it was /dev/null, and
    // the run said it had written the audio).
    EXPECT_EQ(runShell("QUENDRA -q " + in + "/dev/stdout >&- 2>/dev/null", home()), 2);
    EXPECT_EQ(runShell("QUENDRA -q /dev/stdin '" + dir / "d.wav" + "' <&- 2>/dev/null", home()), 1);
    EXPECT_FALSE(fileExists(dir / "d.wav"));
}

TEST_F(ProgramTest, AFatalSignalIsRecordedInTheExceptionsLog) {
    neutralStart();
    const std::string log = dir / "state/brevant/Brevant_Exceptions_Log.txt";
    // The log is opened at start-up: once it is there the handler is too.
    const std::string script = "XDG_STATE_HOME='" + dir / "state" +
                               "' '" QUENDRA_PATH
                               "' -q -r 44100 /dev/zero /dev/null & pid=$!\n"
                               "i=0; while [ ! -e '" +
                               log +
                               "' ] && [ $i -lt 3000 ]; do sleep 0.01; i=$((i+1)); done\n"
                               "kill -SEGV $pid; wait $pid; echo $? > '" +
                               dir / "rc" + "'\n";
    writeFile(dir / "run.sh", std::vector<uint8_t>(script.begin(), script.end()));
    ASSERT_EQ(runShell("sh '" + dir / "run.sh" + "'", home()), 0);
    const auto rc = readFile(dir / "rc");
    EXPECT_EQ(std::string(rc.begin(), rc.end()), "139\n");  // the process still ends by the signal
    const auto text = readFile(log);
    const std::string said(text.begin(), text.end());
    EXPECT_EQ(said.rfind("---\nException in: ", 0), 0u) << said;  // the process's first record
    EXPECT_NE(said.find("(Exception 0xc0000005 at address 0x"), std::string::npos) << said;
}

TEST_F(ProgramTest, ExportOnlyRunsAndWhatEachExportHolds) {
    const RunResult x = runQuendra({"-x", dir / "audio.bvp"}, home());
    ASSERT_EQ(x.exitCode, 0) << x.err;
    EXPECT_NE(x.err.find("Skipping processing;\n"), std::string::npos);
    EXPECT_NE(x.err.find("Saving current settings to " + dir / "audio.bvp" + "\n"), std::string::npos);
    const RunResult big = runQuendra({"-X", dir / "all.bvp"}, home());
    ASSERT_EQ(big.exitCode, 0) << big.err;
    EXPECT_NE(big.err.find("Saving current settings+configuration to "), std::string::npos);
    const auto a = readFile(dir / "audio.bvp");
    const auto all = readFile(dir / "all.bvp");
    ASSERT_FALSE(a.empty());
    ASSERT_GT(all.size(), a.size());
    const std::string textA(a.begin(), a.end()), textAll(all.begin(), all.end());
    // The configuration section (CPU, affinity, ...) only with -X; the
    // audio and FM settings in both.
    EXPECT_EQ(textA.find("[Brevant Configuration]\r\n"), std::string::npos);
    EXPECT_NE(textAll.find("[Brevant Configuration]\r\n"), std::string::npos);
    for (const char* section : {"[Declipper]\r\n", "[FM Transmitter]\r\n"}) {
        EXPECT_NE(textA.find(section), std::string::npos) << section;
        EXPECT_NE(textAll.find(section), std::string::npos) << section;
    }

    // The written file is read back by -s; the run then names it.
    writeFile(dir / "in.wav", makeWav(impulses(3000, 1, 2)));
    const RunResult s = runQuendra({dir / "in.wav", dir / "out.wav", "-s", dir / "all.bvp"}, home());
    EXPECT_EQ(s.exitCode, 0) << s.err;
    EXPECT_NE(s.err.find("\nusing settings from " + dir / "all.bvp" + "\n\n"), std::string::npos);
    // No -s and no default file: the line says the defaults run, and where
    // no file was found.
    const std::string ini = home() + "/config/brevant/dsp_brevant.ini";
    const RunResult d = runQuendra({dir / "in.wav", dir / "out.wav"}, home());
    EXPECT_EQ(d.exitCode, 0);
    EXPECT_NE(
        d.err.find("\nno settings file " + ini + " found, using default settings (the start-up preset)\n\n"),
        std::string::npos)
        << d.err;
    EXPECT_EQ(d.err.find("using settings from"), std::string::npos) << d.err;
    EXPECT_NE(d.err.find("Converting " + dir / "in.wav" + " to " + dir / "out.wav"), std::string::npos);
    // Without a home folder (a relative XDG_CONFIG_HOME counts as none) the
    // file is looked for in the working folder.
    ASSERT_EQ(
        runShell("cd '" + home() + "' && env -u HOME XDG_CONFIG_HOME=relative QUENDRA in.wav out.wav 2> err",
                 home()),
        0);
    const auto err = readFile(dir / "err");
    EXPECT_NE(
        std::string(err.begin(), err.end())
            .find(
                "\nno settings file dsp_brevant.ini found, using default settings (the start-up preset)\n\n"),
        std::string::npos);
    // The default file, and its backup read in its place, are named when read.
    std::filesystem::create_directories(home() + "/config/brevant");
    for (const std::string& name : {ini + ".bak", ini}) {
        std::filesystem::copy_file(dir / "audio.bvp", name,
                                   std::filesystem::copy_options::overwrite_existing);
        const RunResult f = runQuendra({dir / "in.wav", dir / "out.wav"}, home());
        EXPECT_EQ(f.exitCode, 0) << f.err;
        EXPECT_NE(f.err.find("\nusing settings from " + ini + "\n\n"), std::string::npos) << name << f.err;
        EXPECT_EQ(f.err.find("no settings file"), std::string::npos) << name;
        EXPECT_EQ(f.err.find("Warning"), std::string::npos) << name << f.err;
    }
    // A default file that is there and cannot be read stops the run, as a
    // named one does: a folder in its place.
    std::filesystem::remove(ini);
    std::filesystem::remove(ini + ".bak");
    std::filesystem::create_directory(ini);
    for (const bool quiet : {false, true}) {
        std::remove((dir / "out.wav").c_str());
        std::vector<std::string> args{dir / "in.wav", dir / "out.wav"};
        if (quiet) args.insert(args.begin(), "-q");
        const RunResult f = runQuendra(args, home());
        EXPECT_EQ(f.exitCode, 1) << f.err;
        EXPECT_NE(f.err.find("Error reading BVP file " + ini + "\n(it is a folder)\n"), std::string::npos)
            << f.err;
        EXPECT_FALSE(fileExists(dir / "out.wav"));
    }
    std::filesystem::remove(ini);
    // -V frames the settings choice; -v and -V write the stage report even when quiet.
    const RunResult v = runQuendra({"-V", "-q", dir / "in.wav", dir / "out.wav"}, home());
    EXPECT_EQ(v.exitCode, 0);
    const std::string rule(76, '=');
    EXPECT_NE(v.err.find("VERBOSE INFO:\n" + rule + "\n" + rule + "\n\n" + std::string(76, '-') + "\n"),
              std::string::npos)
        << v.err;
    // An empty name: the default settings.
    const RunResult e = runQuendra({dir / "in.wav", dir / "out.wav", "-s", ""}, home());
    EXPECT_EQ(e.exitCode, 0);
    EXPECT_NE(e.err.find("\nno preset or BVP file specified, using default settings\n\n"), std::string::npos);
}

// ---- verbose stage report -------------------------------------------------------------

const std::string kRule(76, '-');

// The report of `stages` lines between the framing lines.
std::string framed(const std::string& stages) {
    return kRule + "\n" + stages + kRule + "\n\n";
}

const char* const kAllOff =
    "DECLIPPER:      OFF\n"
    "PRE AMP:       x1.00\n"
    "NOISE GATE:     OFF\n"
    "STEREO:         No_AZIMUTH, No_BOOST, No_STIMAGE\n"
    "AGC:            OFF\n"
    "PRE-EMPHASIS:   OFF\n"
    "MULTIBAND:      OFF\n"
    "BANDPASS:       OFF\n"
    "BASS BOOST:     OFF\n"
    "SINGLE BAND:    OFF\n"
    "PHASE ROTATION: OFF\n"
    "FINAL LIMITER:  OFF\n"
    "LOUDNESS:       OFF\n"
    "HARD LIMIT:     OFF\n"
    "DE-EMPHASIS:    OFF\n"
    "POST AMP:      x1.00\n";

// Without a settings file: the generic start-up preset (no preset data yet),
// its simple clipper and post amplifier.
const char* const kStartPreset =
    "DECLIPPER:      ON\n"
    "PRE AMP:       x10.00\n"
    "NOISE GATE:     ON  remove below:  0.1%  0.1%  0.1%  0.2%  0.3%  0.6%  0.6%\n"
    "STEREO:         AZIMUTH, BOOST x1.00 <x1.30 NoReverbProtect, No_STIMAGE\n"
    "AGC:            ON  target: 29354 (-9.41 dB RMS), clip: 130% (1 bands)\n"
    "PRE-EMPHASIS:   OFF\n"
    "MULTIBAND:      OFF\n"
    "BANDPASS:       ON  21-24000 Hz\n"
    "BASS BOOST:     OFF\n"
    "SINGLE BAND:    OFF\n"
    "PHASE ROTATION: OFF\n"
    "FINAL LIMITER:  ON  x0.40\n"
    "LOUDNESS:       OFF\n"
    "HARD LIMIT:     OFF\n"
    "DE-EMPHASIS:    OFF\n"
    "POST AMP:      x0.92\n";

// The line of the report that begins with `head`.
std::string lineOf(const std::string& report, const std::string& head) {
    const size_t at = report.find("\n" + head);
    if (at == std::string::npos) return "";
    const size_t end = report.find('\n', at + 1);
    return report.substr(at + 1, end - at - 1);
}

TEST(ConsoleStageReport, EveryStageOffShowsOnlyTheAmplifierFactors) {
    EXPECT_EQ(console::stageReportText(console::StageReportValues{}), framed(kAllOff));
}

TEST(ConsoleStageReport, LinesFromTheValues) {
    using V = console::StageReportValues;
    struct Row {
        const char* what;
        void (*set)(V&);
        const char* head;
        const char* line;
    } rows[] = {
        {"amplifiers",
         [](V& v) {
             v.preAmplifier = 2.345f;
             v.postAmplifier = 0.5f;
         },
         "PRE AMP:", "PRE AMP:       x2.35"},
        {"noise gate",
         [](V& v) {
             v.noiseGate = true;
             v.noiseGateLevel = 2.0f;
             v.noiseGateBands = {1, 2, 3, 4, 0.5f, 1.25f, 50};
         },
         "NOISE GATE:", "NOISE GATE:     ON  remove below:  2.0%  4.0%  6.0%  8.0%  1.0%  2.5% 100.0%"},
        {"stereo all on",
         [](V& v) {
             v.azimuth = true;
             v.azimuthValues = {60, 0.2f};
             v.stereoBoost = true;
             v.boostFactor = 0.75f;
             v.boostLimit = 2.5f;
             v.reverbProtection = true;
             v.stereoImage = true;
         },
         "STEREO:", "STEREO:         AZIMUTH, BOOST x0.75 <x2.50 ReverbProtect, ST.IMAGE"},
        {"azimuth with one value 0",
         [](V& v) {
             v.azimuth = true;
             v.azimuthValues = {60, 0};
             v.stereoBoost = true;
         },
         "STEREO:", "STEREO:         No_AZIMUTH, BOOST x1.00 <x1.00 NoReverbProtect, No_STIMAGE"},
        {"agc",
         [](V& v) {
             v.agc = true;
             v.agcTarget = 3000.9f;
             v.agcClip = 0.125f;
             v.agcBands = 3;
         },
         "AGC:", "AGC:            ON  target: 3000 (-29.16 dB RMS), clip: 13% (3 bands)"},
        {"fm 50 us",
         [](V& v) {
             v.fmProcessing = true;
             v.preEmphasis = 0;
             v.deEmphasis = true;
         },
         "PRE-EMPHASIS:", "PRE-EMPHASIS:   ON  50us (FM Europe)"},
        {"fm 75 us",
         [](V& v) {
             v.fmProcessing = true;
             v.preEmphasis = 1;
         },
         "PRE-EMPHASIS:", "PRE-EMPHASIS:   ON  75us (FM US)"},
        {"fm without a choice: lossy line",
         [](V& v) {
             v.fmProcessing = true;
             v.preEmphasis = -1;
             v.deEmphasis = true;
             v.lossyProtection = true;
             v.lossyTimeUs = 15.9f;
         },
         "PRE-EMPHASIS:", "PRE-EMPHASIS:   ON  15us (lossy compression protection)"},
        {"fm without a choice: no de-emphasis",
         [](V& v) {
             v.fmProcessing = true;
             v.preEmphasis = -1;
             v.deEmphasis = true;
         },
         "DE-EMPHASIS:", "DE-EMPHASIS:    OFF"},
        {"de-emphasis",
         [](V& v) {
             v.fmProcessing = true;
             v.preEmphasis = 1;
             v.deEmphasis = true;
         },
         "DE-EMPHASIS:", "DE-EMPHASIS:    ON"},
        {"de-emphasis without fm",
         [](V& v) {
             v.preEmphasis = 1;
             v.deEmphasis = true;
         },
         "DE-EMPHASIS:", "DE-EMPHASIS:    OFF"},
        {"bandpass",
         [](V& v) {
             v.bandpass = true;
             v.bandpassLowHz = 40.7f;
             v.bandpassHighHz = 15000.2f;
         },
         "BANDPASS:", "BANDPASS:       ON  40-15000 Hz"},
        {"bass boost",
         [](V& v) {
             v.bassBoost = true;
             v.bassBoostFactor = 1.25f;
             v.bassBoostLowHz = 0;
             v.bassBoostHighHz = 120;
         },
         "BASS BOOST:", "BASS BOOST:     ON  x1.25 (0-120 Hz)"},
        {"single band, agc style",
         [](V& v) {
             v.singleBand = true;
             v.singleBandAgcStyle = true;
             v.singleBandTarget = 43550.0f * 2.0f;
         },
         "SINGLE BAND:", "SINGLE BAND:    ON  target: 87100 (0.00 dB RMS, AGC style)"},
        {"single band",
         [](V& v) {
             v.singleBand = true;
             v.singleBandFactor = 1.5f;
             v.singleBandLimit = 32767;
         },
         "SINGLE BAND:", "SINGLE BAND:    ON  x1.50 limit: 32767"},
        {"phase rotation", [](V& v) { v.phaseRotation = true; }, "PHASE ROTATION:", "PHASE ROTATION: ON"},
        {"final limiter",
         [](V& v) {
             v.finalLimiter = true;
             v.finalLimiterFactor = 0.8f;
         },
         "FINAL LIMITER:", "FINAL LIMITER:  ON  x0.80"},
        {"loudness",
         [](V& v) {
             v.loudness = true;
             v.loudnessGain = 0.5f;
         },
         "LOUDNESS:", "LOUDNESS:       ON  x1.50"},
        {"hard limit", [](V& v) { v.hardLimit = true; }, "HARD LIMIT:", "HARD LIMIT:     ON"},
        {"huge and undefined values",
         [](V& v) {
             v.bandpass = true;
             v.bandpassLowHz = 1e30f;
             v.bandpassHighHz = std::nanf("");
         },
         "BANDPASS:", "BANDPASS:       ON  2147483647-0 Hz"},
    };
    for (const Row& r : rows) {
        V v;
        r.set(v);
        const std::string report = console::stageReportText(v);
        EXPECT_EQ(lineOf(report, r.head), r.line) << r.what;
        EXPECT_EQ(report.rfind(kRule + "\n", 0), 0u) << r.what;
    }
}

TEST(ConsoleStageReport, MultibandWritesTheEqualizeLineOnlyWithBothFlags) {
    console::StageReportValues v;
    v.multiband = true;
    v.bandLimits = {6270, 7290, 7290, 7120, 7120, 6780, 5420, 3560, 2200.9f, 1190};
    v.equalize = {1, 1, 1, 1, 1.5f, 1, 1, 1, 1, 0.25f};
    const std::string limit =
        "MULTIBAND:      ON  limit: 6270 7290 7290 7120 7120 6780 5420 3560 2200 1190\n";
    const std::string equalize =
        "                 equalize: 1.00 1.00 1.00 1.00 1.50 1.00 1.00 1.00 1.00 0.25\n";
    for (int flags = 0; flags < 4; ++flags) {
        v.equalizerFlags = {(flags & 1) != 0, (flags & 2) != 0};
        const std::string report = console::stageReportText(v);
        const std::string expected = flags == 3 ? limit + equalize : limit;
        EXPECT_NE(report.find("\nPRE-EMPHASIS:   OFF\n" + expected + "BANDPASS:"), std::string::npos)
            << flags << "\n"
            << report;
    }
}

TEST(ConsoleStageReport, TargetLevelsInDecibels) {
    EXPECT_NEAR(console::targetLevelDb(3000.0f), -29.1578, 1e-4);  // printed as -29.16
    EXPECT_FLOAT_EQ(console::targetLevelDb(87100.0f), 0.0f);
    EXPECT_FLOAT_EQ(console::targetLevelDb(43550.0f), -6.0f);
}

// The report in the program's standard error (from its first framing line).
std::string reportIn(const std::string& err) {
    const size_t at = err.find(kRule + "\n");
    if (at == std::string::npos) return "";
    const size_t end = err.find(kRule + "\n\n", at + kRule.size() + 1);
    return end == std::string::npos ? "" : err.substr(at, end + kRule.size() + 2 - at);
}

const std::string kNotBuilt = "NOT BUILT: none\n";

TEST_F(ProgramTest, VerboseReportShowsTheLoadedSettings) {
    // Every stage on, with known values.
    const std::string on =
        "[Declipper]\r\nEnabled=1\r\n"
        "[Common]\r\nPre amplifier=2\r\nPost amplifier=0.5\r\nExtra loudness=1.5\r\n"
        "Extra loudness - Enabled=1\r\nHard limit output=1\r\n"
        "[Noise Gate]\r\nEnabled=1\r\nNoise level=2\r\nRelative noise gate level - Band 1=1\r\n"
        "Relative noise gate level - Band 2=2\r\nRelative noise gate level - Band 3=3\r\n"
        "Relative noise gate level - Band 4=4\r\nRelative noise gate level - Band 5=0.5\r\n"
        "Relative noise gate level - Band 6=1.25\r\nRelative noise gate level - Band 7=5\r\n"
        "[Stereo]\r\nStereo AZIMUTH Enabled=1\r\nAZIMUTH limit=50\r\nAZIMUTH change speed=0.5\r\n"
        "Stereo Boost Enabled=1\r\nStereo Boost multiplier=0.75\r\nStereo Boost maximum amplification=2.5\r\n"
        "Stereo Boost Excessive Reverb Protection Enabled=1\r\nStereo Image Enabled=1\r\n"
        "[Pre Compressor]\r\nEnabled=1\r\nMaximum volume - Band 1=3000\r\n"
        "Remove remaining peaks above (relative to maximum volume)=1.125\r\nNumber of AGC bands=3\r\n"
        "[FM Transmitter]\r\nEnabled=1\r\nPre-emphasize=1\r\nPre-emphasis time=75\r\n"
        "Output is pre-emphasized=0\r\n"
        "[Multiband Compressor]\r\nEnabled=1\r\nEqualizer enabled=1\r\nEqualize after multiband "
        "compression=1\r\n"
        "Equalizer position - Band 3=1.5\r\nMaximum volume - Band 8=1000\r\n"
        "[Output Filter]\r\nEnabled=1\r\nHighpass filter=40.7\r\nLowpass filter=15000\r\n"
        "[Bass Boost]\r\nEnabled=1\r\nStrength=1.25\r\nStart lowpass frequency of input filter=30\r\n"
        "End lowpass frequency of input filter=150\r\n"
        "[Singleband Compressor]\r\nEnabled=1\r\nAGC RMS style Enabled=1\r\nAGC RMS style Target RMS "
        "level=3000\r\n"
        "[Phase Rotator]\r\nEnabled=1\r\n"
        "[Final Limiter]\r\nEnabled=1\r\nPre-amp=0.8\r\n";
    // Lossy protection instead of FM pre-emphasis, the plain single band,
    // multiband with one equalizer flag, azimuth with a zero limit.
    const std::string mixed =
        "[Lossy compression output optimization]\r\nEnabled=1\r\nSpike Protation pre-emphasis time=25.5\r\n"
        "[FM Transmitter]\r\nEnabled=1\r\nPre-emphasize=0\r\nPre-emphasis time=50\r\n"
        "[Singleband Compressor]\r\nEnabled=1\r\nMaximum volume=2.25\r\n"
        "[Multiband Compressor]\r\nEnabled=1\r\nEqualizer enabled=1\r\nEqualize after multiband "
        "compression=0\r\n"
        "[Stereo]\r\nStereo AZIMUTH Enabled=1\r\nAZIMUTH limit=0\r\nStereo Boost Enabled=1\r\n";
    struct Row {
        const char* name;
        std::string file;  // empty: no -s
        std::vector<std::string> options;
        std::string report;
    } rows[] = {
        {"defaults", "", {"-v"}, framed(kStartPreset)},
        {"defaults, quiet", "", {"-q", "--verbose"}, framed(kStartPreset)},
        // The file's bass boost end (150 Hz) lies above the harmonics start
        // (120 Hz by default): the dependent-range pass holds it there, and
        // the engine runs the ordered value.
        {"all on",
         on,
         {"-q", "-v"},
         framed("DECLIPPER:      ON\n"
                "PRE AMP:       x2.00\n"
                "NOISE GATE:     ON  remove below:  2.0%  4.0%  6.0%  8.0%  1.0%  2.5% 10.0%\n"
                "STEREO:         AZIMUTH, BOOST x0.75 <x2.50 ReverbProtect, ST.IMAGE\n"
                "AGC:            ON  target: 3000 (-29.16 dB RMS), clip: 113% (3 bands)\n"
                "PRE-EMPHASIS:   ON  75us (FM US)\n"
                "MULTIBAND:      ON  limit: 6270 7290 7290 7120 7120 6780 5420 3560 2200 1000\n"
                "                 equalize: 1.00 1.00 1.00 1.00 1.50 1.00 1.00 1.00 1.00 1.00\n"
                "BANDPASS:       ON  40-15000 Hz\n"
                "BASS BOOST:     ON  x1.25 (30-120 Hz)\n"
                "SINGLE BAND:    ON  target: 3000 (-29.16 dB RMS, AGC style)\n"
                "PHASE ROTATION: ON\n"
                "FINAL LIMITER:  ON  x0.80\n"
                "LOUDNESS:       ON  x1.50\n"
                "HARD LIMIT:     ON\n"
                "DE-EMPHASIS:    ON\n"
                "POST AMP:      x0.50\n")},
        {"mixed",
         mixed,
         {"-V"},
         framed("DECLIPPER:      OFF\n"
                "PRE AMP:       x1.00\n"
                "NOISE GATE:     OFF\n"
                "STEREO:         No_AZIMUTH, BOOST x1.00 <x3.00 NoReverbProtect, No_STIMAGE\n"
                "AGC:            OFF\n"
                "PRE-EMPHASIS:   ON  25us (lossy compression protection)\n"
                "MULTIBAND:      ON  limit: 6270 7290 7290 7120 7120 6780 5420 3560 2200 1190\n"
                "BANDPASS:       OFF\n"
                "BASS BOOST:     OFF\n"
                "SINGLE BAND:    ON  x2.25 limit: 32767\n"
                "PHASE ROTATION: OFF\n"
                "FINAL LIMITER:  OFF\n"
                "LOUDNESS:       OFF\n"
                "HARD LIMIT:     OFF\n"
                "DE-EMPHASIS:    OFF\n"
                "POST AMP:      x1.00\n")},
        {"no report without -v", on, {}, ""},
    };
    for (const Row& r : rows) {
        std::vector<std::string> args = r.options;
        if (!r.file.empty()) {
            writeFile(dir / "s.bvp", std::vector<uint8_t>(r.file.begin(), r.file.end()));
            args.insert(args.end(), {"-s", dir / "s.bvp"});
        }
        args.insert(args.end(), {"-x", dir / "out.bvp"});
        const RunResult res = runQuendra(args, home());
        ASSERT_EQ(res.exitCode, 0) << r.name << "\n" << res.err;
        EXPECT_EQ(reportIn(res.err), r.report) << r.name << "\n" << res.err;
        // The steps whose stages are not built follow the report on one line.
        if (r.report.empty()) {
            EXPECT_EQ(res.err.find("NOT BUILT"), std::string::npos);
        } else {
            EXPECT_NE(res.err.find(r.report + kNotBuilt), std::string::npos) << res.err;
        }
        if (!r.report.empty()) {
            // After the settings are chosen, before the export.
            EXPECT_LT(res.err.find(r.report), res.err.find("Saving current settings")) << r.name;
        }
    }
}

TEST_F(ProgramTest, FullVerboseListsEverySettingAsItLoads) {
    const std::string text = "[Declipper]\r\nEnabled=1\r\n[Stereo]\r\nAZIMUTH limit=50\r\n";
    writeFile(dir / "small.bvp", std::vector<uint8_t>(text.begin(), text.end()));
    const std::string equals(76, '=');
    const RunResult v = runQuendra({"-q", "-V", "-s", dir / "small.bvp", "-x", dir / "out.bvp"}, home());
    ASSERT_EQ(v.exitCode, 0) << v.err;
    const std::string head = "VERBOSE INFO:\n" + equals + "\n";
    const size_t from = v.err.find(head);
    ASSERT_NE(from, std::string::npos) << v.err;
    const size_t to = v.err.find(equals + "\n\n" + kRule + "\n", from + head.size());
    ASSERT_NE(to, std::string::npos) << v.err;
    const std::string list = v.err.substr(from + head.size(), to - from - head.size());
    // The file's values, and those it lacks as they stand.
    EXPECT_NE(list.find("\nDeclipper:Enabled = 1\n"), std::string::npos);
    EXPECT_NE(list.find("\nStereo:AZIMUTH limit = 50\n"), std::string::npos);
    EXPECT_NE(list.find("\nStereo:AZIMUTH change speed = 0.200000003\n"), std::string::npos);
    // A setting of several values: one line, two spaces between the values.
    const size_t peq = list.find("\nEqualizer:PEQ = 0  0  0  ");
    ASSERT_NE(peq, std::string::npos);
    EXPECT_EQ(list.compare(list.find('\n', peq + 1) - 3, 4, "  0\n"), 0);
    // Every line is "section:key = values".
    size_t lines = 0;
    for (size_t at = 0; at < list.size(); ++lines) {
        const size_t end = list.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        const std::string line = list.substr(at, end - at);
        EXPECT_NE(line.find(':'), std::string::npos) << line;
        EXPECT_NE(line.find(" = "), std::string::npos) << line;
        at = end + 1;
    }
    EXPECT_GT(lines, 100u);
    EXPECT_NE(v.err.find(kRule + "\nDECLIPPER:      ON\n"), std::string::npos);

    // -v alone reports the stages but lists nothing.
    const RunResult s = runQuendra({"-q", "-v", "-s", dir / "small.bvp", "-x", dir / "out.bvp"}, home());
    ASSERT_EQ(s.exitCode, 0);
    EXPECT_EQ(s.err.find("Declipper:Enabled"), std::string::npos);
    EXPECT_EQ(s.err.find("VERBOSE INFO:"), std::string::npos);
    EXPECT_NE(s.err.find(kRule + "\nDECLIPPER:      ON\n"), std::string::npos);
}

TEST_F(ProgramTest, StartupTextsWithoutArguments) {
    const RunResult r = runQuendra({}, home());
    EXPECT_EQ(r.exitCode, 1);
    const std::string erase = std::string(30, '\b') + std::string(31, ' ') + std::string(31, '\b');
    EXPECT_EQ(r.err.rfind(
                  "Creating processing objects..." + erase + "VELMOR BREVANT 1.0 CONSOLE APPLICATION - ", 0),
              0u)
        << r.err;
    // -q leaves out the first message (wherever it stands) and keeps every error.
    for (const auto& args : {std::vector<std::string>{"-q", "a"}, std::vector<std::string>{"a", "--quiet"}}) {
        const RunResult q = runQuendra(args, home());
        EXPECT_EQ(q.err.find("Creating processing objects..."), std::string::npos) << q.err;
        EXPECT_EQ(q.err.rfind("VELMOR BREVANT 1.0 CONSOLE APPLICATION - ", 0), 0u) << q.err;
        EXPECT_NE(q.err.find("Error: Missing file name(s)\n"), std::string::npos);
    }
}

// A copy of the ./do script in a tree whose build holds the built quendra,
// with the package, locale, build and test commands stood in for (ctest
// leaves a mark in `ran`).
struct DoTree {
    std::string root, bin, work, ran;
    explicit DoTree(const TempDir& dir)
        : root(dir / "tree"), bin(dir / "bin"), work(dir / "work"), ran(dir / "ran") {}
    ::testing::AssertionResult make() const {
        for (const std::string& d :
             {root, root + "/build", root + "/build/release", root + "/build/release/hosts",
              root + "/build/release/hosts/console", bin, work})
            if (::mkdir(d.c_str(), 0700) != 0) return ::testing::AssertionFailure() << d;
        const auto script = readFile(DO_SCRIPT);
        if (script.empty()) return ::testing::AssertionFailure() << DO_SCRIPT;
        writeFile(root + "/do", script);
        if (::symlink(QUENDRA_PATH, (root + "/build/release/hosts/console/quendra").c_str()) != 0)
            return ::testing::AssertionFailure() << "link";
        const std::pair<std::string, std::string> stands[] = {
            {"dpkg-query", "printf 'install ok installed'"},
            {"locale", "echo de_DE.utf8"},
            {"cmake", "echo 'ninja: no work to do.'"},
            {"ctest", "touch '" + ran + "'"},
        };
        for (const auto& [name, body] : stands) {
            const std::string text = "#!/bin/sh\n" + body + "\n";
            writeFile(bin + "/" + name, std::vector<uint8_t>(text.begin(), text.end()));
        }
        for (const std::string& f :
             {root + "/do", bin + "/dpkg-query", bin + "/locale", bin + "/cmake", bin + "/ctest"})
            if (::chmod(f.c_str(), 0700) != 0) return ::testing::AssertionFailure() << f;
        return ::testing::AssertionSuccess();
    }
    // `./do ARGS` from the work folder.
    std::string command(const std::string& args) const {
        return "cd '" + work + "' && PATH='" + bin + "':\"$PATH\" '" + root + "/do' " + args;
    }
    // Writes in.wav to the work folder; quendra's own output for it.
    std::vector<uint8_t> input(const std::string& home) const {
        writeFile(work + "/in.wav", makeWav(impulses(20000, 100, 15000)));
        if (runShell("cd '" + work + "' && QUENDRA -q in.wav want.wav 2>/dev/null", home) != 0) return {};
        return readFile(work + "/want.wav");
    }
};

// ./do run with "-" for a stream: standard output carries the audio alone
// (the install and build notes go to standard error), the same bytes
// quendra writes; names are the caller's.
TEST_F(ProgramTest, DoRunWritesOnlyTheAudioToAStandardStream) {
    neutralStart();
    const DoTree tree(dir);
    ASSERT_TRUE(tree.make());
    const auto want = tree.input(home());
    ASSERT_GT(want.size(), 80000u);
    ASSERT_EQ(runShell(tree.command("run in.wav - > piped.wav 2>/dev/null"), home()), 0);
    EXPECT_EQ(readFile(tree.work + "/piped.wav"), want);
    ASSERT_EQ(runShell(tree.command("run - named.wav < in.wav > notes.txt 2>/dev/null"), home()), 0);
    EXPECT_EQ(readFile(tree.work + "/named.wav"), want);
    EXPECT_TRUE(readFile(tree.work + "/notes.txt").empty());
}

// ./do run takes what quendra reads: a named pipe and /dev/stdin as inputs
// (they were refused as missing); a folder or a missing name is refused.
TEST_F(ProgramTest, DoRunReadsInputsThatAreNotRegularFiles) {
    neutralStart();
    const DoTree tree(dir);
    ASSERT_TRUE(tree.make());
    const auto want = tree.input(home());
    ASSERT_GT(want.size(), 80000u);
    ASSERT_EQ(::mkfifo((tree.work + "/pipe").c_str(), 0600), 0);
    // The writer gives up if nobody opens the pipe (a refused name).
    EXPECT_EQ(runShell(tree.command("run pipe fifo.wav > /dev/null 2>&1 & timeout 20 sh -c \"cat '" +
                                    tree.work + "/in.wav' > '" + tree.work + "/pipe'\"; wait $!"),
                       home()),
              0);
    EXPECT_TRUE(readFile(tree.work + "/fifo.wav") == want);
    EXPECT_EQ(runShell(tree.command("run /dev/stdin stdin.wav < in.wav > /dev/null 2>&1"), home()), 0);
    EXPECT_TRUE(readFile(tree.work + "/stdin.wav") == want);
    const std::string err = dir / "err";
    for (const char* name : {".", "missing.wav"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(runShell(tree.command(std::string("run ") + name + " out.wav > /dev/null 2> '" + err + "'"),
                           home()),
                  1);
        const auto said = readFile(err);
        EXPECT_NE(std::string(said.begin(), said.end()).find(std::string("no such input file: ") + name),
                  std::string::npos);
    }
}

// ./do test takes --quick, --all or nothing; any other word stops with the
// usage before a build or a suite runs (a mistyped --quick ran every suite).
TEST_F(ProgramTest, DoTestRefusesWordsItDoesNotKnow) {
    const DoTree tree(dir);
    ASSERT_TRUE(tree.make());
    for (const char* args : {"--quik", "quick", "--quick extra", "--all --quick"}) {
        SCOPED_TRACE(args);
        const std::string err = dir / "err";
        EXPECT_EQ(
            runShell(tree.command(std::string("test ") + args + " > /dev/null 2> '" + err + "'"), home()), 2);
        const auto text = readFile(err);
        EXPECT_NE(std::string(text.begin(), text.end()).find("usage: ./do test [--quick|--all]"),
                  std::string::npos);
        EXPECT_FALSE(fileExists(tree.ran));
    }
    // The stand-ins hold: --quick runs the release suite.
    EXPECT_EQ(runShell(tree.command("test --quick > /dev/null 2>&1"), home()), 0);
    EXPECT_TRUE(fileExists(tree.ran));
}

// dump_catalogue: one line per element after the column names; a list that
// cannot be written (a full device) fails, and a word it does not take is
// refused with the usage.
TEST_F(ProgramTest, DumpCatalogueFailsWhenTheListCannotBeWritten) {
    const std::string list = dir / "list.tsv", err = dir / "err";
    ASSERT_EQ(runShell("'" DUMP_CATALOGUE_PATH "' console > '" + list + "'", home()), 0);
    const auto bytes = readFile(list);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(text.rfind("position\tid\ttype\tsection\tkey\t", 0), 0u);
    EXPECT_GT(std::count(text.begin(), text.end(), '\n'), 4000);
    struct Row {
        const char* args;
        int code;
        const char* said;
    } rows[] = {
        {"console > /dev/full", 1, "dump_catalogue: cannot write the list"},
        {"> /dev/full", 1, "dump_catalogue: cannot write the list"},
        {"console plugin > /dev/null", 2, "usage: dump_catalogue [console|plugin|standalone]"},
        {"bogus > /dev/null", 2, "usage: dump_catalogue [console|plugin|standalone]"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args);
        EXPECT_EQ(
            runShell("'" DUMP_CATALOGUE_PATH "' " + std::string(row.args) + " 2> '" + err + "'", home()),
            row.code);
        const auto said = readFile(err);
        EXPECT_NE(std::string(said.begin(), said.end()).find(row.said), std::string::npos);
    }
}

// make_fft_wisdom takes no words: one given is refused with the usage before
// the minutes of planning start (the bound stops a run that would plan).
TEST_F(ProgramTest, MakeFftWisdomRefusesWordsBeforeItPlans) {
    const std::string out = dir / "wisdom.cpp", err = dir / "err";
    for (const char* word : {"-h", "--help", "wisdom.cpp"}) {
        SCOPED_TRACE(word);
        EXPECT_EQ(runShell("timeout 20 '" MAKE_FFT_WISDOM_PATH "' " + std::string(word) + " > '" + out +
                               "' 2> '" + err + "'",
                           home()),
                  2);
        const auto said = readFile(err);
        EXPECT_NE(std::string(said.begin(), said.end()).find("usage: make_fft_wisdom"), std::string::npos);
        EXPECT_TRUE(readFile(out).empty());
    }
}

// ---- the chain's stages through the program -------------------------------------------

// The exported settings with only the equaliser on, every PEQ point at
// `db` (no equaliser for `db` < -99).
std::string equalizerSettings(const std::string& exported, int db) {
    if (db < -99) return editSettings(exported, {});
    return editSettings(exported,
                        {{"[Equalizer]", "Enabled=", "1"}, {"[Equalizer]", "PEQ ", std::to_string(db)}});
}

constexpr int kEqRate = 44100;

std::vector<int16_t> toWords(const std::vector<float>& x) {
    std::vector<int16_t> w(x.size());
    for (size_t i = 0; i < x.size(); ++i) w[i] = static_cast<int16_t>(std::lround(x[i]));
    return w;
}

// Interleaved stereo: a 1 kHz tone, or pink noise (the same on both channels).
std::vector<float> eqInput(bool pink, int frames) {
    std::vector<float> x(2 * static_cast<size_t>(frames));
    uint32_t seed = 12345;
    double b0 = 0, b1 = 0, b2 = 0;
    for (int i = 0; i < frames; ++i) {
        double v;
        if (pink) {
            seed = seed * 1664525u + 1013904223u;
            const double white = (static_cast<double>(seed >> 8) / 16777216.0) * 2.0 - 1.0;
            b0 = 0.99765 * b0 + white * 0.0990460;
            b1 = 0.96300 * b1 + white * 0.2965164;
            b2 = 0.57000 * b2 + white * 1.0526913;
            v = 1500.0 * (b0 + b1 + b2 + white * 0.1848);
        } else {
            v = 4000.0 * std::sin(2.0 * M_PI * 1000.0 * i / kEqRate);
        }
        x[2 * static_cast<size_t>(i)] = x[2 * static_cast<size_t>(i) + 1] = static_cast<float>(v);
    }
    return x;
}

// Least-squares gain of out against in, channel 0, in dB.
double fitDb(const std::vector<int16_t>& in, const std::vector<int16_t>& out, int from, int to) {
    double xy = 0, xx = 0;
    for (int i = from; i < to; ++i) {
        xy += double(in[2 * static_cast<size_t>(i)]) * out[2 * static_cast<size_t>(i)];
        xx += double(in[2 * static_cast<size_t>(i)]) * in[2 * static_cast<size_t>(i)];
    }
    return 20.0 * std::log10(xy / xx);
}

// Per third-octave band 50 Hz - 16 kHz: the least-squares gain of the
// output's spectrum against the input's, in dB.
std::vector<double> bandFitsDb(const std::vector<int16_t>& in, const std::vector<int16_t>& out, int from) {
    constexpr int kOrder = 16, kN = 1 << kOrder;
    std::vector<float> xi(kN), xo(kN), si(kN + 2), so(kN + 2);
    for (int i = 0; i < kN; ++i) {
        xi[static_cast<size_t>(i)] = in[2 * static_cast<size_t>(from + i)];
        xo[static_cast<size_t>(i)] = out[2 * static_cast<size_t>(from + i)];
    }
    EXPECT_TRUE(fft_forward(kOrder, xi.data(), si.data()));
    EXPECT_TRUE(fft_forward(kOrder, xo.data(), so.data()));
    std::vector<double> fits;
    for (int k = -13; k <= 12; ++k) {
        const double fc = 1000.0 * std::pow(2.0, k / 3.0);
        const int lo = static_cast<int>(std::ceil(fc * std::pow(2.0, -1.0 / 6) * kN / kEqRate));
        const int hi = static_cast<int>(std::floor(fc * std::pow(2.0, 1.0 / 6) * kN / kEqRate));
        double xy = 0, xx = 0;
        for (int b = lo; b <= hi; ++b) {
            const double ir = si[2 * static_cast<size_t>(b)], ii = si[2 * static_cast<size_t>(b) + 1];
            const double orr = so[2 * static_cast<size_t>(b)], oi = so[2 * static_cast<size_t>(b) + 1];
            xy += orr * ir + oi * ii;
            xx += ir * ir + ii * ii;
        }
        fits.push_back(20.0 * std::log10(xy / xx));
    }
    return fits;
}

TEST_F(ProgramTest, EqualizerCurveComesOutAtItsLevel) {
    ASSERT_TRUE(init_fft());
    const std::string exported = resetSettings(home());
    ASSERT_FALSE(exported.empty());
    const int frames = 3 * kEqRate;
    for (bool pink : {false, true}) {
        const auto in = toWords(eqInput(pink, frames));
        writeFile(dir / "in.wav", makeWav(in));
        for (int db : {6, -6, -100}) {
            const std::string s = equalizerSettings(exported, db);
            writeFile(dir / "eq.bvp", std::vector<uint8_t>(s.begin(), s.end()));
            const RunResult r =
                runQuendra({"-q", "-s", dir / "eq.bvp", dir / "in.wav", dir / "out.wav"}, home());
            ASSERT_EQ(r.exitCode, 0) << r.err;
            const auto out = audioOf(readFile(dir / "out.wav"));
            ASSERT_EQ(out.size(), in.size());
            const int from = kEqRate / 2, to = frames - kEqRate / 2;
            if (db < -99) {
                int worst = 0;
                for (int i = 0; i < 2 * frames; ++i)
                    worst = std::max(worst,
                                     std::abs(int(out[static_cast<size_t>(i)]) - in[static_cast<size_t>(i)]));
                EXPECT_LE(worst, 1) << (pink ? "pink" : "tone");
                continue;
            }
            if (!pink) {
                EXPECT_NEAR(fitDb(in, out, from, to), db, 0.05) << db;
                continue;
            }
            const auto fits = bandFitsDb(in, out, from);
            for (size_t b = 0; b < fits.size(); ++b)
                EXPECT_NEAR(fits[b], db, 0.05) << "band " << b << " at " << db << " dB";
        }
    }
}

// Settings files as Windows and older Mac editors save them: the same
// settings in every line-end form, with and without a UTF-8 byte-order
// mark, set the same gain on a tone.
TEST_F(ProgramTest, SettingsFilesFromOtherEditorsTakeEffect) {
    WavLayout layout;
    const auto in = tone();
    writeFile(dir / "in.wav", makeWav(in, layout));
    // The final limiter alone, its volume 0.4 and the post amplifier 0.5:
    // a tone far below the ceiling comes out at 0.2 of its level.
    const std::string crlf = editSettings(resetSettings(home()), {{"[Final Limiter]", "Enabled=", "1"},
                                                                  {"[Final Limiter]", "Pre-amp=", "0.4"},
                                                                  {"[Common]", "Post amplifier=", "0.5"}});
    ASSERT_NE(crlf.find("\r\n"), std::string::npos);
    auto ends = [&crlf](const char* eol) {
        std::string t;
        for (size_t at = 0; at < crlf.size();) {
            const size_t end = crlf.find("\r\n", at);
            t.append(crlf, at, end - at).append(eol);
            at = end + 2;
        }
        return t;
    };
    const std::string bom = "\xEF\xBB\xBF";
    const double hz = 0.0712 * 44100.0 / (2.0 * std::numbers::pi);
    const double level = toneAmplitude(in, 0, 44100, hz, 0.1, 0.9);
    const struct {
        const char* name;
        std::string text;
    } rows[] = {{"CR LF", crlf},
                {"LF", ends("\n")},
                {"CR", ends("\r")},
                {"BOM CR LF", bom + crlf},
                {"BOM CR", bom + ends("\r")},
                {"no last line end", crlf.substr(0, crlf.size() - 2)}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        writeFile(dir / "s.bvp", std::vector<uint8_t>(row.text.begin(), row.text.end()));
        const RunResult r = runQuendra({"-q", "-s", dir / "s.bvp", dir / "in.wav", dir / "out.wav"}, home());
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // A good quiet run says nothing.
        EXPECT_EQ(r.err, "");
        const auto out = audioOf(readFile(dir / "out.wav"));
        ASSERT_EQ(out.size(), in.size());
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR(toneAmplitude(out, ch, 44100, hz, 0.1, 0.9) / level, 0.2, 0.002) << ch;
        // Read back: the values themselves were taken.
        ASSERT_EQ(runQuendra({"-q", "-s", dir / "s.bvp", "-X", dir / "back.bvp"}, home()).exitCode, 0);
        const auto back = readFile(dir / "back.bvp");
        const std::string text(back.begin(), back.end());
        EXPECT_NE(text.find("[Common]\r\n"), std::string::npos);
        EXPECT_NE(text.find("\r\nPost amplifier=0.5\r\n"), std::string::npos);
        EXPECT_NE(text.find("\r\nPre-amp=0.400000006\r\n"), std::string::npos);
    }
}

// A file named with -s that holds no setting at all (empty, junk, a WAV
// file, Notepad's UTF-16, sections of no element) stops the run, naming the
// file and what it is, before any output is made; the default settings
// file warns instead and the run goes on with the reset values.
TEST_F(ProgramTest, ASettingsFileThatHoldsNoSettingIsNamed) {
    writeFile(dir / "in.wav", makeWav(tone()));
    std::string utf16le = "\xFF\xFE", utf16be = "\xFE\xFF";
    for (const char c : std::string("[Common]\r\nPost amplifier=0.5\r\n")) {
        utf16le += c;
        utf16le += '\0';
        utf16be += '\0';
        utf16be += c;
    }
    const auto wav = readFile(dir / "in.wav");
    const struct {
        const char* name;
        std::string text;
        const char* why;
    } rows[] = {
        {"empty.bvp", "", "(it is empty)"},
        {"junk file.bvp", "hello\r\nthis is no settings file\r\n",
         "(none of the sections of it is one of this program's)"},
        {"unknown.bvp", "[common]\r\nPost amplifier=0.5\r\n[Foo]\r\nBar=1\r\n",
         "(none of the sections of it is one of"},
        {"notepad.bvp", utf16le, "(it is UTF-16 text, which is not read; save it as ANSI or UTF-8)"},
        {"utf16be.bvp", utf16be, "(it is UTF-16 text"},
        {"take.wav", std::string(wav.begin(), wav.end()), "(it is a WAV file, not a settings file)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string file = dir / row.name;
        writeFile(file, std::vector<uint8_t>(row.text.begin(), row.text.end()));
        std::remove((dir / "out.wav").c_str());
        const RunResult r = runQuendra({"-q", "-s", file, dir / "in.wav", dir / "out.wav"}, home());
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("Error: the BVP file " + file + " holds no settings " + row.why),
                  std::string::npos)
            << r.err;
        EXPECT_FALSE(fileExists(dir / "out.wav"));
        EXPECT_EQ(runQuendra({"-q", "-s", file, "-X", dir / "x.bvp"}, home()).exitCode, 1);
    }
    // A missing file is read from its backup, and the message says so.
    writeFile(dir / "gone.bvp.bak", {0xFF, 0xFE, '[', 0});
    const RunResult gone = runQuendra({"-q", "-s", dir / "gone.bvp", "-X", dir / "x.bvp"}, home());
    EXPECT_EQ(gone.exitCode, 1);
    EXPECT_NE(gone.err.find("Error: the BVP file " + dir / "gone.bvp" + " holds no settings (its backup " +
                            dir / "gone.bvp.bak" + ", read in its place, is UTF-16 text"),
              std::string::npos)
        << gone.err;

    // One setting is enough, and so is one section of the program's (the
    // reset values asked for).
    for (const std::string one : {"[Common]\r\nPost amplifier=0.5\r\n", "[Brevant Configuration]\r\n"}) {
        writeFile(dir / "one.bvp", std::vector<uint8_t>(one.begin(), one.end()));
        EXPECT_EQ(runQuendra({"-q", "-s", dir / "one.bvp", dir / "in.wav", dir / "out.wav"}, home()).exitCode,
                  0)
            << one;
    }

    for (const std::string& d : {dir / "config", dir / "config/brevant"}) ::mkdir(d.c_str(), 0700);
    const std::string ini = dir / "config/brevant/dsp_brevant.ini";
    writeFile(ini, std::vector<uint8_t>(utf16le.begin(), utf16le.end()));
    RunResult r = runQuendra({dir / "in.wav", dir / "out.wav"}, home());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("Warning: " + ini + " holds no settings (it is UTF-16 text"), std::string::npos)
        << r.err;
    r = runQuendra({"-q", dir / "in.wav", dir / "out.wav"}, home());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("Warning"), std::string::npos) << r.err;
}

// Every line of a settings file given with -s that nothing read is named
// with its line and what it probably means; the run goes on as before.
TEST_F(ProgramTest, SettingsLinesNothingReadsAreWarnedAbout) {
    const std::string common = "[Common]\nPost amplifier=0.5\n";
    // A noise profile of 4-point blocks: bins 0 to 2 of one channel.
    std::string profile = "[PNR Normal]\nBlock size=4\nOverlap=2\nChannels=1\n[PNR Normal channel 1]\n";
    for (const char* table : {"Min", "Avg", "Sig"})
        for (int m = 0; m <= 2; ++m) profile += std::string(table) + "    " + std::to_string(m) + "=0.25\n";
    std::string many = common;
    for (int i = 0; i < 25; ++i) many += "Unknown " + std::to_string(i) + "=1\n";
    const struct {
        const char* name;
        std::string text;
        std::vector<std::string> warnings;  // after "Warning: FILE line "
    } rows[] = {
        {"exact",
         common + "[Final Limiter]\r\nPre-amp=0.9\r\n[Preset info]\nAuthor=me\n[UECP]\nAllowed peers =*\n" +
             profile,
         {}},
        {"spaces",
         common + "[Final Limiter]\nPre-amp = 0.9\n",
         {"4: \"Pre-amp =\" in [Final Limiter] is not a setting (did you mean \"Pre-amp=\"? spaces around "
          "'=' "
          "are not allowed)\n"}},
        {"case",
         common + "[Final Limiter]\npre-amp=0.9\n",
         {"4: \"pre-amp=\" in [Final Limiter] is not a setting (did you mean \"Pre-amp=\"? letter case "
          "matters)\n"}},
        {"misspelt",
         common + "[Final Limiter]\nPre-anp=0.9\nFrobnicate=2\n",
         {"4: \"Pre-anp=\" in [Final Limiter] is not a setting (did you mean \"Pre-amp=\"?)\n",
          "5: \"Frobnicate=\" in [Final Limiter] is not a setting\n"}},
        {"section",
         common + "\n[final limiter]\nPre-amp=0.9\nEnabled=1\n[Nowhere]\nX=1\n",
         {"4: section [final limiter] is not one of this program's (did you mean [Final Limiter]? letter "
          "case matters); its 2 keys are not read\n",
          "7: section [Nowhere] is not one of this program's; its 1 key is not read\n"}},
        {"blanks",
         common + "[ Final Limiter ]\nPre-amp=0.9\n[Final Limiter]\n\tEnabled=1\n",
         {"3: section [ Final Limiter ] is not one of this program's (did you mean [Final Limiter]? spaces "
          "inside the brackets are not allowed); its 1 key is not read\n",
          "6: \"\\x09Enabled=\" in [Final Limiter] is not a setting (did you mean \"Enabled=\"? spaces at "
          "the start of the line are not allowed)\n"}},
        {"elsewhere",
         common + "Pre-limiter relative volume=1.5\n",
         {"3: \"Pre-limiter relative volume=\" in [Common] is not a setting (it is a setting of [Final "
          "Limiter])\n"}},
        {"before",
         "Post amplifier=0.5\n" + common,
         {"1: \"Post amplifier=\" in no section is not a setting (it is a setting of [Common])\n"}},
        {"unclosed",
         common + "[Final Limiter\nPre-amp=0.9\n",
         {"3: a section header without \"]\"; the keys after it are in no section\n",
          "4: \"Pre-amp=\" in no section is not a setting (it is a setting of [Final Limiter])\n"}},
        {"empty key",
         "=1\nc=2\n" + common + "=3\n",
         {"1: \"=\" in no section is not a setting\n", "2: \"c=\" in no section is not a setting\n",
          "5: \"=\" in [Common] is not a setting\n"}},
        {"cap", many, {"3: \"Unknown 0=\" in [Common]", "22: \"Unknown 19=\" in [Common]"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string file = dir / (std::string(row.name) + ".bvp");
        writeFile(file, std::vector<uint8_t>(row.text.begin(), row.text.end()));
        RunResult r = runQuendra({"-s", file, "-X", dir / "x.bvp"}, home());
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const std::string head = "Warning: " + file + " line ";
        size_t count = 0;
        for (size_t at = r.err.find("Warning: "); at != std::string::npos;
             at = r.err.find("Warning: ", at + 1))
            ++count;
        for (const std::string& w : row.warnings) EXPECT_NE(r.err.find(head + w), std::string::npos) << r.err;
        if (row.text == many) {
            EXPECT_EQ(r.err.find("\"Unknown 20=\""), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("Warning: " + file + ": 5 more keys or sections are not read\n"),
                      std::string::npos)
                << r.err;
            EXPECT_EQ(count, 21u) << r.err;
        } else {
            EXPECT_EQ(count, row.warnings.size()) << r.err;
        }
        // The values that were read still count; -q says nothing.
        const std::string x = [&] {
            const auto b = readFile(dir / "x.bvp");
            return std::string(b.begin(), b.end());
        }();
        EXPECT_NE(x.find("\r\nPost amplifier=0.5\r\n"), std::string::npos);
        r = runQuendra({"-q", "-s", file, "-X", dir / "x.bvp"}, home());
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.err.find("Warning"), std::string::npos) << r.err;
    }
}

// A number setting whose text is not a number is read as before (its
// leading number, else 0) and named in a warning with what it gives; -q
// says nothing.
TEST_F(ProgramTest, ValuesThatAreNotNumbersAreReadAsBeforeAndWarnedAbout) {
    const auto exportOf = [&](const std::string& text, const std::vector<std::string>& options) {
        writeFile(dir / "n.bvp", std::vector<uint8_t>(text.begin(), text.end()));
        std::vector<std::string> args = options;
        for (const std::string& a : {std::string("-s"), dir / "n.bvp", std::string("-X"), dir / "x.bvp"})
            args.push_back(a);
        const RunResult r = runQuendra(args, home());
        const auto b = readFile(dir / "x.bvp");
        return std::make_pair(r, std::string(b.begin(), b.end()));
    };
    const struct {
        const char *section, *key, *text, *same;  // `same`: the number it reads as
        const char* readAs;                       // nullptr: no warning
    } rows[] = {
        {"Common", "Pre amplifier", "abc", "0", "0"},
        {"Common", "Pre amplifier", "--1", "0", "0"},
        {"Common", "Pre amplifier", "0x7fffffff", "0", "0"},
        {"Common", "Post amplifier", "1,5", "1", "1"},
        {"Final Limiter", "Enabled", "yes", "0", "0"},
        {"Final Limiter", "Enabled", "1 or 0", "1", "1"},
        {"Common", "Post amplifier", " 0.5\t", "0.5", nullptr},
        {"Common", "Post amplifier", "+5e-1", "0.5", nullptr},
        {"Common", "Post amplifier", "nan", "nan", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        const std::string head = "[Final Limiter]\nPre-amp=0.9\n[" + std::string(row.section) + "]\n";
        const auto [r, x] = exportOf(head + row.key + "=" + row.text + "\n", {});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const std::string warning = row.readAs == nullptr
                                        ? std::string()
                                        : "Warning: " + dir / "n.bvp" + " line 4: \"" + row.key + "=\" in [" +
                                              row.section + "]: \"" + row.text +
                                              "\" is not a number; it is read as " + row.readAs + "\n";
        if (warning.empty())
            EXPECT_EQ(r.err.find("Warning"), std::string::npos) << r.err;
        else
            EXPECT_NE(r.err.find(warning), std::string::npos) << r.err;
        const size_t first = r.err.find("Warning");
        EXPECT_TRUE(first == std::string::npos || r.err.find("Warning", first + 1) == std::string::npos)
            << r.err;
        // Read as the number it gives, as before.
        const auto [s, expected] = exportOf(head + row.key + "=" + row.same + "\n", {});
        EXPECT_EQ(x, expected);
        const auto [q, ignored] = exportOf(head + row.key + "=" + row.text + "\n", {"-q"});
        EXPECT_EQ(q.err, "");
    }
}

// What the program writes it reads back without a word: the start-up
// preset's export, a factory preset's, and the export of a file with a noise
// profile and UECP peers over a file with peers (both kept).
TEST_F(ProgramTest, ExportedSettingsReadBackWithoutWarnings) {
    const std::string a = dir / "a.bvp", b = dir / "b.bvp", c = dir / "c.bvp", d = dir / "d.bvp";
    ASSERT_EQ(runQuendra({"-q", "-X", a}, home()).exitCode, 0);
    ASSERT_EQ(runQuendra({"-q", "-p", "am/AM Transmitter - Europe - More", "-X", b}, home()).exitCode, 0);
    std::string extra =
        "[UECP]\r\nAllowed peers=127.0.0.1\r\n[PNR Normal]\r\nBlock size=2\r\nChannels=1\r\n"
        "Overlap=1\r\n[PNR Normal channel 1]\r\n";
    for (const char* table : {"Avg", "Min", "Sig"})
        for (int m = 0; m <= 1; ++m)
            extra += std::string(table) + "    " + std::to_string(m) + "=0.500000\r\n";
    const auto exported = readFile(a);
    const std::string withExtra = std::string(exported.begin(), exported.end()) + extra;
    writeFile(c, std::vector<uint8_t>(withExtra.begin(), withExtra.end()));
    // The export over d keeps the peers d holds.
    const std::string peers = "[UECP]\r\nAllowed peers=127.0.0.1\r\n";
    writeFile(d, std::vector<uint8_t>(peers.begin(), peers.end()));
    for (const std::string& from : {a, b, c, d}) {
        SCOPED_TRACE(from);
        const RunResult r = runQuendra({"-s", from, "-X", from == c ? d : dir / "e.bvp"}, home());
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err.find("Warning"), std::string::npos) << r.err;
    }
    const auto bytes = readFile(d);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("[PNR Normal]\r\nBlock size=2\r\n"), std::string::npos);
    EXPECT_NE(text.find("[PNR Normal channel 1]\r\nAvg    0=0.500000\r\n"), std::string::npos);
    EXPECT_NE(text.find(peers), std::string::npos);
}

}  // namespace
}  // namespace brevant::testing
