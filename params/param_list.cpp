/*
 * Builds the registry and answers lookups through three maps that hold positions in the element
 * list, not pointers. add fills the list and the maps together while the catalogue runs, and the
 * find functions turn a map hit back into an element through at. The pass functions are thin
 * wrappers that take the list mutex and hand the list to the passes object, returning early or
 * skipping that call when there is none. The device and CPU tables own the option arrays whose
 * addresses they give out, so refilling one replaces what earlier callers point to.
 */
#include "params/param_list.h"

#include <string>

#include "params/caption_format.h"
#include "platform/log/assert_log.h"

namespace brevant {

namespace {

// The zero byte between the parts keeps pairs apart that would otherwise join to the same text:
// "ab" with "c" and "a" with "bc". Storing and searching must both build the key here.
std::string sectionKey(std::string_view section, std::string_view key) {
    std::string s;
    s.reserve(section.size() + key.size() + 1);
    s.append(section).push_back('\0');
    s.append(key);
    return s;
}

}  // namespace

ParamList::ParamList(RegistryCore& core, CatalogueBuilder& catalogue, RegistryPasses* passes)
    : processCpus_(core.processCpus()),
      presetMenu_(std::make_unique<EnumOption[]>(kPresetMenuEntries)),
      environmentLayout_(core.environmentLayoutFlag()),
      passes_(passes),
      core_(core) {
    configChanged_.raiseAll();
    layoutDirty_.raiseAll();
    repaintRequest_.raiseAll();
    buildDeviceTable(inputDevices_, core.soundCards(), 0);
    buildDeviceTable(outputDevices_, core.soundCards(), 1);
    // The stand-alone program's drivers (empty where the list has none).
    buildDeviceTable(thirdDevices_, core.soundCards(), 2);
    buildLanguageTable(core.moduleFolder());
    labelIndex_ = 0;
    // One position runs through all four builders, because add expects it to equal the element
    // count at every call.
    int32_t position = 0;
    int32_t shared = -1;
    catalogue.createConfigurationSection(*this, core, position, shared);
    catalogue.createProcessingSection(*this, core, position, shared);
    catalogue.createBandsSection(*this, core, position, shared);
    catalogue.createBottomBarSection(*this, core, position, shared);
    applyPasswordLock(core, true);
    setAllDefaultCrossovers(true);
    relayout(core);
}

// The explicit clear is needed because members are destroyed in reverse order of declaration: the
// text area and tables are declared after the elements and would go first.
ParamList::~ParamList() {
    // Elements first: they point into the text area and the option tables.
    elements_.clear();
}

OptionTable ParamList::processCpuTable(const EnumOption* all, int32_t count) {
    // Later calls return the table already made and ignore their arguments, so pointers handed out
    // earlier stay valid.
    if (processCpuChoices_.options.empty() && all != nullptr)
        for (int32_t i = 0; i < count; ++i) {
            const int32_t v = all[i].value;
            // The range test comes before the shift, which is undefined for a negative count or
            // one of 64 and more. With mask 5 (binary 101), values 0 and 2 stay, 1 is dropped and
            // -1 stays.
            const bool cpu = v >= 0 && v < 64;
            if (!cpu || ((processCpus_ >> v) & 1u) != 0) processCpuChoices_.options.push_back(all[i]);
        }
    return table(processCpuChoices_);
}

void ParamList::buildDeviceTable(OwnedTable& out, const SoundCardList& cards, int32_t direction) {
    const int32_t n = cards.sound_card_count(direction);
    out.texts.clear();
    out.options.clear();
    if (n < 0) return;
    out.texts.reserve(static_cast<size_t>(n) + 1);
    // n cards give n + 1 entries with values -1 to n - 1: for n = 2 these are -1, 0 and 1. A count
    // of 0 still gives the entry -1, a negative count an empty table.
    for (int32_t k = 0; k <= n; ++k) {
        std::string name = cards.sound_card_name(direction, k - 1);
        if (name.size() > 31) name.resize(31);
        out.texts.push_back(std::move(name));
    }
    // Options point into the texts, which no longer move.
    for (int32_t k = 0; k <= n; ++k) {
        const char* text = out.texts[static_cast<size_t>(k)].c_str();
        out.options.push_back({k - 1, text, text, 0, 0});
    }
}

// Empties and refills the table, so options and texts taken from it before must be fetched again.
void ParamList::fillThirdDeviceTable(const SoundCardList& cards) {
    buildDeviceTable(thirdDevices_, cards, 2);
}

void ParamList::add(int32_t id, Param* element, int32_t position) {
    const int32_t real = count();
    assertLog(position == real, "ParamList::add: position == count");
    elements_.emplace_back(element);
    // A null element has already taken its position, which keeps later positions in step, but no
    // map leads to it.
    if (element == nullptr) return;
    if (id != -1 && element->getType() != kTypeCopy) idMap_[id] = real;
    if (element->keyName()[0] != '\0') keyMap_[sectionKey(element->sectionName(), element->keyName())] = real;
    if (element->hostNames().name[0] != '\0') hostNameMap_[element->hostNames().name] = real;
}

int32_t ParamList::indexOf(int32_t id) const {
    const auto it = idMap_.find(id);
    return it == idMap_.end() ? -1 : it->second;
}

Param* ParamList::find(int32_t id) const {
    // An unknown id gives position -1, which at answers with null.
    return at(indexOf(id));
}

Param* ParamList::findByKey(std::string_view section, std::string_view key) const {
    const auto it = keyMap_.find(sectionKey(section, key));
    return it == keyMap_.end() ? nullptr : at(it->second);
}

Param* ParamList::findByHostName(std::string_view name) const {
    const auto it = hostNameMap_.find(std::string(name));
    return it == hostNameMap_.end() ? nullptr : at(it->second);
}

char* ParamList::nextLabelBuffer() {
    char* out = labelBuffers_[labelIndex_];
    labelIndex_ = (labelIndex_ + 1) % kLabelBuffers;
    return out;
}

const char* ParamList::formatLabel(const char* format, int32_t n) {
    const FormatArg arg = FormatArg::integ(n);
    // The extra byte holds the terminating zero after 128 characters.
    return formatValue(nextLabelBuffer(), kLabelChars + 1, format != nullptr ? format : "", &arg, 1);
}

const char* ParamList::formatLabelText(const char* format, const char* text) {
    const FormatArg arg = FormatArg::str(text != nullptr ? text : "");
    return formatValue(nextLabelBuffer(), kLabelChars + 1, format != nullptr ? format : "", &arg, 1);
}

void ParamList::setElementEnabled(int32_t id, bool enabled) {
    Param* p = find(id);
    if (p == nullptr || p->isShown() == enabled) return;
    p->setEnabled(enabled);
    layoutDirty_.raiseAll();
}

void ParamList::setSectionRange(int section, int32_t begin, int32_t end) {
    // The range is half-open, so end may equal the count; the elements must be added before their
    // range is recorded. A refused call keeps the earlier range.
    if (section < 0 || section >= kSectionCount || begin < 0 || end < begin || end > count()) {
        assertLog(false, "ParamList::setSectionRange: no such section or range");
        return;
    }
    sectionBegin_[section] = begin;
    sectionEnd_[section] = end;
}

void ParamList::sectionRange(int section, int32_t& begin, int32_t& end) const {
    begin = end = 0;
    if (section < 0 || section >= kSectionCount) return;
    begin = sectionBegin_[section];
    end = sectionEnd_[section];
}

bool ParamList::beginModeUpdate() {
    // fetch_add returns the old count: the first caller sees 0 and may run, a nested one sees 1
    // and may not. Both have raised the counter, so each needs its endModeUpdate.
    return modeReentry_.fetch_add(1) == 0;
}

void ParamList::endModeUpdate() {
    int32_t v = modeReentry_.load();
    // Lowers the counter but never below 0; at -1 the next beginModeUpdate would refuse to run. A
    // failed exchange reloads v, so the test for 0 is repeated on the current count.
    while (v > 0 && !modeReentry_.compare_exchange_weak(v, v - 1)) {
    }
}

void ParamList::loadFromEngine(RegistryCore& core) {
    if (passes_ == nullptr) return;
    ListLock lock(mutex_);
    passes_->loadFromEngine(*this, core);
}

void ParamList::storeToEngine(RegistryCore& core) {
    if (passes_ == nullptr) return;
    ListLock lock(mutex_);
    passes_->storeToEngine(*this, core);
}

void ParamList::relayout(RegistryCore& core) {
    if (passes_ == nullptr) return;
    ListLock lock(mutex_);
    passes_->relayout(*this, core);
}

void ParamList::runModePass(RegistryCore& core) {
    ListLock lock(mutex_);
    // Counted under the mutex, as the layout state holds plain integers, and counted even when
    // there are no passes.
    ++layoutState_.modePasses;
    if (passes_ != nullptr) passes_->runModePass(*this, core);
}

bool ParamList::updateLayout(RegistryCore& core) {
    ListLock lock(mutex_, ListLock::Wait::kTry);
    if (!lock.owns()) return false;
    if (passes_ != nullptr) passes_->updateLayout(*this, core);
    return true;
}

void ParamList::setDefaultCrossovers(bool useFixedTables, const char* processor) {
    if (passes_ == nullptr) return;
    ListLock lock(mutex_);
    passes_->setDefaultCrossovers(*this, useFixedTables, processor);
}

void ParamList::setAllDefaultCrossovers(bool useFixedTables) {
    for (const char* processor : {"Multiband Compressor 3", "Multiband Compressor 5", "Ravodud Urudezor 2"})
        setDefaultCrossovers(useFixedTables, processor);
}

bool ParamList::updateDependents(RegistryCore& core, bool forced) {
    // Tested before the lock too: a load holds the mutex, and the pass it
    // would run next does this one's work.
    if (loading_.load() && !forced) return false;
    ListLock lock(mutex_);
    // Tested again because a load may have begun between the first test and getting the mutex.
    if (loading_.load() && !forced) return false;
    // A counter rather than a flag: the mutex is recursive, so a pass may nest on one thread, and
    // the inner end takes 2 to 1, leaving dependentsBusy true until the outer one is done.
    dependentsRunning_.fetch_add(1);
    if (passes_ != nullptr) passes_->updateDependents(*this, core);
    dependentsRunning_.fetch_sub(1);
    return true;
}

}  // namespace brevant
