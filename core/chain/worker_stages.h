// What one worker owns for the chain: its own stages (the output passes'
// filters and emphases), the noise generator of the pre-amplifier step and
// the state of the block it runs.  Made off the
// audio path: worker 0's with the chain, the others when the framework
// allocates the worker.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "core/chain/chain_settings.h"
#include "core/chain/claim_tracker.h"
#include "core/chain/difference.h"
#include "core/core_random.h"
#include "dsp/clip/clip.h"
#include "dsp/clip/hard_limit.h"
#include "dsp/mpx/mpx.h"
#include "dsp/path/emphasis.h"
#include "dsp/path/output_filter.h"
#include "dsp/path/stereo.h"
#include "dsp/restoration/rari_du_deri_duda.h"
#include "engine/framework/worker_grid.h"
#include "engine/stage/aligned.h"
#include "engine/stage/fresh_pages.h"
#include "engine/stage/stage_context.h"
#include "platform/threads/affinity.h"

namespace brevant {

// Start of the pre-amplifier noise, mixed with the block number (0-32767)
// per block, so every worker count gives the same sequence.
constexpr uint32_t kChainNoiseSeed = 0x2545F491u;
// Scale of one noise value (0-32767): at most about 5e-10.
constexpr float kPreAmplifierNoise = 1.5258789e-14f;

// Options of a chain emphasis filter for one block, applied right before
// each use (the filter is set up in one group and used in a later one).
struct EmphasisOptions {
    uint8_t nrscCurve = 0;
    uint8_t customTimeConstant = 0;
    float timeConstantUs = 25.0f;
    uint8_t nonPhaseLinear = 0;
    int32_t standard = -2;  // -2: the filter's settings block's

    void applyTo(Emphasis& e) const {
        e.nrscCurve = nrscCurve;
        e.customTimeConstant = customTimeConstant;
        e.timeConstantUs = timeConstantUs;
        e.phaseCorrect = nonPhaseLinear;
        e.standardOverride = standard;
    }
};

// The state of the block a worker runs, reset in prepareWorker.
struct ChainBlockState {
    bool passing = false;       // a group timed out or the chain stops: every later step passes
    bool inputPassing = false;  // the input part's claim failed
    bool mainPassing = false;   // the main part's claim failed
    float* incoming = nullptr;
    float* outgoing = nullptr;
    float* incomingCopy = nullptr;
    bool toggle = false;        // channel order of the stage entries
    bool inputChanged = false;  // an input step has changed the block
    // The group the input part ends in, entered by the first main-part step
    // that needs it (-1: none), and the row its wait is charged to.
    int carriedGroup = -1;
    size_t carriedRow = 0;
    // Main part entry.
    bool twoOutputs = false;
    bool icnOn = false;  // the incoming copy is kept
    // The AGC's output, the interleave buffer after the incoming copy.
    float* agcOutput = nullptr;
    bool interleaved = false;  // the block went into the interleave buffer for the AGC steps
    // Output section.
    bool mainAlternate = false;  // the main output is the alternate buffer
    bool secondOutput = false;   // the second output is the second buffer
    EmphasisOptions preMain, deMain;
    // The streaming copy's: the main pre-emphasis taken out, the stream's own
    // put in for the output pass and taken out again at the end.
    EmphasisOptions streamDe, streamPre, streamDeEnd;
    bool streamEmphasisApplied = false;  // the stream's own pre-emphasis ran
    bool lowpassActive = false;
    float lowpassHz = 100000.0f;  // g
    bool declipActivity = false;  // the declipping step filled the worker's activity
    // The cut-off the block's hole filler published, for the absolute highs
    // of the same block (-1: none).
    float followHz = -1.0f;
    // The first pass's level adjustment, applied to the block at the routing.
    float levelAdjust = 1.0f;
};

struct WorkerStages {
    // The three work buffers of the worker's stages, in floats (147,456,
    // 262,144 and 262,144 bytes), cleared; the first ends in kScratchMark.
    static constexpr size_t kScratchFloats[3] = {36864, 65536, 65536};
    static constexpr float kScratchMark = 9029.0f;

    // Without `withClip` the clipper is left to be made (by the chain), and
    // without `withMultiplex` the multiplex's buffers.  `channels`: the
    // host's most channels (the band hand-over's areas).
    explicit WorkerStages(const StageSettings& settings, bool withClip = true, int channels = 8,
                          bool withMultiplex = true);

    std::array<AlignedArray<float>, 3> scratch;
    // The per-column contexts of the worker's grid row (no block buffer,
    // an FFT work buffer each), for stages that transform one channel per
    // column.  The host's channels' are made with the worker; the FFT work
    // of the columns past them (the pass clip's other parts) is reserved
    // with it and first written by makeColumns (settings thread), before any
    // part that uses it is made.  All are made at once with `withClip`.
    std::array<std::unique_ptr<OwnedStageContext>, kGridColumns> columnOwners;
    std::array<StageContext, kGridColumns> columns{};
    void makeColumns();

    FreshArray<float> spareWork;
    bool spareWorkReady = false;
    // The worker thread's placement (its row's entry 0), applied when it changes.
    PlacementSite placement;
    CoreRandom noise;
    ChainBlockState block;
    ClaimTracker claims;
    Difference difference;
    OutputFilter passLowpass;
    OutputFilter txLowpass;
    Emphasis pre;
    Emphasis de;
    // The FFT scratch of the declipping steps (4,608 floats per channel).
    AlignedArray<float> levelScratch;
    // The declipping step's activity of the block (kPlaneStride values).
    AlignedArray<float> declipActivity;
    Mpx mpx;  // carries the core's multiplex signal for the worker's block
    // The worker's clipper (job 40, the plain pass) and its three hard limiters.
    std::unique_ptr<Clip> clip;
    // The clip the worker's grid row runs for: its own or the chain's pass clip.
    Clip* runningClip = nullptr;
    std::unique_ptr<HardLimit> hardLimits[3];
    // The limiters' upsampler: two channel spectra up to 16 times a 4,096
    // block (no history buffers: it never streams), on fresh pages: channel
    // 0 resident for 4 times, channel 1 for 16 times once the multiplex is.
    std::unique_ptr<OutputFilter> limiterSideFilter;
    // The second image object (AM mono output) and the multipath one.
    std::unique_ptr<Stereo> stereo2;
    std::unique_ptr<Stereo> multipathStereo;
    // The first multiband stage's bands for the second (9 x channels areas).
    AlignedArray<float> bandHandover;
    // The spectral hole filler (job 71) and the relay between its passes.
    std::unique_ptr<RariDuDeriDuda> holeFiller;
    std::unique_ptr<PassRelay> holeRelay;
};

}  // namespace brevant
