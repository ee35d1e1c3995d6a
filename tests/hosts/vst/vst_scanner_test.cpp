// The built library as the outside sees it: its exported symbols, Ardour's
// plug-in scanner (a real host) reading it, and a headless Ardour session
// running it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/hosts/console/console_support.h"
#include "tests/hosts/vst/vst_test_host.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr char kScanner[] = "/usr/lib/ardour7/ardour-vst-scanner";
constexpr char kLuaSession[] = "/usr/bin/ardour7-lua";

std::string run(const std::string& command, int* status) {
    return brevant::vst_test::runCommand(command, status);
}

bool programExists(const char* name) {
    int status = 0;
    (void)run(std::string("command -v ") + name + " >/dev/null 2>&1", &status);
    return status == 0;
}

TEST(VstLibrary, ExportsOnlyTheEntry) {
    if (!programExists("nm")) GTEST_SKIP() << "nm is not installed";
    int status = 0;
    const std::string out = run(std::string("nm -D --defined-only ") + VST_PLUGIN_PATH, &status);
    ASSERT_EQ(status, 0) << out;
    std::vector<std::string> symbols;
    size_t pos = 0;
    while (pos < out.size()) {
        const size_t end = out.find('\n', pos);
        const std::string line = out.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? out.size() : end + 1;
        // "address type name"
        const size_t a = line.find(' '), b = line.find(' ', a + 1);
        if (a == std::string::npos || b == std::string::npos) continue;
        symbols.push_back(line.substr(a + 1, 1) + " " + line.substr(b + 1));
    }
    EXPECT_EQ(symbols, (std::vector<std::string>{"T VSTPluginMain", "T main"})) << out;
}

TEST(VstScanner, ArdourReadsThePlugin) {
    if (::access(kScanner, X_OK) != 0) GTEST_SKIP() << kScanner << " is not installed (./do plugin-check)";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer build's library loads only into a program with the sanitizer's runtime";
#endif
    if (sizeof(void*) != 8) GTEST_SKIP() << "Ardour's scanner loads 64-bit plug-ins only";
    // The scanner writes its cache under $HOME: a folder of the test's own.
    char folder[] = "/tmp/brevant-vst-scan-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string command = std::string("HOME=") + folder + " LD_LIBRARY_PATH=/usr/lib/ardour7 " +
                                kScanner + " -f -v " + VST_PLUGIN_PATH + " 2>&1";
    int status = 0;
    const std::string out = run(command, &status);
    std::error_code ec;
    std::vector<std::string> caches;
    for (const auto& f : std::filesystem::recursive_directory_iterator(folder, ec))
        if (f.path().extension() == ".v2i") caches.push_back(f.path());
    std::filesystem::remove_all(folder, ec);
    EXPECT_EQ(status, 0) << out;
    const size_t at = out.find("<VST2Info ");
    ASSERT_NE(at, std::string::npos) << out;
    const std::string info = out.substr(at, out.find('>', at) - at);
    for (const char* field : {"id=\"1112692302\"", "name=\"Velmor Brevant\"", "creator=\"Velmor\"",
                              "category=\"Effect\"", "n_inputs=\"2\"", "n_outputs=\"2\"",
                              "is_instrument=\"0\"", "can_process_replace=\"1\"", "has_editor=\"1\""})
        EXPECT_NE(info.find(field), std::string::npos) << field << " in " << info;
    EXPECT_EQ(caches.size(), 1u) << out;
}

// Ardour 7.3's AVX-512 routines that mix or copy one buffer into another
// write up to seven floats past the destination's end when the two sit
// differently against 64 bytes: at the export, past its channel buffer into
// the heap's next chunk, and Ardour aborted freeing it at the session's
// close.  ARDOUR_FPU_FLAGS, Ardour's override of what it detects, names
// this machine's features but that one (flush to zero 0x1, denormals are
// zero 0x2, SSE 0x4, SSE2 0x8, AVX 0x10, FMA 0x40), as Ardour would find them.
std::string ardourFpuFlags() {
#if defined(__x86_64__)
    alignas(16) unsigned char state[512] = {};
    _fxsave(state);
    uint32_t mxcsrMask = 0;
    std::memcpy(&mxcsrMask, state + 28, sizeof mxcsrMask);
    unsigned flags = 0x1 | 0x4 | 0x8;
    if ((mxcsrMask & 0x40) != 0) flags |= 0x2;
    if (__builtin_cpu_supports("avx")) flags |= 0x10;
    if (__builtin_cpu_supports("fma")) flags |= 0x40;
    return "ARDOUR_FPU_FLAGS=" + std::to_string(flags) + " ";
#else
    return "";
#endif
}

