/*
 * Writes preset values into the menu's current list as settings text, and adjusts values that are
 * already there. The setters format their argument and share one path that finds the element,
 * checks the index and hands over the text. The adaptations read typed elements and write results
 * back, so they must run after the values they start from have been set.
 */
#include "presets/preset_setters.h"

#include <charconv>
#include <system_error>

#include "params/param_list.h"
#include "params/params.h"
#include "platform/log/assert_log.h"
#include "presets/preset_menu.h"

namespace brevant {

namespace {

Param* lookup(PresetMenu& menu, int32_t id) {
    if (menu.currentList == nullptr) {
        assertLog(false, "preset setter: no list to write into");
        return nullptr;
    }
    Param* p = menu.currentList->find(id);
    assertLog(p != nullptr, "preset setter: the list has no element of this id");
    return p;
}

void setIndexedText(PresetMenu& menu, int32_t id, uint32_t index, const char* text) {
    Param* p = lookup(menu, id);
    if (p == nullptr) return;
    // The index is checked here because the callers pass it on unchecked; a refused write leaves
    // the element as it was.
    if (index >= static_cast<uint32_t>(p->storedValueCount())) {
        assertLog(false, "preset setter: value index beyond the element's values");
        return;
    }
    p->valueFromText(static_cast<int>(index), text);
}

// "%.9f" in every locale: the reader takes '.' only.
void formatFloat(float value, char (&b)[64]) {
    // The last byte is held back for the terminator. The largest float needs 50 characters with
    // sign, point and nine decimals, so it fits; 0.5 becomes "0.500000000".
    const auto r =
        std::to_chars(b, b + sizeof b - 1, static_cast<double>(value), std::chars_format::fixed, 9);
    *(r.ec == std::errc() ? r.ptr : b) = '\0';
}

template <class T>
T* typed(ParamList& list, int32_t id) {
    T* p = dynamic_cast<T*>(list.find(id));
    assertLog(p != nullptr, "preset adaptation: element missing or of another kind");
    return p;
}

}  // namespace

void presetSetFloat(PresetMenu& menu, int32_t id, float value) {
    char b[64];
    formatFloat(value, b);
    setIndexedText(menu, id, 0, b);
}

void presetSetIndexed(PresetMenu& menu, int32_t id, uint32_t index, float value) {
    char b[64];
    formatFloat(value, b);
    setIndexedText(menu, id, index, b);
}

void presetSetBool(PresetMenu& menu, int32_t id, uint8_t flag) {
    // Only exactly 1 counts as on; a flag of 2 writes "0".
    setIndexedText(menu, id, 0, flag == 1 ? "1" : "0");
}

void presetSetText(PresetMenu& menu, int32_t id, const char* text) {
    setIndexedText(menu, id, 0, text);
}

void presetConvertDetectionTypes(PresetMenu& menu) {
    if (menu.currentList == nullptr) return;
    ParamList& list = *menu.currentList;
    struct Pair {
        int32_t type, threshold;
    };
    Pair pairs[11];
    // Band i pairs type 873 + i with threshold 893 + i, ending at 881 and 901.
    for (int i = 0; i < 9; ++i) pairs[i] = {873 + i, 893 + i};
    pairs[9] = {1532, 1262};
    pairs[10] = {822, 552};
    for (const Pair& pair : pairs) {
        auto* type = typed<PEnum>(list, pair.type);
        auto* threshold = typed<PFloat>(list, pair.threshold);
        // A converted element holds 4 and no longer matches, so a second run does not raise its
        // threshold again.
        if (type == nullptr || threshold == nullptr || type->selectedValue() != 1) continue;
        type->setValue(4);
        threshold->setValue(threshold->getValue() * 1.175f);
    }
}

void adaptPresetForUs75(PresetMenu& /*menu*/, ParamList& list) {
    // Scales whatever is there, so each further call lowers it again: 2.3 becomes 2.0, then about
    // 1.74.
    if (auto* loudness = typed<PFloat>(list, 8)) loudness->setValue(loudness->getValue() * 0.86956525f);
    if (auto* highs = typed<PFloat>(list, 443)) {
        const float v = highs->getValue();
        // 0.5 gives 0.75, 0.9 is capped at 1.15, and 1.3 stays 1.3 because the larger of v and d
        // is kept.
        const float d = 1.5f * v < 1.15f ? 1.5f * v : 1.15f;
        highs->setValue(v > d ? v : d);
    }
}

void presetFallbackClipLevel(PresetMenu& menu) {
    if (menu.currentList == nullptr) return;
    auto* strict = typed<PFloat>(*menu.currentList, 311);
    auto* fallback = typed<PFloat>(*menu.currentList, 546);
    // Halfway between the strict level and 1: 0.6 gives 0.8.
    if (strict != nullptr && fallback != nullptr) fallback->setValue((1.0f + strict->getValue()) * 0.5f);
}

}  // namespace brevant
