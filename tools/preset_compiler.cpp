// Compiles preset data files (one per preset function) into the row tables
// the program carries.  A file:
//
//   preset preset_2_23
//   counts 6 2 2 1 1 5        assignments booleans numbers texts points ids
//   351 on                    a switch (on / off)
//   352 0.925                 a number, written as its shortest decimal
//   371 "3"                   a text (the settings text of a choice, ...)
//   1548[0-25] -12            curve points 0 to 25 of one curve
//   2751 300 beyond-range     a value outside the element's range, on purpose
//   3812 on repeat            a second assignment of an id, with the value it has
//   call crossovers 1 0 1 0   tables, ravodud, keep frequencies, multiband 5
//   call convert-detection-types
//   call fallback-clip-level
//
// A value line may end in "fill:Rn [donor]" (a value the source leaves
// open, filled in).  Empty lines and lines beginning with "#" are skipped.
// Any other line is an error, reported as "file:line: text"; the build fails.
//
//   preset_compiler OUT.cpp [--library NAME] [FILE.txt ...]
//
// The generated file defines `const PresetLibrary& NAME()` (default
// builtinPresetLibrary) over every file given.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Row {
    std::string op;  // kFloat, kIndexed, kBool, kText, kConvertDetectionTypes, ...
    long id = 0;
    long first = 0;
    long last = 0;
    std::string value = "0.0f";
    std::string text;  // C++ literal, or empty
    bool beyond = false;
    bool repeat = false;
};

struct Preset {
    std::string function;
    long counts[6] = {};  // as the header states them
    std::vector<Row> rows;
};

struct Failure {
    std::string text;
};

[[noreturn]] void fail(const std::string& file, int line, const std::string& what) {
    throw Failure{file + ":" + std::to_string(line) + ": " + what};
}

std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        size_t j = i;
        if (line[i] == '"') {
            j = line.find('"', i + 1);
            if (j == std::string::npos) return {"\""};  // unterminated text
            ++j;
        } else {
            while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
        }
        out.push_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

bool wholeNumber(const std::string& w, long& out) {
    if (w.empty()) return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtol(w.c_str(), &end, 10);
    return errno == 0 && *end == '\0';
}

bool floatNumber(const std::string& w) {
    // Decimal only: the text becomes a C++ literal, where "0x1e3" would be
    // the integer 0x1e3f.
    if (w.empty() || w.find_first_not_of("0123456789+-.eE") != std::string::npos) return false;
    char* end = nullptr;
    const float v = std::strtof(w.c_str(), &end);
    return *end == '\0' && std::isfinite(v);
}

std::string floatLiteral(const std::string& w) {
    std::string s = w;
    if (s.find_first_of(".eE") == std::string::npos) s += ".0";
    return s + "f";
}

