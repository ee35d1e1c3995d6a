// Test helpers for the console program: WAV files built in memory, and the
// quendra program run as a child process.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace brevant::testing {

// A fresh home folder under /tmp for one test, removed with everything in it.
struct TempHome {
    TempHome() {
        char name[] = "/tmp/quendra-home-XXXXXX";
        if (::mkdtemp(name) != nullptr) path = name;
    }
    ~TempHome() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;
    std::string path;
};

struct WavLayout {
    uint32_t rate = 44100;
    uint16_t channels = 2;
    uint16_t bits = 16;
    uint16_t formatTag = 1;
    // Extra chunks (id and body) before and after the "data" chunk.
    std::vector<std::pair<std::string, std::string>> before;
    std::vector<std::pair<std::string, std::string>> after;
};

// A RIFF/WAVE file of 16-bit words (interleaved) with the sizes right.
std::vector<uint8_t> makeWav(const std::vector<int16_t>& samples, const WavLayout& layout = {});
// Offset of the first audio byte (after the "data" header).
size_t dataOffset(const std::vector<uint8_t>& wav);

std::vector<uint8_t> readFile(const std::string& path);
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);
bool fileExists(const std::string& path);

struct RunResult {
    int exitCode = -1;         // -1: did not end normally (a signal)
    std::string err;           // standard error
    std::vector<uint8_t> out;  // standard output
};

// Runs quendra with `args` (program name added); standard input from
// `stdinFile` (empty: /dev/null); environment: HOME and XDG_CONFIG_HOME set
// to `home`, TMPDIR to `tmp` and LC_ALL to `locale` when given (else no
// locale variable: the "C" locale).
RunResult runQuendra(const std::vector<std::string>& args, const std::string& home,
                     const std::string& stdinFile = "", const std::string& tmp = "",
                     const std::string& locale = "");
// A shell command line with QUENDRA replaced by the program's path.
int runShell(const std::string& command, const std::string& home);

// Interleaved 16-bit samples of a WAV's data chunk.
std::vector<int16_t> audioOf(const std::vector<uint8_t>& wav);

// Amplitude of the `hz` component of `channel` (interleaved stereo at
// `rate`) over whole periods from `fromS` seconds to at most `toS`.
double toneAmplitude(const std::vector<int16_t>& x, int channel, int rate, double hz, double fromS,
                     double toS);

// One edit of an exported settings file: in `section` ("[Equalizer]"),
// every line whose key starts with `keyPrefix` gets `value`.
struct SettingsEdit {
    std::string section;
    std::string keyPrefix;
    std::string value;
};

// The settings file written by `quendra -X` (into `home`), as text.
std::string exportedSettings(const std::string& home);
// The same export from the reset state (run from a scratch home under
// `home`), not from the start-up preset.
std::string resetSettings(const std::string& home);
// `exported` with each line (its end kept) replaced by what `change` makes of
// it; `change` is handed the line's section ("[Equalizer]") too.
std::string mapSettingsLines(
    const std::string& exported,
    const std::function<std::string(const std::string& section, std::string line)>& change);
// `exported` with every "Enabled" switch off and the post amplifier at 1,
// then `edits` applied in order (an edit of "Enabled" turns its section on).  Lines end in CR LF as written.
std::string editSettings(const std::string& exported, const std::vector<SettingsEdit>& edits);
// `exported` with `edits` applied in order and nothing else changed.
std::string changeSettings(const std::string& exported, const std::vector<SettingsEdit>& edits);

// quendra -q with the settings `text` on `folder`/in.wav, the folder as its
// home: the samples it writes to `folder`/out.wav; none, and its messages on
// standard error, when the run fails.
std::vector<int16_t> runOnInput(const std::string& folder, const std::string& text);

}  // namespace brevant::testing
