#include "catalogue/transfer_passes.h"

#include "catalogue/processing_engine.h"

namespace brevant {

void Catalogue::createConfigurationSection(ParamList& list, RegistryCore& core, int32_t& position,
                                           int32_t& mode) {
    // The configuration section starts the list; without it the next section
    // starts at 0 with the list's recorded operating mode.
    position = 0;
    mode = list.layoutState().lastOperatingMode;
    create(0, sections_.configuration, list, core, position, mode);
}

void Catalogue::createProcessingSection(ParamList& list, RegistryCore& core, int32_t& position,
                                        int32_t& mode) {
    create(1, sections_.processing, list, core, position, mode);
}

void Catalogue::createBandsSection(ParamList& list, RegistryCore& core, int32_t& position, int32_t& mode) {
    create(2, sections_.bands, list, core, position, mode);
}

void Catalogue::createBottomBarSection(ParamList& list, RegistryCore& core, int32_t& position,
                                       int32_t& mode) {
    create(3, sections_.bottomBar, list, core, position, mode);
}

// The walks take each section's boundaries from what it built.
void Catalogue::create(int index, CatalogueSection* s, ParamList& list, RegistryCore& core, int32_t& position,
                       int32_t& mode) {
    const int32_t begin = list.count();
    if (s != nullptr) s->create(list, core, position, mode);
    list.setSectionRange(index, begin, list.count());
}

void TransferPasses::walk(ParamList& list, RegistryCore& core, Direction d) {
    int32_t position = 0;
    int32_t mode = list.layoutState().lastOperatingMode;
    for (CatalogueSection* s :
         {sections_.configuration, sections_.processing, sections_.bands, sections_.bottomBar}) {
        if (s == nullptr) continue;
        if (d == Direction::kLoad)
            s->load(list, core, position, mode);
        else
            s->store(list, core, position, mode);
    }
    lastEnd_.store(position);
}

// End of the bottom-bar section: at most one Hear switch stays on in the
// engine; when others went off (and no file is loading) the elements load
// the engine's state, and that load finds one switch on, so it does not nest.
void TransferPasses::hearRule(ParamList& list, RegistryCore& core) {
    if (layout_ != nullptr && layout_->makeHearExclusive(core) && !list.isLoading()) {
        nestedLoads_.fetch_add(1);
        loadFromEngine(list, core);
    }
}

void TransferPasses::loadFromEngine(ParamList& list, RegistryCore& core) {
    ListLock lock(list.listMutex());
    walk(list, core, Direction::kLoad);
    hearRule(list, core);
    list.relayout(core);
}

void TransferPasses::storeToEngine(ParamList& list, RegistryCore& core) {
    ListLock lock(list.listMutex());
    walk(list, core, Direction::kStore);
    hearRule(list, core);
    // Tested after every section, so the coefficient follows the values just stored.
    ProcessingEngine* engine = processingEngineOf(engine_, core);
    if (list.takeAgcCoefficientFlag() && engine != nullptr) engine->updateAgcCoefficient();
    if (engine != nullptr) engine->storeFinished();
}

void TransferPasses::sweep(WalkPass pass, ParamList& list, RegistryCore& core) {
    int32_t position = 0;
    int32_t mode = list.layoutState().lastOperatingMode;
    CatalogueSection* const all[] = {sections_.configuration, sections_.processing, sections_.bands,
                                     sections_.bottomBar};
    for (int k = 0; k < ParamList::kSectionCount; ++k) {
        int32_t begin = 0, end = 0;
        list.sectionRange(k, begin, end);
        position = begin;
        if (pass == WalkPass::kRelayout && all[k] != nullptr) all[k]->relayout(list, core);
        if (pass == WalkPass::kMode && all[k] != nullptr) all[k]->modePass(list, core, mode);
        if (pass == WalkPass::kLayout && all[k] != nullptr) all[k]->layoutPass(list, core, mode);
        if (layout_ != nullptr)
            layout_->walkSection(pass, k, list, core, position, mode);
        else
            position = end;
        sectionEnds_[k].store(position);
    }
}

void TransferPasses::relayout(ParamList& list, RegistryCore& core) {
    ListLock lock(list.listMutex());
    // Conditions read what the sweep before set.
    for (int k = 0; k < kRelayoutSweeps; ++k) sweep(WalkPass::kRelayout, list, core);
    if (layout_ != nullptr) layout_->relayout(list, core);
}

void TransferPasses::updateLayout(ParamList& list, RegistryCore& core) {
    ListLock lock(list.listMutex());
    list.layoutState().layoutChanges = 0;
    sweep(WalkPass::kLayout, list, core);
    // Another writer of the engine (host, web remote) may have turned a
    // second Hear switch on since the last store.
    hearRule(list, core);
}

void TransferPasses::runModePass(ParamList& list, RegistryCore& core) {
    ListLock lock(list.listMutex());
    sweep(WalkPass::kMode, list, core);
    hearRule(list, core);
    relayout(list, core);
}

void TransferPasses::setDefaultCrossovers(ParamList& list, bool useFixedTables, const char* processor) {
    ListLock lock(list.listMutex());
    if (layout_ != nullptr) layout_->setDefaultCrossovers(list, useFixedTables, processor);
}

void TransferPasses::updateDependents(ParamList& list, RegistryCore& core) {
    ListLock lock(list.listMutex());
    sweep(WalkPass::kDependents, list, core);
    if (layout_ != nullptr) layout_->updateDependents(list, core);
}

void TransferPasses::followOptionTables(ParamList& list) {
    ListLock lock(list.listMutex());
    for (CatalogueSection* s :
         {sections_.configuration, sections_.processing, sections_.bands, sections_.bottomBar})
        if (s != nullptr) s->followOptionTables(list);
}

}  // namespace brevant
