// dump_history IN.wav [-s FILE.bvp] [-p PRESET]: runs the file through the
// block driver as quendra does (the output goes nowhere) and prints one
// tab-separated line per track of the history set: index, name, points
// written, the length in seconds of the tick that wrote the last point ("-"
// for none), minimum and maximum of each column ("-" for a column the track
// does not use) and, for a stage track whose stage never ran, "off".
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/chain/processing_chain.h"
#include "core/chain/stage_tracks.h"
#include "core/history_set.h"
#include "core/host/block_statistics.h"
#include "core/host/host_interface.h"
#include "hosts/console/console_main.h"

namespace brevant {
namespace {

using SL = StatisticsLayout;

// Tests the upper ends of the index blocks in ascending order, so the tests cannot be reordered;
// the offset inside the block found then picks the name or number.
std::string trackName(int i) {
    if (i < SL::kStageTracks) return stageTrackTable()[static_cast<size_t>(i)].name;
    static const char* const kSlots[SL::kSoundcardTracks] = {"input 2", "input 3", "output 4", "output 0",
                                                             "output 1"};
    static const char* const kPeaks[SL::kPeakTracks] = {"input left",       "processed left",
                                                        "host output left", "input right",
                                                        "processed right",  "host output right"};
    char text[64];
    if (i == SL::kLoudnessTrack) return "Loudness reference";
    if (i < SL::kPeakFirst) {
        std::snprintf(text, sizeof text, "Sound card %s", kSlots[i - SL::kSoundcardFirst]);
    } else if (i < SL::kMpxPeakFirst) {
        std::snprintf(text, sizeof text, "Peak %s", kPeaks[i - SL::kPeakFirst]);
    } else if (i < SL::kMeterTrack) {
        std::snprintf(text, sizeof text, "MPX peak %d", i - SL::kMpxPeakFirst + 1);
    } else if (i == SL::kMeterTrack) {
        return "Meter";
    } else if (i == SL::kFmHissTrack) {
        return "FM hiss";
    } else if (i < SL::kTailFirst) {
        // Offsets 0 to 6 become B1 to B7, 7 and 8 become A1 and A2, 9 is timer B and anything
        // later timer A; k = 8, for example, gives "Load worker A2".
        const int k = i - SL::kLoadFirst;
        if (k < 7)
            std::snprintf(text, sizeof text, "Load worker B%d", k + 1);
        else if (k < 9)
            std::snprintf(text, sizeof text, "Load worker A%d", k - 6);
        else
            std::snprintf(text, sizeof text, "Load timer %s", k == 9 ? "B" : "A");
    } else {
        std::snprintf(text, sizeof text, "Chain counter %d", i - SL::kTailFirst + 1);
    }
    // The return copies the local buffer into a std::string, so nothing points into it afterwards.
    return text;
}

class DumpHooks : public console::ConsoleRunHooks {
public:
    // A failure here is only reported on stderr; the hook has no result with which to stop the
    // run.
    void beforeRun(ProcessorCore& core, HostInterface&) override {
        if (!core.history.keepTracks()) std::fprintf(stderr, "dump_history: no memory for the tracks\n");
    }
    // A failed run prints no table. When the cast yields null the tracks are still listed, but no
    // stage can then be marked "off".
    void afterRun(ProcessorCore& core, HostInterface&, int code) override {
        if (code != 0) return;
        const auto* chain = dynamic_cast<const ProcessingChain*>(core.chain());
        for (int i = 0; i < HistorySet::kTracks; ++i) print(core.history, chain, i);
    }

private:
    static void print(const HistorySet& h, const ProcessingChain* chain, int i) {
        const HistoryTrack& t = h.track(i);
        const int64_t points = t.appended.load();
        // The points column shows the full count appended, while the scan below may read no more
        // than the kPoints slots that exist. Storage order does not matter for a minimum and
        // maximum.
        const int held = static_cast<int>(std::min<int64_t>(points, HistoryTrack::kPoints));
        const bool stage = i < SL::kStageTracks;
        const StageTrackInfo* info = stage ? &stageTrackTable()[static_cast<size_t>(i)] : nullptr;
        std::string line = std::to_string(i) + "\t" + trackName(i) + "\t" + std::to_string(points);
        const float tick = t.tickSeconds.load();
        // A negative tick length stands for no tick recorded.
        if (tick >= 0.0f) {
            char text[32];
            std::snprintf(text, sizeof text, "\t%.6g", tick);
            line += text;
        } else {
            line += "\t-";
        }
        for (int c = 0; c < HistoryTrack::kColumns; ++c) {
            float lo = 0.0f, hi = 0.0f;
            bool used = false;
            for (int k = 0; k < held; ++k) {
                const float v = t.values[static_cast<size_t>(c)][static_cast<size_t>(k)].load();
                if (v == -1.0f) continue;  // the unused-column marker
                // The first accepted value seeds both ends. Starting from the initial zeros
                // instead would distort the range: values -30 and -12 would report a maximum of 0.
                lo = used ? std::min(lo, v) : v;
                hi = used ? std::max(hi, v) : v;
                used = true;
            }
            // Bit c of the stage's mask says whether column c counts; a mask of 5 keeps columns 0
            // and 2. The stage test must come first, because info is null for other tracks.
            if (stage && (info->columns >> c & 1) == 0) used = false;
            if (!used) {
                // Two dashes, one each for minimum and maximum, keep the later fields in place.
                line += "\t-\t-";
            } else {
                char text[64];
                std::snprintf(text, sizeof text, "\t%.6g\t%.6g", lo, hi);
                line += text;
            }
        }
        // A track of no chain object is off while its source was never made.
        const bool ran =
            info == nullptr || info->object == ChainObject::None
                ? t.appended.load() > 0
                : chain != nullptr &&
                      (chain->displayRuns(info->object) > 0 ||
                       (info->alternate != ChainObject::None && chain->displayRuns(info->alternate) > 0));
        // Without a chain there are no run counts to judge by, so the mark is left out. Running
        // either the stage's object or its alternate is enough to avoid it.
        if (stage && chain != nullptr && !ran) line += "\toff";
        std::printf("%s\n", line.c_str());
    }
};

int usage() {
    std::fprintf(stderr, "usage: dump_history IN.wav [-s FILE.bvp] [-p PRESET]\n");
    return 1;
}

}  // namespace
}  // namespace brevant

int main(int argc, char** argv) {
    std::vector<std::string> args = {"dump_history", "-q"};
    std::string input;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option given last, without its value, fails this test and falls through to the usage
        // error.
        if ((a == "-s" || a == "-p") && i + 1 < argc) {
            args.push_back(a);
            args.push_back(argv[++i]);
        } else if (a == "-h" || a == "--help") {
            // The result of usage() is dropped because requested help counts as success.
            brevant::usage();
            return 0;
        } else if (!a.empty() && a[0] == '-') {
            return brevant::usage();
        } else if (input.empty()) {
            input = a;
        } else {
            return brevant::usage();
        }
    }
    if (input.empty()) return brevant::usage();
    // The positional arguments follow all options, input before output.
    args.push_back(input);
    args.push_back("/dev/null");
    std::vector<char*> argvOut;
    // The pointers are taken only once args is complete, since another push_back could move the
    // strings and leave them dangling.
    for (std::string& a : args) argvOut.push_back(a.data());
    // The closing null follows the argv convention and is not counted in the size passed below.
    argvOut.push_back(nullptr);
    brevant::DumpHooks hooks;
    return brevant::console::consoleMain(static_cast<int>(args.size()), argvOut.data(), &hooks);
}
