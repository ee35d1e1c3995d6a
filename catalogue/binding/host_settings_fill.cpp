#include "catalogue/binding/host_settings_fill.h"

#include "core/host/host_settings_source.h"

namespace brevant {

void overlayConfigurationValues(const ConfigurationValues& v, HostSettings& out) {
    // 110 "Pre-emphasize" (FM Transmitter): the core byte it is copied to is
    // also the lossy output's switch (278), so the mirror is the FM value.
    out.fmPreemphasis = v.preEmphasize;
}

void fillHostSettings(CoreEngine& engine, HostSettings& out) {
    gatherHostSettings(engine.core(), out);
    overlayConfigurationValues(engine.configurationValues(), out);
}

}  // namespace brevant
