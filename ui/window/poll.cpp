/*
 * Watches the file named by two list elements and loads it when its time or size changes. look()
 * takes the switch and the name from the list and hands the path to lookAt(), which stats the
 * file, lets readStable() read it and tests the text for known settings before the list is reset
 * and loaded under its mutex. The pair time_ and size_ decides whether the next look reads again;
 * refused_ decides whether a refusal gives a message.
 */
#include "ui/window/poll.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "params/int_params.h"
#include "params/list_mutex.h"
#include "params/param_list.h"
#include "params/settings_map.h"
#include "params/string_params.h"
#include "ui/window/settings_menus.h"

namespace brevant::ui {

namespace {

int64_t timeOf(const struct stat& st) {
    return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    // Device and inode tell a file put in place by a rename from the old one, even when size and
    // time agree.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size && timeOf(a) == timeOf(b);
}

}  // namespace

PolledSettingsFile::Look PolledSettingsFile::look(ParamList& list, RegistryCore& registry,
                                                  std::string& message) {
    message.clear();
    const auto* on = dynamic_cast<const PBool*>(list.find(kPollEnabledElement));
    auto* name = dynamic_cast<PString*>(list.find(kPollFileElement));
    // A missing element or one of another type counts as off. time_ and size_ stay, so switching
    // on again over an unchanged file loads nothing.
    if (on == nullptr || name == nullptr || !on->getValue()) return Look::kOff;
    char path[kPollPathChars + 1] = {};
    name->copyText(path, sizeof path);
    return lookAt(path, list, registry, message);
}

bool PolledSettingsFile::readStable(const std::string& path, const struct stat& before,
                                    std::string& text) const {
    // O_NONBLOCK keeps the open from waiting for a writer should the path have become a FIFO;
    // S_ISREG on the descriptor then turns it away.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat opened {};
    bool ok = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && sameFile(opened, before);
    if (ok) {
        text.resize(size_t(opened.st_size));
        size_t got = 0;
        while (got < text.size()) {
            const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += size_t(n);
        }
        char more = 0;
        // Fewer bytes than expected mean that the file shrank, one byte more that it grew.
        ok = got == text.size() && ::read(fd, &more, 1) == 0;
    }
    ::close(fd);
    struct stat after {};
    return ok && stat_(path.c_str(), &after) == 0 && sameFile(after, before);
}

PolledSettingsFile::Look PolledSettingsFile::lookAt(const std::string& path, ParamList& list,
                                                    RegistryCore& registry, std::string& message) {
    message.clear();
    if (path.empty()) return Look::kOff;
    struct stat st {};
    if (stat_(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        // With -1 the file is read again once it is back, even with its old time and size.
        time_ = -1;
        return Look::kMissing;
    }
    const State now{timeOf(st), int64_t(st.st_size)};
    if (now.time == time_ && now.size == size_) return Look::kUnchanged;
    std::string text;
    SettingsMap map;
    const bool stable = readStable(path, st, text);
    if (stable) parseSettingsText(text, map);
    const bool holds = stable && settingsMapHoldsSettings(list, map, kScopeWholeList);
    if (stable && !holds) {
        // Read again only when it changes.
        time_ = now.time;
        size_ = now.size;
    }
    if (!holds) {
        // An unstable file leaves time_ and size_ alone, so the next look tries it again, but
        // without a message while its state equals the one last refused.
        if (!(refused_ == now))
            message = "Polled settings file " + path +
                      (stable ? " holds no settings; every setting is kept"
                              : " changed while it was read; every setting is kept until it is complete");
        refused_ = now;
        return Look::kRefused;
    }
    time_ = now.time;
    size_ = now.size;
    // The reset and the load as one walk: no frame sees the reset alone.
    ListLock lock(list.listMutex());
    list.resetScope(kScopeAudioFm, registry, kResetSecondIfDiffers, true);
    if (!list.loadSettings(false, path, kScopeWholeList, registry)) {
        time_ = -1;
        message = "Polled settings file " + path + " could not be loaded";
        return Look::kRefused;
    }
    return Look::kLoaded;
}

}  // namespace brevant::ui
