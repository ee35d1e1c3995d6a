/*
 * Finds the web folders and opens files beneath them by names taken from requests.
 * default_web_folders and read_web_image_folder yield folder paths, where an empty path means that
 * nothing is served from there. open_web_file checks the name first, then lets openBeneath resolve
 * it from a folder descriptor, and finally tests what was really opened. The name check has to
 * come first, because the segment-wise way in openBeneath relies on it.
 */
#include "remote/web_files.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/env/environment.h"
#include "platform/env/ini_text.h"

namespace brevant {

namespace {

// O_NONBLOCK lets the open of a FIFO without a writer return at once, so that the fstat in
// open_web_file gets to reject it.
constexpr int kFileFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

bool endsWith(std::string_view s, std::string_view end) {
    return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The kernel's openat2 (5.6 and later) lacks: set once it answered ENOSYS.
std::atomic<bool> noOpenat2{false};

// Returns a descriptor the caller owns, or a negative value; `dir` stays the caller's to close.
int openBeneath(int dir, const std::string& name) {
    if (!noOpenat2.load(std::memory_order_relaxed)) {
        open_how how{};
        how.flags = kFileFlags;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        const long fd = ::syscall(SYS_openat2, dir, name.c_str(), &how, sizeof how);
        // Every error but ENOSYS is the final answer: a refused link must not get a second try by
        // the other way.
        if (fd >= 0 || errno != ENOSYS) return static_cast<int>(fd);
        // Relaxed order is enough: a thread that still reads false just makes one more failing
        // call.
        noOpenat2.store(true, std::memory_order_relaxed);
    }
    // Segment by segment, none followed when it is a link (the segments
    // were checked: no "..", none empty).
    int at = dir;
    size_t start = 0;
    for (;;) {
        const size_t slash = name.find('/', start);
        const std::string part =
            name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        const bool last = slash == std::string::npos;
        // For "a/b.png", "a" is opened as a mere path handle and "b.png" beneath it with the
        // reading flags. O_NOFOLLOW makes a link fail at either step.
        const int next = ::openat(
            at, part.c_str(), last ? kFileFlags | O_NOFOLLOW : O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // The previous folder handle is done with whether or not the open succeeded, so no return
        // below leaks one.
        if (at != dir) ::close(at);
        if (next < 0 || last) return next;
        at = next;
        start = slash + 1;
    }
}

}  // namespace

WebFolders default_web_folders() {
    const std::string data = data_folder();
    // Without this test an empty data folder would turn into "/html" and "/images" at the root.
    if (data.empty()) return {};
    return {data + "/html", data + "/images"};
}

std::string read_web_image_folder(const std::string& iniPath) {
    const std::string fallback = default_web_folders().images;
    FILE* f = iniPath.empty() ? nullptr : open_regular_file(iniPath);
    std::string all;
    if (f == nullptr || !read_to_end_and_close(f, all)) return fallback;
    std::string value;
    // A later matching key overwrites an earlier one, so the last one counts, even when it is
    // empty.
    read_ini_text(all, [&value](const std::string& section, std::string_view key, std::string_view v) {
        if (trimmed(section) == kWebIniSection && trimmed(key) == kWebIniImageFolderKey)
            value = std::string(trimmed(v));
    });
    while (value.size() > 1 && value.back() == '/') value.pop_back();
    // Trailing slashes are gone by now: "pics//" has become "pics", while "/" alone was kept.
    if (value.empty()) return fallback;
    if (value.front() == '/') return value;
    const std::string data = data_folder();
    return data.empty() ? std::string() : data + "/" + value;
}

bool web_name_allowed(std::string_view name) {
    size_t start = 0;
    for (;;) {
        const size_t slash = name.find('/', start);
        const std::string_view part =
            name.substr(start, slash == std::string_view::npos ? name.npos : slash - start);
        // The empty test also turns down "", "/a", "a/" and "a//b".
        if (part.empty() || part.front() == '.') return false;
        for (char c : part)
            if (c == '\\' || c == ':' || static_cast<unsigned char>(c) < 32) return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

const char* web_content_type(std::string_view name) {
    static constexpr struct {
        const char* ending;
        const char* type;
    } kTypes[] = {
        {".html", "text/html; charset=ISO-8859-1"},
        {".js", "application/javascript; charset=ISO-8859-1"},
        {".less", "text/css; charset=ISO-8859-1"},
        {".css", "text/css"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".ico", "image/x-icon"},
        {".svg", "image/svg+xml"},
        {".json", "application/json"},
        {".woff", "application/font-woff"},
        {".woff2", "application/font-woff2"},
        {".ttf", "application/octet-stream"},
        {".eot", "application/vnd.ms-fontobject"},
        {".map", "application/x-navimap"},
    };
    // No ending in the table is the tail of another, so the order is free. Case counts: "A.PNG"
    // has no type.
    for (const auto& t : kTypes)
        if (endsWith(name, t.ending)) return t.type;
    return nullptr;
}

int open_web_file(const std::string& folder, std::string_view name) {
    if (folder.empty() || !web_name_allowed(name)) return -1;
    // The folder itself may be reached through links; just the names beneath it may not.
    const int dir = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return -1;
    int fd = openBeneath(dir, std::string(name));
    ::close(dir);
    struct stat st {};
    // Testing the open descriptor judges the very file that will be read, even if the name is
    // replaced meanwhile.
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        fd = -1;
    }
    return fd;
}

}  // namespace brevant