// The plug-in installed beneath `home`, Ardour's configuration naming its
// folder, and the scanner's cache made: `env` is what Ardour runs with.
void installForArdour(const brevant::testing::TempDir& home, std::string& env) {
    namespace fs = std::filesystem;
    fs::create_directories(home / ".config/ardour7");
    int status = 0;
    const std::string installed = run(std::string(CMAKE_PROGRAM) + " --install " + BUILD_FOLDER +
                                          " --prefix " + (home / "prefix") + " 2>&1",
                                      &status);
    ASSERT_EQ(status, 0) << installed;
    const std::string folder = home / "prefix/lib/vst", library = folder + "/vst_brevant_64.so";
    ASSERT_TRUE(fs::exists(library)) << installed;
    // Ardour takes a scanner's cache only when it is newer than the library
    // by a whole second: the scan waits for that.
    const auto age = fs::file_time_type::clock::now() - fs::last_write_time(library);
    if (age < std::chrono::milliseconds(1100))
        std::this_thread::sleep_for(std::chrono::milliseconds(1100) - age);
    std::ofstream(home / ".config/ardour7/config")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Ardour>\n  <Config>\n"
        << "    <Option name=\"hide-dummy-backend\" value=\"0\"/>\n"
        << "    <Option name=\"plugin-path-lxvst\" value=\"" << folder << "\"/>\n"
        << "    <Option name=\"limit-n-automatables\" value=\"0\"/>\n"
        << "  </Config>\n</Ardour>\n";
    env = "HOME=" + home.path() + " XDG_CONFIG_HOME=" + (home / ".config") + " " + ardourFpuFlags();
    const std::string scan =
        run(env + "LD_LIBRARY_PATH=/usr/lib/ardour7 " + kScanner + " -f " + library + " 2>&1", &status);
    ASSERT_EQ(status, 0) << scan;
}

