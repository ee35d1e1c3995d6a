// The steps of the processing section that do more than copy a value.  Each
// runs at construction and in both passes at the element's position, after
// its value step and layout setters.
#include <algorithm>
#include <atomic>
#include <cmath>

#include "catalogue/section_steps.h"
#include "params/text_util.h"
#include "platform/threads/relaxed_field.h"

namespace brevant::catalogue {
namespace {

// Fixed engine scale of the noise gate: a relative level of 1 at a total
// level of 1 opens the band at 40.96 on the 16-bit sample scale.
constexpr float kGateScale = 327.68f;
constexpr float kGateShare = 0.125f;
constexpr float kGateFloor = 0.1f;

float valueOf(const ParamList& list, int32_t id, float fallback) {
    auto* f = dynamic_cast<const PFloat*>(list.find(id));
    return f != nullptr ? f->getValue() : fallback;
}

bool switchOn(const ParamList& list, int32_t id) {
    auto* b = dynamic_cast<const PBool*>(list.find(id));
    return b != nullptr && b->getValue();
}

void setSecond(Param* p, const Element& e) {
    if (!(e.flags & kHasSecondDefault)) return;
    if (auto* b = dynamic_cast<PBool*>(p))
        b->setSecondDefault(e.secondValue != 0.0f);
    else if (auto* c = dynamic_cast<PEnum*>(p))
        c->setSecondDefault(static_cast<int32_t>(e.secondValue));
    else if (auto* f = dynamic_cast<PFloat*>(p))
        f->setSecondDefault(e.secondValue);
}

void gateCaption(Param* p, ProcessingEngine& engine, int32_t band) {
    auto* d = dynamic_cast<PDisplayTwo*>(p);
    if (d == nullptr || band < 1 || band > 7) return;
    const float hz = relaxedLoad(engine.stageSettings().noiseGate.bandCentreHz[static_cast<size_t>(band)]);
    // The nearest whole number, halves up.
    d->setCaptionNumber("%d Hz", toInt32Saturated(roundHalfUp(hz)));
}

// 540 follows 7: a post amplifier above 0 dB switches the limit off; the
// limit caps the post amplifier's range at 0 dB.
void postAmpLimit(Param* p, ParamList& list) {
    auto* limit = dynamic_cast<PBool*>(p);
    auto* post = dynamic_cast<PFloat*>(list.find(7));
    if (limit == nullptr || post == nullptr) return;
    if (post->getValue() > 1.0f) limit->setValue(false);
    post->setMax(limit->getValue() ? 1.0f : 10.0f);
}

void compressorScale(Param* p, const ParamList& list, ProcessingEngine& engine) {
    auto* f = dynamic_cast<PFloat*>(p);
    if (f == nullptr) return;
    const float inverseA = 1.0f / std::max(valueOf(list, 1885, 1.0f), 0.01f);
    Compressor2BandSettings& c2 = engine.stageSettings().compressorB2;
    switch (f->getId()) {
        case 1262:
            f->setDisplayMultiplier2(2.825f);
            break;
        case 1265:
            f->setDisplayMultiplier2(0.25f);
            break;
        case 3710:
            f->setDisplayMultiplier2(3000.0f / std::max(valueOf(list, 1265, 0.0f), 0.003f));
            break;
        case 3711:
            f->setDisplayMultiplier2(switchOn(list, 3786) ? relaxedLoad(c2.attackShapeFix) : 1.0f);
            break;
        case 1264:
            f->setDisplayMultiplier2(0.4f * inverseA);
            break;
        case 3716:
            f->setDisplayMultiplier2(1800.0f / std::max(valueOf(list, 1264, 0.0f), 0.0018f));
            break;
        case 3717:
            f->setDisplayMultiplier2(switchOn(list, 3787) ? relaxedLoad(c2.releaseShapeFix) : 1.0f);
            break;
        case 1533:
            f->setDisplayMultiplier2(inverseA);
            break;
        default:
            break;
    }
}

}  // namespace

// max(0.1, ((327.68 x T) x L) x 0.125) in single precision: a level or total
// that is not finite gives the floor.  Written only when it differs.
void writeNoiseGateThreshold(StageSettings& s, int32_t band) {
    if (band < 1 || band > 7) return;
    const auto b = static_cast<size_t>(band);
    const float total = relaxedLoad(s.noiseGateLevels.totalLevel);
    const float level = relaxedLoad(s.noiseGateLevels.bandLevel[b]);
    const float t = ((kGateScale * total) * level) * kGateShare;
    const float next = std::isfinite(t) ? std::max(kGateFloor, t) : kGateFloor;
    if (relaxedLoad(s.noiseGate.bandLevel[b]) != next) relaxedStore(s.noiseGate.bandLevel[b], next);
}

void runHook(Phase phase, Param* p, const ProcessingSection::Step& step, ParamList& list,
             ProcessingEngine& engine) {
    const Element& e = *step.element;
    const bool hideDeprecated = engine.deprecatedShown() == 0;
    switch (e.hook) {
        case Hook::kNone:
            break;
        case Hook::kDeprecated:
            p->setHideWhenInactive(hideDeprecated);
            setSecond(p, e);
            break;
        case Hook::kImprovedHeading: {
            uint8_t condition = 1;
            if (phase != Phase::kCreate) {
                auto* improved = dynamic_cast<const PBool*>(list.find(2593));
                auto* block = dynamic_cast<const PEnum*>(list.find(2594));
                condition = (improved != nullptr && improved->isActiveAndOff()) ||
                            (block != nullptr && block->isActive() && block->selectedValue() == 16384);
            }
            p->setHideCondition(hideDeprecated, condition);
            break;
        }
        case Hook::kBassAgcPage: {
            uint8_t condition = 1;
            if (phase != Phase::kCreate) {
                auto* old = dynamic_cast<const PBool*>(list.find(340));
                condition = old != nullptr && old->isOnAndActive();
            }
            p->setHideCondition(hideDeprecated, condition);
            break;
        }
        case Hook::kNoiseGateLevel:
            writeNoiseGateThreshold(engine.stageSettings(), step.band);
            break;
        case Hook::kNoiseGateDisplay:
            gateCaption(p, engine, step.band);
            break;
        case Hook::kPostAmpLimit:
            postAmpLimit(p, list);
            break;
        case Hook::kBandCountMirror:
            if (phase == Phase::kLoad) {
                auto* n = dynamic_cast<PInt*>(p);
                if (n != nullptr && n->getValue() >= 10) n->setValue(9);
            }
            break;
        case Hook::kCompressorScale:
            compressorScale(p, list, engine);
            break;
    }
}

}  // namespace brevant::catalogue
