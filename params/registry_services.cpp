#include "params/registry_services.h"

#include "platform/env/environment.h"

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

std::string RegistryCore::moduleFolder() const {
    const std::string path = module_path();
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string RegistryCore::profileFolder() const {
    return profile_folder();
}

}  // namespace brevant
