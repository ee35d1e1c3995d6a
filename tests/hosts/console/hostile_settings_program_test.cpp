// Hostile settings files through the program: every stage on, random keys
// of the file given absurd values (1e300, -1e300, nan, inf, empty, texts
// that are no number, bad UTF-8), 100 KB lines, junk keys and duplicate
// sections.  Every run ends normally with the input's length, and no sample
// that is not a finite number reaches the writer (it would say so).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "tests/hosts/console/console_support.h"
#include "tests/support/temp_dir.h"

#ifndef HOSTILE_FILES
#define HOSTILE_FILES 12
#endif

namespace brevant::testing {
namespace {

constexpr int kRate = 44100;
constexpr uint32_t kSeed = 0x4057113Eu;

// Half a second of two tones and noise, wide stereo.
std::vector<int16_t> programme() {
    std::minstd_rand noise(7);
    std::uniform_int_distribution<int> n(-2000, 2000);
    std::vector<int16_t> w(static_cast<size_t>(kRate));
    for (size_t t = 0; t < w.size() / 2; ++t) {
        const double s = static_cast<double>(t) / kRate;
        w[2 * t] = static_cast<int16_t>(8000.0 * std::sin(2 * std::numbers::pi * 440.0 * s) + n(noise));
        w[2 * t + 1] = static_cast<int16_t>(8000.0 * std::sin(2 * std::numbers::pi * 330.0 * s) + n(noise));
    }
    return w;
}

const char* const kValues[] = {
    "1e300",   "-1e300", "nan",        "inf",  "-inf",  "",       "abc",        "3.4e38",
    "-3.4e38", "1e38",   "-1e38",      "0",    "-1",    "--1",    "2147483648", "-2147483649",
    "1e-300",  "1,5",    "0x7fffffff", "1e20", "-1e20", "100000", "-100000",    "\xff\xfe\xc3"};

// File `index` of the pass: the start-up settings with every stage on,
// then random edits.
std::string hostileFile(const std::vector<std::string>& lines, uint32_t index) {
    std::mt19937 r(kSeed + index);
    const auto pick = [&r](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(r); };
    std::vector<std::string> out = lines;
    std::vector<size_t> keyed;
    for (size_t i = 0; i < out.size(); ++i)
        if (out[i].find('=') != std::string::npos && out[i][0] != '[') keyed.push_back(i);
    const size_t edits = 5 + pick(56);
    for (size_t e = 0; e < edits; ++e) {
        std::string& line = out[keyed[pick(keyed.size())]];
        const std::string key = line.substr(0, line.find('='));
        std::string value = kValues[pick(std::size(kValues))];
        if (pick(5) == 0) value = std::to_string(std::uniform_real_distribution<double>(-1e6, 1e6)(r));
        line = key + "=" + value;
    }
    std::vector<std::string> extra;
    if (pick(3) == 0) extra = {"[Common]", "Junk key=" + std::string(100000, 'x')};
    if (pick(3) == 0) extra.push_back(std::string(100000, 'y'));
    if (pick(3) == 0) {
        // A section once more, every value hostile.
        std::vector<size_t> headers;
        for (size_t i = 0; i < out.size(); ++i)
            if (out[i][0] == '[') headers.push_back(i);
        size_t h = headers[pick(headers.size())];
        extra.push_back(out[h]);
        for (++h; h < out.size() && out[h][0] != '['; ++h)
            if (const size_t eq = out[h].find('='); eq != std::string::npos)
                extra.push_back(out[h].substr(0, eq + 1) + kValues[pick(std::size(kValues))]);
    }
    if (pick(5) == 0) extra.push_back("\xc3\x28\xa0\xa1=\xe2\x82");
    for (size_t k = pick(6); k > 0; --k) {
        std::string key;
        for (size_t c = 1 + pick(20); c > 0; --c) key += static_cast<char>(32 + pick(95));
        extra.push_back(key + "=" + kValues[pick(std::size(kValues))]);
    }
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(pick(out.size())), extra.begin(), extra.end());
    std::string text;
    for (const std::string& l : out) text += l + "\r\n";
    return text;
}

TEST(HostileSettingsProgram, NoRunCrashesOrWritesANonFiniteSample) {
    TempDir dir("quendra-hostile");
    const std::string exported = exportedSettings(dir.path());
    ASSERT_FALSE(exported.empty());
    // Every stage on, the lines without their ends.
    std::vector<std::string> lines;
    const std::string on = mapSettingsLines(exported, [](const std::string&, std::string line) {
        for (const char* off : {"Enabled=0\r\n", "Enabled FM=0\r\n"})
            if (const size_t at = line.rfind(off);
                at != std::string::npos && at + std::strlen(off) == line.size())
                line[line.size() - 3] = '1';
        return line;
    });
    for (size_t at = 0; at < on.size();) {
        const size_t end = on.find("\r\n", at);
        lines.push_back(on.substr(at, end - at));
        at = end == std::string::npos ? on.size() : end + 2;
    }
    const std::vector<uint8_t> in = makeWav(programme());
    writeFile(dir / "in.wav", in);
    for (uint32_t i = 0; i < HOSTILE_FILES; ++i) {
        SCOPED_TRACE("file " + std::to_string(i));
        const std::string text = hostileFile(lines, i);
        writeFile(dir / "s.bvp", std::vector<uint8_t>(text.begin(), text.end()));
        const RunResult r =
            runQuendra({"-q", "-s", dir / "s.bvp", dir / "in.wav", dir / "out.wav"}, dir.path());
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err.find("not finite"), std::string::npos) << r.err;
        EXPECT_EQ(readFile(dir / "out.wav").size(), in.size());
    }
}

}  // namespace
}  // namespace brevant::testing
