// ParamList: the registry of one instance.  It owns every element in
// catalogue order (the order of the pages), finds them by id, by section and
// key and by host name, and holds what the subsystems share about the
// parameter set: the device and language tables, the translation map, the
// label buffers of the catalogue, the scopes by which settings are reset,
// saved and loaded, the page hierarchy of the sub-levels, per-observer flags,
// the state the layout passes keep between runs and the registry mutex.
//
// Threads: built and destroyed on the instance's thread; afterwards the list
// never changes, so lookups need no lock.  Every walk over the list holds
// the one list mutex (recursive): the transfer passes, the relayout, the
// dependent-range pass and the layout pass, loadSettings and
// saveSettingsLocked.  The loader and saver wait at most mutexWaitMs()
// (10,000 ms unless changed) and report the time-out; the layout pass of the
// display only tries it and skips its walk when another walk runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "params/enum_params.h"
#include "params/language_text.h"
#include "params/list_mutex.h"
#include "params/login_request.h"
#include "params/param.h"
#include "params/registry_ids.h"
#include "params/registry_services.h"
#include "platform/threads/events.h"

namespace brevant {

class PSubLevel;
struct FileOps;
struct SettingsMap;

// An option table the registry owns (the choices read it as their options).
struct OptionTable {
    const EnumOption* options = nullptr;
    int32_t count = 0;
};

// Result of ParamList::headingPath.  `marks` is only written at the indexes
// the path marks; the caller clears it (a new record is clear).
struct HeadingPath {
    static constexpr int kMaxDepth = 16;
    Param* path[kMaxDepth] = {};
    uint8_t marks[kMaxDepth] = {};
    int32_t first = 0;
    int32_t depth = 0;
};

class ParamList {
public:
    static constexpr int kLabelBuffers = 8;
    static constexpr int kLabelChars = 128;
    static constexpr int kMutexWaitMs = 10000;
    static constexpr int kResetMenuEntries = 15;
    static constexpr int kPresetMenuEntries = 1152;

    // Builds the tables, runs the four catalogue builders, then the default
    // crossovers (fixed tables) and one relayout through `passes`.
    ParamList(RegistryCore& core, CatalogueBuilder& catalogue, RegistryPasses* passes = nullptr);
    ~ParamList();
    ParamList(const ParamList&) = delete;
    ParamList& operator=(const ParamList&) = delete;

    // ---- growth and lookup --------------------------------------------------
    // Appends the element (the registry owns it; null is kept as an empty
    // entry).  Maps the id to the new position unless the id is -1 or the
    // element is a PCopy; a later element with the same id wins.  `position`
    // must be the count before the call (a wrong one is reported and the
    // real position used).
    void add(int32_t id, Param* element, int32_t position);
    int32_t indexOf(int32_t id) const;
    Param* find(int32_t id) const;
    Param* get(int32_t id) const { return find(id); }
    // Null outside 0 .. count - 1.
    Param* at(int32_t position) const {
        return position >= 0 && position < count() ? elements_[static_cast<size_t>(position)].get() : nullptr;
    }
    int32_t count() const { return static_cast<int32_t>(elements_.size()); }
    // By the element's section and key (its first key for several values),
    // and by host name; the later of two equal ones wins, as for ids.
    Param* findByKey(std::string_view section, std::string_view key) const;
    Param* findByHostName(std::string_view name) const;
    void markSettingsEnd(int32_t position) { settingsEnd_ = position; }
    // The positions each catalogue section built (0 configuration,
    // 1 processing, 2 bands, 3 bottom bar), as the catalogue records them;
    // an empty range for a section not built.
    static constexpr int kSectionCount = 4;
    void setSectionRange(int section, int32_t begin, int32_t end);
    void sectionRange(int section, int32_t& begin, int32_t& end) const;
    int32_t settingsEnd() const { return settingsEnd_; }
    TextArea* textArea() { return &textArea_; }

    // ---- label buffers (the catalogue's, during construction) ----------------
    char* nextLabelBuffer();
    // The format with its one argument, at most 128 characters; a buffer is
    // overwritten by the eighth call after it.  The format's conversions are
    // checked against the argument (a wrong one is copied as text).
    const char* formatLabel(const char* format, int32_t n);
    const char* formatLabelText(const char* format, const char* text);

