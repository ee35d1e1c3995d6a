// OutputFilter: the engine's spectral band-limiting filter.  One response
// (an optional steep high-pass edge, a linear ramp down to the low-pass
// cut-off, silence above it) applied in three forms: per channel block
// (process), to bin-interleaved stereo spectra (filter bank and history
// frames) and to interleaved stereo blocks transformed at double length (the
// filter bank's fast paths).  Also the framework's rate converter.
#pragma once

#include <cstdint>

#include "dsp/path/output_filter_response.h"
#include "engine/settings/filter_settings.h"
#include "engine/stage/aligned.h"
#include "engine/stage/audio.h"
#include "engine/stage/fresh_pages.h"

namespace brevant {

class OutputFilter : public Audio {
public:
    // |order| sizes the buffers (N_m = 2^|order|): a positive order adds the
    // history buffers of storeHistory, any nonzero order adds `channels`
    // (at most 3) channel spectra of 4 N_m + 8 floats and, with extra > 0, one
    // more; withStore adds the 16,392-float spectrum store of runFilter.
    // Order 0 gives a filter without buffers (chain stages, filter banks).
    // With `fresh` the buffers lie on fresh pages, and upsampleChannelFft
    // counts only the part of a channel spectrum made resident
    // (makeChannelResident).
    OutputFilter(int order, int extra, int channels, bool withStore, bool fresh = false);
    ~OutputFilter() override = default;
    OutputFilter(const OutputFilter&) = delete;
    OutputFilter& operator=(const OutputFilter&) = delete;

    void reset() override;
    // Band-limits each frame the base builds from the history (needs the
    // history buffers and an attached block buffer).
    void storeHistory() override;

    // Streaming entry (needs the history buffers and an attached block
    // buffer): `*value` joins the interleaved input and is replaced by the
    // output value due now.  The first full frame is filtered as silence;
    // until it the output holds its first value.
    void streamSample(float* value) {
        collectValue(*value);
        *value = takeOutput();
    }

    // Order n (2 .. 15; at most the construction order when history buffers
    // exist), the history geometry and the crossfade table.
    void configure(int n);

    // Chain entry: each channel plane (kPlaneStride apart) in place, mono form.
    void process(const StageContext& context, float* blocks, int channelCount, bool& toggle);

    // Filter-bank entry on a stereo block (interleaved frames or
    // bin-interleaved spectra of 2N + 8 floats).  Mode codes: 0/1 leave the
    // buffer alone (1 in both outputs admits the fast paths), 2 band-limited,
    // 3 complement (input minus band-limited), 4 input given as a spectrum, 5
    // likewise and turned into its time signal, 7 the unfiltered spectrum.
    void runFilter(const StageContext& context, float* scratch, float* spectrum, float* input, float* out2,
                   float* out3, int count, int modeIn, int modeOut2, int modeOut3);

    // Rate conversion of one channel by zero-extending its spectrum (nOut >=
    // nIn); amplitude 2^(nIn - nOut).  A channel without a buffer, or a
    // buffer too small for nOut, leaves the destination untouched.
    void upsampleChannelFft(const StageContext& context, const float* source, int nIn, float* destination,
                            int nOut, int channel);
    // A filter on fresh pages: makes channel spectrum `channel` resident for
    // rate conversions up to order n (2^n + 2 floats).  Off the audio path,
    // before a conversion that reaches them.
    void makeChannelResident(int channel, int n);

    // The filter's own record; owners and the chain write it before a run.
    OutputFilterSettings* settings;

    int channel_count = 0;           // channel spectrum buffers
    float* channel_spectra[3] = {};  // 4 N_m + 8 floats each
    int extra_flag = 0;
    float* extra_spectrum = nullptr;  // present when extra_flag > 0
    int recorded_orders[3][2] = {};   // last (A - 1, C) of upsampleChannelFft per channel
    float* history_frame = nullptr;   // 4 N_m + 8 floats, positive orders only
    float* spectrum_store = nullptr;  // kSpectrumStoreFloats, withStore only
    float* scratch = nullptr;         // caller's scratch of the current runFilter
    int history_decimation = 0;       // decimation exponent of the history frames
    int history_emit_shift = 0;       // shift handed to emitFrame
    uint8_t configure_flag = 0;       // alternative ring geometry in configure

    static constexpr int kSpectrumStoreFloats = 16392;
    static constexpr int kMaxChannels = 3;

private:
    path::BandLimit response(int N) const;
    void applyMono(float* spectrum, int N);
    void applyStereo(float* spectrum, int N);
    // Forward at order n + 1 from `source` into `destination` (may be equal),
    // interleaved form, inverse in place.
    void filterInterleaved(const float* source, float* destination, bool complement);

    OutputFilterSettings ownedSettings_;
    int bufferOrder_ = 0;  // |construction order|
    bool withHistory_ = false;
    size_t channelFloats_ = 0;
    size_t resident_[kMaxChannels] = {};  // floats of each channel spectrum in use
    float* crossfade_ = nullptr;          // the base's crossfade table (step values)
    StagePair* frameScratch_ = nullptr;   // frame builder's pairs
    StagePair* emitStore_ = nullptr;      // previous frame kept by the emitter
    AlignedArray<float> memory_;          // every buffer of the filter, one allocation
    FreshArray<float> freshMemory_;       // the same on fresh pages
};

}  // namespace brevant
