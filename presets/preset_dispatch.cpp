/*
 * Maps a type id to the name of a preset function and the settings that go with it, through three
 * constant tables: one shared by FM Europe and FM US, one for the web category and one for the
 * generic category. A caller picks the finder of its category, and the finder takes that table's
 * span and scans it for the id. The same id can stand in several tables with different functions
 * and values, so a row means something only together with its category. Nothing here changes at
 * run time, so the finders can be called in any order.
 */
#include "presets/preset_dispatch.h"

#include <algorithm>

namespace brevant {

namespace {

// clang-format off
constexpr FmRow kFm[] = {
    {0x1005, "preset_1_5_fm", nullptr, kNoValue, false, kNoValue, 0},
    {0x1007, "preset_1_7_fm", nullptr, 1.0f, false, 0.31f, 0},
    {0x1008, "preset_1_8_fm", nullptr, 1.0f, false, 0.39f, 0},
    {0x1009, "preset_1_9_fm", nullptr, 1.0f, false, 0.43f, 0},
    {0x2001, "preset_2_1_fm", nullptr, 1.0f, false, 0.47f, 0},
    {0x2002, "preset_2_2_fm", nullptr, 1.0f, false, 0.39f, 0},
    {0x2003, "preset_2_3_fm", nullptr, 1.0f, false, 0.34f, 0},
    {0x2004, "preset_2_4_fm50", "preset_2_4_fm75", 1.0f, false, 0.49f, 0},
    {0x2005, "preset_2_5_fm", nullptr, 1.0f, false, 0.57f, 0},
    {0x2007, "preset_2_7_fm", nullptr, 1.0f, false, 0.39f, 0},
    {0x2008, "preset_2_8_fm", nullptr, 1.0f, false, 0.39f, 0},
    {0x2009, "preset_2_9_fm", nullptr, 1.0f, false, 0.51f, 0},
    {0x200b, "preset_2_11_fm", nullptr, 1.0f, false, 0.51f, 0},
    {0x200d, "preset_2_13_fm", nullptr, 1.0f, false, 0.35f, 0},
    {0x2010, "preset_2_16_fm", nullptr, kNoValue, false, 0.6f, kFixBs412On | kFixPrepareOn},
    {0x2011, "preset_2_17_fm", nullptr, kNoValue, false, 0.62f, kFixBs412On | kFixPrepareOn},
    {0x2012, "preset_2_1_fm", nullptr, 1.0f, false, 0.47f, kFixBs412On},
    {0x2013, "preset_2_19_fm", nullptr, 1.0f, false, 0.46f, 0},
    {0x2014, "preset_2_19_fm", nullptr, 1.0f, false, 0.46f, kFixBs412On},
    {0x2015, "preset_2_21_fm", nullptr, 1.0f, false, 0.54f, 0},
    {0x2016, "preset_2_22_fm", nullptr, 1.0f, false, 0.52f, 0},
    {0x2017, "preset_2_23_fm", nullptr, 1.0f, false, 0.48f, 0},
    {0x3001, "preset_3_1_fm", nullptr, kNoValue, true, 0.53f, 0},
    {0x3005, "preset_3_5_fm", nullptr, kNoValue, true, 0.63f, 0},
    {0x3007, "preset_3_1_fm", nullptr, kNoValue, true, 0.53f, kFixBs412On},
    {0x300a, "preset_3_10_fm", nullptr, 0.95f, false, 0.5f, 0},
    {0x4001, "preset_4_1_fm", nullptr, 1.0f, false, 0.37f, 0},
    {0x4003, "preset_4_3", nullptr, kNoValue, true, 0.4f, 0},
    {0x4007, "preset_4_1_fm", nullptr, 1.0f, false, 0.37f, kFixBs412On},
    {0x4008, "preset_4_8_fm", nullptr, 1.0f, false, 0.37f, 0},
    {0x4009, "preset_4_9_fm", nullptr, 1.0f, false, 0.22f, 0},
    {0x400a, "preset_4_10_fm", nullptr, 1.0f, false, 0.22f, 0},
    {0x5001, "preset_5_1", nullptr, kNoValue, true, 0.75f, 0},
    {0x5003, "preset_5_3_fm", nullptr, 1.0f, false, 0.47f, 0},
    {0x5004, "preset_5_3_fm", nullptr, 1.0f, false, 0.47f, kFixBs412On},
    {0x7001, "preset_7_1", nullptr, kNoValue, false, 0.94f, kFixLowpass},
    {0x8005, "preset_8_5_fm", nullptr, 1.0f, false, 0.35f, 0},
    {0x12001, "preset_18_1_fm", nullptr, kNoValue, false, 0.43f, 0},
    {0x13001, "preset_19_1_fm", nullptr, kNoValue, false, 0.92f, 0},
    {0x15001, "preset_21_1_fm", nullptr, kNoValue, false, kNoValue, 0},
    {0x15002, "preset_21_2_fm", nullptr, kNoValue, true, 0.75f, 0},
    {0x16001, "preset_22_1_fm", nullptr, kNoValue, false, kNoValue, 0},
    {0x18001, "preset_24_1_fm", nullptr, kNoValue, false, 0.75f, 0},
    {0x19004, "preset_25_4", nullptr, 1.0f, false, 0.36f, 0},
    {0x19005, "preset_25_5", nullptr, 1.0f, false, 0.36f, 0},
    {0x1c001, "preset_28_1_fm", nullptr, kNoValue, false, 0.36f, 0},
    {0x1e001, "preset_30_1", nullptr, 0.95f, false, 0.67f, 0},
    {0x20001, "preset_32_1_fm", nullptr, 1.0f, false, 0.32f, 0},
    {0x20003, "preset_32_3", nullptr, 1.0f, false, 1.1f, 0},
    {0x23001, "preset_35_1_fm50", "preset_35_1_fm75", kNoValue, false, 0.46f, 0},
    {0x24001, "preset_36_1_fm", nullptr, kNoValue, false, 0.39f, 0},
    {0x27001, "preset_39_1", nullptr, 1.0f, false, 0.47f, 0},
    {0x27005, "preset_39_5", nullptr, 1.0f, false, 0.66f, 0},
    {0x28001, "preset_40_1_fm", nullptr, 1.0f, false, 0.39f, 0},
    {0xb0002, "preset_176_2_fm", nullptr, kNoValue, false, 1.0f, 0},
};

// The function is held as text, not as a pointer, so a misspelt name still compiles and only fails
// to match in PresetLibrary::find. An id packs two numbers, the part above the low 12 bits and
// those 12 bits: 0x19004 gives 25 and 4, hence preset_25_4. Every web row keeps this pattern,
// while the FM table departs from it where 0x2012 names preset_2_1_fm.
constexpr WebRow kWeb[] = {
    {0x1007, "preset_1_7", 0.95f, 0},
    {0x2001, "preset_2_1", 0.95f, 0},
    {0x2003, "preset_2_3", 0.95f, 0},
    {0x2004, "preset_2_4", 0.95f, 0},
    {0x2005, "preset_2_5", 0.95f, 0},
    {0x2006, "preset_2_6", 0.95f, 0},
    {0x2007, "preset_2_7", kNoValue, 0},
    {0x2009, "preset_2_9", 0.95f, kFixFmOff},
    {0x200b, "preset_2_11", 0.95f, 0},
    {0x2013, "preset_2_19", 0.95f, 0},
    {0x2017, "preset_2_23", 0.95f, 0},
    {0x3001, "preset_3_1", 0.95f, 0},
    {0x3002, "preset_3_2", 0.95f, 0},
    {0x3003, "preset_3_3", 0.95f, 0},
    {0x3004, "preset_3_4", 0.95f, 0},
    {0x3006, "preset_3_6", 0.95f, 0},
    {0x3009, "preset_3_9", 0.95f, 0},
    {0x300a, "preset_3_10", 0.95f, kFixFmOff},
    {0x300b, "preset_3_11", 0.95f, 0},
    {0x4001, "preset_4_1", 0.95f, 0},
    {0x4003, "preset_4_3", 0.95f, 0},
    {0x4004, "preset_4_4", 0.95f, 0},
    {0x5001, "preset_5_1", 0.95f, 0},
    {0x7001, "preset_7_1", 0.95f, kFixFmOff},
    {0x8004, "preset_8_4", 0.95f, 0},
    {0x8006, "preset_8_6", 0.95f, 0},
    {0x8007, "preset_8_7", 0.95f, 0},
    {0x9001, "preset_9_1", 0.95f, 0},
    {0xa006, "preset_10_6", 0.95f, 0},
    {0xc004, "preset_12_4", 0.95f, 0},
    {0xc005, "preset_12_5", 0.95f, 0},
    {0xc006, "preset_12_6", 0.95f, 0},
    {0xd001, "preset_13_1", 0.95f, 0},
    {0xf001, "preset_15_1", 0.95f, 0},
    {0x11001, "preset_17_1", 0.95f, kFixHardLimitOn},
    {0x18001, "preset_24_1", 0.95f, 0},
    {0x19002, "preset_25_2", 0.95f, 0},
    {0x19004, "preset_25_4", 0.92f, kFixFmOff},
    {0x19005, "preset_25_5", 0.92f, kFixFmOff},
    {0x1a001, "preset_26_1", 0.95f, 0},
    {0x1d001, "preset_29_1", 0.95f, 0},
    {0x1d003, "preset_29_3", 0.95f, 0},
    {0x1d004, "preset_29_4", 0.95f, 0},
    {0x1e001, "preset_30_1", 0.95f, 0},
    {0x1f001, "preset_31_1", 0.95f, 0},
    {0x20001, "preset_32_1", 0.95f, 0},
    {0x20002, "preset_32_2", 0.95f, 0},
    {0x20003, "preset_32_3", 0.95f, 0},
    {0x21001, "preset_33_1", 0.95f, 0},
    {0x22001, "preset_34_1", 0.95f, 0},
    {0x22002, "preset_34_2", 0.95f, 0},
    {0x22003, "preset_34_3", 0.95f, 0},
    {0x22004, "preset_34_4", 0.95f, 0},
    {0x22005, "preset_34_5", 0.92f, 0},
    {0x23001, "preset_35_1", 0.95f, 0},
    {0x25001, "preset_37_1", 0.95f, 0},
    {0x25002, "preset_37_2", 0.95f, 0},
    {0x25003, "preset_37_3", 0.95f, 0},
    {0x26001, "preset_38_1", 0.95f, 0},
    {0x27001, "preset_39_1", 1.0f, kFixFmOff},
    {0x27005, "preset_39_5", 1.0f, 0},
    {0x27006, "preset_39_6", 1.0f, kFixFmOff},
    {0x28002, "preset_40_2", 0.95f, 0},
    {0x29001, "preset_41_1", kNoValue, 0},
    {0x2a001, "preset_42_1", 0.92f, kFixFmOff},
    {0x2b001, "preset_43_1", 0.92f, 0},
    {0x2c001, "preset_44_1", 0.95f, 0},
    {0xb0002, "preset_176_2", kNoValue, 0},
};

// The clipper is kNoValue in just two rows, 0x1006 and 0x18001, the two whose fix is not kSoft; a
// kSoft row needs a real value because that fix writes it to 107. An id that is also in the web
// table names the same function there, except 0xc004 and 0x18001, which have their own _generic
// variants. Fix-ups do differ between the two tables: 0x1d001 turns 109 off here but not in its
// web row.
constexpr GenericRow kGeneric[] = {
    {0x1006, "preset_1_6", kNoValue, GenericFix::kNone, 0},
    {0x1007, "preset_1_7", 0.4f, GenericFix::kSoft, 0},
    {0x2001, "preset_2_1", 0.6f, GenericFix::kSoft, 0},
    {0x2003, "preset_2_3", 0.5f, GenericFix::kSoft, 0},
    {0x2004, "preset_2_4", 0.6f, GenericFix::kSoft, 0},
    {0x2005, "preset_2_5", 0.65f, GenericFix::kSoft, 0},
    {0x2006, "preset_2_6", 0.6f, GenericFix::kSoft, 0},
    {0x2007, "preset_2_7", 0.6f, GenericFix::kSoft, 0},
    {0x200b, "preset_2_11", 0.54f, GenericFix::kSoft, 0},
    {0x2013, "preset_2_19", 0.6f, GenericFix::kSoft, 0},
    {0x2017, "preset_2_23", 0.6f, GenericFix::kSoft, 0},
    {0x3001, "preset_3_1", 0.7f, GenericFix::kSoft, 0},
    {0x3002, "preset_3_2", 0.45f, GenericFix::kSoft, 0},
    {0x3003, "preset_3_3", 0.54f, GenericFix::kSoft, 0},
    {0x3004, "preset_3_4", 0.54f, GenericFix::kSoft, 0},
    {0x3006, "preset_3_6", 0.8f, GenericFix::kSoft, 0},
    {0x3009, "preset_3_9", 0.75f, GenericFix::kSoft, 0},
    {0x300a, "preset_3_10", 0.7f, GenericFix::kSoft, kFixFmOff},
    {0x300b, "preset_3_11", 1.0f, GenericFix::kSoft, 0},
    {0x4001, "preset_4_1", 0.5f, GenericFix::kSoft, 0},
    {0x4003, "preset_4_3", 0.5f, GenericFix::kSoft, 0},
    {0x4004, "preset_4_4", 0.52f, GenericFix::kSoft, 0},
    {0x5001, "preset_5_1", 0.7f, GenericFix::kSoft, 0},
    {0x7001, "preset_7_1", 0.9f, GenericFix::kSoft, kFixFmOff},
    {0x8004, "preset_8_4", 0.7f, GenericFix::kSoft, 0},
    {0x8006, "preset_8_6", 0.8f, GenericFix::kSoft, 0},
    {0x8007, "preset_8_7", 0.8f, GenericFix::kSoft, 0},
    {0x9001, "preset_9_1", 0.5f, GenericFix::kSoft, 0},
    {0xa006, "preset_10_6", 0.35f, GenericFix::kSoft, 0},
    {0xc004, "preset_12_4_generic", 0.4f, GenericFix::kSoft, 0},
    {0xc005, "preset_12_5", 0.4f, GenericFix::kSoft, 0},
    {0xc006, "preset_12_6", 1.1f, GenericFix::kSoft, 0},
    {0xd001, "preset_13_1", 0.9f, GenericFix::kSoft, 0},
    {0xf001, "preset_15_1", 0.6f, GenericFix::kSoft, 0},
    {0x11001, "preset_17_1", 0.35f, GenericFix::kSoft, 0},
    {0x18001, "preset_24_1_generic", kNoValue, GenericFix::kPostAndLimit, 0},
    {0x19004, "preset_25_4", 0.5f, GenericFix::kSoft, kFixFmOff},
    {0x19005, "preset_25_5", 0.5f, GenericFix::kSoft, kFixFmOff},
    {0x1d001, "preset_29_1", 0.35f, GenericFix::kSoft, kFixFmOff},
    {0x1d003, "preset_29_3", 0.35f, GenericFix::kSoft, kFixFmOff},
    {0x1d004, "preset_29_4", 0.4f, GenericFix::kSoft, kFixFmOff},
    {0x1e001, "preset_30_1", 0.85f, GenericFix::kSoft, 0},
    {0x1f001, "preset_31_1", 0.4f, GenericFix::kSoft, 0},
    {0x20001, "preset_32_1", 0.75f, GenericFix::kSoft, 0},
    {0x20002, "preset_32_2", 0.5f, GenericFix::kSoft, 0},
    {0x20003, "preset_32_3", 1.5f, GenericFix::kSoft, 0},
    {0x21001, "preset_33_1", 0.7f, GenericFix::kSoft, 0},
    {0x22001, "preset_34_1", 0.55f, GenericFix::kSoft, 0},
    {0x22002, "preset_34_2", 0.55f, GenericFix::kSoft, 0},
    {0x22003, "preset_34_3", 0.55f, GenericFix::kSoft, 0},
    {0x22004, "preset_34_4", 0.55f, GenericFix::kSoft, 0},
    {0x22005, "preset_34_5", 0.64f, GenericFix::kSoft, 0},
    {0x23001, "preset_35_1", 0.6f, GenericFix::kSoft, 0},
    {0x25001, "preset_37_1", 0.25f, GenericFix::kSoft, 0},
    {0x25002, "preset_37_2", 0.3f, GenericFix::kSoft, 0},
    {0x25003, "preset_37_3", 0.25f, GenericFix::kSoft, 0},
    {0x26001, "preset_38_1", 0.55f, GenericFix::kSoft, 0},
    {0x27001, "preset_39_1", 0.5f, GenericFix::kSoft, kFixFmOff},
    {0x27005, "preset_39_5", 0.6f, GenericFix::kSoft, 0},
    {0x27006, "preset_39_6", 0.45f, GenericFix::kSoft, kFixFmOff},
    {0x28002, "preset_40_2", 0.56f, GenericFix::kSoft, 0},
    {0x29001, "preset_41_1", 0.6f, GenericFix::kSoft, 0},
    {0x2b001, "preset_43_1", 0.15f, GenericFix::kSoft, kFixFmOff},
    {0xb0002, "preset_176_2", 1.1f, GenericFix::kSoft, 0},
};
// clang-format on

template <class Row>
const Row* findIn(std::span<const Row> rows, int32_t typeId) {
    // Returns the first match of a linear scan, so the order of the rows does not affect the
    // result, but a second row with the same id would never be reached. The ids are distinct
    // within each table and stand in ascending order, which makes a duplicate easy to spot when a
    // row is added.
    const auto it = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.typeId == typeId; });
    // A missing id is a normal result that callers must test for: 0x2006 has a web and a generic
    // row but no FM row, and 0x1001 is in none of the tables. The pointer refers to the table's
    // own row, so it outlives the span that was passed by value.
    return it == rows.end() ? nullptr : &*it;
}

}  // namespace

