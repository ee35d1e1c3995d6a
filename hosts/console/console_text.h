// The console program's fixed texts.  Every console text goes to standard
// error (standard output carries the audio), unbuffered.
//
// The system's own texts (fixed texts, preset names, settings values) are
// Windows-1252.  On a terminal whose locale (LC_CTYPE from the environment)
// is UTF-8 they go out as UTF-8; in any other locale as they are stored.
// Names the user typed (files, option words) go out as typed.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace brevant::console {

// Windows-1252 bytes as UTF-8; the five bytes Windows-1252 leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) become U+FFFD.
std::string windows1252ToUtf8(std::string_view bytes);
// True when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or
// code points beyond U+10FFFF).
bool isValidUtf8(std::string_view bytes);

// Whether texts go out as UTF-8: the environment's locale as the program
// starts decides, unless set since.
bool terminalIsUtf8();
void setTerminalUtf8(bool utf8);
// A text of the system's own as the terminal shows it.
std::string shownText(std::string_view text);
// A word the user typed, in UTF-8 to match against windows1252ToUtf8 of the
// system's texts: as it is where the terminal is UTF-8 and so is the word,
// else read as Windows-1252.
std::string typedAsUtf8(std::string_view word);
// The word as shown back: typedAsUtf8 on a UTF-8 terminal, else its bytes.
std::string shownTyped(std::string_view word);

// The system's text, converted for the terminal.
void say(const char* text);
// The format is the system's text, converted for the terminal; the
// arguments go out as given (pass the system's texts through shownText).
void sayf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A text already in the bytes it is to go out as.
void sayVerbatim(const char* text);
// `count` backspaces, spaces, ... (the erasure of a transient message).
void repeat(char c, int count);

// While one lives, what the process writes through `stderr` (the settings
// loader's listing) is converted as say() converts; the say functions write
// past it.
class ConvertedStandardError {
public:
    ConvertedStandardError();
    ~ConvertedStandardError();
    ConvertedStandardError(const ConvertedStandardError&) = delete;
    ConvertedStandardError& operator=(const ConvertedStandardError&) = delete;

private:
    std::FILE* saved_ = nullptr;       // what stderr was
    std::FILE* converting_ = nullptr;  // the stream in its place
};

void printBanner();
void printShortUsage(const char* program);
void printUsage(const char* program);

}  // namespace brevant::console
