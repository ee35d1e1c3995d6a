// The output devices: the stand-alone program's normal output, the FM output
// (a level-2 page there, a level-1 "FM Output sound card" page in the
// plug-ins), test signals, tilt correction, FM transmitter synchronisation,
// single-frequency networks and the automatic restart.
#include "catalogue/configuration/config_pages_common.h"
#include "catalogue/pages_common.h"

namespace brevant::catalogue {
namespace {

// Section of the normal output. Many keys, such as "Enabled", "Volume", "Buffer size" and "Device
// ID", are the same for both outputs, so the section is what keeps their settings apart.
constexpr const char* kNo = "Soundcard - Normal output";
// Section of the FM output, shared by the stand-alone program and the plug-ins. The plug-ins'
// "Send to host" choice and the test signals are filed here as well.
constexpr const char* kFm = "Direct soundcard access";

// The signals common to both lists below, as a macro because one array can't be spliced into
// another initialiser. It expands to complete entries without a trailing comma, so the user
// supplies the outer braces and any comma before it. An entry added here appears in both lists and
// needs a number that neither uses: 0 and 1 are taken by the host list.
#define SIGNALS                                                                             \
    {3, "Normal", "De-emphasized version of FM output", 0, 0},                              \
        {6, "Streaming", "Separately processed streaming / HD / DAB+ output", 0, 0},        \
        {4, "FM_Preemp", "Separately processed pre-emphasized left/right FM output", 0, 0}, \
        {5, "FM_Deemp", "Separately processed de-emphasized left/right FM output", 0, 0}, { \
        2, "Unprocessed input", "Input without processing", 0, 0                            \
    }
// The stand-alone program's choice for its normal output. The values run 3, 6, 4, 5, 2, so the
// order of the entries is not the order of the numbers.
constexpr EnumOption kSignalSelection[] = {SIGNALS};
// The plug-ins' version, with two more entries in front. Both lists serve number 523 and the
// variable signalSelection, one per flavour, so a number they share must mean the same signal in
// both.
constexpr EnumOption kSendToHost[] = {{1, "Nothing", "Nothing (causes problems in some hosts)", 0, 0},
                                      {0, "Silence", "Silence", 0, 0},
                                      SIGNALS};
#undef SIGNALS
// Auto, Off, On have the values 0, 2, 1: a test for non-zero would take "Off" as switched on.
// Compare with the exact value. The three synchronisation choices, 3803, 533 and 2715, share this
// list.
constexpr EnumOption kSync[] = {{0, "0", "Auto", 0, 0}, {2, "2", "Off", 0, 0}, {1, "1", "On", 0, 0}};
// The Bessel tones serve to check the FM deviation: the carrier vanishes when deviation divided by
// tone frequency is a zero of the Bessel function J0. With 75 kHz, 75000 / 31189.4 is about 2.405,
// the first zero, and 75000 / 13587.0 is about 5.520, the second. The frequency is thus part of
// the option; rounding it would shift the deviation at which the null appears.
constexpr EnumOption kWaveform[] = {
    {0, "Sine", "Sine", 0, 0},
    {1, "Smooth square", "Smooth square", 0, 0},
    {2, "Square", "Square", 0, 0},
    {3, "400 Hz Sine", "400 Hz Sine", 0, 0},
    {4, "5023.1 Hz Bessel null", "5023.1 Hz Bessel null", 0, 0},
    {5, "6360.8 Hz Bessel null", "6360.8 Hz Bessel null", 0, 0},
    {6, "8665.6 Hz Bessel null", "8665.6 Hz Bessel null", 0, 0},
    {7, "13587.0 Hz Bessel null", "13587.0 Hz Bessel null", 0, 0},
    {8, "31189.4 Hz Bessel null", "31189.4 Hz Bessel null", 0, 0},
    {9, "Sawtooth with pause", "Sawtooth w. pause (for AM)", 0, 0},
    {10, "Sawtooth flat bottom", "Sawtooth flat bottom (for AM)", 0, 0},
};
// Values count from 0 while the key strings count from 1, so channel value 1 is "MPX Out 2
// (Right)".
constexpr EnumOption kMpxChannel[] = {{0, "1", "MPX Out 1 (Left)", 0, 0},
                                      {1, "2", "MPX Out 2 (Right)", 0, 0}};
constexpr EnumOption kNoDevice[] = {{-1, "", "", 0, 0}};

// Plug-in counterpart of solo(). Where a number is defined under both, as with 523 or 536, each
// flavour gets one definition, and a change to one usually has to be repeated in the other.
constexpr Element plug(Element e) {
    return inFlavours(e, kInPlugin);
}
// For elements that the stand-alone program and the plug-ins share; the console program gets none
// of them.
constexpr Element outputs(Element e) {
    return inFlavours(e, kNotConsole);
}
// The device choice of either output. The key is fixed to "Device ID", so the section passed in
// must differ between two devices. It is not resettable: a reset to defaults leaves the chosen
// sound card in place.
constexpr Element device(int32_t id, const char* section, const char* host, Binding b) {
    Element e =
        choice(id, section, "Device ID", host, caps("Device ID|%s"), kNoDevice, 64, b).notResettable();
    // Marks the choice as one of output devices. What extra means depends on the kind of element:
    // here it qualifies a choice, in the next helper it selects a display row.
    e.extra = kOutputDeviceChoice;
    return e;
}
// A read-only line for the ASIO latency; it has no key and no binding, so nothing of it is stored.
constexpr Element asioLatency(int32_t id) {
    Element e = display(Kind::kDisplayOne, id);
    // The text before the bar is the title, left empty here so that the line is all value. Both
    // variants must take the same arguments in the same order, one integer and three
    // floating-point numbers, because either may be chosen for the room there is. The last number
    // is the sum of the two before it: 0.010 proc + 0.050 buff = 0.060 sec.
    e.captions = caps("|ASIO granularity %d smp. Latency: %.3f proc + %.3f buff = %.3f sec",
                      "|Gran %d smp. %.3f prc+%.3f buf=%.3f s");
    e.extra = kAsioLatencyRow;
    return e;
}
// Default for the VLC strings of both outputs, 2793 and 2794: no video, stereo MP3 at 128 kbit/s
// and 44100 Hz, served over HTTP on the local machine. The compiler joins the two literals without
// a gap, so the comma after mux=raw is the separator and no space may creep in.
constexpr const char* kVlcDefault =
    "--sout=#transcode{vcodec=none,acodec=mp3,ab=128,channels=2,samplerate=44100}:std{access=http,mux=raw,"
    "dst=127.0.0.1:8080}";

// Flavour wrappers decide which rows exist, and sub() starts a page, so order matters: the normal
// output belongs to the stand-alone program alone, then 10191 opens the FM page at level 2 there
// and level 1 in the plug-ins. The signal choice (90) and the inert toggle 10646 (10) fill one
// row. The stand-alone synchronisation group copies 534, 10406 and 537 from the plug-in group, so
// these originals must stay although they are marked for plug-ins. Display 10173 refers to 10172
// by number. Restart limits meet at 100%: below is 0 to 1, above 1 to 2.
constexpr Element kOutputs[] = {
    // stand-alone: the normal output
    solo(sub(10190, 2, "Normal Output", "Normal Out")),
    solo(hr(10055, "Normal")),
    solo(toggle(508, kNo, "Enabled", "ScNoEnab", caps("Normal output|%s", "Normal out|%s"),
                CV(v.normalEnabled))
             .main()),
    solo(device(9049, kNo, "ScNoDevi", CV(v.normalDevice))),
    solo(text(2793, kNo, "VLC Output string", "ScOutVLC", caps("VLC SOUT=|%s"), 1023, false, kVlcDefault)
             .notResettable()),
    solo(choice(523, kNo, "Signal selection", "ScFmWina", caps("Signal selection|%s"), kSignalSelection, 10,
                CV(v.signalSelection))
             .width(90)),
    solo(toggle(10646, kNo, "", "", caps("|%s"), Binding{}).fixed(0).clickable(false).notStored().width(10)),
    solo(decibel(509, kNo, "Volume", "ScNoVol", caps("Volume|%+.2f dB (%.1f%%)"),
                 range(0, 1, 1, 1).shown(100), CV(v.normalVolume))
             .notResettable()),
    solo(real(510, kNo, "Buffer size", "ScNoBuff",
              caps("Buffer size / Diversity Delay|%.4f sec", "Buffer size / Diversity|%.4f sec",
                   "Buffer size|%.4f sec"),
              range(0, 12.5f, 100, 4), CV(v.normalBuffer))
             .notResettable()),
    solo(bufferDisplay(10283, "Buffer usage", 4)),
    solo(asioLatency(10435)),
    solo(copyAt(511)),
    solo(copyAt(512)),
    solo(newColumn().fromMode(1)),
    solo(hr(10852, "Restart on buffer issues").fromMode(1)),
    solo(toggle(3796, kNo, "Auto-restart", "ScNoAuto", caps("Auto-restart|%s", "Restart|%s"),
                CV(v.normalRestart))
             .fromMode(1)),
    solo(real(3797, kNo, "Auto-restart if below", "ScNoAuBe",
              caps("Restart if below|%.0f%%", "Restart below|%.0f%%", "Below|%.0f%%"),
              range(0, 1, 10, 0).shown(100), CV(v.normalBelow))
             .fromMode(1)),
    solo(real(3798, kNo, "Auto-restart if above", "ScNoAuAb",
              caps("Restart if above|%.0f%%", "Restart above|%.0f%%", "Above|%.0f%%"),
              range(1, 2, 10, 0).shown(100), CV(v.normalAbove))
             .fromMode(1)),
    solo(hr(10854, "Synchronize to input or FM output").fromMode(1)),
    solo(choice(3803, kNo, "FM transmitter synchronization enabled", "ScFmFoO2",
                caps("Synchronize to output|%s", "Sync output|%s"), kSync, 64, CV(v.normalSyncMode))),
    solo(real(3804, kNo, "Synchronize via FM sample rate - Relative adjustment", "ScFmFoSp",
              caps("Relative adjust|%.2f %%"), range(0, 1, 1, 2).shown(100), CV(v.normalRelAdjust))
             .notResettable()
             .fromMode(3)),
    solo(real(3805, kNo, "Synchronize via FM sample rate - Maximum sample rate change", "ScFmFoSp",
              caps("Max dynamic adjustment|%.2f %%", "Max dyn adjust|%.2f %%", "Max dynamic|%.2f %%"),
              range(0, 1, 1, 2).shown(100), CV(v.normalMaxChange))
             .notResettable()
             .width(50)
             .fromMode(3)),
    solo(real(4123, kNo, "Synchronize via FM sample rate - Maximum const sample rate change", "ScFmFoSC",
              caps("Max const adjustment|%.2f %%", "Max const adjust|%.2f %%", "Max const|%.2f %%"),
              range(0, 1, 1, 2).shown(100), CV(v.normalMaxConst))
             .notResettable()
             .width(50)
             .fromMode(3)),
    solo(real(3806, kNo, "Synchronize via FM sample rate - Turbo", "ScFmFoTu",
              caps("Turbo: Speed on start|%.2f %%", "Speed on start|%.2f %%", "Turbo|%.2f %%"),
              range(0, 1, 1, 2).shown(100), CV(v.normalTurbo))
             .notResettable()
             .width(50)
             .fromMode(3)),
    solo(resampleStatus(3807, 1).width(50).fromMode(3)),
    solo(integer(3808, kNo, "Synchronize via FM sample rate - Quality", "ScFmFoQu",
                 caps("Resampling quality|%d"), 4, 32, 256, CV(v.normalQuality))
             .fromMode(3)),
    solo(real(3809, kNo, "Synchronize via FM sample rate - Extra delay", "ScFmFoXo",
              caps("Extra delay (added to buffer size)|%.3f sec", "Extra delay|%.3f sec"),
              range(-1, 1, 60, 3), CV(v.normalExtraDelay))
             .fromMode(1)),
    solo(sub(10191, 2, "FM Output", "FM Out")),
    plug(sub(10191, 1, "FM Output sound card", "FM sound card", "FM Out")),

    // the FM output
    outputs(hr(10165, "FM")),
    outputs(
        toggle(152, kFm, "Enabled", "ScFmEnab", caps("FM output|%s", "FM out|%s"), CV(v.fmEnabled)).main()),
    outputs(notHost(device(9048, kFm, "ScFmDevi", CV(v.fmDevice)))),
    solo(text(2794, kFm, "VLC Output string", "ScOFMVLC", caps("VLC SOUT=|%s"), 1023, false, kVlcDefault)
             .notResettable()),
    outputs(decibel(153, kFm, "Volume", "ScFmVol",
                    caps("Volume (MPX level)|%+.2f dB (%.1f%%)", "Volume|%+.2f dB (%.1f%%)"),
                    range(0, 1, 10, 1).shown(100), CV(v.fmVolume))
                .notResettable()),
    outputs(toggle(2866, kFm, "Volume separate setting for channel 2", "ScFmVo2E",
                   caps("Separate channel 2|%s", "Separate ch 2|%s", "Separate|%s"), CV(v.fmSeparate2))
                .width(40)
                .fromMode(2)),
    outputs(decibel(2867, kFm, "Volume channel 2", "ScFmVol2",
                    caps("Volume channel 2|%+.2f dB (%.1f%%)", "Volume ch 2|%+.2f dB (%.1f%%)",
                         "Vol 2|%+.2f dB (%.1f%%)"),
                    range(0, 1, 10, 1).shown(100), CV(v.fmVolume2))
                .notResettable()
                .width(60)
                .fromMode(2)),
    outputs(real(154, kFm, "Buffer size", "ScFmBuff", caps("Buffer size|%.4f sec"), range(0, 12.5f, 100, 4),
                 CV(v.fmBuffer))
                .notResettable()),
    outputs(bufferDisplay(10284, "Buffer usage", 0)),
    solo(asioLatency(10436)),
    solo(copyAt(506)),
    solo(copyAt(507)),
    plug(choice(523, kFm, "Send to host", "ScFmWina", caps("Send to host|%s"), kSendToHost, 10,
                CV(v.signalSelection))
             .notResettable()
             .width(90)),
    plug(toggle(10646, kFm, "", "", caps("|%s"), Binding{}).fixed(0).clickable(false).notStored().width(10)),

    // test signals and tilt correction
    outputs(newColumn()),
    outputs(hr(10171, "Test signals")),
    // The test signal of the calibration stage: never stored, but moved to
    // the engine like any setting.
    outputs(toggle(10174, kFm, "", "", caps("Generate test tone|%s", "Test tone|%s", "Test tn|%s"),
                   AT(s.calibration.testToneOn))
                .main()
                .notStored()
                .width(50)),
    outputs(choice(10175, kFm, "", "", caps("|%s"), kWaveform, 64, AT(s.calibration.waveform))
                .notStored()
                .width(50)),
    outputs(real(10176, kFm, "", "", caps("Frequency|%6.1f Hz", "Freq|%6.1f Hz"),
                 range(0, 80000, 100000, 1).crv(4), AT(s.calibration.testToneHz))
                .notStored()),
    outputs(hr(10167, "FM Tilt correction")),
    outputs(toggle(461, kFm, "Tilt correction - Enabled", "ScFmTiEn", caps("Correction enabled|%s"),
                   CV(v.fmTiltEnabled))),
    outputs(
        tilt(462, kFm, "Tilt correction - RC", "ScFmRc", caps("RC|%s"), false, CV(v.fmRc)).notResettable()),
    outputs(toggle(2865, kFm, "Tilt correction - Use RC value for RC2", "ScFmTiCp",
                   caps("RC 2 same as RC|%s"), CV(v.fmRc2Same))
                .width(50)
                .fromMode(4)),
    outputs(tilt(463, kFm, "Tilt correction - RC 2", "ScFmRc2", caps("RC 2|(%s)   %s"), true, CV(v.fmRc2))
                .notResettable()
                .width(50)
                .fromMode(4)),
    outputs(real(464, kFm, "Tilt correction - Fade speed", "ScFmFade", caps("Fade speed|%.0f%%"),
                 range(0, 1, 10, 0).shown(100), CV(v.fmFade))
                .notResettable()
                .width(50)
                .fromMode(4)),
    outputs(
        tiltWave(10172, kFm, "Tilt correction - waveform display", "ScOuTilt", -1).height(150).notStored()),
    outputs(tiltWave(10173, kFm, "", "", 10172).height(150)),

    // FM transmitter synchronisation: the plug-ins' group
    plug(newColumn()),
    plug(hr(10630, "Synchronize FM transmitters").fromMode(1)),
    // The resampler's mode is a three-way choice: transferred as that choice.
    plug(choice(533, kFm, "Synchronize via FM sample rate enabled", "ScFmFoOn",
                caps("Synchronize FM signals|%s", "Sync FM|%s"), kSync, 64, CV(v.syncToOutput))
             .fromMode(1)),
    plug(real(534, kFm, "Synchronize via FM sample rate - Relative adjustment", "ScFmFoSp",
              caps("Relative adjust|%.2f %%"), range(0, 1, 1, 2).shown(100), CV(v.relativeAdjust))
             .notResettable()
             .fromMode(3)),
    plug(real(536, kFm, "Synchronize via FM sample rate - Maximum sample rate change", "ScFmFoSp",
              caps("Max dynamic adjustment|%.2f %%", "Max dyn adjust|%.2f %%", "Max dyn|%.2f %%"),
              range(0, 1, 1, 2).shown(100), CV(v.maxChange))
             .notResettable()
             .width(50)
             .fromMode(3)),
    plug(real(4124, kFm, "Synchronize via FM sample rate - Maximum const sample rate change", "ScFmFoSC",
              caps("Max const adjustment|%.2f %%", "Max const adjust|%.2f %%", "Max const|%.2f %%"),
              range(0, 1, 1, 2).shown(100), CV(v.maxConst))
             .notResettable()
             .width(50)
             .fromMode(3)),
    plug(real(535, kFm, "Synchronize via FM sample rate - Turbo", "ScFmFoTu",
              caps("Turbo: Speed on start|%.2f %%", "Speed on start|%.2f %%", "Turbo|%.2f %%"),
              range(0, 1, 1, 2).shown(100), CV(v.turboStartSpeed))
             .notResettable()
             .width(50)
             .fromMode(3)),
    plug(resampleStatus(10406, 1).width(50).fromMode(3)),
    plug(integer(537, kFm, "Synchronize via FM sample rate - Quality", "ScFmFoQu",
                 caps("Resampling quality|%d"), 4, 32, 256, CV(v.resampleQuality))
             .fromMode(3)),
    plug(real(538, kFm, "Synchronize via FM sample rate - Extra delay", "ScFmFoXo",
              caps("Extra delay (added to buffer size)|%.3f sec", "Extra delay|%.3f sec"),
              range(-1, 1, 60, 3), CV(v.extraDelay))
             .fromMode(1)),
    // ... the stand-alone program's group
    solo(newColumn()),
    solo(hr(10630, "Synchronize FM transmitters").fromMode(1)),
    solo(choice(2715, kFm, "FM transmitter synchronization enabled", "ScFmFoO2",
                caps("Synchronize to output|%s", "Sync output|%s"), kSync, 64, CV(v.fmSyncMode2))),
    solo(copyAt(534, 100).fromMode(3)),
    solo(real(536, kFm, "Synchronize via FM sample rate - Maximum sample rate change", "ScFmFoSp",
              caps("Max dynamic adjustment|%.2f %%", "Max dyn adjust|%.2f %%", "Max dyn|%.2f %%"),
              range(0, 1, 1, 2).shown(100), CV(v.maxChange))
             .notResettable()
             .width(50)
             .fromMode(3)),
    solo(real(4124, kFm, "Synchronize via FM sample rate - Maximum const sample rate change", "ScFmFoSC",
              caps("Max const adjustment|%.2f %%", "Max const adjust|%.2f %%", "Max const|%.2f %%"),
              range(0, 1, 1, 2).shown(100), CV(v.maxConst))
             .notResettable()
             .width(50)
             .fromMode(3)),
    solo(real(535, kFm, "Synchronize via FM sample rate - Turbo", "ScFmFoTu",
              caps("Turbo: Speed on start|%.2f %%", "Speed on start|%.2f %%", "Turbo|%.2f %%"),
              range(0, 1, 1, 2).shown(100), CV(v.turboStartSpeed))
             .notResettable()
             .width(50)
             .fromMode(3)),
    solo(copyAt(10406, 50).fromMode(3)),
    solo(copyAt(537, 100).fromMode(3)),
    solo(real(538, kFm, "Synchronize via FM sample rate - Extra delay", "ScFmFoXo",
              caps("Extra delay (added to buffer size)|%.3f sec", "Extra delay|%.3f sec"),
              range(-1, 1, 60, 3), CV(v.extraDelay))
             .fromMode(1)),

    // single-frequency networks and restart
    outputs(hr(10858, "Single Frequency Networks (SFN)").fromMode(3)),
    outputs(toggle(3834, kFm, "Delay one of the MPX outputs", "ScFmM12O",
                   caps("Delay one of the MPX outputs|%s", "Delay one MPX|%s", "Delay MPX|%s"),
                   CV(v.sfnDelay))
                .fromMode(3)),
    [] {
        // The channel (60) shares its row with the invert switch (40) that follows. The delay
        // after them is counted in samples, so its time depends on the sample rate: 192 samples
        // are 1 ms at 192 kHz.
        Element e = choice(3835, kFm, "Delay one of the MPX outpus - channel", "ScFm12C", caps("Channel|%s"),
                           kMpxChannel, 64, CV(v.sfnChannel))
                        .notResettable()
                        .width(60)
                        .fromMode(3);
        // Needs a named element because extra is set as a field; it must be set before the element
        // is wrapped and returned, since outputs() takes its argument by value.
        e.extra = kFreeTextChoice;
        return outputs(e);
    }(),
    outputs(toggle(3846, kFm, "Invert one of the MPX outputs", "ScFmMInv", caps("Invert|%s"), CV(v.sfnInvert))
                .notResettable()
                .width(40)
                .fromMode(3)),
    outputs(integer(3836, kFm, "Delay one of the MPX outputs - Delay (samples)", "ScFmM12D",
                    caps("Delay|%d samples", "Delay|%d smp"), 0, 192, 65536, CV(v.sfnSamples))
                .notResettable()
                .fromMode(3)),
    outputs(newColumn().fromMode(3)),
    outputs(hr(10853, "Restart on buffer issues").fromMode(1)),
    outputs(
        toggle(3799, kFm, "Auto-restart", "ScFmAuto", caps("Auto-restart|%s", "Restart|%s"), CV(v.fmRestart))
            .fromMode(1)),
    outputs(real(3800, kFm, "Auto-restart if below", "ScFmAuBe",
                 caps("Restart if below|%.0f%%", "Restart below|%.0f%%", "Below|%.0f%%"),
                 range(0, 1, 10, 0).shown(100), CV(v.fmBelow))
                .fromMode(1)),
    outputs(real(3801, kFm, "Auto-restart if above", "ScFmAuAb",
                 caps("Restart if above|%.0f%%", "Restart above|%.0f%%", "Above|%.0f%%"),
                 range(1, 2, 10, 0).shown(100), CV(v.fmAbove))
                .fromMode(1)),
};

// A single table holds both output pages, because the sub() rows inside it divide them.
constexpr Table kTables[] = {
    table("Outputs", kOutputs),
};

}  // namespace

// Returns a view, not a copy; the table data is constant and lives as long as the program.
std::span<const Table> outputTables() {
    return kTables;
}

}  // namespace brevant::catalogue
