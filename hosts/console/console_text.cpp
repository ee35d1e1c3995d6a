#include "hosts/console/console_text.h"

#include <cstdarg>
#include <cstdio>

namespace brevant::console {

void say(const char* text) {
    std::fputs(text, stderr);
}

void sayf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

void repeat(char c, int count) {
    for (int i = 0; i < count; ++i) std::fputc(c, stderr);
}

void printBanner() {
    say("VELMOR BREVANT 1.0 CONSOLE APPLICATION - broadcast audio processing for files and pipes\n");
}

void printShortUsage(const char* program) {
    say("Usage:\n");
    sayf("  %s [-h|--help] [-q|--quiet] [-v|--verbose] [-V|--VERBOSE]\n", program);
    say("      <infile> <outfile> [-s|--bvp <bvpfile>]\n");
    say("  - infile must be a 16 bit uncompressed stereo .WAV or PCM file\n");
    say("  - outfile will get the same format as infile\n");
    sayf("Use %s -h or %s --help for detailed information.\n", program, program);
}

void printUsage(const char* program) {
    say("Usage:\n");
    sayf("  %s [-h|--help] [-q|--quiet] [-v|--verbose] [-V|--VERBOSE]\n", program);
    say("      <infile> <outfile> [-s|--bvp <bvpfile>] [-p|--preset <category>/<name>\n");
    say("      [-x|--export <bvpfile>] [-X|--EXPORT <bvpfile>]\n");
    say("\n");
    say("  -h or --help:            Displays this help text.\n");
    say("  -q or --quiet or --silent: No output displayed unless an error occurs.\n");
    say("  -v or --verbose:         Summary of processing parameters is displayed.\n");
    say("  -V or --VERBOSE:         Full list of processing parameters is displayed.\n");
    say("  <infile> must be a 16 bit uncompressed stereo .WAV or PCM file.\n");
    say("  <outfile> will get the same format as infile.\n");
    say("  <infile> and <outfile> can be - for piped input/output.\n");
    say("  <infile> and <outfile> must be smaller than 2GB.Use pipes for larger files:\n");
    say("    brevant - - <input_file.wav >output_file.wav\n");
    say("  -s or --bvp <bvpfile>: If this is specified, the data from <bvpfile> is\n");
    say("    read, otherwise default settings are used.\n");
    say("  -r or --samplerate <srate>: Override default sample rate (44100).\n");
    say("  -1 or --r128: Perform R128 normalization. Needs multiple passes and writes\n");
    say("    intermediate data to a temporary file.\n");
    say("  --r128-target <-db>: Target R128 normalization level in LUFS (default: 23)\n");
    say("  --r128-true-peak <-db>: Target R128 True Peak level (default: 1 dB)\n");
    say("  --r128-precision <db>: Target R128 level precision (default: 0.1 dB)\n");
    say("  -x or --export <bvpfile>: Write an BVP file with the current settings.\n");
    say("  -X or --EXPORT <bvpfile>: Write an BVP file including config settings.\n");
    say("  -p or --preset <category>/<name>: If this is specified, the specified preset\n");
    say("    is loaded. <category> and <name> may be abbreviated, as long as the name is\n");
    say("    unambiguous. Use -p without category or preset name (or /) for a list of\n");
    say("    categories, and -p <category> for a list of presets within that category.\n");
    say("\n");
    say("Options can be used in random order.\n");
    say("\n");
    say("Examples:\n");
    say("  Normal usage:\n");
    say("    brevant infile.wav outfile.wav -s settings.bvp\n");
    say("  Piping, here using LAME to decode from and encode to MP3 format:\n");
    say("    lame --decode in.mp3 - | brevant - - -s settings.bvp | lame - out.mp3\n");
    say("\n");
    say("More about Velmor Brevant on the product's web site.\n");
}

}  // namespace brevant::console
