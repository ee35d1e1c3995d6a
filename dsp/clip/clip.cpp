/*
 * Runs the clipper's frame limit over a stereo block, one channel at a time or both at once on
 * parts of their own. Parts are built in place in a fixed room and may be added later; process
 * takes new ones in at the start of a block, brings order and windows up to date, then stores the
 * call's arguments in chainCall for processChainChannel. That member is shared by both channel
 * jobs, so it stays unchanged until they are done.
 */
#include "dsp/clip/clip.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "dsp/clip/clip_math.h"
#include "engine/stage/block_geometry.h"
#include "engine/stage/stage_context.h"
#include "engine/stage/windows.h"

namespace brevant {

Clip::PartRoom::PartRoom(int room, int made, Clip1Ch::Reach reach)
    : parts_(static_cast<size_t>(room)), room_(room), reach_(reach) {
    makeUpTo(made, false);  // a part's constructor only clears its arrays
}

// Only slots below made_ hold objects; the rest is raw memory and must not be destroyed.
Clip::PartRoom::~PartRoom() {
    for (int i = made_.load(std::memory_order_relaxed); i-- > 0;) parts_[i].~Clip1Ch();
    parts_.release();
    made_.store(0, std::memory_order_relaxed);
}

void Clip::PartRoom::makeUpTo(int count, bool detached) {
    count = std::min(count, room_);
    for (int i = made_.load(std::memory_order_relaxed); i < count; ++i) {
        Clip1Ch* p = ::new (parts_.data() + i) Clip1Ch(reach_);
        if (detached) p->detachPreclipReader();
        // Published after the part is complete, so a reader that acquires the count finds whole
        // parts below it. The relaxed load above allows for one maker at a time.
        made_.store(i + 1, std::memory_order_release);
    }
}

// At least two parts are made, one for each channel: a request for 1 becomes 2. The arguments of
// partsOwner read partCount, so partCount must be declared before it in the class.
Clip::Clip(const ClipSettings* s, int code, int parts, int withPair, int made)
    : partCount(parts > 0 ? std::clamp(parts, 2, kParts) : partsFor(code)),
      partsOwner(partCount, made > 0 ? std::clamp(made, 2, partCount) : partCount,
                 code == kChainJob ? Clip1Ch::Reach::kFrameLimit : Clip1Ch::Reach::kAll),
      parts(partsOwner.data()),
      twoChannel(withPair < 0 ? code != kChainJob : withPair != 0),  // the chain's clips never run the pair
      jobCode(code),
      settings(s) {
    if (code != kChainJob) {  // the frame limit never reads the masks
        std::memset(maskLeft, 0, sizeof maskLeft);
        std::memset(maskRight, 0, sizeof maskRight);
    }
    std::memset(bandCurve, 0, sizeof bandCurve);
    reset();
    // Matches no real frame length, so the first process call builds the windows.
    windowLength = windowHop = -1;
    curveSampleRate = -1.0f;
    curveChange = -1;
    curveLength = -1;
    clip2ChRan = 0;
    partsReady = partsOwner.made();
    pairReady = twoChannel.hasBuffers();
}

// Brings parts made since the last block into use. setFftOrder and prepareWindows reach only parts
// below partsReady, so a late part gets the current order and part 0's window here first; with
// partsReady 2 and 4 made, these are parts 2 and 3. The count is read once, and a part finished
// meanwhile waits for the next block.
void Clip::takeMadeParts() {
    pairReady = twoChannel.hasBuffers();
    const int made = partsOwner.made();
    if (made == partsReady) return;
    for (int p = partsReady; p < made; ++p) {
        if (orderSet) parts[p].setFftOrder(order);
        if (windowLength >= 0)
            std::memcpy(parts[p].sqrtWindow, parts[0].sqrtWindow, sizeof parts[p].sqrtWindow);
    }
    partsReady = made;
}

// Order, windows and parts are left as they are, so no rebuild follows a reset.
void Clip::reset() {
    multicore = 1;
    partFlag = 0;
    compositeLowReduction = 0.0f;
    statsCount = 0;
    reportMin[0] = reportMin[1] = 1.0f;
    reportMax[0] = reportMax[1] = 0.0f;
    statsCount2 = 0;
    reportFloor[0] = reportFloor[1] = 2.0f;
    outputPower[0] = outputPower[1] = 1.0f;
    outputPowerNow[0] = outputPowerNow[1] = 1.0f;
    collectStats = 1;
    stereoMaskLimit = 0;
    maskScale = 1.0f;
    preemphasized = 0;
    highQuality = 0;
    gainsFirstChannelOnly = 0;
    partScaleA = partScaleB = 1.0f;
    partLimitOn = 0;
    partLimit = 0.0f;
    partBase = 0;
    statsFresh[0] = statsFresh[1] = 1;
    for (int c = 0; c < 2; ++c) {
        clipReading[c].store(1.0f, std::memory_order_relaxed);
        deepBassReading[c].store(1.0f, std::memory_order_relaxed);
        bassReading[c].store(1.0f, std::memory_order_relaxed);
    }
}

void Clip::setFftOrder(int n) {
    for (int p = 0; p < partsReady; ++p) parts[p].setFftOrder(n);
    orderSet = true;
    twoChannel.setFftOrder(n);
    Audio::setFftOrder(n);
}

void Clip::prepareWindows() {
    if (windowLength == Clip1Ch::kFrame && windowHop == Clip1Ch::kFrameHop) return;
    windowLength = Clip1Ch::kFrame;
    windowHop = Clip1Ch::kFrameHop;
    float* w = parts[0].sqrtWindow;
    make_normalized_window(w, Clip1Ch::kFrame, Clip1Ch::kFrameHop, false);
    for (int i = 0; i < Clip1Ch::kFrame; ++i) w[i] = newton_sqrt(w[i]);
    for (int p = 1; p < partsReady; ++p) std::memcpy(parts[p].sqrtWindow, w, sizeof parts[p].sqrtWindow);
}

// Needs a context for each ready part, and at least two. Only exponents 10 to 12 are processed;
// with others the target stays as it came.
void Clip::process(const StageContext* contexts, const void* slots, const BlockDesc& desc, float* scratch,
                   float* target, const float* reference, bool singlePass, float blockFactor,
                   float frameFactor, ClipColumns* columns) {
    auxSlots = slots;
    takeMadeParts();
    if (desc.exponent != order) setFftOrder(desc.exponent);
    // Both channels lie kPlaneStride apart, so blocks above 4,096 pass too.
    if (desc.exponent <= 9 || desc.exponent > 12) return;
    for (int c = 0; c < partsReady; ++c) {
        parts[c].attachBlock(contexts[c]);
        parts[c].bandCurve = bandCurve;
        parts[c].sampleRate = desc.rate;
    }
    attachBlock(contexts[0]);
    sampleRate = desc.rate;
    prepareWindows();
    // The channels run apart only on parts with transform work of their own.
    const bool apart = columns != nullptr && contexts[0].fftWork != contexts[1].fftWork;
    chainCall = {scratch, target, reference, singlePass, apart, blockFactor, frameFactor};
    if (apart) {
        // The jobs find their arguments in chainCall, set just before. A channel whose job crashed
        // is run again on this thread.
        columns->dispatch(kChainChannelJob, 2, multicore != 0);
        for (int c = 0; c < 2; ++c)
            if (columns->crashed(c)) processChainChannel(c);
    } else {
        for (int c = 0; c < 2; ++c) processChainChannel(c);
    }
    // With the target null again, a processChainChannel call outside a block returns at once.
    chainCall = {};
}

void Clip::processChainChannel(int c) {
    const ChainCall& call = chainCall;
    if (c < 0 || c >= 2 || call.target == nullptr) return;
    const size_t at = static_cast<size_t>(kPlaneStride) * c;
    // Without separate parts both channels use part 0 and the same scratch, so they must run one
    // after the other; target and reference are always kPlaneStride apart.
    Clip1Ch& part = call.perChannelParts ? parts[c] : parts[0];
    float* scratch = call.perChannelParts ? call.scratch + at : call.scratch;
    float* x = call.target + at;
    part.limitToReference(scratch, Clip1Ch::kFrameHop, call.singlePass, call.blockFactor, call.frameFactor, x,
                          call.reference + at, true);
    for (int i = 0; i < length; ++i) {
        // Written as a negated range test because NaN fails every comparison: NaN, infinities and
        // values such as 5e8 all become 0.
        if (!(x[i] > -4e8f && x[i] < 4e8f)) x[i] = 0.0f;
    }
}

}  // namespace brevant
