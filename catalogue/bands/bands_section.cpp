/*
 * Joins the page tables into one flat, ordered list of steps and walks a parameter list along it
 * to create, load or store the elements. Create puts one slot in the list per step, and load and
 * store find their elements again purely by position, so the passes must share the same step
 * order. For an element present in its slot, layout is applied first, then the shared hook, then
 * the hook of this section. That last hook derives multipliers, column counts, captions and
 * limits, often by looking up other elements of the same list by id.
 */
#include "catalogue/bands/bands_section.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "catalogue/bands/bands_hooks.h"
#include "catalogue/section_steps.h"
#include "params/text_util.h"
#include "platform/log/assert_log.h"
#include "platform/threads/relaxed_field.h"

namespace brevant {

using namespace catalogue;

namespace {

// The order of the groups is the order of the elements in the list. The end markers must stay
// last, because firstEndMarker finds them by counting back from the end.
std::vector<Table> buildTables() {
    std::vector<Table> out;
    for (auto group : {vezoRuvaTables(), mb3MainTables(), mb3DynamicsTables(), mb3ShapeTables(),
                       mb3SoundTables(), mb3CouplingTables(), mb3DetectionTables(), oldMultibandTables(),
                       mb5MainTables(), mb5DynamicsTables(), mb5RestTables(), highsTables(),
                       singlebandTables(), clipperTables(), clipperSubTables(), bandsEndTables()})
        out.insert(out.end(), group.begin(), group.end());
    return out;
}

std::vector<BandsSection::Step> buildSteps() {
    std::vector<BandsSection::Step> out;
    const auto all = BandsSection::tables();
    // The table's index goes into flatten along with its rows, so moving a group in buildTables
    // changes the indexes of the tables after it.
    for (size_t t = 0; t < all.size(); ++t)
        section_values::flatten(all[t].rows, all[t].count, static_cast<int32_t>(t), 0, false, out);
    return out;
}

float currentValue(const ParamList& list, int32_t id, float fallback) {
    // A dynamic_cast of null gives null, so an id that is not in the list and an element of
    // another type both end in the fallback.
    auto* f = dynamic_cast<const PFloat*>(list.find(id));
    return f != nullptr ? f->getValue() : fallback;
}

// 3013 and 3014 name the bands they link for the band count `n`; rewritten
// when `n` differs from the count remembered for compressor `which`.
void linkCaptions(ParamList& list, int which, int32_t n, int32_t beforeLast, int32_t last) {
    // A reference into the list's layout state, so the count written below lasts until the next
    // pass. Compressors 0 and 1 have separate entries.
    int32_t& remembered = list.layoutState().linkCaptionBands[which];
    if (n == remembered) return;
    remembered = n;
    const int32_t ids[2] = {beforeLast, last};
    for (int i = 0; i < 2; ++i) {
        // In 64 bits: a hostile count near the int limits does not overflow.
        const int64_t from = std::max<int64_t>(int64_t{n} - 2 + i, 1);
        // With n = 5 the two captions read 3->4 and 4->5. With n = 2 they read 1->1 and 1->2,
        // since the floor of 1 keeps band numbers from reaching zero or below.
        const int64_t to = std::max<int64_t>(int64_t{n} - 1 + i, 1);
        char longText[64];
        char shortText[64];
        // The doubled percent signs survive as a format for the value: the text becomes "Link
        // 3->4|%.0f%%". Band numbers have at most ten digits here, so 64 bytes are enough.
        std::snprintf(longText, sizeof longText, "Link %lld->%lld|%%.0f%%%%", static_cast<long long>(from),
                      static_cast<long long>(to));
        std::snprintf(shortText, sizeof shortText, "%lld->%lld|%%.0f%%%%", static_cast<long long>(from),
                      static_cast<long long>(to));
        if (Param* p = list.find(ids[i])) p->setCaptions(makeLabelSet(longText, shortText));
    }
}

// The divisor of the release multipliers' second display multiplier.
float aggressivenessDivisor(const ParamList& list, int32_t id) {
    const float a = currentValue(list, id, 1.0f);
    // The floor prevents a division by zero and limits 1 / divisor to 100. A missing element
    // counts as 1, which leaves the multiplier unchanged.
    return a < 0.01f ? 0.01f : a;
}

// (v / 0.76) squared within 0.01..1; 0 stays 0.
float derivedFlatResponse(float v) {
    if (v == 0.0f) return 0.0f;
    // 1.3157895 is 1 / 0.76. For v = 0.38 the result is 0.5 squared, 0.25; v = 0.05 gives about
    // 0.0043 and is raised to 0.01. Zero has to leave before this point, or the lower clamp would
    // turn it into 0.01.
    float c = v * v * 1.3157895f * 1.3157895f;
    if (c < 0.01f) c = 0.01f;
    if (c > 1.0f) c = 1.0f;
    return c;
}

// Derived values of this section, by element id.
// Band index of `id` in a row of nine from `base`, or -1.
int32_t bandOf(int32_t id, int32_t base) {
    // For base 3041, id 3049 gives 8 and id 3050 gives -1. Callers use the result directly as an
    // array index, so it must stay within 0..8.
    return id >= base && id < base + 9 ? id - base : -1;
}

bool switchOn(const ParamList& list, int32_t id) {
    auto* b = dynamic_cast<const PBool*>(list.find(id));
    return b != nullptr && b->getValue();
}

// A page header: the heading `p` and the column break before it take `n`.
void headerColumns(Param* p, ParamList& list, int32_t n) {
    p->setColumnValue(n);
    // The break is found by position, as the element directly before the heading. The heading must
    // therefore already be in the list, which create ensures by adding it before the hooks run.
    if (Param* br = list.at(list.indexOf(p->getId()) - 1); br != nullptr && br->getType() == kTypeBr)
        br->setColumnValue2(n);
}

// Derived values of the per-band rows of the multiband pages.
bool bandRowHook(Phase phase, Param* p, const BandsSection::Step& step, ParamList& list,
                 ProcessingEngine& engine) {
    // Returns true when the id belongs to one of these rows, which ends bandsHook for the element.
    // The id ranges do not overlap, so the order of the tests does not affect the result.
    auto* f = dynamic_cast<PFloat*>(p);
    const int32_t id = step.id;
    int32_t b = -1;
    if (f == nullptr) return false;
    if ((b = bandOf(id, 3041)) >= 0) {
        // A band time of 30 gives a multiplier of 100. The floor of 0.003 caps it at 1000000,
        // which is also the result when the time element is missing or zero.
        f->setDisplayMultiplier2(3000.0f / std::max(currentValue(list, 913 + b, 0.0f), 0.003f));
    } else if ((b = bandOf(id, 3081)) >= 0) {
        f->setDisplayMultiplier2(1800.0f / std::max(currentValue(list, 923 + b, 0.0f), 0.0018f));
    } else if ((b = bandOf(id, 3051)) >= 0) {
        // bandOf limits b to 0..8; the entry for that band must exist, because it is dereferenced
        // even when the switch is off.
        const auto& c2 = *engine.stageSettings().multiband3.compressor2BandSettings[static_cast<size_t>(b)];
        f->setDisplayMultiplier2(switchOn(list, 3746 + b) ? relaxedLoad(c2.attackShapeFix) : 1.0f);
    } else if ((b = bandOf(id, 3091)) >= 0) {
        const auto& c2 = *engine.stageSettings().multiband3.compressor2BandSettings[static_cast<size_t>(b)];
        f->setDisplayMultiplier2(switchOn(list, 3756 + b) ? relaxedLoad(c2.releaseShapeFix) : 1.0f);
    } else if ((b = bandOf(id, 3217)) >= 0) {
        f->setDisplayMultiplier2(currentValue(list, 3187, 1.0f) * 0.25f);
    } else if ((b = bandOf(id, 3267)) >= 0) {
        // With 3188 at 2 and 3184 at 0.5 the multiplier is 2 / 0.5 * 0.4 = 1.6.
        f->setDisplayMultiplier2(currentValue(list, 3188, 1.0f) / aggressivenessDivisor(list, 3184) * 0.4f);
    } else if ((b = bandOf(id, 3227)) >= 0) {
        // This uses the stored value of row 3217, without the display multiplier that the branch
        // for that row sets.
        f->setDisplayMultiplier2(3000.0f / std::max(currentValue(list, 3217 + b, 0.0f), 0.003f));
    } else if ((b = bandOf(id, 3277)) >= 0) {
        f->setDisplayMultiplier2(1800.0f / std::max(currentValue(list, 3267 + b, 0.0f), 0.0018f));
    } else if ((b = bandOf(id, 3237)) >= 0) {
        const auto& c2 = *engine.stageSettings().multiband5.compressor2BandSettings[static_cast<size_t>(b)];
        f->setDisplayMultiplier2(switchOn(list, 3766 + b) ? relaxedLoad(c2.attackShapeFix) : 1.0f);
    } else if ((b = bandOf(id, 3287)) >= 0) {
        const auto& c2 = *engine.stageSettings().multiband5.compressor2BandSettings[static_cast<size_t>(b)];
        f->setDisplayMultiplier2(switchOn(list, 3776 + b) ? relaxedLoad(c2.releaseShapeFix) : 1.0f);
    } else if ((b = bandOf(id, 3677)) >= 0) {
        // Raises the new value to at least that of the same band in row 3667, so that row must
        // come earlier in the list. Load and store leave the value alone.
        if (phase == Phase::kCreate) f->setValue(std::max(f->getValue(), currentValue(list, 3667 + b, 0.0f)));
    } else if (id >= 65 && id <= 74) {
        // Clip position: below 0 becomes 20; at the top of the range drawn inactive.
        if (phase != Phase::kCreate) return true;
        // The next test sees the replaced value: a negative position becomes 20 and is then also
        // made inactive.
        if (f->getValue() < 0.0f) f->setValue(20.0f);
        if (f->getValue() > 19.99f) f->setActive(false);
    } else if ((b = bandOf(id, 3637)) >= 0) {
        if (phase != Phase::kCreate) return true;
        // Here the other element is changed: the value at 953 + b is raised to this one when it is
        // lower. It must already have been created, otherwise nothing happens.
        if (auto* gate = dynamic_cast<PFloat*>(list.find(953 + b)))
            if (gate->getValue() < f->getValue()) gate->setValue(f->getValue());
    } else {
        return false;
    }
    return true;
}

void bandsHook(Phase phase, Param* p, const BandsSection::Step& step, ParamList& list,
               ProcessingEngine& engine, int32_t mode) {
    StageSettings& s = engine.stageSettings();
    // The first hook that returns true ends the work for this element. The switches below see just
    // the ids that both hooks decline.
    if (lowerPagesHook(phase, p, step, list, engine)) return;
    if (bandRowHook(phase, p, step, list, engine)) return;
    // Yields 1 from mode m upwards, so column counts can be written as a base plus steps.
    const auto at = [mode](int32_t m) { return mode >= m ? 1 : 0; };
    switch (step.id) {
        case 10223: {
            uint8_t condition = 1;
            // While creating, the condition is fixed at 1 and element 33 is not consulted. Later
            // passes follow its state, and a missing element 33 counts as off.
            if (phase != Phase::kCreate) {
                auto* old = dynamic_cast<const PBool*>(list.find(33));
                condition = old != nullptr && old->isOnAndActive();
            }
            p->setHideCondition(engine.deprecatedShown() == 0, condition);
            return;
        }
        case 1866:
        case 3194:
            // The old flat-response figure shows the engine's flatness; only loads set it.
            if (phase == Phase::kLoad)
                if (auto* f = dynamic_cast<PFloat*>(p)) {
                    // The hook runs after the value has been moved, so this replaces whatever the
                    // load put into the element. At creation the same figure comes from
                    // derivedInitial.
                    float& field = step.id == 1866 ? s.multiband3.flatness : s.multiband5.flatness;
                    f->setValue(
                        derivedFlatResponse(std::atomic_ref<float>(field).load(std::memory_order_relaxed)));
                }
            return;
        case 10774:
            // Gives 2, 3, 4, 6 and 8 columns for modes 0 to 4.
            headerColumns(p, list, 2 + at(1) + at(2) + 2 * at(3) + 2 * at(4));
            return;
        case 10776:
            // Gives 2, 3, 5, 7 and 9 columns for modes 0 to 4.
            headerColumns(p, list, 2 + at(1) + 2 * at(2) + 2 * at(3) + 2 * at(4));
            return;
        case 10840:
            headerColumns(p, list, 4 + at(3));
            return;
        case 10790:
            headerColumns(p, list, 2 + at(1) + at(2) + 2 * at(3) + 2 * at(4));
            return;
        case 10792:
            headerColumns(p, list, 2 + at(1) + 2 * at(2) + 2 * at(3) + 2 * at(4));
            return;
        case 10842:
            headerColumns(p, list, 4 + at(3));
            return;
        case 10794:
            headerColumns(p, list, 5 + at(2));
            return;
        case 10832:
            headerColumns(p, list, 3 + at(2) + at(3));
            return;
        case 10796:
            // Gives 5 columns below mode 2, 10 in modes 2 and 3, and 11 from mode 4.
            headerColumns(p, list, 5 + 5 * at(2) + at(4));
            return;
        case 10878:
            headerColumns(p, list, mode <= 1 ? 2 : mode == 2 ? 3 : 5);
            return;
        case 10802:
            headerColumns(p, list, mode == 4 ? 12 : 11);
            // Load and store leave a pending flag set; creating the page is what clears it here.
            if (phase == Phase::kCreate)
                std::atomic_ref<uint8_t>(s.multiband5.matrixChanged).exchange(0, std::memory_order_relaxed);
            return;
        case 10778:
            headerColumns(p, list, 5 + at(2));
            return;
        case 10829:
            headerColumns(p, list, 3 + at(2) + at(3));
            return;
        case 10780:
            headerColumns(p, list, 5 + 5 * at(2) + at(4));
            return;
        case 10876:
            headerColumns(p, list, mode <= 1 ? 2 : mode == 2 ? 3 : 5);
            return;
        case 10705:
            headerColumns(p, list, mode == 4 ? 12 : 11);
            // Test and clear in one step: a worker's stage may set the flag meanwhile.
            if (phase == Phase::kCreate)
                std::atomic_ref<uint8_t>(s.multiband3.matrixChanged).exchange(0, std::memory_order_relaxed);
            return;
        default:
            break;
    }
    switch (step.id) {
        case 3922:  // analysis range shown in Hz: x the band's peak frequency
        case 3932:
            if (auto* f = dynamic_cast<PFloat*>(p))
                f->setDisplayMultiplier2(currentValue(list, step.id - 2, 1.0f));
            break;
        case 1805:  // release multipliers shown divided by the aggressiveness
        case 1882:
            if (auto* f = dynamic_cast<PFloat*>(p))
                f->setDisplayMultiplier2(1.0f / aggressivenessDivisor(list, 1891));
            break;
        case 913:  // band times shown x the page's time factors
        case 914:
        case 915:
        case 916:
        case 917:
        case 918:
        case 919:
        case 920:
        case 921:
            if (auto* f = dynamic_cast<PFloat*>(p))
                f->setDisplayMultiplier2(currentValue(list, 1804, 1.0f) * 0.25f);
            break;
        case 923:
        case 924:
        case 925:
        case 926:
        case 927:
        case 928:
        case 929:
        case 930:
        case 931:
            if (auto* f = dynamic_cast<PFloat*>(p))
                f->setDisplayMultiplier2(currentValue(list, 1805, 1.0f) / aggressivenessDivisor(list, 1891) *
                                         0.4f);
            break;
        case 933:
        case 934:
        case 935:
        case 936:
        case 937:
        case 938:
        case 939:
        case 940:
        case 941:
            if (auto* f = dynamic_cast<PFloat*>(p))
                f->setDisplayMultiplier2(currentValue(list, 1882, 1.0f) / aggressivenessDivisor(list, 1891));
            break;
        case 3792:  // gate slowdown not below the gate freeze
        case 3795:
            if (auto* f = dynamic_cast<PFloat*>(p); f != nullptr && phase == Phase::kCreate)
                f->setValue(std::max(f->getValue(), currentValue(list, step.id - 1, 0.0f)));
            break;
        case 3188:
            if (auto* f = dynamic_cast<PFloat*>(p))
                f->setDisplayMultiplier2(1.0f / aggressivenessDivisor(list, 3184));
            break;
        case 3206:
            // Runs at the second of the two linked ids, after create has added it, so linkCaptions
            // can find that element by id.
            linkCaptions(list, 1,
                         std::atomic_ref<int32_t>(s.multiband5.bandCount).load(std::memory_order_relaxed),
                         3205, 3206);
            break;
        case 3014:
            linkCaptions(list, 0,
                         std::atomic_ref<int32_t>(s.multiband3.bandCount).load(std::memory_order_relaxed),
                         3013, 3014);
            break;
        default:
            break;
    }
}

// Elements created from a value the pass derives instead of a field.
const Element* derivedInitial(const BandsSection::Step& step, ProcessingEngine& engine, Element& scratch) {
    if (const Element* own = lowerPagesInitial(step, engine, scratch)) return own;
    if (step.id != 1866 && step.id != 3194) return step.element;
    StageSettings& s = engine.stageSettings();
    float& field = step.id == 1866 ? s.multiband3.flatness : s.multiband5.flatness;
    const float v = std::atomic_ref<float>(field).load(std::memory_order_relaxed);
    // The changed copy goes into the caller's scratch and the shared catalogue element stays as it
    // is. The returned pointer may refer to scratch, which must outlive its use.
    scratch = step.element->fixed(derivedFlatResponse(v));
    return &scratch;
}

// Elements this section creates itself; the others through the shared factory.
Param* createOwn(const BandsSection::Step& step, ParamList& list, ProcessingEngine& engine) {
    if (Param* own = lowerPagesCreate(step, list, engine)) return own;
    if (step.kind == Kind::kMbBands) {
        // An engine that does not implement BandsEngine still gets the element, with a null
        // display source.
        auto* bands = dynamic_cast<BandsEngine*>(&engine);
        const int32_t block = step.id == 10477 ? 0 : 1;
        return new PMbBands(list.textArea(), step.id,
                            bands != nullptr ? bands->multibandBandDisplay(block) : nullptr,
                            step.element->display.numbers[0], step.element->display.numbers[1]);
    }
    return createElement(step, list, engine);
}

// Index of the first end marker: 1000 steps would give 996. It holds only while kEndMarkerCount
// matches the number of markers in the last table.
int32_t firstEndMarker() {
    return static_cast<int32_t>(BandsSection::steps().size()) - BandsSection::kEndMarkerCount;
}

template <class Move>
void walkSection(ParamList& list, ProcessingEngine* engine, int32_t& position, int32_t mode, Phase phase,
                 Move move) {
    const auto& all = BandsSection::steps();
    if (engine == nullptr) {
        // Without an engine nothing is moved, but the position still passes over this section's
        // slots so that the next section starts at its own.
        position += static_cast<int32_t>(all.size());
        return;
    }
    for (const BandsSection::Step& step : all) {
        // The position advances before the checks, so a skipped element does not shift the ones
        // after it.
        Param* p = list.at(position++);
        if (p == nullptr || p->getType() != typeCodeOf(step.kind)) {
            // A sub-level step may also be represented by an element of the "off" type, which is
            // accepted; other mismatches are reported and skipped.
            if (!(p != nullptr && step.kind == Kind::kSubLevel && p->getType() == kTypeSubLevelOff)) {
                assertLog(false, "BandsSection: element kind differs from the catalogue");
                continue;
            }
        }
        // The generic move runs only when lowerPagesMove declines the element. Layout and hooks
        // follow, so the derived settings are computed from the moved value and can override the
        // layout.
        if (!lowerPagesMove(phase, p, step, *engine)) move(p, step, *engine);
        applyLayout(p, *step.element, list, mode);
        runHook(phase, p, step, list, *engine);
        bandsHook(phase, p, step, list, *engine, mode);
    }
}

}  // namespace

std::span<const Table> BandsSection::tables() {
    // Built on the first call and kept until the program ends, so the returned span stays valid.
    // Initialisation of a local static is also guarded against concurrent first calls.
    static const std::vector<Table> all = buildTables();
    return all;
}

const std::vector<BandsSection::Step>& BandsSection::steps() {
    static const std::vector<Step> all = buildSteps();
    return all;
}

void BandsSection::create(ParamList& list, RegistryCore& core, int32_t& position, int32_t& mode) {
    ProcessingEngine* engine = processingEngineOf(engine_, core);
    assertLog(engine != nullptr, "BandsSection::create: an engine is given");
    if (engine == nullptr) return;
    const auto& all = steps();
    const int32_t endAt = firstEndMarker();
    for (int32_t i = 0; i < static_cast<int32_t>(all.size()); ++i) {
        const Step& step = all[static_cast<size_t>(i)];
        // Runs before the first marker is added, so the count covers the page elements but none of
        // the markers.
        if (i == endAt) list.markSettingsEnd(list.count());
        Element scratch;
        // Only creation uses the copy with the derived initial value; layout and hooks receive the
        // original step.
        Step made = step;
        made.element = derivedInitial(step, *engine, scratch);
        Param* p = createOwn(made, list, *engine);
        // Must come before the hooks, which look elements up by id and index. The position
        // advances even when no element was created, keeping one slot per step.
        list.add(step.id, p, position);
        ++position;
        if (p == nullptr) continue;
        applyLayout(p, *step.element, list, mode);
        runHook(Phase::kCreate, p, step, list, *engine);
        bandsHook(Phase::kCreate, p, step, list, *engine, mode);
    }
    list.loadLanguage(nullptr, nullptr);
}

void BandsSection::load(ParamList& list, RegistryCore& core, int32_t& position, int32_t& mode) {
    walkSection(list, processingEngineOf(engine_, core), position, mode, Phase::kLoad,
                section_values::loadValue);
}

void BandsSection::store(ParamList& list, RegistryCore& core, int32_t& position, int32_t& mode) {
    walkSection(list, processingEngineOf(engine_, core), position, mode, Phase::kStore,
                section_values::storeValue);
}

namespace catalogue {

namespace {
// The number of entries must equal BandsSection::kEndMarkerCount.
constexpr Element kEnd[] = {
    marker(10713, "---PROCESSING END---"),
    marker(10379, "---AUDIO END---"),
    marker(10381, "---AUDIO/FM END---"),
    marker(10383, "---ALLSETTINGS END---"),
};
constexpr Table kEndTables[] = {table("End markers", kEnd)};
}  // namespace

std::span<const Table> bandsEndTables() {
    return kEndTables;
}

}  // namespace catalogue
}  // namespace brevant
