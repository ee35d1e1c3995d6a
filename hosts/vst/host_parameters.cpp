#include "hosts/vst/host_parameters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace brevant::vst_host {

namespace {

void copyPadded(char* out, const char* text) {
    std::memset(out, 0, kHostTextChars);
    for (int k = 0; k < kHostTextChars && text[k] != '\0'; ++k) out[k] = text[k];
}

bool continuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// Length of the UTF-8 sequence a lead byte opens; 0 for no lead byte.
int sequenceLength(unsigned char c) {
    if (c >= 0xC2 && c <= 0xDF) return 2;
    if (c >= 0xE0 && c <= 0xEF) return 3;
    if (c >= 0xF0 && c <= 0xF4) return 4;
    return 0;
}

}  // namespace

void HostParameterMap::build(const ParamList& list) {
    Param* below = nullptr;  // the element with the largest id so far
    int32_t belowId = -1;
    for (int32_t i = 0; i < kHostParameters; ++i) {
        const auto k = static_cast<size_t>(i);
        slots[k] = nullptr;
        subIndex[k] = 0;
        if (Param* p = list.find(i)) {
            below = p;
            belowId = i;
            slots[k] = p;
        } else if (below != nullptr && i - belowId < below->hostValueCount()) {
            slots[k] = below;
            subIndex[k] = i - belowId;
        }
        numbers[k] = dynamic_cast<PFloat*>(slots[k]);
        char* record = names[k].data();
        std::memset(record, '-', 2 * kHostTextChars);
        if (slots[k] != nullptr) {
            // An element without a host name (a display, a button) keeps the
            // placeholder, as does its unit when it has none either.
            const HostNames& n = slots[k]->hostNames();
            const bool named = n.name[0] != '\0';
            if (named) copyPadded(record, n.name);
            if (named || n.unit[0] != '\0') copyPadded(record + kHostTextChars, n.unit);
        }
    }
}

bool setFromHost(const HostParameterMap& map, int32_t index, float x) {
    Param* p = map.hostElement(index);
    if (p == nullptr || std::isnan(x)) return false;
    const auto k = static_cast<size_t>(index);
    p->setNormalized(map.subIndex[k], std::clamp(x, 0.0f, 1.0f));
    if (PFloat* f = map.numbers[k]) {
        // The range holds the value without the element's offset.
        const float v = f->getValue() - f->offset();
        const float lo = f->getMin(), hi = f->getMax();
        if (v < lo || v > hi) f->setValue(v < lo ? lo : hi);
    }
    return true;
}

void copyShortText(char* out, const char* text) {
    size_t n = 0;
    if (text != nullptr)
        while (n < static_cast<size_t>(kHostTextChars) && text[n] != '\0') ++n;
    if (n == static_cast<size_t>(kHostTextChars) && text[n] != '\0') {
        // Cut: back to the lead byte of a sequence the cut would split.
        size_t lead = n;
        while (lead > 0 && n - lead < 3 && continuation(static_cast<unsigned char>(text[lead]))) --lead;
        const auto c = static_cast<unsigned char>(text[lead]);
        const int length = lead < n ? sequenceLength(c) : 0;
        bool whole = length > 0 && lead + static_cast<size_t>(length) > n;
        for (int j = 1; whole && j < length; ++j)
            whole = continuation(static_cast<unsigned char>(text[lead + static_cast<size_t>(j)]));
        if (whole) n = lead;
    }
    if (n > 0) std::memcpy(out, text, n);
    out[n] = '\0';
}

}  // namespace brevant::vst_host
