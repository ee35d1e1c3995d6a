#include "engine/stage/stage_context.h"

#include <algorithm>
#include <vector>

#include "engine/stage/reserved_planes.h"
#include "platform/fft/fft.h"

namespace brevant {

namespace {

struct Span {
    size_t from, to;  // floats of a buffer
};

// The pages of `map` (a buffer's page map) that `s` reaches, cleared.
void clearSpan(std::vector<unsigned char>& map, Span s) {
    clearPageRange(map, s.from * sizeof(float), s.to * sizeof(float));
}

// What a stereo transform of `points` points reaches: its frame pairs (with
// the pair area's spare frames) and each channel's points and extra bins.
void blockReach(int points, Span (&spans)[3]) {
    const size_t n = static_cast<size_t>(std::clamp(points, 0, kBlockAreaPoints));
    const size_t pairFloats = 2 * static_cast<size_t>(kFramePairsMax - kBlockAreaPoints);
    const size_t channelFloats = static_cast<size_t>(kChannelAreaFloats - kBlockAreaPoints);
    spans[0] = {0, n == 0 ? 0 : std::min(2 * n + pairFloats, static_cast<size_t>(kLeftAreaOffset))};
    for (int c = 0; c < 2; ++c) {
        const size_t at = c == 0 ? kLeftAreaOffset : kRightAreaOffset;
        spans[1 + c] = {at, n == 0 ? at : at + n + channelFloats};
    }
}

}  // namespace

OwnedStageContext::OwnedStageContext(bool withBlockBuffer, int residentPoints) {
    if (withBlockBuffer) block_.allocate(kBlockBufferFloats);
    work_.allocate(static_cast<size_t>(fft_work_size()) / sizeof(float));
    ctx_.blockBuffer = block_.data();
    ctx_.fftWork = work_.data();
    commitBlock(residentPoints);
}

void OwnedStageContext::commitBlock(int points) {
    points = std::clamp(points, 0, kBlockAreaPoints);
    if (points <= committed_) return;
    if (block_.data() != nullptr) {
        Span spans[3];
        blockReach(points, spans);
        for (const Span& s : spans) populatePages(block_.data() + s.from, block_.data() + s.to);
    }
    // A transform's scratch: its points and the extra bins.
    populatePages(work_.data(), work_.data() + std::min(work_.size(), static_cast<size_t>(points) + 2));
    committed_ = points;
}

size_t OwnedStageContext::pagesPastCommit() const {
    std::vector<unsigned char> block = residentPageMap(block_.data(), block_.bytes());
    Span spans[3];
    blockReach(committed_, spans);
    for (const Span& s : spans) clearSpan(block, s);
    std::vector<unsigned char> work = residentPageMap(work_.data(), work_.bytes());
    if (committed_ > 0) clearSpan(work, {0, static_cast<size_t>(committed_) + 2});
    return static_cast<size_t>(std::count(block.begin(), block.end(), 1) +
                               std::count(work.begin(), work.end(), 1));
}

}  // namespace brevant
