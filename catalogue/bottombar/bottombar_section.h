// The bottom bar of the main window: the button row, the bottom blocks of
// meters and waveforms, the status bar and the warning boxes.  Almost all
// are page elements or copies of displays the earlier sections created, so
// the section runs last.  Creation and both passes walk one row table and
// apply the same layout rules from the window flags and band counts.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>

#include "catalogue/configuration/configuration_section.h"
#include "catalogue/transfer_passes.h"

namespace brevant {

// What the layout rules of the bar read, gathered once per walk.
struct BarState {
    bool sideColumn = false;         // S: the window has room for a side column
    bool contentWide = true;         // W: the content area is wider than 650 pixels
    bool transmitter = false;        // T: an FM or AM transmitter is shown
    int32_t a = 7, b = 3;            // spacing bases: 7 and 3 when W, else 0
    int32_t m3 = 0, m5 = 0, nd = 0;  // band counts shown (10482, 10805, 10569)
    bool oldMultiband = true;        // OM: M3 is 0
    int32_t singlebandMode = 0;
    bool fmMeters = false;  // 10689, set by the mode pass; clear while the list is built
    // The layout pass's bottom views: scope, multiplex and BS.412 widths,
    // whether the FM output goes out directly, a bottom area less than three
    // times as wide as high, and the meter strip's element width.
    int32_t scope = 1800, mpx = 0, bs412 = 0;
    bool directFm = false;
    bool narrow = false;
    int32_t strip = 66;
};

namespace bar {

enum class Kind : uint8_t {
    kSubLevel,
    kBr,
    kHr,
    kAction,
    kActionPreset,
    kCopy,
    kDisplayOne,
    kDisplayTwo,
    kDisplayDbs,
    kWave,
    kBottomSwitch,
    kBandsShown,
    kFmMetersShown,
    kQualityMini,
    kSoundcardMini,
    kBandpassMini,
    kFmMini,
    kButton,
    kWarningMini,
    kSinglebandUpdate,  // no element: the singleband mode is recomputed here
};

using Rule = void (*)(Param* p, const BarState& s, int32_t index, const ParamList& list);

// One row; a run of copies has `count` > 1 and ids id, id + 1, ...
struct Row {
    Kind kind;
    int32_t id;
    int32_t count;
    const char* text;  // caption, key or settings key
    int32_t a, b, c, d, e;
    float x;
    Rule rule;
    const char* text2;
    Rule layout = nullptr;  // the layout pass's own settings, after `rule`
};

struct WarningRow {
    int32_t id;
    int32_t setting;  // the configuration setting that keeps its choice; -1 none
    uint8_t checkBox;
    uint8_t thirdButtonYes;
    uint8_t closeOnly;
    int32_t maxWidth, maxHeight;
    const char* title;
    const char* text;
    int32_t capacity;  // >0: the text is padded with blanks to this length
    int32_t variant;   // 10428: 1 the FM text, 2 the sound-card text
};

std::span<const Row> rows();
std::span<const WarningRow> warnings();

// 7 and 3 or 0 and 0, and the block "BOTTOM 1BVER" numbers.
struct VerticalSpacing {
    int32_t heading, breakSpacing, columns, scale, secondScale;
};
VerticalSpacing verticalSpacing(const BarState& s);
// The singleband mode after the compressors' states.
int32_t singlebandMode(int32_t previous, bool classicOn, bool secondOn, int32_t secondType);

}  // namespace bar

class BottomBarSection : public CatalogueSection {
public:
    explicit BottomBarSection(Flavour flavour) : flavour_(flavour) {}

    void create(ParamList& list, RegistryCore& core, int32_t& position, int32_t& mode) override;
    void load(ParamList& list, RegistryCore& core, int32_t& position, int32_t& mode) override;
    void store(ParamList& list, RegistryCore& core, int32_t& position, int32_t& mode) override;
    // The rows' layout rules and the singleband view, as both passes apply them.
    void relayout(ParamList& list, RegistryCore& core) override;
    // Every element is shown in every mode but the two hidden switches.
    void modePass(ParamList& list, RegistryCore& core, int32_t mode) override;
    // The rows' rules and the layout pass's own: the meter strip and the
    // bottom views' widths by the transmitter and the window.
    void layoutPass(ParamList& list, RegistryCore& core, int32_t mode) override;

    // The passes whose "Hear" rule closes the creation; null: none.
    void setLayoutPasses(LayoutPasses* layout) { layout_ = layout; }

    // Elements the section adds (the same in every flavour).
    static int32_t elementCount();
    int32_t singlebandDisplayMode() const { return singlebandMode_.load(); }
    // The flags and counts the rules read now.
    BarState state(ParamList& list) const;

private:
    enum class Phase { kCreate, kLoad, kStore, kRelayout, kLayout };
    void walk(ParamList& list, int32_t& position, Phase phase);
    // The single-band display mode from the compressors now on.
    int32_t updateSinglebandMode(ParamList& list);

    Flavour flavour_;
    LayoutPasses* layout_ = nullptr;
    std::atomic<int32_t> singlebandMode_{0};
};

}  // namespace brevant
