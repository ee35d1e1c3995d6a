// Test doubles for the registry: a core, passes that record their calls, a
// catalogue made of callables, and a miniature catalogue with the real
// markers, pages and the elements the loader converts.
#pragma once

#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "params/noise_profiles.h"
#include "params/param_list.h"
#include "params/params.h"

namespace brevant::testing {

// Tests set the public fields before building a ParamList, because the list fills its device
// tables during construction. The list works with this core by reference, so the core is declared
// first.
class TestCore : public RegistryCore {
public:
    TestCore() : profiles(std::make_unique<NoiseProfileStore>()) {}
    // Lends the pointer; the store stays owned by this core and goes away with it.
    NoiseProfileStore* noiseProfiles() override { return profiles.get(); }
    // Without cards the base class's list is used. The list that cards points to is not owned and
    // must outlive its use here.
    const SoundCardList& soundCards() const override { return cards ? *cards : RegistryCore::soundCards(); }
    std::string moduleFolder() const override { return module; }
    std::string profileFolder() const override { return profile; }
    void setUpgradeWarning(bool on) override { upgradeWarning = on ? 1 : 0; }

    std::unique_ptr<NoiseProfileStore> profiles;
    const SoundCardList* cards = nullptr;
    std::string module;
    std::string profile;
    int upgradeWarning = -1;  // -1: never written
};

// Records each call with whether a load was running.
class RecordingPasses : public RegistryPasses {
public:
    // The overrides only record and change nothing in the list, so a test sees the registry's own
    // effects together with the order of the calls.
    void loadFromEngine(ParamList& l, RegistryCore&) override { note("loadFromEngine", l); }
    void storeToEngine(ParamList& l, RegistryCore&) override { note("storeToEngine", l); }
    void relayout(ParamList& l, RegistryCore&) override { note("relayout", l); }
    // The flag and the processor name become one text, such as "fixed Multiband Compressor 3". The
    // name must not be null, as it is appended to a string.
    void setDefaultCrossovers(ParamList& l, bool fixed, const char* processor) override {
        note(std::string(fixed ? "fixed " : "kept ") + processor, l);
    }
    void updateDependents(ParamList& l, RegistryCore&) override { note("updateDependents", l); }

