// The FM multiplex stage.  For every block of the FM path the core's Mpx
// generates, from the RDS object's carriers and bit clock, the stereo
// subcarrier (sine and cosine) and the composite addition (pilot, RDS on its
// subcarrier and an additional input); each worker's Mpx takes a copy of
// them (beginBlock) and builds the multiplex signal of its monitor output
// from the stereo block at four times the chain rate (assemble).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "dsp/mpx/lowpass_stream.h"
#include "dsp/mpx/rds_data.h"
#include "engine/framework/conversion_interfaces.h"
#include "engine/stage/aligned.h"
#include "engine/stage/audio.h"
#include "engine/stage/block_geometry.h"
#include "engine/stage/bounded_int.h"

namespace brevant {

class Mpx : public Audio, public MultiplexAssembler {
public:
    static constexpr int kBufferFloats = 16416;
    static constexpr int kMaxLength = 16384;
    static constexpr float kPercentScale = 327.66998f;  // 32767 / 100
    static constexpr float kRdsScale = 317.84961f;
    static constexpr float kRdsCutoffHz = 2430.0f;
    // The subcarrier volumes (percent) as the multiplex, its level budget and
    // the BS412 limiter read them: their sizes held to their ranges' tops, so
    // a negative one still inverts; a NaN is the default.  Far past them the
    // subcarriers left the main channel no deviation, and the output went
    // silent.
    static float heldLevel(float percent, float top, float nan) {
        return bounded_float(percent, -top, top, nan);
    }
    static float rdsLevelOf(float percent) { return heldLevel(percent, 9.0f, 4.5f); }
    static float pilotLevelOf(float percent) { return heldLevel(percent, 18.0f, 9.0f); }
    static float scaLevelOf(float percent) { return heldLevel(percent, 20.0f, 10.0f); }

    // Without `withBuffers` the signal buffers wait for makeBuffers; until
    // then the stage carries no signal and its callers pass it by.
    explicit Mpx(bool withBuffers = true);
    ~Mpx() override;
    void reset() override;
    // Off the audio path, once (later calls return at once): the signal
    // buffers, cleared.  False when they could not be made.
    bool makeBuffers();
    // Any thread: the buffers are made (acquire).
    bool hasBuffers() const { return ready_.load(std::memory_order_acquire); }

    // Carriers and composite addition of one block (N = desc.length samples,
    // desc.overlap of them shared with the previous block).  `additional`
    // holds one value per new sample, or is null for none.  Blocks of one
    // stream come in order, one at a time (the carrier state is the RDS
    // object's).
    void generateBlock(const BlockDesc& desc, RdsData& rds, const float* additional);
    // This stage carries the source's signal for the block.
    void beginBlock(const BlockDesc& desc, const Mpx& source);

    // The mode in which the stereo subcarrier needs the 38 kHz cosine: the
    // encoder on, single sideband, the Hilbert type.
    static bool inModeFour(bool encoderOn, bool singleSideband, int32_t type) {
        return encoderOn && singleSideband && type == 4;
    }

    // The multiplex of one segment into `left`: 1 first half, 2 second half,
    // 3 whole block of n x m samples.
    void assembleSegment(int segment, float* left, const float* right, int n, int m, bool composite);
    // MultiplexAssembler: the whole block from channels 0 and 1; without
    // `withRds` the composite addition's RDS share is left out.
    void assemble(float* planes, int stride, int samples, int factor, bool clipperFlag,
                  bool withRds) override;

    // The correction signal of one part (1 first half, 2 second half, 3 the
    // whole 4x block) low-passed at correctionCutoff in place, with the
    // caller's spectrum (4x length + 2 floats) and transform work.
    void lowpassCorrection(int part, float* spectrum, float* work);
    // After the clipper's last pass: the correction signal low-passed and
    // overlap-added with the previous block's tail into correctionOutput,
    // by the overlap weights of `quadDesc` (the 4x block, tables 1 and 2).
    void overlapCorrection(const BlockDesc& quadDesc);
    // The same overlap when the blocks of one stream go to several workers'
    // stages: called for every block in stream order after its clipping,
    // with the stage that keeps the stream's tail (the core's).  The head of
    // correctionOutput takes the keeper's tail, the keeper this block's.
    // Sets and returns correctionReady: the output carries a correction
    // signal (this block's or the previous block's tail).
    bool carryCorrection(Mpx& keeper);

