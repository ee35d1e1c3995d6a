// quendra: the console program.
#include "hosts/console/console_main.h"

int main(int argc, char** argv) {
    return brevant::console::consoleMain(argc, argv);
}
