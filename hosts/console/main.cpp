// quendra: the console program.
#include "hosts/console/console_main.h"
#include "platform/fft/fft.h"

int main(int argc, char** argv) {
    // A file run has no deadline: each transform length is planned when a
    // stage first needs it, and one that never runs costs nothing.
    brevant::plan_fft_orders_on_first_use(brevant::kFftMinOrder);
    return brevant::console::consoleMain(argc, argv);
}
