// The audio run of the console program: reads the input (RIFF/WAVE or raw
// PCM, file or standard input), feeds every word to the engine's per-sample
// entry, drops the engine's delay so that output sample n lines up with
// input sample n, dithers back to 16 bits and writes the output in the
// input's format.  In R128 mode it runs the stream several times through a
// temporary file, measuring each pass, until the loudness is on target.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/host/host_interface.h"
#include "hosts/console/command_line.h"

namespace brevant::console {

// At most this many passes in R128 mode (the first and the measuring
// passes; the final pass comes after them).
inline constexpr int kMaxR128Passes = 8;
// Frames of silence fed before the input, until the engine's delay is known.
inline constexpr int kPrimeFrames = 32768;

// Whether two names of the command line stand for one regular file; names
// of files not written yet, whether they are one path.  A name "-" stands
// for the stream `aStream` or `bStream` (-1: always a name).  `pipesToo`:
// one pipe or socket counts as well (an export into the audio stream).
bool sameFile(const std::string& a, int aStream, const std::string& b, int bStream, bool pipesToo = false);

// Opens `name` to write a new file: a name of one of the process's
// descriptors (/dev/stdout, /dev/fd/N) through that descriptor, as "-" is
// (`throughDescriptor` set): opened by name it would cut what a shell's
// appending redirect holds.  nullptr when it cannot be opened.
FILE* openForWriting(const std::string& name, bool& throughDescriptor);

// Whether `f` is a regular file that can be written at any position (not
// in append mode, where every write lands at the end).
bool writableAtAnyPosition(FILE* f);

// Returns the exit code: 0 done, 1 input, temporary-file or measurement
// failure, 2 output failure.  `primedFrames`, when given, takes the frames
// of silence the last pass through the engine fed before the input.
int runAudio(const CommandLine& line, HostInterface& host, int64_t* primedFrames = nullptr);

}  // namespace brevant::console
