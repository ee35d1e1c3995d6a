// The image sets of a skin in loading order, with the state variants each
// asks for, the meter ramps with their kinds, and the skin ids by index.
#pragma once

#include <cstdint>

namespace brevant::ui {

// One image set: the file name without suffix or extension, and the state variants to load besides
// the base picture. A variant whose flag is 0 is marked not present, so SkinImage::variant falls
// through to its next choice.
struct ImageSetEntry {
    const char* name;
    bool hover;
    bool active;
    bool disabled;
};

inline constexpr int32_t kImageSetCount = 52;
// An entry's position is its slot in the store's sets, which load_skin_images fills in this order.
// The count must match the list: extra entries do not compile, and missing ones leave null names
// that image_set_index would dereference.
inline constexpr ImageSetEntry kImageSets[kImageSetCount] = {
    {"widget_on", 1, 0, 1},
    {"widget_on_b", 1, 0, 1},
    {"widget_off", 1, 0, 1},
    {"widget_off_b", 1, 0, 1},
    {"widget_on_2", 1, 0, 0},
    {"widget_on_2_b", 1, 0, 0},
    {"widget_off_2", 1, 0, 0},
    {"widget_off_2_b", 1, 0, 0},
    {"widget_panel2", 0, 0, 0},
    {"widget_button", 1, 1, 1},
    {"bg_small", 0, 0, 0},
    {"bg_container", 0, 0, 0},
    {"bg_containerheader", 0, 0, 0},
    {"bg_containerbottom", 1, 0, 0},
    {"bg_containerbottomheader", 1, 0, 0},
    {"slidernoteditable", 0, 0, 1},
    {"sliderbar", 1, 1, 1},
    {"sliderback", 1, 1, 1},
    {"subselection_container", 0, 0, 0},
    {"subselection_selected", 1, 0, 0},
    {"subselection_notselected", 1, 0, 0},
    {"subselection_headerselected", 0, 0, 0},
    {"subselection_headernotselected", 1, 0, 0},
    {"settings_container", 0, 0, 0},
    {"widget_enumPulldown", 1, 1, 1},
    {"widget_enumPulldownDescr", 1, 1, 1},
    {"widget_enumPulldownArrow", 1, 1, 1},
    {"widget_enumValue", 1, 1, 1},
    {"widget_presetValue", 1, 1, 1},
    {"widget_mini", 1, 0, 0},
    {"widget_miniSlider", 1, 0, 0},
    {"scrollbar", 1, 1, 1},
    {"scrollbarBar", 1, 1, 1},
    {"widget_bottomSwitch", 1, 0, 0},
    {"widget_meterHorizontal", 0, 0, 1},
    {"widget_meterVertical", 0, 0, 1},
    {"widget_rds", 0, 0, 1},
    {"widget_rdsInner", 0, 0, 1},
    {"widget_buttonBig", 1, 0, 1},
    {"widgetoo_on_b", 1, 0, 1},
    {"widgetoo_off_b", 1, 0, 1},
    {"icon_warning", 0, 0, 0},
    {"infoWindow", 0, 0, 0},
    {"helpWindowVelmor", 0, 0, 0},
    {"warningWindow", 0, 0, 0},
    {"warningWindowOk", 0, 0, 0},
    {"warningWindowCheckboxOn", 0, 0, 0},
    {"warningWindowCheckboxOff", 0, 0, 0},
    {"icon_info", 0, 0, 0},
    {"icon_50us", 0, 0, 1},
    {"icon_75us", 0, 0, 1},
    {"icon_stereo", 0, 0, 1},
};

// Index of an image set by name; -1 when there is none.
constexpr int32_t image_set_index(const char* name) {
    for (int32_t k = 0; k < kImageSetCount; ++k) {
        const char* a = kImageSets[k].name;
        const char* b = name;
        while (*a && *a == *b) ++a, ++b;
        // Both names must end together, so "widget_on" does not match "widget_on_b".
        if (*a == 0 && *b == 0) return k;
    }
    // load_skin_images uses the result as an index without a check, so the names it passes have to
    // be in the table.
    return -1;
}

// Ties a ramp picture's file name, without extension, to the kind whose three colour columns it
// replaces.
struct MeterRampEntry {
    const char* name;
    int32_t kind;
};

inline constexpr int32_t kMeterKinds = 27;
inline constexpr int32_t kScopeKind = 26;
inline constexpr int32_t kMeterRampCount = 18;
// Kinds without an entry (0 to 3, 17, 18, 22, 23 and 25) keep the colours from
// build_default_ramps.
inline constexpr MeterRampEntry kMeterRamps[kMeterRampCount] = {
    {"meter_volume", 4},      {"meter_volume2", 24},     {"meter_volumeRed", 16},
    {"meter_declipper", 5},   {"meter_noiseGate", 6},    {"meter_stereoBoost", 7},
    {"meter_stereoImage", 8}, {"meter_agc", 9},          {"meter_agcGate", 10},
    {"meter_compressor", 11}, {"meter_compressor2", 19}, {"meter_expander", 20},
    {"meter_bassBoost", 12},  {"meter_clipper", 13},     {"meter_bassClipper", 14},
    {"meter_deesser", 15},    {"meter_mpx", 21},         {"scope", 26},
};

inline constexpr int32_t kSkinCount = 7;
// find_builtin joins the id, a colon and the file name into one key, so the spelling must match
// the built-in table's entry names.
inline constexpr const char* kSkinIds[kSkinCount] = {
    "",
    "trovik_vs_nessor.consistency_blue",
    "zelmik.blue",
    "trovik.blue_white",
    "kelvane.standard",
    "tarmel.standard",
    "pellast.out_of_the_blue",
};

// The skin id of an index; the default skin's empty id for any other index.
constexpr const char* skin_id(int32_t index) {
    return index >= 0 && index < kSkinCount ? kSkinIds[index] : "";
}

}  // namespace brevant::ui
