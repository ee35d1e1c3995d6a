// The environment a core reads: CPU switches, ini names, the ini paths.
#include "core/core_environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/processor_core.h"

namespace brevant {
namespace {

// Sets a variable, or removes it for a null value, and restores the earlier state at the end of
// the scope, so tests do not affect each other.
class EnvVar {
public:
    EnvVar(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        // Copied, because a later setenv may invalidate the text getenv returned.
        if (had_) old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvVar() {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; string literals do.
    const char* name_;
    bool had_ = false;
    std::string old_;
};

TEST(CoreEnvironment, CpuSwitchesCompareTheCountAsText) {
    struct Case {
        const char* value;
        bool one, two, refresh;
    };
    // "01" shows the comparison is textual: it equals neither "1" nor "2", so it counts as more
    // than two. A missing variable behaves like "1".
    for (const Case& c :
         {Case{nullptr, false, false, true}, Case{"1", false, false, true}, Case{"2", true, false, true},
          Case{"4", true, true, false}, Case{"01", true, true, false}}) {
        EnvVar v("NUMBER_OF_PROCESSORS", c.value);
        const CpuSwitches s = cpu_switches_from_environment();
        const std::string label = c.value ? c.value : "(missing)";
        EXPECT_EQ(s.moreThanOne, c.one) << label;
        EXPECT_EQ(s.moreThanTwo, c.two) << label;
        EXPECT_EQ(s.refreshAuto, c.refresh) << label;
    }
}

TEST(CoreEnvironment, LongFoldersAreCutAndTerminated) {
    // The profile copy keeps 255 characters, the ini paths 511.
    const std::string profile(300, 'p');
    // At 601 characters the folder alone exceeds 511, so nothing appended to it survives and both
    // ini paths come out equal.
    const std::string config = "/" + std::string(600, 'c');
    EnvVar p("USERPROFILE", profile.c_str());
    EnvVar c("XDG_CONFIG_HOME", config.c_str());
    CorePtr core = ProcessorCore::create();
    EXPECT_EQ(std::string(core->config.profileCopy), profile.substr(0, 255));
    EXPECT_EQ(std::string(core->iniPath), config.substr(0, 511));
    EXPECT_EQ(std::string(core->defaultIniPath), config.substr(0, 511));
}

}  // namespace
}  // namespace brevant
