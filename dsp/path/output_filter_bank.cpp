// The band-limit response and the filter-bank entry of OutputFilter.
#include <algorithm>
#include <cstring>

#include "dsp/path/output_filter.h"
#include "dsp/path/path_common.h"
#include "platform/log/assert_log.h"

namespace brevant {

namespace path {

BandLimit band_limit_response(const OutputFilterSettings& st, int N, float fs, int step) {
    BandLimit r;
    const float Nf = static_cast<float>(N);
    const double span = 4.0 * N;  // bin positions are clamped to +-4 N

    if (st.highpassOn) {
        r.highpass = true;
        float h = st.highpassHz * Nf / fs;
        h = std::isnan(h) ? -1.0f : std::clamp(h, -1.0f, static_cast<float>(span));
        const int i = static_cast<int>(h);
        float g0 = 1.0f - (h - static_cast<float>(i));
        int e;
        if (st.highpassExactEdge) {
            e = i - (st.highpassEdgeBelow ? 1 : 0);
        } else {
            g0 = std::min(g0, 0.7f);
            if (g0 < 0.25f) {
                e = i + 1;
                g0 = std::min(1.0f, std::max(0.75f, 4.0f * g0));
            } else {
                e = i;
            }
        }
        r.e = e;
        r.g0 = g0;
        r.r = std::min(0.5f, 102.4f / static_cast<float>(std::max(1, step)));
    }

    const int c = clampedTrunc(st.lowpassHz * Nf / fs, -4 * N, 4 * N);
    int s;
    if (st.noRamp) {
        s = c;
    } else if (st.rampStartHz >= 0.0f) {
        s = clampedTrunc(st.rampStartHz * Nf / fs, -4 * N, 4 * N);
    } else {
        // The automatic ramp is W bins wide at 44.1 kHz and scales with the rate.
        const int W = std::max(2, 10 * N / 2048);
        s = clampedTrunc(static_cast<float>(c) - static_cast<float>(W) * 44100.0f / fs, -4 * N, 4 * N);
    }
    r.s = s;
    r.w = static_cast<float>(1.0 / ((c - s) + 0.00001));
    if (s <= 0) {
        r.scaleMeans = true;
        r.meanScale = 1.0f + static_cast<float>(s) * r.w;
    }
    r.start = std::max(s, 0);
    r.cut = std::min(c, N / 2);
    return r;
}

void apply_band_limit(const BandLimit& r, float* spectrum, int edgeLimit, int stride, int halfBins,
                      int zeroEnd) {
    auto scale = [&](int k, float g) {
        float* b = spectrum + static_cast<size_t>(stride) * k;
        for (int f = 0; f < stride; ++f) b[f] *= g;
    };
    if (r.highpass) {
        const int e = std::min(r.e, edgeLimit);
        float g = r.g0;
        for (int k = e; k >= 0; --k, g *= r.r) scale(k, g);
    }
    const int cut = std::clamp(r.cut, 0, halfBins);
    for (int k = r.start; k < cut; ++k) scale(k, r.rampValue(k));
    if (zeroEnd > cut)
        std::fill(spectrum + static_cast<size_t>(stride) * cut,
                  spectrum + static_cast<size_t>(stride) * zeroEnd, 0.0f);
}

void apply_band_limit_interleaved(const BandLimit& r, float* spectrum, int N, bool complement) {
    // Bin k of the 2N-point spectrum carries L[k] + e^(-j pi k / N) R[k], bin
    // N - k the conjugate of L[k] - e^(-j pi k / N) R[k]: one real factor on
    // both filters both channels alike.
    auto scale = [&](int k, float g) {
        spectrum[2 * k] *= g;
        spectrum[2 * k + 1] *= g;
        if (N - k != k) {
            spectrum[2 * (N - k)] *= g;
            spectrum[2 * (N - k) + 1] *= g;
        }
    };
    auto zeroRange = [&](int from, int to) {  // bins from .. to, inclusive
        from = std::max(from, 0);
        to = std::min(to, N);
        if (to >= from) std::fill(spectrum + 2 * from, spectrum + 2 * to + 2, 0.0f);
    };
    const int cut = std::clamp(r.cut, 0, N / 2);
    if (!complement) {
        if (r.highpass) {
            const int e = std::min(r.e, N);
            float g = r.g0;
            for (int k = e; k >= 0; --k, g *= r.r) scale(k, g);
        }
        for (int k = r.start; k < cut; ++k) scale(k, r.rampValue(k));
        zeroRange(cut, N - cut);
    } else {
        // One minus the band factors (the high-pass is off on this path): the
        // bins below the ramp are silent and those from c' keep their values.
        const int below = std::min(r.start, cut);
        zeroRange(0, below - 1);
        zeroRange(N - below + 1, N);
        for (int k = below; k < cut; ++k) scale(k, 1.0f - r.rampValue(k));
    }
    spectrum[N] = spectrum[N + 1] = 0.0f;  // bin N/2
}

}  // namespace path

void OutputFilter::filterInterleaved(const float* source, float* destination, bool complement) {
    const int n = order, N = length;
    const path::BandLimit r = response(N);
    path::scale_means(r, meanLeft, meanRight);
    // The double-length transform leaves a mono block a few ulp apart between
    // the channels; a clipper after it turns that into side distortion.
    bool mono = true;
    for (int i = 0; i < N && mono; ++i) mono = source[2 * i] == source[2 * i + 1];
    fftForward(source, destination, n + 1);
    path::apply_band_limit_interleaved(r, destination, N, complement);
    fftInverse(destination, n + 1);
    if (mono)
        for (int i = 0; i < N; ++i) destination[2 * i + 1] = destination[2 * i];
}

void OutputFilter::runFilter(const StageContext& context, float* scratchBuffer, float* spectrum, float* input,
                             float* out2, float* out3, int count, int modeIn, int modeOut2, int modeOut3) {
    scratch = scratchBuffer;
    attachBlock(context);
    const int n = order, N = length;
    const bool highpass = settings->highpassOn != 0;

    // Fast paths: the whole interleaved block transformed once at double length.
    if (modeOut3 == 1) {
        if (modeIn == 2 && modeOut2 == 1) {
            filterInterleaved(input, input, false);
            return;
        }
        if (modeIn == 3 && modeOut2 == 1 && !highpass) {
            filterInterleaved(input, input, true);
            return;
        }
        if (modeIn == 3 && modeOut2 == 2) {
            filterInterleaved(input, out2, false);
            for (int i = 0; i < 2 * N; ++i) input[i] -= out2[i];
            return;
        }
        if (modeIn == 0 && modeOut2 == 3 && !highpass) {
            filterInterleaved(input, out2, true);
            return;
        }
        if (modeIn == 0 && modeOut2 == 2) {
            filterInterleaved(input, out2, false);
            return;
        }
    }

    // General path: one stereo spectrum, up to three outputs.
    const int frames = std::clamp(count, 0, N);
    const size_t spectrumFloats = static_cast<size_t>(2) * N;  // bins 0 .. N/2 - 1
    const bool complementOut = modeOut2 == 3 || modeOut3 == 3;
    bool storeUsed = false;
    if (modeIn == 4 || modeIn == 5) {
        std::memcpy(spectrum, input, spectrumFloats * sizeof(float));
        std::fill(spectrum + spectrumFloats, spectrum + spectrumFloats + 8, 0.0f);  // bin N/2, both channels
        if (modeIn == 5) inverseFftStereo(spectrum, n, input);
    } else {
        forwardFftStereo(spectrum, n, input);
        if (modeIn == 7) {
            if (complementOut) {
                // Input is still needed as a time signal.
                storeUsed = spectrum_store && spectrumFloats <= static_cast<size_t>(kSpectrumStoreFloats);
                assertLog(storeUsed, "OutputFilter::runFilter: spectrum store missing");
                if (storeUsed) std::memcpy(spectrum_store, spectrum, spectrumFloats * sizeof(float));
            } else {
                std::memcpy(input, spectrum, spectrumFloats * sizeof(float));
            }
        }
    }
    if (modeOut2 == 7) std::memcpy(out2, spectrum, spectrumFloats * sizeof(float));
    if (!(modeIn == 0 && modeOut2 == 7 && modeOut3 == 1)) {
        applyStereo(spectrum, N);
        inverseFftStereo(spectrum, n, scratch);
    }
    auto output = [&](float* out, int mode) {
        if (mode == 2) std::memcpy(out, scratch, static_cast<size_t>(2) * frames * sizeof(float));
        if (mode == 3)
            for (int i = 0; i < 2 * frames; ++i) out[i] = input[i] - scratch[i];
    };
    output(out2, modeOut2);
    output(out3, modeOut3);
    if (modeIn == 2) std::memcpy(input, scratch, static_cast<size_t>(2) * frames * sizeof(float));
    if (modeIn == 3)
        for (int i = 0; i < 2 * frames; ++i) input[i] -= scratch[i];
    if (modeIn == 7 && storeUsed)
        std::memcpy(input, spectrum_store, static_cast<size_t>(2) * frames * sizeof(float));
}

}  // namespace brevant
