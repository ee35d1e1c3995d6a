/*
 * Checks preset data against a live parameter list and returns the faults as texts; an empty
 * result is a pass, and a fault doesn't end the run. validatePreset walks the rows of one built-in
 * table and sets nothing in the list. The other path starts from text files: readPresetFile turns
 * each into lines with an optional fill rule, and validateFills tests every such line by its rule,
 * with automaticCoupling recomputing the values expected under rule 8. Rules 4 and 5 write to the
 * list, so validateFills depends on its reset callback to restore the starting state before each
 * file.
 */
#include "tests/presets/preset_validator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <utility>

#include "params/params.h"

namespace brevant::testing {

namespace {

// Tells whether the setters' nine-decimal text brings back the same float. From 0.015625 upwards
// neighbouring floats lie at least 1.8e-9 apart, so it does for finite values; smaller ones can
// fail, as 1e-10 prints as 0.000000000 and returns 0. NaN fails as well, being unequal to itself.
bool roundTrips(float v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.9f", static_cast<double>(v));
    return std::strtof(b, nullptr) == v;
}

// The same setter with the same value (a float compared as its bits' value).
bool sameAssignment(const PresetRow& a, const PresetRow& b) {
    if (a.op != b.op) return false;
    // A missing text matches nothing, not even another missing text.
    if (a.op == PresetOp::kText)
        return a.text != nullptr && b.text != nullptr && std::strcmp(a.text, b.text) == 0;
    return a.value == b.value;
}

// Compares with the options' settings texts, not the texts on display, and needs a full match. The
// text must not be null; the caller tests that first.
bool isChoiceText(PEnum& e, const char* text) {
    for (int32_t i = 0; i < e.optionCount(); ++i)
        if (const char* t = e.optionSettingsText(i); t != nullptr && std::strcmp(t, text) == 0) return true;
    return false;
}

}  // namespace

std::vector<std::string> validatePreset(const PresetData& data, ParamList& list) {
    std::vector<std::string> faults;
    // A row of -1 stands for a finding about the whole table, such as an unfinished curve or wrong
    // counts.
    auto fault = [&](int32_t row, int32_t id, const std::string& what) {
        faults.push_back(std::string(data.function) + ": row " + std::to_string(row) + " (" +
                         std::to_string(id) + "): " + what);
    };
    PresetCounts seen;
    std::set<int32_t> ids;
    std::map<std::pair<int32_t, int32_t>, const PresetRow*> assigned;  // (id, point): its first row
    std::map<int32_t, int32_t> nextPoint;  // curve id: the point the next row must start at
    // The post amplifier's maximum follows its limit switch: 1 while 540 is
    // on, 10 once it is off, so a list that switches it off may go above 1.
    float postAmpMax = 0.0f;
    // Done ahead of the main pass so that the order doesn't matter: the row for 7 may come before
    // the one that switches 540 off.
    for (int32_t r = 0; r < data.count; ++r)
        if (data.rows[r].op == PresetOp::kBool && data.rows[r].id == 540 && data.rows[r].value == 0.0f)
            postAmpMax = 10.0f;
    for (int32_t r = 0; r < data.count; ++r) {
        const PresetRow& row = data.rows[r];
        // These rows call a function and set no single element, so they are left out of the
        // checks, the ids and the counts.
        if (row.op == PresetOp::kConvertDetectionTypes || row.op == PresetOp::kFallbackClipLevel ||
            row.op == PresetOp::kCrossovers)
            continue;
        // Taken before the lookup, so an id without an element still counts among the ids, though
        // not among the assignments.
        ids.insert(row.id);
        Param* p = list.find(row.id);
        if (p == nullptr || p->getType() == kTypeCopy) {
            fault(r, row.id, "no such element");
            continue;
        }
        // Both ends belong to the range: first 3 and last 5 make 3 points. Other rows set one
        // value, filed under point 0.
        const int32_t points = row.op == PresetOp::kIndexed ? row.last - row.first + 1 : 1;
        for (int32_t k = 0; k < points; ++k) {
            // try_emplace leaves an existing entry alone, so the map keeps the first row that set
            // a point and later rows are compared with that one. A plain row and an indexed row at
            // point 0 of the same id count as the same place.
            const auto [at, first] =
                assigned.try_emplace({row.id, row.op == PresetOp::kIndexed ? row.first + k : 0}, &row);
            // A repeat must follow the row it repeats and carry the same value, while a second
            // setting without the flag is a fault. Each break limits a row to one such fault,
            // however many points it covers.
            if (first && row.repeat) {
                fault(r, row.id, "a repeat of nothing set before");
                break;
            }
            if (!first && !row.repeat) {
                fault(r, row.id, "value set twice");
                break;
            }
            if (!first && !sameAssignment(*at->second, row)) {
                fault(r, row.id, "repeated with another value");
                break;
            }
        }
        auto* f = dynamic_cast<PFloat*>(p);
        auto* i = dynamic_cast<PInt*>(p);
        auto* e = dynamic_cast<PEnum*>(p);
        switch (row.op) {
            case PresetOp::kBool:
                // Counted even when the row is faulty, because the counts are compared with the
                // table's header and not with the number of good rows.
                ++seen.booleans;
                ++seen.assignments;
                if (dynamic_cast<PBool*>(p) == nullptr) fault(r, row.id, "a switch value for another kind");
                break;
            case PresetOp::kFloat:
                ++seen.numbers;
                ++seen.assignments;
                if (!roundTrips(row.value)) fault(r, row.id, "value does not survive \"%.9f\"");
                if (f != nullptr) {
                    // beyondRange lifts the range check alone; the nine-decimal check above still
                    // applies. Element 7 may go up to 10 if some row switches 540 off, even when
                    // the element's own maximum is lower at this moment.
                    if (!row.beyondRange &&
                        (row.value < f->getMin() ||
                         row.value > std::max(f->getMax(), row.id == 7 ? postAmpMax : 0.0f)))
                        fault(r, row.id, "value outside the range");
                } else if (i != nullptr) {
                    // Integers are passed as floats, so 7.0 is accepted and 7.5 is not.
                    if (row.value != std::floor(row.value)) fault(r, row.id, "a whole number expected");
                    if (!row.beyondRange && (row.value < static_cast<float>(i->getMin()) ||
                                             row.value > static_cast<float>(i->getMax())))
                        fault(r, row.id, "value outside the range");
                } else {
                    fault(r, row.id, "a number for another kind");
                }
                break;
            case PresetOp::kText:
                ++seen.texts;
                ++seen.assignments;
                if (row.text == nullptr) {
                    fault(r, row.id, "no text");
                } else if (e != nullptr) {
                    if (!isChoiceText(*e, row.text)) fault(r, row.id, "not a settings text of the choice");
                } else if (dynamic_cast<PFloatInv*>(p) != nullptr) {
                    char* end = nullptr;
                    std::strtof(row.text, &end);
                    // The number must take up the whole text: nothing parsed and trailing
                    // characters are both faults.
                    if (end == row.text || *end != '\0') fault(r, row.id, "not a number text");
                } else if (i != nullptr) {
                    // an integer passed as its decimal text (the RDS PI)
                    char* end = nullptr;
                    // Parsed in a wide type, so a number too big for the element is still compared
                    // properly. Digits beyond even that type saturate and fail the range check.
                    // beyondRange has no effect on this branch.
                    const long long v = std::strtoll(row.text, &end, 10);
                    if (end == row.text || *end != '\0')
                        fault(r, row.id, "not a whole number text");
                    else if (v < i->getMin() || v > i->getMax())
                        fault(r, row.id, "value outside the range");
                } else if (dynamic_cast<PString*>(p) == nullptr) {
                    fault(r, row.id, "a text for another kind");
                }
                break;
            case PresetOp::kIndexed: {
                seen.points += points;
                // Every point is an assignment too, so assignments equal booleans, numbers, texts
                // and points added together.
                seen.assignments += points;
                if (p->getType() != kTypePeq) {
                    fault(r, row.id, "points for an element without a curve");
                    break;
                }
                if (!roundTrips(row.value)) fault(r, row.id, "value does not survive \"%.9f\"");
                // A curve seen for the first time starts at 0, so its first row has to begin
                // there. Rows 0-3 and 4-9 move the mark from 0 to 4 and then to 10.
                int32_t& next = nextPoint[row.id];
                if (!row.repeat) {
                    if (row.first != next) fault(r, row.id, "points not in rising order without gaps");
                    // Moved on even after a fault, so that one gap isn't reported again for each
                    // later row. Repeats leave the mark alone.
                    next = row.last + 1;
                }
                if (row.last >= p->storedValueCount()) fault(r, row.id, "point beyond the curve");
                break;
            }
            default:
                break;
        }
    }
    // A curve that is touched must be set to its last point. One that has only repeat rows still
    // stands at 0 and is reported here.
    for (const auto& [id, next] : nextPoint) {
        Param* p = list.find(id);
        if (p != nullptr && next != p->storedValueCount()) fault(-1, id, "curve not complete");
    }
    seen.ids = static_cast<int32_t>(ids.size());
    const PresetCounts& c = data.counts;
    if (c.assignments != seen.assignments || c.booleans != seen.booleans || c.numbers != seen.numbers ||
        c.texts != seen.texts || c.points != seen.points || c.ids != seen.ids)
        fault(-1, 0,
              "counts differ from the header: " + std::to_string(seen.assignments) + " " +
                  std::to_string(seen.booleans) + " " + std::to_string(seen.numbers) + " " +
                  std::to_string(seen.texts) + " " + std::to_string(seen.points) + " " +
                  std::to_string(seen.ids));
    return faults;
}

}  // namespace brevant::testing

