// The composite clipper through mpx_render: a loud stereo pink programme
// with the Advanced Clipper driven four times, FM and the stereo encoder on,
// RDS and the hard limiter off.  The rendered multiplex (1.0 = 100 %) is
// upsampled four times more with FFTW's double transforms for its true peak,
// and compared with the render without composite clipping.  With L-R
// asymmetry allowed the clipper's correction signal rides the stereo
// carrier's cosine: the test demodulates both carrier phases against the
// pilot it measures.
#include <fftw3.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/hosts/console/console_support.h"
#include "tests/hosts/console/whole_chain_support.h"

namespace brevant {
namespace {

using namespace brevant::testing;

constexpr double kPi = 3.141592653589793;

std::vector<double> floatsOf(const std::vector<uint8_t>& wav, uint32_t& rate) {
    std::vector<double> x;
    if (wav.size() < 44 || std::memcmp(wav.data() + 8, "WAVE", 4) != 0) return x;
    std::memcpy(&rate, wav.data() + 24, 4);
    const size_t at = dataOffset(wav);
    std::vector<float> f((wav.size() - at) / 4);
    std::memcpy(f.data(), wav.data() + at, f.size() * 4);
    return {f.begin(), f.end()};
}

// Pink noise (three-pole filter of white noise) at unit RMS.
std::vector<double> pink(uint32_t seed, size_t n) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> white(0.0, 1.0);
    double b0 = 0, b1 = 0, b2 = 0, sum = 0;
    std::vector<double> x(n);
    for (double& v : x) {
        const double w = white(rng);
        b0 = 0.99765 * b0 + w * 0.0990460;
        b1 = 0.96300 * b1 + w * 0.2965164;
        b2 = 0.57000 * b2 + w * 1.0526913;
        v = b0 + b1 + b2 + w * 0.1848;
        sum += v * v;
    }
    const double rms = std::sqrt(sum / static_cast<double>(n));
    for (double& v : x) v /= rms;
    return x;
}

// x upsampled by `factor` through its spectrum.
std::vector<double> upsampled(const std::vector<double>& x, int factor) {
    const int n = static_cast<int>(x.size());
    std::vector<double> in(x);
    std::vector<fftw_complex> bins(static_cast<size_t>(n) * factor / 2 + 1);
    fftw_plan f = fftw_plan_dft_r2c_1d(n, in.data(), bins.data(), FFTW_ESTIMATE);
    fftw_execute(f);
    fftw_destroy_plan(f);
    for (size_t k = static_cast<size_t>(n) / 2; k < bins.size(); ++k) bins[k][0] = bins[k][1] = 0.0;
    std::vector<double> out(static_cast<size_t>(n) * factor);
    fftw_plan b = fftw_plan_dft_c2r_1d(n * factor, bins.data(), out.data(), FFTW_ESTIMATE);
    fftw_execute(b);
    fftw_destroy_plan(b);
    for (double& v : out) v /= n;
    return out;
}

// Peak of x upsampled by `factor`, over [from, to) of x.
double truePeak(const std::vector<double>& x, int factor, size_t from, size_t to) {
    const std::vector<double> out = upsampled(x, factor);
    double peak = 0;
    for (size_t i = from * factor; i < to * factor; ++i) peak = std::max(peak, std::abs(out[i]));
    return peak;
}

// Three seconds of independent pink channels at -18 dBFS RMS.
constexpr uint32_t kRate = 48000;
constexpr size_t kFrames = 3 * kRate;

std::string writePinkInput(const TempHome& home) {
    const double g = 32768.0 * std::pow(10.0, -18.0 / 20.0);
    const std::vector<double> l = pink(5, kFrames), r = pink(6, kFrames);
    std::vector<int16_t> samples;
    for (size_t i = 0; i < kFrames; ++i)
        for (double v : {l[i], r[i]})
            samples.push_back(static_cast<int16_t>(std::clamp(std::lround(g * v), -32768L, 32767L)));
    WavLayout layout;
    layout.rate = kRate;
    const std::string in = home.path + "/in.wav";
    writeFile(in, makeWav(samples, layout));
    return in;
}

const std::vector<SettingsEdit> kAsymmetry = {{"[BS412]", "Composite clipping - Allow L-R asymmetry=", "1"}};

// The composite clipping programme's settings with `more` on top.
std::vector<double> renderMultiplex(const TempHome& home, const std::string& exported, const std::string& in,
                                    bool composite, const std::vector<SettingsEdit>& more = {}) {
    std::vector<SettingsEdit> edits = {{"[FM Transmitter]", "Enabled=", "1"},
                                       {"[FM Transmitter]", "Stereo encoder enabled=", "1"},
                                       {"[FM Transmitter]", "RDS encoder enabled=", "0"},
                                       {"[BS412]", "Use composite clipping=", composite ? "1" : "0"},
                                       {"[Common]", "Extra loudness - Enabled=", "1"},
                                       {"[Common]", "Extra loudness=", "4"},
                                       {"[Common]", "Hard limit output=", "0"}};
    edits.insert(edits.end(), more.begin(), more.end());
    const std::string text = editSettings(exported, edits);
    const std::string settings = home.path + "/composite.bvp", out = home.path + "/out.wav";
    writeFile(settings, std::vector<uint8_t>(text.begin(), text.end()));
    std::remove(out.c_str());
    if (runShell("'" MPX_RENDER_PATH "' -s '" + settings + "' '" + in + "' '" + out + "' 2>/dev/null",
                 home.path) != 0)
        return {};
    uint32_t rate = 0;
    std::vector<double> x = floatsOf(readFile(out), rate);
    if (rate != 4 * kRate) return {};
    return x;
}

TEST(CompositeClipProgram, MultiplexStaysAtItsPeakAndDiffersFromThePlainClip) {
    TempHome home;
    const std::string exported = resetSettings(home.path);
    ASSERT_FALSE(exported.empty());
    const std::string in = writePinkInput(home);
    std::vector<double> rendered[2];
    for (int composite = 0; composite < 2; ++composite) {
        rendered[composite] = renderMultiplex(home, exported, in, composite != 0);
        ASSERT_EQ(rendered[composite].size(), 4 * kFrames);
    }
    // The middle two seconds: past the start of the chain and its end.
    const size_t from = 2 * kRate, to = 10 * kRate;
    const double peak = 20.0 * std::log10(truePeak(rendered[1], 4, from, to));
    RecordProperty("multiplex_true_peak_db", std::to_string(peak));
    EXPECT_LT(peak, 0.5);
    EXPECT_GT(peak, -3.0);  // driven into the clipper, not far below it
    double on = 0, diff = 0;
    for (size_t i = from; i < to; ++i) {
        on += rendered[1][i] * rendered[1][i];
        diff += (rendered[1][i] - rendered[0][i]) * (rendered[1][i] - rendered[0][i]);
    }
    RecordProperty("difference_db", std::to_string(10.0 * std::log10(diff / on)));
    RecordProperty("plain_peak_db", std::to_string(20.0 * std::log10(truePeak(rendered[0], 4, from, to))));
    EXPECT_GT(10.0 * std::log10(diff / on), -40.0);
}

// Without composite clipping the stereo pair is limited to full scale and
// the multiplex scales it by the main-channel gain, 1 minus the subcarrier
// levels: the pilot (9 %) and RDS (4.5 %) ride on top and the multiplex
// still peaks at 100 %.  Both limiting paths: the Advanced Clipper, and the
// hard limiter behind it.
TEST(CompositeClipProgram, WithoutCompositeClippingTheSubcarriersKeepTheirShare) {
    TempHome home;
    const std::string exported = resetSettings(home.path);
    ASSERT_FALSE(exported.empty());
    const std::string in = writePinkInput(home);
    struct Case {
        const char* rds;
        const char* hardLimit;
        double pilotAndRds;
    };
    for (const Case c : {Case{"0", "0", 0.09}, Case{"1", "0", 0.135}, Case{"1", "1", 0.135}}) {
        SCOPED_TRACE(std::string("RDS ") + c.rds + ", hard limiter " + c.hardLimit);
        const std::vector<double> x = renderMultiplex(home, exported, in, false,
                                                      {{"[FM Transmitter]", "RDS encoder enabled=", c.rds},
                                                       {"[FM Transmitter]", "RDS ClockTime Enabled=", "0"},
                                                       {"[Common]", "Hard limit output=", c.hardLimit}});
        ASSERT_EQ(x.size(), 4 * kFrames);
        const size_t from = 2 * kRate, to = 10 * kRate;
        const double peak = 20.0 * std::log10(truePeak(x, 4, from, to));
        std::printf("RDS %s, hard limiter %s: multiplex true peak %.2f dB\n", c.rds, c.hardLimit, peak);
        EXPECT_LT(peak, 0.1);
        // Driven into the limiting: the audio reaches its share, not far below.
        EXPECT_GT(peak, 20.0 * std::log10(1.0 - c.pilotAndRds));
    }
}

// Blocks of 512 are too short for the spectral clipping, yet the drive into
// the clipper applies: the clipper holds them at its level, band-limited,
// and the composite keeps full deviation as with blocks of 1024, behind the
// hard limiter and without it (where the transmitter low-pass and the
// single-sideband subcarrier come after the clipper), and with the
// transmitter low-pass switched off.
TEST(CompositeClipProgram, ShortBlocksKeepTheMultiplexAtFullDeviation) {
    TempHome home;
    const std::string exported = resetSettings(home.path);
    ASSERT_FALSE(exported.empty());
    const std::string in = writePinkInput(home);
    struct Case {
        const char* hardLimit;
        const char* singleSideband;
        const char* lowpass;
    };
    for (const Case c :
         {Case{"1", "0", "1"}, Case{"0", "0", "1"}, Case{"0", "1", "1"}, Case{"0", "0", "0"}}) {
        SCOPED_TRACE(std::string("hard limiter ") + c.hardLimit + ", single sideband " + c.singleSideband +
                     ", low-pass " + c.lowpass);
        double peak[2] = {};
        for (int k = 0; k < 2; ++k) {
            const char* latency = k == 0 ? "512" : "1024";
            const std::vector<double> x =
                renderMultiplex(home, exported, in, true,
                                {{"[Common]", "Latency (samples)=", latency},
                                 {"[Common]", "Pre amplifier=", "30"},
                                 {"[Common]", "Hard limit output=", c.hardLimit},
                                 {"[BS412]", "Composite clipping - Single Side Band mode=", c.singleSideband},
                                 {"[FM Transmitter]", "FM lowpass enabled=", c.lowpass}});
            ASSERT_EQ(x.size(), 4 * kFrames);
            const size_t from = 2 * kRate, to = 10 * kRate;
            peak[k] = 20.0 * std::log10(truePeak(x, 4, from, to));
            std::printf(
                "hard limiter %s, single sideband %s, low-pass %s, latency %s: multiplex true peak %.2f dB\n",
                c.hardLimit, c.singleSideband, c.lowpass, latency, peak[k]);
        }
        if (c.hardLimit[0] == '1') {
            EXPECT_LT(peak[0], 0.5);
        }
        EXPECT_LT(peak[0], peak[1] + 0.4);
        EXPECT_GT(peak[0], -3.0);
    }
}

// The two phases of the stereo carrier in x over [from, to): the carrier is
// twice the pilot's phase, measured here; each product is low-passed below
// 18 kHz (FFTW double, brick wall), which leaves the pilot, the mid signal
// and the carrier's harmonics out.
struct Demodulated {
    std::vector<double> sine, cosine;  // the stereo difference, the correction
};

std::vector<double> lowpass(std::vector<double> x, double rate, double cutoff) {
    const int n = static_cast<int>(x.size());
    std::vector<fftw_complex> bins(static_cast<size_t>(n) / 2 + 1);
    fftw_plan f = fftw_plan_dft_r2c_1d(n, x.data(), bins.data(), FFTW_ESTIMATE);
    fftw_execute(f);
    fftw_destroy_plan(f);
    for (size_t k = 0; k < bins.size(); ++k)
        if (static_cast<double>(k) * rate / n >= cutoff) bins[k][0] = bins[k][1] = 0.0;
    fftw_plan b = fftw_plan_dft_c2r_1d(n, bins.data(), x.data(), FFTW_ESTIMATE);
    fftw_execute(b);
    fftw_destroy_plan(b);
    for (double& v : x) v /= n;
    return x;
}

Demodulated demodulate(const std::vector<double>& x, size_t from, size_t to) {
    const double rate = 4.0 * kRate, w = 2.0 * kPi * 19000.0 / rate;
    double s = 0, c = 0;
    for (size_t i = from; i < to; ++i) {
        s += x[i] * std::sin(w * static_cast<double>(i));
        c += x[i] * std::cos(w * static_cast<double>(i));
    }
    const double phase = std::atan2(c, s);  // pilot = sin(w i + phase)
    std::vector<double> a(to - from), b(to - from);
    for (size_t i = from; i < to; ++i) {
        const double carrier = 2.0 * (w * static_cast<double>(i) + phase);
        a[i - from] = 2.0 * x[i] * std::sin(carrier);
        b[i - from] = 2.0 * x[i] * std::cos(carrier);
    }
    return {lowpass(a, rate, 18000.0), lowpass(b, rate, 18000.0)};
}

double rms(const std::vector<double>& x) {
    double e = 0;
    for (double v : x) e += v * v;
    return std::sqrt(e / static_cast<double>(x.size()));
}

// With L-R asymmetry allowed the clipper clamps the composite with its
// correction signal on the carrier's cosine, and the multiplex carries it:
// the cosine phase holds a signal of its own (next to nothing with the
// asymmetry off) and the composite keeps its peak.
TEST(CompositeClipProgram, AsymmetryPutsTheCorrectionOnTheCarriersCosine) {
    TempHome home;
    const std::string exported = resetSettings(home.path);
    ASSERT_FALSE(exported.empty());
    const std::string in = writePinkInput(home);
    const std::vector<double> off = renderMultiplex(home, exported, in, true);
    const std::vector<double> on = renderMultiplex(home, exported, in, true, kAsymmetry);
    ASSERT_EQ(off.size(), 4 * kFrames);
    ASSERT_EQ(on.size(), 4 * kFrames);
    const size_t from = 2 * kRate, to = 10 * kRate;
    const Demodulated a = demodulate(off, from, to), b = demodulate(on, from, to);
    const double offRatio = 20.0 * std::log10(rms(a.cosine) / rms(a.sine));
    const double onRatio = 20.0 * std::log10(rms(b.cosine) / rms(b.sine));
    const double peak = 20.0 * std::log10(truePeak(on, 4, from, to));
    RecordProperty("cosine_to_sine_off_db", std::to_string(offRatio));
    RecordProperty("cosine_to_sine_on_db", std::to_string(onRatio));
    RecordProperty("multiplex_true_peak_db", std::to_string(peak));
    std::printf("cosine against sine: %.1f dB off, %.1f dB on; true peak %.2f dB\n", offRatio, onRatio, peak);
    EXPECT_LT(offRatio, -42.0);
    EXPECT_GT(onRatio, -35.0);
    EXPECT_LT(peak, 0.5);
}

// The multiplex (1.0 = 75 kHz) as the transmitter sends it: upsampled four
// times through its spectrum (FFTW double), frequency-modulated onto a
// complex carrier at 16 times the programme rate, and measured in 128-point
// spectra hopping by 32 samples through the Gaussian window of the
// ITU-R SM.1268 measurement.  A window's excess is the largest amount in dB
// by which a bin outside 107.5 kHz of the carrier lies above the mask (1 dB
// below the attenuation it asks for, relative to the unmodulated carrier).
struct MaskExcess {
    double overShare = 0;  // share of the windows above the mask
    double worstDb = -200;
};

double maskAttenuationDb(double kHz) {
    double m = -100;
    if (kHz > 107.5 && kHz <= 124.0)
        m = 15.0 + (kHz - 107.5) * 15.0 / 16.5;
    else if (kHz > 124.0 && kHz <= 152.5)
        m = 30.0 + (kHz - 124.0) * 10.0 / 28.5;
    return m;
}

MaskExcess rfMaskExcess(const std::vector<double>& x, size_t from, size_t to) {
    const int up = 4;
    const std::vector<double> u = upsampled(x, up);
    const double fs = 16.0 * kRate;
    constexpr int W = 128;
    const double c = (W - 1) / 2.0, width = 2.03125e-6 * 4.0 * kRate;
    double window[W], sum = 0;
    for (int i = 0; i < W; ++i) {
        const double t = (i - c) / (width * c);
        window[i] = std::exp(-0.5 * t * t);
        sum += window[i];
    }
    std::vector<fftw_complex> a(W), A(W);
    fftw_plan p = fftw_plan_dft_1d(W, a.data(), A.data(), FFTW_FORWARD, FFTW_ESTIMATE);
    std::vector<double> phase(to * up);
    double ph = 0;
    for (size_t i = from * up; i < to * up; ++i) {
        phase[i] = ph;
        ph += 2.0 * kPi * 75000.0 * u[i] / fs;
    }
    MaskExcess r;
    size_t windows = 0, over = 0;
    for (size_t s0 = from * up; s0 + W <= to * up; s0 += 32) {
        for (int j = 0; j < W; ++j) {
            a[j][0] = std::cos(phase[s0 + j]) * window[j];
            a[j][1] = std::sin(phase[s0 + j]) * window[j];
        }
        fftw_execute(p);
        double g = -200;
        for (int k = 0; k < W; ++k) {
            const double m = maskAttenuationDb(std::abs((k < W / 2 ? k : k - W) * fs / W) / 1000.0);
            if (m < 0) continue;
            const double power = (A[k][0] * A[k][0] + A[k][1] * A[k][1]) / (sum * sum);
            g = std::max(g, 10.0 * std::log10(power + 1e-30) + m + 1.0);
        }
        ++windows;
        if (g > 0) ++over;
        r.worstDb = std::max(r.worstDb, g);
    }
    fftw_destroy_plan(p);
    r.overShare = static_cast<double>(over) / static_cast<double>(std::max<size_t>(windows, 1));
    return r;
}

// Two programmes whose RF spectrum spills over the mask without Vezizoraze:
// the pink one at the composite clipper's default drive, and a bright one
// (pink noise, a 9 kHz tone, white noise, the right channel a third of the
// left) with the composite clipper driven 2.5 times.  With Vezizoraze the
// spill is cut down while the multiplex keeps full deviation.
TEST(CompositeClipProgram, VezizorazeKeepsTheRfSpectrumInsideTheMask) {
    TempHome home;
    const std::string exported = resetSettings(home.path);
    ASSERT_FALSE(exported.empty());
    std::mt19937 rng(9);
    std::normal_distribution<double> white(0.0, 1.0);
    const std::vector<double> p = pink(7, kFrames);
    std::vector<int16_t> samples;
    for (size_t i = 0; i < kFrames; ++i) {
        const double l = 0.25 * p[i] + 0.4 * std::sin(2.0 * kPi * 9000.0 * static_cast<double>(i) / kRate) +
                         0.05 * white(rng);
        for (double v : {l, l / 3.0})
            samples.push_back(static_cast<int16_t>(std::clamp(std::lround(32767.0 * v), -32768L, 32767L)));
    }
    WavLayout layout;
    layout.rate = kRate;
    const std::string bright = home.path + "/bright.wav";
    writeFile(bright, makeWav(samples, layout));
    const std::string pinkInput = writePinkInput(home);
    const std::vector<SettingsEdit> vezizoraze = {{"[Common]", "Extra loudness - Vezizoraze enabled=", "1"}};
    struct Case {
        const char* name;
        std::string input;
        const char* compositeDrive;
    };
    const size_t from = 2 * kRate, to = 10 * kRate;
    for (const Case& c : {Case{"pink", pinkInput, "1"}, Case{"bright, driven", bright, "2.5"}}) {
        SCOPED_TRACE(c.name);
        const std::vector<SettingsEdit> drive = {
            {"[BS412]", "Compposite clipping - Extra loudness=", c.compositeDrive}};
        const std::vector<double> off = renderMultiplex(home, exported, c.input, true, drive);
        const std::vector<double> on = renderMultiplex(home, exported, c.input, true, drive + vezizoraze);
        ASSERT_EQ(off.size(), 4 * kFrames);
        ASSERT_EQ(on.size(), 4 * kFrames);
        const MaskExcess a = rfMaskExcess(off, from, to), b = rfMaskExcess(on, from, to);
        const double peak = 20.0 * std::log10(truePeak(on, 4, from, to));
        std::printf(
            "%s: %.3f %% of the windows over the mask (worst %.2f dB) without Vezizoraze, "
            "%.3f %% (worst %.2f dB) with it; true peak %.2f dB\n",
            c.name, 100.0 * a.overShare, a.worstDb, 100.0 * b.overShare, b.worstDb, peak);
        EXPECT_GT(a.overShare, 0.01);  // the programme does exceed the mask
        EXPECT_GT(a.worstDb, 3.0);
        EXPECT_LT(b.overShare, a.overShare / 5.0);
        EXPECT_LT(b.worstDb, a.worstDb - 3.0);
        EXPECT_GT(peak, -1.0);  // still at full deviation
    }
}

// Each block's correction overlaps into the next: seven workers carry the
// tail in block order as one does.  The clipper's own per-worker histories
// already move the multiplex a little at seven workers (drive 1 keeps that
// small); the correction adds nothing to it.
TEST(CompositeClipProgram, SevenWorkersCarryTheCorrectionAsOne) {
    TempHome home;
    const std::string exported = resetSettings(home.path);
    ASSERT_FALSE(exported.empty());
    const std::string in = writePinkInput(home);
    auto settings = [](const char* workers, bool asymmetry) {
        std::vector<SettingsEdit> e = {{"[Common]", "Extra loudness=", "1"},
                                       {"[Brevant Configuration]", "CPU threads=", workers},
                                       {"[Brevant Configuration]", "Allow multicore processing (new)=", "1"}};
        return asymmetry ? e + kAsymmetry : e;
    };
    double worst[2] = {0, 0};
    for (const bool asymmetry : {false, true}) {
        const std::vector<double> one = renderMultiplex(home, exported, in, true, settings("1", asymmetry));
        const std::vector<double> seven = renderMultiplex(home, exported, in, true, settings("7", asymmetry));
        ASSERT_EQ(one.size(), 4 * kFrames);
        ASSERT_EQ(seven.size(), 4 * kFrames);
        for (size_t i = 0; i < one.size(); ++i)
            worst[asymmetry] = std::max(worst[asymmetry], std::abs(one[i] - seven[i]));
    }
    std::printf("seven workers against one: %.3g without the correction, %.3g with it\n", worst[0], worst[1]);
    EXPECT_LE(worst[0], 4.0 / 32768.0);
    EXPECT_LE(worst[1], worst[0] * 1.25 + 1e-6);
}

}  // namespace
}  // namespace brevant
