// A plain double-precision AGC, one step after the other as the AGC's
// algorithm describes them, with no table or shortcut: the reference the
// engine's Agc is compared against.
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "dsp/dynamics/agc.h"
#include "tests/support/stage_bench.h"

namespace brevant::testing {

// The level the Agc measures for a steady signal: 3.2998314 times the RMS
// of the measured signal (the block joined with the previous one over the
// overlap, the rest weighted by the analysis window), averaged over blocks.
inline double measuredLevel(StageBench& b, const float* x, int firstBlock, int blocks) {
    // x is the raw signal, so ramp is multiplied in here, whereas ReferenceAgc::process applies
    // cross alone to its det. The sums run over whole sub-blocks of 256, so n has to be a multiple
    // of 256 for the tail to count.
    const BlockDesc& d = b.desc();
    const int n = d.length, ov = d.overlap, hop = d.hop;
    const float* ramp = d.windows->ramp();
    const float* cross = d.windows->analysisOverRamp();
    const float* analysis = d.windows->inverseSoftRamp();
    double sum = 0.0;
    for (int k = 0; k < blocks; ++k) {
        const int start = (firstBlock + k) * hop;
        // Silence therefore reads above zero: with n 4096 and nothing but zeros, e ends at 1 + 16
        // = 17 and the level at 3.2998314 * sqrt(17 / 4096), about 0.21.
        double e = 1.0;  // the energy sums start at 1 (per frame and per sub-block)
        for (int j = 0; j < n / 256; ++j) {
            e += 1.0;
            for (int p = j * 256; p < (j + 1) * 256; ++p) {
                double v;
                // Where hop equals n - ov both terms read the same samples of x, so firstBlock may
                // be 0 without reaching before the start of x.
                if (p < ov)
                    v = x[start + p] * ramp[p] * cross[p] +
                        x[start - hop + n - ov + p] * ramp[n - ov + p] * cross[n - ov + p];
                else
                    v = x[start + p] * ramp[p] * analysis[p];
                e += v * v;
            }
        }
        // Energies are averaged before the root is taken, so a loud block weighs more than it
        // would in a mean of levels.
        sum += e / n;
    }
    return 3.2998314 * std::sqrt(sum / blocks);
}

// Call process() once per block, in order, with from set: gains, level history and the previous
// detector block carry over between calls. process() turns the detector into energies per 256
// samples and hands them to frame(), once for a whole block or once per half-overlapping frame.
// frame() finds a desired gain, moves the main and fast gains toward it, joins them, and spreads
// the result together with a peak limit over the output samples. Gains are stored in units of s,
// so with scale100 a stored 0.01 is unity.
struct ReferenceAgc {
    // Settings, taken from an Agc before each block.
    const Agc* from = nullptr;

    // combG is the gain the output follows, made from the other two. All start at 1, which under
    // scale100 is far above unity; the cap in frame() keeps the output from following them there.
    double mainG[2] = {1, 1}, fastG[2] = {1, 1}, combG[2] = {1, 1};
    // Slots 0 and 1 belong to the channels' main gains, 2 and 3 to their fast gains. ramp restarts
    // at 0 when a gain falls and grows by boost * up per step to 1, so a release starts gently.
    double ramp[4] = {1, 1, 1, 1}, boost[4] = {2, 2, 2, 2};
    // Levels of the last five frames, the newest at index 0.
    double hist[2][5] = {};
    // Set to 1 by a falling gain. The next frame uses it up to decide whether a short burst caused
    // the fall.
    int jc[2] = {0, 0};
    // blend is the main gain's weight in the combined gain, 1 meaning main alone. blendDecay tells
    // how recent the last jump is, and riseT is the slowly climbing reference of the rise limit.
    double blend[2] = {1, 1}, blendDecay[2] = {0, 0}, riseT[2] = {1, 1};
    double ring[8][2] = {};
    int ringIndex = 0;
    double lastOut[2] = {1, 1};
    double peakGainMin[2] = {1, 1};
    bool firstPeakGain = true;
    std::vector<double> prev = std::vector<double>(2 * 4608, 0.0);
    // What one frame computed, kept for comparison with the same row of the Agc. A name ending in
    // OP holds the larger of the new gain and the previous combined gain.
    struct Row {
        double mainG[2], fastG[2], combG[2], mainOP[2], fastOP[2], combOP[2], peak[16][2], framePk[2];
    };
    Row rows[16] = {};
    double maxGain[2] = {0, 0};

