#include "engine/settings/agc_settings.h"

namespace brevant {

void AgcMultibandSettings::init() {
    sideChainStore_.init();
    sideChain = &sideChainStore_;
}

}  // namespace brevant
