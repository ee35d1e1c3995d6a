// The checker on the sender's own program, offline, block by block in the
// framework's geometry (4096-frame blocks, 2048 hop, its analysis window):
// the report's steps and rows, the sweep levels and distortion of a clean
// loop and of one through a cubic, the noise rows of a sine in noise, and
// headers that must start nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/stage/sample_pool.h"
#include "platform/fft/fft.h"
#include "tests/dsp/selftest/self_test_support.h"

namespace brevant::testing {
namespace {

class Checker {
public:
    Checker() : report(false), st(&report), desc(&windows, pool_) {
        EXPECT_TRUE(init_fft());
        desc.set(kTestOrder, kTestLength, kTestLength - kTestHop, 0.0f, kTestRate, false);
        char tmpl[] = "/tmp/selftest_checkerXXXXXX";
        folder = mkdtemp(tmpl);
        report.setFolder(folder);
        st.checking = 1;
    }
    ~Checker() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
        SampleSetPool::destroy(pool_);
    }
    // Both channels of `x` through the checker a hop at a time; flushed at the end.
    std::string check(const std::vector<float> (&x)[2]) {
        std::vector<float> planes(2 * kTestLength);
        for (size_t at = 0; at + kTestLength <= x[0].size(); at += kTestHop) {
            for (int c = 0; c < 2; ++c)
                std::copy_n(x[c].begin() + at, kTestLength, planes.begin() + c * kTestLength);
            st.inputBlock(desc, 2, planes.data(), kTestLength);
        }
        report.flush();
        report.writePending();
        std::ifstream in(report.path());
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    SampleSetPool* pool_ = SampleSetPool::create();
    BlockWindows windows{true, 1, false};
    SelfTestReport report;
    SelfTest st;
    BlockDesc desc;
    std::string folder;
};

struct Row {
    std::vector<double> v;
};
// Step number -> its value rows (the numbers of each line after "TT").
std::map<int, std::vector<Row>> rows(const std::string& text) {
    std::map<int, std::vector<Row>> out;
    std::istringstream in(text);
    std::string line;
    int step = -1;
    while (std::getline(in, line)) {
        if (line.rfind("Step ", 0) == 0) step = std::stoi(line.substr(5));
        if (step < 0 || line.empty() || line[0] == 'T' || line[0] == '-' || line[0] == 'S') continue;
        Row r;
        std::istringstream l(line);
        std::string word;
        while (l >> word) r.v.push_back(std::stod(word));
        out[step].push_back(r);
    }
    return out;
}

std::vector<float> (&program(std::vector<float> (&x)[2]))[2] {
    SelfTest sender(nullptr);
    sender.sending = 1;
    Played p = playProgram(sender);
    x[0] = std::move(p.channel[0]);
    x[1] = std::move(p.channel[1]);
    return x;
}

// A clean loop: steps 2 to 12 in order with their names; the sweeps' REL
// 100, 200, 400, 800 % below 15 kHz, their distortion below 0.01 %.
TEST(SelfTestChecker, ACleanLoopGivesTheProgramsReport) {
    std::vector<float> x[2];
    program(x);
    Checker ch;
    const std::string text = ch.check(x);
    ASSERT_EQ(text.rfind("Velmor Brevant 1.0 Automatic Self Test ", 0), 0u) << text.substr(0, 200);
    size_t at = 0;
    for (int step = 2; step <= 12; ++step) {
        const std::string heading =
            "\nStep " + std::to_string(step) + ": " + selfTestSignalNames[step] + "\n";
        const size_t found = text.find(heading, at);
        ASSERT_NE(found, std::string::npos) << step;
        at = found;
    }
    EXPECT_EQ(text.find("Step 1:"), std::string::npos);  // the report begins after it
    const auto r = rows(text);
    const double rel[] = {100, 200, 400, 800};
    double worstDistortion = 0.0;
    for (int step = 2; step <= 5; ++step) {
        int counted = 0;
        // Rows up to 15 kHz (the sweep goes on above half the rate, folded).
        for (const Row& row : r.at(step)) {
            ASSERT_EQ(row.v.size(), 11u);  // TT, then 5 columns of 2 channels
            if (row.v[1] > 15000.0) break;
            if (row.v[1] < 20.0) continue;
            ++counted;
            EXPECT_NEAR(row.v[5], rel[step - 2], 0.02 * rel[step - 2]) << step << " at " << row.v[1];
            worstDistortion = std::max(worstDistortion, row.v[7]);
            EXPECT_LT(row.v[7], 0.05) << step << " at " << row.v[1];
        }
        EXPECT_GT(counted, 200) << step;
    }
    std::printf("worst clean sweep distortion %.3f %%\n", worstDistortion);
    // Left and right sweeps: the other channel silent.
    for (const Row& row : r.at(6)) {
        if (row.v[1] > 15000) break;
        if (row.v[1] > 100) {
            EXPECT_LT(row.v[4], 1.0);
        }
    }
    EXPECT_GT(r.at(10).size(), 500u);
    EXPECT_EQ(ch.st.blocksLeftOut.load(), 0);
}

// Through y = x - c x^3 (x in full scale) the distortion follows the third
// harmonic: c A^3 / 4 against A - 3 c A^3 / 4.  The table's magnitudes sum
// three bins, so its harmonic region counts each bin three times: sqrt(3).
TEST(SelfTestChecker, ASweepThroughACubicShowsItsDistortion) {
    std::vector<float> x[2];
    program(x);
    const double c = 0.03;  // 3 % of full scale at 0 dB
    for (auto& ch : x)
        for (float& v : ch) {
            const double u = v / 32768.0;
            v = static_cast<float>(32768.0 * (u - c * u * u * u));
        }
    Checker ch;
    const auto r = rows(ch.check(x));
    const double A = 1.0;
    const double thd = 100.0 * std::sqrt(3.0) * (c * A * A * A / 4.0) / (A - 3.0 * c * A * A * A / 4.0);
    int counted = 0;
    for (const Row& row : r.at(5)) {
        if (row.v[1] > 1500.0) break;  // the sweep slow against a block
        if (row.v[1] < 200.0) continue;
        ++counted;
        EXPECT_NEAR(row.v[7], thd, 0.1 * thd) << row.v[1];
    }
    EXPECT_GT(counted, 50);
}

// A 4995.7 Hz sine with white noise 60 dB below it: the noise rows read the
// noise's share of the bins the measure sums, within 1 dB.
TEST(SelfTestChecker, TheNoiseRowsReadTheNoise) {
    std::vector<float> x[2];
    program(x);
    std::mt19937 random(7);
    std::normal_distribution<double> gauss(0.0, 1.0);
    const double sigma = 32768.0 / std::sqrt(2.0) * 1e-3;  // -60 dB of the sine's RMS
    for (auto& chn : x)
        for (float& v : chn) v = static_cast<float>(v + sigma * gauss(random));
    Checker ch;
    const auto r = rows(ch.check(x));
    // Expected: unwindowed, bins 3 .. k-4 and k+3 .. n/2-1 of n sigma^2 each,
    // each counted three times, against the sine's magnitude n A / 2.
    const int n = kTestLength, k = 464;
    const double bins = (k - 4 - 3 + 1) + (n / 2 - 1 - (k + 3) + 1);
    const double noise = std::sqrt(3.0 * bins * sigma * sigma * n);
    const double expected = 100.0 * noise / (n * 32768.0 / 2.0);
    int counted = 0;
    for (int step : {10, 11})
        for (size_t i = 2; i < r.at(step).size(); ++i) {  // past the onset's blocks
            const Row& row = r.at(step)[i];
            ++counted;
            // Bins 463 to 465 sum the same sine: the noise picks among them.
            EXPECT_NEAR(row.v[1], 4995.7, 11.0);
            EXPECT_NEAR(20.0 * std::log10(row.v[3] / expected), 0.0, 1.0) << row.v[3] << " " << expected;
        }
    EXPECT_GT(counted, 1000);
}

// Headers that start nothing: 1800 Hz (6, no multiple of 5), a level step
// of 20 % inside the header, no quiet gap.
TEST(SelfTestChecker, UnrecognisedHeadersStartNoTest) {
    auto marker = [](std::vector<float>& v, double seconds) {
        const size_t n = static_cast<size_t>(seconds * kTestRate);
        for (size_t j = 0; j < n; ++j) {
            double s = 0.0;
            for (const double f : {1234.0, 2098.0, 3333.0, 4208.0, 5319.0})
                s += std::sin(2.0 * kPi * f * j / kTestRate);
            v.push_back(static_cast<float>(4096.0 * s));
        }
    };
    auto tone = [](std::vector<float>& v, double hz, double seconds, double gain, double stepAt) {
        const size_t n = static_cast<size_t>(seconds * kTestRate);
        for (size_t j = 0; j < n; ++j)
            v.push_back(static_cast<float>((j >= stepAt * kTestRate ? gain : 1.0) * 4096.0 *
                                           std::sin(2.0 * kPi * hz * j / kTestRate)));
    };
    struct Case {
        const char* what;
        double hz, gain, stepAt, gap;
        bool starts;
    } cases[] = {
        {"1500 Hz", 3000.0, 1.0, 9.0, 0.5, true},  // test 2 starts: the fixture works
        {"1800 Hz", 1800.0, 1.0, 9.0, 0.5, false},
        {"level step", 3000.0, 1.2, 0.3, 0.5, false},
        {"no gap", 3000.0, 1.0, 9.0, 0.0, false},
    };
    for (const Case& c : cases) {
        std::vector<float> x[2];
        marker(x[0], 1.0);
        tone(x[0], c.hz, 1.0, c.gain, c.stepAt);
        x[0].resize(x[0].size() + static_cast<size_t>(c.gap * kTestRate), 0.0f);
        tone(x[0], 3000.0, 2.0, 2.0, 0.0);  // a loud test signal
        x[1] = x[0];
        Checker ch;
        (void)ch.check(x);
        EXPECT_EQ(ch.st.lastPrintedStep == 2, c.starts) << c.what;
        if (!c.starts) {
            EXPECT_EQ(ch.st.lastPrintedStep, -1) << c.what;
        }
    }
}

// What the path ahead of the checker may do to the program.  A gain with a
// polarity change moves only the Peak columns: each header is measured
// against its marker, each row against its header.  A 50 us pre-emphasis
// lifts each header by another factor than the marker's strongest tone, by
// more than the 10 % a header may differ from it: the tests behind those
// headers start nothing (the first five rows shown).
TEST(SelfTestChecker, APathsGainMovesOnlyThePeaksAPreEmphasisLosesHeaders) {
    std::vector<float> clean[2];
    program(clean);
    Checker reference;
    const auto want = rows(reference.check(clean));
    {
        const double gain = -0.5;
        std::vector<float> x[2] = {clean[0], clean[1]};
        for (auto& chn : x)
            for (float& v : chn) v = static_cast<float>(gain * v);
        Checker ch;
        const auto got = rows(ch.check(x));
        ASSERT_EQ(got.size(), want.size());
        for (const auto& [step, wantRows] : want) {
            ASSERT_EQ(got.at(step).size(), wantRows.size()) << "step " << step;
            const bool noise = step == 10 || step == 11;
            for (size_t i = 0; i < wantRows.size(); ++i)
                for (size_t col = 1; col < wantRows[i].v.size(); ++col) {
                    const bool peak = noise ? col == 5 || col == 6 : col == 3 || col == 4;
                    const double expected = wantRows[i].v[col] * (peak ? std::fabs(gain) : 1.0);
                    EXPECT_NEAR(got.at(step)[i].v[col], expected, 0.002 * std::fabs(expected) + 0.002)
                        << "step " << step << " row " << i << " column " << col;
                }
        }
    }
    // Pre-emphasis (1 + s 50 us) / (1 + s 5 us), bilinear at 44.1 kHz: the
    // headers read 0.55 (1500 Hz), 0.69, 0.88, 1.10 and 1.35 (7500 Hz)
    // times the marker's strongest tone (4.2 at 18 kHz).
    const size_t rowsOneToFive = static_cast<size_t>(100.0 * kTestRate);
    std::vector<float> x[2] = {{clean[0].begin(), clean[0].begin() + rowsOneToFive},
                               {clean[1].begin(), clean[1].begin() + rowsOneToFive}};
    const double K = 2.0 * kTestRate, tz = 50e-6, tp = 5e-6;
    const double b0 = (1 + K * tz) / (1 + K * tp), b1 = (1 - K * tz) / (1 + K * tp);
    const double a1 = (1 - K * tp) / (1 + K * tp);
    for (auto& chn : x) {
        double x1 = 0.0, y1 = 0.0;
        for (float& v : chn) {
            const double y = b0 * v + b1 * x1 - a1 * y1;
            x1 = v;
            y1 = y;
            v = static_cast<float>(y);
        }
    }
    Checker ch;
    EXPECT_EQ(ch.check(x), "");
    EXPECT_EQ(ch.st.lastPrintedStep, -1);
    EXPECT_EQ(ch.report.path(), "");
}

}  // namespace
}  // namespace brevant::testing
