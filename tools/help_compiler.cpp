// Compiles the help texts (UTF-8 in the repository) into one block of
// Windows-1252 texts and a table of offsets, one per element id.  A file:
//
//   # a comment
//   @ 460 464                 a record: the ids that share its text
//   First line of the text.
//   Second line.
//   .                         a line of its own ends a paragraph ("\n\n")
//   Next paragraph.
//
// Empty lines and lines beginning with "#" are skipped.  Refused, as
// "file:line: text" (the build fails): an id outside 0 .. 11110, an id given
// twice, an empty text or paragraph, a character Windows-1252 cannot hold, a
// text holding "TODO" or "help text", and an id set that differs from the
// ids that have a help text.
//
//   help_compiler OUT.cpp FILE.txt
//
// The generated file defines brevant::ui::help_data::block (the texts, each
// terminated, the empty text at offset 0) and offsets[11111].
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr long kIdCount = 11111;

// The ids with a help text, as ranges.
const char kHelpIds[] =
    "1, 6-8, 10, 11, 13, 16-25, 27, 29, 31, 33, 35, 45, 55, 65, 75, 85, 87-92, 98-100, 105, 107, 109-127, "
    "152-154, 156-159, 161, 204, 205, 218, 225-231, 237, 238, 242-244, 247-263, 270, 271, 274, 276-280, "
    "290-292, 294, 311, 312, 315-320, 330-333, 335, 337-339, 349-377, 379-387, 389, 394-400, 404, 406-411, "
    "416, 419, 420, 422, 424-446, 449-454, 457-468, 500-505, 508-512, 515-526, 529, 533-540, 542, 544-549, "
    "551-563, 821-824, 826, 828-831, 833, 853, 863, 873, 883, 893, 903, 913, 923, 933, 943, 953, 963, 984, "
    "993, 1003, 1004, 1260, 1262-1265, 1267-1269, 1272, 1273, 1531-1533, 1535, 1545-1547, 1804-1810, 1820, "
    "1830, 1840, 1850-1856, 1866, 1867, 1877-1882, 1884, 1885, 1887, 1888, 1890, 1891, 1893, 1894, "
    "2151-2156, 2158, 2160, 2161, 2164, 2168-2173, 2176, 2178-2182, 2194, 2204, 2215, 2224, 2234, 2244, "
    "2254, 2264, 2274, 2314, 2324, 2334, 2344, 2354, 2364, 2374, 2404, 2414, 2424, 2434, 2444, 2455-2460, "
    "2470, 2493-2495, 2505-2507, 2517, 2518, 2584-2590, 2592-2594, 2607-2611, 2613-2621, 2631, 2641, 2651, "
    "2661, 2671, 2681, 2691, 2701-2703, 2714-2718, 2728-2732, 2746, 2750, 2751, 2754, 2756-2759, 2770, "
    "2771, 2782-2785, 2788-2800, 2802-2806, 2813-2817, 2820, 2822-2824, 2826, 2828, 2829, 2831, 2832, "
    "2860-2868, 2870, 2871, 2873-2876, 2879, 3003, 3004, 3009, 3010, 3015, 3016, 3030, 3031, 3034, "
    "3181-3195, 3198-3201, 3207, 3217, 3227, 3237, 3247, 3257, 3267, 3277, 3287, 3297, 3307, 3317, 3327, "
    "3337, 3347, 3357, 3387, 3397, 3407, 3417, 3427, 3438, 3447, 3457, 3617, 3647, 3657, 3667, 3677, 3687, "
    "3699, 3707, 3709, 3714, 3715, 3726, 3736, 3766, 3776, 3796-3798, 3802, 3803, 3809, 3811, 3812, 3817, "
    "3821-3823, 3825-3827, 3834-3846, 3912, 3914, 3915, 3918-3925, 3940, 9041, 9042, 9046-9053, "
    "10050-10055, 10057-10064, 10066-10078, 10081-10086, 10092, 10093, 10101-10110, 10115-10120, "
    "10125-10131, 10134-10138, 10149-10153, 10155-10157, 10164-10171, 10174, 10176-10178, 10181, "
    "10183-10192, 10194, 10197, 10199-10201, 10206, 10212-10215, 10217-10219, 10221-10223, 10228, 10229, "
    "10231, 10233-10239, 10241-10243, 10245-10250, 10299, 10425, 10426, 10438-10442, 10444, 10448, 10450, "
    "10452, 10454, 10455, 10457, 10461, 10462, 10474, 10479, 10480, 10484, 10485, 10487, 10489, 10490, "
    "10492-10499, 10502, 10503, 10506-10508, 10517-10519, 10522-10525, 10555-10559, 10563, 10567, 10568, "
    "10570-10575, 10598, 10599, 10601-10608, 10610-10613, 10623, 10624, 10626, 10628, 10630, 10633, 10634, "
    "10636, 10638, 10640, 10642-10645, 10649, 10661-10664, 10670, 10672, 10676, 10678, 10695, 10699-10703, "
    "10715, 10718, 10719, 10724, 10764, 10766, 10769, 10781-10787, 10789, 10791, 10797, 10798, 10816, "
    "10831, 10843-10845, 10848, 10851-10855, 10858, 10860, 10861, 10864, 10880, 10882-10884, 10886";

