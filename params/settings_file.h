// Replacing a settings file so that a failure at any moment leaves the old
// file or the new one: the text goes to path + ".NEW" first, the old file
// becomes path + ".bak", the new file takes its name, the ".bak" goes.  A
// reader that finds no file at path falls back to the ".bak" copy.
#pragma once

#include <string>

namespace brevant {

// File operations the replacement uses; tests make single steps fail.
struct FileOps {
    virtual ~FileOps() = default;
    // Writes the whole text to a new file (created or truncated), synced to
    // disk, with the access bits `mode` (-1: a new file's).
    virtual bool writeNew(const std::string& path, const std::string& text, int mode);
    virtual bool exists(const std::string& path);
    virtual bool remove(const std::string& path);
    virtual bool rename(const std::string& from, const std::string& to);
};

// True when the new text is at `path` afterwards.  A symbolic link is
// followed (its target is replaced, the link kept); a device, pipe or socket
// at `path` is written into; a folder is a failure.
bool replaceFile(const std::string& path, const std::string& text, FileOps& ops);
bool replaceFile(const std::string& path, const std::string& text);

// The name a save writes through `name`: the file its symbolic links lead
// to, also when the last one leads nowhere yet; `name` itself when it is no
// link (or after 40 links).  Its ".NEW" and ".bak" lie beside it.
std::string fileBehindLinks(const std::string& name);

// The process's own descriptor that `name` reaches through links (/dev/stdout,
// /dev/fd/N, /proc/self/fd/N), or -1.  Such a name stands for what the
// descriptor holds (a shell's redirect, appending perhaps), not for the file
// behind it, which replacing or truncating would lose.
int descriptorNamed(const std::string& name);

}  // namespace brevant
