// The tests' variant of the plug-in exports these beside its entry: the
// FFT layer's fault hook and the process state the tests watch.
#include <cstring>
#include <string>

#include "hosts/vst/abrevant.h"
#include "platform/fft/fft_testing.h"
#include "platform/log/error_state.h"

#define TESTING_EXPORT extern "C" __attribute__((visibility("default")))

TESTING_EXPORT void brevant_vst_testing_fail_fft(int order) {
    brevant::fail_fft_order_for_tests(order);
}

TESTING_EXPORT int brevant_vst_testing_instances() {
    return brevant::vst_host::instanceCount();
}

TESTING_EXPORT int brevant_vst_testing_live_apps() {
    return static_cast<int>(brevant::vst_host::liveInstances().size());
}

TESTING_EXPORT int brevant_vst_testing_fft_planning_runs() {
    return brevant::fft_planning_runs_for_tests();
}

// The last error message, cut to `size` bytes with its terminating zero.
TESTING_EXPORT void brevant_vst_testing_last_message(char* text, int size) {
    if (text == nullptr || size <= 0) return;
    const std::string m = brevant::last_message();
    const size_t n = std::min(m.size(), static_cast<size_t>(size - 1));
    std::memcpy(text, m.data(), n);
    text[n] = '\0';
}

TESTING_EXPORT void brevant_vst_testing_fail_next_allocation() {
    brevant::vst_host::failNextAllocationForTests();
}

// The module file and the ini file the instance behind `effect` found.
TESTING_EXPORT void brevant_vst_testing_module_paths(brevant::vst::AEffect* effect, char* module, char* ini,
                                                     int size) {
    if (module == nullptr || ini == nullptr || size <= 0) return;
    module[0] = ini[0] = '\0';
    auto* self = effect != nullptr ? static_cast<brevant::vst::EffectBase*>(effect->object) : nullptr;
    auto* plugin = dynamic_cast<brevant::vst_host::ABrevant*>(self);
    if (plugin == nullptr || plugin->app() == nullptr || plugin->app()->core() == nullptr) return;
    const brevant::ProcessorCore& core = *plugin->app()->core();
    brevant::vst::copyHostText(module, core.config.moduleFileName, static_cast<size_t>(size));
    brevant::vst::copyHostText(ini, core.iniPath, static_cast<size_t>(size));
}
