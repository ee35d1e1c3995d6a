// The built library as the outside sees it: its exported symbols, Ardour's
// plug-in scanner (a real host) reading it, and a headless Ardour session
// running it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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
    const std::string env = "HOME=" + home.path() + " XDG_CONFIG_HOME=" + (home / ".config") + " ";
    const std::string scan =
        run(env + "LD_LIBRARY_PATH=/usr/lib/ardour7 " + kScanner + " -f " + library + " 2>&1", &status);
    ASSERT_EQ(status, 0) << scan;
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

}  // namespace
