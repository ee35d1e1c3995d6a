// The polled settings file ("Poll BVP Enabled", "Poll BVP File name"): on
// each look the file is examined with one stat; only a change of its time
// or size reads it.  A file is loaded only when it is the same before and
// after it was read whole and it holds settings: a half-written file keeps
// every setting and gives one message (writers replace the file by a
// rename).  Window thread.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace brevant {
class ParamList;
class RegistryCore;
}  // namespace brevant

namespace brevant::ui {

inline constexpr int32_t kPollEnabledElement = 9046;
inline constexpr int32_t kPollFileElement = 9047;
inline constexpr int32_t kScopeWholeList = 10387;
inline constexpr size_t kPollPathChars = 256;

class PolledSettingsFile {
public:
    enum class Look { kOff, kMissing, kUnchanged, kLoaded, kRefused };
    using StatFn = int (*)(const char* path, struct stat* st);

    // One look with elements 9046 and 9047 of the list.  `message` receives
    // a text to show (empty when there is none).
    Look look(ParamList& list, RegistryCore& registry, std::string& message);
    // The same for a given path (empty: off).
    Look lookAt(const std::string& path, ParamList& list, RegistryCore& registry, std::string& message);

    // The modification time (nanoseconds) at the last load; -1 after a
    // failed look-up.
    int64_t loadedTime() const { return time_; }
    // Tests: the stat the looks use.
    void setStat(StatFn fn) { stat_ = fn; }

private:
    struct State {
        int64_t time = -1, size = -1;
        bool operator==(const State&) const = default;
    };
    // Reads the file when it stayed the same while it was read.
    bool readStable(const std::string& path, const struct stat& before, std::string& text) const;

    StatFn stat_ = &::stat;
    int64_t time_ = -1;
    int64_t size_ = -1;
    // The state last refused, so that its message is given once.
    State refused_;
};

}  // namespace brevant::ui
