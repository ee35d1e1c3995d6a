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

struct IniName {
    std::string name;  // file name, no folder
    bool namedAfterModule = false;
};

// The ini file of a module path: the program's own module names use
// "vst_brevant.ini"; "quendra" its own; any other file named after the
// module without its extension when the path has a "." (a file without
// one in a folder with a "." keeps its whole name); no name, a name of 260
// characters or more, or no "." in the path give "vst_brevant.ini".
IniName ini_name_for_module(const std::string& modulePath);

// The default RDS scripts.
extern const char kDefaultPsScript[];
extern const char kDefaultRadioTextScript[];

}  // namespace brevant
