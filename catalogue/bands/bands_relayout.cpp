// The relayout of the bands section: blocks greyed by their switch and the
// Hear selection, the band grids of the two multiband compressors by their
// band counts, the coupling rows the engine computed, the band-link
// captions, the gate levels and the distortion curve's gain.  Engine values
// go to the stage settings record the store pass writes.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <vector>

#include "catalogue/bands/bands_hooks.h"
#include "catalogue/bands/bands_section.h"
#include "catalogue/mode_pass.h"
#include "catalogue/relayout_rules.h"
#include "platform/threads/relaxed_field.h"

namespace brevant {

using namespace catalogue;

namespace {

using C = RelayoutContext;

// Each row gives the heading ids of a block, the id of its switch, an extra condition, and two
// related ids or kNoId. The conditions also settle rivalry between blocks: 33 requires 828 to be
// off, and 281 requires 549 to be off, while 828 and 549 do not look back at their rivals.
const SwitchedBlock kBlocks[] = {
    {{10880}, 4103, [](const C& c) { return c.audible(17); }, kNoId, kNoId},
    {{10461, 10907, 10493, 10487, 10636, 10492, 10773, 10775, 10841, 10777, 10828, 10779, 10474, 10875, 10704,
      10484, 10626},
     828,
     [](const C& c) { return c.audible(19); },
     4053,
     kNoId},
    {{10223, 10225}, 33, [](const C& c) { return !c.on(828); }, kNoId, 34},
    {{10781, 10904, 10789, 10791, 10843, 10793, 10831, 10795, 10797, 10877, 10801},
     3182,
     [](const C& c) { return c.audible(20); },
     4054,
     kNoId},
    {{10898}, 3953, [](const C& c) { return c.on(4103) && c.audible(18); }, 4104, 3967},
    {{10228}, 98, [](const C& c) { return c.audible(21); }, 4098, 4118},
    {{10229}, 244, [](const C& c) { return c.on(4103) && c.audible(22); }, 4055, 245},
    {{10442, 10450}, 549, [](const C& c) { return c.audible(23); }, 4056, 550},
    {{10233}, 281, [](const C& c) { return !c.on(549); }, kNoId, 282},
    {{10234}, 10, [](const C&) { return true; }, kNoId, kNoId},
    {{10235}, 105, [](const C&) { return true; }, kNoId, 106},
    {{10236, 10681, 10237, 10238, 10239, 10241, 10242, 10243},
     539,
     [](const C& c) { return c.audible(24); },
     kNoId,
     kNoId},
};

// Sorted by id.
const InnerSwitch kInner[] = {
    {212, [](const C& c) { return c.on(539); }, kNoId, kNoId},
    {420, [](const C& c) { return c.on(539); }, kNoId, 2858},
    {2833, [](const C& c) { return c.on(539); }, kNoId, 2834},
    {3915, [](const C& c) { return c.on(4103) && c.audible(17); }, 4052, kNoId},
    {3916, [](const C& c) { return c.on(3915); }, kNoId, 3917},
    {3926, [](const C& c) { return c.on(3915); }, kNoId, 3927},
};

// Pairs each dependent id with the switch that governs it. The lists are written by governor for
// reading and sorted by id at the end, so new entries can go in any place.
std::vector<Follower> followers() {
    std::vector<Follower> f;
    const auto add = [&f](int32_t governor, std::initializer_list<int32_t> ids) {
        for (int32_t id : ids) f.push_back({id, governor});
    };
    add(91, {92});
    add(334, {331});
    add(407, {408});
    add(1806, {1807, 1855, 1852, 1853});
    add(564, {565});
    add(281, {287, 10279});
    // 287 follows 281 and is itself a governor, so dependencies can form chains; 105, 204 and 205
    // form another, as do 539, 3832 and its three followers.
    add(287, {288, 447, 448, 289});
    add(278, {279});
    add(105, {107, 206, 204});
    add(204, {205});
    add(2833, {2835, 2836, 2856, 2838, 2839, 2842, 2843, 10696});
    add(212, {213, 214, 215});
    add(539, {441, 442, 2845, 262, 419, 3814, 3815, 389,  3820, 465,  466,
              467, 445, 446,  312, 292, 411,  548,  2518, 3832, 2584, 10034});
    add(420, {3001,  3002, 545, 546, 826, 547,  440, 409, 395, 396, 311,  294,
              10276, 3828, 394, 398, 399, 2844, 449, 400, 410, 443, 2880, 3819});
    add(3832, {3833, 3831, 3830});
    add(3915, {3940});
    // Two entries with the same id would end up in unspecified order, since std::sort is not
    // stable; give an id one governor only.
    std::sort(f.begin(), f.end(), [](const Follower& a, const Follower& b) { return a.id < b.id; });
    return f;
}

// Builds the heading rules the same way as the followers: written by kind and source, then sorted
// by id.
std::vector<HeadingRule> headings() {
    std::vector<HeadingRule> h;
    const auto add = [&h](HeadingKind k, int32_t source, std::initializer_list<int32_t> ids) {
        for (int32_t id : ids) h.push_back({id, k, source});
    };
    // These headings depend on no element, so the source field is just filled with 0.
    add(HeadingKind::kAlways, 0,
        {11043, 10881, 10886, 10895, 10882, 10883, 10884, 10885, 10462, 10502, 10495, 10498, 10497, 10496,
         10850, 10494, 10724, 10500, 10090, 10782, 10783, 10784, 3189,  3192,  10785, 10851, 10786, 10787,
         10788, 11044, 10899, 10902, 10903, 11035, 11045, 10503, 10128, 10893, 11034, 11029, 11004});
    add(HeadingKind::kActiveOf, 33, {10093, 10094, 10091});
    add(HeadingKind::kActiveOf, 98, {10101, 10102, 10103});
    add(HeadingKind::kActiveOf, 244, {10104, 10105, 10106, 10107});
    add(HeadingKind::kActiveOf, 549, {10444});
    add(HeadingKind::kActiveOf, 281, {10111, 10114});
    add(HeadingKind::kActiveOf, 10, {10126});
    add(HeadingKind::kActiveOf, 105, {10121});
    add(HeadingKind::kActiveOf, 8, {10125, 10518});
    add(HeadingKind::kActiveOf, 349, {10127});
    add(HeadingKind::kActiveOf, 828, {10476, 10774, 10776, 10840, 10778, 10829, 10780, 10876, 10705});
    add(HeadingKind::kActiveOf, 3182, {10799, 10790, 10792, 10842, 10794, 10832, 10796, 10878, 10802});
    // The same source can serve both kinds: 33 governs 10093 by its active state but 10095 by its
    // on state, so check which of the two a new heading needs.
    add(HeadingKind::kOnOf, 33, {10095, 10096, 10097, 10098, 10099, 10100, 10092});
    add(HeadingKind::kOnOf, 244, {10263});
    add(HeadingKind::kOnOf, 549, {10762, 10769, 10833, 10770, 10839, 10771, 10489, 10448, 10623, 10449});
    add(HeadingKind::kOnOf, 281, {10112, 10280});
    add(HeadingKind::kOnOf, 105, {10123, 10122, 10124});
    add(HeadingKind::kOnOf, 539,
        {10682, 10697, 10063, 10130, 10064, 10767, 10131, 10065, 10067, 10721, 10720, 10722, 10723, 10068,
         10066, 10857, 10606, 10069, 10607});
    std::sort(h.begin(), h.end(), [](const HeadingRule& a, const HeadingRule& b) { return a.id < b.id; });
    return h;
}

// The band rules, looked up by id.
enum class Band : uint8_t {
    // The default of an untouched table entry; elementRule then goes on to its own switch.
    kNone,
    // Y(b) means that the compressor is on and b is below its band-count setting.
    kY,            // active := Y(b)
    kYLimit,       // Y(b) and value(ref + b) < 2000000
    kOnRef,        // on(ref + b)
    kYFast,        // Y(b) and value(ref + b) <= 49
    kActiveRef,    // active(ref + b)
    kYTypeAbove,   // Y(b) and value(ref + b) > 0
    kYTypeZero,    // Y(b) and value(ref + b) = 0
    // B(b) means that the compressor is on and b is below the hidden mirror of the band count,
    // which can differ from the setting that Y(b) uses.
    kLeft,         // B(b)
    kRight,        // B(b) and b < band count - 1
    kFlat,         // B(b) and on(flat band tops)
    kBalanceBand,  // on(balance switch) and B(b)
    kMeter,        // overview meter
    kMonitor,      // overview Monitor switch
    kCoupling,     // coupling value j of row r
    kAuto,         // a row's "Auto" switch
    kSecond,       // a row's second switch
    kOldBand,      // old multiband rows: on(ref)
    kOldClip,      // old multiband clip position: on(90) and its value rules
    kYRaiseOther,  // Y(b); value(ref + b) kept at or above this value
    kYRaiseSelf,   // Y(b); this value kept at or above value(ref + b)
};

// The rule for one element id. The entry stores its own band index, so a rule need not work it out
// from the id.
struct BandEntry {
    Band rule = Band::kNone;
    uint8_t block = 0;  // 0 compressor 3, 1 compressor 5
    uint8_t band = 0;
    // Its meaning depends on the rule: the first id of another band row, to which b is added; a
    // single switch id, used as it is; or, for kCoupling, the row number 0 to 8. Ids below kMaxId
    // fit in 16 bits.
    int16_t ref = 0;
};

// Exclusive upper bound of the table's index. run() writes without a bounds check, so base + count
// must not pass it; raise it before giving a band rule to a higher id.
constexpr int32_t kMaxId = 11100;

struct BandTable {
    std::array<BandEntry, kMaxId> at{};
    // Gives count consecutive ids the same rule, with b counting up from 0. Rows mostly start ten
    // ids apart but fill nine, which leaves the tenth id without a band rule. A later call
    // overwrites an earlier one.
    void run(int32_t base, Band rule, int block, int32_t ref = 0, int count = 9) {
        for (int b = 0; b < count; ++b)
            at[static_cast<size_t>(base + b)] = {rule, static_cast<uint8_t>(block), static_cast<uint8_t>(b),
                                                 static_cast<int16_t>(ref)};
    }
};

// Built once, on the first call; the language makes that initialisation thread-safe. Afterwards a
// lookup is a plain array access.
const BandTable& bandTable() {
    static const BandTable t = [] {
        BandTable t;
        for (int32_t base : {833,  903,  913,  923,  933,  893,  943,  953,  963,  2703, 863,  2460, 2470,
                             2495, 2718, 2735, 1810, 3041, 3746, 3051, 3081, 3756, 3091, 3121, 3627, 3637,
                             3726, 4022, 3151, 3131, 3171, 3161, 853,  873,  883,  1867, 2507})
            t.run(base, Band::kY, 0);
        // 3637 is also in the kY list above, and this call replaces that entry, so it must stay
        // after the loop.
        t.run(3637, Band::kYRaiseOther, 0, 953);
        t.run(3647, Band::kYLimit, 0, 963);
        t.run(3597, Band::kYLimit, 0, 963);
        for (int32_t base : {1820, 1830, 1840, 1856}) t.run(base, Band::kOnRef, 0, 1810);
        // Two linked rows: 3061 + b needs the value of 3041 + b to be at most 49, and 3071 + b
        // takes over the active state of 3061 + b. The same pattern recurs for 3081, 3101 and
        // 3111, and in the other compressor.
        t.run(3061, Band::kYFast, 0, 3041);
        t.run(3071, Band::kActiveRef, 0, 3061);
        t.run(3101, Band::kYFast, 0, 3081);
        t.run(3111, Band::kActiveRef, 0, 3101);
        // The value at 873 + b picks between two sets of cells: above 0 it activates 2661 + b, at
        // exactly 0 it activates 2671 + b, 2681 + b and 2691 + b.
        t.run(2661, Band::kYTypeAbove, 0, 873);
        for (int32_t base : {2671, 2681, 2691}) t.run(base, Band::kYTypeZero, 0, 873);
        t.run(983, Band::kLeft, 0);
        t.run(993, Band::kRight, 0);
        t.run(2771, Band::kFlat, 0, 2770);
        for (int32_t base : {3850, 3860, 3870}) t.run(base, Band::kBalanceBand, 0, 3848);
        t.run(10464, Band::kMeter, 0);
        t.run(1535, Band::kMonitor, 0);

        for (int32_t base : {3207, 3217, 3227, 3766, 3237, 3267, 3277, 3776, 3287, 3317, 3657, 3667, 3736,
                             3327, 3337, 3387, 3617, 3397, 3407, 4032, 3347, 3357, 3367, 3377, 3427, 3417})
            t.run(base, Band::kY, 1);
        // The raise runs the other way from block 0: there 3637 pushes up 953, here 3677 is itself
        // pushed up to 3667.
        t.run(3677, Band::kYRaiseSelf, 1, 3667);
        t.run(3247, Band::kYFast, 1, 3227);
        t.run(3257, Band::kActiveRef, 1, 3247);
        t.run(3297, Band::kYFast, 1, 3277);
        t.run(3307, Band::kActiveRef, 1, 3297);
        t.run(3607, Band::kYLimit, 1, 3617);
        t.run(3687, Band::kYLimit, 1, 3617);
        t.run(3437, Band::kLeft, 1);
        t.run(3447, Band::kRight, 1);
        t.run(3457, Band::kFlat, 1, 3195);
        for (int32_t base : {3882, 3892, 3902}) t.run(base, Band::kBalanceBand, 1, 3880);
        t.run(10806, Band::kMeter, 1);
        t.run(10816, Band::kMonitor, 1);

        // Lays out a 9 by 9 grid with ten ids per row. Row 2, column 3 of block 0 is 2881 + 20 + 3
        // = 2904, stored with ref 2 and band 3.
        for (int r = 0; r < 9; ++r) {
            t.run(2881 + 10 * r, Band::kCoupling, 0, r);
            t.run(3467 + 10 * r, Band::kCoupling, 1, r);
        }
        t.run(2981, Band::kAuto, 0);
        t.run(2991, Band::kSecond, 0);
        t.run(3567, Band::kAuto, 1);
        t.run(3577, Band::kSecond, 1);

        // The old multiband rows have ten cells and one switch for the whole row, so ref is used
        // without adding b.
        t.run(320, Band::kOldBand, 0, 33, 10);
        t.run(75, Band::kOldBand, 0, 91, 10);
        t.run(35, Band::kOldBand, 0, 33, 10);
        t.run(45, Band::kOldBand, 0, 33, 10);
        t.run(55, Band::kOldBand, 0, 33, 10);
        t.run(10024, Band::kOldBand, 0, 33, 10);
        t.run(65, Band::kOldClip, 0, 90, 10);
        return t;
    }();
    return t;
}

// Turns a setting into a band count: 3.7 gives 3, -1 gives 0 and 12 gives 9. The limits are tested
// before the cast because casting NaN or an out-of-range float to an integer is undefined.
int32_t clampedCount(float v) {
    if (!(v >= 0.0f)) return 0;  // NaN too
    if (v >= 9.0f) return 9;
    return static_cast<int32_t>(v);
}

// What the band rules read once per relayout, per compressor.
struct Compressor {
    // The initialisers in BandsPass rely on this order.
    int32_t enable, countId, mirrorId, flatId, balanceId;
    bool on = false;
    int32_t count = 0;   // value of the band-count setting, 0..9
    int32_t mirror = 0;  // the hidden mirror, 0..9
    // True only in the relayout that found the engine's change flag set and cleared it.
    bool matrixLoaded = false;
    // Not owned; it points into the engine's stage settings and is null until relayout fills it
    // in.
    Multiband3Settings* engine = nullptr;
};

// What one relayout gathered of the two compressors before its walk.
struct BandsPass {
    // Index 0 is compressor 3 and index 1 compressor 5, matching BandEntry::block and the blocks
    // array in relayout.
    Compressor mb[2] = {{828, 829, 10483, 2770, 3848}, {3182, 3193, 10805, 3195, 3880}};
};

// The cast is unchecked: relayout must have put a BandsPass in c.section before the walk, and it
// must outlive the walk.
const BandsPass& bandsPass(const C& c) {
    return *static_cast<const BandsPass*>(c.section);
}

// Returns 1 for active, 0 for inactive and -1 for no verdict. Some rules also change the element
// or its partner, so a call is more than a query.
int bandRule(Param& p, const BandEntry& e, const C& c) {
    const Compressor& m = bandsPass(c).mb[e.block];
    const int32_t b = e.band;
    // The two tests differ while setting and mirror differ: with count 5 and mirror 4, band index
    // 4 passes y but fails inUse.
    const bool y = m.on && b < m.count;
    const bool inUse = m.on && b < m.mirror;
    switch (e.rule) {
        case Band::kY:
            return y;
        case Band::kYLimit:
            return y && c.value(e.ref + b) < 2000000.0f;
        case Band::kOnRef:
            return c.on(e.ref + b);
        case Band::kYFast:
            return y && c.value(e.ref + b) <= 49.0f;
        case Band::kActiveRef:
            return c.active(e.ref + b);
        case Band::kYTypeAbove:
            return y && c.value(e.ref + b) > 0.0f;
        case Band::kYTypeZero:
            return y && c.value(e.ref + b) == 0.0f;
        case Band::kLeft:
            return inUse;
        case Band::kRight:
            // The last band has no neighbour to its right: with count and mirror at 4, bands 0 to
            // 2 pass and band 3 does not.
            return inUse && b < m.count - 1;
        case Band::kFlat:
            return inUse && c.on(e.ref);
        case Band::kBalanceBand:
            return c.on(e.ref) && inUse;
        case Band::kMeter:
            // The second compressor's meter is enabled whether or not its band is in use; only the
            // returned state follows the band.
            if (e.block == 1) p.setEnabled(true);
            return y;
        case Band::kMonitor:
            p.setStored(false);
            if (e.block == 1) p.setEnabled(true);
            return y && c.hearButtons;
        case Band::kCoupling: {
            const int32_t r = e.ref;
            const bool row = m.on && r < m.mirror;
            const bool automatic = c.on((e.block == 0 ? 2981 : 3567) + r);
            // Values are copied only for a row on automatic and only when a new matrix was
            // announced. Otherwise the cell keeps what it had, so values copied earlier stay on
            // view.
            if (automatic && m.matrixLoaded && m.engine != nullptr) {
                // The engine's computed value becomes the value and its default.
                const float v =
                    relaxedLoad(m.engine->couplingMatrix[static_cast<size_t>(r)][static_cast<size_t>(b)]);
                // A NaN or infinite result from the engine is dropped and the cell keeps its last
                // value.
                if (auto* f = dynamic_cast<PFloat*>(&p); f != nullptr && std::isfinite(v)) {
                    f->setValue(v);
                    f->setDefault(v);
                }
            }
            // A cell is open to the user only when its row is manual and both row and column are
            // in use: with mirror 4, that is columns 0 to 3 of rows 0 to 3.
            return !automatic && row && m.mirror > b;
        }
        case Band::kAuto:
            return m.on && b < m.mirror;
        case Band::kSecond:
            return m.on && b < m.mirror && !c.on((e.block == 0 ? 2981 : 3567) + b);
        case Band::kOldBand:
            return c.on(e.ref);
        case Band::kOldClip: {
            auto* f = dynamic_cast<PFloat*>(&p);
            if (f == nullptr) return c.on(90);
            // A negative value is replaced by 20, which the next test treats as off. So -1 becomes
            // 20 and the cell is inactive, while 5 stays and is active if 90 is on. The
            // replacement happens even when 90 is off.
            if (f->getValue() < 0.0f) f->setValue(20.0f);
            return c.on(90) && !(f->getValue() > 19.99f);
        }
        case Band::kYRaiseOther:
        case Band::kYRaiseSelf: {
            auto* own = dynamic_cast<PFloat*>(&p);
            auto* other = dynamic_cast<PFloat*>(c.list.find(e.ref + b));
            if (own == nullptr || other == nullptr) return y;
            // low is the element that may be changed, floor the one it must not fall below. Under
            // kYRaiseOther, with 3637 at 5 and 953 at 3, 953 becomes 5.
            PFloat* low = e.rule == Band::kYRaiseOther ? other : own;
            const PFloat* floor = e.rule == Band::kYRaiseOther ? own : other;
            // Runs before y is returned and regardless of it, so the order of the two values also
            // holds for bands not in use.
            if (low->getValue() < floor->getValue()) low->setValue(floor->getValue());
            return y;
        }
        case Band::kNone:
            break;
    }
    return -1;
}

// Decides one element: the band table first, then the single ids below. An id with a band rule
// never reaches the switch, so a case added for it there would have no effect.
int elementRule(Param& p, int32_t id, const C& c) {
    if (id >= 0 && id < kMaxId) {
        const BandEntry& e = bandTable().at[static_cast<size_t>(id)];
        if (e.rule != Band::kNone) return bandRule(p, e, c);
    }
    const BandsPass& pass = bandsPass(c);
    const int32_t n3 = pass.mb[0].count, n5 = pass.mb[1].count;
    // The partner is changed only when it is lower: raise(3792, 3791) with 2 and 4 sets 3792 to 4,
    // while 4 and 2 stay as they are.
    const auto raise = [&](int32_t own, int32_t floor) {
        // A value kept at or above its partner's.
        auto* f = dynamic_cast<PFloat*>(c.list.find(own));
        const float v = c.value(floor);
        if (f != nullptr && f->getValue() < v) f->setValue(v);
    };
    switch (id) {
        case 10499:
        case 1893:
        case 3190:
        case 3191:
        case 3943:
        case 10713:
        case 10379:
        case 10381:
        case 10383:
            return 1;
        case 1866:
        case 3194:
            p.setEnabled(false);
            return -1;
        // Opposite of the flat rule: 2480 acts while 2770 is off, the kFlat row 2771 while it is
        // on. 3196 and 3195 pair up in the same way.
        case 2480:
            return c.on(828) && !c.on(2770);
        case 3196:
            return c.on(3182) && !c.on(3195);
        case 2781:
        case 3197:
            p.setEnabled(false);
            p.setStored(false);
            return c.on(id == 2781 ? 2770 : 3195);
        case 3811:
            return c.active(2480) && c.value(3811) > 0.0f;
        case 3812:
            return c.active(3196) && c.value(3812) > 0.0f;
        case 3790:
            return c.on(828) && (c.value(3791) >= 1.0f || c.value(3792) >= 1.0f);
        case 3793:
            return c.on(3182) && (c.value(3794) >= 1.0f || c.value(3795) >= 1.0f);
        // Works on the value only and leaves the active state alone; id - 1 is the partner, 3791
        // or 3794.
        case 3792:
        case 3795:
            raise(id, id - 1);
            return -1;
        // The band count opens these in two steps: 2 or 3 bands activate 3011 and 3014, and from 4
        // bands on 3012 and 3013 join them.
        case 3011:
        case 3014:
            return c.on(828) && n3 > 1;
        case 3012:
        case 3013:
            return c.on(828) && n3 > 3;
        case 3203:
        case 3206:
            return c.on(3182) && n5 > 1;
        case 3204:
        case 3205:
            return c.on(3182) && n5 > 3;
        // The hidden mirrors stay inactive and out of storage, but their values are still read at
        // the start of each relayout.
        case 10483:
        case 10805:
            p.setStored(false);
            return 0;
        case 3994:
            return 0;
        case 3848:
            return c.on(828) && pass.mb[0].mirror > 0;
        case 3880:
            return c.on(3182) && pass.mb[1].mirror > 0;
        case 3849:
            return c.on(3848);
        case 3881:
            return c.on(3880);
        case 455:
        case 456:
            return c.on(33) && c.value(405) > 0.0f;
        case 94:
        case 95:
            return c.on(33) && c.value(93) < 1.0f;
        case 3995:
            return c.on(3953) && c.on(3961);
        case 3015:
        case 1880:
        case 1881:
            // The coupling's details act only while there is coupling.
            return c.on(828) && c.value(1879) > 0.0f;
        case 3199:
        case 3200:
        case 3201:
            return c.on(3182) && c.value(3198) > 0.0f;
        case 278:
            // Pre-emphasised clipping needs the chain's second output while
            // a transmitter path is on.
            if ((c.on(109) || c.on(2787)) && !c.engine.chainTwoOutputs()) return 0;
            return c.on(539) || c.on(10);
        case 3950:
            // The relative high-pass acts only where the input high-pass runs.
            return c.on(3915) && c.engine.vezoRuvaHighpass() > 0.0f;
        // Called for its side effect: reaching 4018 in the walk writes the gate levels into the
        // engine's stage settings, and the element itself gets no verdict.
        case 4018:
            writeHighsGateLevels(c.engine.stageSettings(), 1.0f);
            return -1;
        case 3956:
            return c.on(3953) && !c.on(3954);
        case 3957:
        case 3958:
            return c.active(3956);
        case 10900:
        case 10901:
            return c.on(3953);
        case 4119:
            return c.on(98) && c.hearButtons;
        case 243:
        case 407:
            return c.on(98) && c.value(100) > 0.0f;
        case 379:
            return c.on(98) && c.value(100) > 0.0f && c.value(243) != 1.0f;
        case 3021:
            return c.on(549) && c.value(3022) <= 49.0f;
        case 3037:
            return c.active(3021);
        case 3024:
            return c.on(549) && c.value(3025) <= 49.0f;
        case 3038:
            return c.active(3024);
        case 2734:
            p.setPresent(false);
            p.setStored(false);
            return -1;
        case 3698:
        case 3706:
            return c.on(549) && c.value(558) < 2000000.0f;
        case 3703:
            return c.on(549) && (c.value(3704) >= 1.0f || c.value(556) >= 1.0f);
        // The raise comes first, so 556 is at least 3704 even when the element then turns out
        // inactive.
        case 556:
            raise(556, 3704);
            return c.on(549) && c.value(3699) == 1.0f;
        case 2617:
            return c.on(549) && c.value(822) > 0.0f;
        case 2618:
        case 2619:
        case 2620:
            return c.on(549) && c.value(822) == 0.0f;
        case 283:
        case 284:
        case 285:
        case 286:
            return c.on(281) && !c.on(287);
        // Inactive when 109 and 422 are both on; either one alone leaves it to follow 539.
        case 8:
            return c.on(539) && !(c.on(109) && c.on(422));
        case 349:
            return !c.on(109);
        case 468:
        case 10277:
            return c.on(539) && c.value(419) < 199999.0f;
        case 3036:
            return c.on(539) && c.latency == 10;
        // These two act while 3814 is above 0; the four ids after them act at 0 or below, so the
        // groups are not active together.
        case 3818:
        case 3824:
            return c.on(539) && c.value(3814) > 0.0f;
        case 436:
        case 437:
        case 438:
        case 439:
            return c.on(539) && c.value(3814) <= 0.0f;
        case 397:
            return c.on(539) && !c.active(2161);
        case 404:
            return c.on(539) && !c.on(2151);
        // Depends on the value of 397, not on whether 397 is active: 5.9 passes, 6 does not.
        case 280:
            return c.on(539) && !c.on(2151) && c.value(397) < 6.0f;
        case 3829:
            return c.on(3832) && c.on(548) && c.value(3831) < 0.995f;
        case 2585:
        case 2586:
            return c.on(539) && c.on(2584);
        case 2587:
            return c.on(539) && c.on(2584) && c.value(2586) > 0.0f;
        case 2520:
            // The gain on the engine's curve record first, then on the element.
            writeDistortionGain(c.list, c.engine.stageSettings());
            if (auto* peq = dynamic_cast<PPeq*>(&p)) peq->setGainDb(distortionGainDb(c.list));
            return c.on(539) && c.on(2584);
        case 435:
            p.setStored(false);
            return c.on(434) && !c.on(113) && !c.on(114);
        case 2588:
        case 2589:
            p.setStored(false);
            return c.on(434) && c.on(2151);
        // Listening aids such as Hear (4052) and the bands' Difference switches (3917, 3927) are
        // kept out of storage; their active state is not decided here.
        case 4052:
        case 3917:
        case 3927:
        case 4098:
            p.setStored(false);
            return -1;
        default:
            return -1;
    }
}

// Fills the copy-rule slot of BlockRules; this section does nothing extra for copies.
void copyRule(Param&, int32_t, bool, const C&) {}

}  // namespace

// Reads both compressors' state once, then walks the section's blocks with the rules above.
// Without an engine it returns before touching the list.
void BandsSection::relayout(ParamList& list, RegistryCore& core) {
    ProcessingEngine* engine = processingEngineOf(engine_, core);
    if (engine == nullptr) return;
    // Function-local statics are built on the first call, in the order written, so both vectors
    // are complete when kRules is made from them.
    static const std::vector<Follower> kFollowers = followers();
    static const std::vector<HeadingRule> kHeadings = headings();
    static const BlockRules kRules{kBlocks, kInner, kFollowers, kHeadings, elementRule, copyRule};
    RelayoutContext c = makeRelayoutContext(list, *engine);
    StageSettings& s = engine->stageSettings();
    BandsPass pass;
    // Must be set before walkBlocks, because elementRule reads the pass for every id without a
    // band rule as well as in bandRule.
    c.section = &pass;
    Multiband3Settings* blocks[2] = {&s.multiband3, &s.multiband5};
    for (int k = 0; k < 2; ++k) {
        Compressor& m = pass.mb[k];
        m.on = c.on(m.enable);
        m.count = clampedCount(c.value(m.countId));
        m.mirror = clampedCount(c.value(m.mirrorId));
        m.engine = blocks[k];
        // Test and clear: a stage may set the flag again meanwhile.
        std::atomic_ref<uint8_t> flag(blocks[k]->matrixChanged);
        // The load avoids a needless write while the flag is clear. The exchange then reads and
        // clears in one step, so a flag set just afterwards survives for the next relayout.
        m.matrixLoaded =
            flag.load(std::memory_order_relaxed) != 0 && flag.exchange(0, std::memory_order_relaxed) != 0;
    }
    // Section 2 of the list is this section, the same number modePass hands to modeWalk.
    int32_t begin = 0, end = 0;
    list.sectionRange(2, begin, end);
    walkBlocks(kRules, begin, end, c);
}

// Walks the steps for the given mode and adds one adjustment, the column value at heading 10491.
void BandsSection::modePass(ParamList& list, RegistryCore& /*core*/, int32_t mode) {
    catalogue::modeWalk(steps(), list, 2, mode, [&list](Param& p, const Step& step, int32_t at, int32_t m) {
        if (step.id != 10491 || step.kind != catalogue::Kind::kHr) return;
        // The heading and the break before it.
        const int32_t columns = (m < 4 ? 3 : 5) + (m > 2 ? 1 : 0);
        // Modes up to 2 give 3 columns, mode 3 gives 3 + 1 = 4, and mode 4 or higher gives 5 + 1 =
        // 6.
        p.setColumnValue(columns);
        // The preceding element gets the same value only if it exists and is a break; an element
        // of another type keeps its own.
        if (Param* before = list.at(at - 1); before != nullptr && before->getType() == kTypeBr)
            before->setColumnValue(columns);
    });
}

}  // namespace brevant
