/*
 * Builds the rings of past samples, the composite buffer, the RF analyser and the optional FM
 * histories, and keeps their readers and read positions in step. Construction fills every ring
 * slot from the layout table, so the accessors can dereference a slot without a null test. The
 * settings thread publishes the phase curve through a sequence lock plus a changed flag, and
 * display threads copy it out. Button ids become command codes that wait in a queue for the
 * window's handler.
 */
#include "core/analysis_set.h"

#include <algorithm>

namespace brevant {

// The last return also takes any slot outside 0 to 23, so callers must keep the index in range
// themselves. The context field indexes the constructor's `contexts` array, which therefore needs
// entries 4 and 5.
AnalysisSet::RingLayout AnalysisSet::ringLayout(int slot) {
    if (slot >= 0 && slot <= 5) return {192000, 1, kOwnerContext};
    if (slot >= 6 && slot <= 9) return {19200, 1, kOwnerContext};
    if (slot == 10 || slot == 16) return {192000, 4, kOwnerContext};
    if (slot >= 11 && slot <= 15) return {192000, 1, kOwnerContext};
    if (slot == 17 || slot == 18) return {19200, 1, kOwnerContext};
    if (slot == 19) return {48000, 1, kOwnerContext};
    if (slot == 20 || slot == 22) return {192000, 4, kSecondOwnerContext};
    return {192000, 1, kSecondOwnerContext};  // 21, 23
}

namespace {

// Creation (and destruction) order of the rings.
constexpr int kRingOrder[AnalysisSet::kRings] = {16, 0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                                 11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 22, 23};

}  // namespace

AnalysisSet::AnalysisSet(const StageContext* contexts, const PhaseRotationSettings* phaseRotation,
                         Options options)
    : phaseRotation_(std::make_unique<PhaseRotation>(phaseRotation)),
      phaseBuilding_(std::make_unique<PhaseCurve>()) {
    if (!options.rfOnDemand) (void)rfAnalyser();
    const bool unread = options.unreadRings;
    for (int slot : kRingOrder) {
        const RingLayout s = ringLayout(slot);
        auto& r = rings_[static_cast<size_t>(slot)];
        r = std::make_unique<OldSamples>(contexts[s.context], s.n, s.factor, unread);
        if (s.factor == 4) r->setMode(4);
    }
    // A history holds n x factor / 8 samples, hence the 8: 48,000 x 8 with factor 1 gives 48,000
    // samples.
    composite_ = std::make_unique<OldSamples>(contexts[kOwnerContext], kCompositeSamples * 8, 1, unread);
    if (options.fmDisplays) {
        // The FM histories are built on this context. It is declared before `fm_`, so member
        // destruction removes the histories first.
        fmContext_ = std::make_unique<OwnedStageContext>(false);
        const StageContext& fc = fmContext_->context();
        fm_ = std::make_unique<FmDisplays>();
        for (int k = 0; k < 2; ++k) {
            fm_->spectrum[k] = std::make_unique<OldSamples>(fc, 192000, 4, unread);
            fm_->spectrum[k]->setMode(4);
            fm_->audio[k] = std::make_unique<OldSamples>(fc, 192000, 1, unread);
            fm_->raw[k] = std::make_unique<OldSamples>(fc, 192000, 1, unread);
            fm_->corrected[k] = std::make_unique<OldSamples>(fc, 192000, 1, unread);
        }
    }
    lastValue = 0;
    refreshPhaseDisplay();
}

// The first test takes no lock. Callers that find nothing queue on the mutex and test `rf_` again,
// so only one of them builds it. The release store comes after construction, so a thread that gets
// the pointer from madeRf sees a complete analyser.
Rf& AnalysisSet::rfAnalyser() {
    if (Rf* rf = madeRf()) return *rf;
    const std::lock_guard<std::mutex> lock(rfMutex_);
    if (!rf_) {
        rf_ = std::make_unique<RfParts>();
        rfMade_.store(&rf_->rf, std::memory_order_release);
    }
    return rf_->rf;
}

void AnalysisSet::refreshPhaseDisplay() {
    PhaseRotation& r = *phaseRotation_;
    r.updateResponse();
    // The exchange consumes the rotator's change mark, so an unchanged response publishes nothing.
    if (r.response_changed.exchange(0) == 0) return;
    PhaseCurve& curve = *phaseBuilding_;
    // Bins count from 1, so `bins` itself is used as an index and must stay below kBins.
    curve.bins = std::clamp(r.display_bins, 0, PhaseRotation::kBins - 1);
    std::copy(r.phase_display, r.phase_display + PhaseRotation::kBins, curve.phase);
    phaseCurve_.store(curve);
    // Set after the curve is stored: a thread that takes the flag then reads this curve or a newer
    // one.
    phaseChanged_.store(1, std::memory_order_release);
}

AnalysisSet::~AnalysisSet() {
    phaseRotation_.reset();
    // Left to the array, the rings would go in reverse slot order; this loop keeps the creation
    // order, slot 16 first.
    for (int slot : kRingOrder) rings_[static_cast<size_t>(slot)].reset();
}

void AnalysisSet::attachReaders() {
    for (auto& ring : rings_) ring->attachReader();
    composite_->attachReader();
    forEachFmHistory([](OldSamples& h) { h.attachReader(); });
}

void AnalysisSet::detachReaders() {
    for (auto& ring : rings_) ring->detachReader();
    composite_->detachReader();
    forEachFmHistory([](OldSamples& h) { h.detachReader(); });
}

// Unlike attachReaders and detachReaders, this leaves the FM histories out.
void AnalysisSet::beginReads(int slot) {
    for (auto& ring : rings_) ring->beginRead(slot);
    composite_->beginRead(slot);
}

int32_t AnalysisSet::buttonCommand(int32_t id) {
    static constexpr struct {
        int32_t id, code;
    } kButtons[] = {
        {3190, 27},   // "Reset median calculation"
        {10499, 7},   // "Reset median calculation"
        {10439, 6},   // "Restart" (sound cards)
        {10612, 16},  // "Export language file Export.bvx"
        {10703, 22},  // "RESET ANALYSIS DATA"
        {10718, 23},  // "Log in"
        {10719, 24},  // "Log out"
    };
    for (const auto& b : kButtons)
        if (b.id == id) return b.code;
    return -1;
}

bool AnalysisSet::queueButtonCommand(int32_t id) {
    const int32_t code = buttonCommand(id);
    // The sign test comes first, so an id without a code never reaches the queue.
    return code >= 0 && commands_.push(code);
}

// Each of the 24 slots is aligned once, and a slot with a delay gets it before its read position.
// The second argument of setReadPosition is false for the slots the host's thread writes, 0 to 6
// and 8.
void AnalysisSet::alignDisplays(float a, float b, int marker) {
    auto align = [&](int slot) { ring(slot).setReadPosition(marker, !hostWritten(slot)); };
    for (int pair = 0; pair < 3; ++pair) {
        ring(2 * pair).setDelay(a);
        ring(2 * pair + 1).setDelay(a);
        align(2 * pair);
        align(2 * pair + 1);
    }
    for (int slot : {8, 9, 6, 7, 18, 17}) align(slot);
    ring(19).setDelay(b);
    align(19);
    for (int slot : {10, 11, 12, 13, 14, 15, 16, 20, 21, 22, 23}) align(slot);
}

}  // namespace brevant
