// The console program's fixed texts.  Every console text goes to standard
// error (standard output carries the audio), unbuffered.
#pragma once

namespace brevant::console {

void say(const char* text);
void sayf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// `count` backspaces, spaces, ... (the erasure of a transient message).
void repeat(char c, int count);

void printBanner();
void printShortUsage(const char* program);
void printUsage(const char* program);

}  // namespace brevant::console
