// Shared by the page table files.
#pragma once

#include "catalogue/element.h"
#include "catalogue/option_tables.h"
#include "catalogue/processing/processing_section.h"

// Only the page table files include this header: the short macro names stay there.
// AT(expr): the field `expr`, written with `s` (the StageSettings), `e` (the
// engine) and `b` (the band index of a repeated row).
#define AT(expr)                                                                          \
    ::brevant::catalogue::Binding {                                                       \
        [](::brevant::ProcessingEngine& e, int32_t b) -> ::brevant::catalogue::FieldRef { \
            ::brevant::StageSettings& s = e.stageSettings();                              \
            (void)s;                                                                      \
            (void)b;                                                                      \
            return ::brevant::catalogue::fieldRef(expr);                                  \
        },                                                                                \
            nullptr                                                                       \
    }

// A curve record and the call that publishes it to the audio path.
#define AT_CURVE(expr, publishCall)                                                       \
    ::brevant::catalogue::Binding {                                                       \
        [](::brevant::ProcessingEngine& e, int32_t b) -> ::brevant::catalogue::FieldRef { \
            ::brevant::StageSettings& s = e.stageSettings();                              \
            (void)s;                                                                      \
            (void)b;                                                                      \
            return ::brevant::catalogue::fieldRef(expr);                                  \
        },                                                                                \
            [](::brevant::ProcessingEngine& e, int32_t b) {                               \
                ::brevant::StageSettings& s = e.stageSettings();                          \
                (void)s;                                                                  \
                (void)b;                                                                  \
                publishCall;                                                              \
            }                                                                             \
    }

namespace brevant::catalogue {

// Band record b (0..8) of Ravodud Urudezor 2 and the band values it points to.
inline CompressorBandSettings& rurBand(StageSettings& s, int32_t b) {
    return *s.ravodudUrudezor.compressorBandSettings[static_cast<size_t>(b)];
}
inline BandSettings& rurBandValues(StageSettings& s, int32_t b) {
    return *rurBand(s, b).band;
}
// The post-AGC compressor's band values, reached through its compressor record.
inline BandSettings& compressorValues(StageSettings& s) {
    return *s.compressorB.band;
}
inline uint8_t& hear(StageSettings& s, HearSelection::Position p) {
    return s.hear.switches[static_cast<size_t>(p)];
}

constexpr uint16_t kTextPatterns = kKeyPattern | kHostPattern | kCaptionPattern;

}  // namespace brevant::catalogue
