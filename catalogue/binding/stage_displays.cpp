/*
 * Gives the display elements their view of the running chain's stages. The sources look their
 * stage up at each call and fall back to a neutral value while the chain lacks it, so a display
 * may poll at any time after binding. Band curves and declipper captures are first copied out of
 * the stage by a refresh under a mutex, and the readers see the last copy; the other sources read
 * the stage's own records directly. The binding at the end owns the sources and hands their
 * addresses to the list's elements.
 */
#include "catalogue/binding/stage_displays.h"

#include <algorithm>

#include "catalogue/processing/processing_section.h"
#include "core/chain/processing_chain.h"
#include "core/core_feeds.h"
#include "dsp/clip/clip.h"
#include "dsp/path/equalizer.h"
#include "dsp/path/stereo.h"
#include "dsp/restoration/declipper_wrapper.h"
#include "dsp/restoration/rari_du_deri_duda.h"
#include "params/peq_param.h"
#include "params/stage_displays.h"
#include "params/wave_displays.h"

namespace brevant {

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

// Null when the core has no chain, when its chain is not a ProcessingChain, or when the chain
// lacks the object; callers test only the result.
Audio* chainObject(ProcessorCore& core, ChainObject o) {
    auto* chain = dynamic_cast<ProcessingChain*>(core.chain());
    return chain != nullptr ? chain->object(o) : nullptr;
}

}  // namespace

CoreBandDisplay::CoreBandDisplay(ProcessorCore& core, ChainObject stage) : core_(core), object_(stage) {}

// The cast is unchecked: each ChainObject given to this class, as in StageDisplayBinding's
// constructor, must name an object that is a Multiband3.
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
    // A negative index means nothing is shown yet, so -1 leads to copy 0; with three copies, 2
    // would wrap to 0 as well. The copy being shown is not the one written, provided there are at
    // least two.
    const int next = (shown_.load(kRelaxed) + 1 + kCopies) % kCopies;
    std::unique_ptr<Multiband3DisplayCurves>& copy = copies_[static_cast<size_t>(next)];
    if (!copy) copy = std::make_unique<Multiband3DisplayCurves>();
    // Cleared ahead of the copy, so that a redesign announced while the copy runs raises the flag
    // again and the next refresh picks it up. Clearing it afterwards would wipe out that
    // announcement.
    s->curvesRedesigned.store(0, kRelaxed);
    if (!s->updateBandCurves(*copy)) {
        s->curvesRedesigned.store(1, kRelaxed);  // a store was under way: again next time
        return;
    }
    // copied_ keeps its old value here, so a stage not copied before is tried again at the next
    // refresh even though its flag is now 0.
    if (copy->length <= 0 || copy->points < 2) return;  // nothing designed yet
    copied_ = s;
    // The release pairs with the acquire in shown(): a reader that sees the new index also sees
    // the filled curves, without taking the mutex.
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

// Read live from the stage, not from the shown copy, so a highlight changes without a new design.
uint8_t CoreBandDisplay::bandHighlight(int32_t band) const {
    const Multiband3* s = stage();
    if (s == nullptr || band < 0 || band >= Multiband3::kBands) return 0;
    return s->monitorCopy[band].load(kRelaxed);
}

// The pointer leads into the shown copy, whose contents stay put until later refreshes have gone
// round the other copies.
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
    // The smaller of two lengths: the design's own divided by the step, and the one the kept
    // points can cover. Length 4096, step 4 and 513 points give 1024 both ways; with 257 points
    // the result is 512. A step below 1 is turned away before the division.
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

// The exchange takes the flag, so of several pollers only one gets true for a given change.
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

// refresh() clamps a capture to kMaxLength and uses it as the stride of the copy; equality makes
// the same limit hold for the stage's arrays.
static_assert(DeclipDisplaySource::kMaxLength == DeclipperWrapper::kCapture);

CoreDeclipDisplay::CoreDeclipDisplay(ProcessorCore& core)
    : core_(core), copy_(std::make_unique<float[]>(size_t(kArrays) * kMaxLength)) {}

