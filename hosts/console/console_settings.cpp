#include "hosts/console/console_settings.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "params/registry_ids.h"
#include "params/settings_file.h"
#include "presets/preset_application.h"

namespace brevant::console {

namespace {
constexpr int kResetKindPreset = 4;
}

std::string whyNoSettings(const std::string& name) {
    // A missing file was read from its ".bak" copy.
    std::string read = name, it = "it";
    FILE* f = std::fopen(name.c_str(), "rb");
    if (f == nullptr && errno == ENOENT) {
        read = fileBehindLinks(name) + ".bak";
        it = "its backup " + read + ", read in its place,";
        f = std::fopen(read.c_str(), "rb");
    }
    unsigned char head[4] = {};
    size_t n = 0;
    if (f != nullptr) {
        n = std::fread(head, 1, sizeof head, f);
        std::fclose(f);
    }
    if (n == 0) return it + " is empty";
    // Notepad's "Unicode": every other byte is 0, so no key can match.
    if (n >= 2 && ((head[0] == 0xFF && head[1] == 0xFE) || (head[0] == 0xFE && head[1] == 0xFF)))
        return it + " is UTF-16 text, which is not read; save it as ANSI or UTF-8";
    if (n == 4 && std::string(reinterpret_cast<const char*>(head), 4) == "RIFF")
        return it + " is a WAV file, not a settings file";
    return "none of the sections of " + (read == name ? std::string("it") : read) +
           " is one of this program's";
}

std::string whyUnreadable(const std::string& name) {
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) return std::strerror(errno);
    if (S_ISDIR(st.st_mode)) return "it is a folder";
    if (!S_ISREG(st.st_mode)) return "it is not a regular file; pipes and devices are not read";
    FILE* f = std::fopen(name.c_str(), "rb");
    if (f == nullptr) return std::strerror(errno);
    std::fclose(f);
    return "it could not be read";
}

ConsoleSettings::ConsoleSettings(ProcessorCore& core)
    : engine_(core),
      configuration_(Flavour::kConsole, &engine_),
      processing_(&engine_),
      bands_(&engine_),
      layout_(&engine_),
      sections_{&configuration_, &processing_, &bands_, nullptr},
      catalogue_(sections_),
      passes_(sections_, &layout_, &engine_),
      list_(std::make_unique<ParamList>(engine_, catalogue_, &passes_)),
      presetTarget_(core, engine_, engine_, Flavour::kConsole) {}

bool ConsoleSettings::loadSettingsFile(const std::string& name, bool print, size_t* found) {
    list_->resetScope(kScopeAllAudioFm, engine_, kResetKindPreset, true);
    return list_->loadSettings(false, name, kScopeSettingsPart, engine_, print, found);
}

bool ConsoleSettings::saveSettingsFile(const std::string& name, bool withConfiguration) {
    return list_->saveSettingsLocked(name, withConfiguration ? kScopeSettingsPart : kScopeAllAudioFm, false,
                                     engine_);
}

void ConsoleSettings::applyFactoryPreset(PresetMenu& menu) {
    brevant::applyFactoryPreset(menu, *list_, presetTarget_, menu.categoryGroup[kCategoryGeneric],
                                kStartPreset);
}

void ConsoleSettings::applyMenuPreset(PresetMenu& menu, int32_t group, int32_t entry) {
    brevant::applyMenuPreset(menu, *list_, presetTarget_, group, entry);
}

}  // namespace brevant::console
