// The catalogue's four sections and the two passes that move values between
// the parameter list and the engine.
//
// Each section creates its elements and walks exactly the same positions in
// its load and store pass.  `Catalogue` runs the creation in the order
// configuration, processing, bands, bottom bar; `TransferPasses` runs the
// section passes in the same order with one position counter and one
// operating-mode int, then the end steps:
//   store: the AGC coefficient when the list asks for it;
//   after the bottom-bar section (both passes): the "Hear" switches made
//     exclusive, and a nested load when that switched some off (not while a
//     settings file is being loaded);
//   load: the relayout (each section's own rules, then the layout passes).
// The relayout makes three sweeps; in each, every section's own rules and
// the layout passes' walk of that section, on one position counter that
// starts each section where the built list says it starts.
// A missing section (null) creates and walks nothing.
//
// Threads: the passes run on the host, user-interface, web and loader
// threads; they are serialised on the list's mutex (recursive: a pass may
// nest a load, a load runs the passes), the same one settings loads and
// saves hold, and write engine scalars with atomic stores; curves go through
// their SeqLock.
#pragma once

#include <atomic>
#include <cstdint>

#include "params/param_list.h"
#include "params/registry_services.h"

namespace brevant {

class ProcessingEngine;

class CatalogueSection {
public:
    virtual void create(ParamList& list, RegistryCore& core, int32_t& position, int32_t& mode) = 0;
    virtual void load(ParamList& list, RegistryCore& core, int32_t& position, int32_t& mode) = 0;
    virtual void store(ParamList& list, RegistryCore& core, int32_t& position, int32_t& mode) = 0;
    // Choices whose option tables follow another element's value take them.
    virtual void followOptionTables(ParamList& /*list*/) {}
    // The section's own layout rules, run by every relayout.
    virtual void relayout(ParamList& /*list*/, RegistryCore& /*core*/) {}
    // The mode pass over the section: each element's level-reached flag by
    // its minimum operating mode and `mode`, and the descriptors' layout.
    virtual void modePass(ParamList& /*list*/, RegistryCore& /*core*/, int32_t /*mode*/) {}
    // The layout pass's own settings of the section, beside the walk's
    // rules; changes are counted in the list's layoutState().layoutChanges.
    virtual void layoutPass(ParamList& /*list*/, RegistryCore& /*core*/, int32_t /*mode*/) {}

protected:
    ~CatalogueSection() = default;
};

// The passes that walk the whole list by position, section by section.
enum class WalkPass : int { kRelayout, kLayout, kMode, kDependents };
constexpr int kWalkPassCount = 4;

// The page layout and visibility passes, as far as the transfer passes and
// the registry call them.
class LayoutPasses {
public:
    // One pass over one section (0 configuration .. 3 bottom bar): starts at
    // the section's first position and leaves `position` at its end.  This
    // one sets nothing.
    virtual void walkSection(WalkPass /*pass*/, int section, ParamList& list, RegistryCore& /*core*/,
                             int32_t& position, int32_t& /*mode*/) {
        int32_t begin = 0;
        list.sectionRange(section, begin, position);
    }
    virtual void relayout(ParamList& list, RegistryCore& core) = 0;
    // Keeps at most one "Hear" switch of the engine on; true when it switched
    // others off.
    virtual bool makeHearExclusive(RegistryCore& core) = 0;
    virtual void setDefaultCrossovers(ParamList& list, bool useFixedTables, const char* processor) = 0;
    virtual void updateDependents(ParamList& list, RegistryCore& core) = 0;
    // Enables or disables the configuration elements by the password state;
    // the configuration store pass calls it when the protection switch changed.
    virtual void applyPasswordLock(ParamList& /*list*/, RegistryCore& /*core*/, int32_t /*how*/) {}

protected:
    ~LayoutPasses() = default;
};

struct CatalogueSections {
    CatalogueSection* configuration = nullptr;
    CatalogueSection* processing = nullptr;
    CatalogueSection* bands = nullptr;
    CatalogueSection* bottomBar = nullptr;
};

class Catalogue : public CatalogueBuilder {
public:
    explicit Catalogue(CatalogueSections sections) : sections_(sections) {}
    void createConfigurationSection(ParamList& list, RegistryCore& core, int32_t& position,
                                    int32_t& mode) override;
    void createProcessingSection(ParamList& list, RegistryCore& core, int32_t& position,
                                 int32_t& mode) override;
    void createBandsSection(ParamList& list, RegistryCore& core, int32_t& position, int32_t& mode) override;
    void createBottomBarSection(ParamList& list, RegistryCore& core, int32_t& position,
                                int32_t& mode) override;

private:
    void create(int index, CatalogueSection* s, ParamList& list, RegistryCore& core, int32_t& position,
                int32_t& mode);
    CatalogueSections sections_;
};

class TransferPasses : public RegistryPasses {
public:
    // `layout` may be null: no relayout, no "Hear" rule.  `engine` takes the
    // AGC coefficient step; null: the RegistryCore when it is a ProcessingEngine.
    TransferPasses(CatalogueSections sections, LayoutPasses* layout, ProcessingEngine* engine = nullptr)
        : sections_(sections), layout_(layout), engine_(engine) {}

    void loadFromEngine(ParamList& list, RegistryCore& core) override;
    void storeToEngine(ParamList& list, RegistryCore& core) override;
    void relayout(ParamList& list, RegistryCore& core) override;
    void setDefaultCrossovers(ParamList& list, bool useFixedTables, const char* processor) override;
    void updateDependents(ParamList& list, RegistryCore& core) override;
    void followOptionTables(ParamList& list) override;
    void updateLayout(ParamList& list, RegistryCore& core) override;
    // The mode sweep, then a relayout for the rules that read the mode.
    void runModePass(ParamList& list, RegistryCore& core) override;

    static constexpr int kRelayoutSweeps = 3;

    // Positions the last pass ended at, and the number of nested loads run
    // by the "Hear" rule (tests and diagnostics).
    int32_t lastEndPosition() const { return lastEnd_; }
    int32_t nestedLoads() const { return nestedLoads_; }
    // Where the last sweep of any walk left the position after each section.
    int32_t lastSectionEnd(int section) const { return sectionEnds_[section].load(); }

private:
    enum class Direction { kLoad, kStore };
    void walk(ParamList& list, RegistryCore& core, Direction d);
    // One walk of the four sections with one position counter and mode.
    void sweep(WalkPass pass, ParamList& list, RegistryCore& core);
    // At most one "Hear" switch on; the elements reload when others went off.
    void hearRule(ParamList& list, RegistryCore& core);

    CatalogueSections sections_;
    LayoutPasses* layout_;
    ProcessingEngine* engine_;
    std::atomic<int32_t> lastEnd_{-1};
    std::atomic<int32_t> nestedLoads_{0};
    std::atomic<int32_t> sectionEnds_[ParamList::kSectionCount] = {-1, -1, -1, -1};
};

}  // namespace brevant
