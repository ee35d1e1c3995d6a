/*
 * Creates the bottom bar's elements from the row table, then the warning boxes, and keeps both up
 * to date. Creation gives each element the next list position; the load, store, relayout and
 * layout passes share one walk that visits the same rows in the same order and finds the elements
 * by position. Each starts from a BarState made of window hints and settings, which the rows'
 * rules turn into sizes, spacings and enabled flags. The single-band mode is remembered between
 * passes. Warning boxes exchange their choices with the settings on load and store only.
 */
#include "catalogue/bottombar/bottombar_section.h"

#include <algorithm>
#include <string>

#include "catalogue/layout_mark.h"
#include "catalogue/mode_pass.h"
#include "params/params.h"
#include "platform/log/assert_log.h"

namespace brevant {

using namespace bar;

namespace {

// Lists 3 and 4 of the action rows have one entry each and are kept here; lists 0 to 2 come from
// the registry's reset menu.
constexpr EnumOption kAbout[] = {{0, "0", "About", 0, 0}};
constexpr EnumOption kHelp[] = {{0, "0", "Help", 0, 0}};

// The limit of 9 matches the nine elements of the meter rows 10464, 10806 and 10865. Clamping in
// 64 bits before the cast turns a huge value into 9 instead of cutting off its upper bits. A
// missing element counts as no bands.
int32_t bandCount(const ParamList& list, int32_t id) {
    auto* p = dynamic_cast<const PInt*>(list.find(id));
    return p == nullptr ? 0 : static_cast<int32_t>(std::clamp<int64_t>(p->getValue(), 0, 9));
}

// A missing setting reads as off, which lets state() run before the bar's elements exist.
bool onAndActive(const ParamList& list, int32_t id) {
    auto* p = dynamic_cast<const PBool*>(list.find(id));
    return p != nullptr && p->isOnAndActive();
}

// Only makes the element; create adds it to the list and runs its rule. Lookups made here see just
// what was added before this row.
Param* createRow(const Row& r, int32_t index, ParamList& list) {
    TextArea* area = list.textArea();
    const int32_t id = r.kind == Kind::kBr ? -1 : r.id + index;
    LabelSet labels;
    switch (r.kind) {
        case Kind::kSubLevel:
            makeLabelSet(labels, r.text);
            return new PSubLevel(area, id, 0, labels);
        case Kind::kBr:
            return new PBr(area, -1, static_cast<uint8_t>(r.a), static_cast<uint8_t>(r.b), r.c);
        case Kind::kHr:
            return new PHr(area, id, r.text, 1, r.a, r.b, r.c);
        case Kind::kAction: {
            // The menu offsets follow from the list number: reset starts at entry 0, load at 5 and
            // save at 10.
            makeLabelSet(labels, r.text2, r.d != 0 ? "?|%s" : nullptr);
            // The reset, load and save lists are five entries each of the registry's menu.
            const EnumOption* options = r.a == 3   ? kAbout
                                        : r.a == 4 ? kHelp
                                                   : list.resetMenuOptions() + 5 * r.a;
            return new PEnumAction(area, id, options, 0, r.text, labels);
        }
        case Kind::kActionPreset:
            makeLabelSet(labels, "PRESET|%s");
            return new PEnumAction2(area, id, list.presetMenuOptions(), 0, r.text, labels);
        case Kind::kCopy:
            return new PCopy(area, id, static_cast<uint8_t>(r.a), static_cast<uint8_t>(r.b), r.c, r.d, r.e);
        case Kind::kDisplayOne:
            return new PDisplayOne(area, id, r.x, nullptr, static_cast<uint8_t>(r.a),
                                   static_cast<uint8_t>(r.b), r.c, nullptr, -1, 0, LabelSet{});
        case Kind::kDisplayTwo:
            return new PDisplayTwo(area, id, r.x, nullptr, nullptr, 0, 1, 4, r.text, 4);
        case Kind::kDisplayDbs:
            return new PDisplayDbs(area, id, r.x, r.a, static_cast<uint8_t>(r.b));
        case Kind::kWave: {
            auto* link = dynamic_cast<PWave*>(list.find(r.b));
            return new PWave(area, id, nullptr, nullptr, link, false, r.x, 1, 0, HostNames{}, "Common", "");
        }
        case Kind::kBottomSwitch:
            return new PBottomSwitch(area, id);
        case Kind::kBandsShown:
            return new PInt(area, id, 0, 0, 0, 0, HostNames{}, "Common", "", LabelSet{});
        case Kind::kFmMetersShown:
            return new PBool(area, id, false, 0, HostNames{}, "Common", "", LabelSet{});
        case Kind::kQualityMini:
            makeLabelSet(labels, r.text);
            return new PQualityLatencyMini(area, id, labels);
        case Kind::kSoundcardMini:
            makeLabelSet(labels, r.text);
            return new PSoundcardMini(area, id, labels);
        case Kind::kBandpassMini:
            makeLabelSet(labels, r.text);
            return new PBandpassMini(area, id, labels);
        case Kind::kFmMini:
            makeLabelSet(labels, r.text);
            return new PFmMini(area, id, labels);
        case Kind::kButton:
            makeLabelSet(labels, r.text);
            return new PButton(area, id, labels);
        case Kind::kWarningMini:
            makeLabelSet(labels, r.text);
            return new PWarningMini(area, id, labels, 0);
        case Kind::kSinglebandUpdate:
            // This kind is a step in the table without an element; create and walk deal with it
            // before they would come here.
            return nullptr;
    }
    return nullptr;
}

// The configuration setting's engine value seeds a box's stored choice.
uint8_t storedChoice(const ParamList& list, int32_t setting) {
    // A negative number marks a box without a setting. It gets 0, as does a box whose setting is
    // not in the list.
    if (setting < 0) return 0;
    auto* p = dynamic_cast<const PBool*>(list.find(setting));
    return p != nullptr && p->getValue() ? 1 : 0;
}

// Variant 2 goes with the stand-alone program and variant 1 with the others. For variant 1 outside
// the stand-alone program the comparison reads false == false, so the box exists.
bool warningExists(const WarningRow& w, Flavour f) {
    if (w.variant == 0) return true;
    // The sound-card text in the stand-alone program, the FM text elsewhere.
    return (w.variant == 2) == (f == Flavour::kStandalone);
}

// The Extreme Tweaker and close questions test their settings when they
// would show.
bool readsItsOwnSetting(int32_t id) {
    return id == 10680 || id == 10609;
}

// Has to agree with create and walk, which pass the single-band row without advancing the
// position.
int32_t rowElements(const Row& r) {
    return r.kind == Kind::kSinglebandUpdate ? 0 : r.count;
}

}  // namespace

int32_t BottomBarSection::elementCount() {
    int32_t n = 0;
    for (const Row& r : rows()) n += rowElements(r);
    // Counts each pair of alternative texts once, whatever the flavour. This relies on each
    // variant 2 row having a variant 1 counterpart, since just one of the two is created.
    for (const WarningRow& w : warnings()) n += w.variant == 2 ? 0 : 1;
    return n;
}

// Takes a snapshot and stores nothing, so the rules of one pass work with the same figures; only
// the single-band mode is replaced on the way.
BarState BottomBarSection::state(ParamList& list) const {
    BarState s;
    auto& hints = list.windowHints();
    s.contentWide = hints.above650.load() != 0;
    s.sideColumn = hints.sidePanel.load() != 0;
    s.transmitter = hints.fmLayout[0].load() != 0;
    s.a = s.contentWide ? 7 : 0;
    s.b = s.contentWide ? 3 : 0;
    s.m3 = bandCount(list, 10482);
    s.m5 = bandCount(list, 10805);
    s.nd = bandCount(list, 10569);
    // No bands reported under 10482 means that the ten old multiband meters are shown instead.
    s.oldMultiband = s.m3 == 0;
    s.singlebandMode = singlebandMode_.load();
    auto* fm = dynamic_cast<const PBool*>(list.find(10689));
    s.fmMeters = fm != nullptr && fm->getValue();
    const bool bs412 = hints.fmLayout[1].load() != 0;
    const bool fmOn = onAndActive(list, 109);
    const bool amOn = onAndActive(list, 2787);
    // The first match wins: BS.412, then FM, then AM. Two scopes and the other displays add up to
    // 3600 each time, the 36 columns of the headings: 2 * 1100 + 1040 + 360, 2 * 1200 + 1200, 2 *
    // 1500 + 600 and 2 * 1800. Changing one figure means adjusting the rest of its case.
    s.scope = bs412 ? 1100 : fmOn ? 1200 : amOn ? 1500 : 1800;
    s.mpx = bs412 ? 1040 : fmOn ? 1200 : amOn ? 600 : 0;
    s.bs412 = bs412 ? 360 : 0;
    s.directFm = fmOn && onAndActive(list, 152);
    // 64-bit: a hostile height cannot overflow the product.
    s.narrow = static_cast<int64_t>(hints.windowSize[0].load()) <
               3 * static_cast<int64_t>(hints.windowSize[1].load());
    // The divisor is at least 9, so it cannot be zero. An m3 of 0 counts as the ten old meters:
    // without other bands 1200 / 18 gives 66, and m3 = 5, m5 = 4, nd = 3 give 1200 / 20 = 60.
    s.strip = 1200 / (s.m5 + s.nd + (s.m3 != 0 ? s.m3 : 10) + 8);
    return s;
}

// Passes the stored mode back in as the previous one, which is how a choice outlasts both stages
// being off. A missing type element counts as type 0 and so leads to mode 2 when the classic stage
// is off.
int32_t BottomBarSection::updateSinglebandMode(ParamList& list) {
    const auto* type = dynamic_cast<const PEnum*>(list.find(3699));
    const int32_t mode = singlebandMode(singlebandMode_.load(), onAndActive(list, 281),
                                        onAndActive(list, 549), type ? type->selectedValue() : 0);
    singlebandMode_.store(mode);
    return mode;
}

void BottomBarSection::create(ParamList& list, RegistryCore& core, int32_t& position, int32_t& /*mode*/) {
    BarState s = state(list);
    for (const Row& r : rows()) {
        if (r.kind == Kind::kSinglebandUpdate) {
            s.singlebandMode = updateSinglebandMode(list);
            continue;
        }
        for (int32_t i = 0; i < r.count; ++i) {
            Param* p = createRow(r, i, list);
            // A null element would be added and counted too, so that the rows after it keep their
            // positions.
            list.add(r.kind == Kind::kBr ? -1 : r.id + i, p, position);
            ++position;
            if (p == nullptr) continue;
            // Layout rules are not run at creation; they wait for the first layout pass.
            if (r.rule != nullptr) r.rule(p, s, i, list);
            // The band counts the rest of the bar reads (0 while the list is built).
            if (r.kind == Kind::kBandsShown) s = state(list);
        }
    }
    for (const WarningRow& w : warnings()) {
        if (!warningExists(w, flavour_)) continue;
        std::string text = w.text;
        // A shorter text is filled up with spaces: 40 characters at capacity 100 get 60 more. A
        // longer one keeps its length.
        if (w.capacity > 0 && static_cast<int32_t>(text.size()) < w.capacity)
            text.resize(static_cast<size_t>(w.capacity), ' ');
        auto* box =
            new PWarning(list.textArea(), w.id, storedChoice(list, w.setting), w.checkBox, w.thirdButtonYes,
                         w.maxWidth, w.maxHeight, w.title, text.c_str(), w.closeOnly);
        list.add(w.id, box, position);
        ++position;
    }
    // At most one "Hear" switch stays on; the elements then show the engine again.
    if (layout_ != nullptr && layout_->makeHearExclusive(core) && !list.isLoading())
        list.loadFromEngine(core);
}

// The position must stand at the bar's first element on entry. It advances for null and mismatched
// elements too, so one bad slot does not shift the rows behind it.
void BottomBarSection::walk(ParamList& list, int32_t& position, Phase phase) {
    BarState s = state(list);
    for (const Row& r : rows()) {
        if (r.kind == Kind::kSinglebandUpdate) {
            s.singlebandMode = updateSinglebandMode(list);
            continue;
        }
        for (int32_t i = 0; i < r.count; ++i) {
            Param* p = list.at(position++);
            if (p == nullptr) continue;
            // Rules may cast the element to its concrete type without checking, so none may run on
            // an element of another row.
            if (p->getId() != (r.kind == Kind::kBr ? -1 : r.id + i)) {
                assertLog(false, "BottomBarSection: element differs from the bar's rows");
                continue;
            }
            // The two mirrors show the mode pass's values; the store writes nothing.
            if (r.kind == Kind::kBandsShown && phase == Phase::kLoad) {
                // The lookup may return this very element; there is then nothing to copy.
                if (auto* mirror = dynamic_cast<PInt*>(list.find(10482)); mirror != nullptr && mirror != p)
                    static_cast<PInt*>(p)->setValue(mirror->getValue());
            }
            if (r.rule != nullptr) r.rule(p, s, i, list);
            if (phase == Phase::kLayout && r.layout != nullptr) {
                // Marked after the ordinary rule, so that just the layout rule's own effect is
                // counted.
                const catalogue::LayoutMark before(*p);
                r.layout(p, s, i, list);
                if (before.differs(*p)) list.layoutState().layoutChanges++;
            }
        }
    }
    // Stops before the boxes, leaving the position at the first of them; relayout and layoutPass
    // pass a local variable and do not use it afterwards.
    if (phase == Phase::kRelayout || phase == Phase::kLayout) return;
    for (const WarningRow& w : warnings()) {
        if (!warningExists(w, flavour_)) continue;
        auto* box = dynamic_cast<PWarning*>(list.at(position++));
        if (box == nullptr || box->getId() != w.id) {
            // Logs a box with the wrong id; a slot that holds no warning box is skipped silently.
            assertLog(box == nullptr, "BottomBarSection: warning box differs from the bar's rows");
            continue;
        }
        // An answered box hands its "do not warn again" choice to its setting.
        if (box->pollAnswered() && w.setting >= 0) {
            // Comes before the box takes its choice from the setting below, so that step already
            // reads the new answer.
            if (auto* setting = dynamic_cast<PBool*>(list.find(w.setting)))
                setting->setValue(box->dontShowAgain() != 0);
        }
        // Every box takes its choice from its setting (the load pass gives 0
        // to those without one), but for the two whose shows read the
        // setting themselves.  The store pass takes it too: a settings file
        // reaches the elements and the engine, not the boxes.
        if (!readsItsOwnSetting(w.id) && (phase == Phase::kLoad || w.setting >= 0))
            box->setStoredChoice(storedChoice(list, w.setting));
    }
}

void BottomBarSection::load(ParamList& list, RegistryCore& /*core*/, int32_t& position, int32_t& /*mode*/) {
    walk(list, position, Phase::kLoad);
}

void BottomBarSection::relayout(ParamList& list, RegistryCore& /*core*/) {
    int32_t begin = 0, end = 0;
    list.sectionRange(3, begin, end);
    // An empty range means the section has no elements, and a walk would then run into positions
    // that are not its own.
    if (end <= begin) return;
    walk(list, begin, Phase::kRelayout);
}

void BottomBarSection::modePass(ParamList& list, RegistryCore& /*core*/, int32_t mode) {
    int32_t begin = 0, end = 0;
    list.sectionRange(3, begin, end);
    const int32_t m = catalogue::clampedMode(mode);
    for (int32_t pos = begin; pos < end; ++pos) {
        Param* p = list.at(pos);
        if (p == nullptr) continue;
        // The two mirrors only carry values for state() and stay hidden in every mode. The type
        // test exempts copies, which may bear the same id.
        const bool hidden = p->getType() != kTypeCopy && (p->getId() == 10482 || p->getId() == 10689);
        p->updateLevelReached(hidden ? catalogue::kNeverShown : 0, m);
    }
}

void BottomBarSection::layoutPass(ParamList& list, RegistryCore& /*core*/, int32_t /*mode*/) {
    int32_t begin = 0, end = 0;
    list.sectionRange(3, begin, end);
    if (end <= begin) return;
    walk(list, begin, Phase::kLayout);
}

// Writes no bar value to the engine: it runs the ordinary rules again, then passes answered boxes
// on to their settings.
void BottomBarSection::store(ParamList& list, RegistryCore& /*core*/, int32_t& position, int32_t& /*mode*/) {
    walk(list, position, Phase::kStore);
}

}  // namespace brevant
