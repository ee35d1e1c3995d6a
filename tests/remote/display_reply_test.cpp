// The display records of the live data reply at hostile sizes, read by the
// independent decoder: every record well formed, its count as its kind's
// formula, and the next good item answered.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/history/old_samples.h"
#include "params/params.h"
#include "params/peq_param.h"
#include "params/stage_displays.h"
#include "params/wave_displays.h"
#include "platform/fft/fft.h"
#include "remote/live_reply.h"
#include "tests/params/registry_support.h"
#include "tests/support/temp_dir.h"

namespace brevant {
namespace {

using namespace brevant::testing;

// Builds a parameter list of display parameters, asks write_live_reply for them by request
// strings, and has a Python decoder turn the reply bytes into text lines that the tests compare.
// body() makes a request and strips the HTTP head; decode() writes the bytes to a file and returns
// the script's lines, the header line first and then one for each record. The requests of a test
// share the list and the reply state, so whether an unforced item is answered can depend on the
// polls before it. Tests move the sources' counters to announce new data.
const StageContext kNoOwner{};

struct Spectra : SpectrumSource {
    std::vector<float> frames = std::vector<float>(static_cast<size_t>(kFrames) * kFrames, 100.0f);
    // Moved by the tests; an unforced request is answered after it changes and not again until the
    // next change.
    int32_t counter = 0;
    int32_t frameCounter() const override { return counter; }
    const float* frame(int32_t channel, int32_t index) const override {
        return channel == 0 ? frames.data() + static_cast<size_t>(index) * kFrames : nullptr;
    }
};

struct RfCurves : RfDisplaySource {
    int32_t counter = 0;
    int32_t changeCounter() const override { return counter; }
    void clearHolds() override {}
    bool readCurves(float* a, float* b) override {
        // Entry 40 is NaN in both curves, so the RF records of these tests are made from data with
        // a non-finite value in it.
        for (int i = 0; i < kCurveEntries; ++i) a[i] = b[i] = i == 40 ? NAN : 0.01f;
        return true;
    }
};

struct Bands : BandDisplaySource {
    // 4,096 entries, half of the FFT size of 8,192 reported below; one array serves the spectrum
    // and the gain of all nine bands.
    std::vector<float> ones = std::vector<float>(4096, 1.0f);
    OldSamples* ring = nullptr;
    void refreshBandDisplay(int, int64_t, int64_t) override {}
    bool takeDisplayChanged() override { return true; }
    int32_t bandCount() const override { return 9; }
    uint8_t bandHighlight(int32_t) const override { return 0; }
    const float* bandSpectrum(int32_t) const override { return ones.data(); }
    const float* bandGain(int32_t) const override { return ones.data(); }
    int32_t fftSize() const override { return 8192; }
    float sampleRate() const override { return 48000.0f; }
    bool hasOutputCurve() const override { return true; }
    OldSamples* meterRing(int) const override { return ring; }
};

class DisplayReply : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(init_fft()); }
    DisplayReply() {
        ring.setRate(48000.0f);
        std::vector<float> v(20000);
        // 0.13 radians a sample is about 993 Hz at 48 kHz.
        for (size_t i = 0; i < v.size(); ++i) v[i] = 8000.0f * std::sin(0.13f * static_cast<float>(i));
        ring.storeSamples(v.data(), static_cast<int32_t>(v.size()), 1.0f);
        ring.publishReadPosition(20000);
        bands.ring = &ring;
        levels.fill(0.2f);
        // The parameters are given pointers to members of the fixture, so the ring, the levels and
        // the sources must live as long as the list does. Id 5 is the plain switch that the
        // hostile sizes test uses as its good item; 10302 has channel -1, for which the source has
        // no frames.
        cat.configuration = [this](ParamList& l, int32_t& p) {
            put<PBool>(l, p, 5, false, 0, makeHostNames(), "S", "Stereo", makeLabelSet("Stereo|%s"));
            put<PWave>(l, p, 2612, &ring, nullptr, nullptr, false, 0.01f, 0, 0, HostNames{}, "", "");
            put<PMpx>(l, p, 10251, &ring, 96000, 0);
            put<PDcWave>(l, p, 2700, &dcChanged, &dcPoints, levels.data(), levels.data(), nullptr, nullptr,
                         nullptr, nullptr, 0, 0, 0, 0);
            put<PSpectrum>(l, p, 10300, &spectra, 0);
            put<PSpectrum>(l, p, 10302, &spectra, -1);
            put<PRf>(l, p, 10521, &rf);
            put<PMbBands>(l, p, 10890, &bands, 0, 0);
            const float values[16] = {1.0f, 2.0f};
            put<PPeq>(l, p, 10760, 0, PeqSource{values, 16, 9, 64, 0, -2}, 0, makeHostNames(), "S", "PEQ",
                      makeLabelSet("PEQ"))
                ->setMeterRing(&ring);
        };
        list = std::make_unique<ParamList>(core, cat, &passes);
    }
    std::string body(const std::string& rest) {
        WebReply r;
        write_live_reply(*list, nullptr, false, rest, "127.0.0.1", *state, r);
        const size_t cut = r.text.find("\r\n\r\n");
        // Skips the four characters that end the head. A text without them gives an empty body, as
        // does a reply with nothing to send.
        return cut == std::string::npos ? std::string() : r.text.substr(cut + 4);
    }
    std::vector<std::string> decode(const std::string& bytes) {
        const std::string file = dir.path() + "/reply.bin";
        std::ofstream(file, std::ios::binary) << bytes;
        std::vector<std::string> lines;
        FILE* p = ::popen(("/usr/bin/python3 " LIVE_DECODE_PATH " --flat " + file).c_str(), "r");
        if (p == nullptr) return lines;
        std::string line;
        char chunk[65536];
        while (std::fgets(chunk, sizeof chunk, p) != nullptr) {
            line += chunk;
            // A line can be longer than the chunk, so pieces are joined until a newline arrives;
            // fgets has just returned data, so line is not empty here.
            if (line.back() == '\n') {
                line.pop_back();
                lines.push_back(line);
                line.clear();
            }
        }
        ::pclose(p);
        return lines;
    }

