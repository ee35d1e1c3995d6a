// The rows of the bottom bar in creation order, and its warning boxes.
#include "catalogue/bottombar/bottombar_section.h"
#include "params/params.h"

namespace brevant::bar {
namespace {

// Lowest time scale at which a wave display counts as active. The comparison includes the limit
// itself, and the wave rows start from 0.025, ten times as much.
constexpr float kMinActiveScale = 0.0025f;

// An id that is not in the list and an element that is no PWave both give false, since
// dynamic_cast yields null for either. The 10251 rows use this to follow wave 10252, so they are
// inactive along with it and also while it does not exist.
bool waveActive(const ParamList& list, int32_t id) {
    auto* w = dynamic_cast<const PWave*>(list.find(id));
    return w != nullptr && w->getTimeScale() >= kMinActiveScale;
}

// The helpers below start from this: one element, all numbers zero, no layout rule. What a to e
// and x mean depends on the kind. createRow in bottombar_section.cpp reads them, so a slot given a
// new use here needs the matching change there.
constexpr Row row(Kind k, int32_t id, const char* text = "", Rule r = nullptr) {
    return Row{k, id, 1, text, 0, 0, 0, 0, 0, 0.0f, r, nullptr};
}
// The rule clears the flag at creation and again in each walk over the bar, so setting it
// elsewhere would not last past the next walk.
constexpr Row block(int32_t id, const char* caption) {
    return row(Kind::kSubLevel, id, caption,
               [](Param* p, const BarState&, int32_t, const ParamList&) { p->setPresent(false); });
}
// Breaks share the id -1, so an id cannot tell them apart and a walk finds each by its position.
// createRow cuts newLine and newColumn to a byte; width passes unchanged, and a rule can replace
// it later through setColumnValue.
constexpr Row brk(int32_t newLine, int32_t newColumn, int32_t width, Rule r = nullptr) {
    Row x = row(Kind::kBr, -1, "", r);
    x.a = newLine;
    x.b = newColumn;
    x.c = width;
    return x;
}
// The links reach PHr unchanged, -1 where a heading names none. columns is only a starting value:
// headings whose group follows a band count or the window pass 0 or a fixed figure and set the
// current one in a rule.
constexpr Row heading(int32_t id, const char* caption, int32_t columns, int32_t link1 = -1,
                      int32_t link2 = -1, Rule r = nullptr) {
    Row x = row(Kind::kHr, id, caption, r);
    x.a = columns;
    x.b = link1;
    x.c = link2;
    return x;
}
// compact, style, width, height, extra height
constexpr Row copies(int32_t id, int32_t count, int32_t compact, int32_t style, int32_t w, int32_t h,
                     int32_t extra, Rule r = nullptr) {
    // A count above one makes elements with consecutive ids: meter(10865, 9) becomes 10865 to
    // 10873, and the rule gets 0 to 8 as i. A test such as i < s.nd then enables the first nd of
    // them. All nine exist at any band count, because positions in the list must not depend on it.
    Row x = row(Kind::kCopy, id, "", r);
    x.count = count;
    x.a = compact;
    x.b = style;
    x.c = w;
    x.d = h;
    x.e = extra;
    return x;
}
// Passes -1 for all three sizes; a row that needs a definite size sets it in its rule or its
// layout rule.
constexpr Row plain(int32_t id, Rule r = nullptr) {
    return copies(id, 1, 0, 0, -1, -1, -1, r);
}
// Differs from upright in using style 1 instead of 0 and in taking a count. Both start at 100 by
// 100, and strips of another height set it in their rule.
constexpr Row meter(int32_t id, int32_t count, Rule r = nullptr) {
    return copies(id, count, 1, 1, 100, 100, 0, r);
}
constexpr Row upright(int32_t id, Rule r = nullptr) {
    return copies(id, 1, 1, 0, 100, 100, 0, r);
}
// range, second value, flag
constexpr Row scale(int32_t id, float range, int32_t second, int32_t flag, Rule r) {
    // The range may be negative, as the -18 of scale 10632 is. The rule has no default, since each
    // scale in the table sets its height and spacing there.
    Row x = row(Kind::kDisplayDbs, id, "", r);
    x.x = range;
    x.a = second;
    x.b = flag;
    return x;
}
// initial value, option bytes, mode
constexpr Row single(int32_t id, float initial, int32_t option1, int32_t option2, int32_t mode, Rule r) {
    // createRow cuts both options to a byte, so they have to stay within 0 to 255; the mode keeps
    // its 32 bits.
    Row x = row(Kind::kDisplayOne, id, "", r);
    x.x = initial;
    x.a = option1;
    x.b = option2;
    x.c = mode;
    return x;
}
// A level bar: input (channel 0) or output (1) records, alternative colour mode.
constexpr Row levelBar(int32_t id, const char* caption, int32_t output, Rule r) {
    Row x = row(Kind::kDisplayTwo, id, caption, r);
    x.x = -30.0f;
    x.a = output;
    return x;
}
constexpr Row wave(int32_t id, int32_t history) {
    Row x = row(Kind::kWave, id, "", [](Param* p, const BarState&, int32_t, const ParamList&) {
        auto* w = static_cast<PWave*>(p);
        w->setActive(w->getTimeScale() >= kMinActiveScale);
    });
    x.a = history;
    // The id of the wave to link to. createRow looks it up while making this row and passes null
    // if it finds no PWave, so the link exists only if 2612 was added to the list earlier.
    x.b = 2612;
    x.x = 0.025f;
    return x;
}
// key, caption(s), list (0 reset, 1 load, 2 save, 3 about, 4 help), width
constexpr Row action(int32_t id, const char* key, const char* caption, const char* caption2, int32_t list,
                     Rule r) {
    // For this kind the text slot holds the key, not the caption; the caption goes to text2, from
    // which createRow builds the label.
    Row x = row(Kind::kAction, id, key, r);
    x.a = list;
    x.text2 = caption;
    // Keeps only whether there is a second caption. createRow supplies the second label "?|%s"
    // itself when d is 1, the same text the Help row passes.
    x.d = caption2 != nullptr ? 1 : 0;
    x.e = 0;
    return x;
}
constexpr Row mini(Kind k, int32_t id, const char* caption, Rule r) {
    return row(k, id, caption, r);
}

// Wraps statements in a lambda without captures, so that it fits a Row in a constant table; what a
// rule needs must come through p, s, i or list. The casts to void keep unused parameters from
// causing warnings. The preprocessor splits the argument at commas outside round brackets, and
// braces do not protect them: setAltColour(modeNo, 16) passes, while int a = 1, b = 2; would count
// as two arguments.
#define RULE(body)                                                      \
    [](Param* p, const BarState& s, int32_t i, const ParamList& list) { \
        (void)p;                                                        \
        (void)s;                                                        \
        (void)i;                                                        \
        (void)list;                                                     \
        body;                                                           \
    }

// `r` with the layout pass's own rule `l`.
constexpr Row laid(Row r, Rule l) {
    // The walk runs a row's ordinary rule in each phase and this one only in the layout phase,
    // straight after it. The element's state is marked between the two, so a property set
    // differently by both could count as a change at every layout pass. The rows therefore keep
    // them apart, for example height 60 in the rule and the strip width here.
    r.layout = l;
    return r;
}
// state() works the strip width out from all band counts together, so the meters of BOTTOM 1A come
// out equally wide.
#define STRIP RULE(p->setWidth(s.strip))
// A bottom view's scope, multiplex and BS.412 displays at width w, height h.
inline void viewSize(Param* p, int32_t w, int32_t h, bool on) {
    // The size is set even when the display is off: without a multiplex s.mpx is 0, and 10251 gets
    // width 0 and is disabled in one call. Passing the flag both ways brings the display back at
    // the next layout pass after its mode returns.
    p->setWidth(w);
    p->setHeight(h);
    p->setEnabled(on);
}

// The level bars: height 0, extra height 36, width w, alternative colour (mode, 16).
#define BAR_RULE(w, modeNo)                     \
    RULE(p->setExtraHeight(36); p->setWidth(w); \
         if (auto* two = dynamic_cast<PDisplayTwo*>(p)) two->setAltColour(modeNo, 16))

// "BOTTOM 1BVER": the scope column and the multiplex column, wider where
// the bottom area is narrow.
struct VerticalViews {
    // A column stands for 100 units of width, so a scope 1800 wide takes 18 columns. The scope
    // width and height hold for each of the two scopes.
    int32_t firstColumns, scope, height, secondColumns, mpx, bs412;
};
// Example with BS.412 on: scope 1100, mpx 1040, bs412 360. If the window is not narrow, the two
// scopes stand side by side at 1100 by 100 and take 22 columns, the other two displays 14. If it
// is narrow, the scopes are stacked, each 1800 by 50 in 18 columns, and the others grow to 1140
// and 460, together 16 columns.
inline VerticalViews vertical(const BarState& s) {
    // Half the narrow scope width: the scope gives up 100 for each other display that is present.
    // The limit of 200 only tells a present display from an absent one, as state() uses widths of
    // 0 or at least 360.
    const int32_t g = s.scope - (s.mpx > 200 ? 100 : 0) - (s.bs412 > 200 ? 100 : 0);
    VerticalViews v;
    // Both cases hold a factor of two for different reasons: side by side there are two scopes of
    // the normal width, while stacked there is one doubled width, with the row break between the
    // scopes enabled by s.narrow.
    v.firstColumns = (s.narrow ? 2 * g : 2 * s.scope) / 100;
    v.scope = s.narrow ? 2 * g : s.scope;
    v.height = s.narrow ? 50 : 100;
    // Without the test an absent display would grow from 0 to 100, and the rows would enable it,
    // since they check for a width above 0.
    v.mpx = (s.narrow && s.mpx > 200) ? s.mpx + 100 : s.mpx;
    v.bs412 = (s.narrow && s.bs412 > 200) ? s.bs412 + 100 : s.bs412;
    v.secondColumns = (v.mpx + v.bs412) / 100;
    return v;
}

// The order matters to BottomBarSection: create gives each element the next position and walk
// reads it back by position, with the id as a check. The kBandsShown row stands before the band
// meters because create reads the counts again after it; kSinglebandUpdate stands before the SB
// rows because their rules use the mode it works out. An id may occur in several blocks: 10262 has
// a copy in both 1A and 2B, each with its own rule.
const Row kRows[] = {
    // button row
    block(10361, "BUTTONS"),
    brk(0, 1, 5),
    heading(10362, "", 5),
    action(10371, "Reset", "RESET|%s", nullptr, 0, RULE(p->setWidth(85))),
    action(10372, "Load", "LOAD|%s", nullptr, 1, RULE(p->setWidth(85))),
    action(10373, "Save", "SAVE|%s", nullptr, 2, RULE(p->setWidth(85))),
    row(Kind::kActionPreset, 10374, "Preset", RULE(p->setWidth(245))),
    brk(0, 1, 2),
    heading(10363, "", 2),
    action(10375, "About", "ABOUT|%s", nullptr, 3, RULE(p->setWidth(100))),
    action(10376, "Help", "HELP|%s", "?|%s", 4, RULE(p->setWidth(100))),
    // Next to Help; never shown.
    row(Kind::kButton, 10422, "Download", RULE(p->setEnabled(false))),
    brk(0, 1, 1),
    heading(10364, "", 1),
    plain(237),
    // BOTTOM 1, 1A
    block(10340, "BOTTOM 1"),
    block(10343, "BOTTOM 1A"),
    row(Kind::kBandsShown, 10482, "", RULE(p->setStored(false))),
    brk(0, 1, 15),
    heading(10330, "Levels", 15, 10707, 10707),
    levelBar(10301, "IN ", 0, BAR_RULE(1500, 1)),
    levelBar(10320, "OUT", 1, BAR_RULE(1500, 2)),
    brk(0, 0, 0),
    laid(meter(10262, 1, RULE(p->setHeight(60))), STRIP),
    laid(meter(10865, 9, RULE(p->setHeight(60); p->setEnabled(i < s.nd))), STRIP),
    laid(meter(10635, 1, RULE(p->setHeight(60))), STRIP),
    laid(meter(10641, 1, RULE(p->setHeight(60))), STRIP),
    laid(meter(10035, 3, RULE(p->setHeight(60))), STRIP),
    laid(meter(10273, 1, RULE(p->setHeight(60))), STRIP),
    laid(meter(10674, 1, RULE(p->setHeight(60))), STRIP),
    laid(meter(10024, 10, RULE(p->setHeight(60); p->setEnabled(s.oldMultiband))), STRIP),
    laid(meter(10464, 9, RULE(p->setHeight(60); p->setEnabled(i < s.m3))), STRIP),
    laid(meter(10806, 9, RULE(p->setHeight(60); p->setEnabled(i < s.m5))), STRIP),
    laid(meter(10034, 1, RULE(p->setHeight(60))), STRIP),
    row(Kind::kBottomSwitch, 10350, "", RULE(p->setWidth(200); p->setHeight(60))),
    // BOTTOM 1B
    block(10344, "BOTTOM 1B"),
    brk(0, 1, 36),
    heading(10324, "Input & Output", 36),
    plain(2612),
    wave(10327, 10),
    wave(10252, 16),
    laid(plain(10251, RULE(p->setActive(waveActive(list, 10252)))), RULE(viewSize(p, s.mpx, 100, s.mpx > 0))),
    // Then the scopes by id.
    laid(plain(10256), RULE(viewSize(p, s.bs412, 100, s.bs412 > 0); if (Param* e = list.find(2612)) {
             // These elements are sized from the rule of 10256 because their own rows in this
             // block have no layout rule. directFm enables exactly one of 10327 and 10252, both at
             // the same size, so one takes the other's place.
             e->setWidth(s.scope);
             e->setHeight(100);
         } if (Param* e = list.find(10327)) viewSize(e, s.scope, 100, !s.directFm);
                            if (Param* e = list.find(10252)) viewSize(e, s.scope, 100, s.directFm))),
    // BOTTOM 1BHOR
    block(10345, "BOTTOM 1BHOR"),
    brk(0, 1, 36),
    heading(10332, "Levels", 36, 10707, 10707),
    plain(10301, RULE(p->setExtraHeight(36); p->setWidth(3600))),
    plain(10320, RULE(p->setExtraHeight(36); p->setWidth(3600))),
    heading(10325, "Input & Output", 36),
    laid(plain(2612), RULE(p->setWidth(s.scope); p->setHeight(100))),
    laid(plain(10327), RULE(viewSize(p, s.scope, 100, !s.directFm))),
    laid(plain(10252), RULE(viewSize(p, s.scope, 100, s.directFm))),
    laid(plain(10251, RULE(p->setActive(waveActive(list, 10252)))), RULE(viewSize(p, s.mpx, 100, s.mpx > 0))),
    laid(plain(10256), RULE(viewSize(p, s.bs412, 100, s.bs412 > 0))),
    // BOTTOM 1BVER
    block(10346, "BOTTOM 1BVER"),
    brk(0, 1, 4,
        RULE(const VerticalSpacing v = verticalSpacing(s); p->setSpacing(v.breakSpacing);
             p->setColumnValue(v.columns))),
    heading(10331, "Levels", 4, 10707, 10707,
            RULE(const VerticalSpacing v = verticalSpacing(s); p->setSpacing(v.heading);
                 p->setEnabled(!s.sideColumn || s.transmitter); p->setColumnValue(v.columns))),
    upright(10301, RULE(p->setHeight(100); p->setWidth(200); p->setEnabled(!s.sideColumn))),
    upright(10320, RULE(p->setHeight(100); p->setWidth(200); p->setEnabled(!s.sideColumn))),
    scale(10622, 30, 0, 0,
          RULE(p->setHeight(100); p->setSpacing(verticalSpacing(s).scale); p->setEnabled(!s.sideColumn))),
    single(10631, 18, 1, 1, 21, RULE(p->setEnabled(false))),
    upright(10631, RULE(p->setHeight(100); p->setEnabled(s.transmitter))),
    scale(
        10632, -18, 0, 0,
        RULE(p->setHeight(100); p->setSpacing(verticalSpacing(s).secondScale); p->setEnabled(s.transmitter))),
    laid(brk(0, 1, 36), RULE(p->setColumnValue(vertical(s).firstColumns))),
    laid(heading(10326, "Input & Output", 36), RULE(p->updateColumnValue(vertical(s).firstColumns))),
    laid(plain(2612), RULE(p->setWidth(vertical(s).scope); p->setHeight(vertical(s).height))),
    laid(brk(0, 0, 0), RULE(p->setEnabled(s.narrow))),
    laid(plain(10327), RULE(viewSize(p, vertical(s).scope, vertical(s).height, !s.directFm))),
    laid(plain(10252), RULE(viewSize(p, vertical(s).scope, vertical(s).height, s.directFm))),
    laid(brk(0, 1, 0), RULE(const VerticalViews v = vertical(s); p->setColumnValue(v.secondColumns);
                            p->setEnabled(v.mpx > 0 || v.bs412 > 0))),
    laid(heading(10838, "MPX", 12),
         RULE(const VerticalViews v = vertical(s); p->updateColumnValue(v.secondColumns);
              p->setEnabled(v.mpx > 0 || v.bs412 > 0))),
    laid(plain(10251, RULE(p->setActive(waveActive(list, 10252)))),
         RULE(viewSize(p, vertical(s).mpx, 100, vertical(s).mpx > 0))),
    laid(plain(10256), RULE(viewSize(p, vertical(s).bs412, 100, vertical(s).bs412 > 0))),
    // BOTTOM 2, 2A
    block(10341, "BOTTOM 2"),
    block(10347, "BOTTOM 2A"),
    brk(0, 1, 14),
    heading(10329, "Input & Output", 14, 10707, 10707),
    levelBar(10300, "IN ", 0, BAR_RULE(1400, 1)),
    levelBar(10319, "OUT", 1, BAR_RULE(1400, 2)),
    brk(0, 0, 0),
    laid(plain(2612), RULE(p->setWidth(s.scope / 3); p->setHeight(60))),
    laid(plain(10327), RULE(viewSize(p, s.scope / 3, 60, !s.directFm))),
    laid(plain(10252), RULE(viewSize(p, s.scope / 3, 60, s.directFm))),
    laid(plain(10251, RULE(p->setActive(waveActive(list, 10252)))),
         RULE(viewSize(p, s.mpx / 3, 60, s.mpx > 0))),
    laid(plain(10256), RULE(viewSize(p, s.bs412 / 3, 60, s.bs412 > 0))),
    row(Kind::kBottomSwitch, 10349, "", RULE(p->setWidth(200); p->setHeight(60))),
    // BOTTOM 2B
    block(10348, "BOTTOM 2B"),
    heading(10358, "DC", 1, 10194, 10177),
    meter(10262, 1),
    brk(0, 1, 7, RULE(p->setSpacing(s.a))),
    heading(10328, "Noise gate", 7, 10206, 10177, RULE(p->setSpacing(s.a))),
    meter(10333, 7, RULE(p->setHeight(85))),
    scale(10614, 18, 0, 0, RULE(p->setHeight(85); p->setSpacing(s.a))),
    brk(0, 0, 0),
    single(10323, 12, 0, 0, 6,
           RULE(p->setWidth(700); p->setSpacing(s.a); p->setHeight(15); p->setStyleFlag(1))),
    brk(0, 1, 10, RULE(p->setColumnValue(s.nd))),
    heading(10596, "Ravodud Urudezor", 10, 10555, 10707, RULE(p->setColumnValue(s.nd))),
    meter(10865, 9, RULE(p->setEnabled(i < s.nd))),
    brk(0, 1, 2),
    heading(10351, "PhR", 2, 10231, 10707),
    upright(10253, RULE(p->setWidth(200); p->setHeight(50))),
    upright(1895, RULE(p->setWidth(200); p->setHeight(50); p->setClickable(0))),
    brk(0, 1, 6, RULE(p->setSpacing(2 * s.a + 2))),
    heading(10356, "AGC", 6, 10212, 10707, RULE(p->setSpacing(2 * s.a + 1); p->setColumnValue(6))),
    meter(10635, 1),
    meter(10641, 1),
    scale(10615, 36, 0, 1, RULE(p->setHeight(100); p->setSpacing(s.a + 1))),
    meter(10035, 3),
    meter(10456, 1, RULE(const Param* o = list.find(10456); p->setEnabled(o != nullptr && o->isShown()))),
    meter(10849, 1, RULE(const Param* o = list.find(10849); p->setEnabled(o != nullptr && o->isShown()))),
    scale(10616, 24, 0, 0, RULE(p->setHeight(100); p->setSpacing(2 * s.a))),
    brk(0, 1, 4),
    heading(10360, "Stereo", 4, 10218, 10707),
    upright(10254, RULE(p->setWidth(400); p->setHeight(35))),
    brk(0, 0, 0),
    meter(10273, 3, RULE(p->setHeight(65))),
    meter(10674, 1, RULE(p->setHeight(65))),
    brk(0, 1, 2),
    heading(10892, "TB", 2, 10880, 10707),
    meter(10890, 2),
    brk(0, 1, 10, RULE(p->setEnabled(s.oldMultiband); p->setSpacing(s.a))),
    heading(10359, "Multiband", 10, 10223, 10707, RULE(p->setEnabled(s.oldMultiband); p->setSpacing(s.a))),
    meter(10024, 10, RULE(p->setEnabled(s.oldMultiband))),
    scale(10617, 18, 0, 0, RULE(p->setHeight(100); p->setSpacing(s.a); p->setEnabled(s.oldMultiband))),
    brk(0, 1, 0, RULE(p->setEnabled(!s.oldMultiband); p->setSpacing(s.a); p->setColumnValue(s.m3))),
    heading(10478, "Multiband", 0, 10461, 10707,
            RULE(p->setEnabled(!s.oldMultiband); p->setColumnValue(s.m3); p->setSpacing(s.a))),
    meter(10464, 9, RULE(p->setEnabled(i < s.m3))),
    scale(10618, 24, 0, 0, RULE(p->setHeight(100); p->setSpacing(s.a); p->setEnabled(!s.oldMultiband))),
    brk(0, 1, 0, RULE(p->setSpacing(s.a); p->setColumnValue(s.m5))),
    heading(10826, "MB2", 0, 10781, 10707, RULE(p->setColumnValue(s.m5); p->setSpacing(s.a))),
    meter(10806, 9, RULE(p->setEnabled(i < s.m5))),
    // The second multiband group does not depend on the first one's count.
    scale(10827, 24, 0, 0, RULE(p->setHeight(100); p->setSpacing(s.a); p->setEnabled(true))),
    brk(0, 1, 1),
    heading(10357, "BB", 1, 10229, 10707),
    meter(10261, 1),
    brk(0, 1, 1, RULE(p->setSpacing(s.a))),
    row(Kind::kSinglebandUpdate, -1),
    heading(10352, "SB", 1, 10233, 10707, RULE(p->setEnabled(s.singlebandMode == 1); p->setSpacing(s.a))),
    meter(10279, 1, RULE(p->setEnabled(s.singlebandMode == 1))),
    scale(10619, 12, 0, 0, RULE(p->setHeight(100); p->setSpacing(s.a); p->setEnabled(s.singlebandMode == 1))),
    heading(10451, "SB", 1, 10442, 10707,
            RULE(p->setEnabled(s.singlebandMode == 2 || s.singlebandMode == 3); p->setSpacing(s.a))),
    meter(10446, 1, RULE(p->setEnabled(s.singlebandMode == 2))),
    meter(10763, 1, RULE(p->setEnabled(s.singlebandMode == 3))),
    scale(10620, 24, 0, 0,
          RULE(p->setHeight(100); p->setSpacing(s.a);
               p->setEnabled(s.singlebandMode == 2 || s.singlebandMode == 3))),
    brk(0, 1, 3, RULE(p->setSpacing(s.a - 1))),
    heading(10353, "Clip", 3, 10236, 10236, RULE(p->setSpacing(s.a - 1))),
    meter(10034, 1, RULE(p->setWidth(120))),
    scale(10621, 12, 0, 1, RULE(p->setHeight(100); p->setSpacing(s.a - 1))),
    meter(10277, 1, RULE(p->setWidth(90))),
    meter(10276, 1, RULE(p->setWidth(90))),
    scale(10688, 0, 0, 1, RULE(p->setHeight(100); p->setSpacing(s.a - 1))),
    row(Kind::kFmMetersShown, 10689, "", RULE(p->setStored(false))),
    // The FM group shows while the mode pass reports FM meters (never while the list is built).
    brk(0, 1, 3, RULE(p->setSpacing(s.a); p->setEnabled(s.fmMeters))),
    heading(10683, "FM", 3, 10245, 10245, RULE(p->setSpacing(s.a); p->setEnabled(s.fmMeters))),
    single(10685, 16, 1, 1, 21, RULE(p->setEnabled(false))),
    meter(10685, 1, RULE(p->setWidth(120); p->setEnabled(s.fmMeters))),
    scale(10684, 16, 4, 1, RULE(p->setHeight(100); p->setSpacing(s.a); p->setEnabled(s.fmMeters))),
    single(10686, 16, 1, 1, 24, RULE(p->setEnabled(false))),
    meter(10686, 1, RULE(p->setWidth(90); p->setEnabled(s.fmMeters))),
    single(10687, 16, 1, 1, 24, RULE(p->setEnabled(false))),
    meter(10687, 1, RULE(p->setWidth(90); p->setEnabled(s.fmMeters))),
    // BOTTOM3
    block(10837, "BOTTOM3"),
    brk(0, 1, 4, RULE(p->setSpacing(s.a + 3))),
    heading(10835, "Levels", 4, 10707, 10707, RULE(p->setSpacing(s.a + s.b))),
    upright(10301, RULE(p->setHeight(100); p->setWidth(200))),
    upright(10320, RULE(p->setHeight(100); p->setWidth(200))),
    scale(10836, 30, 0, 0, RULE(p->setHeight(100); p->setSpacing(s.a + 3))),
    // STATUS BAR (the warning boxes follow)
    block(10408, "STATUS BAR"),
    brk(0, 1, 5),
    heading(10417, "", 2),
    mini(Kind::kQualityMini, 10421, "%d", RULE(p->setWidth(25))),
    mini(Kind::kSoundcardMini, 10666, "", RULE(p->setWidth(15))),
    mini(Kind::kBandpassMini, 10419, "%d-%d Hz", RULE(p->setWidth(35))),
    mini(Kind::kFmMini, 10420, "%s", RULE(p->setWidth(55))),
    mini(Kind::kSoundcardMini, 10424, "NO", RULE(p->setWidth(15))),
    mini(Kind::kSoundcardMini, 10423, "FM", RULE(p->setWidth(15))),
    // The small warning takes the rest of the bar's width; the window enables it while it holds a text.
    mini(Kind::kWarningMini, 10418, "%s|", nullptr),
};

#undef BAR_RULE
#undef RULE

// The include sits inside the braces, so the .inc file may hold only initialisers separated by
// commas. Its order fixes the positions of the boxes, which come after the last bar row.
const WarningRow kWarnings[] = {
#include "catalogue/bottombar/bottombar_warnings.inc"
};

}  // namespace

// The table has static storage, so the span stays valid after the call. Counting, creating and
// walking all go through this one table, which keeps their positions in step.
std::span<const Row> rows() {
    return kRows;
}

// Includes both alternatives of a warning that depends on the flavour. Creation and walk have to
// apply the same filter, or the positions of the later boxes shift.
std::span<const WarningRow> warnings() {
    return kWarnings;
}

// state() gives a and b as 7 and 3 for wide content, otherwise both 0. With 7 and 3 and no side
// column, the heading gets 10, the break 13 and the scale 10 in 4 columns; adding the transmitter
// makes that 10, 10 and 7 in 5 columns. With side column and transmitter, heading and break get 3
// in a single column.
VerticalSpacing verticalSpacing(const BarState& s) {
    VerticalSpacing v{};
    // The part of the spacing that belongs to the IN and OUT levels. It is 0 beside a side column,
    // where the rows disable both levels and their scale.
    const int32_t e0 = s.sideColumn ? 0 : s.a > 0 ? (s.transmitter ? s.a : s.a + 3) : 0;
    v.heading = s.transmitter ? e0 + s.b : e0;
    v.breakSpacing = s.transmitter ? v.heading : (e0 != 0 ? e0 + 3 : 0);
    // Four columns hold the two level copies of width 200, and one more holds the transmitter
    // meter. The result is 0 with a side column and no transmitter, the case in which heading
    // 10331 is disabled.
    v.columns = (s.sideColumn ? 0 : 4) + (s.transmitter ? 1 : 0);
    v.scale = s.a == 0 ? 0 : s.transmitter ? s.a : s.a + 3;
    // Has an effect only with a transmitter, as scale 10632 is disabled otherwise: 3 + 2 = 5
    // beside a side column, 3 + 7 = 10 without one.
    v.secondScale = s.b == 0 ? 0 : s.sideColumn ? s.b + 2 : s.b + 7;
    return v;
}

// Chooses the single-band group to show. While both stages are off the previous choice stays, so a
// group showing as mode 3 neither vanishes nor changes when its stage is switched off. A previous
// value of 0 means nothing was chosen yet and falls through to the type, so the result is not 0
// even then.
int32_t singlebandMode(int32_t previous, bool classicOn, bool secondOn, int32_t secondType) {
    if (!classicOn && !secondOn && previous != 0) return previous;
    // The classic stage wins when both are on.
    if (classicOn) return 1;
    return secondType == 2 ? 3 : 2;
}

}  // namespace brevant::bar
