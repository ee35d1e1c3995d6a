/*
 * Walks the argument words once, left to right, and fills the caller's CommandLine in place. An
 * option sets its fields and may take the next word as its value; other words become the input
 * name, then the output name. The first word found wrong ends the reading with an exit code. Too
 * few file names are not noticed here: the caller checks that and can end through
 * missingFileNames.
 */
#include "hosts/console/command_line.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "hosts/console/console_text.h"
#include "hosts/console/preset_option.h"
#include "hosts/console/wave_header.h"

namespace brevant::console {

namespace {

constexpr UsageTexts kConsoleUsage{printShortUsage, printUsage};

// Hands back the exit code so that an error branch can end with `return stop(...)`. The usage
// comes last, so the error text has to be written before the call.
int stop(const char* program, const UsageTexts& usage = kConsoleUsage) {
    usage.brief(program);
    return 1;
}

void errorHead() {
    printBanner();
    say("\n");
}

// Compares whole words with letter case, which keeps -x apart from -X and -v from -V. Alternatives
// left null are skipped before strcmp sees them.
bool is(const char* word, const char* a, const char* b = nullptr, const char* c = nullptr) {
    return std::strcmp(word, a) == 0 || (b && std::strcmp(word, b) == 0) || (c && std::strcmp(word, c) == 0);
}

}  // namespace

int missingFileNames(const char* program) {
    errorHead();
    say("Error: Missing file name(s)\n");
    say("Velmor Brevant needs an input and an output file name. Use - for stdin or stdout.\n");
    say("\n");
    return stop(program);
}

int readCommandLine(int argc, char** argv, CommandLine& line, const PresetMenu* presets,
                    const UsageTexts* usageTexts) {
    const char* program = argv[0] != nullptr ? argv[0] : "quendra";
    const UsageTexts& usage = usageTexts != nullptr ? *usageTexts : kConsoleUsage;
    for (int i = 1; i < argc; ++i) {
        const char* w = argv[i];
        // A lone "-" is a file name, and so is an empty word. w[1] is read only once w[0] is known
        // to be '-', so no read passes the terminator.
        if (w[0] != '-' || w[1] == '\0') {
            if (line.fileNames == 0) {
                line.input = w;
            } else if (line.fileNames == 1) {
                line.output = w;
            } else {
                errorHead();
                say("Error: Velmor Brevant takes only 2 file names as arguments.\n");
                sayf("Input file name:  %s\n", line.input.c_str());
                sayf("Output file name: %s\n", line.output.c_str());
                sayf("Don't know what to do with 3rd file name: %s\n", w);
                say("\n");
                return stop(program, usage);
            }
            ++line.fileNames;
            continue;
        }
        // The value of an option: the next word unless it begins with "-".
        const char* value = i + 1 < argc && argv[i + 1][0] != '-' ? argv[i + 1] : nullptr;
        auto missing = [&](const char* text) {
            errorHead();
            sayf(text, w);
            return stop(program, usage);
        };
        if (is(w, "-s", "--bvp")) {
            if (!value) return missing("Error: %s: Missing BVP file name\n\n");
            line.settingsGiven = true;
            line.settingsFile = value;
            // `value` was only a look ahead; a branch that uses it steps over it itself. After a
            // plain switch the word is still read as a file name: in "-v in.wav" it becomes the
            // input.
            ++i;
        } else if (is(w, "-x", "--export") || is(w, "-X", "--EXPORT")) {
            if (!value) return missing("Error: %s: Missing BVP output file name\n\n");
            line.exportGiven = true;
            line.exportFile = value;
            // Assigned both ways so that the last export option decides: "-X a -x b" writes b
            // without the configuration.
            line.exportConfiguration = is(w, "-X", "--EXPORT");
            ++i;
        } else if (is(w, "-r", "--samplerate")) {
            if (!value) return missing("Error: %s: Missing sample rate value\n\n");
            // An integer with trailing text ignored; beyond the int range
            // (where atoi would wrap) it counts as no number.
            errno = 0;
            const long number = std::strtol(value, nullptr, 10);
            const bool inRange = errno != ERANGE && number >= INT_MIN && number <= INT_MAX;
            const float rate = inRange ? static_cast<float>(number) : 0.0f;
            ++i;
            if (rate < static_cast<float>(kLowestSampleRate) ||
                rate > static_cast<float>(kHighestSampleRate)) {
                errorHead();
                sayf(
                    "Error: %s: Invalid sample rate value (%f).\n       Try values like 44100, 48000, "
                    "192000, ...\n\n",
                    w, static_cast<double>(rate));
                return stop(program, usage);
            }
            line.sampleRate = rate;
            line.rateGiven = true;
        } else if (is(w, "-1", "--r128")) {
            line.r128 = true;
        } else if (is(w, "--r128-target")) {
            if (!value)
                return missing(
                    "Error: %s: Missing R128 target level (did you put a '-' before it? Remove it!)\n\n");
            // The user gives the level without its minus sign: 23 is stored as -23.0f. Text that
            // is no number reads as 0 and fails the check below.
            line.r128Target = -static_cast<float>(std::atof(value));
            ++i;
            // The comparison is negated because NaN compares false with everything and so ends up
            // here too. Minus infinity would pass <= -1 and needs its own test. An input of 1 is
            // just accepted; 0.5 becomes -0.5 and is refused.
            if (!(line.r128Target <= -1.0f) ||
                std::isinf(line.r128Target)) {  // not a number, or out of range
                errorHead();
                sayf(
                    "Error: %s: Invalid R128 target value (%f).\n       Try values like 23 (leave out the "
                    "-!)\n\n",
                    w, static_cast<double>(line.r128Target));
                return stop(program, usage);
            }
        } else if (is(w, "--r128-true-peak")) {
            if (!value)
                return missing(
                    "Error: %s: Missing R128 True Peak level (did you put a '-' before it? Remove it!)\n\n");
            // Negated like the target, 1 becoming -1.0f, but without its bound: 0 is accepted, and
            // only NaN and infinities are refused.
            line.r128TruePeak = -static_cast<float>(std::atof(value));
            ++i;
            if (!std::isfinite(line.r128TruePeak)) {
                errorHead();
                sayf(
                    "Error: %s: Invalid R128 True Peak value (%f).\n       Try values like 1 (leave out the "
                    "-!)\n\n",
                    w, static_cast<double>(line.r128TruePeak));
                return stop(program, usage);
            }
        } else if (is(w, "--r128-precision")) {
            if (!value) return missing("Error: %s: Missing R128 precision level\n\n");
            line.r128Precision = static_cast<float>(std::atof(value));
            ++i;
            // No pass could ever land inside an empty or undefined window.
            if (!(line.r128Precision > 0.0f) || std::isinf(line.r128Precision)) {
                errorHead();
                sayf("Error: %s: Invalid R128 precision value (%f).\n       Try values like 0.1\n\n", w,
                     static_cast<double>(line.r128Precision));
                return stop(program, usage);
            }
        } else if (is(w, "-v", "--verbose")) {
            line.verbose = true;
        } else if (is(w, "-V", "--VERBOSE")) {
            line.verbose = true;
            line.fullVerbose = true;
        } else if (is(w, "-q", "--quiet", "--silent")) {
            line.quiet = true;
        } else if (is(w, "-h", "--help")) {
            // Ends the reading at once: "-h --bogus" returns 0, while "--bogus -h" has already
            // stopped with 1.
            printBanner();
            say("\n");
            usage.full(program);
            line.help = true;
            return 0;
        } else if (is(w, "-p", "--preset")) {
            if (presets == nullptr) {
                errorHead();
                sayf("Error: %s: Presets are not available in this version; use -s <bvpfile>\n\n", w);
                return 1;
            }
            const int code = readPresetOption(*presets, w, value, line.presetGroup, line.presetItem);
            // A negative code means go on, as with this function's own return; any other is the
            // exit code.
            if (code >= 0) return code;
            ++i;
        } else {
            errorHead();
            sayf("Error: Unknown option %s specified\n\n", w);
            return stop(program, usage);
        }
    }
    // Returned even when no file name was read: a line that only exports is valid, so the caller
    // weighs line.fileNames against line.exportGiven.
    return -1;
}

}  // namespace brevant::console
