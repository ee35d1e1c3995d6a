// The clipper stage: one-channel parts (eight, two for the chain clips) and a
// two-channel part over one settings block.  The chain clips (job code -1)
// hold processed audio below a reference copy frame by frame; the worker
// clip (job code 40) runs the per-channel clipping.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>

#include "dsp/clip/clip_pair.h"
#include "dsp/clip/clip_part.h"
#include "engine/stage/audio.h"
#include "engine/stage/fresh_pages.h"

namespace brevant {

struct BlockDesc;
struct ClipSettings;
class Mpx;

// The worker's grid row as the clip driver sees it; the chain implements it.
class ClipColumns {
public:
    virtual ~ClipColumns() = default;
    // Runs job `code` on columns 0 .. columns-1 (column 0 on the caller) and
    // waits for them; with multicore off every column runs on the caller.
    virtual void dispatch(int code, int columns, bool multicore) = 0;
    // The column's job crashed (it did not finish this block's work).
    virtual bool crashed(int column) const = 0;
};

class Clip : public Audio {
public:
    static constexpr int kParts = 8;
    static constexpr int kChainJob = -1;
    static constexpr int kWorkerJob = 40;
    static constexpr int kChainChannelJob = 42;

    // The chain's frame limit (kChainJob) runs on parts 0 and 1 only; the
    // other clips have a part per channel.
    static int partsFor(int jobCode) { return jobCode == kChainJob ? 2 : kParts; }

    // `parts` above 0: room for that many channel parts (2 .. 8) instead of
    // the job's own count.  `withPair` 0: the clip never runs the two-channel
    // pair (no composite), which then holds none of its buffers; -1: the
    // job's own choice (all but the chain's clips hold them; makePair makes
    // them later).  `made` above
    // 0: only that many parts (2 .. parts) are made now, the rest when
    // makeParts asks.
    Clip(const ClipSettings* settings, int jobCode, int parts = 0, int withPair = -1, int made = 0);
    ~Clip() override = default;
    Clip(const Clip&) = delete;
    Clip& operator=(const Clip&) = delete;
    // Options and statistics back to their start values; the parts, the
    // window and the band curve stay.
    void reset() override;
    // Block length 2^n for the Clip and every ready part.
    void setFftOrder(int n);
    // The 256-point square-root window into every part, built once.
    void prepareWindows();

    // Frame limiter of the chain: both channels of `target` (kPlaneStride
    // apart) held below `reference`, which stays as it is.  Blocks of 2^10
    // to 2^12 samples only; others pass unchanged.  `contexts` holds one
    // binding per part.  With `columns` (and contexts 0 and 1 of their own
    // transform work) channel c runs on part c, grid column c (job 42), its
    // scratch at float kPlaneStride c; without, both run on part 0.
    void process(const StageContext* contexts, const void* slots, const BlockDesc& desc, float* scratch,
                 float* target, const float* reference, bool singlePass, float blockFactor, float frameFactor,
                 ClipColumns* columns = nullptr);
    // Job 42: channel c of the call's frame limit.
    void processChainChannel(int c);

    // The difference of `left` and `right` (N values each, in place) held
    // below a limit that falls as their sum rises, at 4x the rate: T0 holds
    // the clip level, T2 the mask weight, one value per sample.  `originals`
    // receives the unchanged channels (two areas of N floats, `stride` apart);
    // parts partsFrom and partsFrom + 1 must be attached to the block.
    void limitStereoDifference(float* scratch, float* left, float* right, float* originals, int stride,
                               const float* T0, const float* T2);

    // Block entry of the worker clip at "FC" (finalClipperStep 1) and in the
    // output passes: channels (1..8) of input and cleanInput, channel c at
    // float 4,608 c, clipped into output (the same layout, may be input).
    // Part c runs on grid column c through `columns` (null: all on the
    // caller); `scratch` holds 4,608 floats per channel.  When the pool
    // cannot give every set, output = input and claimFailures counts it.
    // With `composite` (and `mpx`, the block's multiplex at four times the
    // rate) parts 0 and 1 are then clipped as one stereo pair in the
    // composite domain; one channel runs on both parts.
    void processMulticore1ch(const StageContext* contexts, ClipColumns* columns, const BlockDesc& desc,
                             float* scratch, const float* input, const float* cleanInput, float* output,
                             bool oversampling, int channels, bool composite, Mpx* mpx,
                             bool finalClipperStep);
    // Job 40: part c on its columns of the call's sets (with its input
    // copied in and its output bounded into place when the call has no
    // pair step after the channels).
    void processChannel(int c);
    // Channel c of the output set into `output`, values outside the output
    // range as 0.
    void boundOutput(int c, float* output) const;
    // The composite pass of the block: the two-channel part's copies, then
    // its block on parts 0 and 1.
    void runTwoChannel(float* scratch, const BlockDesc& desc, int gapCount, int gapMode, Mpx* mpx);

    static constexpr int kColumn = kPlaneStride;
    static constexpr int kWorkSets = 18;
    int channelResult[kParts] = {};
    int partsUsed = 0;
    int partsFrom = 0;  // partBase as the current call uses it
    float* workSets[kWorkSets] = {};
    float* highsGapSet = nullptr;
    int64_t claimFailures = 0;

