// The console program's entry: start-up, command line, settings, export,
// the audio run and the teardown.  Returns the exit code.
#pragma once

namespace brevant::console {

int consoleMain(int argc, char** argv);

}  // namespace brevant::console
