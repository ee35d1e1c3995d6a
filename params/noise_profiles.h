// The dehummer's noise profiles as the engine core keeps them, and their
// sections in a settings text: "PNR <profile>" with "Block size", "Overlap"
// and "Channels", and "PNR <profile> channel <c>" with the bins of the Min,
// Avg and Sig tables ("Min    0" ...: the bin right-aligned in four places,
// so the keys sort in bin order).
#pragma once

#include <cstdint>

#include "params/settings_map.h"

namespace brevant {

constexpr int32_t kNoiseProfileBins = 4608;
constexpr int32_t kNoiseProfileChannels = 8;
constexpr int kNoiseProfileCount = 2;

struct NoiseProfileTables {
    float min[kNoiseProfileBins] = {};
    float avg[kNoiseProfileBins] = {};
    float sig[kNoiseProfileBins] = {};
};

struct NoiseProfile {
    int32_t blockSize = 0;  // 0: no profile
    int32_t overlap = 0;
    int32_t channels = 0;  // may exceed the 8 tables kept
    NoiseProfileTables channel[kNoiseProfileChannels];
};

// About 880 KB: the core allocates it once.  The engine's analysis and the
// settings files write it; the core keeps them apart (the registry touches it
// only while it holds its own mutex).
struct NoiseProfileStore {
    uint8_t present = 0;
    NoiseProfile profiles[kNoiseProfileCount];
};

// "Normal" (0) and "Low Latency Monitoring" (1).
const char* noiseProfileName(int k);

// Adds both profiles' sections: "Block size" always; for a block size b above
// 0 also "Overlap", "Channels" and, for channels 1 to min(channels, 8), bins 0
// to min(b / 2, 4607) of the three tables ("%f").
void writeNoiseProfiles(const NoiseProfileStore& store, SettingsMap& map);

// Reads both profiles back.  A profile whose "Block size" key is missing gets
// block size 0; one with block size 0 keeps its other fields; missing bins
// read as 0, and so do numbers that are not finite.  `present` is set
// (the profiles read replace the engine's, also with block size 0); the
// result says whether the text held a profile at all.
bool readNoiseProfiles(const SettingsMap& map, NoiseProfileStore& store);

}  // namespace brevant
