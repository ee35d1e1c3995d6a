// The chain's objects: the factory, the settings pointers, the step gates,
// the grid jobs and the table from an object to the runner of its steps.
// Construction and workerAllocated run on the settings thread; gateOn,
// pointSettings and the grid jobs on the workers (and their grid columns),
// each for its own block.
#include <algorithm>
#include <array>
#include <new>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "core/chain/final_clipper.h"
#include "core/chain/processing_chain.h"
#include "dsp/clip/bass_protection.h"
#include "dsp/clip/clip.h"
#include "dsp/dynamics/agc_bass.h"
#include "dsp/dynamics/agc_multiband.h"
#include "dsp/dynamics/bs412.h"
#include "dsp/dynamics/compressor.h"
#include "dsp/dynamics/compressor2.h"
#include "dsp/dynamics/deesser.h"
#include "dsp/dynamics/singleband.h"
#include "dsp/multiband/multiband2.h"
#include "dsp/multiband/multiband3.h"
#include "dsp/path/bass_boost.h"
#include "dsp/path/channel_delay.h"
#include "dsp/path/emphasis.h"
#include "dsp/path/equalizer.h"
#include "dsp/path/output_filter.h"
#include "dsp/path/output_filter_iir.h"
#include "dsp/path/phase_equalizer.h"
#include "dsp/path/phase_rotation.h"
#include "dsp/path/phase_rotation_iir.h"
#include "dsp/path/stereo.h"
#include "dsp/path/stereo_boost.h"
#include "dsp/path/stereo_delay.h"
#include "dsp/path/vezo_ruva.h"
#include "dsp/restoration/declip.h"
#include "dsp/restoration/declipper_wrapper.h"
#include "dsp/restoration/delossifier.h"
#include "dsp/restoration/fm_hiss.h"
#include "dsp/restoration/pnr.h"
#include "dsp/restoration/rari_du_deri_duda.h"
#include "platform/log/assert_log.h"

