// Element ids the registry, the settings loader and the languages act on.
// The catalogue creates these elements; the registry only finds them.
#pragma once

#include <cstdint>

namespace brevant {

// Scopes with fixed ranges (any other scope id is a PSubLevel's page).
constexpr int32_t kScopeAllAudio = 10384;      // "ALL AUDIO SETTINGS"
constexpr int32_t kScopeAllAudioFm = 10385;    // "ALL AUDIO AND FM SETTINGS"
constexpr int32_t kScopeAllSettings = 10386;   // "ALL SETTINGS"
constexpr int32_t kScopeSettingsPart = 10387;  // position 0 to settingsEnd: the instance's own file
constexpr int32_t kScopeRepair = 10708;
constexpr int32_t kScopeProcessing = 10709;
constexpr int32_t kScopeFromDeclipper = 11069;

// Scope markers (PBegin).
constexpr int32_t kMarkerAudioStart = 10378;
constexpr int32_t kMarkerAudioEnd = 10379;
constexpr int32_t kMarkerAudioFmStart = 10380;
constexpr int32_t kMarkerAudioFmEnd = 10381;
constexpr int32_t kMarkerAllSettingsStart = 10382;
constexpr int32_t kMarkerAllSettingsEnd = 10383;
constexpr int32_t kMarkerRepairStart = 10710;
constexpr int32_t kMarkerRepairEnd = 10711;
constexpr int32_t kMarkerProcessingStart = 10712;
constexpr int32_t kMarkerProcessingEnd = 10713;

// Pages (PSubLevel).
constexpr int32_t kPageRepair = 10177;
constexpr int32_t kPageLocked = 10178;
constexpr int32_t kPageDeclipper = 10194;
constexpr int32_t kPageAgc = 10212;
constexpr int32_t kPageOldMultiband = 10223;
constexpr int32_t kPageLimitingClipping = 10234;
constexpr int32_t kPageAdvancedClipper = 10236;
constexpr int32_t kPageBottom1 = 10340;
constexpr int32_t kPageRavodud = 10555;
constexpr int32_t kPageDehummer = 10699;
constexpr int32_t kPageProcessing = 10707;

// Settings the loader converts or the languages read.
constexpr int32_t kIdExtraLoudness = 8;             // "Extra loudness" ("Common")
constexpr int32_t kIdEqualizeAfterMultiband = 92;   // "Equalize after multiband compression"
constexpr int32_t kIdFmTransmitterEnabled = 109;    // "Enabled" ("FM Transmitter")
constexpr int32_t kIdPreEmphasisTime = 111;         // "Pre-emphasis time": picks the RDS tables
constexpr int32_t kIdAgcBands = 254;                // "Number of AGC bands" ("Pre Compressor")
constexpr int32_t kIdStrictClippingLevel = 311;     // "... Strict clipping - Never dynamically raise ..."
constexpr int32_t kIdAdvancedBassProtection = 420;  // "Extra loudness - Advanced Bass Protection"
constexpr int32_t kIdExtraLoudnessEnabled = 539;    // "Extra loudness - Enabled"
constexpr int32_t kIdFallbackClippingLevel = 546;   // "... Delay clipping - Fallback clipping level"
constexpr int32_t kIdFlatResponse = 1866;           // "Flat frequency response"
constexpr int32_t kIdFlatResponseNew = 2480;        // "Flat frequency response new"
constexpr int32_t kIdSubtractBand1 = 2414;          // "New method Subtract - band 1" .. 2422 band 9
constexpr int32_t kIdLanguage = 2607;               // "Language"
constexpr int32_t kIdExternalPnrData = 2878;        // "External PNR data available" ("PNR")
constexpr int32_t kIdSmoothSlope = 2880;            // "Extra loudness - New Bass Protection - Smooth Slope"
constexpr int32_t kIdAffinityGuiList = 3009;
constexpr int32_t kIdAffinityServerList = 3010;
constexpr int32_t kIdAffinityGuiMask = 2854;
constexpr int32_t kIdAffinityServerMask = 2855;
constexpr int32_t kIdAffinityMainList = 4058;
constexpr int32_t kIdAffinityMainMask = 4066;
constexpr int32_t kIdAffinitySecondaryList = 4074;
constexpr int32_t kIdAffinitySecondaryMask = 4082;

// The choice value that selects the custom CPU mask.
constexpr int32_t kAffinityCustomMask = 1023;

}  // namespace brevant
