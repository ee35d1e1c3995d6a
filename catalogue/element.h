// The catalogue as data: one Element descriptor per created element (or per
// element of a repeated band row), in creation order.  A descriptor names the
// kind, id, texts, numbers, layout setters, the engine binding and, for the
// few elements that do more than copy a value, a hook.  Construction and both
// transfer passes walk the same flattened descriptor list, so positions and
// bindings are defined once.
//
// Tables are constexpr arrays built with the small builder functions below:
//
//   toggle(351, "Declipper", "Enabled", "DcEnable", caps("Declipper|%s"), AT(s.declip.enabled)).main(),
//   real(354, "Declipper", "Quality", "DcQual", caps("Quality|%3.1f"), range(1, 40, 100, 1).shown(0.1f),
//        AT(s.declip.quality)),
//
// A binding is a captureless function from (engine, band index) to the
// address and type of one engine field; the page files write it with AT().
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "catalogue/processing_engine.h"
#include "params/enum_params.h"

namespace brevant::catalogue {

enum class Kind : uint8_t {
    // settings
    kBool,
    kFloat,
    kFloatDb,
    kFloatInv,
    kInt,
    kEnum,
    kPeq,
    // page structure
    kSubLevel,
    kHr,
    kBr,
    kBegin,
    kEmpty,
    kCopy,
    kButton,
    // displays
    kDisplayOne,
    kDisplayTwo,
    kDcWave,
    kSpectrum,
    kFmHiss,
    kPhaseRotator,
    kAzimuth,
    kMbBands,
    kPreclip,
    // a repeated row: `body` once per band from..to
    kLoop,
};

// kCoreByte, kCoreFloat: working values of the core (Relaxed, atomic already).
enum class FieldType : uint8_t { kNone, kBool, kByte, kInt32, kFloat, kCurve, kCoreByte, kCoreFloat };

struct FieldRef {
    FieldType type = FieldType::kNone;
    void* address = nullptr;
};

template <class T>
FieldRef fieldRef(T& field) {
    if constexpr (std::is_same_v<T, bool>) {
        return {FieldType::kBool, &field};
    } else if constexpr (std::is_same_v<T, uint8_t>) {
        return {FieldType::kByte, &field};
    } else if constexpr (std::is_same_v<T, int32_t>) {
        return {FieldType::kInt32, &field};
    } else if constexpr (std::is_same_v<T, float>) {
        return {FieldType::kFloat, &field};
    } else if constexpr (std::is_same_v<T, CurveTable>) {
        return {FieldType::kCurve, &field};
    } else if constexpr (std::is_same_v<T, Relaxed<uint8_t>>) {
        return {FieldType::kCoreByte, &field};
    } else if constexpr (std::is_same_v<T, Relaxed<float>>) {
        return {FieldType::kCoreFloat, &field};
    } else {
        static_assert(!sizeof(T), "no transfer rule for this field type");
    }
}

using LocateFn = FieldRef (*)(ProcessingEngine&, int32_t band);
using PublishFn = void (*)(ProcessingEngine&, int32_t band);

struct Binding {
    LocateFn locate = nullptr;
    PublishFn publish = nullptr;  // curves: publishes the working copy after the store pass changed it
};

// Steps beyond the plain copy rule.
enum class Hook : uint8_t {
    kNone,
    kDeprecated,        // hidden when inactive unless deprecated settings are shown; second default
    kImprovedHeading,   // 10610: hide condition from 2593 and 2594
    kBassAgcPage,       // 10217: hide condition from 340
    kNoiseGateLevel,    // after band n's relative level: the derived gate level
    kNoiseGateDisplay,  // band n's frequency as the display's caption number
    kPostAmpLimit,      // 540 and the maximum of 7
    kBandCountMirror,   // 10569
    kCompressorScale,   // second display multipliers of the compressor page
};

// Width or column value chosen by the operating mode.
enum class ModeRule : uint8_t { kNone, kMode4, kMode2Up, kMode3Up };

constexpr bool modeRuleHolds(ModeRule r, int32_t mode) {
    switch (r) {
        case ModeRule::kMode4:
            return mode == 4;
        case ModeRule::kMode2Up:
            return mode >= 2;
        case ModeRule::kMode3Up:
            return mode >= 3;
        default:
            return false;
    }
}

constexpr int16_t kUnset = -32768;
// The minimum operating mode of an element that no operating mode shows.
constexpr uint8_t kNeverShown = 100;

// Layout setters, applied in this order at construction and by both passes.
struct Layout {
    int16_t width = kUnset;
    int16_t widthAlt = 0;
    ModeRule widthRule = ModeRule::kNone;
    int16_t height = kUnset;
    int16_t spacing = kUnset;
    int16_t column = kUnset;  // column value (heading count, break width)
    int16_t columnAlt = 0;
    ModeRule columnRule = ModeRule::kNone;
    int8_t clickable = -1;
    int8_t stored = -1;
    int8_t resettable = -1;
    int8_t present = -1;
    int8_t enabled = -1;  // 0, 1, or kEnabledUnlocked
    int8_t followUp = -1;
};
constexpr int8_t kEnabledUnlocked = 2;

// Which trace of the declipper snapshot a PDcWave array shows.
enum class Trace : uint8_t { kNone, kInput, kOutput, kClipMarks, kAnalysisA, kAnalysisB, kAnalysisC };

struct DisplayParams {
    HistoryArray history = HistoryArray::kNone;
    int16_t first = kUnset;  // record of the first value: first + firstStride x band
    int16_t firstStride = 0;
    int16_t second = kUnset;
    int16_t secondStride = 0;
    float scale = 0.0f;
    uint8_t option = 0;
    uint8_t maxMode = 0;
    int16_t colour = 0;
    int16_t mode = 0;
    const char* caption = "";
    // PDcWave
    uint8_t channel = 0;
    Trace traces[5] = {};  // first, second, flag, third, fourth
    int32_t link = -1;
    uint8_t plot = 0;
    uint8_t trace1 = 0;
    uint8_t trace2 = 0;
    // PMbBands
    int32_t numbers[2] = {0, 0};
};

// Per-element flags.
enum : uint16_t {
    kMainSwitch = 1u << 0,
    kFixedDefault = 1u << 1,  // created with `fixedValue`, not the engine value
    kLoadFixed = 1u << 2,     // the load pass sets `fixedValue`, the store pass writes nothing
    kKeyPattern = 1u << 3,    // key formatted with the band argument
    kHostPattern = 1u << 4,
    kCaptionPattern = 1u << 5,  // captions formatted with the caption argument
    kCaptionText = 1u << 6,     // ... with `textArg` instead
    kElseEmpty = 1u << 7,       // outside onlyFrom..onlyTo a PEmpty takes the place
    kHasSecondDefault = 1u << 8,
};

struct Caps {
    const char* text[4] = {};
};
constexpr Caps caps(const char* a, const char* b = nullptr, const char* c = nullptr,
                    const char* d = nullptr) {
    return Caps{{a, b, c, d}};
}

struct Range {
    float min = 0.0f;
    float max = 0.0f;
    float hostScale = 0.0f;
    int32_t decimals = 0;
    float curve = 1.0f;
    float multiplier = 1.0f;
    float reference = 1.0f;

