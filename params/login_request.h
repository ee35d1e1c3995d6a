// A log-in attempt's inputs, copied out of the list so that its slow
// digest can run without the list mutex.  Wiped when it goes.
#pragma once

#include <cstddef>

namespace brevant {

struct LogInRequest {
    static constexpr size_t kChars = 128;
    char typed[kChars] = {};   // the typed text (element 10717)
    char digest[kChars] = {};  // the password's digest, empty without one

    LogInRequest() = default;
    LogInRequest(const LogInRequest&) = delete;
    LogInRequest& operator=(const LogInRequest&) = delete;
    ~LogInRequest() { clear(); }

    // Whether the typed text gives the digest (the slow part).
    bool matches() const;
    void clear();
};

}  // namespace brevant
