// The noise profiles between the settings files' store and the processing
// chain's noise remover (control threads).
#pragma once

namespace brevant {

class ProcessorCore;
struct NoiseProfileStore;

// Before a save: the chain's current profile (slot 0) into the store, and
// `present` from the profile's ready flag.  Without a noise remover the
// store stays as it is.
void noiseProfilesFromCore(ProcessorCore& core, NoiseProfileStore& store);

// After a load that found profiles: slot 0 handed to the chain's noise
// remover, adopted at its next block.
void noiseProfilesToCore(const NoiseProfileStore& store, ProcessorCore& core);

// Whether a store that noiseProfilesFromCore has just refreshed holds only
// what that call writes into a new store: nothing the core cannot give back.
bool noiseProfilesOnlyFromCore(ProcessorCore& core, const NoiseProfileStore& store);

}  // namespace brevant