// The span takes its length from the array, so a new row needs no count changed elsewhere. The
// array lives as long as the program, so the span and pointers to its rows may be kept.
std::span<const FmRow> fmRows() {
    return kFm;
}
// The kWeb of presets/preset_menu.cpp is a different array, private to that file through its
// unnamed namespace: it holds the menu order, this one the rows. An id added to the menu also
// needs its row here to get a function. The same holds for the two arrays called kGeneric.
std::span<const WebRow> webRows() {
    return kWeb;
}
// The generic menu entries 0x1001 and 0x1002 have no row here, so walking these rows does not
// visit every entry of that group.
std::span<const GenericRow> genericRows() {
    return kGeneric;
}

// Serves both FM categories, and the caller chooses between the two names: 0x2004 gives
// preset_2_4_fm50 for Europe and preset_2_4_fm75 for the US, while 0x2001 has a null usFunction
// and gives preset_2_1_fm for both. Some ids share a function and differ in their fix-ups only:
// 0x2012 repeats 0x2001 with kFixBs412On added, so a change to that function's data reaches both.
const FmRow* findFmRow(int32_t typeId) {
    // Row is deduced from the span that fmRows() returns. Passing kFm itself would not compile,
    // because deduction does not look through the conversion from array to span.
    return findIn(fmRows(), typeId);
}
// Compare postAmplifier with kNoValue before using it, as 0x2007, 0x29001 and 0xb0002 set none.
// The value belongs to the category and not to the function: preset_25_4 goes with 0.92 here and
// with 1.0 in the FM table.
const WebRow* findWebRow(int32_t typeId) {
    return findIn(webRows(), typeId);
}
// Look at the row's fix before reading its clipper, which holds -1.0 (kNoValue) when the fix does
// not use it. The fixUps field is separate from the fix, and a row can carry both: 0x7001 has
// kSoft and kFixFmOff.
const GenericRow* findGenericRow(int32_t typeId) {
    return findIn(genericRows(), typeId);
}

}  // namespace brevant
