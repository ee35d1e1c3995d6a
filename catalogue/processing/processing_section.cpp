/*
 * Flattens the element tables into one ordered list of steps, built once, and drives every pass of
 * the section from it. Creation adds one list entry per step, so a step's place in the order is
 * also its offset in the parameter list; load and store rely on that and walk both side by side.
 * Load moves engine fields into the parameters and store moves them back, both finding the field
 * through locate, and each then applies the layout and the hook. The value functions are shared
 * with other sections that walk the same kind of step.
 */
#include "catalogue/processing/processing_section.h"

#include <cmath>
#include <cstring>

#include "catalogue/section_steps.h"
#include "platform/log/assert_log.h"

namespace brevant {

// Any value without a case of its own gets 2, so a new array of another size needs its own case
// here.
int32_t historyArraySize(HistoryArray a) {
    switch (a) {
        case HistoryArray::kNoiseGateBands:
            return 14;
        case HistoryArray::kRavodudBands:
            return 18;
        case HistoryArray::kAgcBands:
            return 6;
        case HistoryArray::kStereoLevels:
            return 3;
        case HistoryArray::kStereoExtra:
            return 6;
        case HistoryArray::kNone:
            return 0;
        default:
            return 2;
    }
}

using namespace catalogue;

namespace {

std::vector<ProcessingSection::Step> buildSteps() {
    std::vector<ProcessingSection::Step> out;
    out.reserve(ProcessingSection::kElementCount);
    const auto all = ProcessingSection::tables();
    // The table's index is kept in each step. The steps also point at the table rows instead of
    // copying them, so the rows must outlive the list.
    for (size_t t = 0; t < all.size(); ++t)
        section_values::flatten(all[t].rows, all[t].count, static_cast<int32_t>(t), 0, false, out);
    return out;
}

// The order of the groups fixes the order of all steps, and with it the position of each parameter
// in the list.
std::vector<Table> buildTables() {
    std::vector<Table> out;
    for (auto group : {repairTables(), declipperTables(), restoreTables(), overviewTables(), ravodudTables(),
                       phaseAgcTables(), agcTables(), compressorTables(), stereoTables()})
        out.insert(out.end(), group.begin(), group.end());
    return out;
}

bool sameCurve(const CurveTable& a, const CurveTable& b) {
    // gainDb is compared byte by byte, so a NaN equals itself. With == it would look changed on
    // every store and make the stages rebuild each time.
    return a.values == b.values && a.firstParam == b.firstParam && a.secondParam == b.secondParam &&
           a.changeCounter == b.changeCounter && a.flag == b.flag && a.valueCount == b.valueCount &&
           std::memcmp(&a.gainDb, &b.gainDb, sizeof a.gainDb) == 0 && a.marker == b.marker;
}

// The curve record the store pass writes: the element's whole value record.
void storeCurve(PPeq& peq, const ProcessingSection::Step& step, ProcessingEngine& engine, FieldRef f) {
    if (f.type != FieldType::kCurve) return;
    auto& target = *static_cast<CurveTable*>(f.address);
    const PeqBands c = peq.curve();
    // Starts from the current record so that a field not set below keeps its value and cannot by
    // itself count as a change.
    CurveTable next = target;
    std::memcpy(next.values.data(), c.values, sizeof c.values);
    next.firstParam = c.firstParam;
    next.secondParam = c.secondParam;
    next.changeCounter = c.changeCounter;
    next.flag = c.flag;
    next.valueCount = c.count;
    next.gainDb = c.gainDb;
    next.marker = c.marker;
    // Unchanged curves are not republished: the stages rebuild on every new version.
    if (sameCurve(next, target)) return;
    // The record is written before publish is called, so the callback finds the new curve in
    // place. Elements without a callback are only written.
    target = next;
    if (step.element->bind.publish != nullptr) step.element->bind.publish(engine, step.band);
}

}  // namespace

// The value passes of every section that walks ProcessingSection steps
// (declared in section_steps.h).
namespace catalogue::section_values {

// Expands loops in place, one full copy of the body per band, and emits no step for the loop
// itself. A body row with id 100 in a loop from 1 to 3 becomes 101, 102 and 103. In a nested loop
// the inner band replaces the outer one.
void flatten(const Element* rows, int32_t count, int32_t table, int32_t band, bool inRow,
             std::vector<ProcessingSection::Step>& out) {
    for (int32_t i = 0; i < count; ++i) {
        const Element& e = rows[i];
        if (e.kind == Kind::kLoop) {
            for (int32_t b = e.from; b <= e.to; ++b) flatten(e.body, e.bodyCount, table, b, true, out);
            continue;
        }
        Kind kind = e.kind;
        // A row that is not meant for this band still yields a step, only an empty one, so every
        // band takes up the same number of positions.
        if ((e.flags & kElseEmpty) && (band < e.onlyFrom || band > e.onlyTo)) kind = Kind::kEmpty;
        int32_t id = e.id;
        // Elements without an id keep -1 in every band. Adding the band would turn -1 into a real
        // id, such as 2 for band 3.
        if (kind == Kind::kEmpty || kind == Kind::kBr)
            id = -1;
        else if (inRow && id != -1)
            id += band;
        out.push_back({&e, inRow ? band : 0, kind, id, table});
    }
}

float finiteOrDefault(float v, const PFloat& f) {
    return std::isfinite(v) ? v : f.getDefault();
}

void loadValue(Param* p, const ProcessingSection::Step& step, ProcessingEngine& engine) {
    const Element& e = *step.element;
    // A fixed value replaces the engine's field on every load, and storeValue skips the same flag,
    // so such an element never reaches the engine. Only switches and whole numbers are set here;
    // other kinds keep what they have.
    if (e.flags & kLoadFixed) {
        if (step.kind == Kind::kBool)
            static_cast<PBool*>(p)->setValue(e.fixedValue != 0.0f);
        else if (step.kind == Kind::kInt)
            static_cast<PInt*>(p)->setValue(static_cast<int64_t>(e.fixedValue));
        return;
    }
    const FieldRef f = locate(step, engine);
    if (f.type == FieldType::kNone) return;
    switch (step.kind) {
        case Kind::kBool:
            static_cast<PBool*>(p)->setValue(readSwitch(f));
            break;
        case Kind::kFloat:
        case Kind::kFloatDb:
        case Kind::kFloatInv: {
            auto* x = static_cast<PFloat*>(p);
            x->setValueMinusOffset(finiteOrDefault(readFloat(f), *x));
            break;
        }
        case Kind::kInt:
            static_cast<PInt*>(p)->setValue(readInt(f));
            break;
        case Kind::kEnum: {
            // PEnum::setValue marks even an unchanged choice: only hand it a change.
            auto* x = static_cast<PEnum*>(p);
            // Free text has no ordinary choice value, so it is compared as kFreeTextValue, the
            // same code storeValue writes for it.
            const int32_t v = readInt(f);
            const int32_t now = x->freeTextSelected() ? kFreeTextValue : x->selectedValue();
            if (v != now) x->setValue(v);
            break;
        }
        case Kind::kPeq:
            if (f.type == FieldType::kCurve)
                static_cast<PPeq*>(p)->setBands(static_cast<const CurveTable*>(f.address)->values.data());
            break;
        default:
            break;
    }
}

void storeValue(Param* p, const ProcessingSection::Step& step, ProcessingEngine& engine) {
    const Element& e = *step.element;
    if (e.flags & kLoadFixed) return;
    const FieldRef f = locate(step, engine);
    if (f.type == FieldType::kNone) return;
    switch (step.kind) {
        case Kind::kBool:
            writeSwitch(f, static_cast<PBool*>(p)->getValue());
            break;
        case Kind::kFloat:
        case Kind::kFloatDb:
        case Kind::kFloatInv: {
            auto* x = static_cast<PFloat*>(p);
            const float v = x->getValue();
            if (!std::isfinite(v)) {
                // The parameter is repaired along with the field. The default is read back through
                // getValue so that both hold the same number.
                x->setValue(x->getDefault());
                writeFloat(f, x->getValue());
            } else {
                writeFloat(f, v);
            }
            break;
        }
        case Kind::kInt:
            // Going through uint32_t keeps the low 32 bits, so a value too large for the field
            // wraps instead of saturating: 4294967301 is stored as 5.
            writeInt(f, static_cast<int32_t>(static_cast<uint32_t>(static_cast<PInt*>(p)->getValue())));
            break;
        case Kind::kEnum: {
            auto* x = static_cast<PEnum*>(p);
            writeInt(f, x->freeTextSelected() ? kFreeTextValue : x->selectedValue());
            break;
        }
        case Kind::kPeq:
            storeCurve(*static_cast<PPeq*>(p), step, engine, f);
            break;
        default:
            break;
    }
}

}  // namespace catalogue::section_values

std::span<const Table> ProcessingSection::tables() {
    static const std::vector<Table> all = buildTables();
    return all;
}

const std::vector<ProcessingSection::Step>& ProcessingSection::steps() {
    static const std::vector<Step> all = buildSteps();
    return all;
}

void ProcessingSection::create(ParamList& list, RegistryCore& core, int32_t& position, int32_t& mode) {
    ProcessingEngine* engine = processingEngineOf(engine_, core);
    assertLog(engine != nullptr, "ProcessingSection::create: an engine is given");
    if (engine == nullptr) return;
    for (const Step& step : steps()) {
        Param* p = createElement(step, list, *engine);
        // Added even when p is null, and the position advances regardless, so later elements stay
        // aligned with their steps.
        list.add(step.id, p, position);
        ++position;
        if (p == nullptr) continue;
        applyLayout(p, *step.element, list, mode);
        runHook(Phase::kCreate, p, step, list, *engine);
    }
}

namespace {

// The walk common to load and store, which differ only in the phase and in move, the function that
// copies the value.
template <class Move>
void walkSection(ParamList& list, ProcessingEngine* engine, int32_t& position, int32_t mode, Phase phase,
                 Move move) {
    const auto& all = ProcessingSection::steps();
    if (engine == nullptr) {
        // Skips the whole section, so the one after it still starts at its own first element.
        position += static_cast<int32_t>(all.size());
        return;
    }
    for (const ProcessingSection::Step& step : all) {
        // The position advances before the checks, so an element that is skipped does not shift
        // the ones behind it.
        Param* p = list.at(position++);
        // A list whose order differs from the tables is a programming error:
        // never cast an element of another kind.
        if (p == nullptr || p->getType() != typeCodeOf(step.kind)) {
            // The one accepted difference: a sub level may be in the list as its off variant,
            // which has a type code of its own.
            if (!(p != nullptr && step.kind == Kind::kSubLevel && p->getType() == kTypeSubLevelOff)) {
                assertLog(false, "ProcessingSection: element kind differs from the catalogue");
                continue;
            }
        }
        // move casts by the step's kind without checking, so it must stay behind the type test
        // above.
        move(p, step, *engine);
        applyLayout(p, *step.element, list, mode);
        runHook(phase, p, step, list, *engine);
    }
}

}  // namespace

void ProcessingSection::load(ParamList& list, RegistryCore& core, int32_t& position, int32_t& mode) {
    walkSection(list, processingEngineOf(engine_, core), position, mode, Phase::kLoad,
                section_values::loadValue);
}

void ProcessingSection::store(ParamList& list, RegistryCore& core, int32_t& position, int32_t& mode) {
    walkSection(list, processingEngineOf(engine_, core), position, mode, Phase::kStore,
                section_values::storeValue);
}

}  // namespace brevant
