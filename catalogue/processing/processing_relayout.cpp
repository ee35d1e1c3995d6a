// The relayout of the processing section: each block greyed while its switch
// is off or the block is not heard, the Hear, Difference and Monitor
// switches by the engine's Hear permission, the element rules that differ,
// and the noise gate thresholds.
#include <algorithm>
#include <atomic>
#include <vector>

#include "catalogue/mode_pass.h"
#include "catalogue/processing/processing_section.h"
#include "catalogue/relayout_rules.h"
#include "catalogue/section_steps.h"

namespace brevant {

using namespace catalogue;

namespace {

using C = RelayoutContext;

// The engine holds dehummer data loaded with the settings, matching the
// processing settings, and is not collecting.
bool dehummerDataUsable(const C& c) {
    // The three flags are separate relaxed loads, so they are not one consistent snapshot: a
    // change between two loads can show up in one and not the other. That is enough here, since
    // the answer only decides which elements are greyed and no profile data is read on the
    // strength of it. Of the profiles, only entry 0 is asked about its geometry.
    const PnrSettings& n = c.engine.stageSettings().noiseRemover;
    return std::atomic_ref<const bool>(n.profileReady).load(std::memory_order_relaxed) &&
           std::atomic_ref<const bool>(n.profiles[0].geometryMatches).load(std::memory_order_relaxed) &&
           !std::atomic_ref<const bool>(n.collect).load(std::memory_order_relaxed);
}

// A nested block repeats its parent's switch in its own condition: 1260 needs 25 on as well as
// stage 11 audible, and 2800 needs 4100. The audible() index does not follow the row order, as 225
// asks for 5 and both 4100 and 227 ask for 12, so a new row must pick its stage deliberately. Only
// the first row carries its own condition for the last switch, because 2869 also depends on usable
// dehummer data.
const SwitchedBlock kBlocks[] = {
    {{10699},
     2868,
     [](const C& c) { return c.audible(0); },
     4043,
     2869,
     [](const C& c) { return c.on(2868) && dehummerDataUsable(c) && c.hearButtons; }},
    {{10194, 10197, 10199, 10200, 10201, 10202, 10204, 10203},
     351,
     [](const C& c) { return c.audible(1); },
     4044,
     kNoId},
    {{10764}, 3030, [](const C& c) { return c.audible(2); }, 4045, kNoId},
    {{10642}, 2782, [](const C& c) { return c.audible(3); }, 4046, kNoId},
    {{10206}, 11, [](const C& c) { return c.audible(6); }, 4048, 12},
    {{10555, 10570, 10598, 10571, 10572, 10563, 10567, 10628},
     2176,
     [](const C& c) { return c.audible(7); },
     4049,
     2177},
    {{10231}, 4102, [](const C& c) { return c.audible(8); }, kNoId, kNoId},
    {{10507}, 1894, [](const C& c) { return c.on(4102) && c.audible(9); }, 4096, kNoId},
    {{10212, 10213, 10214, 10215, 10479, 10633, 10217},
     25,
     [](const C& c) { return c.audible(10); },
     4050,
     26},
    {{10452, 10459}, 1260, [](const C& c) { return c.on(25) && c.audible(11); }, 4051, 1261},
    {{10218}, 4100, [](const C& c) { return c.audible(12); }, kNoId, kNoId},
    {{10219}, 225, [](const C& c) { return c.audible(5); }, 4099, kNoId},
    {{10221}, 227, [](const C& c) { return c.on(4100) && c.audible(12); }, kNoId, kNoId},
    {{10222}, 226, [](const C& c) { return c.on(4100) && c.audible(13); }, kNoId, 15},
    {{10670}, 2800, [](const C& c) { return c.on(4100) && c.audible(14); }, 4101, 2801},
    {{10220}, 543, [](const C& c) { return c.on(4100) && c.audible(15); }, kNoId, kNoId},
    {{10480}, 1003, [](const C& c) { return c.audible(16); }, 4097, kNoId},
};

// Sorted by id.
const InnerSwitch kInner[] = {
    {257, [](const C& c) { return c.on(4102) && c.audible(8); }, 4095, kNoId},
    {313, [](const C&) { return true; }, kNoId, 314, [](const C& c) { return c.on(313); }},
    {3960, [](const C& c) { return c.on(2782) && c.latency > 11 && c.audible(3); }, kNoId, 2783},
    {3961, [](const C& c) { return c.on(2782) && c.audible(4) && c.latency > 10; }, 4047, 3962},
};

// Each pair is an element and the switch it follows. Chains are allowed: 3977 follows 3975, which
// follows 3974, which follows 3961.
std::vector<Follower> followers() {
    std::vector<Follower> f = {
        {353, 1546},   {363, 367},    {366, 367},    {368, 367},   {369, 367},   {375, 367},   {341, 340},
        {342, 340},    {343, 340},    {344, 340},    {10278, 340}, {1275, 1274}, {1548, 1547}, {1809, 1808},
        {1850, 1808},  {1851, 1808},  {1854, 1808},  {2609, 2608}, {2610, 2608}, {2611, 2608}, {2729, 2728},
        {2730, 2728},  {2731, 2728},  {2732, 2728},  {2745, 2728}, {2747, 2728}, {2754, 2728}, {2749, 2748},
        {2750, 2748},  {2751, 2748},  {2752, 2748},  {2753, 2748}, {2784, 3960}, {2785, 3960}, {3970, 3961},
        {3971, 3961},  {3972, 3961},  {3974, 3961},  {3980, 3961}, {4000, 3961}, {3975, 3974}, {3977, 3975},
        {10909, 3961}, {10910, 3961}, {11027, 4000},
    };
    // The pairs above are grouped by switch for reading and put in id order here. Each id occurs
    // once, so the unstable sort can give only one result; a second pair for the same id would
    // make their order arbitrary.
    std::sort(f.begin(), f.end(), [](const Follower& a, const Follower& b) { return a.id < b.id; });
    return f;
}

// Builds one rule per heading id from the grouped lists below. An id belongs in one list only,
// since the sort at the end does not keep the order of equal ids.
std::vector<HeadingRule> headings() {
    std::vector<HeadingRule> h;
    const auto add = [&h](HeadingKind k, int32_t source, std::initializer_list<int32_t> ids) {
        for (int32_t id : ids) h.push_back({id, k, source});
    };
    // These headings depend on no switch, so the source of 0 is only a filler.
    add(HeadingKind::kAlways, 0,
        {10978, 10979, 10980, 10981, 10982, 10700, 10701, 10643, 10896, 10897, 10911, 10912, 10082,
         10081, 10988, 10991, 10992, 10994, 10996, 10997, 10998, 10995, 10999, 10556, 10557, 10558,
         10559, 10600, 10573, 10599, 10574, 10575, 11042, 10508, 10506, 11041, 10267, 10268, 10269,
         10679, 10145, 10147, 10148, 10671, 10672, 10676, 10678, 10675, 10146, 10481});
    // One switch can drive headings in two ways: this group looks at whether 351 is active, the
    // next at whether it is on. A heading in this group can therefore stay live while 351 is
    // active but switched off.
    add(HeadingKind::kActiveOf, 351, {10149, 10151, 10152, 10150, 10155, 10153, 10154, 10156});
    add(HeadingKind::kOnOf, 351, {10157, 10163, 10159, 10161, 10160, 10162});
    add(HeadingKind::kActiveOf, 367, {10407});
    add(HeadingKind::kActiveOf, 3030, {10765, 10766});
    add(HeadingKind::kOnOf, 11, {10083, 10084});
    add(HeadingKind::kOnOf, 313, {10085, 10086});
    add(HeadingKind::kActiveOf, 257, {10989});
    add(HeadingKind::kActiveOf, 25, {10990});
    add(HeadingKind::kActiveOf, 98, {11000});
    add(HeadingKind::kActiveOf, 244, {11001});
    add(HeadingKind::kActiveOf, 549, {11002});
    add(HeadingKind::kActiveOf, 2176, {10564, 10565, 10568, 10627});
    add(HeadingKind::kActiveOf, 257, {10108, 10109, 10110});
    add(HeadingKind::kOnOf, 257, {10266});
    add(HeadingKind::kActiveOf, 25, {10134, 10135, 10136, 10058, 10486, 10634, 10640});
    add(HeadingKind::kOnOf, 25,
        {10613, 10059, 10060, 10137, 10138, 10139, 10140, 10061, 10062, 10141, 10610});
    add(HeadingKind::kOnOf, 340, {10142, 10143});
    add(HeadingKind::kActiveOf, 1260, {10454});
    add(HeadingKind::kOnOf, 1260, {10455, 10844, 10845, 10846, 10847, 10848, 10490, 10457, 10624, 10458});
    std::sort(h.begin(), h.end(), [](const HeadingRule& a, const HeadingRule& b) { return a.id < b.id; });
    return h;
}

// Band b of a run of nine from `base`, or -1.
int32_t bandIn(int32_t id, int32_t base, int32_t n = 9) {
    // The upper end is exclusive: with base 2194, id 2202 gives 8 and 2203 gives -1. With a larger
    // n the result is an offset over several runs, and the caller must split it into row and band
    // itself.
    return id >= base && id < base + n ? id - base : -1;
}

// Truncates towards zero and clamps to lo..hi: with 0 and 9, 3.7 gives 3, 12 gives 9 and NaN gives
// 0. Both limits are tested before the cast because converting a float outside the int32_t range
// is undefined.
int32_t wholeCount(float v, int32_t lo, int32_t hi) {
    if (!(v >= static_cast<float>(lo))) return lo;  // NaN too
    if (v >= static_cast<float>(hi)) return hi;
    return static_cast<int32_t>(v);
}

// The Ravodud Urudezor band grids; false when `id` is none of them.
bool ravodudRule(Param& p, int32_t id, const C& c, int& r) {
    // Cheap early exit for ids outside the lowest and highest grid: 2194 is the first base, and
    // 10873 is 10865 + 8. A grid added outside this range needs the bounds widened, or its branch
    // is never reached.
    if (id < 2194 || id > 10873) return false;
    const int32_t nb = wholeCount(c.value(2178), 0, 9);
    const int32_t nc = wholeCount(c.value(10569), 0, 9);
    const bool on = c.on(2176);
    // Y limits a band by the count in 2178, B by the count in 10569; both need 2176 on. With 2178
    // at 5, Y holds for bands 0 to 4.
    const auto Y = [&](int32_t b) { return on && b < nb; };
    const auto B = [&](int32_t b) { return on && b < nc; };
    int32_t b = -1;
    if ((b = bandIn(id, 10865)) >= 0) {
        r = (Y(b)) ? 1 : 0;
        p.setEnabled(true);
    } else if ((b = bandIn(id, 2194)) >= 0) {
        r = (Y(b) && c.hearButtons) ? 1 : 0;
        // This run differs from the one above in two ways: it also needs the Hear permission, and
        // its state is not stored.
        p.setStored(false);
        p.setEnabled(true);
    } else if ((b = bandIn(id, 2204)) >= 0) {
        r = (B(b)) ? 1 : 0;
    } else if ((b = bandIn(id, 2214)) >= 0) {
        r = (B(b)) ? 1 : 0;
    } else if ((b = bandIn(id, 2224)) >= 0) {
        // One element fewer than there are bands: with nb at 5, only bands 0 to 3 qualify, that is
        // 2224 to 2227. With nb at 0 the limit is -1 and none does.
        r = (B(b) && b < nb - 1) ? 1 : 0;
    } else if ((b = bandIn(id, 2759)) >= 0) {
        r = (B(b) && c.on(2758)) ? 1 : 0;
    } else if ((b = bandIn(id, 2324, 40)) >= 0 && b % 10 < 9) {
        // The four runs lie ten ids apart and share one switch per band: 2347 is offset 23, so
        // band 3, and asks switch 2317. Offsets ending in 9, such as 2333, are the gaps between
        // runs and fall through to the later tests. The band count is not asked here; it acts on
        // the switches at 2314 themselves, in the list below.
        r = c.on(2314 + b % 10) ? 1 : 0;  // 2324, 2334, 2344, 2354
    } else if ((b = bandIn(id, 2444)) >= 0) {
        r = (c.on(2314 + b)) ? 1 : 0;
    } else if ((b = bandIn(id, 2621)) >= 0) {
        // This run and the next are opposites on the value at 2244 + b: above zero activates 2621
        // + b, exactly zero activates the elements for that band at 2631, 2641 and 2651. A
        // negative or NaN value activates neither.
        r = (Y(b) && c.value(2244 + b) > 0.0f) ? 1 : 0;
    } else if ((b = bandIn(id, 2631, 30)) >= 0 && b % 10 < 9) {
        r = (Y(b % 10) && c.value(2244 + b % 10) == 0.0f) ? 1 : 0;
    } else {
        // The runs left over share the plain rule, active for the bands that 2178 counts. Their
        // ranges do not overlap, so the order of the bases does not matter.
        for (int32_t base : {2264, 2274, 2434, 2404, 2414, 2424, 2314, 2364, 2374, 2234, 2244, 2254})
            if ((b = bandIn(id, base)) >= 0) {
                r = (Y(b)) ? 1 : 0;
                return true;
            }
        // Ids that lie between the grids, such as 2455 or 2732, end here with r untouched, and
        // elementRule goes on to its own cases.
        return false;
    }
    return true;
}

// Returns 1 for active, 0 for inactive and -1 when the rule has no say in the active state. Some
// cases return -1 and still change p through its enabled, stored or present setters, so a call is
// not a pure query.
int elementRule(Param& p, int32_t id, const C& c) {
    int r = -1;
    if (ravodudRule(p, id, c, r)) return r;
    if (id >= 218 && id <= 224) {
        // Ids 218 to 224 map to bands 1 to 7, the range the callee accepts. The threshold depends
        // on the total level as well as the band's own level, so a change of the total has to
        // reach every band, not just the element that was edited.
        writeNoiseGateThreshold(c.engine.stageSettings(), id - 217);
        return r;
    }
    const auto set = [&r](bool active) { r = active ? 1 : 0; };
    switch (id) {
        // With 109 off, 539 alone decides. With 109 on, 523 must also be exactly 6.
        case 3936:
            set(c.on(539) && (!c.on(109) || c.value(523) == 6.0f));
            break;
        case 10985:
        case 10987:
            set(c.on(351));
            break;
        case 10983:
        case 10984:
            set(c.on(3961));
            break;
        case 10378:
        case 10710:
        case 10711:
        case 10712:
            set(true);
            break;
        case 2879:
        case 2870:
        case 2871:
        case 2873:
        case 2874:
            set(c.on(2868) && dehummerDataUsable(c));
            break;
        case 10702:
            set(c.on(2868));
            p.setStored(false);
            break;
        // Asks only whether a profile is ready, which is weaker than dehummerDataUsable: this
        // element stays active during collecting or with a mismatched geometry, while 2879 and its
        // group go grey.
        case 10703:
            set(std::atomic_ref<const bool>(c.engine.stageSettings().noiseRemover.profileReady)
                    .load(std::memory_order_relaxed));
            break;
        case 2878:
            set(true);
            p.setResettable(false);
            break;
        case 10262:
            set(c.on(351));
            break;
        case 352:
            set(c.on(1546) && c.value(353) > 0.0f);
            break;
        case 372:
            set(c.on(351) && c.value(371) == 4.0f);
            break;
        case 10714:
            p.setPresent(false);
            break;
        // 3976 and 3977 exclude each other: switching 3977 on greys this one. 3973 and 3974 below
        // work the same way under 3961.
        case 3976:
            set(c.on(3975) && !c.on(3977));
            break;
        case 3973:
            set(c.on(3961) && !c.on(3974));
            break;
        case 10322:
            set(c.on(313));
            break;
        case 424:
        case 426:
        case 450:
        case 451:
        case 452:
        case 430:
        case 427:
        case 428:
        case 429:
        case 3951:
            set(c.on(422));
            break;
        case 6:
        case 7:
            set(true);
            break;
        case 540: {
            // The level rule, after 6, 7 and 540 are active.
            p.setActive(true);
            // Set before the casts, so the early break on a missing element still reports 540 as
            // active.
            r = 1;
            auto* limit = dynamic_cast<PBool*>(&p);
            auto* post = dynamic_cast<PFloat*>(c.list.find(7));
            if (limit == nullptr || post == nullptr) break;
            // The switch is settled first because the maximum on the next line is taken from its
            // final value. With the post amplifier at 2.0 the limit goes off and the maximum
            // becomes 10; at 0.8 with the limit on, the maximum is 1.
            if (post->getValue() > 1.0f) limit->setValue(false);
            post->setMax(limit->getValue() ? 1.0f : 10.0f);
            break;
        }
        case 2180:
        case 2181:
            set(c.on(2176) && c.value(2179) > 0.0f);
            break;
        case 2182:
            set(c.on(2176) && !c.on(2758));
            break;
        // Can be active but never editable, and is not stored.
        case 2769:
            set(c.on(2758));
            p.setEnabled(false);
            p.setStored(false);
            break;
        // Greyed for good and not stored, yet its value still matters: ravodudRule takes the
        // second band count from it.
        case 10569:
            set(false);
            p.setStored(false);
            break;
        // Follows whether 2176 is active, not whether it is on, so it stays live while the block
        // is switched off.
        case 10566:
            set(c.active(2176));
            break;
        // The counterpart of 332 and 333 below: under 257, a latency of 10 activates those two and
        // 11 activates this one. Move both limits together.
        case 2455:
            set(c.on(257) && c.latency > 10);
            break;
        case 332:
        case 333:
            set(c.on(257) && c.latency < 11);
            break;
        case 3017:
            p.setStored(false);
            break;
        case 4006:
            set(c.on(25) && c.value(4005) < 999.0f);
            break;
        case 10635:
            set(c.on(2728));
            break;
        case 10641:
            set(c.on(2748));
            break;
        case 10035:
            set(c.on(25));
            break;
        // 254 acts as a level that opens more elements as it rises. At 2 this group is active
        // along with 29 and 31, which need 1, while 30, 32 and the others that need 3 stay grey.
        case 10036:
        case 255:
        case 270:
        case 291:
            set(c.on(25) && c.value(254) >= 2.0f);
            break;
        case 10037:
        case 30:
        case 32:
        case 378:
        case 271:
            set(c.on(25) && c.value(254) >= 3.0f);
            break;
        case 29:
        case 31:
            set(c.on(25) && c.value(254) >= 1.0f);
            break;
        case 431:
            set(c.on(25) && c.on(422) && !c.on(2608));
            break;
        case 277:
        case 339:
            set(c.on(25) && !c.on(2608));
            break;
        // Only locks the element and keeps it out of storage. The active state is left at -1,
        // since 26 is also named in the row for block 25 in kBlocks.
        case 26:
            p.setEnabled(false);
            p.setStored(false);
            break;
        // As with 26, no active state is given here; 2732 is listed as a follower of 2728.
        case 2732:
            p.setEnabled(false);
            p.setStored(false);
            break;
        case 3712:
            set(c.on(1260) && c.value(3710) <= 49.0f);
            break;
        // Reads the state of 3712 instead of repeating its condition, so 3712 must be settled
        // before this element is visited. 3719 depends on 3718 in the same way.
        case 3713:
            set(c.active(3712));
            break;
        case 2733:
            p.setPresent(false);
            p.setStored(false);
            break;
        case 3714:
        case 3715:
            set(c.on(1260) && c.value(1268) < 2000000.0f);
            break;
        case 3718:
            set(c.on(1260) && c.value(3716) <= 49.0f);
            break;
        case 3719:
            set(c.active(3718));
            break;
        case 3721:
            set(c.on(1260) && (c.value(3722) >= 1.0f || c.value(1266) >= 1.0f));
            break;
        // Partly judged by its own value: with 3709 not at 1, it is active only while it exceeds
        // 3722. At 2 against 1 it is active, at 1 against 1 it is not.
        case 1266:
            set(c.on(1260) && (c.value(3709) == 1.0f || c.value(1266) > c.value(3722)));
            break;
        case 2613:
            set(c.on(1260) && c.value(1532) > 0.0f);
            break;
        case 2614:
            set(c.on(1260) && c.value(1532) == 0.0f);
            break;
        case 2615:
        case 2616:
            set(c.on(1260) && c.value(1532) == 0.0f);
            break;
        case 14:
            set(true);
            p.setStored(false);
            break;
        // These are the Hear switches of blocks 225, 2800 and 1003. Their active state is left
        // alone; the rule only keeps them from being stored.
        case 4099:
        case 4101:
        case 4097:
            p.setStored(false);
            break;
        case 10650:
        case 10651:
        case 10652:
        case 10653:
        case 10654:
        case 10655:
            p.setEnabled(false);
            break;
        case 2813:
        case 2814:
            set(c.on(2800) && c.latency > 8);
            break;
        default:
            break;
    }
    return r;
}

// Copies: the overview's switches are editable while the settings are unlocked.
void copyRule(Param& p, int32_t id, bool inBlock, const C& c) {
    // The same ids also occur inside their own blocks, where the block rules apply. Without this
    // exit the lock state would overwrite the enabled state there too.
    if (inBlock) return;
    switch (id) {
        // 6, 7 and 540 would take the shown state of their heading first, then
        // this: only the second counts, so a relayout sets it alone and an
        // unchanged state raises no flag.
        case 6:
        case 7:
        case 540:
        case 3960:
        case 3961:
        case 100:
        case 99:
        case 2176:
        case 2868:
        case 10702:
        case 10703:
        case 351:
        case 3030:
        case 3031:
        case 2782:
        case 11:
        case 13:
        case 257:
        case 25:
        case 27:
        case 10634:
        case 2748:
        case 225:
        case 227:
        case 228:
        case 2800:
        case 1003:
        case 828:
        case 1890:
        case 1891:
        case 3182:
        case 3183:
        case 3184:
        case 3915:
        case 3916:
        case 3926:
        case 3953:
        case 98:
        case 244:
        case 2857:
        case 529:
        case 549:
        case 1887:
        case 1888:
            // Sets the enabled state only; whether the element is active is decided elsewhere.
            p.setEnabled(c.unlocked);
            break;
        default:
            break;
    }
}

}  // namespace

// Finds the engine, then walks section 1 with the rule tables. Without an engine the list keeps
// its last state. The walk can also write to the engine, through the noise gate case of
// elementRule.
void ProcessingSection::relayout(ParamList& list, RegistryCore& core) {
    ProcessingEngine* engine = processingEngineOf(engine_, core);
    if (engine == nullptr) return;
    // Built on the first call and kept for the life of the program. The two vectors must come
    // before kRules, which is initialised from them.
    static const std::vector<Follower> kFollowers = followers();
    static const std::vector<HeadingRule> kHeadings = headings();
    static const BlockRules kRules{kBlocks, kInner, kFollowers, kHeadings, elementRule, copyRule};
    int32_t begin = 0, end = 0;
    list.sectionRange(1, begin, end);
    walkBlocks(kRules, begin, end, makeRelayoutContext(list, *engine));
}

// Needs no engine: it uses only the steps, the list and the mode. The 1 is the same section number
// that relayout passes to sectionRange.
void ProcessingSection::modePass(ParamList& list, RegistryCore& /*core*/, int32_t mode) {
    catalogue::modeWalk(steps(), list, 1, mode);
}

}  // namespace brevant
