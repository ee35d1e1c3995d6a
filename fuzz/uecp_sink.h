// A sink for the UECP reader fuzzers: checks what the readers hand on (texts
// terminated within their bounds, values in their ranges) and keeps nothing.
#pragma once

#include <cstring>

#include "core/uecp/uecp_readers.h"

namespace brevant {

class CheckingSink : public UecpSink {
public:
    // The longest markup a reader sends: a received line (VELMORPS) or 64
    // escaped characters with two tags.
    static constexpr size_t kLongestText = 512;

    void setPs(const char* t, bool, bool) override { text(t); }
    void setRadioText(const char* t, bool, bool) override { text(t); }
    void setRtEnabled(bool) override {}
    void setPi(int32_t v) override { range(v, 0, 0xFFFF); }
    void setPty(int32_t v) override { range(v, 0, 31); }
    void setTp(bool) override {}
    void setTa(bool) override {}
    void setMs(bool) override {}
    void setDiStereo(bool) override {}
    void setDiArtificialHead(bool) override {}
    void setDiCompressed(bool) override {}
    void setDiDynamicPty(bool) override {}
    void setAf(int32_t n, int32_t option) override {
        range(n, 0, 24);
        range(option, 0, 349);
    }

private:
    static void text(const char* t) {
        if (strnlen(t, kLongestText + 1) > kLongestText) __builtin_trap();
    }
    static void range(int32_t v, int32_t lo, int32_t hi) {
        if (v < lo || v > hi) __builtin_trap();
    }
};

}  // namespace brevant