std::set<long> listedIds() {
    std::set<long> out;
    std::istringstream in(kHelpIds);
    std::string item;
    while (std::getline(in, item, ',')) {
        long first = 0, last = 0;
        if (std::sscanf(item.c_str(), "%ld-%ld", &first, &last) != 2) last = first;
        for (long id = first; id <= last; ++id) out.insert(id);
    }
    return out;
}

struct Failure {
    std::string text;
};

[[noreturn]] void fail(const std::string& file, int line, const std::string& what) {
    throw Failure{file + ":" + std::to_string(line) + ": " + what};
}

// The Windows-1252 byte of a code point, or -1.
int windows1252(uint32_t c) {
    static const uint16_t high[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    if ((c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c <= 0xFF)) return int(c);
    for (int k = 0; k < 32; ++k)
        if (high[k] != 0 && high[k] == c) return 0x80 + k;
    return -1;
}

// One line of UTF-8 as Windows-1252 bytes.
std::string toWindows1252(const std::string& line, const std::string& file, int lineNo) {
    std::string out;
    size_t i = 0;
    while (i < line.size()) {
        const unsigned char b = static_cast<unsigned char>(line[i]);
        uint32_t c = b;
        int more = 0;
        if (b >= 0xF0 && b < 0xF8) {
            c = b & 0x07;
            more = 3;
        } else if (b >= 0xE0) {
            c = b & 0x0F;
            more = 2;
        } else if (b >= 0xC2 && b < 0xE0) {
            c = b & 0x1F;
            more = 1;
        } else if (b >= 0x80) {
            fail(file, lineNo, "not UTF-8 at column " + std::to_string(i + 1));
        }
        if (b >= 0xF8) fail(file, lineNo, "not UTF-8 at column " + std::to_string(i + 1));
        for (int k = 1; k <= more; ++k) {
            const unsigned char n = i + k < line.size() ? static_cast<unsigned char>(line[i + k]) : 0;
            if ((n & 0xC0) != 0x80) fail(file, lineNo, "not UTF-8 at column " + std::to_string(i + 1));
            c = (c << 6) | (n & 0x3F);
        }
        const int byte = windows1252(c);
        if (byte < 0) {
            char b2[16];
            std::snprintf(b2, sizeof b2, "U+%04X", unsigned(c));
            fail(file, lineNo,
                 std::string("character ") + b2 + " at column " + std::to_string(i + 1) +
                     " is not in Windows-1252");
        }
        out += static_cast<char>(byte);
        i += size_t(more) + 1;
    }
    return out;
}

struct Record {
    int line = 0;
    std::vector<long> ids;
    std::string text;  // Windows-1252
    bool paragraphOpen = false;
};

void finish(const Record& r, const std::string& file, int lastLine) {
    if (r.text.empty()) fail(file, r.line, "empty text");
    if (!r.paragraphOpen) fail(file, lastLine, "empty paragraph at the end of the text");
    std::string lower;
    for (char c : r.text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (r.text.find("TODO") != std::string::npos) fail(file, r.line, "the text holds \"TODO\"");
    if (lower.find("help text") != std::string::npos) fail(file, r.line, "the text holds \"help text\"");
}

std::vector<Record> parse(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw Failure{file + ": cannot read"};
    std::vector<Record> records;
    std::map<long, int> seen;  // id -> line
    std::string line;
    int lineNo = 0, lastText = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '@') {
            if (!records.empty()) finish(records.back(), file, lastText);
            Record r;
            r.line = lineNo;
            std::istringstream words(line.substr(1));
            std::string w;
            while (words >> w) {
                size_t used = 0;
                long id = -1;
                try {
                    id = std::stol(w, &used);
                } catch (...) {
                    used = 0;
                }
                if (used != w.size()) fail(file, lineNo, "\"" + w + "\" is not an id");
                if (id < 0 || id >= kIdCount) fail(file, lineNo, "id " + w + " is outside 0 .. 11110");
                const auto [at, fresh] = seen.emplace(id, lineNo);
                if (!fresh)
                    fail(file, lineNo,
                         "id " + w + " given twice (first on line " + std::to_string(at->second) + ")");
                r.ids.push_back(id);
            }
            if (r.ids.empty()) fail(file, lineNo, "a record without ids");
            records.push_back(r);
            lastText = lineNo;
            continue;
        }
        if (records.empty()) fail(file, lineNo, "text before the first record");
        Record& r = records.back();
        lastText = lineNo;
        if (line == ".") {
            if (!r.paragraphOpen) fail(file, lineNo, "empty paragraph");
            r.text += "\n\n";
            r.paragraphOpen = false;
            continue;
        }
        if (r.paragraphOpen) r.text += '\n';
        r.text += toWindows1252(line, file, lineNo);
        r.paragraphOpen = true;
    }
    if (!records.empty()) finish(records.back(), file, lastText);

    const std::set<long> wanted = listedIds();
    for (const Record& r : records)
        for (long id : r.ids)
            if (wanted.count(id) == 0) fail(file, r.line, "id " + std::to_string(id) + " has no help entry");
    for (long id : wanted)
        if (seen.count(id) == 0) fail(file, lineNo, "no text for id " + std::to_string(id));
    return records;
}