    TempDir dir{"display-reply"};
    OldSamples ring{kNoOwner, 192000, 1};
    Spectra spectra;
    RfCurves rf;
    Bands bands;
    std::array<float, 512> levels{};
    std::atomic<uint8_t> dcChanged{1};
    std::atomic<int32_t> dcPoints{300};
    TestCore core;
    FnCatalogue cat;
    RecordingPasses passes;
    std::unique_ptr<ParamList> list;
    std::unique_ptr<LiveReplyState> state = std::make_unique<LiveReplyState>();
};

TEST_F(DisplayReply, HostileSizesGiveWellFormedRecordsAndTheNextItemIsAnswered) {
    const int32_t ids[] = {2612, 10251, 2700, 10300, 10302, 10521, 10890, 10760};
    // Text, since the sizes go into a request string. They include values on either side of the
    // smallest drawn width, 2, and the smallest drawn height, 8, with -1 and 65535 as the
    // extremes.
    const char* sizes[] = {"-1", "0", "1", "2", "7", "8", "9", "1023", "1024", "65535"};
    std::string all;
    std::map<std::string, int> kinds;
    int requests = 0;
    for (const int32_t id : ids) {
        for (const char* w : sizes) {
            for (const char* h : sizes) {
                for (const char* forced : {"0", "1"}) {
                    // The hostile item, then a good one that must be answered.
                    const std::string rest =
                        "3/" + std::to_string(id) + ",0," + w + "," + h + "," + forced + "/5,0,10,10,1/";
                    const std::string b = body(rest);
                    // The last record is nine words, 18 bytes: kind, count, id, idx, four more
                    // words and the end mark. Its kind is therefore at size - 18 and its id two
                    // words later at size - 14; the size check keeps the subtraction from
                    // wrapping.
                    ASSERT_GE(b.size(), 18u) << rest;
                    // The good item's record closes the reply: kind 11, id 5.
                    ASSERT_EQ(static_cast<unsigned char>(b[b.size() - 18]), 11) << rest;
                    ASSERT_EQ(static_cast<unsigned char>(b[b.size() - 14]), 5) << rest;
                    // The 1,600 bodies (8 ids, 10 widths, 10 heights, forced or not) are joined so
                    // that one run of the decoder reads them all.
                    all += b;
                    ++requests;
                }
            }
        }
    }
    const auto lines = decode(all);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "header 0");
    for (size_t i = 1; i < lines.size(); ++i) {
        ASSERT_NE(lines[i].rfind("error", 0), 0u) << lines[i];
        ++kinds[lines[i].substr(0, lines[i].find(' '))];
    }
    EXPECT_EQ(kinds["BOOL_CHECK"], requests);
    // Rows that always answer (PEQ, multiband) and those forced at least.
    EXPECT_EQ(kinds["PEQ"], 200);
    // 10 widths x 10 heights x 2 forced values. For the kinds below, 100 is the forced half, since
    // an unforced item may go unanswered.
    EXPECT_EQ(kinds["MBBANDS"], 200);
    for (const char* k : {"WAVE", "MPX", "RF", "SPECTRUM"}) EXPECT_GE(kinds[k], 100) << k;
}

