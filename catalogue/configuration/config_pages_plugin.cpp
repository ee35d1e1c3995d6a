// The "Plug-in" and "Scheduler" sub-pages, the hidden display and
// remembered-answer settings and the "Web interface" sub-page.
#include "catalogue/configuration/config_pages_common.h"

namespace brevant::catalogue {
namespace {

// Second argument for the two Poll BVP settings (9046 and 9047) only; the other settings in this
// table pass kBc instead. Keep the two names apart when moving a row between sub-pages.
constexpr const char* kDyn = "Brevant Dynamic Settings";

// Not on the stand-alone program's pages: it has its own input page.
constexpr Element notStandalone(Element e) {
    // Takes the finished element by value and returns it limited to the two flavours in the mask,
    // so it goes around the outside, after chained calls such as fromMode. The Plug-in sub-page
    // wraps its sub and hr rows as well as its settings, so headings and contents disappear
    // together. The two media player workarounds call inFlavours directly with kInPlugin alone,
    // because they are narrower still.
    return inFlavours(e, kInConsole | kInPlugin);
}

// Builds one remembered answer as an ordinary toggle that no mode displays. It is a macro because
// the index has to be pasted into the CV expression, where v is not a name declared here.
// ANSWER(2591, 11, ...) thus becomes toggle 2591 bound to v.warningAnswers[11]. The index is
// independent of the id and must be unique: two rows with the same index would share one value.
// Indices 0 to 17 are taken, the first two by display settings rather than warnings.
#define ANSWER(id, index, key, host, caption)                              \
    toggle(id, kBc, key, host, caps(caption), CV(v.warningAnswers[index])) \
        .notPresent()                                                      \
        .notResettable()                                                   \
        .fromMode(kNeverShown)

constexpr Element kPlugin[] = {
    notStandalone(sub(10182, 1, "Plug-in")),
    notStandalone(hr(10049, "Host")),
    inFlavours(toggle(232, kBc, "Media player bugfix - Clean buffer at start of new track", "GlobWinE",
                      caps("VST workaround: Clean buffer at start of new track|%s", "VST workaround|%s"),
                      CV(v.cleanBufferAtNewTrack))
                   .fromMode(1),
               kInPlugin),
    inFlavours(
        real(233, kBc, "Media player bugfix - Time no data received before start of new track", "GlobWinT",
             caps("VST workaround: Assume new track starts if no new data arrives for|%.02f sec",
                  "VST workaround time|%.02f sec"),
             range(0.1f, 5, 10, 2), CV(v.newTrackGap))
            .fromMode(2),
        kInPlugin),
    notStandalone(
        real(234, kBc, "Display synchronization - External delay before audio is played ()", "GlobDSyT",
             caps("Synchronize display with audio: Plug-in host latency|%.02f sec", "Host latency|%.02f sec"),
             range(0, 10, 10, 2), CV(v.externalDelay))
            .notResettable()),
    notStandalone(
        toggle(235, kBc, "Display synchronization - Synchronize with FM output", "GlobDSyF",
               caps("Synchronize display with audio: FM Output|%s", "Sync display with FM output|%s"),
               CV(v.syncWithFmOutput))),
    notStandalone(hr(10441, "Low input level correction")),
    notStandalone(decibel(542, kBc, "Gain", "ScInGain", caps("Input gain|%+.2f dB (%.1f%%)"),
                          range(1, 40, 100, 0).shown(100), CV(v.inputGain))),
    notStandalone(decibel(2829, kBc, "Balance", "ScInGaiB", caps("Balance|%+.2f dB (%.1f%%)"),
                          range(0.71f, 1.41f, 100, 1).shown(100), CV(v.inputBalance))),
    notStandalone(hr(10889, "Output")),
    notStandalone(decibel(3939, kBc, "Plug-in output level", "MainPosP",
                          caps("Plug-in output level|%+.2f dB (%.1f%%)", "Output level|%+.2f dB (%.1f%%)"),
                          range(0, 1, 100, 1).shown(100), CV(v.pluginOutputLevel))
                      .fromMode(1)),

    sub(10183, 1, "Scheduler").fromMode(3),
    hr(10050, "Schedule").fromMode(3),
    toggle(9046, kDyn, "Poll BVP Enabled", "GlobPolE", caps("Poll BVP Enabled|%s"), CV(v.pollEnabled))
        .main()
        .fromMode(3),
    text(9047, kDyn, "Poll BVP File name", "GlobPolF", caps("Poll BVP File name|%s"), 256)
        .notResettable()
        .fromMode(3),

    ANSWER(236, 0, "Display - Do not display wave forms", "GlobDWav",
           "Display - Do not display wave forms|%s"),
    ANSWER(495, 1, "Display - Ghosting", "GlobDGho", "Display - Ghosting|%s"),
    ANSWER(417, 2, "Allow multicore processing - Don't show performance warning", "GlobWMul",
           "Allow multicore processing - Don't show performance warning|%s"),
    ANSWER(496, 3, "Don't show Low Latency quality warning", "GlobWLoL",
           "Don't show Low Latency quality warning|%s"),
    ANSWER(498, 4, "Don't show BS412 limiting information", "GlobW412",
           "Don't show BS412 limiting information|%s"),
    ANSWER(497, 5, "Don't show FM processing quality warning", "GlobWFmQ",
           "Don't show FM processing quality warning|%s"),
    ANSWER(541, 6, "Don't show FM synchronization warning", "GlobWFmS",
           "Don't show FM synchronization warning|%s"),
    ANSWER(1883, 7, "Don't ask if multiband bands must be reset when changing number of bands", "GlobMBRS",
           "Don't ask if multiband bands must be reset when changing number of bands|%s"),
    ANSWER(3708, 8, "Don't ask if multiband 2 bands must be reset when changing number of bands", "GlobMBR5",
           "Don't ask if multiband 2 bands must be reset when changing number of bands|%s"),
    ANSWER(2454, 9, "Don't ask if Ravodud Urudezor bands must be reset when changing number of bands",
           "GlobNDRS", "Don't ask if Ravodud Urudezor bands must be reset when changing number of bands|%s"),
    ANSWER(2162, 10, "Don't show advice to enable composite clipping for FM", "GlobWCom",
           "Don't show advice to enable composite clipping for FM|%s"),
    ANSWER(2591, 11, "Don't show warning on close", "GlobWClo", "Don't show warning on close|%s"),
    ANSWER(2830, 12, "Extreme Tweaker mode - Don't show warning", "GlobWExt",
           "Extreme Tweaker mode - Don't show warning|%s"),
    ANSWER(2859, 13, "Use ASIO - Don't show warning", "GlobWASI", "Use ASIO - Don't show warning|%s"),
    ANSWER(3937, 14, "Stereo/RDS too low sample rate - Don't show warning", "GlobSRS",
           "Stereo/RDS too low sample rate - Don't show warning|%s"),
    ANSWER(3938, 15, "Declipper Ignore High Frequencies GUI - Don't show warning", "GlobDGR",
           "Declipper Ignore High Frequencies GUI - Don't show warning|%s"),
    ANSWER(3945, 16, "Butterworth De-emphasis - Don't show warning", "GlobDBD",
           "Butterworth De-emphasis GUI - Don't show warning|%s"),
    ANSWER(3981, 17, "Don't show Polar Stereo information", "GlobWPol",
           "Don't show Polar Stereo information|%s"),

    sub(10184, 1, "Web interface"),
    hr(10051, "Web"),
    notHost(
        toggle(524, kBc, "Enable web interface", "WebEnab", caps("Enable web interface|%s"), CV(v.webEnabled))
            .main()),
    notHost(port(525, kBc, "Port", "WebPort", caps("Port|%d"), 5, CV(v.webPort)).notResettable()),
    text(4121, kBc, "Whitelist", "WebWhite", caps("Whitelist|%s"), 1024, false, "127.0.0.1/32")
        .notResettable(),
    toggle(10170, kBc, "Small buttons", "WebSmall", caps("Small buttons|%s"), CV(v.webSmallButtons))
        .notResettable()
        .fromMode(2),
};

#undef ANSWER

// One table carries all three sub-pages, split only by the sub rows inside it. It has static
// storage, which the span returned below depends on.
constexpr Table kTables[] = {
    table("Plug-in, scheduler, web interface", kPlugin),
};

}  // namespace

// Returns a view, not a copy; it stays valid for the whole run because kTables is never destroyed
// before exit. The table is a compile-time constant, so this can be called even while other static
// objects are still being initialised.
std::span<const Table> pluginPageTables() {
    return kTables;
}

}  // namespace brevant::catalogue
