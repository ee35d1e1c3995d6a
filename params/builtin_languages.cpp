#include "params/builtin_languages.h"

namespace brevant {

namespace {

const char* const kNames[kBuiltinLanguages] = {
    "Dutch (Nederlands)", "French (Fran\347ais)", "German (Deutsch)",
    "Hungarian (Magyar)", "Spanish (Espa\361ol)", "Russian",
    "Bulgarian",
};

// Line ends CR LF, as the built-in texts always had.
constexpr std::string_view kTexts[kBuiltinLanguages] = {
    // Dutch
    "Configuration.0=Configuratie\r\n"
    "Configuration.1=Config\r\n"
    "Bypass=Bypass\r\n"
    "Band {} noise level=Band {} ruisniveau\r\n"
    "Repair=Reparatie\r\n"
    "Processing=Verwerking\r\n"
    "Language=Taal\r\n"
    "Translations=Vertalingen\r\n"
    "Preset=Voorinstelling\r\n"
    "Reset=Herstellen\r\n",
    // French, Latin-1
    "Band {} noise level=Niveau de bruit bande {}\r\n"
    "Repair=R\351paration\r\n"
    "Processing=Traitement\r\n"
    "Language=Langue\r\n"
    "Translations=Traductions\r\n"
    "Preset=Pr\351r\351glage\r\n"
    "Reset=R\351initialiser\r\n",
    // German, Latin-1
    "Configuration=Konfiguration\r\n"
    "Band {} noise level=Band {} Rauschpegel\r\n"
    "Repair=Reparatur\r\n"
    "Processing=Verarbeitung\r\n"
    "Language=Sprache\r\n"
    "Translations=\334bersetzungen\r\n"
    "Preset=Voreinstellung\r\n"
    "Reset=Zur\374cksetzen\r\n",
    // Hungarian, Latin-2
    "Configuration=Konfigur\341ci\363\r\n"
    "Band {} noise level={}. s\341v zajszintje\r\n"
    "Repair=Jav\355t\341s\r\n"
    "Processing=Feldolgoz\341s\r\n"
    "Language=Nyelv\r\n"
    "Translations=Ford\355t\341sok\r\n"
    "Reset=Vissza\341ll\355t\341s\r\n",
    // Spanish, Latin-1
    "Configuration=Configuraci\363n\r\n"
    "Band {} noise level=Nivel de ruido de la banda {}\r\n"
    "Repair=Reparaci\363n\r\n"
    "Processing=Procesamiento\r\n"
    "Language=Idioma\r\n"
    "Translations=Traducciones\r\n"
    "Preset=Preajuste\r\n"
    "Reset=Restablecer\r\n",
    // Russian, UTF-8
    "Configuration=Конфигурация\r\n"
    "Band {} noise level=Уровень шума полосы {}\r\n"
    "Repair=Восстановление\r\n"
    "Processing=Обработка\r\n"
    "Language=Язык\r\n"
    "Translations=Переводы\r\n"
    "Preset=Пресет\r\n"
    "Reset=Сброс\r\n",
    // Bulgarian, UTF-8
    "Configuration=Конфигурация\r\n"
    "Band {} noise level=Ниво на шума на лента {}\r\n"
    "Repair=Възстановяване\r\n"
    "Processing=Обработка\r\n"
    "Language=Език\r\n"
    "Translations=Преводи\r\n"
    "Reset=Нулиране\r\n",
};

constexpr size_t totalSize() {
    size_t n = 0;
    for (const std::string_view t : kTexts) n += t.size();
    return n;
}

struct Block {
    char bytes[totalSize()] = {};
    int32_t start[kBuiltinLanguages] = {};
    int32_t length[kBuiltinLanguages] = {};
};

// The texts back to back; the offsets are the running sums of the lengths.
constexpr Block makeBlock() {
    Block b;
    size_t at = 0;
    for (int i = 0; i < kBuiltinLanguages; ++i) {
        b.start[i] = static_cast<int32_t>(at);
        b.length[i] = static_cast<int32_t>(kTexts[i].size());
        for (const char c : kTexts[i]) b.bytes[at++] = c;
    }
    return b;
}

constexpr Block kBlock = makeBlock();

}  // namespace

const char* builtinLanguageName(int i) {
    return i >= 0 && i < kBuiltinLanguages ? kNames[i] : "";
}

const BuiltinLanguageBlock& builtinLanguageBlock() {
    static const BuiltinLanguageBlock block{kBlock.bytes, sizeof kBlock.bytes, kBlock.start, kBlock.length};
    return block;
}

std::string_view builtinLanguageText(int i) {
    if (i < 0 || i >= kBuiltinLanguages) return {};
    return std::string_view(kBlock.bytes + kBlock.start[i], static_cast<size_t>(kBlock.length[i]));
}

int findBuiltinLanguageFile(std::string_view fileName) {
    for (int i = 0; i < kBuiltinLanguages; ++i) {
        const std::string_view name = kNames[i];
        if (fileName.size() == name.size() + 4 && fileName.substr(0, name.size()) == name &&
            fileName.substr(name.size()) == ".bvx")
            return i;
    }
    return -1;
}

}  // namespace brevant
