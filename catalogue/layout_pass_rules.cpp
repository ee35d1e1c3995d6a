// The layout pass's rules by element id: the multiplex display's span, the
// deprecated settings and headings, and the old multiband compressor's clip
// positions.  Every rule counts the elements whose layout it changed.
#include <cstdint>

#include "catalogue/basic_layout.h"
#include "catalogue/dependent_rules.h"
#include "catalogue/layout_mark.h"
#include "catalogue/processing_engine.h"
#include "params/params.h"
#include "params/wave_displays.h"

namespace brevant {

namespace {

bool onAndActive(const ParamList& list, int32_t id) {
    const auto* b = dynamic_cast<const PBool*>(list.find(id));
    return b != nullptr && b->isOnAndActive();
}

bool deprecatedShown(RegistryCore& core) {
    const ProcessingEngine* engine = processingEngineOf(nullptr, core);
    return engine != nullptr && engine->deprecatedShown() != 0;
}

template <class F>
void counted(Param& p, ParamList& list, F set) {
    const catalogue::LayoutMark before(p);
    set();
    if (before.differs(p)) list.layoutState().layoutChanges++;
}

void mpxSpan(Param& p, ParamList& list, RegistryCore&, int32_t) {
    if (auto* mpx = dynamic_cast<PMpx*>(&p)) mpx->setBandwidth(onAndActive(list, 109) ? 62000 : 24000);
}

// Hidden while inactive unless deprecated settings are shown.
void deprecated(Param& p, ParamList& list, RegistryCore& core, int32_t) {
    counted(p, list, [&] { p.setHideWhenInactive(!deprecatedShown(core)); });
}

// A deprecated heading: shown while deprecated settings are, or while its switch is on.
template <int32_t Switch>
void deprecatedHeading(Param& p, ParamList& list, RegistryCore& core, int32_t) {
    counted(p, list, [&] { p.setHideCondition(!deprecatedShown(core), onAndActive(list, Switch) ? 1 : 0); });
}

// Clip positions of the old multiband compressor: below 0 they become 20;
// active while its clipper is on and the position is within 0..19.99, so a
// position that comes back into range is active again.
void clipPosition(Param& p, ParamList& list, RegistryCore&, int32_t) {
    auto* f = dynamic_cast<PFloat*>(&p);
    if (f == nullptr) return;
    if (f->getValue() < 0.0f) f->setValue(20.0f);
    counted(p, list, [&] { p.setActive(onAndActive(list, 90) && f->getValue() <= 19.99f); });
}

constexpr ElementRuleEntry kConfiguration[] = {
    {10251, mpxSpan}, {3847, deprecated}, {3822, deprecated}, {2161, deprecated}, {2786, deprecated},
};

constexpr ElementRuleEntry kProcessing[] = {
    {3951, deprecated}, {2455, deprecated}, {2593, deprecated},
    {2594, deprecated}, {3709, deprecated}, {10217, deprecatedHeading<340>},
};

constexpr ElementRuleEntry kBands[] = {
    {3181, deprecated},
    {3811, deprecated},
    {3812, deprecated},
    {3699, deprecated},
    {212, deprecated},
    {213, deprecated},
    {214, deprecated},
    {215, deprecated},
    {436, deprecated},
    {437, deprecated},
    {438, deprecated},
    {439, deprecated},
    {2880, deprecated},
    {3819, deprecated},
    {10223, deprecatedHeading<33>},
    {10233, deprecatedHeading<281>},
    {10681, deprecatedHeading<2833>},
    {10130, deprecatedHeading<212>},
    {65, clipPosition},
    {66, clipPosition},
    {67, clipPosition},
    {68, clipPosition},
    {69, clipPosition},
    {70, clipPosition},
    {71, clipPosition},
    {72, clipPosition},
    {73, clipPosition},
    {74, clipPosition},
};

}  // namespace

RuleTable walkRules(WalkPass pass, int section) {
    if (pass == WalkPass::kDependents) return dependentRules(section);
    if (pass != WalkPass::kLayout) return {};
    switch (section) {
        case 0:
            return kConfiguration;
        case 1:
            return kProcessing;
        case 2:
            return kBands;
        default:
            return {};
    }
}

}  // namespace brevant
