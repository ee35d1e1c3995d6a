// Every test program of the plug-in keeps its settings files in a folder of
// its own: instances save at their stop, and no test may read what another
// process (or the user) saved.
#include <stdlib.h>

#include "tests/support/temp_dir.h"

namespace {

struct PrivateConfig {
    PrivateConfig() {
        if (folder.ok()) ::setenv("XDG_CONFIG_HOME", folder.path().c_str(), 1);
    }
    brevant::testing::TempDir folder{"brevant-vst-config"};
};

const PrivateConfig privateConfig;

}  // namespace
