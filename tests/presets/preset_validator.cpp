#include "tests/presets/preset_validator.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "params/params.h"

namespace brevant::testing {

namespace {

bool roundTrips(float v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.9f", static_cast<double>(v));
    return std::strtof(b, nullptr) == v;
}

bool isChoiceText(PEnum& e, const char* text) {
    for (int32_t i = 0; i < e.optionCount(); ++i)
        if (const char* t = e.optionSettingsText(i); t != nullptr && std::strcmp(t, text) == 0) return true;
    return false;
}

}  // namespace

std::vector<std::string> validatePreset(const PresetData& data, ParamList& list) {
    std::vector<std::string> faults;
    auto fault = [&](int32_t row, int32_t id, const std::string& what) {
        faults.push_back(std::string(data.function) + ": row " + std::to_string(row) + " (" +
                         std::to_string(id) + "): " + what);
    };
    PresetCounts seen;
    std::set<int32_t> ids;
    std::set<std::pair<int32_t, int32_t>> assigned;
    std::map<int32_t, int32_t> nextPoint;  // curve id: the point the next row must start at
    for (int32_t r = 0; r < data.count; ++r) {
        const PresetRow& row = data.rows[r];
        if (row.op == PresetOp::kConvertDetectionTypes || row.op == PresetOp::kFallbackClipLevel ||
            row.op == PresetOp::kCrossovers)
            continue;
        ids.insert(row.id);
        Param* p = list.find(row.id);
        if (p == nullptr || p->getType() == kTypeCopy) {
            fault(r, row.id, "no such element");
            continue;
        }
        const int32_t points = row.op == PresetOp::kIndexed ? row.last - row.first + 1 : 1;
        for (int32_t k = 0; k < points; ++k) {
            if (!assigned.insert({row.id, row.op == PresetOp::kIndexed ? row.first + k : 0}).second) {
                fault(r, row.id, "value set twice");
                break;
            }
        }
        auto* f = dynamic_cast<PFloat*>(p);
        auto* i = dynamic_cast<PInt*>(p);
        auto* e = dynamic_cast<PEnum*>(p);
        switch (row.op) {
            case PresetOp::kBool:
                ++seen.booleans;
                ++seen.assignments;
                if (dynamic_cast<PBool*>(p) == nullptr) fault(r, row.id, "a switch value for another kind");
                break;
            case PresetOp::kFloat:
                ++seen.numbers;
                ++seen.assignments;
                if (!roundTrips(row.value)) fault(r, row.id, "value does not survive \"%.9f\"");
                if (f != nullptr) {
                    if (!row.beyondRange && (row.value < f->getMin() || row.value > f->getMax()))
                        fault(r, row.id, "value outside the range");
                } else if (i != nullptr) {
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
                    if (end == row.text || *end != '\0') fault(r, row.id, "not a number text");
                } else if (dynamic_cast<PString*>(p) == nullptr) {
                    fault(r, row.id, "a text for another kind");
                }
                break;
            case PresetOp::kIndexed: {
                seen.points += points;
                seen.assignments += points;
                if (p->getType() != kTypePeq) {
                    fault(r, row.id, "points for an element without a curve");
                    break;
                }
                if (!roundTrips(row.value)) fault(r, row.id, "value does not survive \"%.9f\"");
                int32_t& next = nextPoint[row.id];
                if (row.first != next) fault(r, row.id, "points not in rising order without gaps");
                next = row.last + 1;
                if (row.last >= p->storedValueCount()) fault(r, row.id, "point beyond the curve");
                break;
            }
            default:
                break;
        }
    }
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