    // ---- scopes, reset, flags -------------------------------------------------
    // The half-open range of positions a scope id stands for; an empty range
    // (begin == end) when its marker is missing or the id is no sub-level.
    void scopeRange(int32_t scope, int32_t& begin, int32_t& end) const;
    // loadFromEngine, resetTo(kind) over the scope, the AGC flag and default
    // crossovers where the scope covers them; with apply, relayout and
    // storeToEngine.
    void resetScope(int32_t scope, RegistryCore& core, int kind, bool apply);
    void setElementEnabled(int32_t id, bool enabled);
    bool takeDirtyFlag(int observer) { return layoutDirty_.take(observer); }
    // Every observer repaints its whole window: raised when the list is built
    // and when the password lock switches.
    void requestRepaint() { repaintRequest_.raiseAll(); }
    bool takeRepaintRequest(int observer) { return repaintRequest_.take(observer); }
    void raiseConfigChangeFlags() { configChanged_.raiseAll(); }
    bool takeConfigChangeFlag(int observer) { return configChanged_.take(observer); }
    // The mode pass: beginModeUpdate raises the re-entry counter and says
    // whether the pass may run its body (the counter was 0).
    bool beginModeUpdate();
    void endModeUpdate();
    int32_t modeUpdateDepth() const { return modeReentry_; }
    void setAgcCoefficientFlag() { agcCoefficientFlag_ = 1; }
    bool takeAgcCoefficientFlag() { return agcCoefficientFlag_.exchange(0) != 0; }
    bool agcCoefficientFlag() const { return agcCoefficientFlag_.load() != 0; }

    // ---- page hierarchy ---------------------------------------------------------
    PSubLevel* parentHeading(int32_t id) const;
    PSubLevel* nextChildSubLevel(int32_t parentId, int32_t afterId) const;
    // The rows a tree navigation needs for the page `id`, and which ancestors
    // fit expanded in `maxRows`.
    int32_t headingPath(int32_t id, int32_t maxRows, HeadingPath& out) const;

    // ---- settings files -----------------------------------------------------------
    // Writes the scope's stored elements (without host parameters when asked)
    // and, for a profile scope with a profile present, the noise profiles;
    // replaces the file through ".NEW" and ".bak".  True when the new file is
    // in place.  Callers on other threads use saveSettingsLocked.
    bool saveSettings(const std::string& path, int32_t scope, bool skipHostParameters, RegistryCore& core);
    // The same under the registry mutex; false (and reported) when the mutex
    // did not come free in time: nothing is written then.
    bool saveSettingsLocked(const std::string& path, int32_t scope, bool skipHostParameters,
                            RegistryCore& core);
    // Reads a settings file (or a built-in text by name) into the scope,
    // converts older keys, restores the noise profiles and brings the engine
    // and the pages up to date.  False when the mutex did not come free in
    // time (reported) or the text could not be read; nothing changed then.
    bool loadSettings(bool builtin, const std::string& name, int32_t scope, RegistryCore& core);
    // The same; with `print` the main pass writes one line to standard error
    // for every element it sets: "section:key = " and the value texts it now
    // holds, two spaces apart.  `found`, when given, receives how many
    // sections and values of the scope (noise profiles and older keys
    // included) the text held: 0 for a text that is no settings text at all.
    // `read`, when given, receives the text's map with what the load took
    // of it marked (see unreadSettings).
    bool loadSettings(bool builtin, const std::string& name, int32_t scope, RegistryCore& core, bool print,
                      size_t* found = nullptr, SettingsMap* read = nullptr);
    bool isLoading() const { return loading_.load(); }
    bool dependentsBusy() const { return dependentsRunning_.load() > 0; }
    int mutexWaitMs() const { return mutexWaitMs_; }
    void setMutexWaitMs(int ms) { mutexWaitMs_ = ms; }
    // The file operations of the writer (tests inject failures); null: the real ones.
    void setFileOps(FileOps* ops) { fileOps_ = ops; }

