// ParamList::saveSettings: a scope's stored values, and the noise profiles,
// as a settings text that replaces the file through ".NEW" and ".bak".
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>

#include "params/int_params.h"
#include "params/noise_profiles.h"
#include "params/param_list.h"
#include "params/scope_groups.h"
#include "params/settings_file.h"
#include "platform/log/assert_log.h"

namespace brevant {

namespace {

// A value never carries a line break into the file: it would end the entry
// and could add entries of its own.
std::string oneLine(const char* text) {
    const size_t n = std::strcspn(text, "\r\n");
    return std::string(text, n);
}

bool sameKey127(const std::string& a, const std::string& b) {
    return a.compare(0, kCaptionMaxChars, b, 0, kCaptionMaxChars) == 0;
}

// Sections of the file that no element writes and that the file alone
// holds (the UECP server's peer allow-list): a save keeps them.
constexpr const char* kKeptSections[] = {"UECP"};

void keepFileOnlySections(const std::string& path, SettingsMap& map) {
    // Read as a load reads it: a regular file (or its ".bak"), never a
    // folder or a pipe.
    SettingsMap old;
    if (!readIniSections(false, path, old)) return;
    for (const char* name : kKeptSections) {
        const auto it = old.sections.find(name);
        if (it != old.sections.end() && map.sections.find(name) == map.sections.end())
            map.sections[name] = it->second;
    }
}

}  // namespace

bool ParamList::saveSettings(const std::string& path, int32_t scope, bool skipHostParameters,
                             RegistryCore& core) {
    NoiseProfileStore* profiles = core.noiseProfiles();
    bool withProfiles = false;
    if (isProfileSaveScope(scope)) {
        withProfiles = profiles != nullptr && profiles->present != 0;
        if (auto* flag = dynamic_cast<PBool*>(find(kIdExternalPnrData))) flag->setValue(withProfiles);
    }

    SettingsMap map;
    int32_t begin = 0, end = 0;
    scopeRange(scope, begin, end);
    for (int32_t i = begin; i < end; ++i) {
        Param* p = at(i);
        if (p == nullptr || !p->getStored() || (skipHostParameters && p->isHostParameter())) continue;
        const std::string section = p->sectionName();
        std::string firstKey, previousKey;
        bool firstWritten = false;
        const int n = p->storedValueCount();
        for (int j = 0; j < n; ++j) {
            const std::string key = p->settingsKey(j);
            const char* v = p->valueToText(j);
            if (v == nullptr) {
                previousKey = key;
                continue;
            }
            const std::string value = oneLine(v);
            if (j == 0) {
                map.set(section, key, value);
                firstKey = key;
                firstWritten = true;
            } else if (!sameKey127(key, previousKey)) {
                if (firstWritten) {
                    // Further values follow the first entry, in index order.
                    std::string& joined = map.sections[section][firstKey];
                    joined.append("\n").append(key).append("=").append(value);
                } else {
                    map.set(section, key, value);
                }
            }
            previousKey = key;
        }
    }
    if (withProfiles) writeNoiseProfiles(*profiles, map);
    keepFileOnlySections(path, map);

    const std::string text = printSettings(map);
    if (fileOps_ != nullptr) return replaceFile(path, text, *fileOps_);
    return replaceFile(path, text);
}

bool ParamList::saveSettingsLocked(const std::string& path, int32_t scope, bool skipHostParameters,
                                   RegistryCore& core) {
    ListLock lock(mutex_, mutexWaitMs_);
    if (!lock.owns()) {
        assertLog(false, "ParamList::saveSettingsLocked: registry busy, settings not saved");
        return false;
    }
    return saveSettings(path, scope, skipHostParameters, core);
}

}  // namespace brevant