// As the README tells a new user: the plug-in installed by `cmake --install`
// into lib/vst of a prefix, the installed copy scanned once it is a second
// old, Ardour's configuration naming the folder and lifting the limit of
// automatable parameters; then Ardour's Lua session on its dummy backend: a
// track with the plug-in, its parameters as Ardour lists them, two writes
// through Ardour (the latency, which Ardour reads back, and the output
// level), the session saved and closed; the instance's end saves its
// settings file.
TEST(VstArdour, AHeadlessSessionRunsThePluginAndItSavesWhatArdourWrote) {
    if (::access(kScanner, X_OK) != 0 || ::access(kLuaSession, X_OK) != 0)
        GTEST_SKIP() << "Ardour is not installed (./do plugin-check)";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer build's library loads only into a program with the sanitizer's runtime";
#endif
    if (sizeof(void*) != 8) GTEST_SKIP() << "Ardour loads 64-bit plug-ins only";
    brevant::testing::TempDir home("vst-ardour");
    ASSERT_TRUE(home.ok());
    std::string env;
    ASSERT_NO_FATAL_FAILURE(installForArdour(home, env));
    int status = 0;
    std::ofstream(home / "session.lua")
        << "AudioEngine:set_backend(\"None (Dummy)\", \"\", \"\")\n"
        << "AudioEngine:start(false)\n"
        << "local s = create_session(\"" << home / "session"
        << "\", \"brevant\", 48000)\n"
        << "local t = s:new_audio_track(2, 2, nil, 1, \"t\", ARDOUR.PresentationInfo.max_order,\n"
        << "                            ARDOUR.TrackMode.Normal, true):front()\n"
        << "local p = ARDOUR.LuaAPI.new_plugin(s, \"Velmor Brevant\", ARDOUR.PluginType.LXVST, \"\")\n"
        << "assert(not p:isnil(), \"no plug-in\")\n"
        << "t:add_processor_by_index(p, 0, nil, true)\n"
        << "local plug = p:to_insert():plugin(0)\n"
        << "print(\"count \" .. plug:parameter_count())\n"
        << "for i = 0, plug:parameter_count() - 1 do print(i .. \" \" .. plug:parameter_label(i)) end\n"
        << "ARDOUR.LuaAPI.usleep(300000)\n"
        << "print(\"latency \" .. p:signal_latency())\n"
        << "ARDOUR.LuaAPI.set_processor_param(p, 263, 0.55)\n"    // 2048 samples
        << "ARDOUR.LuaAPI.set_processor_param(p, 3939, 0.005)\n"  // level 0.5
        << "ARDOUR.LuaAPI.usleep(500000)\n"
        << "print(\"latency \" .. p:signal_latency())\n"
        << "s:save_state(\"\", false, false, false, false, false)\n"
        << "close_session()\n"
        << "print(\"closed\")\n";
    const std::string out =
        run(env + "timeout 120 " + kLuaSession + " " + (home / "session.lua") + " 2>&1", &status);
    ASSERT_EQ(status, 0) << out;

    // What Ardour lists, against the names the test host reads.
    std::string listed, latencies;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("latency ", 0) == 0)
            latencies += line.substr(8) + " ";
        else if (!line.empty() && line[0] >= '0' && line[0] <= '9')
            listed += line + "\n";
    }
    ASSERT_NE(out.find("count 4217"), std::string::npos) << out.substr(0, 2000);
    ASSERT_NE(out.find("closed"), std::string::npos) << out.substr(out.size() > 2000 ? out.size() - 2000 : 0);
    const std::string probed = run(
        "XDG_CONFIG_HOME=" + (home / "probe") + " " + VST_PROBE_PATH + " names " + VST_PLUGIN_PATH, &status);
    ASSERT_EQ(status, 0) << probed;
    EXPECT_EQ(listed, probed.substr(probed.find('\n') + 1));
    for (const char* name : {"237 GlobByps\n", "263 GlobLate\n", "3939 MainPosP\n"})
        EXPECT_NE(listed.find(name), std::string::npos) << name;
    // 4096 samples and then 2048, each with the stages' own delay on top.
    std::istringstream read(latencies);
    long before = 0, after = 0;
    ASSERT_TRUE(read >> before >> after) << out.substr(0, 2000);
    EXPECT_GE(before, 4096);
    EXPECT_EQ(before - after, 2048);

    // The settings file's lines end in CR LF.
    std::ifstream ini(home / ".config/brevant/vst_brevant_64.ini");
    std::stringstream text;
    text << ini.rdbuf();
    EXPECT_NE(text.str().find("\nLatency (samples)=2048\r\n"), std::string::npos);
    EXPECT_NE(text.str().find("\nPlug-in output level=0.5\r\n"), std::string::npos);
}

// A WAV file's channels as floats (16-bit PCM, 32-bit float);
// empty when it is none of those.
std::vector<std::vector<float>> readWaveChannels(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    const std::string b{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    auto u16 = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
    };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    std::vector<std::vector<float>> channels;
    if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) return channels;
    uint32_t tag = 0, count = 0, bits = 0;
    for (size_t at = 12; at + 8 <= b.size();) {
        const uint32_t size = u32(at + 4);
        const size_t body = at + 8;
        if (size > b.size() - body) break;
        if (b.compare(at, 4, "fmt ") == 0 && size >= 16) {
            tag = u16(body);
            count = u16(body + 2);
            bits = u16(body + 14);
        } else if (b.compare(at, 4, "data") == 0 && count > 0) {
            const size_t width = bits / 8, frames = size / (width * count);
            channels.assign(count, std::vector<float>(frames));
            for (size_t k = 0; k < frames; ++k)
                for (size_t c = 0; c < count; ++c) {
                    const size_t p = body + (k * count + c) * width;
                    float v = 0;
                    if (tag == 3 && bits == 32) {
                        const uint32_t w = u32(p);
                        std::memcpy(&v, &w, 4);
                    } else if (tag == 1 && bits == 16) {
                        v = static_cast<int16_t>(u16(p)) / 32768.0f;
                    } else {
                        return {};
                    }
                    channels[c][k] = v;
                }
            return channels;
        }
        at = body + size + (size & 1);
    }
    return {};
}