    // ---- languages ----------------------------------------------------------------
    // Fills the translation map from a language (a built-in one, or folder/
    // name.bvx) and applies it to every element.  No name: English.  Only
    // names of the language table are taken, never one with "/", "\" or
    // "..".  True when a language text was read.
    bool loadLanguage(const char* folder, const char* name);
    // Writes name.bvx with every element's keys and current captions to the
    // first folder that takes it; re-applies the translation in any case.
    // True when a file was written.
    bool exportLanguage(const char* firstFolder, const char* secondFolder, const char* name);
    const TranslationMap& translationMap() const { return translations_; }
    OptionTable languageTable() const { return table(languages_); }
    OptionTable inputDeviceTable() const { return table(inputDevices_); }
    OptionTable outputDeviceTable() const { return table(outputDevices_); }
    OptionTable thirdDeviceTable() const { return table(thirdDevices_); }
    // The options of `all` less the CPUs the process may not run on (values
    // 0-63 name CPUs; other values stay), made on the first call.
    OptionTable processCpuTable(const EnumOption* all, int32_t count);
    // The stand-alone program fills the third table from direction 2.
    void fillThirdDeviceTable(const SoundCardList& cards);

    // ---- passes of the transfer and layout code (nothing without passes) ------------
    void loadFromEngine(RegistryCore& core);
    // The engine view the list was built over (it outlives the list).
    RegistryCore& registryCore() const { return core_; }
    void storeToEngine(RegistryCore& core);
    void relayout(RegistryCore& core);
    void setAllDefaultCrossovers(bool useFixedTables);
    void setDefaultCrossovers(bool useFixedTables, const char* processor);
    // Runs the dependent-range pass with dependentsBusy set; does nothing
    // while a load runs unless forced.  False when it did not run.
    bool updateDependents(RegistryCore& core, bool forced);
    // The display's layout pass: runs only when the list mutex is free at
    // once, so a frame never waits for another walk.  False when skipped.
    bool updateLayout(RegistryCore& core);
    // Whether the last layout pass changed the layout of any element (an
    // enabled, present, active, width, height, spacing or column value):
    // the frame repaints then.
    bool layoutChanged() const { return layoutState_.layoutChanges != 0; }
    // The mode pass: every element's level-reached flag by its minimum
    // operating mode and the current one (lastOperatingMode), with the
    // shared walks.  Counted in layoutState().modePasses.
    void runModePass(RegistryCore& core);
    // The mutex every walk holds; callers that walk the list themselves take it too.
    ListMutex& listMutex() { return mutex_; }

