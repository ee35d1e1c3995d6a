// Hidden bookkeeping and the "Configuration" page.
#include "catalogue/configuration/config_pages_common.h"

namespace brevant::catalogue {
namespace {

// These numbers are the thresholds that fromMode() takes in the page tables: fromMode(2) shows an
// element in Advanced, Expert and Extreme Tweaker. Renumbering a mode would therefore shift the
// visibility of elements on the other pages too.
constexpr EnumOption kOperatingMode[] = {
    {0, "Simple", "Simple", 0, 0},
    {1, "Basic", "Basic", 0, 0},
    {2, "Advanced", "Advanced", 0, 0},
    {3, "Expert", "Expert", 0, 0},
    {4, "Extreme Tweaker", "Extreme Tweaker", 0, 0},
};
// The first number is the value, not the position: value 6 stands second and value 1 third. Don't
// index the array with a value, and give a new skin an unused number wherever it is inserted.
constexpr EnumOption kSkin[] = {
    {0, "", "Zelmik's Classic skin", 0, 0},
    {6, "pellast.out_of_the_blue", "Pellast's Out of the Blue", 0, 0},
    {1, "trovik_vs_nessor.consistency_blue", "Trovik's Consistency + Nessor's Blue Meters", 0, 0},
    {2, "zelmik.blue", "Zelmik's Blue meters", 0, 0},
    {3, "trovik.blue_white", "Trovik's Blue White skin", 0, 0},
};
// Zero is "Auto detect", so a value left at zero means detection rather than "No".
constexpr EnumOption kVirtualMachine[] = {
    {0, "Auto detect", "Auto detect", 0, 0}, {1, "No", "No", 0, 0}, {2, "Yes", "Yes", 0, 0}};
// Replaced by the registry's language table at creation.
constexpr EnumOption kLanguage[] = {{0, "Standard (English)", "Standard (English)", 0, 0}};

// One template that loop() repeats in the bookkeeping table. The patterns() flags mark the key,
// the host name and the caption as format strings for the index: index 7 gives "Recent file 7",
// "PresF007" and the caption "Recent file 7|%s". The doubled percent sign in the caption is needed
// so that %s survives this first formatting for the file name itself.
constexpr Element kRecentFile[] = {
    text(9054, "Presets", "Recent file %d", "PresF%03d", caps("Recent file %d|%%s"), 255)
        .patterns(kKeyPattern | kHostPattern | kCaptionPattern)
        .notPresent()
        .notResettable()
        .fromMode(kNeverShown),
};

// The waveform interval is a setting that rides on a display element, so section, key and host
// name, which the other helpers take as arguments, are filled in by hand.
constexpr Element wave2612() {
    Element e = display(Kind::kDisplayOne, 2612);
    e.section = kBc;
    e.key = "Main waveform displays interval time";
    e.host = "ScWvIn";
    // Or-ed in, so that flags already set by display() are kept.
    e.flags |= kWave;
    e.fixedValue = 0.0125f;
    return e.notPresent();
}

// State the program keeps for itself, with no sub() and so no page of its own. Window geometry,
// recent files and the active preset are marked notResettable(), so a reset to defaults leaves
// them alone. The position ranges reach below zero because a window on a monitor left of or above
// the main one has negative coordinates. The rows before marker 10382 and the one after it should
// keep their side when the table is edited.
constexpr Element kBookkeeping[] = {
    integer(265, kBc, "Main Window position X", "GlobWPX", caps("Main Window position X|%d"), -32768, 32768,
            65536, CV(v.windowX))
        .notPresent()
        .notResettable()
        .fromMode(kNeverShown),
    integer(266, kBc, "Main Window position Y", "GlobWPY", caps("Main Window position Y|%d"), -32768, 32768,
            65536, CV(v.windowY))
        .notPresent()
        .notResettable()
        .fromMode(kNeverShown),
    integer(267, kBc, "Main Window width", "GlobWPWi", caps("Main Window width|%d"), -32768, 32768, 65536,
            CV(v.windowWidth))
        .notPresent()
        .notResettable()
        .fromMode(kNeverShown),
    integer(268, kBc, "Main Window height", "GlobWPHi", caps("Main Window height|%d"), -32768, 32768, 65536,
            CV(v.windowHeight))
        .notPresent()
        .notResettable()
        .fromMode(kNeverShown),
    toggle(269, kBc, "Main Window Maximized", "GlobWPMx", caps("Main Window Maximized|%s"), CV(v.maximized))
        .notPresent()
        .notResettable()
        .fromMode(kNeverShown),
    wave2612(),
    integer(527, kBc, "Startup window top", "WindTop", caps("Startup window top|%d"), 0, 32768, 32768,
            CV(v.startupTop))
        .notPresent()
        .notResettable()
        .fromMode(kNeverShown),
    integer(528, kBc, "Startup window bottom", "WindBot", caps("Startup window bottom|%d"), 0, 32768, 32768,
            CV(v.startupBottom))
        .notPresent()
        .notResettable()
        .fromMode(kNeverShown),
    loop(kRecentFile, 0, 19),
    integer(532, "Presets", "Preset active", "PresAct", caps("Preset active|%d"), -1, 65536, 65536,
            CV(v.activePreset))
        .notPresent()
        .notResettable()
        .fromMode(kNeverShown),
    marker(10382, "---ALLSETTINGS START---"),
    toggle(530, kBc, "HACK: LowLatencyDualProcessingHack", "HACK_Dua",
           caps("LowLatencyDualProcessingHack|%s"), CV(v.dualProcessingHack))
        .notPresent()
        .fromMode(kNeverShown),
};

// One table for the three flavours. Number 10649 occurs twice, as "Watchdog" in the stand-alone
// program and as "Crash" elsewhere; the flavour masks don't overlap, so one of them exists in
// each. The language list shrinks from 100 to 50 in mode 4 to make room for the export button (50)
// beside it. The stand-alone program's empty cell of 50 likewise fills the row of the crash test
// button. The operating mode has no fromMode(), so it stays reachable from the simplest mode.
constexpr Element kConfiguration[] = {
    sub(10178, 0, "Configuration", "Config"),
    hr(10076, "Bypass"),
    toggle(237, kBc, "Bypass Brevant", "GlobByps", caps("Bypass processing|%s", "BYPASS|%s"), CV(v.bypass)),
    hr(10611, "Language"),
    choice(2607, kBc, "Language", "LANGUAGE", caps("Language|%s"), kLanguage, 256, CV(v.language))
        .notResettable()
        .widthByMode(ModeRule::kMode4, 100, 50),
    button(10612, caps("Export language file Export.bvx|")).width(50).fromMode(4),
    // stand-alone: auto start and watchdog instead of the crash heading
    inFlavours(hr(10661, "Auto start"), kInStandalone),
    inFlavours(toggle(2799, kBc, "Auto-start with Windows", "AUTOSTAR",
                      caps("Auto-start with Windows|%s", "Auto-start|%s"), CV(v.autoStart)),
               kInStandalone),
    inFlavours(hr(10649, "Watchdog"), kInStandalone),
    inFlavours(toggle(2795, kBc, "Built-in Watchdog: Detect sound card timeouts", "WAT_SC",
                      caps("Detect and attempt to fix sound card/VLC timeouts|%s",
                           "Detect sound card/VLC timeouts|%s"),
                      CV(v.watchdogTimeouts)),
               kInStandalone),
    inFlavours(toggle(2796, kBc, "Built-in Watchdog: Restart on creates and timeouts", "WAT_RES",
                      caps("Restart on unsolvable crashes|%s"), CV(v.watchdogRestart)),
               kInStandalone),
    inFlavours(
        toggle(4170, kBc, "Built-in Watchdog: Restart on sound card timeouts", "WAT_RESC",
               caps("Restart on unsolvable sound card timeouts|%s", "Restart or sound card timeouts|%s"),
               CV(v.watchdogRestartTimeouts)),
        kInStandalone),
    inFlavours(empty().width(50).fromMode(4), kInStandalone),
    inFlavours(hr(10649, "Crash (only for development)").fromMode(4), kInConsole | kInPlugin),
    button(10660, caps("TEST ERROR (CRASH!)|")).width(50).fromMode(4),
    cellBreak().fromMode(4),
    newColumn(),
    hr(10078, "User interface"),
    toggle(238, kBc, "Iconify at startup", "GlobIcon",
           caps("Startup minimized in system tray|%s", "Startup in tray|%s"), CV(v.startInTray)),
    choice(1545, kBc, "Operating mode", "MODE", caps("Operating mode|%s"), kOperatingMode, 16,
           CV(v.operatingMode))
        .notResettable(),
    toggle(3963, kBc, "Show tooltips", "GuiToolT", caps("Show tooltips|%s"), CV(v.tooltips)),
    toggle(3952, kBc, "Force display deprecated settings", "GlobDepr",
           caps("Show deprecated settings|%s", "Show deprecated|%s"), CV(v.deprecatedShown)),
    choice(3810, kBc, "GUI Skin", "Skin", caps("Skin|%s"), kSkin, 256, CV(v.skin)).fromMode(2),
    toggle(2592, kBc, "Full screen mode", "GlobFull", caps("Full screen mode|%s", "Full screen|%s"),
           CV(v.fullScreen)),
    toggle(3707, kBc, "Full height mode", "GlobFulH", caps("Full height mode|%s", "Full height|%s"),
           CV(v.fullHeight)),
    toggle(3817, kBc, "Draw scopes at half height", "GlobGWHH",
           caps("Draw scopes at half height|%s", "Half height scopes|%s", "Small scopes|%s"),
           CV(v.halfHeightScopes)),
    toggle(4171, kBc, "Enable Hear and Difference buttons", "GlobHear",
           caps("Enable Hear and Difference/Monitor buttons|%s", "Enable Hear and Difference|%s",
                "Enable Hear/Difference|%s"),
           CV(v.hearButtons)),
    text(10855, kBc, "Extra info in title bar", "XtraInfo", caps("Title bar info|%s"), 16)
        .notResettable()
        .fromMode(3),
    newColumn(),
    hr(10715, "Password protection").fromMode(4),
    [] {
        // The password and its switch need mode 4, but the log-in group below has no mode limit,
        // so somebody in a lower mode can still log in. The log-in field 10717 is a separate
        // element with notStored(): what is typed there is not kept as a setting.
        Element e = text(3003, kBc, "Password", "PASSWORD", caps("Password|%s"), 20, true).notResettable();
        // Has to be set as a field on a named element, hence the lambda; or-ing keeps the flags
        // that text() and notResettable() have set.
        e.flags |= kPassword;
        return e.fromMode(4);
    }(),
    toggle(3004, kBc, "Password protection enabled", "PASS_on", caps("Turn password protection on|"),
           CV(v.passwordOn))
        .fromMode(4),
    hr(10716, "Log in"),
    text(10717, kBc, "", "", caps("Password|%s"), 20, true).notStored().notResettable(),
    button(10718, caps("Log in|")),
    button(10719, caps("Log out|")),
    inFlavours(hr(10629, "Environment").fromMode(2), kNotConsole),
    inFlavours(choice(2713, kBc, "Running in a virtual machine", "VIRTMACH",
                      caps("Running in a virtual machine|%s"), kVirtualMachine, 10, CV(v.virtualMachine))
                   .fromMode(2),
               kNotConsole),
};

// Bookkeeping goes first and has no page heading; "Configuration" opens its page with its own
// level 0 sub().
constexpr Table kTables[] = {
    table("Bookkeeping", kBookkeeping),
    table("Configuration", kConfiguration),
};

}  // namespace

// Hands out both tables as a view of static data; the pointers stay valid for the whole run.
std::span<const Table> configurationPageTables() {
    return kTables;
}

}  // namespace brevant::catalogue
