// Per-process environment: CPU count, the user's folders and the module's
// ini file name.  Values are read from the environment on each call.
#pragma once

#include <cstdio>
#include <string>

namespace brevant {

// $NUMBER_OF_PROCESSORS when set to a positive whole number, else the
// hardware thread count (at least 1).
int cpu_count();

// $USERPROFILE when set and not empty, else $HOME (may be empty).
std::string profile_folder();

// ${XDG_CONFIG_HOME:-$HOME/.config}/brevant: ini and settings files.
std::string config_folder();

// ${XDG_STATE_HOME:-$HOME/.local/state}/brevant: logs and reports.
std::string state_folder();

// ${XDG_DATA_HOME:-$HOME/.local/share}/brevant: data read, never written
// (web pages in html/, their images in images/, skins).
std::string data_folder();

// Creates `path` and missing parents with mode 0700; true when it exists as a
// directory afterwards.
bool make_private_folder(const std::string& path);

// Holds each of descriptors 0-2 the caller left closed on a path-only
// descriptor of the root folder: a file the program opens never lands on a
// standard stream's number and receives what is meant for it, using the
// stream still fails as a closed one does, and so does opening it by name
// (/dev/stdout, /dev/stdin: a folder).
void hold_closed_standard_descriptors();

// `path` opened for reading ("rb") when it is a regular file, or with
// `blockDevices` also a block device; null for anything else, without
// waiting for a FIFO's writer or reading a device.  errno is ENOENT only
// when nothing is at the path.
FILE* open_regular_file(const std::string& path, bool blockDevices = false);

// Appends the rest of `f` to `out` and closes it; false on a read error
// (what was read then is not the whole file).
bool read_to_end_and_close(FILE* f, std::string& out);

// Full path of the file holding this process's engine code (the plug-in
// library or the program); empty when it cannot be found.
std::string module_path();

struct IniFileName {
    std::string name;               // file name, no folder
    bool namedAfterModule = false;  // false: the shared default file
};

// The ini file of a module path: the program's own module names use
// "vst_brevant.ini"; "quendra" its own; any other file is named after the
// module without its extension when the path has a "." (a file without one
// in a folder with a "." keeps its whole name); no name, a path of 260
// characters or more, or no "." in the path give "vst_brevant.ini".
IniFileName ini_file_for_module(const std::string& modulePath);
inline std::string ini_file_name(const std::string& modulePath) {
    return ini_file_for_module(modulePath).name;
}

// The default ini file name, "vst_brevant.ini".
const char* default_ini_file_name();

}  // namespace brevant