void writeSource(std::ostream& out, const std::vector<Record>& records) {
    std::vector<uint32_t> offsets(kIdCount, 0);
    std::string block(1, '\0');  // the empty text
    for (const Record& r : records) {
        const uint32_t at = uint32_t(block.size());
        block += r.text;
        block += '\0';
        for (long id : r.ids) offsets[size_t(id)] = at;
    }
    out << "// Generated by help_compiler: do not edit.\n#include <cstdint>\n\n"
           "namespace brevant::ui::help_data {\n\nextern const char block[];\nextern const uint32_t "
           "offsets[];\n\n";
    out << "const char block[" << block.size() << "] =\n    \"";
    int column = 0;
    for (size_t i = 0; i + 1 < block.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(block[i]);
        if (c == '\\' || c == '"') {
            out << '\\' << char(c);
        } else if (c == '?') {
            out << "\\?";  // no trigraphs
        } else if (c < 0x20 || c >= 0x7F) {
            char b[8];
            std::snprintf(b, sizeof b, "\\%03o", c);
            out << b;
        } else {
            out << char(c);
        }
        if (++column >= 100 || c == 0) {
            out << "\"\n    \"";
            column = 0;
        }
    }
    out << "\";\n\nconst uint32_t offsets[" << kIdCount << "] = {";
    for (long id = 0; id < kIdCount; ++id)
        out << (id % 16 == 0 ? "\n    " : " ") << offsets[size_t(id)] << ",";
    out << "\n};\n\n}  // namespace brevant::ui::help_data\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: help_compiler OUT.cpp FILE.txt\n";
        return 2;
    }
    try {
        const std::vector<Record> records = parse(argv[2]);
        std::ostringstream text;
        writeSource(text, records);
        std::ofstream out(argv[1], std::ios::binary);
        out << text.str();
        out.close();
        if (!out) throw Failure{std::string(argv[1]) + ": cannot write"};
    } catch (const Failure& f) {
        std::cerr << f.text << "\n";
        std::remove(argv[1]);
        return 1;
    }
    return 0;
}
