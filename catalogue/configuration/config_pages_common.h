// Shared by the configuration page table files.
#pragma once

#include "catalogue/configuration/configuration_section.h"
#include "catalogue/element.h"

// CV(expr): the field `expr` of the configuration values `v`; no field when
// the engine carries none.
#define CV(expr)                                                                          \
    ::brevant::catalogue::Binding {                                                       \
        [](::brevant::ProcessingEngine& e, int32_t b) -> ::brevant::catalogue::FieldRef { \
            auto* c = dynamic_cast<::brevant::ConfigurationEngine*>(&e);                  \
            if (c == nullptr) return {};                                                  \
            ::brevant::ConfigurationValues& v = c->configurationValues();                 \
            (void)b;                                                                      \
            return ::brevant::catalogue::fieldRef(expr);                                  \
        },                                                                                \
            nullptr                                                                       \
    }

namespace brevant::catalogue {

constexpr const char* kBc = "Brevant Configuration";

constexpr Element hexMask(int32_t id, const char* key, const char* host, Binding b) {
    Element e = integer(id, kBc, key, host, caps("Mask|%llX"), 0, 8, 0, b);
    e.flags |= kHexDigits;
    return e;
}
// A text setting; `initial` its first value (kept in textArg).
constexpr Element text(int32_t id, const char* section, const char* key, const char* host, Caps c,
                       int32_t maxLength, bool masked = false, const char* initial = "") {
    Element e = integer(id, section, key, host, c, 0, maxLength, 0, Binding{});
    e.flags |= kText;
    e.extra = masked ? 1 : 0;
    e.textArg = initial;
    return e;
}
// A port: PDec of `digits` digits.
constexpr Element port(int32_t id, const char* section, const char* key, const char* host, Caps c,
                       int32_t digits, Binding b) {
    Element e = integer(id, section, key, host, c, 0, digits, 0, b);
    e.flags |= kHexDigits;
    e.extra = kDecimalRadix;
    return e;
}
// A plain decimal setting (PDec) of `digits` digits, no port rule.
constexpr Element decimal(int32_t id, const char* section, const char* key, const char* host, Caps c,
                          int32_t digits, Binding b) {
    Element e = port(id, section, key, host, c, digits, b);
    e.extra = kDecimalPlain;
    return e;
}
// A state the engine sets: loaded, never stored to the engine.
constexpr Element loadOnly(Element e) {
    e.extra = kLoadOnly;
    return e;
}
constexpr Element solo(Element e) {
    return inFlavours(e, kInStandalone);
}
constexpr Element copyAt(int32_t id, int16_t width = kUnset) {
    Element e = copyOf(id);
    e.layout.width = width;
    return e;
}
constexpr Element tilt(int32_t id, const char* section, const char* key, const char* host, Caps c,
                       bool reference, Binding b) {
    Element e = real(id, section, key, host, c, range(-5, 5, 50, 6), b);
    e.extra = reference ? kTiltWithStage : kTiltRow;
    return e;
}
constexpr Element bufferDisplay(int32_t id, const char* caption, int16_t slot) {
    Element e = display(Kind::kDisplayOne, id);
    e.captions = caps(caption);
    e.display.mode = -1;
    e.display.first = slot;
    return e;
}
constexpr Element tiltWave(int32_t id, const char* section, const char* key, const char* host, int32_t link) {
    Element e = display(Kind::kDisplayOne, id);
    e.section = section;
    e.key = key;
    e.host = host;
    e.flags |= kWave;
    e.fixedValue = 0.2f;
    e.extra = 1;
    e.display.link = link;
    return e.width(50).height(300);
}
// A resampler status display; `mode` its mode byte.
constexpr Element resampleStatus(int32_t id, uint8_t mode = 0) {
    Element e = display(Kind::kDisplayOne, id);
    e.extra = kResampleRow;
    e.display.plot = mode;
    return e;
}

// A percentage display of thread history record `record`.
constexpr Element threadTime(int32_t id) {
    Element e = display(Kind::kDisplayOne, id);
    e.display.mode = 1;
    e.display.plot = 1;
    return e;
}

}  // namespace brevant::catalogue
