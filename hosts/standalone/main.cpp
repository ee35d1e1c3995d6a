// Brevant: the stand-alone program.  One application instance on the
// stand-alone steps, the playback thread and the watchdog loop; no display
// is needed.  Ends on SIGTERM or SIGINT with status 0.
#include "hosts/standalone/program.h"

int main(int argc, char** argv) {
    return brevant::runProgram(argc, argv);
}
