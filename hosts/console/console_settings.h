// The console program's engine and parameter set: the processor core with
// its host block interface, and the ParamList bound to it through the
// catalogue sections that exist (configuration in its console flavour,
// processing, bands).
#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "app/instance_steps.h"
#include "catalogue/bands/bands_section.h"
#include "catalogue/basic_layout.h"
#include "catalogue/binding/core_bands_engine.h"
#include "catalogue/binding/core_engine.h"
#include "catalogue/binding/noise_profile_transfer.h"
#include "catalogue/configuration/configuration_section.h"
#include "catalogue/processing/processing_section.h"
#include "catalogue/transfer_passes.h"
#include "core/host/host_interface.h"
#include "core/processor_core.h"
#include "params/noise_profiles.h"
#include "params/params.h"
#include "params/settings_unread.h"
#include "presets/binding/core_preset_target.h"
#include "presets/preset_menu.h"

namespace brevant::console {

// Values the core adapter does not carry (yet), with their start values.
struct OwnConfigurationValues : ConfigurationEngine {
    ConfigurationValues& configurationValues() override { return values; }
    ConfigurationValues values;
};
struct OwnBandsValues : BandsEngine {
    Relaxed<uint8_t>& allBassHighsEffects() override { return allBassHighs; }
    Relaxed<uint8_t> allBassHighs{1};
};
struct NoOwnConfiguration {};
struct NoOwnBands {};

// The core as the registry and the catalogue sections see it: the
// catalogue's core adapter with the bands section's core values, and what
// it does not provide yet added here (each interface once, so the sections'
// casts find it).
class ConsoleEngine
    : public RegistryCore,
      public CoreBandsEngine,
      public std::conditional_t<std::is_base_of_v<ConfigurationEngine, CoreBandsEngine>, NoOwnConfiguration,
                                OwnConfigurationValues>,
      public std::conditional_t<std::is_base_of_v<BandsEngine, CoreBandsEngine>, NoOwnBands, OwnBandsValues> {
public:
    explicit ConsoleEngine(ProcessorCore& core)
        : CoreBandsEngine(core), core_(core), profiles_(std::make_unique<NoiseProfileStore>()) {}
    // The core's noise-profile store, refreshed from the noise remover; a
    // load's profiles go to the noise remover.
    NoiseProfileStore* noiseProfiles() override {
        noiseProfilesFromCore(core_, *profiles_);
        return profiles_.get();
    }
    void noiseProfilesLoaded() override { noiseProfilesToCore(*profiles_, core_); }

private:
    ProcessorCore& core_;
    std::unique_ptr<NoiseProfileStore> profiles_;
};

using brevant::whyNoSettings;
using brevant::whyUnreadable;

// Most lines the warnings about unread settings take; one more counts the rest.
inline constexpr size_t kUnreadWarningsShown = 20;
// One warning line for each entry or section of the settings file `name`
// that nothing read (the first kUnreadWarningsShown), with what it probably
// means.
void warnUnreadSettings(const std::string& name, const std::vector<UnreadSetting>& unread);
// One warning line for each entry of `name` a number element read whose
// text is not a number (the first kUnreadWarningsShown), with what it gives.
void warnNumberlessSettings(const std::string& name, const std::vector<NumberlessSetting>& numberless);

class ConsoleSettings {
public:
    explicit ConsoleSettings(ProcessorCore& core);
    ParamList& list() { return *list_; }
    ConsoleEngine& engine() { return engine_; }

    // Resets the audio-and-FM scope, then reads the file into the whole
    // list; `print` lists every setting as it is read (standard error).
    // False when the file could not be read; `found`, when given, receives
    // how many of the list's sections and values it held; `unread`, what of
    // it nothing read (and numberless(), then, what was read as a number
    // but is none).
    bool loadSettingsFile(const std::string& name, bool print = false, size_t* found = nullptr,
                          std::vector<UnreadSetting>* unread = nullptr);
    const std::vector<NumberlessSetting>& numberless() const { return numberless_; }
    // -x: the audio and FM settings; -X (`withConfiguration`): the whole
    // list, configuration included.  False when the file was not written.
    bool saveSettingsFile(const std::string& name, bool withConfiguration);
    // The generic factory preset 0x1007 of `menu` (without the closing load).
    void applyFactoryPreset(PresetMenu& menu);
    // The menu entry, ending with the load from the engine.
    void applyMenuPreset(PresetMenu& menu, int32_t group, int32_t entry);

private:
    ConsoleEngine engine_;
    ConfigurationSection configuration_;
    ProcessingSection processing_;
    BandsSection bands_;
    BasicLayout layout_;
    CatalogueSections sections_;
    Catalogue catalogue_;
    TransferPasses passes_;
    std::unique_ptr<ParamList> list_;
    CorePresetTarget presetTarget_;
    std::vector<NumberlessSetting> numberless_;
};

}  // namespace brevant::console
