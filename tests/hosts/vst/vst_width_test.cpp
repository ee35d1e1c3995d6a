// The plug-in of this build beside the one of the other width (the 32-bit
// build against the 64-bit one): each runs in its own build's probe, as a
// host of its width runs it.  Where no other build is given the comparisons
// are skipped; the build's own checks run in either width.
#include <elf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/hosts/vst/vst_test_host.h"
#include "tests/support/temp_dir.h"

namespace {

using brevant::testing::TempDir;
using brevant::vst_test::Stereo;
using brevant::vst_test::testSignal;

constexpr bool kWide = sizeof(void*) == 8;
constexpr const char* kOwnIni = kWide ? "vst_brevant_64.ini" : "vst_brevant.ini";
constexpr const char* kOtherIni = kWide ? "vst_brevant.ini" : "vst_brevant_64.ini";

// Standard output of a probe run with its settings folder under `home`.
std::string probe(const std::string& program, const std::string& home, const std::string& arguments,
                  int* status) {
    return brevant::vst_test::runCommand(
        "XDG_CONFIG_HOME=" + home + " " + program + " " + arguments + " 2>&1", status);
}

std::string own(const std::string& home, const std::string& mode, const std::string& rest, int* status) {
    return probe(VST_PROBE_PATH, home, mode + " " + VST_PLUGIN_PATH + " " + rest, status);
}

std::string other(const std::string& home, const std::string& mode, const std::string& rest, int* status) {
    return probe(VST_OTHER_PROBE, home, mode + " " + VST_OTHER_PLUGIN + " " + rest, status);
}

bool haveOther() {
    struct stat st {};
    return VST_OTHER_PROBE[0] != '\0' && ::stat(VST_OTHER_PROBE, &st) == 0 &&
           ::stat(VST_OTHER_PLUGIN, &st) == 0;
}

std::vector<float> readFloats(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> v(bytes.size() / sizeof(float));
    std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(v.size() * sizeof(float)),
              reinterpret_cast<char*>(v.data()));
    return v;
}

TEST(VstWidths, TheLibraryIsOfTheBuildsWidthAndItsLibrariesResolve) {
    std::ifstream in(VST_PLUGIN_PATH, std::ios::binary);
    unsigned char ident[EI_NIDENT + 4] = {};
    in.read(reinterpret_cast<char*>(ident), sizeof ident);
    ASSERT_TRUE(in) << VST_PLUGIN_PATH;
    EXPECT_EQ(ident[EI_CLASS], kWide ? ELFCLASS64 : ELFCLASS32);
    const unsigned machine = ident[EI_NIDENT + 2] | (ident[EI_NIDENT + 3] << 8);  // after e_type
    EXPECT_EQ(machine, kWide ? unsigned{EM_X86_64} : unsigned{EM_386});
    int status = 0;
    const std::string out = probe("ldd", "/nonexistent", VST_PLUGIN_PATH, &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.find("not found"), std::string::npos) << out;
}

TEST(VstWidths, FileOffsetsAndTimesHold64Bits) {
    // Files past 2 GiB and the RDS clock past January 2038 on a 32-bit build.
    static_assert(sizeof(off_t) == 8);
    static_assert(sizeof(time_t) == 8);
    tm t{};
    t.tm_year = 2040 - 1900;
    t.tm_mon = 0;
    t.tm_mday = 1;
    EXPECT_EQ(timegm(&t), time_t{2208988800});
}

TEST(VstWidths, RecordAndNamesEqualTheOtherWidths) {
    if (!haveOther()) GTEST_SKIP() << "no build of the other width given";
    TempDir a("vst-width-a"), b("vst-width-b");
    int sa = 0, sb = 0;
    const std::string mine = own(a.path(), "names", "", &sa), theirs = other(b.path(), "names", "", &sb);
    ASSERT_EQ(sa, 0) << mine;
    ASSERT_EQ(sb, 0) << theirs;
    EXPECT_EQ(mine.rfind("record 2 2 1 4217 4252564e ", 0), 0u) << mine.substr(0, 64);
    std::istringstream lines(mine);
    int count = 0;
    for (std::string line; std::getline(lines, line);) ++count;
    EXPECT_EQ(count, 1 + 4217);
    EXPECT_EQ(mine, theirs);
}

