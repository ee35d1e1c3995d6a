#include "catalogue/binding/display_binding.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "catalogue/processing/processing_section.h"
#include "core/chain/stage_tracks.h"
#include "dsp/dynamics/bs412.h"
#include "dsp/restoration/fm_hiss.h"
#include "params/meter_displays.h"
#include "params/stage_displays.h"
#include "params/wave_displays.h"

namespace brevant {

namespace {

// Copies `text` (terminated within `n`) into out; the length copied.
int32_t copyOut(const char* text, size_t n, char* out, int32_t capacity) {
    if (out == nullptr || capacity <= 0) return 0;
    const size_t len = std::min(strnlen(text, n), static_cast<size_t>(capacity - 1));
    std::memcpy(out, text, len);
    out[len] = '\0';
    return static_cast<int32_t>(len);
}

void onAirText(const SeqLock<RdsData::OnAirText>& live, CoreRdsDisplay::TextState& t, std::mutex& m,
               char* out, int32_t capacity, int32_t* length, bool* changed) {
    const std::lock_guard<std::mutex> lock(m);
    RdsData::OnAirText now{};
    if (live.tryLoad(now)) {
        // A RadioText item ends at its first carriage return.
        t.read.fill('\0');
        for (size_t i = 0; i + 1 < t.read.size() && i + 1 < now.size() && now[i] != '\0' && now[i] != '\r';
             ++i)
            t.read[i] = now[i];
    }
    const int32_t n = copyOut(t.read.data(), t.read.size(), out, capacity);
    if (length != nullptr) *length = n;
    if (changed != nullptr) {
        *changed = t.read != t.flagged;
        t.flagged = t.read;
    }
}

}  // namespace

void CoreRdsDisplay::getPsText(char* out, int32_t capacity, int32_t* length, bool* changed) {
    onAirText(rds_.onAirText(0), ps_, mutex_, out, capacity, length, changed);
}

void CoreRdsDisplay::getRadioText(char* out, int32_t capacity, int32_t* length, bool* changed) {
    onAirText(rds_.onAirText(1), radioText_, mutex_, out, capacity, length, changed);
}

void CoreRdsDisplay::getClockTimeText(char* out, int32_t capacity, int32_t* length, bool* changed) {
    RdsData::ClockText text{};
    int32_t n = 0;
    rds_.getClockTimeText(text, n, changed);
    const int32_t copied = copyOut(text.data(), text.size(), out, capacity);
    if (length != nullptr) *length = copied;
}

static_assert(RfDisplaySource::kCurveEntries == Rf::kBands);

namespace {

void copyHeld(const Rf& rf, float* first) {
    if (first == nullptr) return;
    for (int32_t j = 0; j < RfDisplaySource::kCurveEntries; ++j) first[j] = rf.heldBand(j);
}

}  // namespace

bool CoreRfDisplay::readCurves(float* first, float* second) {
    const std::lock_guard<std::mutex> lock(mutex_);
    return readCurvesSince(own_, first, second);
}

bool CoreRfDisplay::readCurvesFor(int observer, float* first, float* second) {
    copyHeld(rf_, first);
    float scratch[kCurveEntries];
    slots_.collect(rf_.currentBands, observer, second != nullptr ? second : scratch, kCurveEntries);
    return true;
}

bool CoreRfDisplay::readCurvesSince(uint32_t& marker, float* first, float* second) {
    copyHeld(rf_, first);
    float scratch[kCurveEntries];
    rf_.currentBands.collect(marker, second != nullptr ? second : scratch, kCurveEntries);
    return true;
}

static_assert(PreclipDisplaySource::kMaxBins == Clip1Ch::kPreclipBins);

bool ClipPreclipDisplay::takeDisplayChanged() {
    const uint32_t n = part_.preclipPeaks.published();
    return changeSeen_.exchange(n, std::memory_order_relaxed) != n;
}

int32_t ClipPreclipDisplay::readPeaks(int observer, float* first, float* second, int32_t count) {
    count = std::clamp(count, 0, kMaxBins);
    float scratch[kMaxBins];
    peaks_.collect(part_.preclipPeaks, observer, first != nullptr ? first : scratch, count);
    reductions_.collect(part_.preclipReductions, observer, second != nullptr ? second : scratch, count);
    return count;
}

BS412* CoreBs412Display::limiter() const {
    CoreChain* chain = core_.chain();
    return chain != nullptr ? chain->bs412Limiter() : nullptr;
}

bool CoreBs412Display::takeDisplayChanged(uint8_t selector) {
    BS412* b = limiter();
    return b != nullptr && b->takeHistoryChanged(selector);
}

bool CoreBs412Display::historyValid() const {
    const BS412* b = limiter();
    return b != nullptr && b->hasHistory();
}

int32_t CoreBs412Display::historyIndex() const {
    const BS412* b = limiter();
    const int32_t i = b != nullptr ? b->historyIndex() : 0;
    return i >= 0 && i < kRingEntries ? i : 0;
}

float CoreBs412Display::historyEntry(int32_t ring, int32_t index) const {
    const BS412* b = limiter();
    if (b == nullptr || ring < 0 || ring >= kRings || index < 0 || index >= kRingEntries) return -1.0f;
    return b->history(ring, index);
}

FmHiss* CoreFmHissDisplay::stage() const {
    CoreChain* chain = core_.chain();
    return chain != nullptr ? chain->fmHissStage() : nullptr;
}

bool CoreFmHissDisplay::takeDisplayChanged() {
    FmHiss* s = stage();
    if (s == nullptr) return false;
    s->display.wanted.store(true, std::memory_order_relaxed);
    return s->takeFrame();
}

int32_t CoreFmHissDisplay::transformLength() const {
    const FmHiss* s = stage();
    const int32_t n = s != nullptr ? s->display.length.load(std::memory_order_acquire) : 0;
    return std::clamp(n, 0, 2 * FmHiss::kMaxBins);
}

float CoreFmHissDisplay::displayValue(int32_t index) const {
    constexpr int32_t kValues = kRecord - FmHiss::kDisplayValues;
    const FmHiss* s = stage();
    if (s == nullptr) return 0.0f;
    if (index >= 0 && index < FmHiss::kMaxBins && index < transformLength() / 2)
        return s->display.levels[index].load(std::memory_order_relaxed);
    if (index >= kValues && index < kRecord)
        return s->display.values[index - kValues].load(std::memory_order_relaxed);
    return 0.0f;
}

float CoreFmHissDisplay::percentage() const {
    const FmHiss* s = stage();
    return s != nullptr ? s->display.medianPosition.load(std::memory_order_relaxed) : 0.0f;
}

static_assert(FmHissDisplaySource::kRecord - FmHiss::kDisplayValues == 4096);

int32_t stageTrackOf(HistoryArray array, int32_t index) {
    using L = StageTrackLayout;
    if (index < 0 || index >= historyArraySize(array)) return -1;
    switch (array) {
        case HistoryArray::kDeclipperLevels:
            return L::kDeclipper + index;
        case HistoryArray::kNoiseGateBands:
            return L::kNoiseGate + index;  // 2 (band - 1) + channel
        case HistoryArray::kAgcLevelsA:
            return L::kAgcValues + index;  // power bass, left and right
        case HistoryArray::kAgcLevelsB:
            return L::kAgcValues + 2 + index;  // power highs
        case HistoryArray::kAgcBands:
            return L::kAgcSections + index;  // 2 section + detector
        case HistoryArray::kCompressorDigital:
            return L::kCompressorB + index;
        case HistoryArray::kCompressorAnalog:
            return L::kCompressorB2 + index;
        case HistoryArray::kRavodudBands:
            // Two rows of nine: band b's first detector, then its second.
            return L::kRavodudUrudezor + 4 * (index % L::kMultibandBands) + index / L::kMultibandBands;
        case HistoryArray::kRurStereoLevels:
            return L::kStereoDelay + index;
        case HistoryArray::kBassAgcLevels:
            return L::kBassAgc + index;
        case HistoryArray::kStereoLevels:
            return L::kStereoBoost + index;
        case HistoryArray::kStereoExtra:
            return L::kStereo + index;
        case HistoryArray::kHoleFillerMpeg:
            return L::kHoleFillerMpeg + index;
        default:
            return -1;
    }
}

namespace {

// The processing section's meters whose records the statistics keep.
void bindStageMeters(ParamList& list, HistorySet& h) {
    using catalogue::Kind;
    const auto record = [&](HistoryArray a, int32_t base, int32_t stride, int32_t band) -> LevelHistory* {
        if (base == catalogue::kUnset) return nullptr;
        const int32_t t = stageTrackOf(a, base + stride * band);
        return t >= 0 ? &h.track(t) : nullptr;
    };
    for (const ProcessingSection::Step& step : ProcessingSection::steps()) {
        if (step.kind != Kind::kDisplayOne && step.kind != Kind::kDisplayTwo) continue;
        const catalogue::DisplayParams& d = step.element->display;
        LevelHistory* first = record(d.history, d.first, d.firstStride, step.band);
        if (first == nullptr) continue;
        if (auto* one = dynamic_cast<PDisplayOne*>(list.find(step.id))) {
            one->setEngineObject(first);
        } else if (auto* two = dynamic_cast<PDisplayTwo*>(list.find(step.id))) {
            two->setSources(first, record(d.history, d.second, d.secondStride, step.band));
        }
    }
}

// The bands section's meters and their tracks (second -1: one record).
struct BandsMeter {
    int32_t id;
    int first, second;
};
constexpr int kBandsMeters = 7 + 2 + 10 + 2 * StageTrackLayout::kMultibandBands + 2;

constexpr std::array<BandsMeter, kBandsMeters> bandsMeters() {
    using L = StageTrackLayout;
    std::array<BandsMeter, kBandsMeters> t{};
    size_t i = 0;
    t[i++] = {10261, L::kBassBoost, L::kBassBoost + 1};
    t[i++] = {10446, L::kCompressorA, L::kCompressorA + 1};    // the singleband Compressor
    t[i++] = {10763, L::kCompressorA2, L::kCompressorA2 + 1};  // and its Compressor2
    t[i++] = {10279, L::kOutputAgc, L::kOutputAgc + 1};
    t[i++] = {10277, L::kDeesser, -1};
    // The Vezo Ruva bands, left and right.
    t[i++] = {10890, L::kVezoRuva, L::kVezoRuva + 1};
    t[i++] = {10891, L::kVezoRuva + 2, L::kVezoRuva + 3};
    // The old multiband compressor's ten bands, the two multiband blocks' nine.
    for (int b = 0; b < 10; ++b) t[i++] = {10024 + b, L::kMultiband10 + 2 * b, L::kMultiband10 + 2 * b + 1};
    for (int b = 0; b < L::kMultibandBands; ++b) {
        t[i++] = {10464 + b, L::kMultiband3 + 2 * b, L::kMultiband3 + 2 * b + 1};
        t[i++] = {10806 + b, L::kMultiband5 + 2 * b, L::kMultiband5 + 2 * b + 1};
    }
    // The clipper: its clipping gains, and its multiband clipper's deep-bass
    // and bass gains, left and right.
    t[i++] = {10034, L::kClipRecord, L::kClipRecord + 1};
    t[i++] = {10276, L::kClipRecord + 2, L::kClipRecord + 3};
    return t;
}

void bindBandsMeters(ParamList& list, HistorySet& h) {
    static constexpr std::array<BandsMeter, kBandsMeters> kMeters = bandsMeters();
    for (const BandsMeter& m : kMeters) {
        Param* p = list.find(m.id);
        if (auto* two = dynamic_cast<PDisplayTwo*>(p)) {
            two->setSources(&h.track(m.first), m.second >= 0 ? &h.track(m.second) : nullptr);
        } else if (auto* one = dynamic_cast<PDisplayOne*>(p)) {
            one->setEngineObject(&h.track(m.first));
        }
    }
}

}  // namespace

namespace {

// The FM transmitter page's multiplex displays: the MPX spectrum and the
// composite waveform, both on the composite display buffer.
void bindComposite(ParamList& list, AnalysisSet& a) {
    for (const int32_t id : {10251, 10321})
        if (auto* w = dynamic_cast<PWave*>(list.find(id))) w->setSources(&a.compositeDisplay(), nullptr);
}

}  // namespace

int32_t CorePhaseRotatorDisplay::readCurve(float* out, int32_t capacity) {
    // A display thread's own copy (8 KB of its stack).
    AnalysisSet::PhaseCurve curve;
    analysis_.phaseCurve(curve);
    if (out != nullptr && capacity > 0)
        std::copy_n(curve.phase, std::min<int32_t>(capacity, PhaseRotation::kBins), out);
    return curve.bins;
}

DisplayBinding::DisplayBinding(ProcessorCore& core)
    : core_(core), bs412_(core), fmHiss_(core), stages_(core) {
    if (core.rds) rds_ = std::make_unique<CoreRdsDisplay>(*core.rds);
    if (core.analysis) {
        rf_ = std::make_unique<CoreRfDisplay>(core.analysis->rfAnalyser());
        phase_ = std::make_unique<CorePhaseRotatorDisplay>(*core.analysis);
    }
}

void DisplayBinding::bind(ParamList& list) {
    const ListLock lock(list.listMutex());
    HistorySet& h = core_.history;
    using R = DisplayRecords;
    // The level pairs: the input and the output records, left and right.
    for (const int32_t id : {10300, 10301})
        if (auto* d = dynamic_cast<PDisplayTwo*>(list.find(id)))
            d->setSources(&h.track(R::kInputLeft), &h.track(R::kInputRight));
    for (const int32_t id : {10319, 10320})
        if (auto* d = dynamic_cast<PDisplayTwo*>(list.find(id)))
            d->setSources(&h.track(R::kOutputLeft), &h.track(R::kOutputRight));
    bindStageMeters(list, h);
    bindBandsMeters(list, h);
    // The waveforms: the main one on the host output's left ring with the
    // declipping activity's marks, the two others on the spectral rings.
    if (AnalysisSet* a = core_.analysis.get()) {
        if (auto* w = dynamic_cast<PWave*>(list.find(2612)))
            w->setSources(&a->ring(4), &a->ring(AnalysisSet::kDeclipActivity));
        if (auto* w = dynamic_cast<PWave*>(list.find(10327))) w->setSources(&a->ring(10), nullptr);
        if (auto* w = dynamic_cast<PWave*>(list.find(10252))) w->setSources(&a->ring(16), nullptr);
        bindComposite(list, *a);
    }
    if (rds_)
        if (auto* r = dynamic_cast<PRds*>(list.find(10260))) r->setSource(rds_.get());
    if (rf_)
        if (auto* r = dynamic_cast<PRf*>(list.find(10521))) r->setSource(rf_.get());
    if (phase_)
        if (auto* r = dynamic_cast<PPhaseRotator*>(list.find(10253))) r->setSource(phase_.get());
    if (auto* f = dynamic_cast<PFmHiss*>(list.find(10322))) {
        f->setSource(&fmHiss_);
        if (FmHiss* s = fmHiss_.stage()) s->display.wanted.store(true, std::memory_order_relaxed);
    }
    // The multiplex power limiter's three history displays.
    for (const int32_t id : {10255, 10256, 10257})
        if (auto* b = dynamic_cast<PBs412*>(list.find(id))) b->setSource(&bs412_);
    stages_.bind(list);
}

}  // namespace brevant
