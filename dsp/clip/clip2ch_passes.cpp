// The five composite clipping passes, whole or split: in split mode the
// block's halves run as periods of their own, the first on the caller and
// the second as job 41 on grid column 1, with the seams prepared before and
// repaired after.
#include <algorithm>
#include <cmath>

#include "dsp/clip/clip.h"
#include "dsp/clip/clip_pair.h"
#include "dsp/clip/clip_part.h"
#include "dsp/mpx/mpx.h"
#include "engine/settings/clip_settings.h"
#include "engine/stage/bounded_int.h"

namespace brevant {

namespace {

constexpr float kPi = 3.14159265358979f;

}  // namespace

void Clip2Ch::runCommand(int column) {
    switch (passCommand.code) {
        case 17:
        case 20:
        case 33:
        case 34:
        case 36:
            // Column 0 takes the first half as part 1, column 1 the second as part 2. The paths
            // without a split call the same passes directly with part 3, the whole block.
            runRecorded(column == 0 ? 1 : 2);
            break;
        case 96:
            seriesChannel(column);
            break;
        case 80:
            analyseChannel(column);
            break;
        case 48:
        case 64:
        case 112:
            // These commands divide the work by channel, not by block half, so no seams are folded
            // or repaired for them.
            runPairCommand(column);
            break;
        default:
            break;  // not a pass: nothing to do here
    }
}

// Replays the recorded pass for one part. The command is only read here, so a half that a crashed
// column left undone can be run again from the same record.
void Clip2Ch::runRecorded(int part) {
    const PassCommand& p = passCommand;
    switch (p.code) {
        case 17:
            hardClipPass(part, p.block, p.level, p.factor);
            break;
        case 20:
            hardClipPass16x(part, p.block, p.level);
            break;
        case 33:
            shapedClipPass(part, p.block, p.level, p.factor, p.counter, p.capOffset, p.partial, p.correction);
            break;
        case 34:
            shapedClipPass8x(part, false, p.block, p.level, p.factor, p.counter, p.capOffset, p.partial,
                             p.correction, p.noCommit);
            break;
        case 36:
            shapedClipPass16x(part, p.block, p.level, p.factor, p.counter, p.capOffset, p.count, p.measure,
                              p.multipath, p.partial, p.correction);
            break;
        default:
            break;
    }
}

Clip2Ch::PassCommand& Clip2Ch::newCommand(int code, float* const* block, const float* level) {
    // Starting from the defaults keeps fields of the previous pass, such as noCommit or measure,
    // out of this one.
    passCommand = PassCommand{};
    passCommand.code = code;
    // Pointers are recorded, not samples: block and level must stay valid until both halves are
    // done.
    passCommand.block[0] = block[0];
    passCommand.block[1] = block[1];
    passCommand.level = level;
    return passCommand;
}

Clip2Ch::PassCommand& Clip2Ch::shapedCommand(int code, float* const* block, const float* level, float factor,
                                             int counter, float capOffset, float partial, bool correction) {
    // The command is returned so that a pass can add fields of its own, such as noCommit or count.
    // That has to happen before runSplit hands the command to the columns.
    PassCommand& command = newCommand(code, block, level);
    command.factor = factor;
    command.counter = counter;
    command.capOffset = capOffset;
    command.partial = partial;
    command.correction = correction;
    return command;
}

void Clip2Ch::runSplit(float* const* block, const float* level, float channelLevel, bool correction,
                       bool finish) {
    // The flag serves a single pass and is cleared as it is used. Either way the replaced ends
    // must lie in set seamNext_ by now, and the block must be folded before a half starts.
    if (seamsPrepared_)
        seamsPrepared_ = false;  // the channels' lanes folded the seams
    else
        prepareSplit(block, correction);
    // The set just filled becomes the current one and the next folding goes to the other: 0, 1, 0
    // and so on. The ends saved for this pass thus survive the preparation of the next one while
    // their repair is still pending.
    seamSet_ = seamNext_;
    seamNext_ ^= 1;
    if (columns != nullptr) {
        columns->dispatch(kJob, 2, true);
        // A crashed column left its half undone: it runs here instead.
        if (columns->crashed(1)) runRecorded(2);
    } else {
        runRecorded(1);
        runRecorded(2);
    }
    if (!finish) return;
    if (seamFinishDeferred_) {
        // The channels' lanes finish the seams beside their steps.
        seamFinish_.block[0] = block[0];
        seamFinish_.block[1] = block[1];
        seamFinish_.level = level;
        seamFinish_.channelLevel = channelLevel;
        seamFinish_.correction = correction;
        seamFinish_.pending = true;
        return;
    }
    finishSplit(block, level, channelLevel, correction);
}

void Clip2Ch::clipHard4x(float* const* block, const float* level, const float* levelSplit, float factor,
                         bool perChannel) {
    // Here each part clips its own channel over the full length, without a split and so without
    // seams, even in multicore mode.
    if (perChannel) {
        for (int c = 0; c < 2; ++c) parts[c]->clipToLevels(block[c], level, factor, false);
        return;
    }
    if (!multicore) {
        hardClipPass(3, block, level, factor);
        return;
    }
    // The halves read levelSplit through the command, while the seam repair gets the plain level,
    // which it indexes by position in the whole block.
    newCommand(17, block, levelSplit).factor = factor;
    runSplit(block, level, factor, false, true);
}

void Clip2Ch::clipHard16x(float* const* block, const float* level) {
    if (!multicore) {
        hardClipPass16x(3, block, level);
        return;
    }
    newCommand(20, block, clipLevelSplit);
    // This pass takes no factor, so the repair's clamp scale is fixed at 32768 times the level.
    runSplit(block, level, 32768.0f, false, true);
}

void Clip2Ch::clipShaped4x(float* const* block, const float* level, const float* levelSplit, float factor,
                           float secondFactor, bool perChannel, int counter, float capOffset, float partial,
                           bool correction) {
    if (perChannel) {
        for (int c = 0; c < 2; ++c)
            parts[c]->clipPass(block[c], level, factor, secondFactor, counter, true, capOffset, false);
        return;
    }
    if (!multicore) {
        shapedClipPass(3, block, level, factor, counter, capOffset, partial, correction);
        return;
    }
    shapedCommand(33, block, levelSplit, factor, counter, capOffset, partial, correction);
    runSplit(block, level, factor, correction, true);
}

void Clip2Ch::clipShaped8x(bool keepSpectrum, float* const* block, const float* level, float factor,
                           int counter, float capOffset, float partial, bool correction, bool noCommit) {
    // keepSpectrum acts on this path alone: the recorded halves are run with false in its place.
    if (!multicore) {
        shapedClipPass8x(3, keepSpectrum, block, level, factor, counter, capOffset, partial, correction,
                         noCommit);
        return;
    }
    shapedCommand(34, block, clipLevelSplit, factor, counter, capOffset, partial, correction).noCommit =
        noCommit;
    // Without a commit the seam preparation stays; the driver restores.
    runSplit(block, level, 2.0f * factor, correction, !noCommit);
}

void Clip2Ch::clipShaped16x(float* const* block, const float* level, float factor, int counter,
                            float capOffset, int count, bool measure, bool multipath, float partial,
                            bool correction) {
    // The RF set-up and the slew table are shared by both halves: built
    // here, before any half runs.
    if ((measure || multipath) && rf) {
        rf->sampleRate = 4.0f * sampleRate;
        rf->quadrupleRate = 16.0f * sampleRate;
        if (rf->order != order) rf->setFftOrder(order);
        rf->prepareTables(2.03125e-6f * rf->sampleRate, 1);
        // The table is built on the pass whose counter equals passShare, and later passes reuse
        // it. With passShare 2 and count 8 it is built at counter 2 for 6 passes.
        if (counter - passShare == 0) buildSlewTable(count - passShare, mpx->ssb != 0, mpx->ssbType);
    }
    if (!multicore) {
        shapedClipPass16x(3, block, level, factor, counter, capOffset, count, measure, multipath, partial,
                          correction);
        return;
    }
    PassCommand& command =
        shapedCommand(36, block, clipLevelSplit, factor, counter, capOffset, partial, correction);
    command.count = count;
    command.measure = measure;
    command.multipath = multipath;
    runSplit(block, level, 4.0f * factor, correction, true);
}

// --- seams -------------------------------------------------------------

void Clip2Ch::prepareSeams() {
    // The seam grows with the order and doubles for ssb. The bound of a quarter block keeps the
    // folded ends apart from the samples beside the middle that they are folded with. In a long
    // enough block, order 10 gives 24 samples, or 48 with ssb.
    const int base = order <= 9 ? 16 : order == 10 ? 24 : 32;
    const bool ssb = mpx && mpx->ssb;
    const int count = std::min(ssb ? 2 * base : base, length / 4);
    const int start = ssb ? count / 2 : count / 4;
    seamCount_ = count;
    seamStart_ = start;
    // The tables are rebuilt only when count or start has changed, so finishSplit can call this
    // again at little cost.
    if (seamFadeKey_[0] != count || seamFadeKey_[1] != start) {
        seamFadeKey_[0] = count;
        seamFadeKey_[1] = start;
        for (int i = 0; i < count; ++i) {
            // The fold weight is 1 up to start and then falls along a half cosine. With count 24
            // and start 6 it is 1 for i = 0 to 6, 0.5 at i = 15 and about 0.008 at i = 23.
            const float c =
                std::clamp(static_cast<float>(i - start) / static_cast<float>(count - start), 0.0f, 1.0f);
            seamFade_[i] = 0.5f + 0.5f * std::cos(kPi * c);
        }
    }
    // The blend reaches f samples to each side of the middle, and f equals start on purpose: over
    // that stretch the fold weight is 1, so both halves were given the same input there and their
    // results can be mixed.
    const int f = start;
    if (seamBlendKey_[0] != count || seamBlendKey_[1] != f) {
        seamBlendKey_[0] = count;
        seamBlendKey_[1] = f;
        for (int k = 0; k < 2 * f; ++k)
            seamBlend_[k] = 0.5f + 0.5f * std::cos(static_cast<float>(k) * kPi / static_cast<float>(2 * f));
    }
}

namespace {

// Each half of x (n samples) read as one period runs on across its wrap as
// the signal does across the middle; the replaced samples go to head and
// tail.
void foldSeam(float* x, int n, const float* w, int count, float* head, float* tail) {
    // Where the weight is 1 in a block of 1024, x[0] becomes x[512], so the first half wraps from
    // x[511] to its true successor. Likewise x[1023] becomes x[511], so the second half wraps into
    // x[512]. The samples beside the middle are read but not changed.
    const int h = n / 2;
    for (int i = 0; i < count; ++i) {
        head[i] = x[i];
        x[i] = (1.0f - w[i]) * x[i] + w[i] * x[h + i];
    }
    for (int j = 0; j < count; ++j) {
        // The tail is saved backwards, with tail[0] the very last sample. The repair reads it in
        // the same order.
        tail[j] = x[n - 1 - j];
        x[n - 1 - j] = (1.0f - w[j]) * x[n - 1 - j] + w[j] * x[h - 1 - j];
    }
}

// The middle of y (n samples) from the processed ends of both halves.
void blendMiddle(float* y, int n, const float* b, int f) {
    const int half = n / 2;
    for (int k = 0; k < 2 * f; ++k) {
        // Left of the middle the first half's end is mixed with the end of the second, right of it
        // the first half's start with the start of the second. With n 1024 and f 6, y[506] is
        // wholly the first half's, and y[512] is half y[0] and half itself.
        const int p = half - f + k;
        if (k < f)
            y[p] = b[k] * y[p] + (1.0f - b[k]) * y[n - f + k];
        else
            y[p] = b[k] * y[k - f] + (1.0f - b[k]) * y[p];
    }
}

}  // namespace

void Clip2Ch::prepareSplitChannel(int set, int c, float* channel) {
    foldSeam(channel, length, seamFade_, seamCount_, savedHead_[set][c], savedTail_[set][c]);
}

void Clip2Ch::prepareSplitCorrection(int set) {
    // The correction has four values per sample, but its seam has the same number of values as a
    // channel's, so it covers a quarter of the time.
    foldSeam(mpx->correction, 4 * length, seamFade_, seamCount_, savedCorrection_[set][0],
             savedCorrection_[set][1]);
}

// Into set seamNext_, which the pass's hand-over makes the current one.
void Clip2Ch::prepareSplit(float* const* block, bool correction) {
    prepareSeams();
    for (int c = 0; c < 2; ++c) prepareSplitChannel(seamNext_, c, block[c]);
    if (correction) prepareSplitCorrection(seamNext_);
}

void Clip2Ch::finishSplitChannel(int set, int c, float* const* block, const float* level,
                                 float channelLevel) {
    const int count = seamCount_;
    const int L = length;
    // The blend has to come first: it reads the processed ends of the block, which the restore
    // calls below overwrite.
    blendMiddle(block[c], L, seamBlend_, seamStart_);

    // The block's ends from the samples before the preparation, scaled so
    // that their composite stays at its clamp.
    const float* P = mpx->auxWhole;
    const float* S = mpx->subWhole;
    float* y = block[c];
    auto restore = [&](int n, float a, float b) {
        const float v = std::max(0.0f, channelLevel * level[n]);  // a level below zero clips to zero
        float sumClamped = 0.0f, sum = 0.0f;
        for (int q = 0; q < 4; ++q) {
            // The composite is formed at four points per sample from the saved samples of both
            // channels. Both folds must therefore be complete before either channel is finished,
            // but the channels may then be finished in any order, as each writes only its own
            // block.
            const float A = 4.0f * P[4 * n + q] + (a + b) + S[4 * n + q] * (a - b);
            sumClamped += std::clamp(A, -v, v);
            sum += A;
        }
        // The floor of 1e-8 keeps the quotient defined for silence, and r never exceeds 1. With P
        // and S at 0, a = b = 75 and v = 100, each A is 150, the sums are 400 and 600, r is 2/3
        // and both channels get 50.
        const float g = std::max(std::abs(sumClamped), 1e-8f);
        const float r = g / std::max(std::abs(sum), g);
        y[n] = std::clamp((c == 0 ? a : b) * r, -v, v);
    };
    const auto& head = savedHead_[set];
    const auto& tail = savedTail_[set];
    for (int n = 0; n < count; ++n) restore(n, head[0][n], head[1][n]);
    for (int j = 0; j < count; ++j) restore(L - 1 - j, tail[0][j], tail[1][j]);
}

void Clip2Ch::finishSplitCorrection(int set, const float* level, float channelLevel) {
    const int count = seamCount_;
    const int L = length;
    float* C = mpx->correction;
    blendMiddle(C, 4 * L, seamBlend_, seamStart_);
    for (int i = 0; i < count; ++i) {
        const float v = std::max(0.0f, channelLevel * level[i]);
        C[i] = std::clamp(savedCorrection_[set][0][i], -v, v);
        C[4 * L - 1 - i] = std::clamp(savedCorrection_[set][1][i], -v, v);
    }
}

void Clip2Ch::finishSplit(float* const* block, const float* level, float channelLevel, bool correction) {
    prepareSeams();
    for (int c = 0; c < 2; ++c) finishSplitChannel(seamSet_, c, block, level, channelLevel);
    if (correction) finishSplitCorrection(seamSet_, level, channelLevel);
}

// --- spike clamp -------------------------------------------------------

void Clip2Ch::buildSlewTable(int count, bool ssbFlag, int ssbType) {
    const float offset = settings ? settings->spikeOffset : 0.45f;
    const float exponent = settings ? settings->spikeExponent : 2.0f;
    const float scale = settings ? settings->spikeScale : 0.56f;
    float E = offset;
    if (ssbFlag)
        E *= ssbType == 1 || ssbType == 4 ? 1.1f : ssbType == 2 ? 1.05f : ssbType == 3 ? 1.025f : 1.0f;
    const float I = exponent;
    const float V = scale * rfLevelScale;
    // Counts below 3 are taken as 3. Three passes give F = 0.6 to the third power, 0.216; from six
    // passes on the base is 0.707, which gives 0.125 at six.
    const float F = std::pow(count >= 6 ? 0.707f : 0.6f, static_cast<float>(std::max(3, count)));
    const float A = 0.3066038f / (F + 1.0f);
    const float P = 5.2083333e-6f * A * sampleRate * V;
    const float J = 1.1067708e-5f * A * sampleRate;
    // P needs no place in the key, since it is a fixed multiple of J times V. With an unchanged
    // key the table is not touched, so a repeated call writes nothing.
    if (slewKey[0] == E && slewKey[1] == I && slewKey[2] == V && slewKey[3] == J) return;
    slewKey[0] = E;
    slewKey[1] = I;
    slewKey[2] = V;
    slewKey[3] = J;
    const float N0 = std::pow(1.0f + E, I);
    for (int i = 0; i < 1024; ++i) {
        const float x = (static_cast<float>(i) - 511.5f) / 512.0f;
        // The cost of a step S from position x is its size, weighted by how far out its midpoint
        // lies. The weight is 1 for a midpoint at magnitude 1. With a positive exponent, steps
        // further out cost more, so the table allows shorter ones there.
        auto g = [&](float S) { return std::pow(std::abs(x + S / 2.0f) + E, I) / N0 * std::abs(S); };
        auto search = [&](float S) {
            // This is a bisection for the step whose cost equals P. The sixteen moves add up to
            // just under 0.5, so a search started at -0.5 or 0.5 keeps its sign. If no step costs
            // too much, it ends just inside -1 or 1.
            float step = 0.25f;
            for (int k = 0; k < 16; ++k) {
                const bool over = g(S) > P;
                const float towardZero = S > 0.0f ? -step : step;
                S += over ? towardZero : -towardZero;
                step *= 0.5f;
            }
            return S;
        };
        slewTable[i][0] = search(-0.5f);
        slewTable[i][1] = search(0.5f);
    }
    int at = 0;
    float rise = 0.0f;
    for (int i = 1; i < 1024; ++i) {
        const float d = slewTable[i][1] - slewTable[i - 1][1];
        if (d > rise) {
            rise = d;
            at = i;
        }
    }
    // A jump between neighbouring upper limits bounds the whole table by the value 32 entries
    // before it: with the steepest rise at entry 600, entry 568 sets the bound for both
    // directions. Rises of 0.01 or less, or at entry 32 and below, leave the table as searched.
    if (at > 32 && rise > 0.01f) {
        const float bound = std::abs(slewTable[at - 32][1]);
        for (auto& p : slewTable) {
            p[0] = std::clamp(p[0], -bound, bound);
            p[1] = std::clamp(p[1], -bound, bound);
        }
    }
}

namespace {

// The slew table entry (-512 .. 511) of running value y against clamp level
// K, bounded before the conversion: a huge y takes the top entry, a NaN the
// lowest.
inline int slewIndex(float y, float K) {
    // The factor 1.01 keeps a value at the clamp level inside the table: y = K gives just under
    // 507, not 512.
    return bounded_int(512.0f * y / (1.01f * K), -512, 511, -512);
}

// One step of a quarter's running value y towards input u against the slew
// range [lo, hi] of the table entry y falls on (K: the clamp level, R0: the
// excess allowance).
inline float slewStep(float y, float u, float K, float R0, const float (*table)[2]) {
    // A level of zero, below zero or NaN lets the input through and avoids the division by K in
    // slewIndex.
    if (!(K > 0.0f)) return u;
    const int k = slewIndex(y, K);
    const float lo = table[k + 512][0] * K;
    const float hi = table[k + 512][1] * K;
    // A step within the range is taken in full. A longer one is divided by R0 but never cut below
    // the range. From y = 0 towards u = 50 with hi = 10 and R0 = 2.5, limited is 25, r is 2 and y
    // moves to 20.
    const float d = u - y;
    const float limited = R0 * std::clamp(d, lo, hi);
    // No step (d = 0) passes as it is.
    const float r = limited != 0.0f ? std::max(1.0f, d / limited) : 1.0f;
    return std::max(std::min(u, y + r * hi), y + r * lo);
}

}  // namespace

bool Clip2Ch::spikeRange(int part, float areaFraction, int& a, int& b) const {
    const int L = length;
    const int total = 16 * L;
    // m samples are left out at each end, rounded down to a multiple of 512. With L = 1024 and
    // areaFraction 0.5, m is 4096: the whole block covers 4096 to 12288, part 1 stops at 8192 and
    // part 2 starts there.
    const int m = 512 * static_cast<int>((1.0f - areaFraction) * 0.5f * static_cast<float>(total) / 512.0f);
    a = part == 2 ? 8 * L : m;
    b = part == 1 ? 8 * L : total - m;
    return b > a;
}

void Clip2Ch::clampMaskSpikes(int part, float* x, const float* level, int count, bool ssbFlag, int ssbType,
                              int step, const float* excess, bool measureNow, float areaFraction) {
    // Part 2 never builds the table, because both halves share it. The build comes before the
    // measureNow test, so step 0 refreshes the table even when it clamps nothing itself.
    if (step == 0 && part != 2) buildSlewTable(count, ssbFlag, ssbType);
    if (!measureNow) return;
    int a = 0, b = 0;
    if (!spikeRange(part, areaFraction, a, b)) return;
    // The four quarters' recursions are independent: they run side by side,
    // group by group, each with the operations of its own sequence.
    const int n = (b - a) / 4;
    float* out = spikeOut_[kind(part)].data();
    float y[4];
    int from[4];
    for (int j = 0; j < 4; ++j) {
        from[j] = a + j * n;
        // Each later quarter starts from the input sample before it, not from its neighbour's
        // result, which is what makes them independent. The first quarter of part 2 starts from
        // that half's last sample, as if the half were one period; otherwise it starts from x[a].
        y[j] = j == 0 ? x[part == 2 ? b - 1 : a] : x[from[j] - 1];
    }
    for (int g = 0; g < n; g += 16) {
        float K[4], R0[4];
        for (int j = 0; j < 4; ++j) {
            const int q = from[j] + g;
            // There is one level for 16 samples and one excess value for 32, so both are constant
            // within a group.
            K[j] = 4096.0f * level[q / 16];
            R0[j] = 2.5f * excess[q / 32];
            // The level may have dropped since the last group, so the running value is brought
            // inside the new one before it indexes the table.
            y[j] = std::clamp(y[j], -K[j], K[j]);
        }
        const int end = std::min(16, n - g);
        for (int i = 0; i < end; ++i) {
            for (int j = 0; j < 4; ++j) {
                const int at = from[j] + g + i;
                y[j] = slewStep(y[j], x[at], K[j], R0[j], slewTable);
                out[at - a] = y[j];
            }
        }
    }
    std::copy(out, out + 4 * n, x + a);
}

// Gives clampMaskSpikes' result one quarter after the other, with slewStep's operations written
// out. A change to the arithmetic has to be made in both. It uses the slew table as it stands and
// does not build it.
void Clip2Ch::clampMaskSpikesReference(int part, float* x, const float* level, const float* excess,
                                       float areaFraction) {
    int a = 0, b = 0;
    if (!spikeRange(part, areaFraction, a, b)) return;
    const int n = (b - a) / 4;
    float* out = spikeOut_[kind(part)].data();
    for (int quarter = 0; quarter < 4; ++quarter) {
        const int from = a + quarter * n;
        // Results go to out and not to x, so x[from - 1] is still the input when a later quarter
        // starts.
        float y = quarter == 0 ? x[part == 2 ? b - 1 : a] : x[from - 1];
        for (int q = from; q < from + n; q += 16) {
            const float K = 4096.0f * level[q / 16];
            const float R0 = 2.5f * excess[q / 32];
            y = std::clamp(y, -K, K);
            const int end = std::min(q + 16, from + n);
            for (int i = q; i < end; ++i) {
                const float u = x[i];
                if (!(K > 0.0f)) {
                    out[i - a] = y = u;
                    continue;
                }
                const int k = slewIndex(y, K);
                const float lo = slewTable[k + 512][0] * K;
                const float hi = slewTable[k + 512][1] * K;
                const float d = u - y;
                const float limited = R0 * std::clamp(d, lo, hi);
                const float r = limited != 0.0f ? std::max(1.0f, d / limited) : 1.0f;
                y = std::max(std::min(u, y + r * hi), y + r * lo);
                out[i - a] = y;
            }
        }
    }
    std::copy(out, out + 4 * n, x + a);
}

}  // namespace brevant
