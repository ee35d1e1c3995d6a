// Noise profiles in settings files from outside: any bytes, read as a
// settings text, must give both profiles without a crash, with every table
// value finite; the profiles saved and read back give the same geometry and
// the same saved text.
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

void checkFinite(const NoiseProfileStore& s) {
    for (const NoiseProfile& p : s.profiles)
        for (const NoiseProfileTables& t : p.channel)
            for (int m = 0; m < kNoiseProfileBins; ++m)
                if (!std::isfinite(t.min[m]) || !std::isfinite(t.avg[m]) || !std::isfinite(t.sig[m]))
                    __builtin_trap();
}

std::string saved(const NoiseProfileStore& s) {
    SettingsMap map;
    writeNoiseProfiles(s, map);
    return printSettings(map);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // About 880 KB each: kept, and cleared for every input.
    static auto first = std::make_unique<NoiseProfileStore>();
    static auto again = std::make_unique<NoiseProfileStore>();
    *first = NoiseProfileStore{};
    *again = NoiseProfileStore{};
    SettingsMap map;
    parseSettingsText(std::string_view(reinterpret_cast<const char*>(data), size), map);
    readNoiseProfiles(map, *first);
    if (first->present != 1) __builtin_trap();
    checkFinite(*first);
    const std::string text = saved(*first);
    SettingsMap back;
    parseSettingsText(text, back);
    if (!readNoiseProfiles(back, *again)) __builtin_trap();  // "Block size" is always saved
    for (int k = 0; k < kNoiseProfileCount; ++k) {
        const NoiseProfile& a = first->profiles[k];
        const NoiseProfile& b = again->profiles[k];
        if (a.blockSize != b.blockSize) __builtin_trap();
        if (a.blockSize > 0 && (a.overlap != b.overlap || a.channels != b.channels)) __builtin_trap();
    }
    if (saved(*again) != text) __builtin_trap();
    return 0;
}
