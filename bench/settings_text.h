// Settings files as text, for the benchmarks that run the engine on an
// edited export.
#pragma once

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace brevant::bench {

inline std::string readText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

inline void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

struct Edit {
    const char* section;
    const char* key;
    std::string value;
};

// `text` with every line of `section` starting with `key` set to `value`.
inline std::string edited(const std::string& text, const std::vector<Edit>& edits) {
    std::istringstream lines(text);
    std::string out, line, section;
    while (std::getline(lines, line)) {
        if (line.rfind("[", 0) == 0) section = line.substr(0, line.find(']') + 1);
        for (const Edit& e : edits)
            if (section == e.section && line.rfind(e.key, 0) == 0)
                line = line.substr(0, line.find('=') + 1) + e.value + "\r";
        out += line + "\n";
    }
    return out;
}

}  // namespace brevant::bench
