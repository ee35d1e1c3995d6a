/*
 * Converts the program's Windows-1252 texts for the terminal and writes them to standard error.
 * One flag, utf8Terminal, decides the form: shownText reads it at each call, and say, sayf and the
 * callback behind ConvertedStandardError get their bytes from shownText. The say functions write
 * to textStream, which stays the original stream while stderr is replaced, so a text is not
 * converted twice. The flag is set from the environment's locale during static initialisation and
 * can be changed later without a lock.
 */
#include "hosts/console/console_text.h"

#include <langinfo.h>
#include <locale.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>

namespace brevant::console {

namespace {

// U+0080 .. U+009F of Windows-1252 (0 where it defines none).
constexpr char16_t kHighControls[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                        0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
constexpr char16_t kReplacement = 0xFFFD;

// Three bytes are the longest form needed, since a char16_t ends at 0xFFFF. Surrogate values are
// not checked: the callers pass values from the table, the replacement character or 0xA0 to 0xFF.
// The euro sign, 0x20AC, takes the last branch and gives E2 82 AC.
void appendUtf8(std::string& out, char16_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // 0xE9 gives C3 (0xC0 | 3) and A9 (0x80 | 0x29).
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Switches LC_CTYPE to the environment's locale just long enough to ask for its codeset. If that
// locale cannot be set, the answer stays false and texts go out as stored.
bool localeIsUtf8() {
    const char* current = ::setlocale(LC_CTYPE, nullptr);
    // Copied into a string because a later setlocale call may overwrite the storage the pointer
    // refers to.
    const std::string saved = current != nullptr ? current : "C";
    bool utf8 = false;
    if (::setlocale(LC_CTYPE, "") != nullptr) {
        const char* codeset = ::nl_langinfo(CODESET);
        utf8 =
            codeset != nullptr && (::strcasecmp(codeset, "UTF-8") == 0 || ::strcasecmp(codeset, "UTF8") == 0);
    }
    // Nothing else in the program reads bytes by the locale's rules.
    ::setlocale(LC_CTYPE, saved.c_str());
    return utf8;
}

// Decided as the program starts, before any thread could read by the
// locale while it is changed and back.
bool utf8Terminal = localeIsUtf8();

// Standard error as it was before a ConvertedStandardError took its place.
std::FILE* unconverted = nullptr;

// The real standard error, whether or not a ConvertedStandardError is in place.
std::FILE* textStream() {
    return unconverted != nullptr ? unconverted : stderr;
}

// The write callback of the converting stream. It uses write() on the descriptor, so it never
// comes back through stdio's stderr. Windows-1252 maps each byte by itself, so a text split over
// several calls converts the same as in one piece.
ssize_t writeConverted(void*, const char* bytes, size_t size) {
    const std::string out = shownText(std::string_view(bytes, size));
    for (size_t done = 0; done < out.size();) {
        const ssize_t n = ::write(STDERR_FILENO, out.data() + done, out.size() - done);
        // An interrupted call wrote nothing, so it is repeated from the same place; a partial
        // write moves `done` on and the loop sends the rest.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        done += static_cast<size_t>(n);
    }
    // stdio wants the number of input bytes consumed, not the longer converted length: for the
    // single byte 0xE9 two bytes are written and 1 is returned.
    return static_cast<ssize_t>(size);
}

}  // namespace

std::string windows1252ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char b : bytes) {
        // Where char is signed, 0xE9 would be negative and pass the test for ASCII; as unsigned it
        // is 233.
        const auto u = static_cast<unsigned char>(b);
        if (u < 0x80) {
            out += b;
        } else if (u < 0xA0) {
            // 0x80 reads index 0 and gives 0x20AC; 0x81 reads index 1, finds 0 and becomes the
            // replacement character.
            const char16_t c = kHighControls[u - 0x80];
            appendUtf8(out, c != 0 ? c : kReplacement);
        } else {
            // From 0xA0 up, Windows-1252 bytes equal their Unicode code points, so no table is
            // needed.
            appendUtf8(out, u);
        }
    }
    return out;
}

// Walks from lead byte to lead byte; empty input is valid. The lead byte fixes how many bytes
// follow and, for four special leads, narrows the range of the second one, which rules out the
// forbidden forms without decoding the code point.
bool isValidUtf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    for (size_t i = 0; i < n;) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        size_t more = 0;
        unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
        if (b >= 0xC2 && b <= 0xDF) {
            more = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            more = 2;
            if (b == 0xE0) low = 0xA0;   // overlong
            if (b == 0xED) high = 0x9F;  // surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            more = 3;
            if (b == 0xF0) low = 0x90;   // overlong
            if (b == 0xF4) high = 0x8F;  // beyond U+10FFFF
        } else {
            // 0x80 to 0xBF are continuation bytes, 0xC0 and 0xC1 could start only overlong forms,
            // and 0xF5 and up lie beyond Unicode.
            return false;
        }
        // n - i counts the lead byte too, so a three-byte form (more = 2) with two bytes left is
        // cut short. This check must come before the reads of p[i + 1] and beyond.
        if (n - i <= more) return false;
        if (p[i + 1] < low || p[i + 1] > high) return false;
        for (size_t k = 2; k <= more; ++k)
            if (p[i + k] < 0x80 || p[i + k] > 0xBF) return false;
        i += more + 1;
    }
    return true;
}

