// The language table, loading a language and exporting a language template.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "params/builtin_languages.h"
#include "params/language_text.h"
#include "params/param_list.h"
#include "params/settings_file.h"
#include "params/settings_map.h"
#include "platform/env/environment.h"

namespace brevant {

namespace {

constexpr const char* kEnglish = "Standard (English)";
constexpr size_t kMaxFileNameChars = 255;

bool hasLanguageExtension(const std::string& file) {
    if (file.size() <= 4) return false;
    const std::string ext = file.substr(file.size() - 4);
    return ext[0] == '.' && (ext[1] | 0x20) == 'b' && (ext[2] | 0x20) == 'v' && (ext[3] | 0x20) == 'x';
}

// A name that may be joined into a path.
bool safeName(std::string_view name) {
    return !name.empty() && name.find('/') == std::string_view::npos &&
           name.find('\\') == std::string_view::npos && name.find("..") == std::string_view::npos &&
           name.size() + 4 <= kMaxFileNameChars;
}

bool isRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Each language file of a folder (a regular file with the extension in any
// letter case) as its file name and its language name, until `take` says stop.
template <class Take>
void eachLanguageFile(const std::string& folder, Take take) {
    if (folder.empty()) return;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    while (const dirent* e = ::readdir(dir)) {
        const std::string file = e->d_name;
        if (!hasLanguageExtension(file) || !isRegularFile(folder + "/" + file)) continue;
        if (!take(file, file.substr(0, file.size() - 4))) break;
    }
    ::closedir(dir);
}

// The language files of a folder, by name in byte order.
std::vector<std::string> languageFiles(const std::string& folder) {
    std::vector<std::string> names;
    eachLanguageFile(folder, [&](const std::string&, const std::string& name) {
        // A saved choice keeps kCaptionMaxChars characters: a longer name could not be read back.
        if (safeName(name) && name.size() <= static_cast<size_t>(kCaptionMaxChars)) names.push_back(name);
        return true;
    });
    std::sort(names.begin(), names.end());
    return names;
}

// The file of a listed language: "NAME.bvx", else the folder's own spelling
// of the extension (the table lists it in any letter case).
std::string languageFilePath(const std::string& folder, const std::string& name) {
    std::string found = folder + "/" + name + ".bvx";
    if (isRegularFile(found)) return found;
    eachLanguageFile(folder, [&](const std::string& file, const std::string& listed) {
        if (listed != name) return true;
        found = folder + "/" + file;
        return false;
    });
    return found;
}

bool readWholeFile(const std::string& path, std::string& out) {
    // Checked on the opened file: one swapped in after a check by name is
    // never waited for.
    FILE* f = open_regular_file(path);
    if (f == nullptr) return false;
    return read_to_end_and_close(f, out);
}

}  // namespace

void ParamList::buildLanguageTable(const std::string& folder) {
    languages_.texts.clear();
    languages_.options.clear();
    std::vector<std::string> names;
    for (int i = 0; i < kBuiltinLanguages; ++i) names.push_back(builtinLanguageName(i));
    for (std::string& file : languageFiles(folder)) names.push_back(std::move(file));
    languages_.texts = std::move(names);
    languages_.options.push_back({0, kEnglish, kEnglish, 0, 0});
    for (size_t i = 0; i < languages_.texts.size(); ++i) {
        const char* text = languages_.texts[i].c_str();
        languages_.options.push_back({static_cast<int32_t>(i + 1), text, text, 0, 0});
    }
}

bool ParamList::isLanguageName(std::string_view name) const {
    for (const std::string& t : languages_.texts)
        if (t == name) return true;
    return false;
}

void ParamList::applyTranslationToAll() {
    for (const auto& p : elements_)
        if (p != nullptr) applyTranslation(*p, translations_);
}

bool ParamList::loadLanguage(const char* folder, const char* name) {
    translations_.clear();
    bool read = false;
    const std::string given = name != nullptr ? name : "";
    if (!given.empty() && given != kEnglish && safeName(given) && isLanguageName(given)) {
        const std::string file = given + ".bvx";
        const int builtin = findBuiltinLanguageFile(file);
        if (builtin >= 0) {
            parseLanguageText(builtinLanguageText(builtin), true, translations_);
            read = true;
        } else if (folder != nullptr && folder[0] != '\0') {
            std::string text;
            read = readWholeFile(languageFilePath(folder, given), text);
            if (read) parseLanguageText(text, false, translations_);
        }
    }
    applyTranslationToAll();
    layoutState_.linkCaptionBands[0] = layoutState_.linkCaptionBands[1] = -1;
    return read;
}

bool ParamList::exportLanguage(const char* firstFolder, const char* secondFolder, const char* name) {
    bool written = false;
    const std::string given = name != nullptr ? name : "";
    if (safeName(given)) {
        std::string text;
        std::set<std::string> seen;
        std::string key, templ;
        for (const auto& p : elements_) {
            if (p == nullptr) continue;
            for (int n = 0; n < kCaptionVariants; ++n) {
                // A key with "=" or a line break could never be read back.
                if (!translationKey(*p, n, key, templ) || key.find_first_of("=\r\n") != std::string::npos ||
                    !seen.insert(key).second)
                    continue;
                text.append(key).append("=").append(templ).append("\n");
            }
        }
        for (const char* folder : {firstFolder, secondFolder}) {
            if (folder == nullptr || folder[0] == '\0') continue;
            const std::string path = std::string(folder) + "/" + given + ".bvx";
            written = fileOps_ != nullptr ? replaceFile(path, text, *fileOps_) : replaceFile(path, text);
            if (written) break;
        }
    }
    applyTranslationToAll();
    return written;
}

}  // namespace brevant
