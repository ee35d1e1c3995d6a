// The painters of the status elements: the resampler status line, the
// bottom bar's small warning and its four mini displays (band-pass range,
// FM transmitter, quality and latency, sound-card buffers), with the texts
// they show.  Captions are formats only for the conversions the display
// expects: any other conversion in a (translated) caption prints nothing.
// Nothing here allocates.  Painting thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ui/widgets/paint_widgets.h"

namespace brevant {
class PBandpassMini;
class PFmMini;
class PQualityLatencyMini;
class PResample;
class PSoundcardMini;
}  // namespace brevant

namespace brevant::ui {

// The page a click on the small warning opens: Configuration.
inline constexpr int32_t kWarningMiniTarget = 10178;

// One argument of a caption format: an int for %d / %i, a text for %s.
struct CaptionArg {
    bool isText = false;
    int32_t number = 0;
    const char* text = "";
};
// `format` with each conversion taking the next argument when its kind
// matches (else printing nothing); "%%" prints "%".  Always terminated.
const char* format_caption(char* out, size_t capacity, const char* format, const CaptionArg* args, int count);

// The first ratio when it equals the second, else the first negated (NaN
// never equals).
float resample_signed_ratio(const PResample& e);

// The mini displays' texts, into `out` (at least 64 bytes).
const char* bandpass_range_text(const PBandpassMini& e, char* out, size_t capacity);
const char* fm_ps_text(const PFmMini& e, char* out, size_t capacity);
const char* fm_lowpass_text(const PFmMini& e, char* out, size_t capacity);
bool fm_emphasis_lit(const PFmMini& e);
const char* quality_value_text(const PQualityLatencyMini& e, char* out, size_t capacity);
const char* soundcard_label_text(const PSoundcardMini& e, char* out, size_t capacity);
// The meter colour of a sound-card code; -3 forces the level to 1.
int32_t soundcard_colour(int32_t code, float& level);

// The page a mini display opens (its id and type code), -1 for none.
int32_t mini_display_page(int32_t id, int32_t type);

// PResample (one meter slot, also without a repaint).
void paint_resample(PaintCall& call);
// PWarningMini: a link to kWarningMiniTarget, the info icon and its text.
void paint_warning_mini(PaintCall& call);
// PBandpassMini, PFmMini, PQualityLatencyMini and PSoundcardMini (the last
// takes one meter slot, also without a repaint).  Their zones link to
// their pages, or while the settings are locked carry -1 with the display's
// id as the sub value (so that it still shows hover).
void paint_mini_display(PaintCall& call);

}  // namespace brevant::ui
