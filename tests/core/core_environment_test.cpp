// The environment a core reads: CPU switches, ini names, the ini paths.
#include "core/core_environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace brevant {
namespace {

class EnvVar {
public:
    EnvVar(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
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
    const char* name_;
    bool had_ = false;
    std::string old_;
};

TEST(CoreEnvironment, CpuSwitchesCompareTheCountAsText) {
    struct Case {
        const char* value;
        bool one, two, refresh;
    };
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

TEST(CoreEnvironment, IniNamesFollowTheModuleFile) {
    struct Case {
        std::string path;
        const char* name;
        bool named;
    };
    const std::vector<Case> cases = {
        {"/usr/lib/vst/vst_brevant.so", "vst_brevant.ini", false},
        {"/usr/lib/vst/vst_brevant_64.so", "vst_brevant_64.ini", true},
        {"/home/u/.vst/My Plugin.so", "My Plugin.ini", true},
        {"/usr/local/bin/Brevant", "vst_brevant.ini", false},
        {"/home/u/.local/bin/Brevant", "vst_brevant.ini", false},  // a "." in the folder only
        {"/usr/local/bin/quendra", "quendra.ini", true},
        {"/usr/lib/noext", "vst_brevant.ini", false},  // no "." anywhere
        {"/opt/v1.2/plugin", "plugin.ini", true},      // "." in a folder name
        {"C:\\Program Files\\vst_brevant.dll", "vst_brevant.ini", false},
        {"/x/.so", "vst_brevant.ini", false},  // empty name after the cut
        {"", "vst_brevant.ini", false},
        {"/" + std::string(258, 'a') + ".so", "vst_brevant.ini", false},  // 262 characters: cut
    };
    for (const Case& c : cases) {
        const IniName n = ini_name_for_module(c.path);
        EXPECT_EQ(n.name, c.name) << c.path;
        EXPECT_EQ(n.namedAfterModule, c.named) << c.path;
    }
}

}  // namespace
}  // namespace brevant
