#include "hosts/vst/host_routing.h"

#include <cmath>
#include <cstdio>

#include "platform/threads/relaxed_field.h"
#include "platform/vst/effect_base.h"

namespace brevant::vst_host {

namespace {

// The latency choice's host scale and its options.
constexpr float kLatencyScale = 20.0f;
constexpr int32_t kMinExponent = 9;
constexpr int32_t kMaxExponent = 12;

template <class T>
bool store(Relaxed<T>& field, T value) {
    if (field.load() == value) return false;
    field = value;
    return true;
}

bool storeSwitch(bool& field, bool value) {
    if (relaxedLoad(field) == value) return false;
    relaxedStore(field, value);
    return true;
}

}  // namespace

bool routed(int32_t index) {
    return index == kBypassIndex || index == kLatencyIndex || index == kDelossifierIndex ||
           index == kPreRingingKillerIndex || index == kOutputLevelIndex;
}

float routedValue(const ProcessorCore& core, int32_t index) {
    switch (index) {
        case kBypassIndex:
            return core.config.bypass.load() != 0 ? 1.0f : 0.0f;
        case kLatencyIndex:
            return static_cast<float>(core.config.blockExponent.load()) / kLatencyScale;
        case kDelossifierIndex:
            return relaxedLoad(core.settings.delossifier.enabled) ? 1.0f : 0.0f;
        case kPreRingingKillerIndex:
            return relaxedLoad(core.settings.delossifier.preRingingKiller) ? 1.0f : 0.0f;
        case kOutputLevelIndex: {
            const float level = core.config.pluginOutputLevel.load();
            return level > 0.0f ? (level < 1.0f ? level : 1.0f) : 0.0f;
        }
        default:
            return 0.0f;
    }
}

bool setRoutedValue(ProcessorCore& core, int32_t index, float value) {
    if (!std::isfinite(value)) return false;
    const auto on = static_cast<uint8_t>(value >= 0.5f ? 1 : 0);
    switch (index) {
        case kBypassIndex:
            return store(core.config.bypass, on);
        case kLatencyIndex: {
            const double e = std::trunc(static_cast<double>(value) * kLatencyScale + 0.125);
            if (e < kMinExponent || e > kMaxExponent) return false;
            return store(core.config.blockExponent, static_cast<int32_t>(e));
        }
        case kDelossifierIndex:
            return storeSwitch(core.settings.delossifier.enabled, on != 0);
        case kPreRingingKillerIndex:
            return storeSwitch(core.settings.delossifier.preRingingKiller, on != 0);
        case kOutputLevelIndex:
            return store(core.config.pluginOutputLevel, value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value);
        default:
            return false;
    }
}

const char* routedName(int32_t index) {
    switch (index) {
        case kBypassIndex:
            return "GlobByps";
        case kLatencyIndex:
            return "GlobLate";
        case kDelossifierIndex:
        case kPreRingingKillerIndex:
            return "DLPrEnab";
        case kOutputLevelIndex:
            return "MainPosP";
        default:
            return "--------";
    }
}

void routedDisplay(const ProcessorCore& core, int32_t index, char* text) {
    char b[32] = {};
    switch (index) {
        case kBypassIndex:
        case kDelossifierIndex:
        case kPreRingingKillerIndex:
            std::snprintf(b, sizeof b, "%s", routedValue(core, index) >= 0.5f ? "YES" : "NO");
            break;
        case kLatencyIndex:
            std::snprintf(b, sizeof b, "%d", 1 << core.config.blockExponent.load());
            break;
        case kOutputLevelIndex: {
            const float level = core.config.pluginOutputLevel.load();
            if (level > 0.0f)
                std::snprintf(b, sizeof b, "%+.2f", 20.0 * std::log10(static_cast<double>(level)));
            else
                std::snprintf(b, sizeof b, "-inf");
            break;
        }
        default:
            break;
    }
    vst::copyHostText(text, b, vst::kMaxParamTextBytes);
}

}  // namespace brevant::vst_host
