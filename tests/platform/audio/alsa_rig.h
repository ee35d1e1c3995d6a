// A test's own ALSA configuration: HOME points at a fresh folder whose
// .asoundrc the test writes, and alsa-lib reads it again.
#pragma once

#include <alsa/asoundlib.h>
#include <stdlib.h>

#include <fstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace brevant::testing {

class AlsaRig {
public:
    explicit AlsaRig(const std::string& asoundrc) : dir_("brevant-alsa") {
        const char* home = ::getenv("HOME");
        if (home != nullptr) oldHome_ = home;
        hadHome_ = home != nullptr;
        std::ofstream(dir_ / ".asoundrc") << asoundrc;
        ::setenv("HOME", dir_.path().c_str(), 1);
        snd_config_update_free_global();
    }
    ~AlsaRig() {
        if (hadHome_)
            ::setenv("HOME", oldHome_.c_str(), 1);
        else
            ::unsetenv("HOME");
        snd_config_update_free_global();
    }
    AlsaRig(const AlsaRig&) = delete;
    AlsaRig& operator=(const AlsaRig&) = delete;

    std::string operator/(const std::string& name) const { return dir_ / name; }

private:
    TempDir dir_;
    std::string oldHome_;
    bool hadHome_ = false;
};

}  // namespace brevant::testing