bool terminalIsUtf8() {
    return utf8Terminal;
}

// A ConvertedStandardError already in place keeps its stream, but its conversion follows the new
// value.
void setTerminalUtf8(bool utf8) {
    utf8Terminal = utf8;
}

std::string shownText(std::string_view text) {
    return terminalIsUtf8() ? windows1252ToUtf8(text) : std::string(text);
}

// The validity test catches words in another encoding: a lone byte 0xE9 is not UTF-8, so it is
// read as Windows-1252 and becomes C3 A9.
std::string typedAsUtf8(std::string_view word) {
    return terminalIsUtf8() && isValidUtf8(word) ? std::string(word) : windows1252ToUtf8(word);
}

std::string shownTyped(std::string_view word) {
    return terminalIsUtf8() ? typedAsUtf8(word) : std::string(word);
}

// The text is not a format, so a percent sign in it goes out as it is.
void say(const char* text) {
    const std::string shown = shownText(text);
    std::fwrite(shown.data(), 1, shown.size(), textStream());
}

// Converting the format before use is harmless to its directives: they are ASCII, which the
// conversion leaves alone, so they still match the arguments.
void sayf(const char* format, ...) {
    const std::string shown = shownText(format);
    va_list args;
    va_start(args, format);
    std::vfprintf(textStream(), shown.c_str(), args);
    va_end(args);
}

void sayVerbatim(const char* text) {
    std::fputs(text, textStream());
}

// A count of zero or less writes nothing.
void repeat(char c, int count) {
    for (int i = 0; i < count; ++i) std::fputc(c, textStream());
}

// Does nothing when no conversion is needed or another instance is already active; converting_
// then stays null, which tells the destructor to leave stderr alone.
ConvertedStandardError::ConvertedStandardError() {
    if (!terminalIsUtf8() || unconverted != nullptr) return;
    converting_ =
        ::fopencookie(nullptr, "w", cookie_io_functions_t{nullptr, writeConverted, nullptr, nullptr});
    if (converting_ == nullptr) return;
    // Unbuffered, so that converted output keeps its order with what the say functions write
    // directly.
    std::setvbuf(converting_, nullptr, _IONBF, 0);
    std::fflush(stderr);
    saved_ = stderr;
    // Set before stderr is replaced, so textStream does not hand out the converting stream.
    unconverted = saved_;
    stderr = converting_;
}

// stderr is restored before the converting stream is closed, so that it does not point to a closed
// stream.
ConvertedStandardError::~ConvertedStandardError() {
    if (converting_ == nullptr) return;
    std::fflush(converting_);
    stderr = saved_;
    unconverted = nullptr;
    std::fclose(converting_);
}

void printBanner() {
    say("VELMOR BREVANT 1.0 CONSOLE APPLICATION - broadcast audio processing for files and pipes\n");
}

// The program name goes in as an argument and so keeps the bytes it was given in.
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