    constexpr Range crv(float c) const {
        Range r = *this;
        r.curve = c;
        return r;
    }
    constexpr Range shown(float m) const {
        Range r = *this;
        r.multiplier = m;
        return r;
    }
    constexpr Range ref(float v) const {
        Range r = *this;
        r.reference = v;
        return r;
    }
};
constexpr Range range(float min, float max, float hostScale, int32_t decimals = 0) {
    return Range{min, max, hostScale, decimals};
}

struct Element {
    Kind kind = Kind::kEmpty;
    Hook hook = Hook::kNone;
    uint16_t flags = 0;
    int32_t id = -1;
    const char* section = "";
    const char* key = "";
    const char* host = "";
    Caps captions{};
    Range numbers{};
    Binding bind{};
    float fixedValue = 0.0f;
    float secondValue = 0.0f;
    const EnumOption* options = nullptr;
    int32_t optionCount = 0;
    // Per-band texts: key and host with band + argBase, captions with band + captionBase.
    int16_t argBase = 0;
    int16_t captionBase = 0;
    const char* textArg = nullptr;
    int16_t onlyFrom = -32768;
    int16_t onlyTo = 32767;
    Layout layout{};
    // The lowest operating mode whose pages show the element (kNeverShown: none).
    uint8_t minMode = 0;
    // page structure
    int32_t level = 0;
    int32_t columns = 1;
    int32_t linked[2] = {-1, -1};
    uint8_t newLine = 0;
    uint8_t newColumn = 0;
    int32_t columnWidth = 1;
    // PPeq
    uint8_t noSlopeLimit = 0;
    int32_t extra = 0;
    DisplayParams display{};
    // kLoop
    const Element* body = nullptr;
    int32_t bodyCount = 0;
    int32_t from = 0;
    int32_t to = -1;

