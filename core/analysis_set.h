// The output analysis of a core: the phase-rotation analyser whose curve the
// displays draw, and the 24 rings of past samples that the user interface
// and the web remote read.
//
// Rings (n, factor, mode; length n x factor / 8), by slot:
//   0-5    192,000  1  plain    paired input histories, marked by the framework front
//   6-9     19,200  1  plain
//   10     192,000  4  spectral monitor channel 0
//   11-15  192,000  1  plain    monitor 1, host output 0/1, meter 0/1
//   16     192,000  4  spectral monitor channel 0
//   17, 18  19,200  1  plain    post-tilt and pre-tilt captures
//   19      48,000  1  plain    aligned with the half-overlap delay
//   20, 22 192,000  4  spectral on the second owner context
//   21, 23 192,000  1  plain    on the second owner context
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "dsp/mpx/fm_analyser.h"
#include "dsp/mpx/rf.h"
#include "dsp/path/phase_rotation.h"
#include "engine/history/old_samples.h"
#include "engine/settings/filter_settings.h"
#include "engine/stage/stage_context.h"
#include "platform/threads/command_queue.h"
#include "platform/threads/relaxed.h"
#include "platform/threads/seqlock.h"

namespace brevant {

class AnalysisSet {
public:
    static constexpr int kRings = 24;
    static constexpr int kDeclipActivity = 19;  // the declipping activity display
    static constexpr int kOwnerContext = 4;
    static constexpr int kSecondOwnerContext = 5;

    struct RingLayout {
        int32_t n;
        int32_t factor;
        int context;
    };
    static RingLayout ringLayout(int slot);
    // The rings the host's thread stores into (the input histories): it
    // also takes their longer rings, as each ring's only writer.
    static constexpr int kHostRings = 8;
    static constexpr int kHostRingSlots[kHostRings] = {0, 1, 2, 3, 4, 5, 6, 8};
    static constexpr bool hostWritten(int slot) { return (slot >= 0 && slot <= 6) || slot == 8; }

    struct Options {
        // The RF spectrum made by its first rfAnalyser call instead of
        // with the set (a host whose displays come later).
        bool rfOnDemand = false;
        // The analysers of a received multiplex (fmDisplays); without
        // them the set has none.
        bool fmDisplays = true;
        // Every history made with no reader attached and no page of its
        // ring in memory until attachReaders (a host whose displays come
        // later).
        bool unreadRings = false;
    };

    // `contexts`: the core's seven block contexts.
    AnalysisSet(const StageContext* contexts, const PhaseRotationSettings* phaseRotation)
        : AnalysisSet(contexts, phaseRotation, Options{}) {}
    AnalysisSet(const StageContext* contexts, const PhaseRotationSettings* phaseRotation, Options options);
    ~AnalysisSet();
    AnalysisSet(const AnalysisSet&) = delete;
    AnalysisSet& operator=(const AnalysisSet&) = delete;

    OldSamples& ring(int slot) { return *rings_[static_cast<size_t>(slot)]; }
    const OldSamples& ring(int slot) const { return *rings_[static_cast<size_t>(slot)]; }
    // The composite display buffer: the multiplex as the monitor output
    // carries it, at its own rate (silence while the monitor carries the
    // channels instead), which the MPX spectrum and the composite waveform
    // display read.  Plain mode; the collect thread is its only writer and
    // publishes its newest sample as the read position after every block.
    static constexpr int32_t kCompositeSamples = 192000 / 4;  // 0.25 s at 192 kHz
    OldSamples& compositeDisplay() { return *composite_; }
    const OldSamples& compositeDisplay() const { return *composite_; }
    PhaseRotation& phaseRotation() { return *phaseRotation_; }

    // The display rotator's curve: the normalised phase (-1 .. 1) of bins
    // 1 .. `bins` of a 4096-point transform, the bins up to 10 kHz.
    struct PhaseCurve {
        int32_t bins = 0;
        float phase[PhaseRotation::kBins] = {};
    };
    // Recomputes the curve from the rotator's settings when they changed and
    // publishes it.  One thread at a time, the one that writes the settings
    // (the store pass, under the list mutex), never a display thread.
    void refreshPhaseDisplay();
    // Any thread: the last published curve, and whether one was published
    // since the last take.
    void phaseCurve(PhaseCurve& out) const { out = phaseCurve_.load(); }
    bool takePhaseDisplayChanged() { return phaseChanged_.exchange(0, std::memory_order_acq_rel) != 0; }
    // The RF spectrum of the monitor output (collect thread), with FFT
    // scratch of its own.  rfAnalyser makes it when it does not exist yet
    // (allocates: never on the collect thread, which takes madeRf, null
    // until then).
    Rf& rfAnalyser();
    Rf* madeRf() const { return rfMade_.load(std::memory_order_acquire); }

