// Checks a compiled preset table against a catalogue: every row names an
// element the setter fits, with a value the element takes.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "params/param_list.h"
#include "presets/preset_library.h"

namespace brevant::testing {

// One line per fault, "function: row n (id): what"; empty when the table is sound.
std::vector<std::string> validatePreset(const PresetData& data, ParamList& list);

// A data file read line by line with its fill tags, apart from the compiler.
struct PresetFileLine {
    int32_t line = 0;    // in the file
    int32_t id = 0;      // 0 for a call line
    int32_t first = -1;  // curve point; -1 for a plain value
    std::string value;   // as written: on, off, a number or a quoted text
    int32_t rule = -1;   // n of fill:Rn; -1 when stated
    std::string donor;   // the function named after the tag
    bool beyondRange = false;
    bool repeat = false;  // a second line of its (id, point), the value unchanged
};
struct PresetFile {
    std::string function;
    std::vector<PresetFileLine> lines;
    std::vector<std::string> faults;  // lines the reader could not take
};
PresetFile readPresetFile(const std::string& path);

// The ids a band-split compressor's coupling rows are computed from.
struct CouplingIds {
    int32_t matrix;     // row b, column c at matrix + 10 (b - 1) + c - 1
    int32_t automatic;  // row b's automatic switch at automatic + b - 1
    int32_t coupling, firstFreedom, lastFreedom, bands, centre;
};
extern const CouplingIds kMultiband3Coupling;  // "Multiband Compressor 3"
extern const CouplingIds kMultiband5Coupling;  // "Multiband Compressor 5"

// The entries of every row the stage computes (automatic switch on, band
// within the band count), by id, from the file's own values: "Band coupling"
// raised to the octave distance of the two centres, then the last and the
// first band freedom, 0 above the band count. Empty when the file does not
// set the matrix.
std::map<int32_t, double> automaticCoupling(const PresetFile& file, const CouplingIds& ids);

// A family filled by rule 3: every member in [low, high], both reached.
// The members are the file's R3 lines with ids in [first, last] plus `stated`.
struct FillFamily {
    const char* function;
    int32_t first, last;
    float low, high;
    std::vector<int32_t> stated;
    std::vector<int32_t> members = {};  // the family's ids when not all of first..last
};
// The grid of a curve's filled points; 0 = none.
struct CurveStep {
    const char* function;
    int32_t id;
    double step;
};

// Checks the filled lines of every file: R4/R5 lines hold the value of
// `list` after `reset(function)` (the category reset the function's
// entries run; to the setters' "%.9f" where the reset value is finer), R1/R2 lines equal their donor's line
// where the donor file is among `files`, R3 families stay in their bounds and reach both, filled curve points
// lie on their grid, R8 lines hold the automatic coupling of their file.
std::vector<std::string> validateFills(const std::vector<PresetFile>& files,
                                       const std::vector<FillFamily>& families,
                                       const std::vector<CurveStep>& steps, ParamList& list,
                                       const std::function<void(const std::string&)>& reset);

}  // namespace brevant::testing
