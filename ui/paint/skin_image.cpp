/*
 * Picks the picture a skin image is drawn with from its state flags, falling back when a variant
 * is not present, and fills a predictable meter colour scheme from plain arithmetic.
 */
#include "ui/paint/skin_image.h"

namespace brevant::ui {

const SkinImageRecord& SkinImage::variant(bool a, bool b, bool c) const {
    if (c && disabled.present) return disabled;
    if (b && active.present) return active;
    if ((a || b) && hover.present) return hover;
    return base;
}

MeterColourScheme make_test_scheme(int32_t codes) {
    MeterColourScheme scheme;
    scheme.resize(codes);
    for (int32_t c = 0; c < scheme.codes(); ++c) {
        MeterColourScheme::Ramp& full = *scheme.ramp(c, 0);
        MeterColourScheme::Ramp& dim = *scheme.ramp(c, 1);
        MeterColourScheme::Ramp& solid = *scheme.ramp(c, 2);
        // Blue wraps at 256, so code 32 gets the same blue as code 0.
        const uint32_t blue = uint32_t(c * 8) & 0xFFu;
        for (uint32_t i = 0; i < 256; ++i) {
            full[i] = (i << 16) | ((255 - i) << 8) | blue;
            dim[i] = ((i / 2) << 16) | (((255 - i) / 2) << 8) | (blue / 2);
            solid[i] = 0x102030u + uint32_t(c);
        }
    }
    return scheme;
}

}  // namespace brevant::ui