    // Set per block by the chain.
    float pilotLevel = 9.0f;  // percent
    float rdsLevel = 4.5f;    // percent
    uint8_t ssb = 0;
    uint8_t multipath = 0;
    float multipathLevel = 1.0f;
    int32_t ssbType = 3;  // stereo mode: 1 standard, 2 optimal, 3 steep optimal, 4 Hilbert
    uint8_t rfMeasure = 0;
    uint8_t stereoOn = 0;
    uint8_t rdsOn = 0;
    uint8_t seamFlag = 0;
    uint8_t driverFlagA = 0, driverFlagB = 0;
    uint8_t windowOption = 0;  // with rdsInUse, the subcarrier weighting or the Hilbert path
    uint8_t rdsInUse = 0;
    // This block's clipping built a correction signal (set by either half
    // of a split pass).
    std::atomic<uint8_t> compositeUsed{0};
    uint8_t correctionReady = 0;  // correctionOutput is this block's (carryCorrection)
    uint8_t polar = 0;
    float correctionCutoff = 16000.0f;
    // The descriptor of the block at this stage's rate (generateBlock, beginBlock).
    const BlockDesc* quadDesc = nullptr;

    // One value per sample of the block (null until the buffers are made).
    float* auxWhole = nullptr;
    float* auxSplit = nullptr;
    float* subWhole = nullptr;
    float* subSplit = nullptr;
    float* subPrevious = nullptr;
    float* quadWhole = nullptr;
    float* quadSplit = nullptr;
    float* quadPrevious = nullptr;
    float* composite = nullptr;
    float* compositePrevious = nullptr;
    float* correction = nullptr;
    float* correctionTail = nullptr;
    float* correctionOutput = nullptr;
    float* rdsPart = nullptr;  // the RDS share of the composite addition, unwindowed

    // Carrier state after the last sample.
    float pilot = 0.0f, stereoSinNow = 0.0f, stereoCosNow = 0.0f, rdsCarrierNow = 0.0f;
    float rdsSymbol = 0.0f, rdsSignal = 0.0f;
    const float* blockWindow = nullptr;

private:
    void crossfadeEdges(int n);
    void filterSubcarrier(int segment, float* x, int n);
    void hilbertPair(int segment, const float* l, const float* r, int n);
    // Head of correctionOutput: `tail` (the previous block's, or none) and
    // this block's correction, both by table 1.
    void overlapHead(const BlockDesc& quadDesc, const float* tail);

    // The two halves of a block may be assembled at the same time on two
    // threads: each half has its own transform work, spectrum and Hilbert
    // pair (the whole block uses the first half's); the correction overlap
    // has its own.
    static constexpr int kSegmentSlots = 2;
    AlignedArray<float> memory_;
    AlignedArray<float> spectrum_;  // one spectrum per slot, then the correction's
    AlignedArray<float> hilbert_;   // two pairs
    AlignedArray<float> weights_;   // whole-block, first-half and second-half weights
    float* work_[kSegmentSlots + 1] = {};
    std::unique_ptr<LowpassStream> lowpass_;  // the RDS symbols'
    std::mutex makeMutex_;
    std::atomic<bool> ready_{false};
    // The stream's tail as a keeper holds it: live when the block that left
    // it built a correction, with that block's length and overlap.
    bool tailLive_ = false;
    int tailLength_ = 0, tailOverlap_ = 0;
    int fadeLength_ = -1, fadeOffset_ = -1;
    float fadeTable_[256] = {};
    // Weight tables: rate, mode and length they were built for.
    float weightRate_[3] = {-1.0f, -1.0f, -1.0f};
    int weightMode_[3] = {-1, -1, -1};
    int weightLength_[3] = {-1, -1, -1};
};

}  // namespace brevant
