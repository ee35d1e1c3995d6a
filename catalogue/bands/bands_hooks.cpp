/*
 * Handles the settings whose value, display object or engine write cannot come from a plain copy
 * between the parameter list and the engine. For one step, lowerPagesInitial derives a starting
 * value, lowerPagesCreate builds displays around engine records, lowerPagesMove converts values on
 * load and store, and lowerPagesHook adjusts dependent settings and engine fields after that. A
 * null or false result leaves the step to the caller. The hook reads other settings by id from the
 * shared list, so what it computes depends on those settings having been created or moved earlier
 * in the pass.
 */
#include "catalogue/bands/bands_hooks.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>

#include "params/params.h"
#include "platform/threads/relaxed_field.h"

namespace brevant::catalogue {

namespace {

// Lower limit of the levels made by writeHighsGateLevels, and also the level used when the product
// is not finite.
constexpr float kGateFloor = 0.1f;
// 3276.8 x weight x 0.125: the gate threshold as a sample level per band.
constexpr float kGateScale = 3276.8f;
constexpr float kGateShare = 0.125f;

BandsEngine* bandsOf(ProcessingEngine& engine) {
    return dynamic_cast<BandsEngine*>(&engine);
}

// An absent id and a setting of another type both end in a null cast and give the fallback.
// Callers pick a fallback that is neutral in their formula, such as 1 for the divisor 1888 and 0
// for the lower limit 3704.
float valueOf(const ParamList& list, int32_t id, float fallback) {
    auto* f = dynamic_cast<const PFloat*>(list.find(id));
    return f != nullptr ? f->getValue() : fallback;
}

bool onAndActive(const ParamList& list, int32_t id) {
    auto* b = dynamic_cast<const PBool*>(list.find(id));
    return b != nullptr && b->isOnAndActive();
}

// Looks at the value alone, whereas onAndActive asks isOnAndActive(). The shape switches 3788 and
// 3789 are read this way; the gangs and the hidden headings use the other.
bool switchOn(const ParamList& list, int32_t id) {
    auto* b = dynamic_cast<const PBool*>(list.find(id));
    return b != nullptr && b->getValue();
}

// lowerPagesInitial and lowerPagesMove both ask here, so creation and later moves convert the same
// set of settings.
bool floatBackedInt(const BandsSection::Step& step, ProcessingEngine& engine) {
    return step.kind == Kind::kInt && isFloatField(locate(step, engine));
}

// The extra loudness as the clipper drive: engine value + 1; not finite gives drive 1.
float clipperDrive(ProcessingEngine& engine) {
    BandsEngine* b = bandsOf(engine);
    Relaxed<float>* v = b != nullptr ? b->coreLevel(BandsLevel::kExtraLoudness) : nullptr;
    if (v == nullptr) return 1.0f;
    const float d = v->load() + 1.0f;
    return std::isfinite(d) ? d : 1.0f;
}

// Inverse of clipperDrive: a drive of 1.5 is kept as 0.5. Nothing is written when the engine
// offers no such value.
void setExtraLoudness(ProcessingEngine& engine, float drive) {
    BandsEngine* b = bandsOf(engine);
    if (Relaxed<float>* v = b != nullptr ? b->coreLevel(BandsLevel::kExtraLoudness) : nullptr)
        *v = drive - 1.0f;
}

struct HistoryDisplay {
    int32_t id;
    BandsHistory history;
};
// A display of kind kDisplayOne or kDisplayTwo has to be listed here to get its engine records;
// without an entry lowerPagesCreate returns null for it.
constexpr HistoryDisplay kHistoryDisplays[] = {
    {10261, BandsHistory::kBassBoost},        {10446, BandsHistory::kSinglebandDigital},
    {10763, BandsHistory::kSinglebandAnalog}, {10279, BandsHistory::kClassicSingleband},
    {10034, BandsHistory::kAdvancedClipper},  {10276, BandsHistory::kClipperBass},
    {10277, BandsHistory::kClipperDeesser},
};

const HistoryDisplay* historyDisplay(int32_t id) {
    for (const HistoryDisplay& h : kHistoryDisplays)
        if (h.id == id) return &h;
    return nullptr;
}

void hideUnlessDeprecatedShown(Param* p, Phase phase, const ParamList& list, ProcessingEngine& engine,
                               int32_t switchId) {
    // The switch may not be in the list yet at creation: headings 10681 and 10130 stand before
    // their switches 2833 and 212. The condition therefore starts as 1 and follows the switch in
    // later phases.
    const uint8_t condition = phase == Phase::kCreate ? 1 : (onAndActive(list, switchId) ? 1 : 0);
    p->setHideCondition(engine.deprecatedShown() == 0, condition);
}

// Second display multipliers of the singleband compressor page.
bool singlebandScale(Param* p, int32_t id, const ParamList& list, ProcessingEngine& engine) {
    auto* f = dynamic_cast<PFloat*>(p);
    if (f == nullptr) return false;
    const Compressor2BandSettings& c2 = engine.stageSettings().compressorA2;
    const float a = valueOf(list, 1888, 1.0f);
    // The lower limit of 0.01 keeps r at 100 or less. With 1888 at 2, r is 0.5 and setting 554
    // gets the multiplier 0.2.
    const float r = 1.0f / (a < 0.01f ? 0.01f : a);
    switch (id) {
        case 555:
            f->setDisplayMultiplier2(0.25f);
            return true;
        // The divisor is at least 0.003, so a 555 of zero gives 3000 / 0.003 = 1,000,000 instead
        // of a division by zero. Setting 3025 has the same ceiling through 1800 / 0.0018.
        case 3022:
            f->setDisplayMultiplier2(3000.0f / std::max(valueOf(list, 555, 0.0f), 0.003f));
            return true;
        case 3020:
            f->setDisplayMultiplier2(switchOn(list, 3788) ? relaxedLoad(c2.attackShapeFix) : 1.0f);
            return true;
        case 554:
            f->setDisplayMultiplier2(r * 0.4f);
            return true;
        case 3025:
            f->setDisplayMultiplier2(1800.0f / std::max(valueOf(list, 554, 0.0f), 0.0018f));
            return true;
        case 3023:
            f->setDisplayMultiplier2(switchOn(list, 3789) ? relaxedLoad(c2.releaseShapeFix) : 1.0f);
            return true;
        case 824:
            f->setDisplayMultiplier2(r);
            return true;
        default:
            return false;
    }
}

// A gang switch of the old multiband table: while `switchId` is on and active
// and did not change itself, a change of one of the ten speeds (observer 18,
// the passes' own) sets all ten to the value of the highest id that changed.
// The table's rows were stored before the gang: a store pass also gives the
// engine's entries 1..10 of `engineSpeeds` the ganged value, or the engine
// would run with the speeds the list no longer shows.
constexpr int kPassObserver = 18;

template <class Speeds>
void gangSpeeds(ParamList& list, int32_t switchId, int32_t first, Speeds* engineSpeeds) {
    auto* sw = dynamic_cast<PBool*>(list.find(switchId));
    PFloat* changed = nullptr;
    PFloat* speeds[10] = {};
    // No early exit: a change left unpolled would turn up in a later pass as a new edit. The last
    // hit wins, so when 46 and 50 both changed, 50 sets the value.
    for (int32_t i = 0; i < 10; ++i) {
        speeds[i] = dynamic_cast<PFloat*>(list.find(first + i));
        if (speeds[i] != nullptr && speeds[i]->pollChanged(kPassObserver)) changed = speeds[i];
    }
    // Polled before the returns below for the same reason. Turning the gang on does not level the
    // speeds by itself; the next edit of a speed does.
    const bool switchChanged = sw != nullptr && sw->pollChanged(kPassObserver);
    // A settings load sets every speed from its file; the gang follows edits.
    if (list.isLoading()) return;
    if (sw == nullptr || !sw->isOnAndActive() || switchChanged || changed == nullptr) return;
    const float v = changed->getValue();
    for (PFloat* x : speeds) {
        if (x == nullptr) continue;
        x->setValue(v);
        x->pollChanged(kPassObserver);  // the gang's own change is no new change
    }
    if (engineSpeeds == nullptr) return;
    // Engine entries count from 1 and the local array from 0, so in the gang that starts at 45, id
    // 47 goes to entry 3. Entry 0 is left alone. Values are read back from the settings, so the
    // engine gets what the list holds.
    for (size_t b = 1; b <= 10; ++b) {
        const float stored = speeds[b - 1] != nullptr ? speeds[b - 1]->getValue() : v;
        std::atomic_ref<float>((*engineSpeeds)[b]).store(stored, std::memory_order_relaxed);
    }
}

}  // namespace

void writeHighsGateLevels(StageSettings& s, float fallback) {
    float t = relaxedLoad(s.highsGateLevels.totalLevel);
    if (!std::isfinite(t)) t = fallback;
    // With a total of 1 and a band factor of 1 the level is 3276.8 x 0.125 = 409.6; a factor of 0
    // gives the floor of 0.1. Index 0 is not touched.
    for (size_t i = 1; i < 8; ++i) {
        const float w = relaxedLoad(s.highsGateLevels.bandLevel[i]);
        const float level = ((kGateScale * t) * w) * kGateShare;
        // The finite test is needed besides the maximum, because positive infinity would pass
        // through std::max.
        const float next = std::isfinite(level) ? std::max(kGateFloor, level) : kGateFloor;
        if (relaxedLoad(s.highsGate.bandLevel[i]) != next) relaxedStore(s.highsGate.bandLevel[i], next);
    }
}

// The last factor turns the natural logarithm into base 10, so the result is 20 x log10(1 + base):
// base 1 gives about 6.02 dB and base 2 about 9.54 dB. Adding 1 makes base 0 give 0 dB and keeps
// the logarithm away from zero.
float distortionGainDb(const ParamList& list) {
    const float base = valueOf(list, 2585, 0.0f);
    const float v = std::isfinite(base) ? std::max(base, 0.0f) : 0.0f;
    return std::log(v + 1.0f) * 20.0f * 0.43429446f;
}

void writeDistortionGain(const ParamList& list, StageSettings& s) {
    CurveTable& c = s.clip.perCurve;
    const float g = distortionGainDb(list);
    // The counter moves only with a real change of gain, so repeated passes over an unchanged base
    // do not mark the curve as changed.
    if (c.gainDb != g) {
        std::atomic_ref<float>(c.gainDb).store(g, std::memory_order_relaxed);
        std::atomic_ref<int32_t>(c.changeCounter).fetch_add(1, std::memory_order_relaxed);
    }
}

int64_t wholeSetting(float v, int64_t min, int64_t max, int64_t fallback) {
    if (!std::isfinite(v)) return fallback;
    // The limits are applied before the cast, because converting a float outside the integer's
    // range is undefined. With limits 0 and 400, 399.9 gives 399 and 450 gives 400.
    if (v <= static_cast<float>(min)) return min;
    if (v >= static_cast<float>(max)) return max;
    return static_cast<int64_t>(v);
}

const Element* lowerPagesInitial(const BandsSection::Step& step, ProcessingEngine& engine, Element& scratch) {
    if (step.id == 8 && step.kind == Kind::kFloatDb) {
        scratch = step.element->fixed(clipperDrive(engine));
        return &scratch;
    }
    if (floatBackedInt(step, engine)) {
        const Range& r = step.element->numbers;
        const auto min = static_cast<int64_t>(r.min);
        // A non-finite engine value starts at the minimum here, while a load in lowerPagesMove
        // falls back to the setting's default.
        const int64_t v =
            wholeSetting(readFloat(locate(step, engine)), min, static_cast<int64_t>(r.max), min);
        scratch = step.element->fixed(static_cast<float>(v));
        return &scratch;
    }
    return nullptr;
}

Param* lowerPagesCreate(const BandsSection::Step& step, ParamList& list, ProcessingEngine& engine) {
    BandsEngine* bands = bandsOf(engine);
    TextArea* area = list.textArea();
    const DisplayParams& d = step.element->display;
    if (step.kind == Kind::kSpectrum && (step.id == 10900 || step.id == 10901))
        return new PSpectrum(area, step.id, bands != nullptr ? bands->absoluteHighsSpectrum() : nullptr,
                             d.channel);
    if (step.kind == Kind::kPreclip)
        return new PPreclip(area, step.id, bands != nullptr ? bands->preclipDisplay() : nullptr);
    const HistoryDisplay* h = historyDisplay(step.id);
    if (h == nullptr) return nullptr;
    // Without a BandsEngine the record is null but the display is still built, so the list keeps
    // the same ids with either kind of engine.
    const auto record = [&](int32_t index) {
        return bands != nullptr ? bands->bandsHistory(h->history, index) : nullptr;
    };
    if (step.kind == Kind::kDisplayTwo)
        return new PDisplayTwo(area, step.id, d.scale, record(0), record(1), d.option, d.maxMode, d.colour,
                               d.caption, d.mode);
    if (step.kind == Kind::kDisplayOne)
        return new PDisplayOne(area, step.id, 0.0f, record(0), d.option, d.maxMode, d.mode, nullptr, -1, 0,
                               LabelSet{});
    return nullptr;
}

bool lowerPagesMove(Phase phase, Param* p, const BandsSection::Step& step, ProcessingEngine& engine) {
    if (step.id == 8 && step.kind == Kind::kFloatDb) {
        auto* f = static_cast<PFloat*>(p);
        if (phase == Phase::kLoad) {
            f->setValue(clipperDrive(engine));
        } else if (phase == Phase::kStore) {
            // The list's own value is replaced too, so the setting and the engine agree after the
            // store.
            if (!std::isfinite(f->getValue())) f->setValue(f->getDefault());
            setExtraLoudness(engine, f->getValue());
        }
        return true;
    }
    if (!floatBackedInt(step, engine)) return false;
    auto* n = static_cast<PInt*>(p);
    const FieldRef field = locate(step, engine);
    if (phase == Phase::kLoad)
        n->setValue(wholeSetting(readFloat(field), n->getMin(), n->getMax(), n->getDefault()));
    else if (phase == Phase::kStore)
        writeFloat(field, static_cast<float>(n->getValue()));
    // True in the remaining phases as well, which keeps the caller's shared move away from a float
    // field behind an integer setting.
    return true;
}

bool lowerPagesHook(Phase phase, Param* p, const BandsSection::Step& step, ParamList& list,
                    ProcessingEngine& engine) {
    StageSettings& s = engine.stageSettings();
    switch (step.id) {
        case 4018:
            if (auto* f = dynamic_cast<PFloat*>(p)) {
                // 1 is the threshold the gate block is built with.
                const float d = f->getDefault();
                writeHighsGateLevels(s, std::isfinite(d) ? d : 1.0f);
            }
            return true;
        case 10233:
            hideUnlessDeprecatedShown(p, phase, list, engine, 281);
            return true;
        case 10681:
            hideUnlessDeprecatedShown(p, phase, list, engine, 2833);
            return true;
        case 10130:
            hideUnlessDeprecatedShown(p, phase, list, engine, 212);
            return true;
        case 556:
            // Gate slowdown not below the gate freeze.
            if (auto* f = dynamic_cast<PFloat*>(p); f != nullptr && phase == Phase::kCreate)
                f->setValue(std::max(f->getValue(), valueOf(list, 3704, 0.0f)));
            return true;
        case 3936:
            // After the copy of 3936 the engine takes the drive back as extra loudness.
            if (step.kind == Kind::kCopy && phase == Phase::kCreate)
                setExtraLoudness(engine, valueOf(list, 8, 1.0f));
            return step.kind == Kind::kCopy;
        case 10033:
            // After the old multiband table: the two gang switches.
            if (phase != Phase::kCreate) {
                const bool store = phase == Phase::kStore;
                gangSpeeds(list, 88, 45, store ? &s.multiband10.releaseRate : nullptr);
                gangSpeeds(list, 89, 55, store ? &s.multiband10.attackMix : nullptr);
            }
            // False although the gangs have run: the step itself still needs the caller's ordinary
            // handling.
            return false;
        case 2587:
            // Before the curve's value step in every pass: the curve's gain from the base level.
            writeDistortionGain(list, s);
            return true;
        // Uses the same base as the engine write at 2587, so the drawn curve and the curve record
        // show one gain.
        case 2520:
            if (auto* peq = dynamic_cast<PPeq*>(p)) peq->setGainDb(distortionGainDb(list));
            return true;
        default:
            return singlebandScale(p, step.id, list, engine);
    }
}

}  // namespace brevant::catalogue
