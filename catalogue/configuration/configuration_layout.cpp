/*
 * Works out which elements of the configuration section are active and how they are sized and
 * flagged, from a table of rows keyed by element id. resolve matches the rows of one program
 * variant to list positions and caches the pairs; relayout gathers its inputs in a Ctx and applies
 * the pairs in list order. Conditions read the live state of other elements, so an element placed
 * after the one it depends on follows it in the same pass, while one placed before it follows in
 * the next. Some rows also inform the engine or raise a setting, so a pass does more than display
 * work.
 */
#include "catalogue/configuration/configuration_layout.h"

#include <algorithm>
#include <unordered_map>

#include "catalogue/configuration/configuration_section.h"
#include "params/params.h"

namespace brevant {

using catalogue::alternativeFrequencies;
using catalogue::programmeTypes;

namespace {

// The affinity choice of a user-given mask.
constexpr int64_t kAffinityMask = 1023;

// What the rules read, gathered once per pass.
struct Ctx {
    // Held by reference: a condition sees the activity and values that earlier rows of the same
    // pass have already changed.
    ParamList& list;
    ConfigurationEngine& engine;
    ConfigurationValues& values;
    Flavour flavour;
    // A copy taken at the start of a pass, so the rows are all judged by the same engine state.
    LayoutInputs in;
    int32_t mode = 1;
    bool unlocked = true;
    bool passwordSet = false;
    bool loginTyped = false;
    bool hearButtons = true;
    bool showDeprecated = false;

