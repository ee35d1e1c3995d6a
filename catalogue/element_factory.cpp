// Creation of one element from its descriptor: texts (formatted for repeated
// rows), the engine value as default, display bindings.
#include <cmath>

#include "catalogue/section_steps.h"

namespace brevant::catalogue {
namespace {

// Everything the setting constructors take as text, gathered so that it outlives the constructor
// call. With a key pattern, key points into one of the list's label buffers and not into the
// descriptor table, so a Texts value is for immediate use and must not be kept.
struct Texts {
    HostNames names;
    const char* key = "";
    LabelSet labels;
};

// Formatted texts live in the list's rotating label buffers: six at most per
// element, consumed by the constructor before the eighth is formatted.
Texts makeTexts(const ProcessingSection::Step& step, ParamList& list) {
    const Element& e = *step.element;
    Texts t;
    // Band numbers start where the loop starts, while texts often count from one: band 0 with the
    // default argBase of 1 formats as 1. Captions have a base of their own, so a key may say 0
    // where its caption says 1.
    const int32_t arg = step.band + e.argBase;
    const char* host = (e.flags & kHostPattern) ? list.formatLabel(e.host, arg) : e.host;
    makeHostNames(t.names, host);
    t.key = (e.flags & kKeyPattern) ? list.formatLabel(e.key, arg) : e.key;
    // A missing caption stays null in its own slot; the later ones do not move up.
    const char* c[4] = {};
    for (int i = 0; i < 4; ++i) {
        const char* text = e.captions.text[i];
        if (text == nullptr) continue;
        // The fixed text argument wins when both caption flags are set.
        if (e.flags & kCaptionText)
            c[i] = list.formatLabelText(text, e.textArg);
        else if (e.flags & kCaptionPattern)
            c[i] = list.formatLabel(text, step.band + e.captionBase);
        else
            c[i] = text;
    }
    makeLabelSet(t.labels, c[0], c[1], c[2], c[3]);
    return t;
}

// The default of a float setting is the engine's current field value, unless the descriptor fixes
// one. The flag is tested first because constant() clears the binding, which leaves no field to
// read.
float defaultFloat(const ProcessingSection::Step& step, ProcessingEngine& engine) {
    const Element& e = *step.element;
    if (e.flags & kFixedDefault) return e.fixedValue;
    return readFloat(locate(step, engine));
}

int32_t defaultInt(const ProcessingSection::Step& step, ProcessingEngine& engine) {
    const Element& e = *step.element;
    // The cast drops the fraction towards zero, so a fixed 2.9 gives 2.
    if (e.flags & kFixedDefault) return static_cast<int32_t>(e.fixedValue);
    return readInt(locate(step, engine));
}

bool defaultSwitch(const ProcessingSection::Step& step, ProcessingEngine& engine) {
    const Element& e = *step.element;
    // Here a fraction counts as on: 0.5 gives true, where the integer cast would have made it 0.
    if (e.flags & kFixedDefault) return e.fixedValue != 0.0f;
    return readSwitch(locate(step, engine));
}

// Finds the history record a meter shows for this band, or null when there is none. With base 4
// and stride 2, band 3 reads record 10; the default stride of 0 gives every band the same record.
// The index is checked against the array's size before the engine is asked.
LevelHistory* record(ProcessingEngine& engine, HistoryArray a, int32_t base, int32_t stride, int32_t band) {
    if (a == HistoryArray::kNone || base == kUnset) return nullptr;
    const int32_t index = base + stride * band;
    return index >= 0 && index < historyArraySize(a) ? engine.historyRecord(a, index) : nullptr;
}

// Picks one array of the declipper snapshot. Null stands for "no trace" in every case: no
// snapshot, a channel other than 0 or 1, or a slot left at Trace::kNone.
const float* traceArray(const DeclipSnapshot* snap, Trace t, int channel) {
    if (snap == nullptr || channel < 0 || channel > 1) return nullptr;
    switch (t) {
        case Trace::kInput:
            return snap->input[channel];
        case Trace::kOutput:
            return snap->output[channel];
        case Trace::kClipMarks:
            return snap->clipMarks[channel];
        case Trace::kAnalysisA:
            return snap->analysis[channel][0];
        case Trace::kAnalysisB:
            return snap->analysis[channel][1];
        case Trace::kAnalysisC:
            return snap->analysis[channel][2];
        default:
            return nullptr;
    }
}

// Builds the kinds that show engine data instead of holding a setting. Displays are created even
// when their data is absent, with null sources, so the element list keeps the same order with or
// without a processing chain.
Param* createDisplay(const ProcessingSection::Step& step, ParamList& list, ProcessingEngine& engine) {
    const Element& e = *step.element;
    const DisplayParams& d = e.display;
    TextArea* area = list.textArea();
    switch (step.kind) {
        case Kind::kDisplayOne:
            return new PDisplayOne(area, step.id, 0.0f,
                                   record(engine, d.history, d.first, d.firstStride, step.band), d.option,
                                   d.maxMode, d.mode, nullptr, -1, 0, LabelSet{});
        case Kind::kDisplayTwo:
            return new PDisplayTwo(area, step.id, d.scale,
                                   record(engine, d.history, d.first, d.firstStride, step.band),
                                   record(engine, d.history, d.second, d.secondStride, step.band), d.option,
                                   d.maxMode, d.colour, d.caption, d.mode);
        case Kind::kDcWave: {
            // Fetched once, so that the five traces, the sample count and the new-data pointer all
            // come from the same snapshot.
            const DeclipSnapshot* snap = engine.declipSnapshot();
            const float* data[5];
            for (int i = 0; i < 5; ++i) data[i] = traceArray(snap, d.traces[i], d.channel);
            // The partner is looked up while this element is being created, so it has to come
            // earlier in creation order. A link of -1 skips the lookup, and an entry of another
            // type becomes null through the cast.
            auto* link = d.link >= 0 ? dynamic_cast<PDcWave*>(list.get(d.link)) : nullptr;
            return new PDcWave(area, step.id, snap ? snap->newData : nullptr,
                               snap ? snap->sampleCount : nullptr, data[0], data[1], data[2], data[3],
                               data[4], link, d.plot, 0, d.trace1, d.trace2);
        }
        case Kind::kSpectrum:
            return new PSpectrum(area, step.id, engine.holeFillerSpectrum(), d.channel);
        case Kind::kFmHiss:
            return new PFmHiss(area, step.id, engine.fmHissDisplay());
        case Kind::kPhaseRotator:
            return new PPhaseRotator(area, step.id, engine.phaseRotatorDisplay());
        case Kind::kAzimuth:
            return new PAzimuth(area, step.id, engine.stereoDisplay());
        case Kind::kMbBands:
            return new PMbBands(area, step.id, engine.ravodudBandDisplay(), d.numbers[0], d.numbers[1]);
        default:
            return nullptr;
    }
}

}  // namespace

// Gives the type code for a descriptor kind. The switch has no default on purpose of checking: a
// compiler that warns about unhandled enum values then points at a Kind added without a code.
ParamType typeCodeOf(Kind k) {
    switch (k) {
        case Kind::kBool:
            return kTypeBool;
        case Kind::kFloat:
            return kTypeFloat;
        case Kind::kFloatDb:
            return kTypeFloatDb;
        case Kind::kFloatInv:
            return kTypeFloatInv;
        case Kind::kInt:
            return kTypeInt;
        case Kind::kEnum:
            return kTypeEnum;
        case Kind::kPeq:
            return kTypePeq;
        case Kind::kSubLevel:
            return kTypeSubLevel;
        case Kind::kHr:
            return kTypeHr;
        case Kind::kBr:
            return kTypeBr;
        case Kind::kBegin:
            return kTypeBegin;
        case Kind::kEmpty:
            return kTypeEmpty;
        case Kind::kCopy:
            return kTypeCopy;
        case Kind::kButton:
            return kTypeButton;
        case Kind::kDisplayOne:
            return kTypeDisplayOne;
        case Kind::kDisplayTwo:
            return kTypeDisplayTwo;
        case Kind::kDcWave:
            return kTypeDcWave;
        case Kind::kSpectrum:
            return kTypeSpectrum;
        case Kind::kFmHiss:
            return kTypeFmHiss;
        case Kind::kPhaseRotator:
            return kTypePhaseRotator;
        case Kind::kAzimuth:
            return kTypeAzimuth;
        case Kind::kMbBands:
            return kTypeMbBands;
        case Kind::kPreclip:
            return kTypePreclip;
        // A loop only repeats its body rows and is no element itself, so it has no code of its
        // own.
        case Kind::kLoop:
            break;
    }
    return kTypeNone;
}

// Kind, id and band come from the step, the rest from the descriptor. Each setting case builds its
// texts in a local that lives until the constructor returns, and reads its default from the engine
// at that moment, so the engine's fields must hold their starting values before this runs.
Param* createElement(const ProcessingSection::Step& step, ParamList& list, ProcessingEngine& engine) {
    const Element& e = *step.element;
    TextArea* area = list.textArea();
    const Range& r = e.numbers;
    switch (step.kind) {
        case Kind::kBool: {
            const Texts t = makeTexts(step, list);
            return new PBool(area, step.id, defaultSwitch(step, engine), (e.flags & kMainSwitch) ? 1 : 0,
                             t.names, e.section, t.key, t.labels);
        }
        case Kind::kFloat: {
            const Texts t = makeTexts(step, list);
            return new PFloat(area, step.id, r.min, r.max, r.hostScale, defaultFloat(step, engine),
                              r.decimals, r.curve, t.names, e.section, t.key, t.labels, r.multiplier);
        }
        case Kind::kFloatDb: {
            const Texts t = makeTexts(step, list);
            // Reference and multiplier are neighbouring floats in this call, and PFloat takes its
            // multiplier last instead. A swapped pair would still compile.
            return new PFloatDb(area, step.id, r.min, r.max, r.hostScale, defaultFloat(step, engine),
                                r.decimals, r.curve, r.reference, r.multiplier, t.names, e.section, t.key,
                                t.labels);
        }
        case Kind::kFloatInv: {
            const Texts t = makeTexts(step, list);
            return new PFloatInv(area, step.id, r.min, r.max, r.hostScale, defaultFloat(step, engine),
                                 r.decimals, r.curve, r.reference, r.multiplier, t.names, e.section, t.key,
                                 t.labels);
        }
        case Kind::kInt: {
            const Texts t = makeTexts(step, list);
            // Range stores its limits as floats, so whole numbers are exact only up to 16777216;
            // 16777217 would come back one lower.
            return new PInt(area, step.id, static_cast<int64_t>(r.min), static_cast<int64_t>(r.max),
                            static_cast<int64_t>(r.hostScale), defaultInt(step, engine), t.names, e.section,
                            t.key, t.labels);
        }
        case Kind::kEnum: {
            const Texts t = makeTexts(step, list);
            return new PEnum(area, step.id, e.options, false, e.optionCount,
                             static_cast<int32_t>(r.hostScale), defaultInt(step, engine), t.names, e.section,
                             t.key, t.labels);
        }
        case Kind::kPeq: {
            const Texts t = makeTexts(step, list);
            PeqSource source;
            const FieldRef f = locate(step, engine);
            // The address is an untyped pointer, and this tag is what makes the cast below valid.
            // With another field type the source keeps its construction values.
            if (f.type == FieldType::kCurve) {
                const auto& c = *static_cast<const CurveTable*>(f.address);
                // Points into the engine's own table without copying it, so the table must stay in
                // place while the constructor reads it.
                source.values = c.values.data();
                source.count = c.valueCount;
                source.firstParam = c.firstParam;
                source.secondParam = c.secondParam;
                source.flag = c.flag;
                source.marker = c.marker;
            }
            return new PPeq(area, step.id, e.noSlopeLimit, source, e.extra, t.names, e.section, t.key,
                            t.labels);
        }
        case Kind::kSubLevel:
            // The temporary Texts lives until the end of this statement, long enough for the
            // constructor to read its labels.
            return new PSubLevel(area, step.id, e.level, makeTexts(step, list).labels);
        case Kind::kHr:
            // Every heading opens a collapsible group, as those of the other sections do.
            return new PHr(area, step.id, e.captions.text[0], 1, e.columns, e.linked[0], e.linked[1]);
        case Kind::kBr:
            return new PBr(area, -1, e.newLine, e.newColumn, e.columnWidth);
        case Kind::kBegin:
            // The caption is passed as written, as for headings, so the pattern flags have no
            // effect on these two kinds.
            return new PBegin(area, step.id, e.captions.text[0]);
        case Kind::kEmpty:
            return new PEmpty(area);
        case Kind::kCopy:
            return new PCopy(area, step.id, 0, 0, -1, -1, -1);
        case Kind::kButton:
            return new PButton(area, step.id, makeTexts(step, list).labels);
        case Kind::kLoop:
            return nullptr;
        default:
            return createDisplay(step, list, engine);
    }
}

// Applies only what the descriptor sets: kUnset or a negative flag leaves the element's present
// value alone. Zero is a real setting, so clickable(false) does reach the element.
void applyLayout(Param* p, const Element& e, const ParamList& list, int32_t mode) {
    const Layout& l = e.layout;
    // With widthByMode(kMode2Up, 3, 5), mode 1 gives 3 and mode 2 gives 5. The alternative counts
    // only if the base width is set too.
    if (l.width != kUnset) p->setWidth(modeRuleHolds(l.widthRule, mode) ? l.widthAlt : l.width);
    if (l.height != kUnset) p->setHeight(l.height);
    if (l.spacing != kUnset) p->setSpacing(l.spacing);
    if (l.column != kUnset) p->setColumnValue(modeRuleHolds(l.columnRule, mode) ? l.columnAlt : l.column);
    if (l.clickable >= 0) p->setClickable(static_cast<uint8_t>(l.clickable));
    if (l.stored >= 0) p->setStored(l.stored != 0);
    if (l.resettable >= 0) p->setResettable(l.resettable != 0);
    if (l.present >= 0) p->setPresent(l.present != 0);
    // kEnabledUnlocked is tested first, since its value 2 would otherwise pass as plain "enabled".
    // The lock state is asked for on each call, so applying the layout again picks up a change.
    if (l.enabled >= 0) p->setEnabled(l.enabled == kEnabledUnlocked ? list.configUnlocked() : l.enabled != 0);
    if (l.followUp >= 0) p->setSliderFollowUp(l.followUp);
}

}  // namespace brevant::catalogue