    // Block values.
    double s = 1, S = 1, T[2] = {}, upSetting = 0, up = 0, down = 0, ws = 1, rate = 48000;
    int hop = 0;

    static double rowIn(const StagePair& p, int c) { return c == 0 ? p.l : p.r; }

    // out: 2 n doubles, or null.
    void process(const BlockDesc& d, const float* det, const float* in, double* out, int n, double mix,
                 bool dbStyle) {
        const Agc& a = *from;
        const int ov = d.overlap;
        hop = d.hop;
        rate = d.rate;
        const float* base = d.windows->ramp();
        const float* cross = d.windows->analysisOverRamp();
        const float* anal = d.windows->inverseSoftRamp();
        // Mapping 0 leaves the gain as computed, 1 mixes its reciprocal with 1, and 2 mixes the
        // gain itself with 1. At mix 0.5 a gain of 0.5 becomes 1 / (0.5 / 0.5 + 0.5) = 0.667 under
        // 1 and 0.75 under 2.
        const int mapping = mix < 0.0010015023 ? 0 : (dbStyle ? 1 : 2);
        const int F = a.frameLength;
        s = a.scale100 ? 0.01 : 1.0;
        S = a.scale100 ? 100.0 : 1.0;
        // Half the window comes off the target, and the whole window, ws, is the room in which
        // frame() holds the output gain, so the held range lies around the target. At 3 dB w is
        // 1.1885 and ws 1.4125. Negative settings end below 1.001 and switch the window off.
        double w = std::pow(10.0, a.windowDb / 40.0);
        if (w < 1.001) w = 1.0;
        ws = w * w;
        double tf = 1.0;
        if (F < n) {
            if (n >= 4096) tf = F == 512 ? 1.295 : F == 1024 ? 1.135 : F == 2048 ? 1.13 : 1.0;
            if (n == 2048) tf = F == 512 ? 1.29 : F == 1024 ? 1.19 : 1.0;
            if (n == 1024) tf = F == 512 ? 1.29 : 1.0;
        }
        // Target and stored gains share the scale s: 3000 with scale100, no window and tf 1 gives
        // 30, so a level of 6000 wants the stored gain 0.005, which is 0.5 at the output.
        for (int c = 0; c < 2; ++c) T[c] = a.targetLevel[c] * s / w * tf;
        // 1 at half overlap and 2 without overlap, so the speeds per block grow as blocks share
        // fewer samples.
        const double hf = 2.0 - 2.0 * ov / n;
        upSetting = std::max(0.0, static_cast<double>(a.upSpeed));
        up = upSetting * hf * 44100.0 / rate;
        down = std::max(0.0, static_cast<double>(a.downSpeed)) * hf * 44100.0 / rate;

        // One energy per 256 samples and channel, so the 16 entries cover n up to 4096.
        double E[16][2];
        for (auto& e : E) e[0] = e[1] = 1.0;
        const int Ls = std::min(n, 256);
        const bool mode2 = (a.monoDetect || a.monoDetectAlt) && !a.matrixDetect;
        std::vector<double> x(2 * static_cast<size_t>(n));
        for (int k = 0; k < n; ++k)
            for (int c = 0; c < 2; ++c) {
                if (k < ov)
                    x[2 * k + c] =
                        double(det[2 * k + c]) * cross[k] + prev[2 * (n - ov + k) + c] * cross[n - ov + k];
                else
                    x[2 * k + c] = double(det[2 * k + c]) * anal[k];
            }
        // Stored only after x is built, because the overlap above still reads the previous block
        // from prev.
        for (int k = ov; k < n; ++k)
            for (int c = 0; c < 2; ++c) prev[2 * k + c] = det[2 * k + c];
        for (int j = 0; j < n / Ls; ++j) {
            double e0 = 0, e1 = 0;
            for (int k = j * Ls; k < (j + 1) * Ls; ++k) {
                const double l = x[2 * k], r = x[2 * k + 1];
                if (mode2) {
                    // The sum counts fully and the difference half: l = r = 1 gives 1, while l =
                    // 1, r = -1 gives 4 * 0.125 = 0.5. Both channels then use this one energy.
                    e0 += std::pow(std::abs(l + r) * 0.5, 2) + std::pow(std::abs(l - r) * 0.35355338, 2);
                } else {
                    e0 += l * l;
                    e1 += r * r;
                }
            }
            if (mode2) {
                E[j][0] = E[j][1] = e0;
            } else if (a.matrixDetect) {
                e0 += 1;
                e1 += 1;
                // With e0 1000, e1 200 and matrixMix 0.3, channel 0 gets 1000, and channel 1 gets
                // 300 with matrixMax or 500 without it.
                E[j][0] = std::max(e0, e1);
                E[j][1] = a.matrixMax ? std::max(e1, e0 * a.matrixMix) : e1 + e0 * a.matrixMix;
            } else {
                E[j][0] = e0 + 1;
                E[j][1] = e1 + 1;
            }
        }
        if (F >= n) {
            frame(0, in, out, n, E, mapping, mix);
            return;
        }
        for (int j = 0; j < n / Ls; ++j) {
            // Divides out the mean squared window of the sub-block, so frames in the block's
            // fading tail are not taken for quieter ones.
            double q2 = 0;
            for (int p = j * Ls; p < (j + 1) * Ls; ++p) {
                const double q = p > n - ov ? double(base[p]) * anal[p] : 1.0;
                q2 += q * q;
            }
            for (int c = 0; c < 2; ++c) E[j][c] *= 1.0 / (q2 / Ls);
        }
        struct Saved {
            double m[2], f[2], cg[2], rp[4], bo[4], h[2][5];
            int j[2];
            double bd[2], rt[2];
        } sv{};
        bool saved = false;
        int r = 0;
        // Frames start every F / 2 samples. The rebalancing below reads index cnt - 2, so F must
        // be at least 512 here.
        for (int Q = 0; Q <= n - F; Q += F / 2, ++r) {
            double FE[16][2];
            const int cnt = F / 256;
            for (int c = 0; c < 2; ++c) {
                double s1 = 1;
                for (int i = 0; i < cnt; ++i) {
                    FE[i][c] = E[Q / 256 + i][c];
                    s1 += FE[i][c];
                }
                // A last sub-block louder than the one before is lowered, at most to 0.707 of its
                // energy, and the rescaling gives the loss back to all. Energies 100 and 400
                // become 100 and 282.8, then times 501 / 383.8 about 130.5 and 369.2.
                FE[cnt - 1][c] = std::min(FE[cnt - 1][c], std::max(0.707 * FE[cnt - 1][c], FE[cnt - 2][c]));
                double s2 = 1;
                for (int i = 0; i < cnt; ++i) s2 += FE[i][c];
                for (int i = 0; i < cnt; ++i) FE[i][c] *= s1 / s2;
            }
            // The next block covers the overlap again, so the state is kept as it stood before the
            // first frame there. With n 4096, ov 2048 and F 512 the limit is 1920, and the frame
            // at Q 2048 triggers the copy.
            if (!saved && Q > n - ov - 128) {
                std::copy(mainG, mainG + 2, sv.m);
                std::copy(fastG, fastG + 2, sv.f);
                std::copy(combG, combG + 2, sv.cg);
                std::copy(ramp, ramp + 4, sv.rp);
                std::copy(boost, boost + 4, sv.bo);
                std::copy(&hist[0][0], &hist[0][0] + 10, &sv.h[0][0]);
                std::copy(jc, jc + 2, sv.j);
                std::copy(blendDecay, blendDecay + 2, sv.bd);
                std::copy(riseT, riseT + 2, sv.rt);
                saved = true;
            }
            frame(r, in + 2 * Q, out ? out + 2 * Q : nullptr, F, FE, mapping, mix);
        }
        // Undoes what the tail frames did to the gains, or the overlap would move them twice.
        // blend, the level ring and lastOut are not put back and run on through the tail.
        if (saved) {
            std::copy(sv.m, sv.m + 2, mainG);
            std::copy(sv.f, sv.f + 2, fastG);
            std::copy(sv.cg, sv.cg + 2, combG);
            std::copy(sv.rp, sv.rp + 4, ramp);
            std::copy(sv.bo, sv.bo + 4, boost);
            std::copy(&sv.h[0][0], &sv.h[0][0] + 10, &hist[0][0]);
            std::copy(sv.j, sv.j + 2, jc);
            std::copy(sv.bd, sv.bd + 2, blendDecay);
            std::copy(sv.rt, sv.rt + 2, riseT);
        }
    }

