// The web remote's file folders: pages in html/ of the data folder, images
// in images/ beside it (or the folder of key "Image folder" in section
// [Web] of the instance's ini file).  Names come from request paths and are
// never used as given: every segment is checked, and files open beneath
// the folder without following links, non-blocking, regular files only, so
// that a FIFO, a device or a folder holds no worker.  No URL decoding:
// "%2e%2e" is a name like any other.
#pragma once

#include <string>
#include <string_view>

namespace brevant {

inline constexpr char kWebIniSection[] = "Web";
inline constexpr char kWebIniImageFolderKey[] = "Image folder";

struct WebFolders {
    std::string pages;   // no trailing "/"; empty: no folder
    std::string images;  // the same
};

// html/ and images/ of data_folder().
WebFolders default_web_folders();

// The image folder of the ini file at `iniPath` ([Web] "Image folder"); a
// relative value lies in data_folder(); the default when the file or the
// key is missing or empty.
std::string read_web_image_folder(const std::string& iniPath);

// True when every "/"-separated segment of `name` is a plain name: not
// empty, ".", "..", no leading ".", no backslash, colon or byte below 32.
bool web_name_allowed(std::string_view name);

// The content type of a page-folder name by its ending; null for an ending
// not served.
const char* web_content_type(std::string_view name);

// `name` (checked with web_name_allowed) opened for reading beneath
// `folder`, without following links; -1 when it is missing, not a regular
// file, or would leave the folder.
int open_web_file(const std::string& folder, std::string_view name);

}  // namespace brevant