    std::vector<std::string> calls;
    // Entry i belongs to calls[i] only while both vectors are cleared together; clearing calls
    // alone shifts the pairing.
    std::vector<bool> duringLoad;

private:
    void note(std::string what, ParamList& l) {
        calls.push_back(std::move(what));
        duringLoad.push_back(l.isLoading());
    }
};

using SectionFn = std::function<void(ParamList&, int32_t&)>;

// The four sections as callables (an empty one adds nothing).
class FnCatalogue : public CatalogueBuilder {
public:
    // These run while the ParamList is being constructed, so they must be assigned before that.
    // Each gets the position by reference, and what it adds moves the start of the next section:
    // one element from configuration makes processing start at 1.
    SectionFn configuration, processing, bands, bottomBar;
    void createConfigurationSection(ParamList& l, RegistryCore&, int32_t& pos, int32_t&) override {
        // Calling an empty std::function would throw, so an unset section is skipped. The last
        // position argument is not passed on to the callable.
        if (configuration) configuration(l, pos);
    }
    void createProcessingSection(ParamList& l, RegistryCore&, int32_t& pos, int32_t&) override {
        if (processing) processing(l, pos);
    }
    void createBandsSection(ParamList& l, RegistryCore&, int32_t& pos, int32_t&) override {
        if (bands) bands(l, pos);
    }
    void createBottomBarSection(ParamList& l, RegistryCore&, int32_t& pos, int32_t&) override {
        if (bottomBar) bottomBar(l, pos);
    }
};

// Creates an element in the registry's text area and adds it at `pos`.
template <class T, class... Args>
T* put(ParamList& l, int32_t& pos, Args&&... args) {
    // No owner is kept here: the raw pointer goes to the list, and the returned one is for further
    // setup, such as hiding a page.
    T* p = new T(l.textArea(), std::forward<Args>(args)...);
    // The id is taken from the element itself, so the two cannot disagree. The position must match
    // the number of elements added so far; the registry reports a wrong one as an error and maps
    // the real one.
    l.add(p->getId(), p, pos++);
    return p;
}

inline PBegin* marker(ParamList& l, int32_t& pos, int32_t id, const char* caption) {
    return put<PBegin>(l, pos, id, caption);
}
inline PSubLevel* page(ParamList& l, int32_t& pos, int32_t id, int32_t level, const char* caption) {
    // The tree comes from order and level alone: a page belongs to the nearest earlier page of a
    // lower level, so moving a call changes its parent.
    return put<PSubLevel>(l, pos, id, level, makeLabelSet(caption));
}
inline PBool* yesNo(ParamList& l, int32_t& pos, int32_t id, const char* section, const char* key,
                    bool def = false) {
    return put<PBool>(l, pos, id, def, 0, makeHostNames(), section, key, makeLabelSet(key));
}
inline PFloat* number(ParamList& l, int32_t& pos, int32_t id, const char* section, const char* key,
                      float def = 0, float min = -100, float max = 100) {
    // The helper takes the default before the limits, while PFloat takes the limits first.
    return put<PFloat>(l, pos, id, min, max, 0.0f, def, 2, 1.0f, makeHostNames(), section, key,
                       makeLabelSet(key), 1.0f);
}

// CPU placement choices: any CPU, CPU 0, CPU 1, custom mask.
inline const EnumOption kAffinityOptions[] = {{1022, "Any CPU", "Any CPU", 0, 0},
                                              {0, "CPU 0", "CPU 0", 0, 0},
                                              {1, "CPU 1", "CPU 1", 0, 0},
                                              {1023, "Custom mask", "Custom mask", 0, 0}};

// A catalogue of the real shape: the scope markers, the pages the scopes
// name and the elements the loader converts, with a plain value or two.
class MiniCatalogue : public FnCatalogue {
public:
    // The order across sections matters: the scopes opened in the first two are closed in bands.
    // If a test replaces a section, a marker can lose its partner, and such a scope comes out
    // empty.
    MiniCatalogue() {
        configuration = [](ParamList& l, int32_t& p) {
            marker(l, p, kMarkerAllSettingsStart, "---ALLSETTINGS START---");
            page(l, p, 10001, 0, "Configuration");
            // Read while the section runs, which relies on the list having filled its tables
            // before it calls the builders.
            const OptionTable langs = l.languageTable();
            put<PEnum>(l, p, kIdLanguage, langs.options, false, langs.count, 0, 0, makeHostNames(),
                       "Brevant Configuration", "Language", makeLabelSet("Language|%s"));
            // The 4 must match the number of entries in kAffinityOptions. The 1022 is the value of
            // the "Any CPU" entry, not a position in the table.
            put<PEnum>(l, p, kIdAffinityGuiList, kAffinityOptions, false, 4, 0, 1022, makeHostNames(),
                       "Brevant Configuration", "Affinity GUI - list", makeLabelSet("GUI CPU|%s"));
            put<PHex>(l, p, kIdAffinityGuiMask, 8, 0xFFFFFFFFll, makeHostNames(), "Brevant Configuration",
                      "Affinity GUI", makeLabelSet("GUI mask|%s"));
            // Placed after the language and CPU elements, which keeps them out of the audio and FM
            // scope. The transmitter switch that follows is inside that scope but ahead of the
            // audio start, so the audio scope leaves it out.
            marker(l, p, kMarkerAudioFmStart, "---AUDIO/FM START---");
            yesNo(l, p, kIdFmTransmitterEnabled, "FM Transmitter", "Enabled");
        };
        processing = [](ParamList& l, int32_t& p) {
            marker(l, p, kMarkerAudioStart, "---AUDIO START---");
            marker(l, p, kMarkerRepairStart, "---REPAIR START---");
            page(l, p, kPageRepair, 0, "Repair");
            page(l, p, kPageDehummer, 1, "Dehummer");
            yesNo(l, p, kIdExternalPnrData, "PNR", "External PNR data available");
            // The declipper scope runs from this page to the repair end marker, so anything added
            // between the two joins it.
            page(l, p, kPageDeclipper, 1, "Declipper");
            number(l, p, 20, "Declipper", "Threshold", 0.5f);
            marker(l, p, kMarkerRepairEnd, "---REPAIR END---");
            marker(l, p, kMarkerProcessingStart, "---PROCESSING START---");
            page(l, p, kPageProcessing, 0, "Processing");
            page(l, p, kPageAgc, 1, "AGC");
            put<PInt>(l, p, kIdAgcBands, 1, 3, 3, 2, makeHostNames(), "Pre Compressor", "Number of AGC bands",
                      makeLabelSet("AGC bands|%d"));
            page(l, p, kPageRavodud, 1, "Ravodud Urudezor");
            // The ids are consecutive, with band 9 at kIdSubtractBand1 + 8. Labels rotate through
            // eight buffers, so the ninth overwrites the first; a label's pointer must not be
            // relied on beyond the next seven calls.
            for (int b = 1; b <= 9; ++b)
                number(l, p, kIdSubtractBand1 + b - 1, "Ravodud Urudezor 2",
                       l.formatLabel("New method Subtract - band %d", b), 0.0f, -1.0f, 1.0f);
        };
        bands = [](ParamList& l, int32_t& p) {
            page(l, p, kPageLimitingClipping, 1, "Limiting & Clipping");
            number(l, p, kIdExtraLoudness, "Common", "Extra loudness", 0.0f, 0.0f, 10.0f);
            yesNo(l, p, kIdExtraLoudnessEnabled, "Common", "Extra loudness - Enabled");
            // The adjacent literals join into one settings key, so the space at the end of the
            // first piece is part of the key.
            number(l, p, kIdStrictClippingLevel, "Common",
                   "Extra loudness - New Bass Protection - Strict clipping - Never dynamically raise bass "
                   "level above",
                   1.0f, 0.0f, 10.0f);
            number(l, p, kIdFallbackClippingLevel, "Common",
                   "Extra loudness - New Bass Protection - Delay clipping - Fallback clipping level", 1.0f,
                   0.0f, 10.0f);
            yesNo(l, p, kIdAdvancedBassProtection, "Common", "Extra loudness - Advanced Bass Protection");
            yesNo(l, p, kIdSmoothSlope, "Common", "Extra loudness - New Bass Protection - Smooth Slope");
            // Another level-2 page follows at once, so this one has no elements and its scope is
            // empty.
            page(l, p, kPageAdvancedClipper, 2, "Advanced Clipper");
            page(l, p, kPageOldMultiband, 2, "Old Multiband Compressor");
            yesNo(l, p, kIdEqualizeAfterMultiband, "Multiband Compressor",
                  "Equalize after multiband compression");
            number(l, p, kIdFlatResponse, "Multiband Compressor 3", "Flat frequency response", 1.0f, 0.0f,
                   10.0f);
            number(l, p, kIdFlatResponseNew, "Multiband Compressor 3", "Flat frequency response new", 0.76f,
                   0.0f, 10.0f);
            // Called before the end marker is added, so the count is that marker's position and
            // the settings part stops just short of it. Without this call the settings scope would
            // be empty.
            l.markSettingsEnd(l.count());
            // The end markers close the scopes in the reverse order of their start markers, which
            // keeps each scope nested in the next larger one.
            marker(l, p, kMarkerProcessingEnd, "---PROCESSING END---");
            marker(l, p, kMarkerAudioEnd, "---AUDIO END---");
            marker(l, p, kMarkerAudioFmEnd, "---AUDIO/FM END---");
            marker(l, p, kMarkerAllSettingsEnd, "---ALLSETTINGS END---");
            l.loadLanguage(nullptr, nullptr);
        };
        bottomBar = [](ParamList& l, int32_t& p) {
            // Comes after the last end marker, so a reset of all settings does not reach it. Its
            // level 0 also ends the page before it.
            page(l, p, kPageBottom1, 0, "BOTTOM 1");
            put<PButton>(l, p, 10371, makeLabelSet("Reset"));
        };
    }
};

// The value texts of an element, one per stored value.
inline std::vector<std::string> valueTexts(Param& p) {
    std::vector<std::string> out;
    for (int j = 0; j < p.storedValueCount(); ++j) {
        const char* t = p.valueToText(j);
        out.push_back(t != nullptr ? t : "<none>");
    }
    return out;
}

inline std::string textOf(ParamList& l, int32_t id) {
    Param* p = l.find(id);
    const char* t = p != nullptr ? p->valueToText(0) : nullptr;
    return t != nullptr ? t : "<none>";
}

inline std::string readFile(const std::string& path) {
    // Binary mode keeps line endings as they are on disk. A file that cannot be opened gives an
    // empty string, just like an empty file.
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes can be read back on
    // return. An existing file is replaced, and a failed open goes unreported.
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace brevant::testing