    void frame(int row, const float* in, double* out, int F, const double (*E)[2], int mapping, double mix) {
        const Agc& a = *from;
        const Agc::Row& link = a.rows[row];
        Row& rw = rows[row];
        const int K = std::max(1, F / 256), Ls = std::min(F, 256);
        double amp[2][16], lim[2][16], share[2][16], onset[2][16], slope[2][16];
        double lvl[2], lvlLong[2], pk[2], st[2], d[2], o[2] = {1, 1}, Cp[2], C[2], mainN[2], fastN[2];
        // With cy 0 the limits of single sub-blocks drop out and the frame's own peak gain pk
        // decides.
        const double cy = (F >= 513 || a.peakMinMode) ? 1.0 : 0.0;
        const double A = a.ratioLinkRatio, B = a.ratioLinkAmount - 1.0;
        for (int c = 0; c < 2; ++c) {
            double SE = 1, SA = 1, amax = 1;
            for (int i = 0; i < K; ++i) {
                amp[c][i] = std::sqrt(E[i][c]);
                SE += E[i][c];
                SA += amp[c][i];
                amax = std::max(amax, amp[c][i]);
            }
            const double kPk = 3.2998314 / std::sqrt(double(Ls));
            double mPrev = 0;
            for (int i = 0; i < K; ++i) {
                lim[c][i] = T[c] * a.peakCeiling[c] / (amp[c][i] * kPk);
                if (a.limitCurveOn && link.limitCurve)
                    lim[c][i] = std::min(lim[c][i], rowIn(link.limitCurve[i], c) * a.limitCurveScale);
                rw.peak[i][c] = lim[c][i];
                // Two ways to spread a gain fall over the frame: share follows the amplitude,
                // onset follows rises above the loudest sub-block so far. Amplitudes 10, 40, 20
                // give onsets of 0.25, 0.75 and 0 before the division by Ls.
                share[c][i] = amp[c][i] / SA / Ls;
                onset[c][i] = std::max(0.0, amp[c][i] - mPrev) / amax / Ls;
                mPrev = std::max(mPrev, amp[c][i]);
            }
            lvl[c] = 3.2998314 * std::sqrt(SE / F);
            lvlLong[c] = lvl[c];
        }
        if (F < 4096) {
            const int P = std::min(4096 / F, 8);
            ringIndex %= P;
            for (int c = 0; c < 2; ++c) {
                // Short frames read higher, by 8^(1/16) = 1.139 at F 512, and lvlLong is the RMS
                // over the last P of them, 8 at F 512 and 2 at F 2048.
                lvl[c] *= std::pow(double(P), 1.0 / 16.0);
                ring[ringIndex][c] = lvl[c];
            }
            ringIndex = (ringIndex + 1) % P;
            for (int c = 0; c < 2; ++c) {
                double q = 0;
                for (int k = 0; k < P; ++k) q += ring[k][c] * ring[k][c];
                lvlLong[c] = std::sqrt(q / P);
            }
        }
        const double cs = a.channelSeparation;
        const double m = std::sqrt((lvl[0] * lvl[0] + lvl[1] * lvl[1]) / 2) * (1 - cs);
        for (int c = 0; c < 2; ++c) {
            const double pc = a.peakCeiling[c];
            pk[c] = std::min(1.0, pc * T[c] / lvlLong[c]);
            if (a.limitCurveOn) pk[c] = std::min(pk[c], a.limitCurveScale * rowIn(link.limitFactor, c));
            if (a.ratioLinkOn) {
                const double f =
                    A > 1.0001 ? (std::max(1.0, pc * rowIn(link.ratioRef, c) / pk[c]) - 1) / (A - 1) : 1.0;
                pk[c] *= 1 + B * f;
            }
            rw.framePk[c] = pk[c];
            st[c] = a.peakMinMode ? std::min(pk[c], lim[c][0]) : std::max(pk[c], lim[c][0] * cy);
            // cs mixes a channel's own level with the joint one, but never below its own. Levels
            // 6000 and 2000 at cs 0.4 and pc 1 give m 2683, so the channels count as 6000 and
            // 3483.
            d[c] = T[c] / std::max(lvl[c] / ((pc + 1) / 2), cs * lvl[c] + m);
            if (a.softTarget) {
                const double xx = std::min(1.0, d[c] / 2);
                d[c] = xx * (2 - xx);
            } else {
                d[c] = std::min(1.0, d[c]);
            }
        }
        const double gf = a.gateLevel > 0 ? std::min(1.0, std::max(lvl[0], lvl[1]) / a.gateLevel) : 1.0;
        // up is set once per block, so these factors multiply up over its frames: with speedScale
        // 0.7 and no gating the second frame runs at 0.49 of the block's speed.
        up *= gf * a.speedScale;
        const double nominal = std::clamp(5.001e-6 / upSetting, 0.5, 2.0);
        for (int c = 0; c < 2; ++c) {
            double* H = hist[c];
            if (jc[c] > 0) {
                --jc[c];
                // H is not shifted yet, so H[0] is the frame that made the gain fall. If it stood
                // well above both the current and the older levels, it was a burst and the release
                // is sped up.
                const double r = std::max({lvl[c], H[0], H[1]}) / std::max({lvl[c], H[2], H[3]}) - 1.5;
                const double b = std::min(16 * nominal, 2 + 16 * std::max(0.0, r) * nominal);
                boost[c] = std::max(boost[c], b);
                boost[2 + c] = std::max(boost[2 + c], b);
            }
            for (int k = 4; k > 0; --k) H[k] = H[k - 1];
            H[0] = lvl[c];
        }
        const double pThr = std::max(1.0, std::min(1.5, 1 + 0.03 * F * down) - 10 * down);
        const double wl = 0.048828125 * F;
        const int half = F / 2;
        // Runs half a frame of steps on two tracks, U heading for aim and Gm growing by a factor,
        // and takes the larger. The result passes neither the desired gain nor unity, s.
        auto release = [&](double G, int ri, double aim) {
            double U = std::min(1.0, S * G), Gm = G;
            for (int i = 0; i < half; ++i) {
                ramp[ri] = std::min(1.0, ramp[ri] + boost[ri] * up);
                const double k = up * ramp[ri];
                Gm *= 1 + k * a.upPush;
                U = U * (1 - k) + k * aim;
            }
            return std::min(s, std::min(d[ri % 2], std::max(U * s, Gm)));
        };
        for (int c = 0; c < 2; ++c) {
            Cp[c] = combG[c];
            if (a.ratioLinkOn) {
                o[c] = A > 1.0001 ? 1 + B * ((std::max(1.0, rowIn(link.ratioRef, c) / d[c]) - 1) / (A - 1))
                                  : 1 + B;
                d[c] *= o[c];
            }
            const double G = mainG[c];
            double G2;
            if (d[c] < G) {
                ramp[c] = 0;
                jc[c] = 1;
                // The fall covers the part u of the way to d, more for a deeper fall. With F 4096,
                // down 0.00025 and G twice d, u is 200 * 0.00025 * 2 = 0.1.
                const double u = std::min(0.975, wl * down * G / d[c]);
                G2 = (1 - u) * G + std::min(G, d[c]) * u;
                boost[c] = 2;
                const double sh = std::min(1.0, 15 * std::max(0.0, G / G2 - pThr));
                for (int i = 0; i < K; ++i) share[c][i] = share[c][i] * (1 - sh) + onset[c][i] * sh;
            } else {
                G2 = release(G, c, a.approachDesired ? 100 * std::min(d[c], 2 * G) : 1.0);
            }
            mainG[c] = G2;
            if (a.jumpProtectionOn) {
                const double Fg = fastG[c];
                const double dr = std::pow(0.95, hop * 21.533203 / rate);
                // One call shrinks blendDecay by 0.95 at hop 2048 and 44100 Hz. A small X lets a
                // jump after a calm stretch set blend afresh, while X near 1, soon after a jump,
                // keeps most of the old blend.
                const double X = blendDecay[c] * dr;
                double F2;
                if (d[c] < Fg) {
                    const double j = std::clamp((Fg / d[c] - a.jumpThreshold) / a.jumpSlope, 0.0, 1.0);
                    if (j > 0) {
                        blendDecay[c] = 1;
                        const double mn = std::min({hist[c][1], hist[c][2], hist[c][3], hist[c][4]});
                        const double y = std::min(1.0, 2 / (lvl[c] + 1) * a.jumpThreshold * (mn + 1) - 0.5);
                        blend[c] = blend[c] * X + (1 - X) * std::max(0.0, y);
                    } else {
                        blendDecay[c] = X;
                    }
                    boost[2 + c] = 2;
                    const double u = std::min(0.975, wl * (Fg / d[c]) * down);
                    F2 = d[c] * j + (1 - j) * ((1 - u) * Fg + std::min(Fg, d[c]) * u);
                    ramp[2 + c] = 0;
                    jc[c] = 1;
                    const double sh = std::min(1.0, 15 * std::max(0.0, Fg / F2 - pThr));
                    for (int i = 0; i < K; ++i) share[c][i] = share[c][i] * (1 - sh) + onset[c][i] * sh;
                } else {
                    blendDecay[c] = X;
                    F2 = release(Fg, 2 + c, a.approachDesired ? 100 * std::min(d[c], 2 * G2) : 1.0);
                }
                fastG[c] = F2;
            }
            if (a.lowerBoundOn) {
                mainG[c] = std::max(mainG[c], rowIn(link.lowerMain, c));
                fastG[c] = std::max(fastG[c], rowIn(link.lowerFast, c));
            }
            // Applied after the lower bound, so the upper one wins if the two cross.
            if (a.upperBoundOn) {
                mainG[c] = std::min(mainG[c], rowIn(link.upperMain, c));
                fastG[c] = std::min(fastG[c], rowIn(link.upperFast, c));
            }
            mainN[c] = mainG[c];
            fastN[c] = fastG[c];
            double Cc = a.jumpProtectionOn ? mainN[c] * blend[c] +
                                                 (1 - blend[c]) * std::max(fastN[c], std::min(mainN[c], d[c]))
                                           : mainN[c];
            if (a.riseLimitOn) {
                const double tr = std::min(riseT[c] * std::pow(1.00035, hop / 2048.0), Cc);
                Cc = std::min(Cc, 1.05 * tr);
                riseT[c] = std::max(0.0025, tr);
            }
            C[c] = combG[c] = Cc;
            rw.mainG[c] = mainN[c];
            rw.fastG[c] = fastN[c];
            rw.combG[c] = Cc;
            rw.mainOP[c] = std::max(mainN[c], Cp[c]);
            rw.fastOP[c] = std::max(fastN[c], Cp[c]);
            rw.combOP[c] = std::max(Cc, Cp[c]);
        }
        double Gc[2] = {std::max(Cp[0], mainN[0]), std::max(Cp[1], mainN[1])};
        if (a.linkChannels) Gc[0] = Gc[1] = std::max(Gc[0], Gc[1]);
        double e0[2];
        for (int c = 0; c < 2; ++c) {
            double e = std::min(st[c], Gc[c]);
            e0[c] = e;
            for (int i = 0; i < K; ++i) {
                const double l = cy != 0 ? std::min(lim[c][i], lim[c][std::min(i + 1, K - 1)]) : 0.0;
                const double bt = std::min(Gc[c], a.peakMinMode ? std::min(pk[c], l) : std::max(pk[c], l));
                double ahead = 1;
                if (i + 2 < K)
                    for (int j = i + 2; j < K; ++j) ahead = std::min(ahead, lim[c][j]);
                // Ahead of a low limit in later sub-blocks the peak gain may still rise, but by at
                // most 1 + 0.0005 * 256 = 1.128 per sub-block.
                double cc = std::min(bt, std::max(ahead, (1 + 0.0005 * Ls) * e));
                if (F == 1024) cc = (cc + std::min(Gc[c], pk[c])) / 2;
                slope[c][i] = (std::min(cc, Gc[c]) - std::min(e, Gc[c])) / Ls;
                e += slope[c][i] * Ls;
                peakGainMin[c] = firstPeakGain ? e : std::min(peakGainMin[c], e);
                firstPeakGain = false;
            }
            for (int i = 0; i < K; ++i) slope[c][i] *= o[c];
        }
        // Gains, rows and history are complete by now; a null output skips just the sample loop,
        // lastOut and maxGain.
        if (out == nullptr) return;
        double g0[2], D[2];
        for (int c = 0; c < 2; ++c) {
            // A rising gain is taken at once, a falling one starts from the previous gain and
            // spends D along share. With more than two sub-blocks the fall comes one sub-block
            // early, the first part right at the start.
            g0[c] = C[c] < Cp[c] ? Cp[c] : C[c];
            D[c] = C[c] < Cp[c] ? C[c] - Cp[c] : 0.0;
            if (K > 2) {
                g0[c] += share[c][0] * Ls * D[c];
                for (int i = 0; i + 1 < K; ++i) share[c][i] = share[c][i + 1];
                share[c][K - 1] = 0;
            }
        }
        // Later rows fade over their first half from what the previous row left in out. in must
        // still hold the original samples there, so with frames the two buffers must be separate.
        const int xf = row == 0 ? 0 : half;
        const double cap = a.monoDetect ? 0.5 : 1.0;
        double p[2] = {e0[0] * o[0], e0[1] * o[1]}, ag[2] = {g0[0], g0[1]}, h[2] = {lastOut[0], lastOut[1]};
        maxGain[0] = maxGain[1] = 0;
        for (int t = 0; t < F; ++t) {
            const int i = t / Ls;
            double lk[2] = {1, 1};
            for (int c = 0; c < 2; ++c) {
                p[c] += slope[c][i];
                ag[c] += share[c][i] * D[c];
            }
            if (a.linkChannels) {
                const double ratio = ag[0] / ag[1];
                lk[0] = std::min(p[0], 1.125 * p[1] * ratio);
                lk[1] = std::min(p[1], 1.125 * p[0] / ratio);
            }
            for (int c = 0; c < 2; ++c) {
                double g = std::min(cap, S * std::min(ag[c], std::min(p[c], lk[c])));
                if (mapping == 1) g = 1 / ((1 - mix) / g + mix);
                if (mapping == 2) g = g * (1 - mix) + mix;
                if (t < xf) {
                    const double f = 0.5 - 0.5 * std::cos(std::numbers::pi * t / half);
                    out[2 * t + c] = out[2 * t + c] * (1 - f) + in[2 * t + c] * g * f;
                    maxGain[c] = std::max(maxGain[c], g);
                } else {
                    // The held gain moves only when g leaves it no room: it stays between g and ws
                    // * g, and equals g when the window is off.
                    h[c] = std::max(g, std::min(ws * g, h[c]));
                    out[2 * t + c] = in[2 * t + c] * h[c];
                    maxGain[c] = std::max(maxGain[c], h[c]);
                }
            }
        }
        lastOut[0] = h[0];
        lastOut[1] = h[1];
    }
};

}  // namespace brevant::testing