TEST_F(DisplayReply, RecordsCarryTheWriterFields) {
    ring.beginRead(3);
    spectra.counter = 600;
    const auto lines =
        decode(body("3/2612,0,400,100,1/10251,0,400,100,1/10521,0,400,100,1/10300,0,40,100,1/"
                    "10302,0,40,100,1/10760,0,1,1,1/"));
    ASSERT_EQ(lines.size(), 7u);
    // A wave at 400 px: 8 x 400 + 5 words after the head; MPX 6 x 400 + 4.
    EXPECT_EQ(lines[1].rfind("WAVE 2612 0 width=400 height=100 active=1 ghosting=0 columns=", 0), 0u);
    EXPECT_EQ(lines[2].rfind("MPX 10251 0 width=400 height=100 active=1 columns=", 0), 0u);
    EXPECT_EQ(lines[3].rfind("RF 10521 0 width=400 height=100 active=1 mask=", 0), 0u);
    // h = 100: 102 rows a column.
    EXPECT_NE(lines[4].find("{\"n\": 102, \"rows\": "), std::string::npos) << lines[4].substr(0, 200);
    // A negative channel: no payload.
    EXPECT_EQ(lines[5], "SPECTRUM 10302 0 width=40 height=100 active=1 columns=[]");
    EXPECT_EQ(lines[6].rfind("PEQ 10760 0 width=1 height=1 active=1 range=9 mode=0 meter=[", 0), 0u);
    EXPECT_NE(lines[6].find("bands=[1.0, 2.0, 0.0"), std::string::npos) << lines[6].substr(0, 300);
}

// A resident size in kB (/proc/self/statm's second field, in pages).
long residentKb() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

TEST_F(DisplayReply, UnchangedSpectraCostNothingAndNewFramesAreSent) {
    // Less the header line, which the decoder prints for an empty body as well. If it printed
    // nothing, the unsigned result would wrap to a huge number and the comparison would fail.
    const auto count = [&](const std::string& rest) { return decode(body(rest)).size() - 1; };
    rf.counter = 1;
    spectra.counter = 10;
    EXPECT_EQ(count("3/10521,0,400,100,0/10300,0,40,100,0/"), 2u);
    // No new frame: no record without forcing.
    EXPECT_EQ(count("3/10521,0,400,100,0/10300,0,40,100,0/"), 0u);
    EXPECT_EQ(body("3/10521,0,400,100,0/10300,0,40,100,0/"), "");
    rf.counter = 2;
    EXPECT_EQ(count("3/10521,0,400,100,0/10300,0,40,100,0/"), 1u);
    spectra.counter = 11;
    EXPECT_EQ(count("3/10521,0,400,100,0/10300,0,40,100,0/"), 1u);
}

TEST_F(DisplayReply, ResidentSizeStaysFlatOverTenThousandHostilePolls) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's quarantine holds freed memory";
#endif
    const char* sizes[] = {"-1", "0", "1", "2", "7", "8", "9", "1023", "1024", "65535"};
    const auto poll = [&](int i) {
        // The units digit of i picks the width and the tens digit the height, so 100 polls in a
        // row cover every pair: i = 37 gives 1023 x 2.
        const std::string w = sizes[i % 10], h = sizes[(i / 10) % 10];
        return body("3/2612,0," + w + "," + h + ",1/10251,0," + w + "," + h + ",1/10300,0," + w + "," + h +
                    ",1/10521,0," + w + "," + h + ",1/10890,0," + w + "," + h + ",1/10760,0," + w + "," + h +
                    ",1/");
    };
    // Two rounds over all the pairs let buffers reach their working size before the first
    // measurement, so that this growth is not counted as a leak.
    for (int i = 0; i < 200; ++i) (void)poll(i);
    const long before = residentKb();
    size_t bytes = 0;
    for (int i = 0; i < 10000; ++i) bytes += poll(i).size();
    const long after = residentKb();
    EXPECT_GT(bytes, 0u);
    // 1,024 kB over 10,000 polls allows about 105 bytes a poll, so even a small leak in each one
    // adds up to a failure.
    EXPECT_LT(after - before, 1024) << before << " kB -> " << after << " kB";
    std::printf("resident %ld kB before, %ld kB after 10,000 polls\n", before, after);
}

}  // namespace
}  // namespace brevant
