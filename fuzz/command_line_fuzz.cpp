// The console's command line from outside: any words (the input split at
// zero bytes) must be read without a crash, with the factory preset menu
// for -p; what goes on is a complete reading within the options' ranges.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hosts/console/command_line.h"
#include "presets/preset_menu.h"

using namespace brevant;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static auto menu = std::make_unique<PresetMenu>(false);
    std::vector<std::string> words{"quendra"};
    std::string word;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word += static_cast<char>(data[i]);
        }
    }
    if (size > 0) words.push_back(word);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    console::CommandLine line;
    const int code = console::readCommandLine(static_cast<int>(words.size()), argv.data(), line, menu.get());
    if (code != -1 && code != 0 && code != 1) __builtin_trap();
    if (code == 0 && !line.help) __builtin_trap();
    if (code != -1) return 0;
    if (line.fileNames < 0 || line.fileNames > 2) __builtin_trap();
    if (!(line.sampleRate >= 200.0f) || !std::isfinite(line.sampleRate)) __builtin_trap();
    if (!(line.r128Target <= -1.0f) || !std::isfinite(line.r128Target)) __builtin_trap();
    if (!std::isfinite(line.r128TruePeak)) __builtin_trap();
    if (!(line.r128Precision > 0.0f) || !std::isfinite(line.r128Precision)) __builtin_trap();
    if ((line.presetGroup >= 0) != (line.presetItem >= 0)) __builtin_trap();
    return 0;
}
