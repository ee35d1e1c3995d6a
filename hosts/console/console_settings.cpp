/*
 * Binds the settings catalogue to the engine of one run and words the warnings about a settings
 * file. Loads, saves and presets go through the same list_, so each works on the state the one
 * before left. A load asked for `unread` also looks for names and values in the file that it could
 * not use; the warning functions only print such lists, so they come after the load.
 */
#include "hosts/console/console_settings.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "core/uecp/uecp_upkeep.h"
#include "hosts/console/console_text.h"
#include "params/registry_ids.h"
#include "params/settings_file.h"
#include "presets/preset_application.h"

namespace brevant::console {

namespace {

// A name from the file as it can be shown: control bytes escaped, a long
// one cut short, in the terminal's encoding.
std::string shown(const std::string& text) {
    // The limit counts bytes of the name, not of the output: an escape makes four characters of
    // one byte, so 80 control bytes show as 320.
    constexpr size_t kLongest = 80;
    std::string out;
    for (size_t i = 0; i < text.size() && i < kLongest; ++i) {
        // Goes through unsigned char because a byte such as 0xE9 would be negative in a signed
        // char, fall below 0x20 and be escaped.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    if (text.size() > kLongest) out += "...";
    // The file's text is Windows-1252, as the names it is compared with.
    return shownText(out);
}

// `written`: the key or section name as the file has it.
std::string nearWhy(UnreadSetting::Near near, bool header, const std::string& written) {
    // A blank at the end of the name tells which side was wrong: "Gain =" leaves "Gain " and gives
    // the text about '='; without one the blank is taken to be at the line's start. The empty test
    // guards back().
    const bool before = written.empty() || (written.back() != ' ' && written.back() != '\t');
    const std::string spaces = header   ? "spaces inside the brackets"
                               : before ? "spaces at the start of the line"
                                        : "spaces around '='";
    switch (near) {
        case UnreadSetting::Near::kSpaces:
            return "? " + spaces + " are not allowed";
        case UnreadSetting::Near::kCase:
            return "? letter case matters";
        case UnreadSetting::Near::kSpacesAndCase:
            return "? " + spaces + " are not allowed and letter case matters";
        default:
            return "?";
    }
}

}  // namespace

void warnUnreadSettings(const std::string& name, const std::vector<UnreadSetting>& unread) {
    const char* file = name.c_str();
    for (size_t i = 0; i < unread.size() && i < kUnreadWarningsShown; ++i) {
        const UnreadSetting& u = unread[i];
        // True for kOtherSection as well, so the key branch further down has to test that case
        // first.
        const bool hint = u.near != UnreadSetting::Near::kNone;
        if (u.header && u.section.empty()) {
            sayf(
                "Warning: %s line %zu: a section header without \"]\"; the keys after it are in no section\n",
                file, u.line);
            continue;
        }
        if (u.header) {
            std::string near;
            // nearWhy begins with the question mark that ends this text, as in "(did you mean
            // [Main]? letter case matters)".
            if (hint)
                near = " (did you mean [" + shown(u.meant) + "]" + nearWhy(u.near, true, u.section) + ")";
            sayf("Warning: %s line %zu: section [%s] is not one of this program's%s; its %zu %s not read\n",
                 file, u.line, shown(u.section).c_str(), near.c_str(), u.keys,
                 u.keys == 1 ? "key is" : "keys are");
            continue;
        }
        const std::string where =
            u.section.empty() ? std::string("in no section") : "in [" + shown(u.section) + "]";
        std::string near;
        if (u.near == UnreadSetting::Near::kOtherSection)
            near = " (it is a setting of [" + shown(u.meant) + "])";
        else if (hint)
            near = " (did you mean \"" + shown(u.meant) + "=\"" + nearWhy(u.near, false, u.key) + ")";
        sayf("Warning: %s line %zu: \"%s=\" %s is not a setting%s\n", file, u.line, shown(u.key).c_str(),
             where.c_str(), near.c_str());
    }
    // The loop stopped at the limit, so the rest is only counted; the test also keeps the unsigned
    // difference from wrapping.
    if (unread.size() > kUnreadWarningsShown)
        sayf("Warning: %s: %zu more keys or sections are not read\n", file,
             unread.size() - kUnreadWarningsShown);
}

void warnNumberlessSettings(const std::string& name, const std::vector<NumberlessSetting>& numberless) {
    const char* file = name.c_str();
    for (size_t i = 0; i < numberless.size() && i < kUnreadWarningsShown; ++i) {
        const NumberlessSetting& n = numberless[i];
        const std::string where =
            n.section.empty() ? std::string("in no section") : "in [" + shown(n.section) + "]";
        const std::string as = n.readAs.empty() ? std::string("its default") : n.readAs;
        sayf("Warning: %s line %zu: \"%s=\" %s: \"%s\" is not a number; it is read as %s\n", file, n.line,
             shown(n.key).c_str(), where.c_str(), shown(n.text).c_str(), as.c_str());
    }
    if (numberless.size() > kUnreadWarningsShown)
        sayf("Warning: %s: %zu more values are not numbers\n", file,
             numberless.size() - kUnreadWarningsShown);
}

// Members are handed the addresses of their siblings, so the object has to stay where it was
// built. Initialisation follows the order of declaration in the class, not this list: engine_ and
// the section objects must be declared before sections_, and that before catalogue_, passes_ and
// list_, which are built from it.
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

// With `unread` null the file is loaded and nothing more. Otherwise a successful load replaces
// both *unread and numberless_; after a failed one both keep their old content. The caller should
// therefore use numberless() only when it also passed `unread`.
bool ConsoleSettings::loadSettingsFile(const std::string& name, bool print, size_t* found,
                                       std::vector<UnreadSetting>* unread) {
    // The listing of `print` is the settings' text.
    std::optional<ConvertedStandardError> converted;
    // Constructed only for a listing, and kept in the function's scope so that it lasts through
    // the whole load.
    if (print) converted.emplace();
    // The namespace is spelled out because the plain name would find this member function, which
    // hides the free one.
    if (unread == nullptr) return brevant::loadSettingsFile(*list_, engine_, name, print, found);
    SettingsMap read;
    if (!brevant::loadSettingsFile(*list_, engine_, name, print, found, &read)) return false;
    // The UECP server reads its peers from the same file, also with blanks
    // around the key.
    const auto uecp = [](const std::string& section, const std::string& key) {
        return section == kUecpIniSection && isUecpAllowKey(key);
    };
    *unread = unreadSettings(read, *list_, kScopeSettingsPart, uecp, kUnreadWarningsShown);
    numberless_ = numberlessSettings(read, *list_, kScopeSettingsPart);
    return true;
}

// The command line's -X arrives as `withConfiguration` and selects kScopeSettingsPart, the same
// scope the checks after a load use.
bool ConsoleSettings::saveSettingsFile(const std::string& name, bool withConfiguration) {
    return list_->saveSettingsLocked(name, withConfiguration ? kScopeSettingsPart : kScopeAllAudioFm, false,
                                     engine_);
}

// Takes the caller's menu because no menu is kept here; the preset goes through list_ and
// presetTarget_, as one chosen with -p does.
void ConsoleSettings::applyFactoryPreset(PresetMenu& menu) {
    applyStartPreset(menu, *list_, presetTarget_);
}

void ConsoleSettings::applyMenuPreset(PresetMenu& menu, int32_t group, int32_t entry) {
    brevant::applyMenuPreset(menu, *list_, presetTarget_, group, entry);
}

}  // namespace brevant::console
