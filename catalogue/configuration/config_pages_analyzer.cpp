// The stand-alone program's FM analyzer pages: two analysers of an incoming
// multiplex with their spectrum, waveform and RF displays.
#include "catalogue/configuration/config_pages_common.h"

namespace brevant::catalogue {
namespace {

constexpr const char* kFa = "FM Analyzer";

// The codes start at 1, and the gainCopy rows in kAnalyzer compare against them: the copy of 542
// goes with code 1 and the copy of 3996 with code 2. Renumbering an input here without changing
// those rows would tie the gains to the wrong input.
constexpr EnumOption kInputs[] = {{1, "Input 1", "Input 1 (normal input)", 0, 0},
                                  {2, "Input 2", "Input 2 (SCA input)", 0, 0}};
// The leading number is a code and not a time: -1 is no de-emphasis, 0 is 50 and 1 is 75
// microseconds. The micro sign is the single Latin-1 byte B5, not UTF-8, and the hex escape ends
// before the s because s is no hex digit.
constexpr EnumOption kDeemphasis[] = {
    {-1, "None", "None", 0, 0}, {0, "50", "50 \xB5s", 0, 0}, {1, "75", "75 \xB5s", 0, 0}};
constexpr EnumOption kMonitor[] = {{0, "Left/Right", "Left/Right", 0, 0},
                                   {1, "L-R", "Left-Right", 0, 0},
                                   {2, "L-R Quadrature", "Left-Right Quadrature", 0, 0}};
constexpr EnumOption kListenTo[] = {
    {0, "Top", "Top", 0, 0}, {1, "Bottom", "Bottom", 0, 0}, {-1, "None", "None", 0, 0}};

// A copy of a gain enabled exactly when choice `governing` holds `value`.
constexpr Element gainCopy(int32_t id, int32_t governing, float value) {
    Element e = copyAt(id, 75);
    // The meaning of extra depends on the element: here it is the id of the governing choice, in
    // mpx and rf a row tag. In the same way fixedValue is the code to match here but the time
    // scale in wave.
    e.extra = governing;
    e.fixedValue = value;
    return e;
}

constexpr Element mpx(int32_t id) {
    Element e = display(Kind::kDisplayOne, id);
    e.extra = kMpxRow;
    return e.width(200).height(400);
}
constexpr Element rf(int32_t id) {
    Element e = display(Kind::kDisplayOne, id);
    e.extra = kRfRow;
    return e.width(200).height(400);
}
// Single trace, time scale 40, option numbers 0 and 1.
constexpr Element wave(int32_t id, int32_t link) {
    Element e = display(Kind::kDisplayOne, id);
    e.section = kFa;
    e.flags |= kWave;
    e.fixedValue = 40.0f;
    e.extra = 1;
    e.display.trace1 = 1;  // option number 0
    e.display.channel = 1;
    // The first waveform of a pair passes -1, the second the id of the first, as 11007 does with
    // 11006.
    e.display.link = link;
    return e.width(200).height(400);
}

// Each setting is defined once and repeated by id: the 2x sub-page shows 3982, 3986 and 3988 again
// through copyOf. The second analyser has its own ids, its own keys such as "Input #2" and index 1
// of the value arrays, but shares host names such as FmAnalIn with the first. Its gain copies must
// name 3992, its own input choice, and not 3986.
constexpr Element kAnalyzer[] = {
    sub(11005, 1, "FM Analyzer").width(300).fromMode(4),
    newColumn(8),
    hr(11010, "FM analyzer", 8),
    toggle(3982, kFa, "Enable FM Analyser", "FmAnalys", caps("Analyze incoming FM signal (via Input 2)|%s"),
           CV(v.analyzer.enabled[0]))
        .main()
        .width(150),
    // Host scale 256 as for the second analyser: both inputs have a host value.
    choice(3986, kFa, "Input", "FmAnalIn", caps("Input|%s"), kInputs, 256, CV(v.analyzer.input[0])).width(75),
    gainCopy(542, 3986, 1),
    gainCopy(3996, 3986, 2),
    toggle(3983, kFa, "Demodulate incoming audio", "FmAnalDe", caps("Demodulate|%s"),
           CV(v.analyzer.demodulate))
        .main()
        .width(75),
    choice(3985, kFa, "De-emphasis time", "FmAnalDT", caps("De-emphasis time|%s"), kDeemphasis, 1,
           CV(v.analyzer.deemphasis))
        .width(75),
    // Host scale 256: all three monitor modes have a host value inside 0..1.
    choice(3987, kFa, "Monitor output", "FmAnalQU", caps("Monitor|%s"), kMonitor, 256, CV(v.analyzer.monitor))
        .width(75),
    // Host scale 2 maps -1..1 onto the host's 0..1.
    real(3988, kFa, "Pilot offset", "FmAnalOf",
         caps("Pilot offset correction|%+.3f", "Pilot correction|%+.3f"), range(-1, 1, 2, 3),
         CV(v.analyzer.pilotOffset[0]))
        .width(75),
    cellBreak(),
    mpx(11008),
    wave(11006, -1),
    wave(11007, 11006),
    rf(11009),
    sub(11016, 1, "FM Analyzer 2x").width(300).fromMode(4),
    newColumn(8),
    copyOf(11010),
    copyOf(3982),
    copyOf(3986),
    gainCopy(542, 3986, 1),
    gainCopy(3996, 3986, 2),
    copyOf(3988),
    cellBreak(),
    mpx(11020),
    wave(11018, -1),
    wave(11019, 11018),
    rf(11021),
    hr(11017, "FM analyzer #2", 8),
    toggle(3989, kFa, "Enable FM Analyser #2", "FmAnalys",
           caps("Analyze incoming FM signal (via Input 2)|%s"), CV(v.analyzer.enabled[1]))
        .main()
        .width(150),
    choice(3992, kFa, "Input #2", "FmAnalIn", caps("Input|%s"), kInputs, 256, CV(v.analyzer.input[1]))
        .width(75),
    gainCopy(542, 3992, 1),
    gainCopy(3996, 3992, 2),
    real(3993, kFa, "Pilot offset #2", "FmAnalOf",
         caps("Pilot offset correction|%+.3f", "Pilot correction|%+.3f"), range(-1, 1, 2, 3),
         CV(v.analyzer.pilotOffset[1]))
        .width(75),
    cellBreak(),
    mpx(11024),
    wave(11022, -1),
    wave(11023, 11022),
    rf(11025),
    hr(11026, "Listen to", 8),
    choice(3999, kFa, "Listen to", "FmAnalLT", caps("Listen to|%s"), kListenTo, 256, CV(v.analyzer.listenTo)),
    copyOf(3985),
    copyOf(3987),
};

constexpr Element onlySolo(Element e) {
    return solo(e);
}

struct SoloTable {
    Element rows[std::size(kAnalyzer)];
    // The loop runs during constant evaluation, so the finished rows need no start-up code. The
    // array takes its size from kAnalyzer, so a row added there is restricted to the stand-alone
    // program without a change here.
    constexpr SoloTable() : rows() {
        for (size_t i = 0; i < std::size(kAnalyzer); ++i) rows[i] = onlySolo(kAnalyzer[i]);
    }
};
constexpr SoloTable kSolo{};

// The table points into kSolo, which therefore has to be a static object declared before it; using
// kAnalyzer here would lose the flavour restriction.
constexpr Table kTables[] = {
    Table{"FM Analyzer", kSolo.rows, static_cast<int32_t>(std::size(kAnalyzer))},
};

}  // namespace

std::span<const Table> analyzerTables() {
    return kTables;
}

}  // namespace brevant::catalogue