    // False for an id that is absent or not a switch, as the cast then gives null. A switch that
    // is set but inactive counts as off too, which lets a chain fall together: with 518 off, 2746
    // goes inactive, then 3946, then 3947 and 3948.
    bool on(int32_t id) const {
        auto* b = dynamic_cast<const PBool*>(list.find(id));
        return b != nullptr && b->isOnAndActive();
    }
    // An absent element counts as inactive, so a condition may name an id that only one variant
    // holds.
    bool active(int32_t id) const {
        const Param* p = list.find(id);
        return p != nullptr && p->isActive();
    }
    // The raw value of a choice, switch or number, whether or not active.
    int64_t value(int32_t id) const {
        // An absent id or another type gives 0, so a test such as value(2607) == 0 also holds when
        // 2607 is not in the list.
        const Param* p = list.find(id);
        if (auto* e = dynamic_cast<const PEnum*>(p)) return e->selectedValue();
        if (auto* b = dynamic_cast<const PBool*>(p)) return b->getValue() ? 1 : 0;
        if (auto* i = dynamic_cast<const PInt*>(p)) return i->getValue();
        return 0;
    }
    float floatValue(int32_t id) const {
        auto* f = dynamic_cast<const PFloat*>(list.find(id));
        return f != nullptr ? f->getValue() : 0.0f;
    }
    bool standalone() const { return flavour == Flavour::kStandalone; }
    bool rdsUsable() const { return on(114) && in.rdsRefreshStamp == 0; }
    int32_t threads() const { return static_cast<int32_t>(value(4042)); }
    // The pre-emphasis is applied at the output, or is off.
    bool preOk() const { return on(112) || !active(112) || !on(110); }
    // -1 is the value that means no time. An absent 111 reads as 0 and would pass that test, so
    // the activity test in front is needed.
    bool timeSet() const { return active(111) && value(111) != -1; }
    // True when input 2 is off or is added to the main input; a second input that runs on its own
    // makes it false.
    bool syncIn() const { return !on(518) || on(2746); }
    // False in one case: the resampler runs while 152 is off or inactive.
    bool syncOk() const { return on(152) || !in.resamplerActive; }
};

using Cond = bool (*)(const Ctx& c, int32_t id);
using Action = void (*)(Param& p, Ctx& c);

// Flags work in one direction. A row without kNoReset leaves resettable as it was and does not set
// it back. They are separate bits to be joined with |, and 256 needs a ninth bit, hence the 16-bit
// type.
enum : uint16_t {
    kNoReset = 1,      // resettable := 0
    kNoStore = 2,      // stored := 0
    kNoHost = 4,       // host parameter := 0
    kNoOffset = 8,     // offset := 0
    kMasked = 16,      // password entry := 1
    kNoClick = 32,     // clickable := 0
    kHidden = 64,      // present := 0, resettable := 0
    kKeepReset = 128,  // with kHidden: resettable unchanged
    kDisabled = 256,   // enabled := 0
};

// kHosted: the plug-ins and the console, which hold no sound-card pages.
enum class Where : uint8_t { kAll, kHosted, kStandalone };

// One rule for one id. buildRows fills the fields by position, so a field inserted in the middle
// would shift the values of the longer rows.
struct Row {
    int32_t id;
    Cond active = nullptr;  // null: active := 1
    int16_t width = 0;      // 0: unchanged
    int16_t height = 0;
    uint16_t props = 0;
    Action action = nullptr;
    Where where = Where::kAll;
    bool copy = false;  // the copies of `id`, not the element
};

// ---- conditions ---------------------------------------------------------------

template <int32_t X>
bool onOf(const Ctx& c, int32_t) {
    // X is a template argument, so each use is a plain function that fits the pointer type Cond; a
    // lambda that captured the id would not convert to it.
    return c.on(X);
}
template <int32_t X>
bool activeOf(const Ctx& c, int32_t) {
    // Follows whether X is available, not whether it is switched on: 10133 stays active with 162
    // switched off.
    return c.active(X);
}
template <int32_t X>
bool offOf(const Ctx& c, int32_t) {
    // Also true while X is set but inactive, or absent, because on() is false then.
    return !c.on(X);
}
template <int32_t X, int32_t Y>
bool onAndOff(const Ctx& c, int32_t) {
    return c.on(X) && !c.on(Y);
}
template <int32_t X, int32_t Y>
bool eitherOn(const Ctx& c, int32_t) {
    return c.on(X) || c.on(Y);
}
template <int32_t X, int32_t Y>
bool bothOn(const Ctx& c, int32_t) {
    return c.on(X) && c.on(Y);
}
// A mask row: active while its choice holds the user-given mask.
template <int32_t Choice>
bool maskChosen(const Ctx& c, int32_t) {
    return c.value(Choice) == kAffinityMask;
}
bool rdsUsable(const Ctx& c, int32_t) {
    return c.rdsUsable();
}
bool resampler(const Ctx& c, int32_t) {
    return c.in.resamplerActive;
}
bool resamplerOrSyncIn(const Ctx& c, int32_t) {
    return c.in.resamplerActive || c.syncIn();
}
bool normalSync(const Ctx& c, int32_t) {
    return c.syncOk() && c.in.normalResamplerActive;
}
bool chainLamp(const Ctx& c, int32_t) {
    return c.in.chainLamp != 0;
}
// Rows of processing thread i + 1, from the first id of their run.
template <int32_t First>
bool threadRow(const Ctx& c, int32_t id) {
    // With First = 4058 and three threads, ids 4058 to 4060 give 0 to 2 and pass, while 4061 gives
    // 3 and fails.
    return id - First < c.threads();
}
template <int32_t First>
bool threadMask(const Ctx& c, int32_t id) {
    // A mask row lies 8 ids above its choice: 4068 reads 4060.
    return id - First < c.threads() && c.value(id - 8) == kAffinityMask;
}
template <int32_t First>
bool secondThread(const Ctx& c, int32_t id) {
    return id - First < c.threads() && c.on(416);
}
template <int32_t First>
bool secondMask(const Ctx& c, int32_t id) {
    // value() ignores activity, so the two tests in front repeat what makes the choice row itself
    // active. Without them a mask would stay active beside an inactive choice.
    return id - First < c.threads() && c.on(416) && c.value(id - 8) == kAffinityMask;
}
// The phase rows of calibration points 12, 15, 18 and 19 have no effect.
template <int32_t First>
bool phaseRow(const Ctx& c, int32_t id) {
    // Gives the point number, counted from 1, for both runs: 193 - 182 + 1 and 9030 - 9019 + 1 are
    // both 12, one of the four excluded points.
    const int32_t n = id - First + 1;
    return c.on(162) && n != 12 && n != 15 && n != 18 && n != 19;
}

// ---- actions ------------------------------------------------------------------

void widthBy(Param& p, bool narrow, int32_t a, int32_t b) {
    p.setWidth(narrow ? a : b);
}
void setNumber(Param* p, int32_t v) {
    // Writes on a difference only, so an unchanged pass calls no setter. A PBool takes any
    // non-zero number as true; a null pointer or another type fails both casts and nothing is
    // written.
    if (auto* b = dynamic_cast<PBool*>(p)) {
        if (b->getValue() != (v != 0)) b->setValue(v != 0);
    } else if (auto* i = dynamic_cast<PInt*>(p)) {
        if (i->getValue() != v) i->setValue(v);
    }
}
// The larger of two float settings in the first.
void raise(ParamList& list, int32_t id, int32_t floor) {
    // Lifts the first setting to the second and never lowers it: 0.2 against 0.5 becomes 0.5,
    // while 0.7 stays. If either is absent or not a float, nothing happens.
    auto* p = dynamic_cast<PFloat*>(list.find(id));
    auto* f = dynamic_cast<PFloat*>(list.find(floor));
    if (p != nullptr && f != nullptr && p->getValue() < f->getValue()) p->setValue(f->getValue());
}
// An "RC 2" caption shows the RC's value: a changed RC marks it.
void markFollower(Param& p, Ctx& c, int32_t follower) {
    // Polled on each pass, so the follower is marked after a change and left alone otherwise.
    if (!p.pollChanged(18)) return;
    if (Param* f = c.list.find(follower)) f->markChanged();
}
// The programme types and frequency lists of the region the pre-emphasis
// time names (1, 75 us: the North American tables).
bool american(const Ctx& c) {
    return c.value(111) == 1;
}
// A new option table redraws the choice's captions.
void offer(Param& p, const EnumOption* table) {
    auto* e = dynamic_cast<PEnum*>(&p);
    // Compares addresses, not contents. The tables handed in have to be the same objects from pass
    // to pass, or each pass would swap them and mark the labels again.
    if (e == nullptr || e->options() == table) return;
    e->setEngineObject(table);
    e->markLabelsChanged();
}
// outputSelectionActive: the signal selection routes the outputs.
bool routedHosted(const Ctx& c, int32_t) {
    return c.on(152) || c.on(3821);
}
// Adds 508, the switch on which the stand-alone program's normal output rows depend, to the hosted
// test.
bool routedSolo(const Ctx& c, int32_t) {
    return c.on(508) && (c.on(152) || c.on(3821));
}

// ---- the rows, in catalogue order ------------------------------------------------

std::vector<Row> buildRows() {
    std::vector<Row> r;
    // The variant of the rows that name none (a block of one variant's rows).
    Where block = Where::kAll;
    // A row that names its variant keeps it. block is captured by reference, so an assignment
    // between calls counts for the rows added after it; earlier rows are already copied into the
    // vector.
    auto add = [&r, &block](Row row) {
        if (row.where == Where::kAll) row.where = block;
        r.push_back(row);
    };
    // The id in the given row is a placeholder that gets overwritten, hence the 0 in the calls.
    auto each = [&add](std::initializer_list<int32_t> ids, Row row) {
        for (int32_t id : ids) {
            row.id = id;
            add(row);
        }
    };
    // For consecutive ids: run(265, 5, ...) adds 265 to 269.
    auto run = [&add](int32_t first, int32_t count, Row row) {
        for (int32_t k = 0; k < count; ++k) {
            row.id = first + k;
            add(row);
        }
    };
    const Where plug = Where::kHosted, solo = Where::kStandalone;

    // Hidden values.
    run(265, 5, {0, nullptr, 0, 0, kHidden});
    // Hiding and activity are independent: 2612 is not present, yet still becomes active from a
    // time scale of 0.0025 upward.
    add({2612,
         [](const Ctx& c, int32_t) {
             auto* w = dynamic_cast<const PWave*>(c.list.find(2612));
             return w != nullptr && w->getTimeScale() >= 0.0025f;
         },
         0, 0, kHidden | kKeepReset});
    each({527, 528}, {0, nullptr, 0, 0, kHidden});
    run(9054, 20, {0, nullptr, 0, 0, kHidden});
    add({532, nullptr, 0, 0, kHidden});
    add({530, nullptr, 0, 0, kHidden | kKeepReset});
    each(
        {236, 495, 417, 496, 498, 497, 541, 1883, 3708, 2454, 2162, 2591, 2830, 2859, 3937, 3938, 3945, 3981},
        {0, nullptr, 0, 0, kHidden});

    // General options.
    add({2607, nullptr, 0, 0, kNoReset, [](Param& p, Ctx& c) { widthBy(p, c.mode >= 4, 50, 100); }});
    add({10612, nullptr, 50});
    add({238, offOf<2592>});
    add({1545, nullptr, 0, 0, kNoReset});
    add({3963, [](const Ctx& c, int32_t) { return c.value(2607) == 0; }});
    add({3707, offOf<2592>});
    add({10855, nullptr, 0, 0, kNoReset});
    add({3003, nullptr, 0, 0, kNoReset | kMasked});
    add({3004, [](const Ctx& c, int32_t) { return c.passwordSet; }});
    add({10717, nullptr, 0, 0, kNoStore | kNoReset | kMasked});
    each({10718, 10719}, {0, [](const Ctx& c, int32_t) { return c.loginTyped; }});

    // CPU and latency.
    add({1, nullptr, 0, 0, 0, [](Param& p, Ctx& c) { widthBy(p, c.mode < 4, 100, 70); }});
    add({3914, nullptr, 30});
    // In the narrow case 40 here, 26 for 3949 and 34 for 3827 make 100, so the three widths have
    // to be changed together.
    add({3826, nullptr, 0, 0, 0, [](Param& p, Ctx& c) { widthBy(p, c.mode >= 3 && c.unlocked, 40, 100); }});
    add({3949, onOf<3826>, 0, 0, 0, [](Param& p, Ctx& c) { widthBy(p, c.mode < 3, 100, 26); }});
    add({3827, onAndOff<3826, 3949>, 34});
    each({4092, 4094, 3009, 3010}, {0, nullptr, 50});
    add({4091, maskChosen<4092>, 50});
    add({4093, maskChosen<4094>, 50});
    add({2854, maskChosen<3009>, 50});
    add({2855, maskChosen<3010>, 50});
    // The four runs that follow start 8 ids apart, at 4058, 4066, 4074 and 4082. threadMask and
    // secondMask subtract that distance to find the choice belonging to a mask, so the spacing
    // must be kept.
    run(4058, 7, {0, threadRow<4058>, 50});
    run(4066, 7, {0, threadMask<4066>, 50});
    run(4074, 7, {0, secondThread<4074>, 50});
    run(4082, 7, {0, secondMask<4082>, 50});
    run(11046, 7, {0, threadRow<11046>});

    // Host, input level, schedule, web.
    add({233, onOf<232>, 0, 0, 0, nullptr, plug});
    add({234, nullptr, 0, 0, kNoReset, nullptr, plug});
    add({9047, onOf<9046>, 0, 0, kNoReset});
    add({524, nullptr, 0, 0, kNoHost});
    each({525, 4121}, {0, onOf<524>, 0, 0, kNoReset | kNoHost});
    add({10170, onOf<524>, 0, 0, kNoReset});

    // Sound-card inputs of the stand-alone program.
    block = solo;
    // Until block is assigned again, a row that names no variant, such as that of 2864, is for the
    // stand-alone program alone.
    each({526, 9051}, {0, nullptr, 0, 0, kNoReset, nullptr, solo});
    add({542, nullptr, 60, 0, 0, nullptr, solo});
    add({2829, nullptr, 40, 0, 0, nullptr, solo});
    // 533, 534, 537 and 10406 have other rows for the hosted variants further down. resolve takes
    // one set or the other, so a change meant for both has to be made twice.
    add({533, [](const Ctx& c, int32_t) { return c.syncIn(); }, 50, 0, 0, nullptr, solo});
    add({534, resamplerOrSyncIn, 50, 0, kNoReset, nullptr, solo});
    each({10406, 537}, {0, resamplerOrSyncIn, 50, 0, 0, nullptr, solo});
    // The half width from mode 4 on matches the 50 given to 2864 and 459, which the page table
    // also starts at mode 4.
    add({458, onOf<457>, 0, 0, kNoReset, [](Param& p, Ctx& c) {
             widthBy(p, c.mode >= 4, 50, 100);
             markFollower(p, c, 459);
         }});
    add({2864, onOf<457>, 50});
    add({459, onAndOff<457, 2864>, 50, 0, kNoReset});
    add({460, onOf<457>, 50, 0, kNoReset});
    add({10389, onOf<457>, 50, 300, kNoStore});
    add({10390, onOf<457>, 50, 300});
    add({9052, onOf<518>, 0, 0, kNoReset});
    add({10282, onOf<518>});
    add({521, onAndOff<518, 2746>, 0, 0, kNoReset});
    // Of the rates offered by the sample rate choice, 128000 and above pass the rate test and
    // 96000 does not. Adding input 2 to the main input rules this use out.
    add({3837, [](const Ctx& c, int32_t) {
             return c.on(518) && c.on(114) && c.in.sampleRate > 120000 && !c.on(2746);
         }});
    add({2746, onOf<518>});
    add({3946, onOf<2746>});
    each({3947, 3948}, {0, onOf<3946>, 0, 0, kNoReset});
    // Normal and low-latency outputs of the stand-alone program.
    add({9049, onOf<508>, 0, 0, kNoReset, nullptr, solo});
    // An action is not handed the result of its row's condition, so the condition is worked out
    // again. Actions run for inactive elements too, which is how a false reaches the engine and
    // turns the routing off.
    add({523, routedSolo, 90, 0, 0, [](Param&, Ctx& c) { c.engine.setSignalRouting(routedSolo(c, 523)); },
         solo});
    add({10646, chainLamp, 10, 0, kNoClick | kNoStore, nullptr, solo});
    add({509, onOf<508>, 0, 0, kNoReset, nullptr, solo});
    add({510, onOf<508>, 0, 0, kNoReset | kNoOffset, nullptr, solo});
    each({10283, 3796}, {0, onOf<508>, 0, 0, 0, nullptr, solo});
    each({3797, 3798}, {0, onOf<3796>, 0, 0, 0, nullptr, solo});
    add({3803, [](const Ctx& c, int32_t) { return c.syncOk(); }, 0, 0, 0,
         [](Param&, Ctx& c) { c.engine.setOutputSyncUnavailable(!c.syncOk()); }, solo});
    each({3804}, {0, normalSync, 0, 0, kNoReset, nullptr, solo});
    each({3805, 4123, 3806}, {0, normalSync, 50, 0, kNoReset, nullptr, solo});
    add({3807, normalSync, 50, 0, 0, nullptr, solo});
    add({3808, normalSync, 0, 0, 0, nullptr, solo});
    // The row is that of 3809, but the action works on 3806, which is kept from lying below 3804.
    // This happens on each pass, whether or not normalSync holds.
    add({3809, normalSync, 0, 0, 0, [](Param&, Ctx& c) { raise(c.list, 3806, 3804); }, solo});
    each({9050, 157}, {0, onOf<156>, 0, 0, kNoReset});
    each({4105, 10285}, {0, onOf<156>});
    add({158, onOf<156>, 0, 0, kNoReset | kNoOffset});

    // Ends the stand-alone block. Without it the rows below that name no variant would be dropped
    // for hosted lists, whose elements would then simply be made active.
    block = Where::kAll;

    // FM output device.
    add({9048, onOf<152>, 0, 0, kNoReset | kNoHost});
    add({153, onOf<152>, 0, 0, kNoReset});
    add({2866, onOf<152>, 40});
    add({2867, onOf<2866>, 60, 0, kNoReset});
    add({154, onOf<152>, 0, 0, kNoReset | kNoOffset});
    add({10284, onOf<152>});
    // The hosted routing test, without 508. The console falls under the hosted rows as well, but
    // relayout sends it a false of its own.
    add({523, routedHosted, 90, 0, kNoReset,
         [](Param&, Ctx& c) { c.engine.setSignalRouting(routedHosted(c, 523)); }, plug});
    // The lamp's number is not written here but at the end of relayout, so it is kept up to date
    // even while the lamp is inactive.
    add({10646, chainLamp, 10, 0, kNoClick | kNoStore, nullptr, plug});
    add({10174, onOf<152>, 50, 0, kNoStore});
    add({10175, onOf<10174>, 50, 0, kNoStore});
    add({10176, onOf<10174>, 0, 0, kNoStore});
    each({10167, 461}, {0, onOf<152>});
    add({462, onOf<461>, 0, 0, kNoReset, [](Param& p, Ctx& c) {
             widthBy(p, c.mode >= 4, 50, 100);
             markFollower(p, c, 463);
         }});
    add({2865, onOf<461>, 50});
    add({463, onAndOff<461, 2865>, 50, 0, kNoReset});
    add({464, onOf<461>, 50, 0, kNoReset});
    add({10172, onOf<461>, 50, 150, kNoStore});
    add({10173, onOf<461>, 50, 150});
    add({533, onOf<152>, 0, 0, 0, nullptr, plug});
    add({534, resampler, 0, 0, kNoReset, nullptr, plug});
    each({536, 4124, 535}, {0, resampler, 50, 0, kNoReset, nullptr, plug});
    add({10406, resampler, 50, 0, 0, nullptr, plug});
    add({537, resampler, 0, 0, 0, nullptr, plug});
    // The hosted counterpart of 3809: here 535 is kept from lying below 534.
    add({538, resampler, 0, 0, 0, [](Param&, Ctx& c) { raise(c.list, 535, 534); }, plug});
    add({3834, onOf<152>});
    add({3835, onOf<3834>, 60, 0, kNoReset});
    add({3846, onOf<3834>, 40, 0, kNoReset});
    add({3836, onOf<3834>, 0, 0, kNoReset});
    add({3799, onOf<152>});
    each({3800, 3801}, {0, onOf<3799>});

    // Calibration: point n's volume 162 + n, volume test 8999 + n, phase
    // 181 + n, phase test 9018 + n.
    add({162, onOf<152>});
    add({10133, activeOf<162>});
    run(163, 19, {0, onOf<162>, 100, 0, kNoReset});
    run(9000, 19, {0, onOf<162>, 50, 0, kNoStore});
    // Rows are added for all 19 points, and phaseRow turns off the four without effect. Leaving
    // them out would break the link between id and point number.
    run(182, 19, {0, phaseRow<182>, 100, 0, kNoReset});
    run(9019, 19, {0, phaseRow<9019>, 50, 0, kNoStore});
    each({9038, 9039, 9040}, {0, onOf<162>, 100, 0, kNoStore});

    // FM transmitter.
    add({3941, [](const Ctx& c, int32_t) {
             return (c.on(109) || c.on(2787)) && !c.on(113) && !c.on(114) && (c.on(539) || c.on(10));
         }});
    add({3942, onOf<3941>});
    add({10056, activeOf<109>});
    add({2860, onOf<109>, 40});
    add({2861, onOf<2860>, 60});
    each({10070, 110}, {0, onOf<109>});
    add({111, onOf<110>});
    add({112, [](const Ctx& c, int32_t) { return c.timeSet() && !c.on(113) && !c.on(114); }});
    // 112 has to be active and off. !on(112) alone would also hold while 112 is inactive.
    add({3944, [](const Ctx& c, int32_t) { return c.timeSet() && c.active(112) && !c.on(112); }});
    // Enabled is cleared on each pass whatever the condition gives; the condition decides activity
    // alone.
    add({2168, [](const Ctx& c, int32_t) { return c.on(109) && c.on(113) && c.preOk(); }, 0, 0, kDisabled});
    add({10521, onOf<2168>, 0, 0, 0, [](Param& p, Ctx& c) { p.setHeight(c.mode < 3 ? 100 : 50); }});
    each({10071, 113}, {0, onOf<109>});
    each({115, 3955}, {0, onOf<113>});
    add({10073, onOf<109>});
    // The encoder sends no RDS while polar stereo is on.
    add({114, onAndOff<109, 3955>});
    each({116, 3912}, {0, onOf<114>, 0, 0, 0, [](Param& p, Ctx& c) {
                           if (c.standalone() && c.mode > 2) p.setWidth(50);
                       }});
    add({10075, onOf<109>});
    add({159, [](const Ctx& c, int32_t) { return (c.on(113) || c.on(114)) && c.on(10) && !c.on(2151); }, 0, 0,
         0, [](Param& p, Ctx& c) { widthBy(p, c.mode < 3, 100, 50); }});
    // floatValue ignores activity, so it is tested separately: a value of 1.2 left in an inactive
    // 159 must not bring up 10391.
    add({10391, [](const Ctx& c, int32_t) { return c.active(159) && c.floatValue(159) > 1.01f; }, 0, 0, 0,
         [](Param& p, Ctx& c) { widthBy(p, c.mode < 3, 100, 50); }});
    add({161, onOf<109>, 0, 0, kNoStore});
    each({10264, 3821}, {0, onOf<109>});
    add({10251, eitherOn<109, 2787>, 0, 100});
    add({10321, onOf<109>, 0, 150, kNoStore});
    add({10260, onOf<114>});
    // Sizes the copies alone: they get height 100, while the element itself gets 250 from its own
    // row below.
    add({10256, nullptr, 0, 100, 0, nullptr, Where::kAll, true});

    // RDS data.  The RDS data keeps one charset flag for both texts, so 544
    // has nothing to hand on; the pass writes nothing to the RDS data.
    add({10072, onOf<109>});
    each({119, 118, 125, 544, 120, 122, 123, 124, 126}, {0, rdsUsable, 0, 0, kNoReset});
    // Setting 111 to 1, or away from it, swaps the option table in the next pass; the same test
    // picks the frequency lists below.
    add({117, rdsUsable, 0, 0, kNoReset, [](Param& p, Ctx& c) { offer(p, programmeTypes(american(c))); }});
    run(127, 25, {0, rdsUsable, 0, 0, kNoReset, [](Param& p, Ctx& c) {
                      offer(p, alternativeFrequencies(american(c)));
                  }});
    add({9041, rdsUsable, 300, 0, kNoReset});
    add({9042, onOf<125>, 400, 0, kNoReset});
    add({121, onOf<120>, 0, 0, kNoReset});
    add({10260, nullptr, 425, 0, 0, nullptr, Where::kAll, true});

    // UECP.
    add({10864, onOf<3838>, 75, 0, kNoClick | kNoStore,
         [](Param& p, Ctx& c) { setNumber(&p, c.in.uecpConnected ? 1 : 0); }});
    add({3838, rdsUsable, 0, 0, kNoHost});
    add({4007, onOf<3838>});
    add({3839, onOf<3838>, 0, 0, kNoReset | kNoHost});
    add({10864, nullptr, 100, 0, 0, nullptr, Where::kAll, true});
    add({3840, [](const Ctx& c, int32_t) { return c.on(3838) && c.value(4007) == 0; }, 0, 0, kNoHost});
    run(3841, 4, {0, onOf<3840>, 0, 0, kNoReset | kNoHost});
    add({3845, onOf<3838>, 0, 0, kNoHost});

    // SCA, BS412 and the Vezizoraze.
    add({10074, onOf<109>});
    each({501, 503}, {0, onAndOff<109, 3826>});
    each({502, 2797}, {0, onOf<501>, 0, 0, kNoReset});
    each({504, 2798}, {0, onOf<503>, 0, 0, kNoReset});
    add({505, eitherOn<501, 503>, 200, 0, kNoReset});
    add({10115, activeOf<422>});
    add({422, onOf<109>});
    each({10116, 10270, 10117, 10271, 10118, 10272, 10119, 10120, 425, 454, 453}, {0, onOf<422>});
    add({10255, onOf<422>, 0, 200});
    each({10256, 10257}, {0, onOf<422>, 0, 250});
    // 434 and 3847 depend on each other. 2151 or 3847 keeps 434 active, while 3847 reads the raw
    // value of 434, not its activity, and gives way as soon as 2151 is on.
    add({434, [](const Ctx& c, int32_t) { return c.on(539) && c.on(109) && (c.on(2151) || c.on(3847)); }});
    add({3847,
         [](const Ctx& c, int32_t) { return c.on(539) && c.on(109) && c.value(434) != 0 && !c.on(2151); }, 0,
         0, 0, [](Param& p, Ctx& c) { p.setHideWhenInactive(!c.showDeprecated); }});
    each({2164, 2590, 3813}, {0, bothOn<434, 2151>});
    each({10426, 10608}, {0, onOf<539>});
    add({10521, nullptr, 200, 400, 0, nullptr, Where::kAll, true});

    // Composite clipping, multipath stereo, AM transmitter.
    add({10517, activeOf<539>});
    // Beyond the switches it needs a use for the signal: 152, 3821 or the engine's
    // compositeNeeded. Being on has effects elsewhere, as 159 and 2171 both require 2151 to be
    // off.
    add({2151, [](const Ctx& c, int32_t) {
             return c.active(539) && c.on(109) && c.on(113) && c.on(539) && c.preOk() &&
                    (c.on(152) || c.on(3821) || c.in.compositeNeeded);
         }});
    add({2160, [](const Ctx& c, int32_t) { return c.active(8) && c.on(2151); }});
    // Only inactive elements are hidden, so a deprecated setting that is still available stays in
    // sight.
    auto deprecated = [](Param& p, Ctx& c) { p.setHideWhenInactive(!c.showDeprecated); };
    add({3822, bothOn<539, 2151>, 0, 0, 0, deprecated});
    add({3823, onOf<3822>, 50});
    add({3825, onAndOff<3822, 434>, 50});
    add({2161, onAndOff<2151, 3822>, 0, 0, 0, deprecated});
    add({2169, onOf<2151>, 50});
    add({2170, onOf<2169>, 50});
    each({2152, 2158, 2153}, {0, onOf<2151>, 50});
    add({2156, onOf<2153>, 50});
    add({2154, onAndOff<2151, 434>, 50});
    add({2155, onOf<2154>, 50});
    each({11033, 4014}, {0, onAndOff<2151, 2153>});
    each({4015, 4017}, {0, onOf<4014>});
    add({4001, bothOn<109, 539>});
    add({4002, [](const Ctx& c, int32_t) { return c.on(4001) && c.hearButtons; }});
    each({4003, 4004}, {0, onOf<4001>});
    add({10524, activeOf<2171>});
    // Makes 109 and 2787 alternatives: once 109 is on, 2787 goes inactive and on(2787) is false,
    // even if the switch itself is still set.
    add({2787, offOf<109>});
    add({2862, onOf<2787>, 40});
    add({2863, onOf<2862>, 60});
    each({10645, 10662}, {0, activeOf<2787>});
    add({2788, onOf<2787>});
    add({2789, onOf<2788>});
    add({2791, onOf<2787>});
    add({2792, onAndOff<2787, 2791>});
    add({10644, activeOf<2171>});
    // 2171 and 2790 read each other through value(), so neither test depends on the other's
    // activity. With 2787 on, 2790 plays no part.
    add({2171, [](const Ctx& c, int32_t) {
             return (c.on(2787) || (c.on(109) && c.value(2790) != 0)) && !c.on(2151);
         }});
    each({2172, 2173}, {0, onOf<2171>});
    add({2786, onOf<2171>, 0, 0, 0, deprecated});
    add({2790, [](const Ctx& c, int32_t) { return c.on(109) && c.value(2171) != 0; }});
    add({10129, onOf<539>});
    return r;
}

const std::vector<Row>& rows() {
    // Built on first use, which the language guards against two threads at once. Entries refer to
    // rows by index into this vector, so its order has to stay fixed while the program runs.
    static const std::vector<Row> all = buildRows();
    return all;
}

bool appliesIn(const Row& row, Flavour f) {
    // Both sides have to agree on being stand-alone or not, so kConsole takes the kHosted rows.
    return row.where == Where::kAll || (row.where == Where::kStandalone) == (f == Flavour::kStandalone);
}

// Sub-levels, copies, breaks and empty cells are stepped over untouched.
bool untouched(const Param& p) {
    // Without a row, these types get no fallback entry from resolve, so their activity stays as it
    // is in the list.
    const int32_t t = p.getType();
    return t == kTypeSubLevel || t == kTypeSubLevelOff || t == kTypeCopy || t == kTypeBr || t == kTypeEmpty;
}

// The order matters: activity and fixed sizes are set first and the action runs last, so it can
// replace a width and reads the activity just decided.
void apply(const Row& row, Param& p, Ctx& c) {
    if (row.props & kHidden) {
        p.setPresent(false);
        if (!(row.props & kKeepReset)) p.setResettable(false);
    }
    // For a copy row the condition is not even called, so one given there would have no effect.
    if (!row.copy) p.setActive(row.active == nullptr || row.active(c, row.id));
    if (row.width != 0) p.setWidth(row.width);
    if (row.height != 0) p.setHeight(row.height);
    if (row.props & kNoReset) p.setResettable(false);
    if (row.props & kNoStore) p.setStored(false);
    if (row.props & kNoHost) p.setHostParameter(false);
    if (row.props & kNoClick) p.setClickable(0);
    if (row.props & kDisabled) p.setEnabled(false);
    if (row.props & kNoOffset)
        if (auto* f = dynamic_cast<PFloat*>(&p)) f->setOffset(0.0f);
    if (row.props & kMasked)
        if (auto* s = dynamic_cast<PString*>(&p))
            if (!s->isMasked()) s->setMasked(true);
    if (row.action != nullptr) row.action(p, c);
}

}  // namespace

// Stores the address, flavour, range and count that relayout compares later. Entries hold
// positions instead of pointers, so they have to be rebuilt when elements move.
void ConfigurationLayout::resolve(const ParamList& list, Flavour flavour, int32_t begin, int32_t end) {
    list_ = &list;
    flavour_ = flavour;
    begin_ = begin;
    end_ = end;
    count_ = list.count();
    entries_.clear();
    std::unordered_multimap<int64_t, int32_t> byKey;
    const std::vector<Row>& all = rows();
    // The key is twice the id, plus 1 for copies: 10256 gives 20512 for the element and 20513 for
    // its copies, so their rows do not mix. The 64-bit type leaves room for the doubling.
    for (size_t k = 0; k < all.size(); ++k)
        if (appliesIn(all[k], flavour))
            byKey.emplace(int64_t{all[k].id} * 2 + (all[k].copy ? 1 : 0), static_cast<int32_t>(k));
    for (int32_t pos = begin; pos < end; ++pos) {
        const Param* p = list.at(pos);
        if (p == nullptr) continue;
        const bool copy = p->getType() == kTypeCopy;
        const auto [first, last] = byKey.equal_range(int64_t{p->getId()} * 2 + (copy ? 1 : 0));
        std::vector<int32_t> found;
        for (auto it = first; it != last; ++it) found.push_back(it->second);
        // Rows with equal keys come out of the hash map in no promised order. Sorting restores
        // table order, so where two rows set the same property the later one wins.
        std::sort(found.begin(), found.end());
        for (int32_t k : found) entries_.push_back({pos, k});
        // -1 marks an element without a row, which relayout simply makes active.
        if (found.empty() && !untouched(*p)) entries_.push_back({pos, -1});
    }
}

void ConfigurationLayout::relayout(ParamList& list, ConfigurationEngine& engine, Flavour flavour,
                                   bool showDeprecated) {
    int32_t begin = 0, end = 0;
    list.sectionRange(0, begin, end);
    // Changed values or a new mode reuse the cached positions; a difference in any of these five
    // leads to a new lookup.
    if (&list != list_ || flavour != flavour_ || begin != begin_ || end != end_ || list.count() != count_)
        resolve(list, flavour, begin, end);
    ConfigurationValues& v = engine.configurationValues();
    // The fields not listed start from their defaults and are filled below, which has to be
    // finished before the first row is applied.
    Ctx c{list, engine, v, flavour, engine.layoutInputs()};
    // The list's copy of the operating mode.
    c.mode = list.layoutState().lastOperatingMode;
    c.unlocked = list.configUnlocked();
    // Without 3003 in the list the flag stays false, and 3004 is inactive.
    if (auto* pw = dynamic_cast<const PPassword*>(list.find(3003))) c.passwordSet = pw->hasPassword();
    // Null and empty text both count as nothing typed; the pointer is tested before its first
    // character is read.
    if (auto* typed = dynamic_cast<const PString*>(list.find(10717)))
        c.loginTyped = typed->getText() != nullptr && typed->getText()[0] != '\0';
    // An atomic read, since the flag may be written by another thread. It stands alone and no
    // other data is read on the strength of it, so relaxed order is enough.
    c.hearButtons = std::atomic_ref<bool>(v.hearButtons).load(std::memory_order_relaxed);
    c.showDeprecated =
        showDeprecated || std::atomic_ref<bool>(v.deprecatedShown).load(std::memory_order_relaxed);
    // The console holds neither the FM output nor "Send to host".
    if (flavour == Flavour::kConsole) engine.setSignalRouting(false);
    const std::vector<Row>& all = rows();
    for (const Entry& e : entries_) {
        Param* p = list.at(e.position);
        if (p == nullptr) continue;
        if (e.row < 0)
            p->setActive(true);
        else
            apply(all[static_cast<size_t>(e.row)], *p, c);
    }
    // Both variants show the chain's lamp.
    setNumber(list.find(10646), c.in.chainLamp);
}

// Finds rows that match no element. resolve starts from the elements and so passes over such rows
// in silence. It reads the list afresh instead of the cached entries. An id can come back twice,
// for example 10256 if both the element and its copies are absent.
std::vector<int32_t> ConfigurationLayout::missingIds(const ParamList& list, Flavour flavour) {
    int32_t begin = 0, end = 0;
    list.sectionRange(0, begin, end);
    std::vector<int32_t> missing;
    for (const Row& row : rows()) {
        if (!appliesIn(row, flavour)) continue;
        bool found = false;
        for (int32_t pos = begin; pos < end && !found; ++pos) {
            const Param* p = list.at(pos);
            found = p != nullptr && p->getId() == row.id && (p->getType() == kTypeCopy) == row.copy;
        }
        if (!found) missing.push_back(row.id);
    }
    return missing;
}

}  // namespace brevant
