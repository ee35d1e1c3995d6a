#include "params/noise_profiles.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "params/text_util.h"

namespace brevant {

namespace {

const char* const kProfileNames[kNoiseProfileCount] = {"Normal", "Low Latency Monitoring"};

std::string profileSection(int k) {
    return std::string("PNR ") + kProfileNames[k];
}

std::string channelSection(int k, int c) {
    return profileSection(k) + " channel " + std::to_string(c);
}

std::string binKey(const char* table, int m) {
    char key[32];
    std::snprintf(key, sizeof key, "%s %4d", table, m);
    return key;
}

// "%f" without the process locale.
std::string sixDecimals(float v) {
    char text[64];
    const auto r =
        std::to_chars(text, text + sizeof text, static_cast<double>(v), std::chars_format::fixed, 6);
    return std::string(text, r.ptr);
}

int32_t readInt(const SettingsMap& map, const std::string& section, const char* key) {
    static const std::string zero = "0";
    int64_t v = 0;
    parseLeadingInteger(map.value(section, key, zero).c_str(), v);
    return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}

float readFloat(const std::string& text) {
    double v = 0.0;
    parseLeadingDouble(text.c_str(), v);
    const float f = static_cast<float>(v);
    return std::isfinite(f) ? f : 0.0f;
}

const char* const kTableNames[3] = {"Min", "Avg", "Sig"};

// The table (0 Min, 1 Avg, 2 Sig) and bin of a key spelled as binKey spells
// it, or false.
bool tableBin(const std::string& key, int& table, int32_t& bin) {
    if (key.size() != 8 || key[3] != ' ') return false;
    table = -1;
    for (int t = 0; t < 3; ++t)
        if (key.compare(0, 3, kTableNames[t]) == 0) table = t;
    if (table < 0) return false;
    size_t at = 4;
    while (at < key.size() && key[at] == ' ') ++at;
    const char* end = key.data() + key.size();
    const auto r = std::from_chars(key.data() + at, end, bin);
    return r.ec == std::errc() && r.ptr == end && bin >= 0 && binKey(kTableNames[table], bin) == key;
}

int32_t lastBin(int32_t blockSize) {
    const int32_t m = blockSize / 2;
    return m < kNoiseProfileBins - 1 ? m : kNoiseProfileBins - 1;
}

int32_t keptChannels(int32_t channels) {
    return channels < kNoiseProfileChannels ? channels : kNoiseProfileChannels;
}

}  // namespace

const char* noiseProfileName(int k) {
    return k >= 0 && k < kNoiseProfileCount ? kProfileNames[k] : "";
}

void writeNoiseProfiles(const NoiseProfileStore& store, SettingsMap& map) {
    for (int k = 0; k < kNoiseProfileCount; ++k) {
        const NoiseProfile& p = store.profiles[k];
        const std::string section = profileSection(k);
        map.set(section, "Block size", std::to_string(p.blockSize));
        if (p.blockSize <= 0) continue;
        map.set(section, "Overlap", std::to_string(p.overlap));
        map.set(section, "Channels", std::to_string(p.channels));
        for (int c = 1; c <= keptChannels(p.channels); ++c) {
            const NoiseProfileTables& t = p.channel[c - 1];
            auto& entries = map.sections[channelSection(k, c)];
            for (int m = 0; m <= lastBin(p.blockSize); ++m) {
                entries[binKey("Min", m)] = sixDecimals(t.min[m]);
                entries[binKey("Avg", m)] = sixDecimals(t.avg[m]);
                entries[binKey("Sig", m)] = sixDecimals(t.sig[m]);
            }
        }
    }
}

bool readNoiseProfiles(const SettingsMap& map, NoiseProfileStore& store) {
    bool any = false;
    for (int k = 0; k < kNoiseProfileCount; ++k) {
        NoiseProfile& p = store.profiles[k];
        const std::string section = profileSection(k);
        any = any || map.has(section, "Block size");
        p.blockSize = readInt(map, section, "Block size");
        if (p.blockSize <= 0) continue;
        p.overlap = readInt(map, section, "Overlap");
        p.channels = readInt(map, section, "Channels");
        const int32_t last = lastBin(p.blockSize);
        for (int c = 1; c <= keptChannels(p.channels); ++c) {
            NoiseProfileTables& t = p.channel[c - 1];
            float* const tables[3] = {t.min, t.avg, t.sig};
            for (float* table : tables) std::fill(table, table + last + 1, 0.0f);
            // The section's entries rather than every bin's key: a text
            // naming a large profile may hold only a few of its bins.
            const auto s = map.sections.find(channelSection(k, c));
            if (s == map.sections.end()) continue;
            for (const auto& [key, value] : s->second) {
                int table = 0;
                int32_t m = 0;
                if (!tableBin(key, table, m) || m > last) continue;
                map.taken.insert(&value);
                tables[table][m] = readFloat(value);
            }
        }
    }
    // A load always replaces the profiles: one the file lacks is none.
    store.present = 1;
    return any;
}

}  // namespace brevant