    // The stand-alone program's analysers of a received multiplex: per
    // analyser its multiplex analyser, a spectrum and an audio history; per
    // input (0 main, 1 second) the raw and the tilt-corrected history.
    // The playback thread writes them.
    struct FmDisplays {
        MpxAnalyser analyser[2];
        std::unique_ptr<OldSamples> spectrum[2], audio[2], raw[2], corrected[2];
    };
    FmDisplays& fmDisplays() { return *fm_; }
    bool hasFmDisplays() const { return fm_ != nullptr; }

    // Every ring's reader count (old_samples.h): a host that reads no
    // history (no display, no web remote) detaches the one every ring
    // starts with before its first block, and the rings store no samples.
    void attachReaders();
    void detachReaders();
    // A reader's beginRead (old_samples.h) on the 24 rings and the
    // composite display buffer.
    void beginReads(int slot);

    // Collect thread, after every collected block: every ring's read
    // position from block marker m; the input pairs (slots 0-5) take the
    // input delay a and slot 19 the half-overlap delay b (seconds).
    void alignDisplays(float a, float b, int marker);

    // Pending commands of the window's handler: the web remote's button
    // presses and the window's own actions queue codes, the handler takes
    // them oldest first.  Any thread; a full queue drops the new code.
    // The code of a button id, or -1 for a button without one.
    static int32_t buttonCommand(int32_t id);
    // Queues the button's code; false for an id without one or a full queue.
    bool queueButtonCommand(int32_t id);
    bool queueCommand(int32_t code) { return commands_.push(code); }
    bool takeCommand(int32_t& code) { return commands_.take(code); }
    CommandQueue& commands() { return commands_; }

    // Shared with the user interface, the web remote and the passes.
    Relaxed<uint8_t> windowOpen{0};
    Relaxed<uint8_t> switches[4] = {1, 1, 1, 1};
    Relaxed<int32_t> positions[4] = {-1000, -1000, -1000, -1000};
    Relaxed<uint8_t> flags[8] = {};
    Relaxed<int32_t> lastValue{0};
    // User-interface settings of the configuration page.
    Relaxed<uint8_t> maximized{0};         // "Main Window Maximized"
    Relaxed<int32_t> language{0};          // "Language" (option)
    Relaxed<uint8_t> startInTray{0};       // "Startup minimized in system tray"
    Relaxed<uint8_t> tooltips{1};          // "Show tooltips"
    Relaxed<int32_t> skin{0};              // "GUI Skin"
    Relaxed<uint8_t> fullScreen{0};        // "Full screen mode"
    Relaxed<uint8_t> fullHeight{0};        // "Full height mode"
    Relaxed<uint8_t> halfHeightScopes{0};  // "Draw scopes at half height"
    Relaxed<int32_t> virtualMachine{0};    // "Running in a virtual machine"
    Relaxed<uint8_t> passwordOn{0};        // "Password protection enabled"

private:
    template <class F>
    void forEachFmHistory(F&& f) {
        if (!fm_) return;
        for (int k = 0; k < 2; ++k)
            for (auto* h : {&fm_->spectrum[k], &fm_->audio[k], &fm_->raw[k], &fm_->corrected[k]}) f(**h);
    }

    std::unique_ptr<PhaseRotation> phaseRotation_;
    std::unique_ptr<PhaseCurve> phaseBuilding_;  // the refresh's own, 8 KB
    SeqLock<PhaseCurve> phaseCurve_;
    std::atomic<uint8_t> phaseChanged_{0};
    struct RfParts {
        OwnedStageContext context{false};
        Rf rf{context.context(), nullptr};
    };
    std::mutex rfMutex_;  // rfAnalyser's callers
    std::unique_ptr<RfParts> rf_;
    std::atomic<Rf*> rfMade_{nullptr};
    std::unique_ptr<OwnedStageContext> fmContext_;
    std::unique_ptr<FmDisplays> fm_;
    std::array<std::unique_ptr<OldSamples>, kRings> rings_;
    std::unique_ptr<OldSamples> composite_;
    CommandQueue commands_;
};

}  // namespace brevant
