/*
 * Takes a playback block through three stages: optional FM analysis of the input, one call into
 * the host, and, in bypass, copies to two output slots. Analysis comes first because an analyser
 * that is listened to overwrites the input the later stages read. The second block can serve as an
 * analysis source and still go on to the host, in one of its two trailing arguments. Long blocks
 * re-enter the same path in pieces. Settings come from the shared core config, and the analysers
 * live on from block to block.
 */
#include "hosts/standalone/block_entry.h"

#include <algorithm>
#include <cmath>

#include "core/host/host_interface.h"
#include "core/processor_core.h"
#include "dsp/mpx/rds_data.h"
#include "hosts/standalone/standalone_slots.h"

namespace brevant {

StandaloneBlockEntry::StandaloneBlockEntry(ProcessorCore& core, HostInterface& host, StandaloneSlots* slots)
    : core_(core), host_(host), slots_(slots) {
    for (auto& a : analysers_) a = std::make_unique<FmAnalyser>();
}

void StandaloneBlockEntry::Modify_samples(float* input, float* output, int frames, int bits, int channels,
                                          int sampleRate, const float* second) {
    // 5000 frames go through as 2048, 2048 and 904. Each piece runs the whole path, so the
    // settings are read anew and externalRdsBlocks_ can rise by three in one such call. With a
    // null input or output there is no pointer to advance, and the block goes on whole.
    if (frames > kMaxFrames && input != nullptr && output != nullptr) {
        const size_t stride = static_cast<size_t>(std::max(channels, 1));
        for (int from = 0; from < frames; from += kMaxFrames) {
            const size_t at = static_cast<size_t>(from) * stride;
            Modify_samples(input + at, output + at, std::min(kMaxFrames, frames - from), bits, channels,
                           sampleRate, second ? second + at : nullptr);
        }
        return;
    }
    CoreConfig& c = core_.config;
    c.fmAnalyserActive = 0;
    const int n = std::max(frames, 0);
    channels = std::max(channels, 1);
    const auto rate = static_cast<float>(sampleRate);
    if (n > 0 && input != nullptr && c.fmAnalyserOn[0] && rate > kAnalyserRate) {
        const bool two = c.fmTwoAnalysers != 0;
        if (!two) {
            analyse(0, input, second, n, channels, rate, false);
        } else {
            // The analyser that is listened to runs last: its audio replaces the input, which the
            // other may still have to read. With fmListenTo 1 the order is 0, 1; otherwise it is
            // 1, 0.
            const bool bottom = c.fmListenTo == 1;
            for (int k = 0; k < 2; ++k) analyse(bottom ? k : 1 - k, input, second, n, channels, rate, true);
        }
    }

    // externalRds is also true without a second block, so it alone does not mean RDS input;
    // decoded adds that there is one and that the rate is above 120 kHz. At 48 kHz a second block
    // meant for RDS is therefore withheld from the host and not counted.
    const bool externalRds = second == nullptr || core_.soundcards.externalRds != 0;
    const bool decoded = second != nullptr && externalRds && rate > kAnalyserRate && n > 0;
    // The rate statistics of every block the engine processes; without a
    // second block the resampler may take the input to the output's clock.
    // (Bypass as the last block took it: the host takes its settings in
    // the block.)
    const bool bypassed = host_.settings().bypass;
    if (externalRds && !bypassed && slots_ != nullptr) (void)slots_->feed_rate_statistics(rate, n);
    if (second == nullptr && !bypassed && slots_ != nullptr && slots_->rates().active && channels == 2 &&
        input != nullptr && output != nullptr) {
        const int produced = slots_->resampleBlock(input, n);
        float* resampled = slots_->resampled();
        host_.Modify_samples(resampled, resampled, produced, bits, channels, sampleRate, nullptr);
        // The engine ran from the converters: its output went to the devices.
        std::fill(output, output + 2 * static_cast<size_t>(n), 0.0f);
    } else if (externalRds) {
        host_.Modify_samples(input, output, frames, bits, channels, sampleRate, decoded ? second : nullptr);
    } else {
        // SCA use: the second block goes in the last argument, and null takes the RDS place.
        host_.Modify_samples(input, output, frames, bits, channels, sampleRate, nullptr, second);
    }
    const bool bypass = host_.settings().bypass;
    if (decoded && !bypass) {
        if (RdsData* rds = core_.rds.get()) rds->setRefreshStamp(1);
        ++externalRdsBlocks_;
    }
    if (bypass && output != nullptr && n > 0) bypassCopies(output, n, channels);
}

void StandaloneBlockEntry::analyse(int a, float* input, const float* second, int frames, int channels,
                                   float rate, bool two) {
    CoreConfig& c = core_.config;
    if (!c.fmAnalyserOn[a]) return;
    const bool listen = two ? c.fmListenTo == a : c.fmDemodulate != 0;
    if (listen) c.fmAnalyserActive = 1;
    // Any selection but 1 means the second input; without a second block it falls back to the main
    // one, with the main input's gain and tilt.
    const bool fromSecond = c.fmAnalyserInput[a] != 1 && second != nullptr;
    const float* source = fromSecond ? second : input;
    const int in = fromSecond ? 1 : 0;
    const float gain = fromSecond ? c.secondInputGain.load() : c.inputGain.load();
    Tilt* tilt = (fromSecond ? c.secondInputTilt : c.inputTilt) != 0 ? core_.tilts[in].get() : nullptr;
    AnalysisSet* displays = core_.analysis.get();
    AnalysisSet::FmDisplays* fm = displays ? &displays->fmDisplays() : nullptr;
    FmAnalyser& analyser = *analysers_[a];
    // With two analysers both demodulate, so the one not listened to still fills its audio
    // display.
    const bool demodulate = c.fmDemodulate != 0 || two;
    const int mode = c.fmMonitor;
    double offset = c.fmPilotOffset[a];
    if (!std::isfinite(offset)) offset = 0.0;

    for (int from = 0; from < frames; from += kSubBlock) {
        const int m = std::min(kSubBlock, frames - from);
        for (int i = 0; i < m; ++i) {
            // Only the first channel of a frame is analysed. The range test below is written
            // negated so that NaN, which fails the comparison, becomes silence too.
            float v = source[static_cast<size_t>(from + i) * static_cast<size_t>(channels)] * gain;
            // Not a multiplex value: silence, so no filter state takes it.
            if (!(std::fabs(v) <= 1.0e6f)) v = 0.0f;
            if (tilt != nullptr && fm != nullptr) {
                fm->raw[in]->push(v);
                v = tilt->filterSample(v, 0);
                fm->corrected[in]->push(v);
            }
            // The sub-block is fully copied before demodulation writes to input, which may be the
            // very array being read; the next sub-block starts beyond what was overwritten.
            scratch_[i] = v;
        }
        if (fm != nullptr) {
            if (tilt != nullptr) {
                fm->raw[in]->setAllMarkers();
                fm->corrected[in]->setAllMarkers();
            }
            MpxAnalyser& display = fm->analyser[a];
            display.rate = rate;
            OldSamples& spectrum = *fm->spectrum[a];
            spectrum.setDelay(0.0f);
            fm->audio[a]->setDelay(0.0f);
            for (int i = 0; i < m; ++i) {
                display.feed(scratch_[i]);
                spectrum.pushResampled(scratch_[i]);
            }
            spectrum.setAllMarkers();
        }
        if (!demodulate) continue;
        analyser.setRate(rate);
        for (int i = 0; i < m; ++i) {
            float l = 0.0f, r = 0.0f;
            analyser.demodulate(scratch_[i], mode, offset, l, r);
            if (listen) {
                float* frame = input + static_cast<size_t>(from + i) * static_cast<size_t>(channels);
                frame[0] = l;
                if (channels > 1) frame[1] = r;
            }
            if (fm != nullptr) fm->audio[a]->push(l);
        }
        if (fm != nullptr) fm->audio[a]->setAllMarkers();
    }
}

void StandaloneBlockEntry::bypassCopies(const float* output, int frames, int channels) {
    if (slots_ == nullptr) return;
    SoundcardSet& set = slots_->set();
    for (const int slot : {kFmSlot, kNormalSlot}) {
        if (!set.enabled[slot]) continue;
        // The FM slot gets its copy only at an oversampling of 1; the normal slot has no such
        // condition.
        if (slot == kFmSlot && host_.applied().mpxOversampling != 1) continue;
        set.trackOutputFill(slot);
        for (int k = 0; k < frames; ++k) {
            const float* frame = output + static_cast<size_t>(k) * static_cast<size_t>(channels);
            slots_->writeOutputSample(slot, 0, frame[0]);
            slots_->writeOutputSample(slot, 1, channels > 1 ? frame[1] : frame[0]);
        }
        set.waitOutputSpace(slot);
        set.submitOutput(slot);
    }
}

}  // namespace brevant
