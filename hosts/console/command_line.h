// The console program's command line: file names and options, read in
// order; option words are compared exactly.
#pragma once

#include <string>

namespace brevant {
class PresetMenu;
}

namespace brevant::console {

struct CommandLine {
    std::string input;
    std::string output;
    int fileNames = 0;
    bool settingsGiven = false;  // -s / --bvp
    std::string settingsFile;
    bool exportGiven = false;
    std::string exportFile;
    bool exportConfiguration = false;  // -X / --EXPORT
    bool rateGiven = false;            // -r / --samplerate
    float sampleRate = 44100.0f;
    bool r128 = false;
    float r128Target = -23.0f;   // stored negative
    float r128TruePeak = -1.0f;  // stored negative
    float r128Precision = 0.1f;
    bool verbose = false;
    bool fullVerbose = false;
    bool quiet = false;
    bool help = false;  // -h reached: banner and help written
    int presetGroup = -1;
    int presetItem = -1;
    bool presetSelected() const { return presetGroup >= 0 && presetItem >= 0; }
};

// The usage texts a program shows: after a command-line error and for -h.
struct UsageTexts {
    void (*brief)(const char* program);
    void (*full)(const char* program);
};

// Reads the words after the program name.  Returns -1 to go on, else the
// exit code (1 after a command-line error, 0 after -h), the texts written.
// -p chooses from `presets` (none: -p is an error).  `usage` (none: the
// console program's) is what the errors and -h show.
int readCommandLine(int argc, char** argv, CommandLine& line, const PresetMenu* presets = nullptr,
                    const UsageTexts* usage = nullptr);

// The missing-file-name stop (banner, texts, short usage); returns 1.
int missingFileNames(const char* program);

}  // namespace brevant::console