namespace brevant::testing {

namespace {

// Splits at spaces, but a word that opens with a quote runs to the closing quote and keeps both
// marks: 1532 "RMS (improved)" repeat gives three words. Without a closing quote it takes the rest
// of the line.
std::vector<std::string> splitWords(const std::string& line) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        if (i >= line.size()) break;
        size_t j = i;
        if (line[i] == '"') {
            j = line.find('"', i + 1);
            j = j == std::string::npos ? line.size() : j + 1;
        } else {
            while (j < line.size() && line[j] != ' ') ++j;
        }
        out.push_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

// An explicit member list replaces the range; otherwise both ends of the range belong to the
// family.
bool holds(const FillFamily& fam, int32_t id) {
    if (!fam.members.empty())
        return std::find(fam.members.begin(), fam.members.end(), id) != fam.members.end();
    return id >= fam.first && id <= fam.last;
}

// The whole text has to be a number, so "1.5x" and "" fail. v is written even then, so it is to be
// used only after a true result.
bool isNumber(const std::string& s, double& v) {
    char* end = nullptr;
    v = std::strtod(s.c_str(), &end);
    return !s.empty() && end == s.c_str() + s.size();
}

}  // namespace

PresetFile readPresetFile(const std::string& path) {
    PresetFile file;
    std::ifstream in(path);
    if (!in) {
        // Reading faults stay in the returned file. validateFills doesn't look at them, so the
        // caller has to.
        file.faults.push_back(path + ": cannot be read");
        return file;
    }
    std::string text;
    // n counts every line, skipped ones included, so it matches the line number in an editor.
    for (int32_t n = 1; std::getline(in, text); ++n) {
        const std::vector<std::string> w = splitWords(text);
        if (w.empty() || w[0][0] == '#' || w[0] == "counts" || w[0] == "call") continue;
        if (w[0] == "preset" && w.size() == 2) {
            file.function = w[1];
            continue;
        }
        PresetFileLine line;
        line.line = n;
        const std::string& key = w[0];
        const size_t bracket = key.find('[');
        int last = -1;
        // A point is written as a range of one: 1548[25-25] is id 1548, point 25. A span such as
        // [3-5] is not accepted.
        if (bracket != std::string::npos &&
            std::sscanf(key.c_str() + bracket, "[%d-%d]", &line.first, &last) == 2 && last == line.first) {
            line.id = std::atoi(key.substr(0, bracket).c_str());
        } else if (bracket == std::string::npos) {
            line.id = std::atoi(key.c_str());
        }
        // atoi gives 0 for a key that is no number, so such lines are reported here too, as is a
        // key without a value.
        if (line.id <= 0 || w.size() < 2) {
            file.faults.push_back(path + ":" + std::to_string(n) + ": not a value line of one point");
            continue;
        }
        line.value = w[1];
        for (size_t k = 2; k < w.size(); ++k) {
            if (w[k] == "beyond-range") {
                line.beyondRange = true;
            } else if (w[k] == "repeat") {
                line.repeat = true;
            } else if (w[k].rfind("fill:R", 0) == 0) {
                line.rule = std::atoi(w[k].c_str() + 6);
                // The next word is taken as the donor whatever it says, so a flag has to stand
                // before the fill word or after its donor.
                if (k + 1 < w.size()) line.donor = w[++k];
            } else {
                file.faults.push_back(path + ":" + std::to_string(n) + ": unknown word " + w[k]);
            }
        }
        // A line with an unknown word is kept all the same, so its value still gets checked.
        file.lines.push_back(line);
    }
    return file;
}

// The ids are given by position and must follow the order in which CouplingIds declares its
// members.
const CouplingIds kMultiband3Coupling = {2881, 2981, 1879, 1880, 1881, 829, 833};
const CouplingIds kMultiband5Coupling = {3467, 3567, 3198, 3200, 3201, 3193, 3207};

// Recomputes the coupling matrix from the file's own settings and returns it as element id to
// coefficient. Rows whose automatic switch isn't on are left out, and the map is empty if the file
// lacks the matrix or one of the scalar inputs. A rule-8 line for a missing entry is then reported
// by validateFills.
std::map<int32_t, double> automaticCoupling(const PresetFile& file, const CouplingIds& ids) {
    std::map<int32_t, const std::string*> value;
    // Only lines without a point are taken, and the first line of an id wins. The map points into
    // the file's lines, which must stay alive while it is used.
    for (const PresetFileLine& l : file.lines)
        if (l.first < 0 && value.count(l.id) == 0) value[l.id] = &l.value;
    std::map<int32_t, double> out;
    if (value.count(ids.matrix) == 0) return out;
    auto number = [&](int32_t id) {
        const auto it = value.find(id);
        if (it == value.end()) return std::nan("");
        std::string s = *it->second;
        if (!s.empty() && s.front() == '"') s = s.substr(1, s.size() - 2);
        // Parsed as a float before widening, so the computation starts from single-precision
        // inputs.
        return static_cast<double>(std::strtof(s.c_str(), nullptr));
    };
    const double k = number(ids.coupling), first = number(ids.firstFreedom), last = number(ids.lastFreedom);
    const double count = number(ids.bands);
    if (std::isnan(k) || std::isnan(first) || std::isnan(last) || std::isnan(count)) return out;
    // Nine is the size of the arrays below, so the band count is held between 1 and 9.
    const int n = std::clamp(static_cast<int>(count), 1, 9);
    double centre[9];
    // The argument order matters: std::max returns its first argument when the second is NaN, so a
    // missing centre becomes 1. The floor also keeps the logarithm finite.
    for (int b = 0; b < 9; ++b) centre[b] = std::max(1.0, number(ids.centre + b));
    for (int b = 0; b < n; ++b) {
        const auto sw = value.find(ids.automatic + b);
        if (sw == value.end() || *sw->second != "on") continue;
        double m[9] = {};
        // The coupling is raised to the distance in octaves. With k = 0.5, centres of 100 and 400
        // are two octaves apart and give 0.25; a band with itself gives 1.
        for (int c = 0; c < n; ++c) m[c] = std::pow(k, std::fabs(std::log2(centre[b] / centre[c])));
        // The last band's freedom, then the first band's: its column is
        // pulled towards 1, its own row loosened.
        const struct {
            int band;
            double free;
        } edges[] = {{n - 1, last}, {0, first}};
        // The order shows in the corner cells. In the last band's row, column 0 is first loosened
        // by the last band's freedom and then pulled up by the first band's; swapping the edges
        // would give other numbers.
        for (const auto& e : edges) {
            if (!(e.free > 0.0)) continue;
            // A coefficient of 0.5 with a freedom of 0.5 becomes 0.5 + 0.5 * 0.5 * 0.5 = 0.625.
            m[e.band] += m[e.band] * (1.0 - m[e.band]) * e.free;
            if (b == e.band && n > 1)
                for (int c = 0; c < n; ++c)
                    if (c != e.band) m[c] *= 1.0 - e.free;
        }
        // Rows lie 10 ids apart and nine columns are written in each. Columns past the band count
        // are 0, so a fill there must be 0 too.
        for (int c = 0; c < 9; ++c) out[ids.matrix + 10 * b + c] = static_cast<float>(m[c]);
    }
    return out;
}

std::vector<std::string> validateFills(const std::vector<PresetFile>& files,
                                       const std::vector<FillFamily>& families,
                                       const std::vector<CurveStep>& steps, ParamList& list,
                                       const std::function<void(const std::string&)>& reset) {
    std::vector<std::string> faults;
    std::map<std::string, const PresetFile*> byFunction;
    // If two files name the same function, the last one serves as the donor.
    for (const PresetFile& f : files) byFunction[f.function] = &f;
    auto fault = [&](const PresetFile& f, const PresetFileLine& l, const std::string& what) {
        std::string where = f.function + ": line " + std::to_string(l.line) + " (" + std::to_string(l.id);
        if (l.first >= 0) where.append("[").append(std::to_string(l.first)).append("]");
        faults.push_back(where + "): " + what);
    };
    for (const PresetFile& f : files) {
        // The previous file's rule 4 and 5 lines may have changed elements, and this file's lines
        // are compared with the reset values.
        reset(f.function);
        std::map<std::pair<int32_t, int32_t>, const PresetFileLine*> index;
        for (const PresetFileLine& l : f.lines) index[{l.id, l.first}] = &l;
        std::map<int32_t, double> coupling = automaticCoupling(f, kMultiband3Coupling);
        coupling.merge(automaticCoupling(f, kMultiband5Coupling));
        double step = 0.0;
        for (const PresetFileLine& l : f.lines) {
            // Under these rules a line must state what the reset already gives. The value is read,
            // the line is written through the setters' text, and the element must come out
            // unchanged.
            if (l.rule == 4 || l.rule == 5) {
                Param* p = list.find(l.id);
                if (p == nullptr) {
                    fault(f, l, "no such element");
                    continue;
                }
                // The reset value, then the line's value through a setter's text.
                const std::string before = p->valueToText(0) != nullptr ? p->valueToText(0) : "";
                auto* pf = dynamic_cast<PFloat*>(p);
                const float rawBefore = pf != nullptr ? pf->rawValue() : 0.0f;
                double v = 0.0;
                char b[64] = "";
                if (l.value == "on" || l.value == "off") {
                    p->valueFromText(0, l.value == "on" ? "1" : "0");
                } else if (isNumber(l.value, v)) {
                    // Narrowed to a float and printed with nine decimals, so the line takes the
                    // same route as a preset's number.
                    std::snprintf(b, sizeof b, "%.9f", static_cast<double>(static_cast<float>(v)));
                    p->valueFromText(0, b);
                } else {
                    // What is left is a quoted text; the first and last characters are the quotes.
                    p->valueFromText(0, l.value.substr(1, l.value.size() - 2).c_str());
                }
                const std::string after = p->valueToText(0) != nullptr ? p->valueToText(0) : "";
                // A reset value finer than the setters' text is met to that text.
                const bool fine = pf != nullptr && !roundTrips(rawBefore);
                if (fine) {
                    char r[64];
                    std::snprintf(r, sizeof r, "%.9f", static_cast<double>(rawBefore));
                    if (std::string(r) != b)
                        fault(f, l, "the reset gives " + before + ", the line " + l.value);
                } else if (before != after || (pf != nullptr && !(pf->rawValue() == rawBefore)))
                    fault(f, l, "the reset gives " + before + ", the line " + l.value);
            } else if (l.rule == 1 || l.rule == 2) {
                // The line must carry the donor's value for the same id and point, compared as
                // text, so 1 and 1.0 differ. A named donor that isn't among the files is passed
                // over without a fault.
                auto d = byFunction.find(l.donor);
                if (l.donor.empty()) {
                    fault(f, l, "a copy without its source");
                } else if (d != byFunction.end()) {
                    const PresetFile& donor = *d->second;
                    const PresetFileLine* src = nullptr;
                    for (const PresetFileLine& dl : donor.lines)
                        if (dl.id == l.id && dl.first == l.first) src = &dl;
                    if (src == nullptr) {
                        fault(f, l, "the source " + l.donor + " does not set it");
                    } else if (src->value != l.value) {
                        fault(f, l, "the source " + l.donor + " has " + src->value + ", the line " + l.value);
                    }
                }
            } else if (l.rule == 8) {
                auto it = coupling.find(l.id);
                double v = 0.0;
                if (it == coupling.end()) {
                    // The tolerance is relative plus a small fixed part: a coefficient of 0.25
                    // allows about 2.5e-7, and one of 0 still allows 1e-9.
                    fault(f, l, "not in a row the stage computes");
                } else if (!isNumber(l.value, v) || std::fabs(v - it->second) > 1e-6 * it->second + 1e-9) {
                    char b[64];
                    std::snprintf(b, sizeof b, "%.9g", it->second);
                    fault(f, l, std::string("the automatic coupling gives ") + b + ", the line " + l.value);
                }
            } else if (l.rule == 7) {
                // Without a step listed for this curve it stays 0, and only the number itself is
                // checked.
                step = 0.0;
                for (const CurveStep& s : steps)
                    if (f.function == s.function && s.id == l.id) step = s.step;
                double v = 0.0;
                if (!isNumber(l.value, v)) {
                    fault(f, l, "a curve point without a number");
                } else if (step > 0.0) {
                    const double k = v / step;
                    // With a step of 0.1, 1.2 is 12 steps and passes, while 1.25 is 12.5 and
                    // fails. The margin absorbs rounding in the division.
                    if (std::fabs(k - std::round(k)) > 1e-3) fault(f, l, "not on the curve's step");
                }
            }
        }
        // Makes sure that each rule-3 line belongs to some family; otherwise the bounds below
        // would never be applied to it.
        for (const PresetFileLine& l : f.lines) {
            bool inFamily = false;
            for (const FillFamily& fam : families) inFamily |= f.function == fam.function && holds(fam, l.id);
            if (l.rule == 3 && !inFamily) fault(f, l, "a rule-3 value in no family");
        }
        for (const FillFamily& fam : families) {
            if (f.function != fam.function) continue;
            std::vector<const PresetFileLine*> members;
            for (const PresetFileLine& l : f.lines)
                if (l.rule == 3 && holds(fam, l.id)) members.push_back(&l);
            // Stated ids count as members whatever rule their line has. They are looked up at
            // point -1, the key of a line without a point.
            for (int32_t id : fam.stated) {
                auto it = index.find({id, -1});
                if (it == index.end()) {
                    faults.push_back(f.function + ": " + std::to_string(id) + " of the family not set");
                } else {
                    members.push_back(it->second);
                }
            }
            // Starting from the infinities, a family without members can't match finite bounds and
            // is reported below.
            float lo = INFINITY, hi = -INFINITY;
            for (const PresetFileLine* l : members) {
                const float v = std::strtof(l->value.c_str(), nullptr);
                if (v < fam.low || v > fam.high) fault(f, *l, "outside its family's bounds");
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
            // Staying within the bounds isn't enough; both must be reached. Values of 0.3 and 0.8
            // in a family from 0.2 to 0.8 are reported as spanning 0.3 to 0.8.
            if (lo != fam.low || hi != fam.high)
                faults.push_back(f.function + ": the family from " + std::to_string(fam.first) + " spans " +
                                 std::to_string(lo) + " to " + std::to_string(hi));
        }
    }
    return faults;
}

}  // namespace brevant::testing
