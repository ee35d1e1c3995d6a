#include "params/registry_services.h"

#include "platform/env/environment.h"
#include "platform/threads/affinity.h"

namespace brevant {

int32_t SoundCardList::sound_card_count(int32_t direction) const {
    return direction == 0 || direction == 1 ? 0 : -1;
}

std::string SoundCardList::sound_card_name(int32_t, int32_t) const {
    return std::string();
}

const SoundCardList& RegistryCore::soundCards() const {
    static const SoundCardList none;
    return none;
}

uint64_t RegistryCore::processCpus() const {
    const cpu_set_t& set = process_cpu_set();
    uint64_t cpus = 0;
    for (int cpu = 0; cpu < 64; ++cpu)
        if (CPU_ISSET(cpu, &set)) cpus |= uint64_t{1} << cpu;
    return cpus;
}

std::string RegistryCore::moduleFolder() const {
    const std::string path = module_path();
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string RegistryCore::profileFolder() const {
    return profile_folder();
}

}  // namespace brevant