    // ---- state the layout passes and the user interface share -------------------------
    struct LayoutState {
        int32_t modePasses = 0;
        int32_t lastOperatingMode = -1;
        // The mode rules: re-entry depth, the forced type switch of the next
        // call, and the calls completed.
        int32_t modeRuleDepth = 0;
        uint8_t forceModeGroups = 1;
        int32_t modeRuleRuns = 0;
        // Elements whose layout the last layout pass changed.
        int32_t layoutChanges = 0;
        int32_t lastLanguageIndex = -1;
        int32_t linkCaptionBands[2] = {-1, -1};
        int32_t cachedMode = 0;
        uint8_t firstModePass = 1;
    };
    LayoutState& layoutState() { return layoutState_; }
    struct WindowHints {
        Relaxed<uint8_t> above650{1};
        Relaxed<uint8_t> above670{1};
        Relaxed<uint8_t> fmLayout[2] = {0, 0};
        Relaxed<uint8_t> sidePanel{0};
        Relaxed<int32_t> windowSize[2] = {10, 1};
    };
    WindowHints& windowHints() { return windowHints_; }
    bool environmentLayoutFlag() const { return environmentLayout_; }
    int32_t topPageId() const { return topPageId_; }
    int32_t bottomPageId() const { return bottomPageId_; }
    void setTopPageId(int32_t id) { topPageId_ = id; }
    void setBottomPageId(int32_t id) { bottomPageId_ = id; }
    bool configUnlocked() const { return configUnlocked_.load() != 0; }
    // The password lock: unlocked when logged in, when no password is set or
    // when protection (3004) is off.  Switches the configuration elements,
    // and when locked moves the window to the configuration page.  True when
    // it switched them (a change of the state or of the protection switch,
    // or `force`).
    bool applyPasswordLock(RegistryCore& core, bool force);
    // Compares the typed text (10717) with the password (3003), clears the
    // typed text and applies the lock.  True when it matched.
    bool logIn(RegistryCore& core);
    // The same in two steps, so that the slow digest runs without the list
    // mutex: `takeLogIn` (under it) copies the typed text and the password's
    // digest and clears the typed text; `LogInRequest::matches` runs
    // anywhere; `finishLogIn` takes the mutex and applies the result.
    void takeLogIn(LogInRequest& request);
    bool finishLogIn(RegistryCore& core, bool matched);
    void logOut(RegistryCore& core);
    bool loggedIn() const { return loggedIn_.load() != 0; }
    // Whether the lock refuses writes to `id` from outside (host, web remote).
    bool passwordLocks(int32_t id) const;
    // Whether the web remote may write `id`: not one of the elements that
    // decide what the network reaches or which files are read and written
    // (allow-list, web switch and port, password, recent and polled files,
    // stream texts), and not held by the password lock.
    bool remoteWritable(int32_t id) const;
    void setConfigUnlocked(bool on) { configUnlocked_ = on ? 1 : 0; }
    EnumOption* resetMenuOptions() { return resetMenu_; }
    EnumOption* presetMenuOptions() { return presetMenu_.get(); }

private:
    struct OwnedTable {
        std::vector<std::string> texts;
        std::vector<EnumOption> options;
    };
    static OptionTable table(const OwnedTable& t) {
        return {t.options.empty() ? nullptr : t.options.data(), static_cast<int32_t>(t.options.size())};
    }
    void buildDeviceTable(OwnedTable& out, const SoundCardList& cards, int32_t direction);
    void buildLanguageTable(const std::string& folder);
    void applyTranslationToAll();
    bool isLanguageName(std::string_view name) const;
    bool loadUnlocked(bool builtin, const std::string& name, int32_t scope, RegistryCore& core, bool print,
                      size_t& found, SettingsMap* read);

    std::unordered_map<int32_t, int32_t> idMap_;
    std::unordered_map<std::string, int32_t> keyMap_;
    std::unordered_map<std::string, int32_t> hostNameMap_;
    std::vector<std::unique_ptr<Param>> elements_;
    TextArea textArea_;
    ObserverFlags configChanged_;
    ObserverFlags layoutDirty_;
    ObserverFlags repaintRequest_;
    char labelBuffers_[kLabelBuffers][kLabelChars + 1] = {};
    int32_t labelIndex_ = 0;
    int32_t settingsEnd_ = 0;
    int32_t sectionBegin_[kSectionCount] = {};
    int32_t sectionEnd_[kSectionCount] = {};
    OwnedTable inputDevices_;
    OwnedTable outputDevices_;
    OwnedTable thirdDevices_;
    OwnedTable languages_;
    OwnedTable processCpuChoices_;
    uint64_t processCpus_ = 0;
    Relaxed<uint8_t> agcCoefficientFlag_{0};
    LayoutState layoutState_;
    std::atomic<int32_t> modeReentry_{0};
    EnumOption resetMenu_[kResetMenuEntries] = {};
    std::unique_ptr<EnumOption[]> presetMenu_;
    Relaxed<int32_t> topPageId_{kPageProcessing};
    Relaxed<int32_t> bottomPageId_{kPageBottom1};
    bool environmentLayout_ = false;
    WindowHints windowHints_;
    TranslationMap translations_;
    std::atomic<bool> loading_{false};
    std::atomic<int32_t> dependentsRunning_{0};  // passes running now
    ListMutex mutex_;
    int mutexWaitMs_ = kMutexWaitMs;
    Relaxed<uint8_t> configUnlocked_{0};
    Relaxed<uint8_t> loggedIn_{0};
    int8_t lastState_ = -1;  // unlocked (1) and protection (2) last applied; -1 before the first
    RegistryPasses* passes_;
    RegistryCore& core_;
    FileOps* fileOps_ = nullptr;
};

}  // namespace brevant
