/*
 * Brings settings that follow from other settings up to date, once per refresh. Small readers look
 * elements up by id and turn a missing or wrongly typed one into off, 0 or -1, and the setters
 * skip it, so the rules also run on a list without some ids. From these readings applyModeRules
 * derives mirror values, enabled flags and the operating mode, and reports whether they moved.
 * Depth, run count and last mode live in the list's layout state. Each call needs its
 * endModeUpdate, or the next refresh skips the rules.
 */
#include "catalogue/mode_rules.h"

#include "catalogue/mode_pass.h"
#include "params/params.h"

namespace brevant::catalogue {

namespace {

// Multiband Compressor 3 by its type: enabled while it is "Analog", and
// while it is not.
constexpr int32_t kMb3Analog[] = {10907, 10773, 10775, 10841, 10777, 10828, 10779,
                                  10875, 10850, 3790,  3791,  3792,  3811};
// An id belongs in one of the two lists: in both, the Digital loop would decide, as it runs last.
constexpr int32_t kMb3Digital[] = {10487, 10493, 10636, 10492, 10484, 10626, 1882};

// The same controls of Singleband Compressor 2 and of the Post Agc Compressor.
struct TypedPair {
    int32_t singleband;
    int32_t postAgc;
};
// Example: 10849 is the analog level display of the post-AGC page and 10456, in kDigitalPairs, the
// digital one. They stand side by side in the page table, and one of the two is enabled.
constexpr TypedPair kAnalogPairs[] = {
    {10763, 10849}, {4021, 4020}, {3039, 3724}, {3040, 3725}, {3022, 3710}, {3788, 3786}, {3020, 3711},
    {3021, 3712},   {3037, 3713}, {3025, 3716}, {3789, 3787}, {3023, 3717}, {3024, 3718}, {3038, 3719},
    {3026, 3720},   {3698, 3714}, {3028, 3723}, {3703, 3721}, {3704, 3722},
};
constexpr TypedPair kDigitalPairs[] = {
    {10446, 10456}, {1878, 1877}, {2458, 2456}, {824, 1533},    {2459, 2457}, {2494, 2493},
    {2717, 2716},   {2506, 2505}, {2702, 2701}, {10489, 10490}, {1806, 1808}, {1807, 1809},
    {1855, 1854},   {1852, 1850}, {1853, 1851}, {10448, 10457}, {562, 1272},  {563, 1273},
    {10623, 10624}, {2617, 2613}, {2618, 2614}, {2619, 2615},   {2620, 2616},
};

bool onAndActive(const ParamList& list, int32_t id) {
    const auto* b = dynamic_cast<const PBool*>(list.find(id));
    return b != nullptr && b->isOnAndActive();
}

int32_t intValue(const ParamList& list, int32_t id) {
    const auto* i = dynamic_cast<const PInt*>(list.find(id));
    return i != nullptr ? static_cast<int32_t>(i->getValue()) : 0;
}

int32_t selected(const ParamList& list, int32_t id) {
    const auto* e = dynamic_cast<const PEnum*>(list.find(id));
    // -1 matches no compressor type, so a missing type counts as Digital; a missing operating mode
    // is clamped from -1 to 0.
    return e != nullptr ? e->selectedValue() : -1;
}

bool isEnabled(const ParamList& list, int32_t id) {
    const Param* p = list.find(id);
    return p != nullptr && p->isEnabled();
}

void setEnabled(ParamList& list, int32_t id, bool on) {
    if (Param* p = list.find(id)) p->setEnabled(on);
}

// True when the mirror changed.
bool mirror(ParamList& list, int32_t id, int32_t value) {
    auto* i = dynamic_cast<PInt*>(list.find(id));
    if (i == nullptr || i->getValue() == value) return false;
    i->setValue(value);
    // Read back, because a number the element did not take must not report a change on each
    // refresh.
    return i->getValue() == value;
}

}  // namespace

bool applyModeRules(ParamList& list, RegistryCore& core, bool fmApplied) {
    ParamList::LayoutState& s = list.layoutState();
    bool changed = false;
    if (++s.modeRuleDepth == 1) {
        // Band counts as the bottom bar and the section walks read them.
        const int32_t bottomBands = onAndActive(list, 33) ? 0 : intValue(list, 829);
        // The enabling of 10223 here is provisional: the page rule below sets it by switch 828.
        if (mirror(list, 10482, bottomBands)) {
            setEnabled(list, 10223, true);
            changed = true;
        }
        // |= still calls mirror when changed is already true; with a short-circuiting || the later
        // mirrors would be skipped.
        changed |= mirror(list, 10483, intValue(list, 829));
        changed |= mirror(list, 10805, intValue(list, 3193));
        changed |= mirror(list, 10569, intValue(list, 2178));

        const bool oldPage = !onAndActive(list, 828);
        if (isEnabled(list, 10223) != oldPage) {
            setEnabled(list, 10223, oldPage);
            changed = true;
        }
        const bool analog = selected(list, 3181) == 2;
        // 10773 stands for the whole group, so it has to stay in kMb3Analog; otherwise its flag
        // could not catch up and each refresh would report a change.
        if (analog != isEnabled(list, 10773) || s.forceModeGroups != 0) {
            for (int32_t id : kMb3Analog) setEnabled(list, id, analog);
            for (int32_t id : kMb3Digital) setEnabled(list, id, !analog);
            changed = true;
        }
        const bool classicPage = !onAndActive(list, 549);
        if (isEnabled(list, 10233) != classicPage) {
            setEnabled(list, 10233, classicPage);
            changed = true;
        }
        // The two single-band types change no result of their own.
        const bool singlebandAnalog = selected(list, 3699) == 2;
        const bool postAgcAnalog = selected(list, 3709) == 2;
        // The two columns are independent: singleband Analog with post-AGC Digital enables 10763
        // and 10456 and disables 10849 and 10446.
        for (const TypedPair& t : kAnalogPairs) {
            setEnabled(list, t.singleband, singlebandAnalog);
            setEnabled(list, t.postAgc, postAgcAnalog);
        }
        for (const TypedPair& t : kDigitalPairs) {
            setEnabled(list, t.singleband, !singlebandAnalog);
            setEnabled(list, t.postAgc, !postAgcAnalog);
        }

        const bool fmBar = fmApplied && list.windowHints().above670.load() != 0;
        if (auto* b = dynamic_cast<PBool*>(list.find(10689)); b != nullptr && b->getValue() != fmBar) {
            b->setValue(fmBar);
            changed = true;
        }

        const int32_t mode = clampedMode(selected(list, 1545));
        if (mode != s.lastOperatingMode) {
            s.lastOperatingMode = mode;
            list.runModePass(core);
            // No warning for a mode the list was built with.
            if (s.modeRuleRuns >= 3)
                if (auto* w = dynamic_cast<PWarning*>(list.find(10680))) {
                    if (mode != 4) {
                        w->show(false);
                    } else {
                        // A missing 2830 does not hold the warning back.
                        const auto* quiet = dynamic_cast<const PBool*>(list.find(2830));
                        if (w->dontShowAgain() == 0 && !(quiet != nullptr && quiet->getValue()))
                            w->show(true);
                    }
                }
            changed = true;
        }
        // Counted last, so the warning check sees only the runs completed before this one.
        ++s.modeRuleRuns;
    }
    s.forceModeGroups = 0;
    return changed;
}

void endModeUpdate(ParamList& list) {
    ParamList::LayoutState& s = list.layoutState();
    // From -1 the next call would count up to 0 instead of 1 and skip its work.
    s.modeRuleDepth = s.modeRuleDepth > 0 ? s.modeRuleDepth - 1 : 0;
}

}  // namespace brevant::catalogue
