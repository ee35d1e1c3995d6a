// Settings texts from outside: any bytes must parse without a crash, and
// printing the map and parsing it again must give the same map.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "params/settings_map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    brevant::SettingsMap map;
    brevant::parseSettingsText(std::string_view(reinterpret_cast<const char*>(data), size), map);
    const std::string text = brevant::printSettings(map);
    brevant::SettingsMap again;
    brevant::parseSettingsText(text, again);
    // Keys or values holding CR, LF or a leading "[" cannot survive a round
    // trip; only maps without them are compared.
    bool plain = true;
    for (const auto& [name, entries] : map.sections) {
        if (name.find_first_of("\r\n]") != std::string::npos) plain = false;
        for (const auto& [key, value] : entries)
            if (key.empty() || key[0] == '[' || key.find_first_of("\r\n=") != std::string::npos ||
                value.find_first_of("\r\n") != std::string::npos || key.size() + value.size() >= 65535)
                plain = false;
    }
    if (plain && again.sections != map.sections) __builtin_trap();
    return 0;
}
