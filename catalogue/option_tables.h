// Option tables of the processing section's choices (value, settings text,
// display text, two painter bytes).
#pragma once

#include "params/enum_params.h"

namespace brevant::catalogue {

inline constexpr EnumOption kDeclipCondition[] = {
    {1, "1", "Short term", 0, 0},
    {2, "2", "Long term", 0, 0},
    {3, "3", "Either", 0, 0},
    {4, "4", "Both", 0, 0},
};

inline constexpr EnumOption kBlockSizes[] = {
    {0, "Big only", "Big only (worst quality)", 0, 0},
    {1, "Big and intermediate", "Big and intermediate", 0, 0},
    {2, "All", "All (best quality)", 0, 0},
};

// The settings text "RMS" is the compatibility value 1; the improved RMS is 4.
inline constexpr EnumOption kDetectionType[] = {
    {0, "Peak", "Peak", 0, 0},
    {4, "RMS (improved)", "RMS", 0, 0},
    {1, "RMS", "RMS (compatibility mode)", 0, 0},
};

inline constexpr EnumOption kAgcBlockSize[] = {
    {512, "512", "512", 0, 0},
    {1024, "1024", "1024", 0, 0},
    {2048, "2048", "2048", 0, 0},
    {16384, "Follow latency", "Follow latency", 0, 0},
};

inline constexpr EnumOption kCompressorType[] = {
    {1, "Old", "Digital", 0, 0},
    {2, "New", "Analog", 0, 0},
};

}  // namespace brevant::catalogue