// The caller holds mutex_. Without a finished capture the previous copy, its length and the count
// all stay, so readers keep the last picture.
void CoreDeclipDisplay::refresh() {
    auto* w = static_cast<DeclipperWrapper*>(chainObject(core_, ChainObject::DeclipWrapper));
    if (w == nullptr || !w->captureReady.load(std::memory_order_acquire)) return;
    using W = DeclipperWrapper;
    // The capture array of each trace's left channel, and its scale to 1.0 full scale.
    constexpr struct {
        // The right channel is read at first + 1, so each right array must directly follow its
        // left one. A sample of 16384 becomes 0.5 in the scaled traces; the repaired trace is
        // taken as it is.
        int first;
        float scale;
    } kTraces[6] = {{W::kInputLeft, 1.0f / 32768.0f}, {W::kOutputLeft, 1.0f / 32768.0f},
                    {W::kRepairedLeft, 1.0f},         {W::kDetiltedLeft, 1.0f / 32768.0f},
                    {W::kUpperLeft, 1.0f / 32768.0f}, {W::kLowerLeft, 1.0f / 32768.0f}};
    const int32_t L = std::clamp(w->captureLength, 0, int32_t(kMaxLength));
    for (int t = 0; t < 6; ++t)
        for (int c = 0; c < 2; ++c) {
            const float* from = w->capture[kTraces[t].first + c];
            // Array number 2 x trace + channel: trace 3, right channel, is array 7 and starts at 7
            // x kMaxLength. readWindow looks arrays up by the same number.
            float* to = copy_.get() + size_t(2 * t + c) * kMaxLength;
            for (int32_t i = 0; i < L; ++i) to[i] = from[i] * kTraces[t].scale;
        }
    length_ = L;
    ++count_;
    // Must come last: once the flag is down the stage may overwrite the arrays read above.
    w->captureReady.store(false, std::memory_order_release);  // the stage may take the next
}

// Polling the count also fetches a waiting capture, which is what frees the stage for another.
uint32_t CoreDeclipDisplay::captureCount() {
    const std::lock_guard<std::mutex> lock(mutex_);
    refresh();
    return count_;
}

int32_t CoreDeclipDisplay::captureLength() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return length_;
}

// Copies the same stretch of each wanted array, so the traces stay aligned in time, and returns
// the points written per output. A null output is skipped.
int32_t CoreDeclipDisplay::readWindow(const int8_t* arrays, int32_t count, int32_t points,
                                      float* const* out) {
    if (arrays == nullptr || out == nullptr || count <= 0) return 0;
    const std::lock_guard<std::mutex> lock(mutex_);
    refresh();
    const auto at = [&](int8_t a) -> const float* {
        return a >= 0 && a < kArrays ? copy_.get() + size_t(a) * kMaxLength : nullptr;
    };
    // Asking for 600 points of a 512-sample capture gives 512; a negative request gives 0 and
    // leaves the outputs untouched.
    const int32_t n = std::clamp(std::min(points, length_), 0, length_);
    if (n <= 0) return 0;
    // The first array alone decides where the window starts, for all the others too. The start
    // plus n must stay within length_, as the copies below do not check it.
    const int32_t start = PDcWave::windowStart(at(arrays[0]), length_, n);
    for (int32_t k = 0; k < count; ++k) {
        if (out[k] == nullptr) continue;
        const float* from = at(arrays[k]);
        if (from == nullptr) {
            std::fill(out[k], out[k] + n, 0.0f);
        } else {
            std::copy(from + start, from + start + n, out[k]);
        }
    }
    return n;
}

Clip1Ch* CorePreclipDisplay::part() const {
    auto* chain = dynamic_cast<ProcessingChain*>(core_.chain());
    Clip* clip = chain != nullptr ? chain->preclipClip() : nullptr;
    return clip != nullptr ? &clip->parts[0] : nullptr;
}

// Reaches only the chain present at the time of the call, so the chain has to exist before bind
// runs.
void CorePreclipDisplay::attach() {
    if (auto* chain = dynamic_cast<ProcessingChain*>(core_.chain())) chain->attachPreclipReader();
}

// Compares publish counts, so several blocks between two polls make one change: last seen 7, now
// 10 gives true, and the next poll false if nothing was added.
bool CorePreclipDisplay::takeDisplayChanged() {
    const Clip1Ch* p = part();
    if (p == nullptr) return false;
    const uint32_t n = p->preclipPeaks.published();
    return changeSeen_.exchange(n, kRelaxed) != n;
}

int32_t CorePreclipDisplay::transformOrder() const {
    const Clip1Ch* p = part();
    return p != nullptr ? p->preclipOrder.load(kRelaxed) : 0;
}

int32_t CorePreclipDisplay::readPeaks(int observer, float* first, float* second, int32_t count) {
    Clip1Ch* p = part();
    if (p == nullptr) return 0;
    count = std::clamp(count, 0, kMaxBins);
    // Takes the values of a curve the caller passed as null, so both records are still collected
    // for this observer. Its size is why count is clamped to kMaxBins first.
    float scratch[kMaxBins];
    peaks_.collect(p->preclipPeaks, observer, first != nullptr ? first : scratch, count);
    reductions_.collect(p->preclipReductions, observer, second != nullptr ? second : scratch, count);
    return count;
}