std::string textLiteral(const std::string& quoted) {
    std::string out = "\"";
    for (size_t i = 1; i + 1 < quoted.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(quoted[i]);
        if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c >= 0x7f) {
            char b[8];
            std::snprintf(b, sizeof b, "\\%03o", c);
            out += b;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Drops a trailing "fill:Rn [donor]".
void dropFill(std::vector<std::string>& w) {
    for (size_t i = 0; i < w.size(); ++i) {
        if (w[i].rfind("fill:R", 0) == 0) {
            long n = 0;
            if (!wholeNumber(w[i].substr(6), n) || w.size() - i > 2) return;
            w.resize(i);
            return;
        }
    }
}

Preset parse(const std::string& file) {
    std::ifstream in(file);
    if (!in) throw Failure{file + ":0: cannot be read"};
    Preset p;
    std::string line;
    int n = 0;
    bool countsSeen = false;
    while (std::getline(in, line)) {
        ++n;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> w = words(line);
        if (w.empty()) continue;
        if (w[0] == "\"") fail(file, n, "text without its closing quote");
        if (p.function.empty()) {
            if (w.size() != 2 || w[0] != "preset") fail(file, n, "expected \"preset <function>\"");
            for (char c : w[1])
                if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_'))
                    fail(file, n, "bad function name");
            p.function = w[1];
            continue;
        }
        if (!countsSeen) {
            if (w.size() != 7 || w[0] != "counts") fail(file, n, "expected \"counts\" and six numbers");
            for (int i = 0; i < 6; ++i)
                if (!wholeNumber(w[static_cast<size_t>(i) + 1], p.counts[i]) || p.counts[i] < 0)
                    fail(file, n, "bad count");
            countsSeen = true;
            continue;
        }
        Row r;
        if (w[0] == "call") {
            if (w.size() == 2 && w[1] == "convert-detection-types") {
                r.op = "kConvertDetectionTypes";
            } else if (w.size() == 2 && w[1] == "fallback-clip-level") {
                r.op = "kFallbackClipLevel";
            } else if (w.size() == 6 && w[1] == "crossovers") {
                long flags = 0;
                for (int i = 0; i < 4; ++i) {
                    const std::string& f = w[static_cast<size_t>(i) + 2];
                    if (f != "0" && f != "1") fail(file, n, "crossover flags are 0 or 1");
                    if (f == "1") flags |= 1L << i;
                }
                r.op = "kCrossovers";
                r.first = flags;
            } else {
                fail(file, n, "unknown call");
            }
            p.rows.push_back(r);
            continue;
        }
        dropFill(w);
        while (w.size() > 2 && (w.back() == "beyond-range" || w.back() == "repeat")) {
            bool& flag = w.back() == "repeat" ? r.repeat : r.beyond;
            if (flag) fail(file, n, "\"" + w.back() + "\" given twice");
            flag = true;
            w.pop_back();
        }
        if (w.size() == 3) fail(file, n, "unknown word \"" + w[2] + "\"");
        if (w.size() != 2) fail(file, n, "expected an id and one value");
        const std::string& target = w[0];
        const size_t bracket = target.find('[');
        if (bracket != std::string::npos) {
            const size_t dash = target.find('-', bracket);
            if (dash == std::string::npos || target.back() != ']')
                fail(file, n, "points are written id[first-last]");
            if (!wholeNumber(target.substr(0, bracket), r.id) ||
                !wholeNumber(target.substr(bracket + 1, dash - bracket - 1), r.first) ||
                !wholeNumber(target.substr(dash + 1, target.size() - dash - 2), r.last) || r.first < 0 ||
                r.last < r.first || r.last > 32767)
                fail(file, n, "bad point range");
            if (!floatNumber(w[1])) fail(file, n, "a curve point takes a number");
            r.op = "kIndexed";
            r.value = floatLiteral(w[1]);
        } else {
            if (!wholeNumber(target, r.id) || r.id <= 0) fail(file, n, "bad id");
            if (w[1] == "on" || w[1] == "off") {
                r.op = "kBool";
                r.value = w[1] == "on" ? "1.0f" : "0.0f";
            } else if (w[1].size() >= 2 && w[1].front() == '"' && w[1].back() == '"') {
                r.op = "kText";
                r.text = textLiteral(w[1]);
            } else if (floatNumber(w[1])) {
                r.op = "kFloat";
                r.value = floatLiteral(w[1]);
            } else {
                fail(file, n, "bad value \"" + w[1] + "\"");
            }
        }
        p.rows.push_back(r);
    }
    if (p.function.empty()) throw Failure{file + ":" + std::to_string(n) + ": no \"preset\" line"};
    if (!countsSeen) throw Failure{file + ":" + std::to_string(n) + ": no \"counts\" line"};
    return p;
}

void write(std::ostream& out, const std::vector<Preset>& presets, const std::string& library) {
    out << "// Generated by preset_compiler from presets/data; do not edit.\n"
           "#include \"presets/preset_library.h\"\n\nnamespace brevant {\n\nnamespace {\n\n";
    for (size_t i = 0; i < presets.size(); ++i) {
        const Preset& p = presets[i];
        out << "constexpr PresetRow kRows" << i << "[] = {\n";
        for (const Row& r : p.rows)
            out << "    {PresetOp::" << r.op << ", " << r.id << ", " << r.first << ", " << r.last << ", "
                << r.value << ", " << (r.text.empty() ? "nullptr" : r.text) << ", "
                << (r.beyond ? "true" : "false") << ", " << (r.repeat ? "true" : "false") << "},\n";
        if (p.rows.empty()) out << "    {},\n";
        out << "};\n\n";
    }
    out << "constexpr PresetData kPresets[] = {\n";
    for (size_t i = 0; i < presets.size(); ++i) {
        const Preset& p = presets[i];
        out << "    {\"" << p.function << "\", kRows" << i << ", " << p.rows.size() << ", {";
        for (int k = 0; k < 6; ++k) out << (k ? ", " : "") << p.counts[k];
        out << "}},\n";
    }
    if (presets.empty()) out << "    {},\n";
    out << "};\n\n}  // namespace\n\nconst PresetLibrary& " << library
        << "() {\n"
           "    static const PresetLibrary library{kPresets, "
        << presets.size() << "};\n    return library;\n}\n\n}  // namespace brevant\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: preset_compiler OUT.cpp [--library NAME] [FILE.txt ...]\n";
        return 2;
    }
    int first = 2;
    std::string library = "builtinPresetLibrary";
    if (argc > 3 && std::string(argv[2]) == "--library") {
        library = argv[3];
        first = 4;
    }
    std::vector<Preset> presets;
    std::set<std::string> names;
    try {
        for (int i = first; i < argc; ++i) {
            presets.push_back(parse(argv[i]));
            if (!names.insert(presets.back().function).second)
                throw Failure{std::string(argv[i]) + ":1: preset " + presets.back().function +
                              " given twice"};
        }
    } catch (const Failure& f) {
        std::cerr << f.text << "\n";
        return 1;
    }
    std::ostringstream text;
    write(text, presets, library);
    // Rewritten only when it changed, so an unchanged set rebuilds nothing.
    std::ifstream old(argv[1]);
    std::stringstream before;
    before << old.rdbuf();
    if (old && before.str() == text.str()) return 0;
    std::ofstream out(argv[1], std::ios::trunc);
    out << text.str();
    // A short text stays in the stream's buffer until the close writes it.
    out.close();
    if (!out) {
        std::cerr << argv[1] << ": cannot be written\n";
        return 1;
    }
    return 0;
}
