// Noise profiles in settings files from outside: any bytes, read as a
// settings text, must give both profiles without a crash, with every table
// value finite; the profiles saved and read back give the same geometry and
// the same saved text.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "params/noise_profiles.h"
#include "params/settings_map.h"

using namespace brevant;

namespace {

// A few hundred lines reach every key form; longer inputs only cost time.
constexpr size_t kMaxInput = 16384;
// The save and read-back check runs while the profiles read hold at most
// this many bins in all (about 20 us a bin here): a whole profile saves
// 110,592 entries, about 3 MB of text, and would take most of a second.
// Larger profiles are read and checked all the same; their save is the same
// loop over more bins.
constexpr int32_t kRoundTripBins = 32;

int32_t keptChannels(const NoiseProfile& p) {
    return p.blockSize <= 0 ? 0 : std::clamp(p.channels, 0, kNoiseProfileChannels);
}

int32_t keptBins(const NoiseProfile& p) {
    return std::min(p.blockSize / 2, kNoiseProfileBins - 1) + 1;
}

// The tables a read can have written: the rest stays as cleared.  Not
// traced for coverage (its compares are of no use to the fuzzer and would
// take most of the time).
__attribute__((no_sanitize("coverage"))) void checkFinite(const NoiseProfileStore& s) {
    for (const NoiseProfile& p : s.profiles)
        for (int c = 0; c < keptChannels(p); ++c) {
            const NoiseProfileTables& t = p.channel[c];
            for (int m = 0; m < keptBins(p); ++m)
                if (!std::isfinite(t.min[m]) || !std::isfinite(t.avg[m]) || !std::isfinite(t.sig[m]))
                    __builtin_trap();
        }
}

int32_t binsRead(const NoiseProfileStore& s) {
    int32_t bins = 0;
    for (const NoiseProfile& p : s.profiles) bins += keptChannels(p) * keptBins(p);
    return bins;
}

std::string saved(const NoiseProfileStore& s) {
    SettingsMap map;
    writeNoiseProfiles(s, map);
    return printSettings(map);
}

// About 880 KB each: made once, cleared for every input (all of it, as a
// fresh store is).
NoiseProfileStore& cleared(std::unique_ptr<NoiseProfileStore>& s) {
    if (!s) s = std::make_unique<NoiseProfileStore>();
    *s = NoiseProfileStore{};
    return *s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    static std::unique_ptr<NoiseProfileStore> firstStore, againStore;
    NoiseProfileStore& first = cleared(firstStore);
    SettingsMap map;
    parseSettingsText(std::string_view(reinterpret_cast<const char*>(data), size), map);
    readNoiseProfiles(map, first);
    if (first.present != 1) __builtin_trap();
    checkFinite(first);
    if (binsRead(first) > kRoundTripBins) return 0;
    NoiseProfileStore& again = cleared(againStore);
    const std::string text = saved(first);
    SettingsMap back;
    parseSettingsText(text, back);
    if (!readNoiseProfiles(back, again)) __builtin_trap();  // "Block size" is always saved
    for (int k = 0; k < kNoiseProfileCount; ++k) {
        const NoiseProfile& a = first.profiles[k];
        const NoiseProfile& b = again.profiles[k];
        if (a.blockSize != b.blockSize) __builtin_trap();
        if (a.blockSize > 0 && (a.overlap != b.overlap || a.channels != b.channels)) __builtin_trap();
    }
    if (saved(again) != text) __builtin_trap();
    return 0;
}
