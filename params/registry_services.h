// What the registry needs from the layers above and beside it.  The registry
// sits below the engine core, the catalogue, the transfer and the layout
// passes, so it reaches each of them through an interface it owns here; the
// owner of each implements it.
#pragma once

#include <cstdint>
#include <string>

namespace brevant {

class ParamList;
struct NoiseProfileStore;

// The sound-card devices of one direction: 0 input, 1 output, 2 the
// stand-alone program's ASIO drivers.  This base has no device at all (only
// the system's default, device -1, without a name); the audio layer
// implements the real lists.
class SoundCardList {
public:
    virtual ~SoundCardList() = default;
    // Number of devices of a direction; -1 for a direction the list lacks.
    virtual int32_t sound_card_count(int32_t direction) const;
    // Name of a device (from -1, the system's default), at most 31
    // characters; empty when the number is out of range.
    virtual std::string sound_card_name(int32_t direction, int32_t device) const;
};

// The engine core as the registry sees it.
class RegistryCore {
public:
    // The noise-profile store the settings files carry; null when the core
    // keeps none.
    virtual NoiseProfileStore* noiseProfiles() { return nullptr; }
    // Called after a load has read profiles into that store.
    virtual void noiseProfilesLoaded() {}
    virtual const SoundCardList& soundCards() const;
    // The CPUs the process may run on (bit n: CPU n), read when the
    // registry is built: the CPU choices offer these.
    virtual uint64_t processCpus() const;
    // Copied by the registry at construction; the layout passes read it.
    virtual bool environmentLayoutFlag() const { return false; }
    // The folder of the program's or plug-in's module file: language files
    // are listed there and exports go there first.
    virtual std::string moduleFolder() const;
    // The user's profile folder: the second export folder.
    virtual std::string profileFolder() const;
    // The user interface's "Preset upgrade warning: Advanced Clipper" flag.
    virtual void setUpgradeWarning(bool /*on*/) {}

protected:
    ~RegistryCore() = default;
};

// The passes that move values between the parameters and the engine, and the
// page layout passes.  Without them (nullptr) the registry's calls do nothing.
class RegistryPasses {
public:
    virtual void loadFromEngine(ParamList& list, RegistryCore& core) = 0;
    virtual void storeToEngine(ParamList& list, RegistryCore& core) = 0;
    virtual void relayout(ParamList& list, RegistryCore& core) = 0;
    // For "Multiband Compressor 3", "Multiband Compressor 5" and
    // "Ravodud Urudezor 2": from the fixed tables, or the current crossovers
    // kept as defaults.
    virtual void setDefaultCrossovers(ParamList& list, bool useFixedTables, const char* processor) = 0;
    // The dependent-range pass; ParamList::updateDependents guards it.
    virtual void updateDependents(ParamList& list, RegistryCore& core) = 0;
    // Choices whose option tables follow another element's value take the
    // tables that value selects.
    virtual void followOptionTables(ParamList& /*list*/) {}
    // The layout pass of the display (ParamList::updateLayout guards it).
    virtual void updateLayout(ParamList& /*list*/, RegistryCore& /*core*/) {}
    // The mode pass (ParamList::runModePass takes the list mutex).
    virtual void runModePass(ParamList& /*list*/, RegistryCore& /*core*/) {}

protected:
    ~RegistryPasses() = default;
};

// The four builders that fill the registry, in this order.  Each adds its
// elements with ParamList::add at `position` and advances it; `shared` starts
// at -1 and is passed from one builder to the next.
class CatalogueBuilder {
public:
    virtual void createConfigurationSection(ParamList& list, RegistryCore& core, int32_t& position,
                                            int32_t& shared) = 0;
    virtual void createProcessingSection(ParamList& list, RegistryCore& core, int32_t& position,
                                         int32_t& shared) = 0;
    // Calls ParamList::markSettingsEnd before its four end markers and
    // ParamList::loadLanguage (no folder, no name) as its last act.
    virtual void createBandsSection(ParamList& list, RegistryCore& core, int32_t& position,
                                    int32_t& shared) = 0;
    virtual void createBottomBarSection(ParamList& list, RegistryCore& core, int32_t& position,
                                        int32_t& shared) = 0;

protected:
    ~CatalogueBuilder() = default;
};

}  // namespace brevant