TEST(VstWidths, ChainOutputNullsAgainstTheOtherWidth) {
    if (!haveOther()) GTEST_SKIP() << "no build of the other width given";
    // One input for both: the host's own signal maths differ by width too.
    TempDir a("vst-width-a"), b("vst-width-b");
    const Stereo input = testSignal(48000 * 4, 48000.0f);
    {
        std::ofstream f(a / "in.f32", std::ios::binary);
        for (size_t k = 0; k < input.left.size(); ++k) {
            const float pair[2] = {input.left[k], input.right[k]};
            f.write(reinterpret_cast<const char*>(pair), sizeof pair);
        }
    }
    int sa = 0, sb = 0;
    const std::string mine = own(a.path(), "render", a / "in.f32 " + a / "out.f32", &sa);
    const std::string theirs = other(b.path(), "render", a / "in.f32 " + b / "out.f32", &sb);
    ASSERT_EQ(sa, 0) << mine;
    ASSERT_EQ(sb, 0) << theirs;
    const std::vector<float> x = readFloats(a / "out.f32"), y = readFloats(b / "out.f32");
    ASSERT_EQ(x.size(), y.size());
    ASSERT_FALSE(x.empty());
    double signal = 0, residual = 0;
    for (size_t k = 0; k < x.size(); ++k) {
        signal += double{x[k]} * x[k];
        residual += (double{x[k]} - y[k]) * (double{x[k]} - y[k]);
    }
    ASSERT_GT(signal, 1e-6 * static_cast<double>(x.size()));  // the chain gave sound
    const double below = residual == 0 ? INFINITY : 10 * std::log10(signal / residual);
    RecordProperty("residual_db_below_output", std::to_string(below));
    std::printf("residual %.1f dB below the output\n", below);
    // Both widths take the same FFTW plans (the 32-bit build's wisdom is the
    // 64-bit one keyed for 32 bits; with plans of its own the residual was
    // 87 dB).  What is left, about 124 dB below, comes from the i386 C
    // library's atanf (the stereo stage's phases), which differs from the
    // x86-64 one in its last bit; the 64-bit output keeps the library's.
    EXPECT_GE(below, 90.0);
}

TEST(VstWidths, EachWidthWritesItsOwnSettingsFileInTheSameFolder) {
    TempDir home("vst-width-ini");
    int status = 0;
    const std::string out = own(home.path(), "names", "", &status);
    ASSERT_EQ(status, 0) << out;
    struct stat st {};
    EXPECT_EQ(::stat((home / "brevant/" + kOwnIni).c_str(), &st), 0) << kOwnIni;
    EXPECT_NE(::stat((home / "brevant/" + kOtherIni).c_str(), &st), 0) << kOtherIni;
    if (!haveOther()) GTEST_SKIP() << "no build of the other width given";
    const std::string theirs = other(home.path(), "names", "", &status);
    ASSERT_EQ(status, 0) << theirs;
    EXPECT_EQ(::stat((home / "brevant/" + kOwnIni).c_str(), &st), 0) << kOwnIni;
    EXPECT_EQ(::stat((home / "brevant/" + kOtherIni).c_str(), &st), 0) << kOtherIni;
}

// Three instances that ran blocks at 48 kHz in one process (the probe's
// own): each took under 55 MB of resident memory, the first under 64 MB
// (the process-wide tables come with it) and each further one under 50
// (no SCA filters or input low-passes and no multiplex buffers while FM is
// off, no received-multiplex analysers or RDS clock tracker on a core that
// receives no multiplex, no RF analyser before a display, only the stages
// the settings switch on, phase
// convolutions and column contexts for the host's two channels, window
// tables and host-rate buffers resident for factor 1, the chain clips'
// frame limit only, history rings resident from their first reader,
// phase tables only in the filters that can use them, the multiband
// bands the band count reaches, the power limiter's rings from its first
// switch-on, settings records without noise-profile curves), so that several
// fit a 32-bit host.  Sanitizer builds
// keep shadow memory beside every page.
TEST(VstWidths, ThreeInstancesTakeUnder55MBEach) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "resident memory of a sanitizer build";
#endif
    TempDir home("vst-width-memory");
    int status = 0;
    const std::string out = own(home.path(), "memory", "", &status);
    ASSERT_EQ(status, 0) << out;
    std::istringstream in(out);
    long kb[4] = {};
    for (long& k : kb) in >> k;
    ASSERT_TRUE(in) << out;
    // MB in the kB /proc counts.
    constexpr long kBoundKb = 55'000'000 / 1024, kFirstKb = 64'000'000 / 1024, kFurtherKb = 50'000'000 / 1024;
    EXPECT_LT((kb[3] - kb[0]) / 3, kBoundKb) << out;
    EXPECT_LT(kb[1] - kb[0], kFirstKb) << out;
    EXPECT_LT(kb[2] - kb[1], kFurtherKb) << out;
    EXPECT_LT(kb[3] - kb[2], kFurtherKb) << out;
}

}  // namespace
