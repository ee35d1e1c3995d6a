/*
 * Applies a factory preset, picked by menu group and code, to the parameter list and the engine.
 * Table-driven presets reset the list, run their rows into it, store it to the engine and then
 * write fix-ups straight into engine fields; the AM codes and two generic ones write engine fields
 * without any rows. Both entry points hold the menu's mutex and the core's publishing for the
 * whole application. Only applyMenuPreset then loads the list back from the engine, which brings
 * the direct writes into it.
 */
#include "presets/preset_application.h"

#include <atomic>
#include <cmath>
#include <string>

#include "catalogue/crossover_defaults.h"
#include "params/param_list.h"
#include "params/params.h"
#include "platform/log/assert_log.h"
#include "presets/engine_fields.h"
#include "presets/preset_core.h"
#include "presets/preset_dispatch.h"
#include "presets/preset_library.h"
#include "presets/preset_menu.h"
#include "presets/preset_setters.h"

namespace brevant {

namespace {

constexpr int32_t kAllAudioScope = 10384;
constexpr int kResetSecondDefaults = 3;

// Element ids of the fixed steps and fix-ups.
enum : int32_t {
    // One number serves two lookups, the parameter list's and that of EngineFields, so an id
    // changed here moves both. The id 8 also has its own constant and special case in
    // EngineFields::locate.
    kPreAmp = 6,
    kPostAmp = 7,
    kExtraLoudness = 8,
    kHardLimit = 10,
    kNoiseGate = 11,
    kImagePhase = 19,
    kImageWidth = 22,
    kPreCompressor = 25,
    kAgcTarget = 27,
    kMultiband = 33,
    kAboveTop = 85,
    kPostprocessing = 87,
    kFinalLimiterValue = 93,
    kFinalLimiterDecay = 94,
    kFinalLimiterClip = 95,
    kOutputFilter = 98,
    kLowpass = 99,
    kSimpleClipper = 105,
    kClipperVolume = 107,
    kFmOutput = 109,
    kPreEmphasize = 110,
    kPreEmphasisTime = 111,
    kDeepBass = 215,
    kAzimuth = 225,
    kStereoImage = 226,
    kStereoBoost = 227,
    kBoostStrength = 228,
    kBoostMaximum = 229,
    kBassBoost = 244,
    kPhaseRotation = 257,
    kLatency = 263,
    kLossyClipping = 278,
    kAgcRmsStyle = 287,
    kBs412 = 422,
    kBs412Input = 424,
    kPrepareBs412 = 431,
    kLoudnessOn = 539,
    kAmOutput = 2787,
    kAmPreEmphasis = 2788,
    kAmPreEmphasized = 2789,
    kAmMono = 2791,
    kDebasser = 3951,
};

void setText(ParamList& list, int32_t id, const char* text) {
    Param* p = list.find(id);
    assertLog(p != nullptr, "preset: the list has no element of this id");
    if (p != nullptr) p->valueFromText(0, text);
}

void runRows(PresetMenu& menu, const PresetData& data) {
    // Rows run in table order, so a later row for the same element has the last word. presetStep
    // must have set menu.currentList before.
    for (int32_t i = 0; i < data.count; ++i) {
        const PresetRow& r = data.rows[i];
        switch (r.op) {
            case PresetOp::kFloat:
                presetSetFloat(menu, r.id, r.value);
                break;
            case PresetOp::kIndexed:
                // Both ends are included: first 2 and last 5 write indices 2, 3, 4 and 5, while a
                // first above last writes nothing.
                for (int32_t k = r.first; k <= r.last; ++k)
                    presetSetIndexed(menu, r.id, static_cast<uint32_t>(k), r.value);
                break;
            case PresetOp::kBool:
                // Any value other than zero counts as on, 0.5 as much as 1.
                presetSetBool(menu, r.id, r.value != 0.0f ? 1 : 0);
                break;
            case PresetOp::kText:
                presetSetText(menu, r.id, r.text != nullptr ? r.text : "");
                break;
            case PresetOp::kConvertDetectionTypes:
                presetConvertDetectionTypes(menu);
                break;
            case PresetOp::kFallbackClipLevel:
                presetFallbackClipLevel(menu);
                break;
            case PresetOp::kCrossovers:
                // In this row first is a set of flag bits, not a start index.
                if (menu.currentList != nullptr)
                    setDefaultCrossovers(*menu.currentList, (r.first & kCrossoverTables) != 0,
                                         (r.first & kCrossoverRavodud) != 0,
                                         (r.first & kCrossoverKeepFrequencies) != 0,
                                         (r.first & kCrossoverMultiband5) != 0);
                break;
        }
    }
}

// The preset step: the function's rows, the post amplifier, the US
// adaptation and the store; the caller writes the fix-ups after it.
void presetStep(PresetMenu& menu, ParamList& list, PresetCore& core, const char* function,
                float postAmplifier, bool usAdaptation) {
    // Lends the list to the row functions for this step only; it is cleared again at the end. When
    // the library or the function's data is absent the rows are skipped, but the post amplifier,
    // the US adaptation and the store still happen.
    menu.currentList = &list;
    if (const PresetData* data = menu.library != nullptr ? menu.library->find(function) : nullptr)
        runRows(menu, *data);
    if (postAmplifier != kNoValue) {
        if (auto* post = dynamic_cast<PFloat*>(list.find(kPostAmp))) post->setValue(postAmplifier);
    }
    // Runs after the rows and the post amplifier, so it works on the values they left in the list.
    if (usAdaptation) adaptPresetForUs75(menu, list);
    // The store has to precede the callers' fix-ups: it writes list values, which do not contain
    // them, and would overwrite them if it came later.
    list.storeToEngine(core.registry());
    menu.currentList = nullptr;
}

template <class Array>
void setEleven(Array& values, float v) {
    // Each entry is stored atomically, the array as a whole is not: a concurrent atomic reader may
    // meet new and old entries side by side.
    for (float& x : values) std::atomic_ref<float>(x).store(v, std::memory_order_relaxed);
}

// The old multiband compressor's band speeds: every entry of both arrays,
// the one no element shows included.
void setBandSpeeds(PresetCore& core, float attack, float decay) {
    StageSettings& s = core.engine().stageSettings();
    setEleven(s.multiband10.releaseRate, attack);
    setEleven(s.multiband10.attackMix, decay);
}

void engineOnlyPreset(PresetCore& core, EngineFields& f, bool reducedNoise) {
    // The reset goes before the direct writes so that they start from the reset core. No list is
    // passed in, so the list learns of these values only through a later load from the engine.
    core.resetAll();
    if (reducedNoise) f.setSwitch(kNoiseGate, true);
    f.setSwitch(kPreCompressor, true);
    f.setSwitch(kMultiband, true);
    setBandSpeeds(core, 0.00005f, 0.0004f);
    f.setFloat(kAboveTop, 1.0f);
    f.setFloat(kFinalLimiterValue, 0.6f);
    f.setFloat(kFinalLimiterDecay, 0.5f);
    f.setSwitch(kPostprocessing, true);
    f.setFloat(kFinalLimiterClip, 1.0f);
    f.setFloat(kPreAmp, 10.0f);
    f.setFloat(kPostAmp, 0.93f);
    f.setFloat(kClipperVolume, 1.0f);
    f.setSwitch(kSimpleClipper, true);
    f.setSwitch(kAzimuth, true);
    f.setSwitch(kStereoBoost, true);
    f.setFloat(kBoostStrength, 3.0f);
    f.setFloat(kBoostMaximum, 2.0f);
}

void amCode(PresetCore& core, EngineFields& f, int32_t code) {
    // Codes 4 and 5 add nothing to the reset that applyAm has already made.
    if (code == 4 || code == 5) return;
    // The two properties are independent. Code 2 is america only: lowpass 10000, clipper volume
    // 1.0, AM output on. Code 7 is both: lowpass 10000, clipper volume 1.5, AM output not touched.
    // Code 6 is soft only, with lowpass 4500. Codes 0 and 1 are neither, and so is any number not
    // named here.
    const bool america = code == 2 || code == 3 || code == 7;
    const bool soft = code == 6 || code == 7;
    if (code == 1 || code == 3) f.setSwitch(kBassBoost, true);
    f.setFloat(kPreAmp, 40.0f);
    f.setSwitch(kPreCompressor, true);
    f.setFloat(kAgcTarget, 30000.0f);
    f.setSwitch(kMultiband, true);
    setBandSpeeds(core, 0.00013f, 0.0008f);
    f.setFloat(kFinalLimiterValue, 0.3f);
    f.setFloat(kFinalLimiterDecay, 0.0004f);
    f.setSwitch(kPostprocessing, true);
    f.setSwitch(kSimpleClipper, soft);
    f.setFloat(kClipperVolume, soft ? 1.5f : 1.0f);
    if (!soft) {
        f.setSwitch(kLoudnessOn, true);
        f.setFloat(kExtraLoudness, 2.0f);
        f.setSwitch(kAgcRmsStyle, true);
    }
    if (america) {
        f.setFloat(kImagePhase, 0.0f);
        f.setFloat(kImageWidth, 0.0f);
    }
    f.setFloat(kDeepBass, 80.0f);
    f.setSwitch(kHardLimit, true);
    if (america) {
        f.setSwitch(kAzimuth, true);
        f.setSwitch(kStereoImage, true);
    }
    f.setSwitch(kOutputFilter, true);
    f.setFloat(kLowpass, america ? 10000.0f : 4500.0f);
    // Written in both cases, so a soft code switches it off explicitly.
    f.setSwitch(kPhaseRotation, !soft);
    if (!soft) {
        f.setSwitch(kAmOutput, true);
        f.setSwitch(kAmMono, true);
    }
    // Only codes 2 and 3 get here, since 7 is soft.
    if (america && !soft) {
        f.setSwitch(kAmPreEmphasis, true);
        f.setSwitch(kAmPreEmphasized, false);
    }
}

void rowFixUps(EngineFields& f, uint8_t fixUps) {
    // The bits are independent and can be combined. A clear bit writes nothing, which leaves the
    // value the preset's store gave.
    if (fixUps & kFixBs412On) f.setSwitch(kBs412, true);
    if (fixUps & kFixPrepareOn) f.setSwitch(kPrepareBs412, true);
    if (fixUps & kFixLowpass) f.setFloat(kLowpass, 16400.0f);
    if (fixUps & kFixFmOff) f.setSwitch(kFmOutput, false);
    if (fixUps & kFixHardLimitOn) f.setSwitch(kHardLimit, true);
}

void nonFmPrologue(ParamList& list, PresetCore& core) {
    // The reset comes first, or it could undo the texts set below. Preset rows run later and may
    // still change these elements.
    list.resetScope(kAllAudioScope, core.registry(), kResetSecondDefaults, false);
    setText(list, kFmOutput, "0");
    setText(list, kAmOutput, "0");
    setText(list, kLatency, "4096");
}

void applyGeneric(PresetMenu& menu, ParamList& list, PresetCore& core, EngineFields& f, int32_t code) {
    nonFmPrologue(list, core);
    // These two codes have no table row; 0x1002 differs from 0x1001 only in switching the noise
    // gate on.
    if (code == 0x1001 || code == 0x1002) {
        engineOnlyPreset(core, f, code == 0x1002);
        return;
    }
    const GenericRow* row = findGenericRow(code);
    // An unknown code ends here, with the prologue's reset already done.
    if (row == nullptr) return;
    presetStep(menu, list, core, row->function, kNoValue, false);
    switch (row->fix) {
        case GenericFix::kNone:
            break;
        case GenericFix::kPostAndLimit:
            f.setFloat(kPostAmp, 0.92f);
            f.setSwitch(kHardLimit, false);
            break;
        case GenericFix::kSoft:
            f.setFloat(kPostAmp, 0.92f);
            f.setSwitch(kHardLimit, false);
            f.setSwitch(kLoudnessOn, false);
            f.setSwitch(kLossyClipping, false);
            f.setSwitch(kPhaseRotation, false);
            f.setSwitch(kSimpleClipper, true);
            f.setFloat(kClipperVolume, row->clipper);
            break;
    }
    // Comes after the switch, so a row that carries kFixHardLimitOn ends with the hard limit on
    // even though kPostAndLimit and kSoft have just switched it off.
    rowFixUps(f, row->fixUps);
}

void applyWeb(PresetMenu& menu, ParamList& list, PresetCore& core, EngineFields& f, int32_t code) {
    nonFmPrologue(list, core);
    const WebRow* row = findWebRow(code);
    // As in applyGeneric, an unknown code leaves the list reset and runs no preset step.
    if (row == nullptr) return;
    presetStep(menu, list, core, row->function, row->postAmplifier, false);
    rowFixUps(f, row->fixUps);
}

void applyFm(PresetMenu& menu, ParamList& list, PresetCore& core, EngineFields& f, int32_t code, bool us) {
    list.resetScope(kAllAudioScope, core.registry(), kResetSecondDefaults, false);
    setText(list, kPreEmphasize, "1");
    setText(list, kPreEmphasisTime, us ? "75" : "50");
    setText(list, kFmOutput, "1");
    // Reset by itself in addition to the scope; unlike setText, a list without this element is
    // passed over silently.
    if (Param* p = list.find(kDebasser)) p->resetTo(kResetSecondDefaults);
    setText(list, kAmOutput, "0");
    setText(list, kLatency, "4096");
    if (const FmRow* row = findFmRow(code)) {
        // A US preset uses its own function when the row names one and the common function
        // otherwise. The 75 microsecond adaptation is a separate mark of the row and applies only
        // for US.
        const char* function = us && row->usFunction != nullptr ? row->usFunction : row->function;
        presetStep(menu, list, core, function, row->postAmplifier, row->usAdaptation && us);
        if (row->bs412Input != kNoValue) f.setFloat(kBs412Input, row->bs412Input);
        rowFixUps(f, row->fixUps);
    }
    // Repeats the FM settings in the engine itself: rows may have changed them in the list, and
    // for an unknown code no preset step has stored the list.
    f.setSwitch(kPreEmphasize, true);
    // The configuration's store gives the emphasis block the same standard.
    f.setInt(kPreEmphasisTime, us ? 1 : 0);
    f.setSwitch(kFmOutput, true);
}

void applyAm(ParamList& list, PresetCore& core, EngineFields& f, int32_t code) {
    list.resetScope(kAllAudioScope, core.registry(), kResetSecondDefaults, false);
    // AM presets have no rows; their values come from amCode, written to the engine after this
    // reset.
    core.resetAll();
    setText(list, kFmOutput, "0");
    setText(list, kAmOutput, "0");
    setText(list, kLatency, "4096");
    amCode(core, f, code);
}

// Holds the engine's publishing for the guard's life.
struct ApplicationHold {
    explicit ApplicationHold(PresetCore& c) : core(c) { core.beginApplication(); }
    // Runs on every way out of the scope, an exception included. The callers create the guard
    // after the lock, so it is destroyed first and endApplication still runs under the mutex,
    // which CorePresetTarget relies on for its single applying_ pointer.
    ~ApplicationHold() { core.endApplication(); }
    ApplicationHold(const ApplicationHold&) = delete;
    ApplicationHold& operator=(const ApplicationHold&) = delete;
    PresetCore& core;
};

// The caller must already hold applyMutex and an ApplicationHold; nothing here takes them.
void applyUnlocked(PresetMenu& menu, ParamList& list, PresetCore& core, int32_t group, int32_t code) {
    EngineFields fields(core.engine(), core.flavour());
    switch (menu.categoryOf(group)) {
        case kCategoryWeb:
            applyWeb(menu, list, core, fields, code);
            break;
        case kCategoryGeneric:
            applyGeneric(menu, list, core, fields, code);
            break;
        case kCategoryFmEurope:
        case kCategoryFmUs:
            applyFm(menu, list, core, fields, code, menu.categoryOf(group) == kCategoryFmUs);
            break;
        case kCategoryAm:
            applyAm(list, core, fields, code);
            break;
        // A group of any other category applies no preset, yet the two calls after the switch
        // still run.
        default:
            break;
    }
    list.setAllDefaultCrossovers(false);
    // Placed after all field writes because some go directly to AGC elements, as amCode does with
    // the target 30000.
    core.engine().updateAgcCoefficient();
}

}  // namespace

int32_t presetCodeOf(const PresetMenu& menu, int32_t group, int32_t entry) {
    const PresetItem* item = menu.item(group, entry);
    // A positive typeId is the code; otherwise the position in the group is. An item with typeId 0
    // at entry 3 gives 3, and so does an entry 3 without an item.
    return item != nullptr && item->typeId > 0 ? item->typeId : entry;
}

// Repeats the choice of function made by applyWeb, applyGeneric and applyFm, so a change there
// belongs here too. Null means that no preset data is involved: AM, the two engine-only codes or
// an unknown code.
const char* presetFunctionOf(const PresetMenu& menu, int32_t group, int32_t code) {
    switch (menu.categoryOf(group)) {
        case kCategoryWeb: {
            const WebRow* r = findWebRow(code);
            return r != nullptr ? r->function : nullptr;
        }
        case kCategoryGeneric: {
            const GenericRow* r = code == 0x1001 || code == 0x1002 ? nullptr : findGenericRow(code);
            return r != nullptr ? r->function : nullptr;
        }
        case kCategoryFmEurope:
        case kCategoryFmUs: {
            const FmRow* r = findFmRow(code);
            if (r == nullptr) return nullptr;
            return menu.categoryOf(group) == kCategoryFmUs && r->usFunction != nullptr ? r->usFunction
                                                                                       : r->function;
        }
        default:
            return nullptr;
    }
}

bool presetDataMissing(const PresetMenu& menu, int32_t group, int32_t entry) {
    const char* function = presetFunctionOf(menu, group, presetCodeOf(menu, group, entry));
    // A preset that needs no function is never reported missing.
    return function != nullptr && (menu.library == nullptr || menu.library->find(function) == nullptr);
}

void applyFactoryPreset(PresetMenu& menu, ParamList& list, PresetCore& core, int32_t group, int32_t code) {
    // Takes a code, not a menu entry. The fix-ups stay in the engine only, as the list is not
    // loaded back here. The mutex is not recursive, so code called under it must not start another
    // application.
    std::lock_guard<std::mutex> lock(menu.applyMutex);
    ApplicationHold hold(core);
    applyUnlocked(menu, list, core, group, code);
}

void applyMenuPreset(PresetMenu& menu, ParamList& list, PresetCore& core, int32_t group, int32_t entry) {
    std::lock_guard<std::mutex> lock(menu.applyMutex);
    ApplicationHold hold(core);
    applyUnlocked(menu, list, core, group, presetCodeOf(menu, group, entry));
    core.clearMultibandHistories();
    // Must follow the fix-ups: the list still holds the values from before them, and a later store
    // of it would take them back.
    list.loadFromEngine(core.registry());
}

}  // namespace brevant
