#include "engine/settings/filter_settings.h"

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

}  // namespace brevant