    uint8_t partFlag = 0;
    float compositeLowReduction = 0.0f;
    int64_t statsCount = 0;
    float reportMin[2];
    float reportMax[2];
    int64_t statsCount2 = 0;
    float reportFloor[2];
    float outputPower[2];
    uint8_t collectStats = 1;
    // Readings of the displays per channel, each the lowest since the block
    // statistics last took it (which sets it back to 1); written after the
    // blocks that collect statistics.  The clipping gain is the block's
    // output peak over its input peak; the deep-bass and bass gains are the
    // multiband clipper's (its parts' peaks after their clips over before).
    std::atomic<float> clipReading[2] = {1.0f, 1.0f};
    std::atomic<float> deepBassReading[2] = {1.0f, 1.0f};
    std::atomic<float> bassReading[2] = {1.0f, 1.0f};
    static float takeReading(std::atomic<float>& r) { return r.exchange(1.0f, std::memory_order_relaxed); }
    uint8_t stereoMaskLimit = 0;
    float maskScale = 1.0f;
    uint8_t preemphasized = 0;
    uint8_t highQuality = 0;
    uint8_t gainsFirstChannelOnly = 0;
    float partScaleA = 1.0f;
    float partScaleB = 1.0f;
    uint8_t partLimitOn = 0;
    float partLimit = 0.0f;
    uint8_t clip2ChRan = 0;
    // First channel part of a per-channel call: a second call on other
    // signals in the same block (the AM stereo pair before its sum and
    // difference, the alternate output's pass) keeps the carried state of
    // its own parts.
    int partBase = 0;

    // Room for partCount parts (each a large record: the chain's limiters
    // make two), of which the first partsMade() exist.  The room is fresh
    // pages: a part's areas stay free until it writes them (the chain
    // clips' parts, which only frame-limit, write few).
    class PartRoom {
    public:
        PartRoom(int room, int made, Clip1Ch::Reach reach);
        ~PartRoom();
        PartRoom(const PartRoom&) = delete;
        PartRoom& operator=(const PartRoom&) = delete;
        Clip1Ch* data() { return parts_.data(); }
        int made() const { return made_.load(std::memory_order_acquire); }
        // Makes parts made() .. count - 1 (never on the audio path); with
        // `detached` their pre-clip records have no reader.
        void makeUpTo(int count, bool detached);

    private:
        FreshArray<Clip1Ch> parts_;
        const int room_;
        const Clip1Ch::Reach reach_;
        std::atomic<int> made_{0};
    };
    const int partCount;
    PartRoom partsOwner;
    Clip1Ch* const parts;
    Clip2Ch twoChannel;
    int partsMade() const { return partsOwner.made(); }
    // Off the audio path: the parts up to `count` (at most partCount) made,
    // detached as the others were; the audio path takes them in as its next
    // block begins.
    void makeParts(int count) { partsOwner.makeUpTo(std::min(count, partCount), readersDetached); }
    // Off the audio path: the two-channel pair's buffers made; the audio
    // path runs the pair from its next block on.
    void makePair() { twoChannel.makeBuffers(); }
    // Off the audio path: no display reads the parts' pre-clip records, so
    // they gather and publish nothing (attachPreclipReader on a part ends it).
    void detachPreclipReaders() {
        readersDetached = true;
        for (int i = 0, n = partsMade(); i < n; ++i) parts[i].detachPreclipReader();
    }
    bool readersDetached = false;

    float* inputBuffer = nullptr;
    float* cleanInputBuffer = nullptr;
    float* outputBuffer = nullptr;
    float* maskInputBuffer = nullptr;
    // The call's own channels for the column jobs; null: the caller copies.
    const float* columnInput = nullptr;
    const float* columnCleanInput = nullptr;
    float* columnOutput = nullptr;
    alignas(64) float maskLeft[18432];
    alignas(64) float maskRight[18432];
    float outputPowerNow[2];
    int windowLength = -1;
    int windowHop = -1;
    // The parts the audio path works with: those made when a block last
    // began (takeMadeParts gives the new ones the order and window).
    int partsReady = 0;
    // The pair's buffers as they were when a block last began.
    bool pairReady = false;
    bool orderSet = false;
    void takeMadeParts();
    float* spectrumScratch = nullptr;
    uint8_t oversample = 0;
    uint8_t statsFresh[2];
    const void* auxSlots = nullptr;
    // The frame limit's call, for its channel jobs.
    struct ChainCall {
        float* scratch = nullptr;
        float* target = nullptr;
        const float* reference = nullptr;
        bool singlePass = false;
        bool perChannelParts = false;
        float blockFactor = 1.0f;
        float frameFactor = 1.0f;
    };
    ChainCall chainCall;
    int jobCode;
    float curveSampleRate = -1.0f;
    int curveChange = -1;
    int curveLength = -1;
    alignas(64) float bandCurve[2080];
    const ClipSettings* settings;
};

}  // namespace brevant
