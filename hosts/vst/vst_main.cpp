// The library's entry: exported as VSTPluginMain and as main (one function).
#include "hosts/vst/abrevant.h"

using brevant::vst::AEffect;
using brevant::vst::HostCallback;

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(HostCallback host) {
    if (host == nullptr) return nullptr;
    // A host that answers 0 to the version request gets no effect.
    if (host(nullptr, brevant::vst::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
    brevant::vst_host::ABrevant* effect = brevant::vst_host::createEffectInstance(host);
    return effect != nullptr ? effect->getAeffect() : nullptr;
}

// The older hosts' name of the same entry.
extern "C" __attribute__((visibility("default"), alias("VSTPluginMain"))) AEffect* vstMainEntry(
    HostCallback host) __asm__("main");
