/*
 * Prepares and publishes the curves of the two equalisers, and derives the final low-pass from the
 * band-pass, FM and AM settings.
 */
#include "engine/settings/filter_settings.h"

#include <algorithm>

namespace brevant {

void EqualizerSettings::init() {
    curve.init();
    curve.flag = 1;
    curve.clearValues();
    publishCurve();
}

void PhaseEqualizerSettings::init() {
    delayCurve.init();
    delayCurve.firstParam = 60;
    delayCurve.secondParam = 16384;
    delayCurve.clearValues();
    delayCurve.flag = 1;
    delayCurve.marker = 0;
    publishDelayCurve();
}

OutputLowpass outputLowpassFor(const OutputFilterSettings& of, bool bandpassOn, bool fmOn, bool amOnly,
                               bool twoOutputs) {
    OutputLowpass r;
    r.hz = bandpassOn ? of.lowpassHz : 100000.0f;
    r.active = bandpassOn;
    if (fmOn && of.fmLowpassOn) {
        // With two outputs the higher edge wins: 20000 and 15500 Hz give 20000. With one, the FM
        // edge replaces the band-pass's even when it is higher.
        r.hz = twoOutputs ? std::max(r.hz, of.fmLowpassHz) : of.fmLowpassHz;
        r.active = true;
    }
    if (amOnly && of.amLowpassOn) {
        r.hz = twoOutputs ? std::max(r.hz, of.amLowpassHz) : of.amLowpassHz;
        r.active = true;
    }
    return r;
}

}  // namespace brevant
