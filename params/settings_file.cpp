#include "params/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

namespace brevant {

namespace {

// The whole text to fd, which is closed after it (and synced first when
// `sync`).
bool writeAllAndClose(int fd, const std::string& text, bool sync) {
    bool ok = true;
    for (size_t done = 0; ok && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) ok = false;
        if (n > 0) done += static_cast<size_t>(n);
    }
    if (ok && sync && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    return ok;
}

// The whole text into a device, pipe or socket that is already there: there
// is no file to replace.  A pipe without a reader is a failure, not a wait.
bool writeInto(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return false;
    }
    return writeAllAndClose(fd, text, false);
}

bool allDigits(const std::string& s) {
    if (s.empty() || s.size() > 9) return false;
    for (const char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

int descriptorNamed(const std::string& name) {
    namespace fs = std::filesystem;
    const std::string own = "/proc/" + std::to_string(::getpid());
    fs::path p = name;
    for (int hop = 0; hop < 40; ++hop) {
        std::error_code e;
        const fs::path parent = p.has_parent_path() ? p.parent_path() : fs::path(".");
        const fs::path dir = fs::canonical(parent, e);
        if (e) return -1;
        const std::string d = dir.string();
        if (d == own + "/fd" && allDigits(p.filename().string())) return std::stoi(p.filename().string());
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return -1;
        const fs::path target = fs::read_symlink(p, e);
        if (e) return -1;
        p = target.is_absolute() ? target : dir / target;
    }
    return -1;
}

std::string fileBehindLinks(const std::string& name) {
    namespace fs = std::filesystem;
    fs::path p = name;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p.string();
        std::error_code e;
        const fs::path target = fs::read_symlink(p, e);
        if (e) return p.string();
        p = target.is_absolute() ? target : p.parent_path() / target;
    }
    return name;
}

bool FileOps::writeNew(const std::string& path, const std::string& text, int mode) {
    // Always a fresh file: a ".NEW" left from before may share its inode
    // with another file (a hard link), which truncating would overwrite.
    // The leftover's access is kept when there is no replaced file's.
    struct stat left {};
    if (mode < 0 && ::lstat(path.c_str(), &left) == 0 && S_ISREG(left.st_mode))
        mode = static_cast<int>(left.st_mode & 07777);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return false;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return false;
    // The mode before the text: a file that replaces one of narrower access
    // is never readable by more.
    if (mode >= 0 && ::fchmod(fd, static_cast<mode_t>(mode)) != 0) {
        ::close(fd);
        return false;
    }
    return writeAllAndClose(fd, text, true);
}

bool FileOps::exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool FileOps::remove(const std::string& path) {
    return ::unlink(path.c_str()) == 0;
}

bool FileOps::rename(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool replaceFile(const std::string& name, const std::string& text, FileOps& ops) {
    if (name.empty()) return false;  // ".NEW" would be made in the working folder
    if (const int fd = descriptorNamed(name); fd >= 0) {
        const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        return copy >= 0 && writeAllAndClose(copy, text, false);
    }
    // A link is followed: its target gets the text and the link stays a link.
    const std::string path = fileBehindLinks(name);
    const std::string backup = path + ".bak";
    const std::string fresh = path + ".NEW";
    struct stat st {};
    int mode = -1;  // a new file's
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return false;
        if (!S_ISREG(st.st_mode)) return writeInto(path, text);
        mode = static_cast<int>(st.st_mode & 07777);  // the replaced file's access
    } else if (::lstat(backup.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        mode = static_cast<int>(st.st_mode & 07777);  // a save caught between its renames left it
    }
    if (!ops.writeNew(fresh, text, mode)) {
        ops.remove(fresh);
        return false;
    }
    if (ops.exists(path)) {
        if (ops.exists(backup)) ops.remove(backup);
        if (!ops.rename(path, backup)) return false;  // path unchanged, the new text stays in ".NEW"
    }
    if (!ops.rename(fresh, path)) return false;  // the reader falls back to ".bak"
    if (ops.exists(backup)) ops.remove(backup);
    return true;
}

bool replaceFile(const std::string& path, const std::string& text) {
    FileOps ops;
    return replaceFile(path, text, ops);
}

}  // namespace brevant