// A 96 kHz session with every stage of the plug-in off: clicks made by a
// Lua processor on one track are bounced into a region, which plays on a
// second track through the plug-in; Ardour's export, compensating the
// latency the plug-in reports (twice the chain's block at this rate), puts
// each click where the region has it.
//
// Ardour aborted at the session's close ("free(): invalid next size") in
// about one run in eight: its AVX-512 mixing wrote past its export buffer
// (ardourFpuFlags keeps it off those routines).
TEST(VstArdour, A96kHzExportPutsEachClickWhereTheRegionHasIt) {
    if (::access(kScanner, X_OK) != 0 || ::access(kLuaSession, X_OK) != 0)
        GTEST_SKIP() << "Ardour is not installed (./do plugin-check)";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer build's library loads only into a program with the sanitizer's runtime";
#endif
    if (sizeof(void*) != 8) GTEST_SKIP() << "Ardour loads 64-bit plug-ins only";
    namespace fs = std::filesystem;
    brevant::testing::TempDir home("vst-ardour96");
    ASSERT_TRUE(home.ok());
    std::string env;
    ASSERT_NO_FATAL_FAILURE(installForArdour(home, env));
    fs::create_directories(home / "console");
    const std::string neutral = brevant::testing::resetSettings(home / "console");
    ASSERT_FALSE(neutral.empty());
    fs::create_directories(home / ".config/brevant");
    std::ofstream(home / ".config/brevant/vst_brevant_64.ini", std::ios::binary) << neutral;
    fs::create_directories(home / ".config/ardour7/scripts");
    // Half a second apart from 0.3 s on, 0.5 left and -0.4 right.
    std::ofstream(home / ".config/ardour7/scripts/brevant_clicks.lua")
        << "ardour { [\"type\"] = \"dsp\", name = \"Brevant Test Clicks\", category = \"Utility\",\n"
        << "         license = \"MIT\", author = \"Brevant\", description = [[Clicks]] }\n"
        << "function dsp_ioconfig () return { { audio_in = 2, audio_out = 2 } } end\n"
        << "local period, phase, at = 0, 0, 0\n"
        << "function dsp_init (rate) period = math.floor (rate / 2); phase = math.floor (rate * 0.3) % "
           "period end\n"
        << "function dsp_run (ins, outs, n)\n"
        << "  local l, r = outs[1]:array (), outs[2]:array ()\n"
        << "  for s = 1, n do\n"
        << "    l[s] = 0; r[s] = 0\n"
        << "    if (at + s - 1) % period == phase then l[s] = 0.5; r[s] = -0.4 end\n"
        << "  end\n"
        << "  at = at + n\n"
        << "end\n";
    const std::string exported = home / "export";
    std::ofstream(home / "session.lua") << "AudioEngine:set_backend(\"None (Dummy)\", \"\", \"\")\n"
                                        << "AudioEngine:start(false)\n"
                                        << "local s = create_session(\"" << home / "session"
                                        << "\", \"brevant\", 96000)\n"
                                        << "local function track (name)\n"
                                        << "  return s:new_audio_track(2, 2, nil, 1, name, "
                                           "ARDOUR.PresentationInfo.max_order,\n"
                                        << "                           ARDOUR.TrackMode.Normal, "
                                           "true):front()\n"
                                        << "end\n"
                                        << "local g = track (\"clicks\")\n"
                                        << "local c = ARDOUR.LuaAPI.new_luaproc(s, \"Brevant Test Clicks\")\n"
                                        << "assert(not c:isnil(), \"no clicks\")\n"
                                        << "g:add_processor_by_index(c, 0, nil, true)\n"
                                        << "local region = g:bounce_range(0, 2 * 96000, "
                                           "ARDOUR.InterThreadInfo(), c, true, \"clicks\", false)\n"
                                        << "assert(not region:isnil(), \"no bounce\")\n"
                                        << "g:set_active(false, nil)\n"
                                        << "local t = track (\"t\")\n"
                                        << "local p = ARDOUR.LuaAPI.new_plugin(s, \"Velmor Brevant\", "
                                           "ARDOUR.PluginType.LXVST, \"\")\n"
                                        << "assert(not p:isnil(), \"no plug-in\")\n"
                                        << "t:add_processor_by_index(p, 0, nil, true)\n"
                                        << "ARDOUR.LuaAPI.set_processor_param(p, 3939, 0.01)\n"  // the output
                                                                                                 // level at 0
                                                                                                 // dB
                                        << "t:playlist():add_region(region, Temporal.timepos_t(0), 1, false, "
                                           "0, 0, false)\n"
                                        << "ARDOUR.LuaAPI.usleep(500000)\n"
                                        << "print(\"latency \" .. p:signal_latency())\n"
                                        << "local e = s:simple_export()\n"
                                        << "e:set_folder(\"" << exported << "\")\n"
                                        << "e:set_name(\"out\")\n"
                                        << "e:set_range(0, 2 * 96000)\n"
                                        << "assert(e:set_preset(\"75969a1c-3133-4694-864b-a1fa50e43348\"), "
                                           "\"no WAV preset\")\n"  // WAV @ session-rate
                                        << "assert(e:check_outputs(), \"nothing to export\")\n"
                                        << "print(\"exported \" .. tostring(e:run_export()))\n"
                                        << "close_session()\n"
                                        << "print(\"closed\")\n";
    int status = 0;
    const std::string out =
        run(env + "timeout 120 " + kLuaSession + " " + (home / "session.lua") + " 2>&1", &status);
    ASSERT_EQ(status, 0) << out;
    ASSERT_NE(out.find("exported true"), std::string::npos)
        << out.substr(out.size() > 2000 ? out.size() - 2000 : 0);
    const size_t told = out.find("latency ");
    ASSERT_NE(told, std::string::npos) << out;
    const long latency = std::stol(out.substr(told + 8));
    EXPECT_GE(latency, 8192) << "the chain's block at half the rate, counted at the host's";

    // The region's source, as Ardour wrote it, and the export.
    std::vector<std::vector<float>> source;
    for (const auto& f : fs::recursive_directory_iterator(home / "session/interchange"))
        if (f.path().filename().string().find("clicks%L") == 0) source = readWaveChannels(f.path());
    const std::vector<std::vector<float>> result = readWaveChannels(exported + "/out.wav");
    ASSERT_EQ(source.size(), 1u) << "the bounced left channel";
    ASSERT_EQ(result.size(), 2u);
    ASSERT_GE(result[0].size(), 2u * 96000);
    std::vector<size_t> clicks;
    for (size_t k = 0; k < source[0].size(); ++k)
        if (std::fabs(source[0][k]) > 0.25f) clicks.push_back(k);
    ASSERT_EQ(clicks.size(), 4u);
    for (const size_t at : clicks) {
        // The loudest frame within 10 ms of the click.
        const auto from = result[0].begin() + static_cast<long>(at) - 960, to = from + 1921;
        const auto peak =
            std::max_element(from, to, [](float a, float b) { return std::fabs(a) < std::fabs(b); });
        const long off = static_cast<long>(peak - result[0].begin()) - static_cast<long>(at);
        std::printf("click at %zu: out %ld frames off, peak %.3f\n", at, off, static_cast<double>(*peak));
        EXPECT_LE(std::labs(off), 1) << "click at " << at;
        EXPECT_GT(*peak, 0.1f) << "click at " << at;
        EXPECT_LT(result[1][static_cast<size_t>(peak - result[0].begin())], -0.08f) << "click at " << at;
    }
}

}  // namespace