const HighsHistory* CoreSpectrumDisplay::history() const {
    auto* chain = dynamic_cast<ProcessingChain*>(core_.chain());
    if (chain == nullptr) return nullptr;
    if (stage_ == Stage::kHoleFiller) return chain->holeFillerHistory();
    const auto* s = static_cast<const RariDuDeriDuda*>(chain->object(ChainObject::AbsoluteHighs));
    return s != nullptr ? s->history : nullptr;
}

int32_t CoreSpectrumDisplay::frameCounter() const {
    const HighsHistory* h = history();
    return h != nullptr ? h->position.load(std::memory_order_acquire) : 0;
}

// Channel 0 reads ring A and channel 1 ring B; another channel or a row outside the history gives
// false before out is touched.
bool CoreSpectrumDisplay::copyFrame(int32_t channel, int32_t index, float* out, int32_t count) const {
    const HighsHistory* h = history();
    if (h == nullptr || (channel != 0 && channel != 1) || index < 0 || index >= kFrames) return false;
    return h->copyRow(channel == 0 ? HighsHistory::ringA(0) : HighsHistory::ringB(0), index, out, count);
}

float CoreSpectrumDisplay::level(int32_t index) const {
    const HighsHistory* h = history();
    if (h == nullptr || index < 0 || index >= kFrames) return 0.0f;
    return h->rowValues[0][static_cast<size_t>(index)].load(kRelaxed);
}

Equalizer* CoreEqualizerDisplay::stage() const {
    return static_cast<Equalizer*>(chainObject(core_, ChainObject::Equalizer));
}

int32_t CoreEqualizerDisplay::pointCount() const {
    const Equalizer* s = stage();
    return s != nullptr ? s->builtLength() : 0;
}

// Null without an analysis set; otherwise the ring belongs to that set, not to the display.
OldSamples* CoreEqualizerDisplay::meterRing() const {
    AnalysisSet* a = core_.analysis.get();
    return a != nullptr ? &a->ring(CoreFeeds::kHostHistory) : nullptr;
}

StageDisplayBinding::StageDisplayBinding(ProcessorCore& core)
    : multiband_(core, ChainObject::Multiband3),
      multiband2_(core, ChainObject::Multiband5),
      ravodud_(core, ChainObject::RavodudUrudezor),
      azimuth_(core),
      declip_(core),
      preclip_(core),
      holeFiller_(core, CoreSpectrumDisplay::Stage::kHoleFiller),
      absoluteHighs_(core, CoreSpectrumDisplay::Stage::kAbsoluteHighs),
      equalizer_(core) {}

// An id that is missing from the list, or whose element has another type, is skipped. The elements
// get pointers to this object's members, so it must outlive their use of them.
void StageDisplayBinding::bind(ParamList& list) {
    const struct {
        int32_t id;
        CoreBandDisplay* source;
    } bands[] = {{10477, &multiband_}, {10800, &multiband2_}, {10566, &ravodud_}};
    for (const auto& b : bands)
        if (auto* e = dynamic_cast<PMbBands*>(list.find(b.id))) e->setSource(b.source);
    if (auto* e = dynamic_cast<PAzimuth*>(list.find(10254))) e->setSource(&azimuth_);
    // The reader is attached only when the list has the pre-clip element; without one the chain is
    // not asked.
    if (auto* e = dynamic_cast<PPreclip*>(list.find(10696))) {
        e->setSource(&preclip_);
        preclip_.attach();
    }
    if (auto* e = dynamic_cast<PPeq*>(list.find(1004))) e->setSource(&equalizer_);
    for (const int32_t id : {10983, 10984, 10909, 10910})
        if (auto* e = dynamic_cast<PSpectrum*>(list.find(id))) e->setSource(&holeFiller_);
    for (const int32_t id : {10900, 10901})
        if (auto* e = dynamic_cast<PSpectrum*>(list.find(id))) e->setSource(&absoluteHighs_);
    // The declipper's level-history displays: each data slot's trace of its channel.
    using T = catalogue::Trace;
    for (const ProcessingSection::Step& step : ProcessingSection::steps()) {
        if (step.kind != catalogue::Kind::kDcWave) continue;
        auto* e = dynamic_cast<PDcWave*>(list.find(step.id));
        if (e == nullptr) continue;
        const catalogue::DisplayParams& d = step.element->display;
        int8_t arrays[PDcWave::kDataArrays];
        for (int i = 0; i < PDcWave::kDataArrays; ++i) {
            // The catalogue's traces are numbered one above the source's, so 3 becomes source
            // trace 2. kNone becomes -1, for which readWindow writes zeros.
            const T t = d.traces[i];
            arrays[i] = t == T::kNone ? int8_t(-1)
                                      : DeclipDisplaySource::array(
                                            static_cast<DeclipDisplaySource::Trace>(static_cast<int>(t) - 1),
                                            d.channel);
        }
        e->setSource(&declip_, arrays);
    }
}

}  // namespace brevant
