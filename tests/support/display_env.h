// DISPLAY set (or unset, for null) for a scope, restored after it.
#pragma once

#include <cstdlib>
#include <string>

namespace brevant::testing {

class DisplayEnv {
public:
    explicit DisplayEnv(const char* value) {
        if (const char* old = std::getenv("DISPLAY")) old_ = old, had_ = true;
        if (value != nullptr)
            ::setenv("DISPLAY", value, 1);
        else
            ::unsetenv("DISPLAY");
    }
    ~DisplayEnv() {
        if (had_)
            ::setenv("DISPLAY", old_.c_str(), 1);
        else
            ::unsetenv("DISPLAY");
    }
    DisplayEnv(const DisplayEnv&) = delete;
    DisplayEnv& operator=(const DisplayEnv&) = delete;

private:
    std::string old_;
    bool had_ = false;
};

}  // namespace brevant::testing
