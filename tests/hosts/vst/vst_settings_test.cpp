// The plug-in's settings file as a host sees it: a first start writes the
// start-up preset's values, a start with the file keeps them, every close
// after a change saves, a failed save keeps the old file, and a file that
// cannot be used is neither used nor written over.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/hosts/vst/vst_test_host.h"
#include "tests/support/temp_dir.h"

namespace brevant::vst_test {
namespace {

using testing::TempDir;

constexpr int32_t kOutputLevel = 3939;  // the plug-in's output level
constexpr int32_t kDeclipper = 351;     // [Declipper] Enabled
constexpr float kRate = 48000.0f;

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// The file's entries: "[section]" -> the values of each key in file order.
using Ini = std::map<std::string, std::map<std::string, std::vector<std::string>>>;

Ini readIni(const std::string& text) {
    Ini ini;
    std::istringstream in(text);
    std::string line, section;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '[') {
            section = line;
            continue;
        }
        const size_t eq = line.find('=');
        if (eq != std::string::npos) ini[section][line.substr(0, eq)].push_back(line.substr(eq + 1));
    }
    return ini;
}

std::string valueOf(const Ini& ini, const std::string& section, const std::string& key) {
    const auto s = ini.find(section);
    if (s == ini.end()) return "<no section>";
    const auto k = s->second.find(key);
    return k == s->second.end() || k->second.empty() ? "<no key>" : k->second[0];
}

// The first value of `key` in whichever section holds it.
std::string keyValue(const Ini& ini, const std::string& key) {
    for (const auto& [section, keys] : ini)
        if (const auto k = keys.find(key); k != keys.end() && !k->second.empty()) return k->second[0];
    return "<no key>";
}

// The file's identity and contents: a rewrite replaces the file (a new inode).
struct FileState {
    ino_t inode = 0;
    std::string bytes;
    bool operator==(const FileState& o) const { return inode == o.inode && bytes == o.bytes; }
};

FileState stateOf(const std::string& path) {
    struct stat st {};
    FileState s;
    if (::lstat(path.c_str(), &st) != 0) return s;
    s.inode = st.st_ino;
    if (S_ISREG(st.st_mode)) s.bytes = readText(path);
    return s;
}