namespace brevant {

namespace {

using O = ChainObject;

// The grid job codes of the three-band stages: a base per stage plus the
// stage's job (Multiband3::kSplitJob, kGainJob).
constexpr int kRavodudUrudezorJobs = 20;
// The three bases must stay multiples of ten and in rising order. runGridJob picks the stage by
// comparing a code with the next base, and takes the job as the code's remainder by ten. With 20,
// 30 and 60, codes 30 to 59 belong to Multiband3, so a new base placed between them would need its
// own branch there.
constexpr int kMultiband3Jobs = 30;
constexpr int kMultiband5Jobs = 60;

// Makes the objects whose constructors need only a settings block; makeRow first handles those
// that also depend on the chain's shape or on the host's channels. The addresses passed on point
// into s, so s has to outlive the objects; pointSettings can later move the pointer of the types
// it lists. The concrete class chosen for an object must agree with the one pointSettings and the
// objectAs calls cast it to.
std::unique_ptr<Audio> makeObject(ChainObject n, StageSettings& s) {
    switch (n) {
        case O::DeemphasisAnalysis:
            return std::make_unique<Emphasis>(false, &s.emphasis3);
        case O::NoiseRemover:
            return std::make_unique<Pnr>(&s.noiseRemover, false);
        case O::Declip:
            return std::make_unique<Declip>(&s.declip);
        case O::DeclipWrapper:
        case O::DequantizerWrapper:
            return std::make_unique<DeclipperWrapper>();
        case O::Dequantizer:
            return std::make_unique<Declip>(&s.dequantizer);
        case O::Delossifier:
            return std::make_unique<DeLossifier>(&s.delossifier);
        case O::FmHiss:
            return std::make_unique<FmHiss>(&s.fmHiss);
        // The two high-passes read one settings block but are separate instances, so neither runs
        // on the other's filter state.
        case O::IirHighpass:
        case O::TrueBassHighpass:
            return std::make_unique<OutputFilterIIR>(&s.iirFilter);
        case O::LowpassBefore:
        case O::Lowpass:
        case O::PostFilterEarly:
        case O::PostFilterLate:
            // Each chain filter keeps its own record, written before each run.
            return std::make_unique<OutputFilter>(0, 0, 0, false);
        // Unlike the chain filters above, this one reads a shared settings block. The constructor
        // takes no settings pointer, so it is set on the finished object before it is returned.
        case O::OutputFilter2: {
            auto f = std::make_unique<OutputFilter>(0, 0, 0, false);
            f->settings = &s.outputFilter2;
            return f;
        }
        case O::StereoDelay:
            return std::make_unique<StereoDelay>(&s.stereoDelay);
        case O::ChannelDelay:
            return std::make_unique<ChannelDelay>(&s.channelDelay);
        case O::InputAgc:
            return std::make_unique<AgcMultiband>(&s.inputAgc);
        case O::BassAgc:
            return std::make_unique<AgcBass>(&s.bassAgc);
        case O::CompressorB:
            return std::make_unique<Compressor>(&s.compressorB);
        case O::CompressorB2:
            return std::make_unique<Compressor2>(&s.compressorB2);
        case O::Equalizer:
            return std::make_unique<Equalizer>(&s.equalizer);
        case O::CompressorA:
            return std::make_unique<Compressor>(&s.compressorA);
        case O::CompressorA2:
            return std::make_unique<Compressor2>(&s.compressorA2);
        // Three instances of the same pre-emphasis: each sits at its own place in the chain and so
        // must keep its own state between blocks.
        case O::PreEmphasis:
        case O::StreamPreEmphasis:
        case O::Bs412PreEmphasis:
            return std::make_unique<Emphasis>(true, &s.emphasis1);
        case O::DeEmphasis:
        case O::StreamDeEmphasisEnd:
            // The two that can take out the main pre-emphasis with its phase.
            return std::make_unique<Emphasis>(false, &s.emphasis2, Emphasis::Phase::Table);
        case O::DeesserDeEmphasis:
        case O::StreamDeEmphasis:
        case O::Bs412DeEmphasis:
            return std::make_unique<Emphasis>(false, &s.emphasis2);
        case O::FinalAgc:
            return std::make_unique<SinglebandFinalAgc>(&s.finalAgc);
        case O::Singleband:
            return std::make_unique<Singleband>(&s.singleband);
        case O::BassProtection:
            return std::make_unique<ImprovedLoudnessDistortionProtection>(&s.bassProtection);
        case O::AgcDeesser:
            return std::make_unique<AgcDeesser>(&s.agcDeesser);
        case O::SmartDeesser:
            return std::make_unique<SmartDeesser>(&s.smartDeesser);
        case O::FinalClipper:
            return std::make_unique<FinalClipper>(&s.finalLimiter);
        case O::Bs412:
            return std::make_unique<BS412>(&s.bs412);
        case O::NoiseGate:
            return std::make_unique<Multiband2Gate7>(&s.noiseGate);
        case O::HighsGate:
            return std::make_unique<Multiband2Gate7>(&s.highsGate);
        case O::Multiband10:
            return std::make_unique<Multiband2Compressor10>(&s.multiband10);
        case O::BassBoost:
            return std::make_unique<BassBoost>(&s.bassBoost);
        case O::RavodudUrudezor:
            return std::make_unique<Multiband3>(true, &s.ravodudUrudezor, kRavodudUrudezorJobs);
        case O::Multiband3:
            return std::make_unique<Multiband3>(false, &s.multiband3, kMultiband3Jobs);
        case O::Multiband5:
            return std::make_unique<Multiband3>(false, &s.multiband5, kMultiband5Jobs);
        case O::StereoBoost:
            return std::make_unique<StereoBoostWrapper>(&s.stereoBoost);
        case O::Stereo:
            return std::make_unique<Stereo>(&s.stereo);
        case O::Stereo2:
            return std::make_unique<Stereo>(&s.stereo2);
        case O::NoiseClip:
        case O::IncomingClip: {
            // No display reads the chain clips' pre-clip records.
            auto clip = std::make_unique<Clip>(&s.clip, Clip::kChainJob);
            clip->detachPreclipReaders();
            return clip;
        }
        // An object without a case ends as a null pointer, which makeObjects turns into an
        // exception and ensureStages into a log entry.
        default:
            return nullptr;
    }
}

// A stage's settings pointer to `block`, of the pointer's own type.
template <class Stage>
void point(Audio& a, const void* block) {
    // The cast is unchecked. Stage must be the class the factory really made for this object,
    // otherwise the write below lands in a foreign layout.
    auto& stage = static_cast<Stage&>(a);
    // Taking the target type from the member spares each call from naming the settings type, but
    // the void pointer carries none: the block has to be of exactly that type.
    stage.settings = static_cast<decltype(stage.settings)>(block);
}

}  // namespace

// Makes one object of the table without storing it; the caller publishes and owns it. A null
// result covers a forced failure, a failed allocation and an object that has no case. Exceptions
// other than std::bad_alloc pass through to the caller.
std::unique_ptr<Audio> ProcessingChain::makeRow(const ChainObjectRow& o) {
    StageSettings& s = *env_.settings;
    // An object chosen to fail takes the same way out as one that ran out of memory, so the
    // callers' handling is exercised unchanged.
    if (o.object == failObject_) return nullptr;
    try {
        if (o.object == O::AbsoluteHighs) {
            // The history belongs to the chain, and the stage gets only a raw pointer to it, so
            // the history must outlive the stage. If the stage's own allocation then fails, the
            // history stays and the next attempt uses it again.
            if (!absoluteHistory_) absoluteHistory_ = std::make_unique<HighsHistory>();
            return std::make_unique<RariDuDeriDuda>(&s.absoluteHighs, RariDuDeriDuda::kAbsoluteHighsJob,
                                                    absoluteHistory_.get());
        }
        // With an on-demand shape the limiter is told false here; ensureStages calls makeHistory
        // on it once the history bit is asked for.
        if (o.object == O::Bs412) return std::make_unique<BS412>(&s.bs412, !shape_.onDemand);
        // The band compressors' channel areas and the convolutions' channel
        // stores: the host's channels only.
        const int channels = std::clamp(env_.hostChannels, 2, Multiband3::kChannels);
        // The channel count is held between 2 and Multiband3::kChannels: a host with one channel
        // still gets areas for two. In an on-demand shape the band sets come later, through
        // makeFirstKind and makeBands in ensureStages.
        if (o.object == O::Multiband3)
            return std::make_unique<Multiband3>(false, &s.multiband3, kMultiband3Jobs, shape_.onDemand,
                                                channels, shape_.onDemand);
        if (o.object == O::Multiband5)
            return std::make_unique<Multiband3>(false, &s.multiband5, kMultiband5Jobs, shape_.onDemand,
                                                channels, shape_.onDemand);
        // The on-demand argument is a fixed false, because ensureStages completes bands only for
        // Multiband3 and Multiband5. This stage has to be whole when it is made.
        if (o.object == O::RavodudUrudezor)
            return std::make_unique<Multiband3>(true, &s.ravodudUrudezor, kRavodudUrudezorJobs, false,
                                                channels);
        if (o.object == O::CompressorA2) return std::make_unique<Compressor2>(&s.compressorA2, channels);
        if (o.object == O::PhaseRotationIir) {
            // The rotation its design follows, made with it.
            if (!iirRotation_) iirRotation_ = std::make_unique<PhaseRotation>(&s.phaseRotation);
            return std::make_unique<PhaseRotationIIR>(&s.phaseRotationIir, channels);
        }
        if (o.object == O::PhaseEqualizer)
            return std::make_unique<PhaseEqualizer>(&s.phaseEqualizer, channels);
        // Two rotations come from this one row, the returned object and lateRotation_, which stays
        // with the chain. The late one is made first: if its allocation fails, the row fails too,
        // so the object never exists without it.
        if (o.object == O::PhaseRotation) {
            // The late rotation's step runs once this object is made.
            if (!lateRotation_)
                lateRotation_ = std::make_unique<PhaseRotation>(
                    &s.phaseRotation, true, std::clamp(env_.hostChannels, 2, ImpulseFIR::kChannels));
            return std::make_unique<PhaseRotation>(&s.phaseRotation, true, channels);
        }
        if (o.object == O::CompressorB2) return std::make_unique<Compressor2>(&s.compressorB2, channels);
        if (o.object == O::TrueBass) return std::make_unique<VezoRuva>(&s.trueBass, channels);
        return makeObject(o.object, s);
    } catch (const std::bad_alloc&) {
        // Running out of memory becomes a plain null, which lets each caller choose: construction
        // gives up, while a running chain carries on without the stage.
        return nullptr;
    }
}

// Builds what the chain must have from the start. The first object that cannot be made ends the
// construction with an exception naming its number and class, in contrast to ensureStages, which
// logs and goes on.
void ProcessingChain::makeObjects() {
    for (const ChainObjectRow& o : chainObjects()) {
        // A row is passed over when it stands for no object, when this chain's shape leaves the
        // object out, or when the shape is on-demand and ensureStages will make it on request.
        if (!o.exists || !present(o.object) ||
            (shape_.onDemand && (kOnDemandObjects & objectBit(o.object)) != 0))
            continue;
        std::unique_ptr<Audio> made = makeRow(o);
        if (!made)
            throw std::runtime_error("ProcessingChain: stage " + std::to_string(objectNumber(o.object)) +
                                     " (" + o.stageClass + ") not created");
        // The release store comes after the object is complete, so a thread that loads the pointer
        // with acquire sees it fully constructed. Moving the unique_ptr afterwards hands over
        // ownership without moving the object, so the published address stays valid.
        live_[objectIndex(o.object)].store(made.get(), std::memory_order_release);
        objects_[objectIndex(o.object)] = std::move(made);
    }
}

// Adds the requested parts to a chain that may already be running. It takes nothing away, and what
// is already there is skipped by its flag or pointer or, for the BS412 history and the bands,
// asked for again from its owner. The order matters: the stages come before the band sets that
// live inside them.
void ProcessingChain::ensureStages(ObjectSet objects) {
    // Bits of objects built at construction and bits this shape leaves out are dropped here, so a
    // caller may pass its whole wish list. If nothing is left, the function returns without
    // touching the lock.
    objects &= kOnDemandObjects & ~shape_.absent;
    if (objects == 0) return;
    // Flags and pointers are tested under the lock, so two threads asking for the same part cannot
    // both build it.
    std::lock_guard<std::mutex> lock(ensureMutex_);
    if ((objects & kHoleFillersBit) != 0 && !holeFillersOn_) {
        for (auto& w : workers_)
            if (w) makeHoleFiller(*w);
        // Set only after the loop over the workers: if an exception cuts the loop short, the flag
        // is still false and the next request goes over all the workers again.
        holeFillersOn_ = true;
    }
    if ((objects & kWorkerClipsBit) != 0 && !workerClipsOn_) {
        for (auto& w : workers_)
            if (w) makeWorkerClip(*w);
        workerClipsOn_ = true;
    }
    if ((objects & kPassClipPartsBit) != 0 && !passClipAllParts_) {
        // Made before any block can run the AM stereo pair or the
        // alternate output; the running clip takes them in at a block's start.
        passClipAllParts_ = true;
        for (auto& w : workers_)
            if (w) w->makeColumns();
        // Without a clip yet, only the flag is kept. The clip itself is made further down, after
        // both the parts and the pair flags are settled, so one request for all of them builds it
        // once.
        if (passClip_) passClip_->makeParts(passClip_->partCount);
    }
    if ((objects & kPassClipPairBit) != 0 && !passClipPair_) {
        // Made before any block can run the composite clip; the running
        // clip takes them in at a block's start.
        passClipPair_ = true;
        if (passClip_) passClip_->makePair();
    }
    // The clip pointer serves as its own flag. Once made, the clip is never replaced here, so the
    // address published below stays good.
    if ((objects & kPassClipBit) != 0 && !passClip_) {
        passClip_ = makeClipWithParts();
        preclipClip_.store(passClip_.get(), std::memory_order_release);
    }
    // No flag guards this part: every request with this bit calls makeHistory and makeRings again,
    // so both have to accept repeated calls.
    if ((objects & kBs412HistoryBit) != 0 && object(O::Bs412) != nullptr) {
        // Without it the limiter runs as it does with it; only its history stays empty.
        BS412& limiter = objectAs<BS412>(O::Bs412);
        const bool made = limiter.makeHistory();
        assertLog(made, "ProcessingChain: the BS412 history not created");
        // A multiplex rate reaches the limiter only while it is on.
        limiter.makeRings();
    }
    for (const ChainObjectRow& o : chainObjects()) {
        // An object already owned is left alone, because replacing it would free a stage that a
        // worker may be running and would lose its state.
        if (!o.exists || (objects & objectBit(o.object)) == 0 || objects_[objectIndex(o.object)]) continue;
        std::unique_ptr<Audio> made = makeRow(o);
        // One that cannot be made stays missing: its steps pass the block.
        assertLog(made != nullptr, "ProcessingChain: a stage built on demand not created");
        // Nothing is stored for a failed object, so a later request with the same bit tries again.
        if (!made) continue;
        live_[objectIndex(o.object)].store(made.get(), std::memory_order_release);
        objects_[objectIndex(o.object)] = std::move(made);
    }
    // The stage first (above), then the band set its mode 1 runs.
    for (const auto& [bit, stage] : {std::pair{kMultiband3FirstKindBit, O::Multiband3},
                                     std::pair{kMultiband5FirstKindBit, O::Multiband5}}) {
        // The stage can be missing although its bit was asked for, if it failed just above. Its
        // bands have nowhere to go then, and the pair is skipped.
        if ((objects & bit) == 0 || object(stage) == nullptr) continue;
        const bool made = objectAs<Multiband3>(stage).makeFirstKind();
        assertLog(made, "ProcessingChain: a multiband stage's Compressor bands not created");
    }
    // Their Compressor2 bands up to the highest band asked for.
    for (const auto& [first, stage] :
         {std::pair{kMultiband3BandsFirst, O::Multiband3}, std::pair{kMultiband5BandsFirst, O::Multiband5}}) {
        // The band bits of a stage are consecutive, and only the highest one asked for counts.
        // makeBands takes a count and not a set, so the bands below it are made as well. A count
        // of zero means no band was requested.
        const int count = objects.countUpTo(first, first + kMultibandBandBits - 1);
        if (count == 0 || object(stage) == nullptr) continue;
        const bool made = objectAs<Multiband3>(stage).makeBands(count);
        assertLog(made, "ProcessingChain: a multiband stage's Compressor2 bands not created");
    }
}

// Points one object at the settings of the block about to run. It quietly does nothing for a
// number outside the table, for an object not built and for a row without a block, so a step may
// call it without checking first.
void ProcessingChain::pointSettings(ChainObject n, const StageSettings& s) {
    const int number = objectNumber(n);
    // Object numbers start at 1 while the rows start at 0, so object 5 reads row 4. The table has
    // to stay in number order. The lower bound also keeps the subtraction below from going under
    // zero.
    if (number < 1 || number > kChainObjects || object(n) == nullptr) return;
    const ChainObjectRow& o = chainObjects()[static_cast<size_t>(number - 1)];
    if (o.block == nullptr) return;  // a filter with its own record
    Audio& a = *object(n);
    const void* block = o.block(s);
    // The switch restores the type that the void pointer lost, so every case has to name the class
    // makeRow or makeObject creates for that object. A new stage that should follow the block's
    // settings needs a case here as well as its table row.
    switch (n) {
        case O::DeemphasisAnalysis:
        case O::PreEmphasis:
        case O::StreamPreEmphasis:
        case O::Bs412PreEmphasis:
        case O::DeEmphasis:
        case O::StreamDeEmphasisEnd:
        case O::DeesserDeEmphasis:
        case O::StreamDeEmphasis:
        case O::Bs412DeEmphasis:
            point<Emphasis>(a, block);
            break;
        case O::IirHighpass:
        case O::TrueBassHighpass:
            point<OutputFilterIIR>(a, block);
            break;
        case O::PhaseRotationIir:
            point<PhaseRotationIIR>(a, block);
            break;
        // Only the chain's own PhaseRotation object moves here; lateRotation_ and iirRotation_ are
        // separate instances that this call does not touch.
        case O::PhaseRotation:
            point<PhaseRotation>(a, block);
            break;
        case O::StereoDelay:
            point<StereoDelay>(a, block);
            break;
        case O::Stereo:
        case O::Stereo2:
            point<Stereo>(a, block);
            break;
        case O::TrueBass:
            point<VezoRuva>(a, block);
            break;
        case O::ChannelDelay:
            point<ChannelDelay>(a, block);
            break;
        case O::PhaseEqualizer:
            point<PhaseEqualizer>(a, block);
            break;
        case O::Delossifier:
            point<DeLossifier>(a, block);
            break;
        case O::FmHiss:
            point<FmHiss>(a, block);
            break;
        case O::Equalizer:
            point<Equalizer>(a, block);
            break;
        case O::FinalClipper:
            point<FinalClipper>(a, block);
            break;
        // Objects not listed keep the pointer they have.
        default:
            break;
    }
}

// Runs one share of a stage's work that was spread over the grid. The code names the stage and the
// job, the column the share, and the row the worker whose own parts are meant. False says that
// nothing was run, because the code is unknown or that worker lacks the part.
bool ProcessingChain::runGridJob(int code, int row, int column) {
    switch (code) {
        // Both declippers are of one class, so the code alone tells which instance is meant. The
        // row plays no part for stages the whole chain shares.
        case Declip::kDeclipJob:
            objectAs<Declip>(O::Declip).processChannel(column);
            return true;
        case Declip::kDequantizeJob:
            objectAs<Declip>(O::Dequantizer).processChannel(column);
            return true;
        case Clip::kWorkerJob:
            // The row is checked before it indexes workers_, and the pointer only after that.
            // Swapping the tests could read past the list of workers.
            if (!hasWorkerStages(row) || !workers_[static_cast<size_t>(row)]->runningClip) return false;
            workers_[static_cast<size_t>(row)]->runningClip->processChannel(column);
            return true;
        case Clip::kChainChannelJob:
            objectAs<Clip>(O::IncomingClip).processChainChannel(column);
            return true;
        // This job works on the same running clip as the worker job above, but on its two-channel
        // part, where the column is a command and not a channel.
        case Clip2Ch::kJob:
            if (!hasWorkerStages(row) || !workers_[static_cast<size_t>(row)]->runningClip) return false;
            workers_[static_cast<size_t>(row)]->runningClip->twoChannel.runCommand(column);
            return true;
        case kRavodudUrudezorJobs + Multiband3::kSplitJob:
        case kMultiband3Jobs + Multiband3::kSplitJob:
        case kMultiband5Jobs + Multiband3::kSplitJob:
        case kRavodudUrudezorJobs + Multiband3::kGainJob:
        case kMultiband3Jobs + Multiband3::kGainJob:
        case kMultiband5Jobs + Multiband3::kGainJob: {
            // The stage follows from the range of the code: below 30 it is RavodudUrudezor, below
            // 60 Multiband3, otherwise Multiband5. The case labels have already ruled out every
            // other code.
            const ChainObject object = code < kMultiband3Jobs   ? O::RavodudUrudezor
                                       : code < kMultiband5Jobs ? O::Multiband3
                                                                : O::Multiband5;
            auto& mb = objectAs<Multiband3>(object);
            // The remainder by ten strips the base, so 30 + kSplitJob and 60 + kSplitJob both come
            // out as kSplitJob. That holds only while the job numbers stay below ten. What is not
            // a split here is a gain job.
            if (code % 10 == Multiband3::kSplitJob)
                mb.processChannel(column);
            else
                mb.runBandCompressors(column);
            return true;
        }
        case RariDuDeriDuda::kAbsoluteHighsJob:
            objectAs<RariDuDeriDuda>(O::AbsoluteHighs).processChannel(column);
            return true;
        case RariDuDeriDuda::kHoleFillerJob:
            if (!hasWorkerStages(row) || !workers_[static_cast<size_t>(row)]->holeFiller) return false;
            workers_[static_cast<size_t>(row)]->holeFiller->processChannel(column);
            return true;
        default:
            return false;
    }
}

// Decides whether a step runs for this block. Cases that return settle the question alone; cases
// that break have only passed an extra condition and must still pass the step's own gate at the
// end. It changes nothing, but it reads the worker's block state, so the low-pass and icnOn fields
// must be set for the block beforehand.
bool ProcessingChain::gateOn(const ChainStep& s, const WorkerBlock& b) const {
    const BlockSettings bs = settingsFor(b);
    const ChainSettings& c = bs.chain;
    const ChainBlockState& st = workers_[static_cast<size_t>(b.worker)]->block;
    // A cutoff of 100000 or more counts as no filter: 15000 lets the low-pass run, 100000 does
    // not.
    const bool filterOn = st.lowpassActive && st.lowpassHz < 100000.0f;
    const bool postFilter = filterOn && c.postFilterHighpassOn && c.postFilterOn;
    // The early and the late post-filter test opposite values of this flag, so at most one of them
    // runs in a block. Early needs the singleband on and the bass protection off; any other
    // combination moves the filter to the late place.
    const bool postFilterEarly = c.singlebandOn && !c.bassProtectionOn;
    switch (s.object) {
        case O::TrueBass:
            // The fifth character of the step's code is a digit naming its place: '2' minus '0'
            // gives 2, which must equal the chosen place. Codes of these steps therefore need at
            // least five characters.
            return c.bassHighsEffectsOn && s.code[4] - '0' == c.trueBassPlace;
        case O::IncomingClip:
            return st.icnOn;
        case O::LowpassBefore:
            return c.lowpassBeforeProcessing && !bs.stages.outputFilter.lowpassDifference;
        case O::Lowpass:
            return filterOn;
        case O::PostFilterEarly:
            return postFilter && postFilterEarly;
        case O::PostFilterLate:
            return postFilter && !postFilterEarly;
        case O::DeclipWrapper:
            if (!bs.stages.declip.enabled) return false;
            break;
        // The two noise reduction steps drive one object, so a block must not run both. With
        // noiseReductionLate at 0 the step PN2 is refused and the other goes on to its gate; with
        // any other value it is the reverse.
        case O::NoiseRemover:
            // PN before the declipper, PN2 after the dequantizer.
            if ((std::string_view(s.code) == "PN2") != (c.noiseReductionLate != 0)) return false;
            break;
        case O::Delossifier:
            if (!bs.stages.delossifier.preRingingKiller) return false;
            break;
        case O::FinalAgc:
            // This test and the one for Singleband are opposites, so the two steps, which share a
            // runner, exclude each other.
            if (!c.singlebandRmsMode) return false;
            break;
        case O::Singleband:
            if (c.singlebandRmsMode) return false;
            break;
        // Written as a negated "less than", the limit test also refuses a limit that is not a
        // number, since every comparison with one is false.
        case O::AgcDeesser:
        case O::SmartDeesser:
            // A limit of 199999 or more turns the de-esser off.
            if (!c.advancedClipperOn || !(bs.stages.agcDeesser.limit < 199999.0f)) return false;
            // Both sides are reduced to true or false before they are compared. With FM
            // pre-emphasis on only SmartDeesser passes, with it off only AgcDeesser.
            if ((s.object == O::SmartDeesser) != (c.fmPreemphasisOn != 0)) return false;
            break;
        case O::FinalClipper:
            return bs.stages.finalLimiter.enabled;
        case O::None:
            // Steps without a chain object share this case and are told apart by perWorker. Only
            // the treble restoring one has a second condition.
            if (s.perWorker == PerWorker::TrebleRestore && !bs.stages.holeFiller.enabled) return false;
            break;
        // The position is clamped before it is compared, so an out-of-range choice still selects a
        // step: 5 acts as 2, and -1 as 0.
        case O::AbsoluteHighs:
            // The step the "Before multibands" choice names.
            return c.bassHighsEffectsOn && bs.stages.absoluteHighs.enabled &&
                   std::clamp(bs.stages.absoluteHighs.position, 0, 2) == s.code[4] - '0';
        case O::Stereo:
        case O::Stereo2:
        case O::StereoDelay:
        case O::ChannelDelay:
        case O::NoiseGate:
        case O::StereoBoost:
        case O::Multiband10:
        case O::BassBoost:
            // The stereo delay, the channel delay and the stereo band stages need two channels.
            if (b.channels < 2) return false;
            break;
        default:
            break;
    }
    // The gate is a pointer to a member of ChainSettings, applied to this block's copy. A step
    // without one is off, so a step meant to run with no switch has to be decided by a returning
    // case above.
    return s.gate != nullptr && c.*s.gate != 0;
}

// Maps an object to the member function that runs its step. The table is computed at compile time
// and shared by all chains. Null is a regular answer for objects without a runner, and the caller
// has to test for it.
ProcessingChain::StageRunner ProcessingChain::stageRunner(ChainObject o) {
    // Objects without a runner of their own are run by another's step
    // (the declippers by their wrappers, the emphasis filters by the work
    // that sets them up, the highs gate by ZVEV) or not at all yet.
    static constexpr auto kRunners = [] {
        using PC = ProcessingChain;
        // The empty braces set every entry to null, so an object not listed below has no runner.
        // The extra entry makes room for O::None, whose steps go to runWorkerStage.
        std::array<StageRunner, kChainObjects + 1> t{};
        // Because the table is a constant expression, an object index outside the array would stop
        // the build. A second entry for the same object would silently replace the first.
        const auto set = [&t](ChainObject object, StageRunner run) { t[objectIndex(object)] = run; };
        // run_restoration.cpp
        set(O::None, &PC::runWorkerStage);
        set(O::NoiseRemover, &PC::runNoiseRemover);
        set(O::DeclipWrapper, &PC::runDeclip);
        set(O::DequantizerWrapper, &PC::runDequantizer);
        set(O::Delossifier, &PC::runDelossifier);
        set(O::FmHiss, &PC::runFmHiss);
        set(O::NoiseGate, &PC::runNoiseGate);
        set(O::AbsoluteHighs, &PC::runAbsoluteHighs);
        // run_dynamics.cpp
        set(O::InputAgc, &PC::runInputAgc);
        set(O::BassAgc, &PC::runBassAgc);
        set(O::CompressorB, &PC::runCompressor);
        set(O::CompressorA, &PC::runCompressor);
        set(O::CompressorB2, &PC::runCompressor2);
        set(O::CompressorA2, &PC::runCompressor2);
        set(O::Multiband10, &PC::runMultiband10);
        set(O::RavodudUrudezor, &PC::runMultiband3);
        set(O::Multiband3, &PC::runMultiband3);
        set(O::Multiband5, &PC::runMultiband3);
        set(O::FinalAgc, &PC::runSingleband);
        set(O::Singleband, &PC::runSingleband);
        set(O::AgcDeesser, &PC::runDeesser);
        set(O::SmartDeesser, &PC::runDeesser);
        set(O::BassProtection, &PC::runBassProtection);
        // run_path.cpp
        set(O::DeemphasisAnalysis, &PC::runDeemphasisAnalysis);
        set(O::IirHighpass, &PC::runIirHighpass);
        set(O::PhaseRotationIir, &PC::runPhaseRotationIir);
        set(O::PhaseRotation, &PC::runPhaseRotation);
        set(O::LowpassBefore, &PC::runLowpassBefore);
        set(O::Lowpass, &PC::runLowpass);
        set(O::PostFilterEarly, &PC::runPostFilter);
        set(O::PostFilterLate, &PC::runPostFilter);
        set(O::Stereo, &PC::runStereo);
        set(O::Stereo2, &PC::runStereo);
        set(O::StereoBoost, &PC::runStereoBoost);
        set(O::StereoDelay, &PC::runStereoDelay);
        set(O::ChannelDelay, &PC::runChannelDelay);
        set(O::PhaseEqualizer, &PC::runPhaseEqualizer);
        set(O::Equalizer, &PC::runEqualizer);
        set(O::BassBoost, &PC::runBassBoost);
        // run_clip.cpp
        set(O::TrueBass, &PC::runVezoRuva);
        set(O::IncomingClip, &PC::runIncomingClip);
        set(O::FinalClipper, &PC::runFinalClipper);
        // run_multiplex.cpp
        set(O::Bs412, &PC::runBs412);
        return t;
    }();
    const size_t i = objectIndex(o);
    // A value outside the enumeration's range gets null instead of a read past the table.
    return i < kRunners.size() ? kRunners[i] : nullptr;
}
}  // namespace brevant