    // ---- chainable modifiers -------------------------------------------------
    // A copy with f applied (defined before its callers: clang evaluates
    // them in constant expressions only then).
    template <class F>
    constexpr Element with(F f) const {
        Element e = *this;
        f(e);
        return e;
    }

    constexpr Element main() const {
        return with([](Element& e) { e.flags |= kMainSwitch; });
    }
    constexpr Element width(int16_t w) const {
        return with([w](Element& e) { e.layout.width = w; });
    }
    // `base`, or `alt` while the rule holds for the operating mode.
    constexpr Element widthByMode(ModeRule rule, int16_t base, int16_t alt) const {
        return with([=](Element& e) {
            e.layout.width = base;
            e.layout.widthAlt = alt;
            e.layout.widthRule = rule;
        });
    }
    constexpr Element height(int16_t h) const {
        return with([h](Element& e) { e.layout.height = h; });
    }
    constexpr Element spacing(int16_t s) const {
        return with([s](Element& e) { e.layout.spacing = s; });
    }
    constexpr Element columnByMode(ModeRule rule, int16_t base, int16_t alt) const {
        return with([=](Element& e) {
            e.layout.column = base;
            e.layout.columnAlt = alt;
            e.layout.columnRule = rule;
        });
    }
    // Shown from operating mode `m` up (0 every mode, kNeverShown none).
    constexpr Element fromMode(uint8_t m) const {
        return with([m](Element& e) { e.minMode = m; });
    }
    constexpr Element clickable(bool c) const {
        return with([c](Element& e) { e.layout.clickable = c; });
    }
    constexpr Element notStored() const {
        return with([](Element& e) { e.layout.stored = 0; });
    }
    constexpr Element notResettable() const {
        return with([](Element& e) { e.layout.resettable = 0; });
    }
    constexpr Element notPresent() const {
        return with([](Element& e) { e.layout.present = 0; });
    }
    constexpr Element disabled() const {
        return with([](Element& e) { e.layout.enabled = 0; });
    }
    constexpr Element enabled() const {
        return with([](Element& e) { e.layout.enabled = 1; });
    }
    constexpr Element unlocked() const {
        return with([](Element& e) { e.layout.enabled = kEnabledUnlocked; });
    }
    constexpr Element followUp(int8_t code) const {
        return with([code](Element& e) { e.layout.followUp = code; });
    }
    constexpr Element hooked(Hook h) const {
        return with([h](Element& e) { e.hook = h; });
    }
    constexpr Element fixed(float v) const {
        return with([v](Element& e) {
            e.flags |= kFixedDefault;
            e.fixedValue = v;
        });
    }
    // Created with `v`, loaded as `v`, never stored to the engine.
    constexpr Element constant(float v) const {
        return with([v](Element& e) {
            e.flags |= kFixedDefault | kLoadFixed;
            e.fixedValue = v;
            e.bind = Binding{};
        });
    }
    // Deprecated: hidden while inactive unless deprecated settings are shown.
    constexpr Element deprecated() const {
        return with([](Element& e) { e.hook = Hook::kDeprecated; });
    }
    constexpr Element deprecated(float second) const {
        return with([second](Element& e) {
            e.hook = Hook::kDeprecated;
            e.flags |= kHasSecondDefault;
            e.secondValue = second;
        });
    }
    // Key and host name patterns take band + argBase; caption patterns band + captionBase.
    constexpr Element patterns(uint16_t which, int16_t argBase = 1, int16_t captionBase = 1) const {
        return with([=](Element& e) {
            e.flags |= which;
            e.argBase = argBase;
            e.captionBase = captionBase;
        });
    }
    constexpr Element captionText(const char* t) const {
        return with([t](Element& e) {
            e.flags |= kCaptionText;
            e.textArg = t;
        });
    }
    constexpr Element only(int16_t from, int16_t to) const {
        return with([=](Element& e) {
            e.flags |= kElseEmpty;
            e.onlyFrom = from;
            e.onlyTo = to;
        });
    }
};

// ---- builders ------------------------------------------------------------------

constexpr Element setting(Kind k, int32_t id, const char* section, const char* key, const char* host, Caps c,
                          Binding b) {
    Element e;
    e.kind = k;
    e.id = id;
    e.section = section;
    e.key = key;
    e.host = host;
    e.captions = c;
    e.bind = b;
    return e;
}

constexpr Element toggle(int32_t id, const char* section, const char* key, const char* host, Caps c,
                         Binding b) {
    return setting(Kind::kBool, id, section, key, host, c, b);
}

constexpr Element number(Kind k, int32_t id, const char* section, const char* key, const char* host, Caps c,
                         Range r, Binding b) {
    Element e = setting(k, id, section, key, host, c, b);
    e.numbers = r;
    return e;
}
constexpr Element real(int32_t id, const char* section, const char* key, const char* host, Caps c, Range r,
                       Binding b) {
    return number(Kind::kFloat, id, section, key, host, c, r, b);
}
constexpr Element decibel(int32_t id, const char* section, const char* key, const char* host, Caps c, Range r,
                          Binding b) {
    return number(Kind::kFloatDb, id, section, key, host, c, r, b);
}
constexpr Element inverse(int32_t id, const char* section, const char* key, const char* host, Caps c, Range r,
                          Binding b) {
    return number(Kind::kFloatInv, id, section, key, host, c, r, b);
}
// min to max, host scale.
constexpr Element integer(int32_t id, const char* section, const char* key, const char* host, Caps c,
                          int32_t min, int32_t max, int32_t hostScale, Binding b) {
    return number(Kind::kInt, id, section, key, host, c,
                  Range{static_cast<float>(min), static_cast<float>(max), static_cast<float>(hostScale)}, b);
}
template <size_t N>
constexpr Element choice(int32_t id, const char* section, const char* key, const char* host, Caps c,
                         const EnumOption (&options)[N], int32_t hostScale, Binding b) {
    Element e = setting(Kind::kEnum, id, section, key, host, c, b);
    e.options = options;
    e.optionCount = static_cast<int32_t>(N);
    e.numbers.hostScale = static_cast<float>(hostScale);
    return e;
}
constexpr Element peq(int32_t id, const char* section, const char* key, const char* host, Caps c,
                      uint8_t noSlopeLimit, int32_t extra, Binding b) {
    Element e = setting(Kind::kPeq, id, section, key, host, c, b);
    e.noSlopeLimit = noSlopeLimit;
    e.extra = extra;
    return e;
}

constexpr Element sub(int32_t id, int32_t level, const char* a, const char* b = nullptr,
                      const char* c = nullptr) {
    Element e;
    e.kind = Kind::kSubLevel;
    e.id = id;
    e.level = level;
    e.captions = caps(a, b, c);
    return e;
}
constexpr Element hr(int32_t id, const char* caption, int32_t columns = 1, int32_t linked1 = -1,
                     int32_t linked2 = -1) {
    Element e;
    e.kind = Kind::kHr;
    e.id = id;
    e.captions = caps(caption);
    e.columns = columns;
    e.linked[0] = linked1;
    e.linked[1] = linked2;
    return e;
}
constexpr Element brk(uint8_t newLine, uint8_t newColumn, int32_t width) {
    Element e;
    e.kind = Kind::kBr;
    e.newLine = newLine;
    e.newColumn = newColumn;
    e.columnWidth = width;
    return e;
}
constexpr Element newColumn(int32_t width = 1) {
    return brk(0, 1, width);
}
constexpr Element newLine(int32_t width = 1) {
    return brk(1, 0, width);
}
constexpr Element cellBreak() {
    return brk(0, 0, 0);
}
constexpr Element marker(int32_t id, const char* caption) {
    Element e;
    e.kind = Kind::kBegin;
    e.id = id;
    e.captions = caps(caption);
    return e;
}
constexpr Element empty() {
    return Element{};
}
constexpr Element copyOf(int32_t id) {
    Element e;
    e.kind = Kind::kCopy;
    e.id = id;
    return e;
}
constexpr Element button(int32_t id, Caps c) {
    Element e;
    e.kind = Kind::kButton;
    e.id = id;
    e.captions = c;
    return e;
}
constexpr Element display(Kind k, int32_t id, DisplayParams d = {}) {
    Element e;
    e.kind = k;
    e.id = id;
    e.display = d;
    return e;
}
// A two-value level meter over records `first` and `second` of a history array.
constexpr DisplayParams meter(HistoryArray a, int16_t first, int16_t second, float scale, uint8_t option,
                              uint8_t maxMode, int16_t colour, const char* caption = "") {
    DisplayParams d;
    d.history = a;
    d.first = first;
    d.second = second;
    d.scale = scale;
    d.option = option;
    d.maxMode = maxMode;
    d.colour = colour;
    d.mode = 4;
    d.caption = caption;
    return d;
}
constexpr DisplayParams strided(DisplayParams d, int16_t firstStride, int16_t secondStride) {
    d.firstStride = firstStride;
    d.secondStride = secondStride;
    return d;
}
constexpr Element spectrum(int32_t id, uint8_t channel) {
    DisplayParams d;
    d.channel = channel;
    return display(Kind::kSpectrum, id, d);
}
// A single-value meter (value 0, option bytes 1 and 1, no status text).
constexpr Element meterOne(int32_t id, HistoryArray a, int16_t record, int16_t mode) {
    DisplayParams d;
    d.history = a;
    d.first = record;
    d.option = 1;
    d.maxMode = 1;
    d.mode = mode;
    return display(Kind::kDisplayOne, id, d);
}
// A declipper snapshot display of `channel`: first trace the output, flag
// trace the clip marks, the given second, third and fourth traces.
constexpr Element dcWave(int32_t id, uint8_t channel, Trace second, Trace third, Trace fourth, int32_t link,
                         uint8_t plot, uint8_t trace1, uint8_t trace2) {
    DisplayParams d;
    d.channel = channel;
    d.traces[0] = Trace::kOutput;
    d.traces[1] = second;
    d.traces[2] = Trace::kClipMarks;
    d.traces[3] = third;
    d.traces[4] = fourth;
    d.link = link;
    d.plot = plot;
    d.trace1 = trace1;
    d.trace2 = trace2;
    return display(Kind::kDcWave, id, d);
}
template <size_t N>
constexpr Element loop(const Element (&body)[N], int32_t from, int32_t to) {
    Element e;
    e.kind = Kind::kLoop;
    e.body = body;
    e.bodyCount = static_cast<int32_t>(N);
    e.from = from;
    e.to = to;
    return e;
}

// One page (or page group) of the catalogue.
struct Table {
    const char* name;
    const Element* rows;
    int32_t count;
};
template <size_t N>
constexpr Table table(const char* name, const Element (&rows)[N]) {
    return Table{name, rows, static_cast<int32_t>(N)};
}

}  // namespace brevant::catalogue