// quendra with `args` in a configuration folder of its own (`home`), its
// output and messages dropped: true when it exited 0.
bool runConsole(const std::string& home, std::vector<std::string> args) {
    char program[] = QUENDRA_PATH;
    std::vector<char*> argv{program};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string homeVar = "HOME=" + home, configVar = "XDG_CONFIG_HOME=" + home;
    char* envp[] = {homeVar.data(), configVar.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int failed = ::posix_spawn(&pid, program, &actions, nullptr, argv.data(), envp);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return failed == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A 16-bit stereo RIFF/WAVE file of interleaved words.
void writeWave(const std::string& path, const std::vector<int16_t>& words, uint32_t rate) {
    const uint32_t data = static_cast<uint32_t>(words.size() * 2);
    std::string h;
    const auto u32 = [&h](uint32_t v) {
        for (int i = 0; i < 4; ++i) h += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    const auto u16 = [&h](uint16_t v) {
        h += static_cast<char>(v & 0xFF);
        h += static_cast<char>(v >> 8);
    };
    h += "RIFF";
    u32(36 + data);
    h += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(2);
    u32(rate);
    u32(rate * 4);
    u16(4);
    u16(16);
    h += "data";
    u32(data);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(h.data(), static_cast<std::streamsize>(h.size()));
    out.write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(data));
}

// The words after the "data" chunk's header (a plain 44-byte header).
std::vector<int16_t> readWave(const std::string& path) {
    const std::string bytes = readText(path);
    std::vector<int16_t> words;
    if (bytes.size() < 44) return words;
    words.resize((bytes.size() - 44) / 2);
    std::memcpy(words.data(), bytes.data() + 44, words.size() * 2);
    return words;
}

std::vector<float> parametersOf(AEffect* e) {
    std::vector<float> values(static_cast<size_t>(e->numParams));
    for (int32_t i = 0; i < e->numParams; ++i) values[static_cast<size_t>(i)] = e->getParameter(e, i);
    return values;
}

class VstSettings : public ::testing::Test {
protected:
    void SetUp() override {
        script().version = 2400;
        script().answerNothing = false;
        ASSERT_TRUE(home.ok());
        ::setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
    }
    std::string folder() const { return home / "brevant"; }
    // vst_brevant_64.so's, or vst_brevant.so's in a 32-bit build.
    std::string productIni() const {
        return folder() + (sizeof(void*) == 8 ? "/vst_brevant_64.ini" : "/vst_brevant.ini");
    }
    std::string testingIni() const { return folder() + "/vst_brevant_testing.ini"; }
    std::string lastMessage(PluginLibrary& lib) {
        auto get = lib.symbol<void (*)(char*, int)>("brevant_vst_testing_last_message");
        if (get == nullptr) return "<no hook>";
        char text[1024] = {};
        get(text, sizeof text);
        return text;
    }
    TempDir home{"vst-settings"};
};

TEST_F(VstSettings, AFirstStartWritesTheStartUpPresetAndTheNextStartKeepsIt) {
    PluginLibrary lib(VST_PLUGIN_PATH);
    ASSERT_TRUE(lib.loaded()) << lib.error();
    AEffect* e = lib.create();
    ASSERT_NE(e, nullptr);
    const std::vector<float> first = parametersOf(e);
    dispatch(e, vst::effClose);
    const FileState written = stateOf(productIni());
    ASSERT_FALSE(written.bytes.empty()) << productIni();
    const Ini ini = readIni(written.bytes);

    // The console program's start-up settings are the start-up preset's;
    // the plug-in's file holds every one of them, and its first start turns
    // two processors off and lowers the final limiter's pre-amp.
    TempDir console("vst-settings-console");
    // The console program's start-up settings in the same folder (which holds
    // none of its files).
    ASSERT_TRUE(runConsole(console.path(), {"-x", console / "start.ini"}));
    const Ini preset = readIni(readText(console / "start.ini"));
    ASSERT_GT(preset.size(), 20u);
    const std::map<std::pair<std::string, std::string>, std::string> firstStart = {
        {{"[Declipper]", "Enabled"}, "0"},
        {{"[Ravodud Urudezor 2]", "Enabled"}, "0"},
        {{"[Final Limiter]", "Pre-amp"}, "0.8"},
    };
    size_t compared = 0;
    for (const auto& [section, keys] : preset)
        for (const auto& [key, values] : keys) {
            const auto s = ini.find(section);
            ASSERT_NE(s, ini.end()) << section;
            const auto k = s->second.find(key);
            ASSERT_NE(k, s->second.end()) << section << " " << key;
            const auto own = firstStart.find({section, key});
            if (own != firstStart.end()) {
                EXPECT_EQ(std::strtof(k->second[0].c_str(), nullptr),
                          std::strtof(own->second.c_str(), nullptr))
                    << section << " " << key;
                continue;
            }
            EXPECT_EQ(k->second, values) << section << " " << key;
            ++compared;
        }
    EXPECT_GT(compared, 1000u);
    for (const auto& [where, value] : firstStart)
        EXPECT_EQ(std::strtof(valueOf(ini, where.first, where.second).c_str(), nullptr),
                  std::strtof(value.c_str(), nullptr))
            << where.first << " " << where.second;

    // A start with the file: the same values, and a stop without a change
    // writes nothing.
    AEffect* again = lib.create();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(parametersOf(again), first);
    dispatch(again, vst::effClose);
    EXPECT_TRUE(stateOf(productIni()) == written);
}

TEST_F(VstSettings, EveryCloseAfterAChangeSavesAndOnlyThen) {
    PluginLibrary lib(VST_PLUGIN_PATH);
    ASSERT_TRUE(lib.loaded()) << lib.error();
    AEffect* e = lib.create();
    ASSERT_NE(e, nullptr);
    prepare(e, kRate, 512);
    const Stereo in = testSignal(4096, kRate);
    (void)runBlocks(e, in, {512});
    // The first start's settings at the first close.
    dispatch(e, vst::effEditOpen);
    dispatch(e, vst::effEditClose);
    const FileState initial = stateOf(productIni());
    ASSERT_FALSE(initial.bytes.empty());
    dispatch(e, vst::effEditClose);
    EXPECT_TRUE(stateOf(productIni()) == initial) << "a close without a change saved";

    // A write while blocks run reaches the engine after the next block
    // (the control thread's store); the close saves it.
    e->setParameter(e, kOutputLevel, 0.004f);
    (void)runBlocks(e, in, {512});
    const float level = e->getParameter(e, kOutputLevel);
    dispatch(e, vst::effEditOpen);
    dispatch(e, vst::effEditClose);
    const FileState second = stateOf(productIni());
    EXPECT_FALSE(second == initial);
    const std::string savedLevel = keyValue(readIni(second.bytes), "Plug-in output level");
    EXPECT_NE(savedLevel, keyValue(readIni(initial.bytes), "Plug-in output level"));

    e->setParameter(e, kOutputLevel, 0.007f);
    e->setParameter(e, kDeclipper, 1.0f);
    (void)runBlocks(e, in, {512});
    const float lastLevel = e->getParameter(e, kOutputLevel);
    ASSERT_NE(lastLevel, level);
    dispatch(e, vst::effEditClose);
    const FileState third = stateOf(productIni());
    EXPECT_FALSE(third == second);
    // Queued (blocks run) and taken by the stop.
    e->setParameter(e, kOutputLevel, 0.002f);
    dispatch(e, vst::effClose);
    const FileState last = stateOf(productIni());
    EXPECT_FALSE(last == third) << "the stop did not save the change after the last close";

    AEffect* again = lib.create();
    ASSERT_NE(again, nullptr);
    EXPECT_FLOAT_EQ(again->getParameter(again, kOutputLevel), 0.002f);
    EXPECT_EQ(again->getParameter(again, kDeclipper), 1.0f);
    dispatch(again, vst::effClose);
    EXPECT_TRUE(stateOf(productIni()) == last);
}

TEST_F(VstSettings, AFailedSaveKeepsTheOldFileAndIsTheLastMessage) {
    PluginLibrary lib(VST_TESTING_PATH);
    ASSERT_TRUE(lib.loaded()) << lib.error();
    AEffect* e = lib.create();
    ASSERT_NE(e, nullptr);
    dispatch(e, vst::effClose);
    const FileState old = stateOf(testingIni());
    ASSERT_FALSE(old.bytes.empty()) << testingIni();

    e = lib.create();
    ASSERT_NE(e, nullptr);
    e->setParameter(e, kOutputLevel, 0.003f);
    // A folder nobody may write to; where the process may write anyway (as
    // root), the save's new file is blocked by a folder of its name.
    ASSERT_EQ(::chmod(folder().c_str(), 0555), 0);
    const bool writable = ::access(folder().c_str(), W_OK) == 0;
    if (writable) {
        ASSERT_EQ(::mkdir((testingIni() + ".NEW").c_str(), 0700), 0);
    }
    dispatch(e, vst::effEditClose);
    const std::string message = lastMessage(lib);
    EXPECT_TRUE(stateOf(testingIni()) == old);
    EXPECT_NE(message.find("not saved"), std::string::npos) << message;
    EXPECT_NE(message.find(testingIni()), std::string::npos) << message;
    // Writable again: the stop saves what the failed close could not.
    ASSERT_EQ(::chmod(folder().c_str(), 0700), 0);
    if (writable) {
        ASSERT_EQ(::rmdir((testingIni() + ".NEW").c_str()), 0);
    }
    dispatch(e, vst::effClose);
    EXPECT_FALSE(stateOf(testingIni()) == old);
}

TEST_F(VstSettings, AnUnusableFileIsNamedAndNotWrittenOverUntilAChange) {
    struct Case {
        const char* name;
        int kind;  // 0 folder, 1 pipe, 2 file with `text`
        std::string text;
    };
    std::string junk(4096, '\0');
    for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<char>((i * 7919u + 13u) % 256u);
    const Case cases[] = {
        {"a folder", 0, ""},
        {"a pipe", 1, ""},
        {"empty", 2, ""},
        {"binary junk", 2, junk},
        {"10 MB of one line", 2, std::string(10u << 20, 'x')},
    };
    PluginLibrary lib(VST_TESTING_PATH);
    ASSERT_TRUE(lib.loaded()) << lib.error();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder());
        ASSERT_EQ(::mkdir(folder().c_str(), 0700), 0);
        const std::string ini = testingIni();
        if (c.kind == 0) {
            ASSERT_EQ(::mkdir(ini.c_str(), 0700), 0);
        }
        if (c.kind == 1) {
            ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0);
        }
        if (c.kind == 2) writeText(ini, c.text);
        const FileState before = stateOf(ini);
        AEffect* e = lib.create();
        ASSERT_NE(e, nullptr);
        const std::string message = lastMessage(lib);
        EXPECT_NE(message.find(ini), std::string::npos) << message;
        // The start-up preset's values.
        EXPECT_EQ(e->getParameter(e, kDeclipper), 0.0f);
        dispatch(e, vst::effEditClose);
        dispatch(e, vst::effClose);
        struct stat st {};
        ASSERT_EQ(::lstat(ini.c_str(), &st), 0);
        if (c.kind == 0) {
            EXPECT_TRUE(S_ISDIR(st.st_mode));
        }
        if (c.kind == 1) {
            EXPECT_TRUE(S_ISFIFO(st.st_mode));
        }
        if (c.kind == 2) {
            EXPECT_TRUE(stateOf(ini) == before);
        }
        if (c.kind != 2) continue;
        // A change is saved over it.
        e = lib.create();
        ASSERT_NE(e, nullptr);
        e->setParameter(e, kDeclipper, 1.0f);
        dispatch(e, vst::effClose);
        EXPECT_EQ(valueOf(readIni(readText(ini)), "[Declipper]", "Enabled"), "1");
    }
}

