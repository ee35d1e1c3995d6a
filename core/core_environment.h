// What a core reads of its environment: the CPU switches, the ini file
// names and the default RDS texts.
#pragma once

#include <string>

namespace brevant {

struct CpuSwitches {
    bool moreThanOne = false;
    bool moreThanTwo = false;
    bool refreshAuto = true;
};

// From $NUMBER_OF_PROCESSORS compared as text: missing or "1" is one CPU,
// "2" two, anything else more ("01" included).
CpuSwitches cpu_switches_from_environment();

// The default RDS scripts.
extern const char kDefaultPsScript[];
extern const char kDefaultRadioTextScript[];

}  // namespace brevant
