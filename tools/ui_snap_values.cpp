/*
 * Builds one text record per display element of a parameter list in memory, then writes the whole
 * text to a file in one go. The type number selects which parameters get a line, while the
 * object's class decides which values go on it. Each element is polled before it is read, so its
 * values are taken after that poll, and the file is opened only once the text is complete.
 */
#include "tools/ui_snap_values.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "params/meter_displays.h"
#include "params/param_list.h"
#include "params/stage_displays.h"

namespace {

using namespace brevant;

constexpr float kFrameStep = 0.02f;

// The range test relies on the type numbers from kTypeDisplayOne to kTypeRds being displays
// without exception; a display numbered elsewhere needs its own comparison here.
bool isDisplay(int32_t type) {
    return (type >= kTypeDisplayOne && type <= kTypeRds) || type == kTypeFmHiss || type == kTypeResample ||
           type == kTypeRf || type == kTypePreclip || type == kTypeSpectrum;
}

void meter(std::string& line, const MeterValues& v) {
    char text[96];
    std::snprintf(text, sizeof text, " %.6g %.6g %.6g %.6g", double(v.current), double(v.series[0]),
                  double(v.series[1]), double(v.series[2]));
    line += text;
}

void quoted(std::string& line, const char* text) {
    line += " \"";
    line += text;
    line += '"';
}

// The FM hiss record: its transform length; the fluctuation, removed,
// input and side sums (4100, 4102-4104); the four marker levels
// (4096-4099); the level at the median position's rank and the largest.
void fmHissValues(std::string& line, const FmHissDisplaySource* s) {
    const int32_t n = s != nullptr ? s->transformLength() : 0;
    const auto v = [s](int32_t i) { return s != nullptr ? double(s->displayValue(i)) : 0.0; };
    char text[160];
    std::snprintf(text, sizeof text, " %d %.6g %.6g %.6g %.6g %.6g %.6g %.6g %.6g", int(n), v(4100), v(4102),
                  v(4103), v(4104), v(4096), v(4097), v(4098), v(4099));
    line += text;
    const double p = s != nullptr ? double(s->percentage()) : 0.0;
    const int32_t bins = n / 2;
    // A higher percentage p lowers the rank: with 4096 bins, 0 gives 4095, 50 gives 2050 and 100
    // gives 4.
    const int32_t rank =
        bins > 0 ? std::clamp(int32_t(double(bins) * (0.99999 - p * 0.00999)), 0, bins - 1) : 0;
    double top = 0.0;
    for (int32_t i = 0; i < bins; ++i) top = std::max(top, v(i));
    std::snprintf(text, sizeof text, " %.6g %.6g", bins > 0 ? v(rank) : 0.0, top);
    line += text;
}

std::string valuesOf(Param& p) {
    const int32_t type = p.getType();
    std::string line = std::to_string(p.getId()) + " " + std::to_string(type);
    p.pollChanged(0, kFrameStep);
    // An element matched by none of these casts still gets its line, with the ID and type alone.
    if (auto* one = dynamic_cast<PDisplayOne*>(&p)) {
        meter(line, one->observerValues(0));
    } else if (auto* two = dynamic_cast<PDisplayTwo*>(&p)) {
        float v[8];
        two->readRawValues(0, v, nullptr);
        // The raw values interleave the two meters: even indices belong to the first and odd ones
        // to the second.
        meter(line, MeterValues{v[0], {v[2], v[4], v[6]}});
        meter(line, MeterValues{v[1], {v[3], v[5], v[7]}});
    } else if (auto* rds = dynamic_cast<PRds*>(&p)) {
        char ps[80] = {}, rt[80] = {};
        int32_t n = 0;
        if (RdsDisplaySource* s = rds->getSource()) {
            s->getPsText(ps, sizeof ps, &n, nullptr);
            s->getRadioText(rt, sizeof rt, &n, nullptr);
        }
        quoted(line, ps);
        quoted(line, rt);
    } else if (auto* hiss = dynamic_cast<PFmHiss*>(&p)) {
        fmHissValues(line, hiss->getSource());
    } else if (auto* bs = dynamic_cast<PBs412*>(&p)) {
        const Bs412DisplaySource* s = bs->getSource();
        const bool valid = s != nullptr && s->historyValid();
        line += valid ? " 1" : " 0";
        // Without a valid history the three fields stay in place as -1 and no entry is read.
        for (int ring = 0; ring < 3; ++ring) {
            char text[32];
            std::snprintf(text, sizeof text, " %.6g",
                          valid ? double(s->historyEntry(ring, s->historyIndex())) : -1.0);
            line += text;
        }
    }
    return line + "\n";
}

}  // namespace

bool write_display_values(const char* path, ParamList& list) {
    std::string out;
    for (int32_t i = 0; i < list.count(); ++i) {
        Param* p = list.at(i);
        if (p != nullptr && isDisplay(p->getType())) out += valuesOf(*p);
    }
    FILE* f = std::fopen(path, "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    // fclose stands first so that the file is closed even after a short write, and an error while
    // flushing also gives false.
    return std::fclose(f) == 0 && ok;
}