TEST_F(VstSettings, ThePluginOnItsSettingsFileNullsAgainstTheConsoleOnTheSame) {
    PluginLibrary lib(VST_PLUGIN_PATH);
    ASSERT_TRUE(lib.loaded()) << lib.error();
    AEffect* e = lib.create();
    ASSERT_NE(e, nullptr);
    dispatch(e, vst::effClose);
    ASSERT_FALSE(readText(productIni()).empty());

    constexpr uint32_t kWaveRate = 44100;
    const Stereo signal = testSignal(static_cast<int>(kWaveRate) * 2, static_cast<float>(kWaveRate));
    const size_t frames = signal.left.size();
    std::vector<int16_t> words(2 * frames);
    for (size_t k = 0; k < frames; ++k) {
        words[2 * k] = static_cast<int16_t>(std::lrint(signal.left[k] * 32767.0f));
        words[2 * k + 1] = static_cast<int16_t>(std::lrint(signal.right[k] * 32767.0f));
    }
    TempDir console("vst-settings-null");
    writeWave(console / "in.wav", words, kWaveRate);
    ASSERT_TRUE(runConsole(console.path(), {console / "in.wav", console / "out.wav", "-s", productIni()}));
    const std::vector<int16_t> reference = readWave(console / "out.wav");
    ASSERT_EQ(reference.size(), words.size());

    // The plug-in on the same file and input, after the console's lead-in:
    // 32768 frames of silence and one more once the phase equaliser's delay
    // is set; silence after the input for the delay.
    e = lib.create();
    ASSERT_NE(e, nullptr);
    prepare(e, static_cast<float>(kWaveRate), 512);
    const int32_t reported = initialDelayOf(e);
    const size_t lead = 32769, room = static_cast<size_t>(reported) + 8192;
    Stereo in;
    in.left.assign(lead + frames + room, 0.0f);
    in.right.assign(in.left.size(), 0.0f);
    for (size_t k = 0; k < frames; ++k) {
        in.left[lead + k] = words[2 * k] / 32768.0f;
        in.right[lead + k] = words[2 * k + 1] / 32768.0f;
    }
    const Stereo out = runBlocks(e, in, {512});
    // Told once the blocks ran: the phase equaliser's delay is known then.
    const int32_t told = initialDelayOf(e);
    dispatch(e, vst::effClose);
    // The console drops the engine's delay as it measures it.
    size_t shift = 0;
    double least = 1e300;
    for (size_t s = 0; s < room; ++s) {
        double sum = 0.0;
        for (size_t k = 0; k < frames; k += 97) {
            const double d = out.left[lead + k + s] * 32768.0 - reference[2 * k];
            sum += d * d;
        }
        if (sum < least) {
            least = sum;
            shift = s;
        }
    }
    // Within the console's dither (0.95 LSB peak to peak) and rounding; with
    // its dither sequence (the fixed seed, one step per word), word for word.
    uint32_t dither = 0x00D1CE5Eu;
    double largest = 0.0;
    size_t equal = 0;
    for (size_t k = 0; k < frames; ++k)
        for (int c = 0; c < 2; ++c) {
            const float v = (c == 0 ? out.left : out.right)[lead + k + shift] * 32768.0f;
            largest = std::max(largest, std::fabs(static_cast<double>(v) - reference[2 * k + c]));
            dither = dither * 1664525u + 1013904223u;
            const double d = 0.95 * (static_cast<double>(dither >> 16) / 65536.0 - 0.5);
            const float sum = std::clamp(static_cast<float>(static_cast<double>(v) + d), -32768.0f, 32767.0f);
            equal += static_cast<int16_t>(std::nearbyint(sum)) == reference[2 * k + c];
        }
    std::printf(
        "output delay %zu frames (reported %d before the blocks, %d after); largest difference %.3f LSB; %zu "
        "of "
        "%zu words equal\n",
        shift, reported, told, largest, equal, words.size());
    // The host aligns the output by what it was told.
    EXPECT_EQ(static_cast<size_t>(told), shift);
    EXPECT_LE(largest, 0.975);
    EXPECT_EQ(equal, words.size());
}

}  // namespace
}  // namespace brevant::vst_test
