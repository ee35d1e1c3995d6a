// The R128 loudness meter and gain search against libebur128, and the
// console program's R128 passes measured with it.
#include <gtest/gtest.h>

#include <dirent.h>
#include <ebur128.h>

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "hosts/console/r128_meter.h"
#include "tests/hosts/console_support.h"
#include "tests/support/temp_dir.h"

namespace brevant::testing {
namespace {

// Interleaved stereo in 16-bit units (full scale 32768).
using Signal = std::vector<float>;

// Appends a sine of peak level `dbfs` to both channels alike. A 1 kHz tone at 0 dBFS in one
// channel reads about -3 LUFS and the second channel adds 3 dB, so the peak level is also the
// expected loudness: -23 dBFS should measure -23.
void appendTone(Signal& s, int rate, double seconds, double dbfs, double hz = 1000.0) {
    // Level to amplitude: -23 dBFS gives 32768 * 10^(-1.15), about 2320.
    const double a = 32768.0 * std::pow(10.0, dbfs / 20.0);
    const auto frames = static_cast<size_t>(seconds * rate);
    // The phase counts from the frames already in `s`, so tones of one frequency joined end to end
    // run on without a click that would add energy at the steps.
    const size_t start = s.size() / 2;
    for (size_t i = 0; i < frames; ++i) {
        const double v = a * std::sin(2.0 * M_PI * hz * static_cast<double>(start + i) / rate);
        s.push_back(static_cast<float>(v));
        s.push_back(static_cast<float>(v));
    }
}

// Independent noise per channel, low-passed at 15 kHz (a windowed-sinc
// filter with more than 70 dB stop band), so that nothing lies above the
// 24 kHz the meter keeps at any rate, RMS `dbfs`.
Signal noise(int rate, double seconds, double dbfs, uint32_t seed = 7) {
    // Seeded, so a run repeats the same noise; calls that need different noise pass their own
    // seed.
    std::mt19937 gen(seed);
    std::normal_distribution<double> nd(0.0, 1.0);
    const auto frames = static_cast<size_t>(seconds * rate);
    // An odd tap count puts the centre on a whole tap (index 100), where x is 0 and the sinc takes
    // its limit 2 * fc instead of dividing by zero.
    constexpr int kTaps = 201, kHalf = kTaps / 2;
    // Cut-off in cycles per sample, so the same 15 kHz holds at any rate: 0.3125 at 48 kHz,
    // 0.15625 at 96 kHz.
    const double fc = 15000.0 / rate;
    std::vector<double> h(kTaps);
    for (int i = 0; i < kTaps; ++i) {
        const double x = i - kHalf;
        const double sinc = x == 0 ? 2 * fc : std::sin(2 * M_PI * fc * x) / (M_PI * x);
        // Blackman window: 0.42 - 0.5 + 0.08 = 0 at both ends, 1 at the centre tap.
        const double w = 0.42 - 0.5 * std::cos(2 * M_PI * i / (kTaps - 1)) + 0.08 * std::cos(4 * M_PI * i / (kTaps - 1));
        h[static_cast<size_t>(i)] = sinc * w;
    }
    // The filter reads kTaps frames from frame i on, so the raw noise is longer than the output by
    // that many. The first and last outputs then see a full filter and the level has no ramp at
    // the ends.
    std::vector<double> white(2 * (frames + kTaps));
    for (double& v : white) v = nd(gen);
    Signal s(2 * frames);
    double power = 0.0;
    for (size_t i = 0; i < frames; ++i)
        for (size_t c = 0; c < 2; ++c) {
            double y = 0.0;
            for (size_t k = 0; k < kTaps; ++k) y += h[k] * white[2 * (i + k) + c];
            s[2 * i + c] = static_cast<float>(y);
            power += y * y;
        }
    // The gain comes from the power measured after filtering, over both channels together, since
    // the low-pass takes away a share that depends on the rate. At -20 dBFS the RMS becomes
    // 3276.8. `frames` must not be 0.
    const double g = 32768.0 * std::pow(10.0, dbfs / 20.0) / std::sqrt(power / static_cast<double>(2 * frames));
    for (float& v : s) v = static_cast<float>(v * g);
    return s;
}

// Integrated loudness by libebur128, the independent yardstick of these tests. The library takes
// floats with full scale 1.0, hence the division by 32768, and a count of frames, not of samples.
double referenceLoudness(const Signal& s, int rate) {
    ebur128_state* st = ebur128_init(2, static_cast<unsigned long>(rate), EBUR128_MODE_I);
    std::vector<float> scaled(s.size());
    for (size_t i = 0; i < s.size(); ++i) scaled[i] = s[i] / 32768.0f;
    ebur128_add_frames_float(st, scaled.data(), scaled.size() / 2);
    double out = 0.0;
    ebur128_loudness_global(st, &out);
    ebur128_destroy(&st);
    return out;
}

// Feeds the interleaved samples one at a time, the low bit of the index giving the channel, and
// reads the loudness from the blocks gathered. It does not clear the meter: a caller that reuses
// one has to call clear() first, or the earlier signal counts too.
double meterLoudness(R128Meter& m, const Signal& s, int rate) {
    for (size_t i = 0; i < s.size(); ++i) m.addSample(rate, s[i], static_cast<int>(i & 1));
    return r128Loudness(m);
}

TEST(R128Meter, ReadsTestSignalsAndNoiseLikeLibebur128) {
    auto meter = std::make_unique<R128Meter>();
    for (int rate : {44100, 48000, 96000}) {
        struct Case {
            const char* name;
            Signal s;
            double expected;  // the signal's defined loudness; NaN: noise
        };
        // The signals are built anew for each rate, as their frame counts and filter depend on it.
        std::vector<Case> cases;
        Signal a, b, c, d;
        appendTone(a, rate, 3.0, -23.0);  // steady tones at -23 and -33
        appendTone(b, rate, 3.0, -33.0);
        // The quiet ends test the relative gate: the whole averages about -25, which puts the gate
        // near -35, and blocks wholly at -36 drop out.
        for (auto [t, l] : {std::pair{1.5, -36.0}, {4.0, -23.0}, {1.5, -36.0}}) appendTone(c, rate, t, l);
        // As before, with outer parts at -72, under the absolute gate of -70 LUFS.
        for (auto [t, l] : {std::pair{1.5, -72.0}, {1.5, -36.0}, {4.0, -23.0}, {1.5, -36.0}, {1.5, -72.0}})
            appendTone(d, rate, t, l);
        cases.push_back({"tone -23", a, -23.0});
        cases.push_back({"tone -33", b, -33.0});
        // Shortened from 10/60/10 s (and 20/20/60/20/20): the blocks across
        // the steps weigh more, the loudness is libebur128's, no longer -23.
        cases.push_back({"relative gate", c, NAN});
        cases.push_back({"both gates", d, NAN});
        cases.push_back({"noise", noise(rate, 4.0, -20.0), NAN});
        cases.push_back({"quiet noise", noise(rate, 4.0, -33.0, 9), NAN});  // within +18 dB of -16
        for (const Case& k : cases) {
            // One meter serves all cases and rates, so the blocks of the case before must go
            // first.
            meter->clear();
            const double ours = meterLoudness(*meter, k.s, rate);
            const double ref = referenceLoudness(k.s, rate);
            EXPECT_NEAR(ours, ref, 0.1) << k.name << " at " << rate;
            // The reference holds for every case; the defined value is compared just where there
            // is one, because EXPECT_NEAR against NaN would fail.
            if (!std::isnan(k.expected)) {
                EXPECT_NEAR(ours, k.expected, 0.1) << k.name << " at " << rate;
            }
            // The gain found makes the programme measure the target.
            for (float target : {-23.0f, -16.0f}) {
                // The search works on the blocks already measured, without a second pass. Applying
                // the gain and measuring again with libebur128 also covers the gates: a louder
                // programme can lift blocks over the absolute gate that were left out before. For
                // the tone at -23 and the target -16 the gain is 7 dB, about 2.24.
                const float g = r128FindGain(*meter, target);
                // Scaled in a copy, as the next target starts from the unscaled signal again.
                Signal scaled = k.s;
                for (float& v : scaled) v *= g;
                EXPECT_NEAR(referenceLoudness(scaled, rate), target, 0.1) << k.name << " at " << rate << " to " << target;
            }
        }
    }
}

TEST(R128Meter, FullScaleSineSilenceAndShortPasses) {
    auto m = std::make_unique<R128Meter>();
    Signal full;
    appendTone(full, 48000, 2.0, 0.0, 997.0);
    EXPECT_NEAR(meterLoudness(*m, full, 48000), 0.0, 0.02);

    // Silence: every block in bin 0, nothing above the gates: the gain
    // climbs to the top of its range.
    m->clear();
    // 96,000 alternating samples are 48,000 frames, about 1.09 s at 44.1 kHz and so well over one
    // 400 ms block.
    for (int i = 0; i < 2 * 48000; ++i) m->addSample(44100, 0.0f, i & 1);
    EXPECT_GT(m->blocks(), 0);
    EXPECT_EQ(m->histogram()[0], m->blocks());
    // The top is about +18 dB. EXPECT_FLOAT_EQ accepts a few float steps of difference, so this
    // pins the end of the range and not its last bit.
    EXPECT_FLOAT_EQ(r128FindGain(*m, -23.0f), 8.0f - std::ldexp(1.0f, -22));
    EXPECT_EQ(r128GatedBlocks(*m, 8.0f), 0);

    // Under 400 ms of output, or one channel only: no block.
    m->clear();
    // 0.35 s at an audible level: the missing block is due to the length, not to a gate.
    Signal shortTone;
    appendTone(shortTone, 44100, 0.35, -20.0);
    for (size_t i = 0; i < shortTone.size(); ++i) m->addSample(44100, shortTone[i], static_cast<int>(i & 1));
    EXPECT_EQ(m->blocks(), 0);
    m->clear();
    // Two seconds of the left channel are long enough for blocks, so a count of zero shows that a
    // block needs both channels.
    for (size_t i = 0; i < full.size(); i += 2) m->addSample(48000, full[i], 0);
    EXPECT_EQ(m->blocks(), 0);

    // Channel weights are in dB and the factor is 10^(dB / 20): 1.188502 is +1.5 dB.
    EXPECT_NEAR(m->channelFactor(3), 1.188502f, 1e-6f);
    EXPECT_EQ(m->channelFactor(5), 0.0f);
    // A weight written here is read back as a factor after reset(): -90 dB gives 10^(-4.5), about
    // 0.0000316.
    m->channelWeights()[5] = -90.0f;
    m->reset();
    EXPECT_NEAR(m->channelFactor(5), 0.0000316f, 1e-7f);
}

TEST(R128Meter, EveryPassStartsFromACleanState) {
    // A pass after another one measures exactly what a fresh meter does:
    // no filter, ring or converter keeps the previous pass's history.
    for (int rate : {44100, 48000}) {
        // The first pass is 20 dB louder than the second and broadband, so any remainder in the
        // state would show in the second pass's first blocks.
        const Signal first = noise(rate, 3.0, -10.0, 3);
        Signal second;
        appendTone(second, rate, 3.0, -30.0, 5000.0);
        auto used = std::make_unique<R128Meter>();
        auto fresh = std::make_unique<R128Meter>();
        // `used` gets the loud pass and a clear(); `fresh` never sees it. From there on both take
        // the same samples.
        for (size_t i = 0; i < first.size(); ++i) used->addSample(rate, first[i], static_cast<int>(i & 1));
        used->clear();
        for (size_t i = 0; i < second.size(); ++i) {
            used->addSample(rate, second[i], static_cast<int>(i & 1));
            fresh->addSample(rate, second[i], static_cast<int>(i & 1));
        }
        ASSERT_EQ(used->blocks(), fresh->blocks());
        // Bin counts are compared exactly, not within a tolerance: a block that moved by a single
        // bin fails the test.
        for (int k = 0; k < R128Meter::kBins; ++k) ASSERT_EQ(used->histogram()[k], fresh->histogram()[k]) << k;
    }
}

// A logarithmic sweep from 20 Hz to `top` Hz over `seconds`, amplitude a.
std::vector<float> sweep(int rate, double seconds, double top, double a) {
    // The phase is the integral of the frequency 20 * exp(t * k / seconds), which is 20 Hz at t =
    // 0 and `top` at the end, since exp(k) = top / 20. For 20 kHz k is ln(1000), about 6.91.
    const auto n = static_cast<size_t>(seconds * rate);
    const double k = std::log(top / 20.0);
    std::vector<float> s(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        s[i] = static_cast<float>(a * std::sin(2.0 * M_PI * 20.0 * seconds / k * (std::exp(t * k / seconds) - 1.0)));
    }
    return s;
}

TEST(R128Converter, TablesGiveTheEvaluatedSincOnEveryGridRate) {
    // The converter's outputs from the phase tables against the sinc
    // evaluated for every tap, on a full-scale sweep up to 20 kHz (or near
    // the input's Nyquist frequency).
    struct Row {
        // The phase count is 48000 / gcd(rate, 48000): 44,100 Hz shares 300 with 48,000 and needs
        // 160 phases, 22,050 Hz shares 150 and needs 320, and whole multiples of 48 kHz need one.
        int rate;
        int phases;
    } rows[] = {{44100, 160}, {32000, 3}, {22050, 320}, {88200, 80}, {96000, 1}, {176400, 40}, {192000, 1}};
    auto table = std::make_unique<R128Meter::PhaseTable>();
    for (const Row& row : rows) {
        auto fromTable = std::make_unique<R128Meter::Converter>();
        // The order matters: the table is built from the configured converter, and the copy is
        // taken before the table is attached, so both start from the same state and the copy has
        // no table.
        fromTable->configure(row.rate, 48000, 64);
        ASSERT_EQ(fromTable->phases, row.phases) << row.rate;
        ASSERT_TRUE(table->build(*fromTable)) << row.rate;
        auto evaluated = std::make_unique<R128Meter::Converter>(*fromTable);
        fromTable->table = table.get();
        // The 0.45 cap keeps the sweep under the input's Nyquist frequency: it ends at 19,845 Hz
        // for 44.1 kHz and at 14,400 Hz for 32 kHz.
        const std::vector<float> s = sweep(row.rate, 1.0, std::min(20000.0, 0.45 * row.rate), 32767.0);
        double worst = 0.0;
        size_t outputs = 0;
        for (float x : s) {
            fromTable->push(x);
            evaluated->push(x);
            // One input may give no output, one or several: at 32 kHz three outputs fall on two
            // inputs, at 192 kHz one on four. Taking an output moves the converter on, which ends
            // the loop.
            while (fromTable->isAboveThreshold()) {
                // Both converters must have an output ready at the same moment, or the differences
                // would compare samples of different times.
                ASSERT_TRUE(evaluated->isAboveThreshold());
                const float a = R128Meter::resample(*fromTable);
                const float b = R128Meter::resampleDirect(*evaluated);
                worst = std::max(worst, std::fabs(static_cast<double>(a) - b));
                ++outputs;
            }
            ASSERT_FALSE(evaluated->isAboveThreshold());
        }
        // One second in, 48,000 out, less the taps still waiting.
        EXPECT_NEAR(static_cast<double>(outputs), 48000.0, 48000.0 * (2 * fromTable->halfWidth + 1) / row.rate)
            << row.rate;
        // 1e-6 of full scale is 0.033 of a 16-bit step, or -120 dB.
        EXPECT_LT(worst, 1e-6 * 32768.0) << row.rate;
    }
}

TEST(R128Meter, RatesOffTheGridOrBeyondTheTableAreMeasuredToo) {
    // 44,101 Hz has 48,000 phases; 96,012 Hz has 4,000, of 257 taps each,
    // more than the table holds: both evaluate the sinc for every tap.
    auto meter = std::make_unique<R128Meter>();
    for (int rate : {44101, 96012}) {
        auto c = std::make_unique<R128Meter::Converter>();
        c->configure(rate, 48000, 64);
        // build() reports false for a rate it cannot hold, and the converter is then left without
        // a table.
        EXPECT_FALSE(std::make_unique<R128Meter::PhaseTable>()->build(*c)) << rate;
        meter->clear();
        const Signal s = noise(rate, 3.0, -20.0, 4);
        // The whole meter has to agree with the reference on this path as well, within the same
        // 0.1 as for rates with a table.
        EXPECT_NEAR(meterLoudness(*meter, s, rate), referenceLoudness(s, rate), 0.1) << rate;
    }
}

TEST(R128GainSearch, FindsTheGainToTheTarget) {
    auto m = std::make_unique<R128Meter>();
    Signal s;
    appendTone(s, 48000, 4.0, -23.0);
    // One measurement serves all the searches below: a search does not use up the blocks.
    for (size_t i = 0; i < s.size(); ++i) m->addSample(48000, s[i], static_cast<int>(i & 1));
    EXPECT_NEAR(20.0 * std::log10(r128FindGain(*m, -23.0f)), 0.0, 0.02);
    // From -23 to -16 is +7 dB; to -40 it is -17 dB, so the search also goes below unity gain.
    EXPECT_NEAR(20.0 * std::log10(r128FindGain(*m, -16.0f)), 7.0, 0.02);
    EXPECT_NEAR(20.0 * std::log10(r128FindGain(*m, -40.0f)), -17.0, 0.02);
    // Out of reach: the ends of the range.
    EXPECT_FLOAT_EQ(r128FindGain(*m, 10.0f), 8.0f - std::ldexp(1.0f, -22));
    // The two levels lie 47 dB apart and the results a factor of 10^(47 / 20), about 223.9: the
    // linear scale is one of amplitude, not of power.
    EXPECT_NEAR(dbToLinear(-70.0f), 7.93976f, 1e-4f);
    EXPECT_NEAR(dbToLinear(-23.0f), 1777.49f, 0.02f);
    // Zero gives a finite floor, not minus infinity.
    EXPECT_NEAR(linearToDb(0.0f), -207.99615f, 1e-4f);
}

// ---- the program's R128 passes -------------------------------------------------------

std::vector<int16_t> toWords(const Signal& s) {
    // Rounds to the nearest word after clipping. The clip is needed: noise at -10 dBFS RMS has
    // peaks beyond full scale, and 32768 does not fit an int16_t.
    std::vector<int16_t> w(s.size());
    for (size_t i = 0; i < s.size(); ++i) w[i] = static_cast<int16_t>(std::lround(std::clamp(s[i], -32768.0f, 32767.0f)));
    return w;
}

// The values stay in 16-bit units, as referenceLoudness() expects them.
Signal toSignal(const std::vector<int16_t>& w) { return Signal(w.begin(), w.end()); }

// Counts the names that do not start with a dot, which leaves out "." and ".." but hidden files
// too. A folder that cannot be opened counts as 0, so the caller must make sure it exists.
size_t entries(const std::string& folder) {
    size_t n = 0;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

TEST(ConsoleR128, NormalisesToTheTargetAndLeavesNoTemporaryFile) {
    TempDir dir("quendra");
    const std::string tmp = dir / "tmp";
    // Asserted, because entries() would also give 0 for a folder that was never made.
    ASSERT_EQ(::mkdir(tmp.c_str(), 0700), 0);
    struct Row {
        const char* name;
        Signal input;
        int rate;
        std::vector<std::string> options;
        double target;
    } rows[] = {
        {"soft noise", noise(44100, 5.0, -38.0), 44100, {}, -23.0},
        {"loud noise to -16", noise(48000, 5.0, -14.0), 48000, {"--r128-target", "16"}, -16.0},
        {"very loud noise", noise(44100, 4.0, -10.0, 5), 44100, {}, -23.0},
        {"tone, precision 0.2", toSignal(toWords([] {
             Signal t;
             appendTone(t, 44100, 6.0, -30.0, 440.0);
             return t;
         }())),
         44100, {"--r128-precision", "0.2"}, -23.0},
    };
    for (const Row& row : rows) {
        WavLayout layout;
        // The header must carry the rate the signal was made for; read at another rate, its
        // frequencies and block lengths would shift.
        layout.rate = static_cast<uint32_t>(row.rate);
        writeFile(dir / "in.wav", makeWav(toWords(row.input), layout));
        std::vector<std::string> args{"-1", "-q", dir / "in.wav", dir / "out.wav"};
        // The options follow the file names, so these rows also cover options placed last.
        args.insert(args.end(), row.options.begin(), row.options.end());
        const RunResult r = runQuendra(args, dir.path(), "", tmp);
        ASSERT_EQ(r.exitCode, 0) << row.name << "\n" << r.err;
        // The decision texts appear also when quiet.
        EXPECT_NE(r.err.find("R128 "), std::string::npos);
        const auto out = readFile(dir / "out.wav");
        // The tolerance follows the row's own precision option, 0.2 for the tone and 0.1 for the
        // others, with 0.02 on top.
        const double precision = row.options.size() == 2 && row.options[0] == "--r128-precision" ? 0.2 : 0.1;
        // The finished 16-bit file is measured by libebur128, so an error in the program's own
        // meter cannot hide itself.
        EXPECT_NEAR(referenceLoudness(toSignal(audioOf(out)), row.rate), row.target, precision + 0.02)
            << row.name << "\n" << r.err;
        EXPECT_EQ(entries(tmp), 0u) << row.name;
        if (&row == &rows[0]) {
            // Dithered output: a second run, and the same through pipes,
            // give the same bytes.
            ASSERT_EQ(runQuendra(args, dir.path(), "", tmp).exitCode, 0);
            // `out` was read before the second run wrote over the file, so this compares two
            // separate runs.
            EXPECT_EQ(readFile(dir / "out.wav"), out);
            const RunResult piped = runQuendra({"-1", "-q", "-", "-"}, dir.path(), dir / "in.wav", tmp);
            ASSERT_EQ(piped.exitCode, 0) << piped.err;
            EXPECT_EQ(piped.out, out);
        }
    }
}

TEST(ConsoleR128, SilenceAndShortInputsAreReportedNotLooped) {
    TempDir dir("quendra");
    const std::string tmp = dir / "tmp";
    ASSERT_EQ(::mkdir(tmp.c_str(), 0700), 0);
    // Two inputs without a usable block: three seconds of zeros, and 8,000 frames, which stay
    // under 400 ms at any rate above 20 kHz.
    for (size_t frames : {size_t{44100 * 3}, size_t{8000}}) {
        std::vector<int16_t> words(2 * frames, 0);
        if (frames == 8000) {
            // A loud pattern between -10000 and 9999 (it starts -10000, -2081, 5838), so the short
            // input fails for its length and not for its level.
            for (size_t i = 0; i < words.size(); ++i)
                words[i] = static_cast<int16_t>(static_cast<int>((i * 7919) % 20000) - 10000);
        }
        writeFile(dir / "in.wav", makeWav(words));
        const RunResult r = runQuendra({"-1", "-q", dir / "in.wav", dir / "out.wav"}, dir.path(), "", tmp);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find("R128 input cannot be measured"), std::string::npos) << r.err;
        // Checked in both rounds: a failed measurement must not leave an output file behind.
        EXPECT_FALSE(fileExists(dir / "out.wav"));
        EXPECT_EQ(entries(tmp), 0u);
    }
    // No temporary folder to write to.
    writeFile(dir / "in.wav", makeWav(std::vector<int16_t>(1000, 3)));
    // The folder "nosuch" is never made. The exit code is 1 as for an unmeasurable input, so the
    // message tells the two failures apart.
    const RunResult r = runQuendra({"-1", "-q", dir / "in.wav", dir / "out.wav"}, dir.path(), "", dir / "nosuch");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Cannot create temporary file - sorry!\n"), std::string::npos);
}

}  // namespace
}  // namespace brevant::testing
