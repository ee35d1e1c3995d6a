// ParamList::loadSettings: a settings text into one scope, with the
// conversions of keys older versions wrote, and the noise profiles.
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "params/float_params.h"
#include "params/int_params.h"
#include "params/noise_profiles.h"
#include "params/param_list.h"
#include "params/scope_groups.h"
#include "params/settings_map.h"
#include "platform/log/assert_log.h"

namespace brevant {

namespace {

const std::string kAbsent;

const char* const kCommon = "Common";
const char* const kExtraLoudness = "Extra loudness";
const char* const kExtraLoudnessEnabled = "Extra loudness - Enabled";
const char* const kStrictClipping =
    "Extra loudness - New Bass Protection - Strict clipping - Never dynamically raise bass level above";
const char* const kFallbackClipping =
    "Extra loudness - New Bass Protection - Delay clipping - Fallback clipping level";
const char* const kSmoothSlope = "Extra loudness - New Bass Protection - Smooth Slope";

// The old comparison: only as many characters as the file value has, so an
// absent or empty value equals both "0" and "1".
bool sameAsFar(const std::string& fileValue, const char* digit) {
    return std::strncmp(fileValue.c_str(), digit, fileValue.size()) == 0;
}

// A loaded value: set and made the stored copy, as the main pass does.
void loadText(Param* p, const char* text) {
    if (p != nullptr) p->valueFromText(0, text);
}

void loadSwitch(Param* p, bool on) {
    loadText(p, on ? "1" : "0");
}

void loadNumber(Param* p, float v) {
    // The shortest text that reads back as the same float.
    char text[64];
    *std::to_chars(text, text + sizeof text - 1, v).ptr = '\0';
    loadText(p, text);
}

// The value of a yes/no, number or choice element.
double numberOf(const Param* p) {
    if (auto* f = dynamic_cast<const PFloat*>(p)) return f->rawValue();
    if (auto* b = dynamic_cast<const PBool*>(p)) return b->getValue() ? 1.0 : 0.0;
    if (auto* i = dynamic_cast<const PInt*>(p)) return static_cast<double>(i->getValue());
    if (auto* e = dynamic_cast<const PEnum*>(p)) return e->selectedValue();
    return 0.0;
}

bool isOn(const Param* p) {
    return p != nullptr && numberOf(p) != 0.0;
}

// Selects the option with `value` as if the file had named it.
void loadChoice(Param* p, int32_t value) {
    auto* e = dynamic_cast<PEnum*>(p);
    if (e == nullptr) return;
    for (int32_t i = 0; i < e->optionCount(); ++i) {
        if (e->optionValue(i) == value) {
            e->valueFromText(0, e->optionSettingsText(i));
            return;
        }
    }
}

// A value as the printed list shows it: control characters the file
// brought (a terminal's escape sequences) as \xNN, never raw.
void appendPrintable(std::string& line, const char* text) {
    for (const char* c = text; *c != '\0'; ++c) {
        const unsigned char b = static_cast<unsigned char>(*c);
        if (b < 0x20 || b == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", b);
            line += escaped;
        } else {
            line += *c;
        }
    }
}

}  // namespace

bool ParamList::loadSettings(bool builtin, const std::string& name, int32_t scope, RegistryCore& core) {
    return loadSettings(builtin, name, scope, core, false);
}

bool ParamList::loadSettings(bool builtin, const std::string& name, int32_t scope, RegistryCore& core,
                             bool print, size_t* found, SettingsMap* read) {
    size_t count = 0;
    if (found != nullptr) *found = 0;
    // Every other walk holds the same mutex, so none runs beside the load.
    ListLock lock(mutex_, mutexWaitMs_);
    if (!lock.owns()) {
        assertLog(false, "ParamList::loadSettings: registry busy, settings not loaded");
        return false;
    }
    loading_.store(true);
    struct ClearLoading {
        std::atomic<bool>& flag;
        ~ClearLoading() { flag.store(false); }
    } clearLoading{loading_};
    const bool done = loadUnlocked(builtin, name, scope, core, print, count, read);
    if (found != nullptr) *found = count;
    return done;
}

bool ParamList::loadUnlocked(bool builtin, const std::string& name, int32_t scope, RegistryCore& core,
                             bool print, size_t& found, SettingsMap* read) {
    SettingsMap map;
    if (!readIniSections(builtin, name, map)) return false;
    found = 0;
    const bool whole = isWholeScope(scope);
    const bool profileScope = isProfileLoadScope(scope);

    if (profileScope)
        if (auto* flag = dynamic_cast<PBool*>(find(kIdExternalPnrData))) flag->setValue(false);

    // Older keys first; the main pass overrides them where the file holds the newer key.
    if (whole) {
        const std::string& before =
            map.value("Multiband Compressor", "Equalize before multiband-compression", kAbsent);
        if (&before != &kAbsent) ++found;
        if (sameAsFar(before, "0"))
            loadText(find(kIdEqualizeAfterMultiband), "1");
        else if (sameAsFar(before, "1"))
            loadText(find(kIdEqualizeAfterMultiband), "0");
    }
    if (whole || scope == kPageAgc) {
        const std::string& dual = map.value("Pre Compressor", "Dual band", kAbsent);
        if (&dual != &kAbsent) ++found;
        if (sameAsFar(dual, "0")) {
            loadText(find(kIdAgcBands), "1");
        } else if (sameAsFar(dual, "1")) {
            const std::string& third = map.value("Pre Compressor", "Third band", kAbsent);
            loadText(find(kIdAgcBands), sameAsFar(third, "1") ? "3" : "2");
        }
    }

    // Main pass: every stored value of the scope, from the file where it has
    // the key (or the key an older writer used), else from its current value.
    int32_t begin = 0, end = 0;
    scopeRange(scope, begin, end);
    const auto fileText = [&](Param* p, const std::string& section, int j) {
        const std::string* v = &map.value(section, p->settingsKey(j), kAbsent);
        if (v == &kAbsent)
            if (const char* legacy = p->legacySettingsKey(j)) v = &map.value(section, legacy, kAbsent);
        return v;
    };
    // The RDS programme types and frequencies are looked up in the tables
    // the pre-emphasis time selects: it is read first, so their texts meet
    // the tables they were written from.
    for (int32_t i = begin; i < end; ++i) {
        Param* p = at(i);
        if (p == nullptr || p->getId() != kIdPreEmphasisTime || !p->getStored()) continue;
        if (const std::string* v = fileText(p, p->sectionName(), 0); v != &kAbsent) {
            p->valueFromText(0, v->c_str());
            if (passes_ != nullptr) passes_->followOptionTables(*this);
        }
        break;
    }
    // A section header of the scope counts even without keys: such a file
    // asks for the reset values.
    std::set<std::string> sectionsFound;
    for (int32_t i = begin; i < end; ++i) {
        Param* p = at(i);
        if (p == nullptr || !p->getStored()) continue;
        const std::string section = p->sectionName();
        if (!section.empty() && map.headers.count(section) != 0) sectionsFound.insert(section);
        const int n = p->storedValueCount();
        std::string line;
        for (int j = 0; j < n; ++j) {
            const char* t = p->valueToText(j);
            if (t == nullptr) continue;
            const std::string current = t;
            const std::string* v = fileText(p, section, j);
            if (v != &kAbsent) ++found;
            p->valueFromText(j, v == &kAbsent ? current.c_str() : v->c_str());
            if (print) {
                const char* now = p->valueToText(j);
                line += line.empty() ? section + ":" + p->keyName() + " = " : std::string("  ");
                if (now != nullptr) appendPrintable(line, now);
            }
        }
        if (!line.empty()) {
            line += '\n';
            std::fputs(line.c_str(), stderr);
        }
    }
    found += sectionsFound.size();

    // Conversions after the main pass.
    if (scope == kScopeSettingsPart) {
        static const struct {
            const char* listKey;
            int32_t list;
            int32_t mask;
        } kAffinity[] = {
            {"Affinity Processing main - list", kIdAffinityMainList, kIdAffinityMainMask},
            {"Affinity Processing secondary - list", kIdAffinitySecondaryList, kIdAffinitySecondaryMask},
            {"Affinity GUI - list", kIdAffinityGuiList, kIdAffinityGuiMask},
            {"Affinity Server - list", kIdAffinityServerList, kIdAffinityServerMask},
        };
        for (const auto& a : kAffinity) {
            const Param* mask = find(a.mask);
            if (map.value("Brevant Configuration", a.listKey, kAbsent).empty() && mask != nullptr &&
                numberOf(mask) != 4294967295.0)
                loadChoice(find(a.list), kAffinityCustomMask);
        }
    }
    if ((whole || scope == kPageLimitingClipping || scope == kPageAdvancedClipper) &&
        !map.value(kCommon, kExtraLoudness, kAbsent).empty()) {
        if (map.value(kCommon, kExtraLoudnessEnabled, kAbsent).empty())
            loadSwitch(find(kIdExtraLoudnessEnabled), numberOf(find(kIdExtraLoudness)) > 1.0);
        if (map.has(kCommon, kStrictClipping) && !map.has(kCommon, kFallbackClipping)) {
            const float w = static_cast<float>(numberOf(find(kIdStrictClippingLevel)));
            loadNumber(find(kIdFallbackClippingLevel), std::fmax(w, std::fmin((w + 1.0f) / 2.0f, w + 0.2f)));
        }
        if (map.has("Multiband Compressor 3", "Flat frequency response") &&
            !map.has("Multiband Compressor 3", "Flat frequency response new")) {
            const double old = numberOf(find(kIdFlatResponse));
            loadNumber(find(kIdFlatResponseNew), static_cast<float>(std::sqrt(old) * 0.76));
        }
        if (!map.has(kCommon, kSmoothSlope)) {
            core.setUpgradeWarning(isOn(find(kIdFmTransmitterEnabled)) &&
                                   isOn(find(kIdExtraLoudnessEnabled)) &&
                                   isOn(find(kIdAdvancedBassProtection)) && isOn(find(kIdSmoothSlope)));
        }
    }
    if (whole || scope == kPageRavodud) {
        for (int32_t id = kIdSubtractBand1; id < kIdSubtractBand1 + 9; ++id) {
            Param* p = find(id);
            const double v = numberOf(p);
            if (p != nullptr && v < -0.09) loadNumber(p, static_cast<float>(-v));
        }
    }
    if (whole || scope == kPageAgc) setAgcCoefficientFlag();

    if (profileScope)
        if (NoiseProfileStore* store = core.noiseProfiles()) {
            if (readNoiseProfiles(map, *store)) ++found;
            core.noiseProfilesLoaded();
        }

    setAllDefaultCrossovers(false);
    storeToEngine(core);
    updateDependents(core, true);
    relayout(core);
    // The pass orders what the file crossed: the engine takes the ordered values.
    storeToEngine(core);
    // Moved, the map's entries stay where the marks of what was taken point.
    if (read != nullptr) *read = std::move(map);
    return true;
}

}  // namespace brevant
