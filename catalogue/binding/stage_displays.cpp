#include "catalogue/binding/stage_displays.h"

#include <algorithm>

#include "core/chain/processing_chain.h"
#include "dsp/path/stereo.h"
#include "params/stage_displays.h"

namespace brevant {

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

Audio* chainObject(ProcessorCore& core, ChainObject o) {
    auto* chain = dynamic_cast<ProcessingChain*>(core.chain());
    return chain != nullptr ? chain->object(o) : nullptr;
}

}  // namespace

CoreBandDisplay::CoreBandDisplay(ProcessorCore& core, ChainObject stage) : core_(core), object_(stage) {}

Multiband3* CoreBandDisplay::stage() const {
    return static_cast<Multiband3*>(chainObject(core_, object_));
}

void CoreBandDisplay::refreshBandDisplay(int /*observer*/, int64_t /*first*/, int64_t /*second*/) {
    Multiband3* s = stage();
    const std::lock_guard<std::mutex> lock(mutex_);
    if (s == nullptr) return;
    // A new design (or a stage not copied yet) goes into the copy after the
    // shown one; the flag is taken only once the copy succeeded.
    if (s == copied_ && s->curvesRedesigned.load(kRelaxed) == 0) return;
    const int next = (shown_.load(kRelaxed) + 1 + kCopies) % kCopies;
    std::unique_ptr<Multiband3DisplayCurves>& copy = copies_[static_cast<size_t>(next)];
    if (!copy) copy = std::make_unique<Multiband3DisplayCurves>();
    s->curvesRedesigned.store(0, kRelaxed);
    if (!s->updateBandCurves(*copy)) {
        s->curvesRedesigned.store(1, kRelaxed);  // a store was under way: again next time
        return;
    }
    if (copy->length <= 0 || copy->points < 2) return;  // nothing designed yet
    copied_ = s;
    shown_.store(next, std::memory_order_release);
    changed_.store(true, kRelaxed);
}

const Multiband3DisplayCurves* CoreBandDisplay::shown() const {
    const int i = shown_.load(std::memory_order_acquire);
    return i >= 0 ? copies_[static_cast<size_t>(i)].get() : nullptr;
}

int32_t CoreBandDisplay::bandCount() const {
    const Multiband3DisplayCurves* c = shown();
    return c != nullptr ? std::clamp(c->bandCount, 0, Multiband3::kBands) : 0;
}

uint8_t CoreBandDisplay::bandHighlight(int32_t band) const {
    const Multiband3* s = stage();
    if (s == nullptr || band < 0 || band >= Multiband3::kBands) return 0;
    return s->monitorCopy[band].load(kRelaxed);
}

const float* CoreBandDisplay::bandSpectrum(int32_t band) const {
    const Multiband3DisplayCurves* c = shown();
    if (c == nullptr || band < 0 || band >= std::clamp(c->bandCount, 0, Multiband3::kBands)) return nullptr;
    return c->response[band];
}

float CoreBandDisplay::spectrumDivisor() const {
    const Multiband3DisplayCurves* c = shown();
    return c != nullptr ? c->splitGain : 1.0f;
}

// Point p lies at bin p x step of the design: the points are the bins of a
// transform step times shorter.
int32_t CoreBandDisplay::fftSize() const {
    const Multiband3DisplayCurves* c = shown();
    if (c == nullptr || c->step < 1) return 0;
    return std::min(c->length / c->step, 2 * (c->points - 1));
}

float CoreBandDisplay::sampleRate() const {
    const Multiband3DisplayCurves* c = shown();
    return c != nullptr ? c->rate : 0.0f;
}

Stereo* CoreAzimuthDisplay::stage() const {
    return static_cast<Stereo*>(chainObject(core_, ChainObject::Stereo));
}

bool CoreAzimuthDisplay::takeDisplayChanged() {
    Stereo* s = stage();
    return s != nullptr && s->history_new.exchange(0, kRelaxed) != 0;
}

float CoreAzimuthDisplay::curveValue(int32_t row) const {
    const Stereo* s = stage();
    if (s == nullptr || row < 0 || row >= Stereo::kHistory) return Stereo::kNoValue;
    return s->applied_history[row].load(kRelaxed);
}

float CoreAzimuthDisplay::dotValue(int32_t row) const {
    const Stereo* s = stage();
    if (s == nullptr || row < 0 || row >= Stereo::kHistory) return 0.0f;
    return s->detected_history[row].load(kRelaxed);
}

bool CoreAzimuthDisplay::dotFlag(int32_t row) const {
    const Stereo* s = stage();
    if (s == nullptr || row < 0 || row >= Stereo::kHistory) return false;
    return s->valid_history[row].load(kRelaxed) != 0;
}

float CoreAzimuthDisplay::divisor() const {
    const Stereo* s = stage();
    return s != nullptr ? s->history_limit.load(kRelaxed) : 1.0f;
}

float CoreAzimuthDisplay::range() const {
    const Stereo* s = stage();
    return s != nullptr ? s->history_range.load(kRelaxed) : 0.0f;
}

StageDisplayBinding::StageDisplayBinding(ProcessorCore& core)
    : multiband_(core, ChainObject::Multiband3),
      multiband2_(core, ChainObject::Multiband5),
      ravodud_(core, ChainObject::RavodudUrudezor),
      azimuth_(core) {}

void StageDisplayBinding::bind(ParamList& list) {
    const struct {
        int32_t id;
        CoreBandDisplay* source;
    } bands[] = {{10477, &multiband_}, {10800, &multiband2_}, {10566, &ravodud_}};
    for (const auto& b : bands)
        if (auto* e = dynamic_cast<PMbBands*>(list.find(b.id))) e->setSource(b.source);
    if (auto* e = dynamic_cast<PAzimuth*>(list.find(10254))) e->setSource(&azimuth_);
}

}  // namespace brevant
