// Internal to the processing section: element creation, the per-kind value
// moves, layout setters and hooks shared by construction and both passes.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "catalogue/processing/processing_section.h"
#include "params/params.h"

namespace brevant::catalogue {

enum class Phase { kCreate, kLoad, kStore };

// Engine fields are shared with the audio path: every access is atomic.
inline bool readSwitch(FieldRef f) {
    switch (f.type) {
        case FieldType::kBool:
            return std::atomic_ref<bool>(*static_cast<bool*>(f.address)).load(std::memory_order_relaxed);
        case FieldType::kByte:
            return std::atomic_ref<uint8_t>(*static_cast<uint8_t*>(f.address))
                       .load(std::memory_order_relaxed) != 0;
        case FieldType::kInt32:
            return std::atomic_ref<int32_t>(*static_cast<int32_t*>(f.address))
                       .load(std::memory_order_relaxed) != 0;
        case FieldType::kFloat:
            return std::atomic_ref<float>(*static_cast<float*>(f.address)).load(std::memory_order_relaxed) !=
                   0.0f;
        case FieldType::kCoreByte:
            return static_cast<Relaxed<uint8_t>*>(f.address)->load() != 0;
        case FieldType::kCoreFloat:
            return static_cast<Relaxed<float>*>(f.address)->load() != 0.0f;
        default:
            return false;
    }
}

inline void writeSwitch(FieldRef f, bool on) {
    switch (f.type) {
        case FieldType::kBool:
            std::atomic_ref<bool>(*static_cast<bool*>(f.address)).store(on, std::memory_order_relaxed);
            break;
        case FieldType::kByte:
            std::atomic_ref<uint8_t>(*static_cast<uint8_t*>(f.address))
                .store(on ? 1 : 0, std::memory_order_relaxed);
            break;
        case FieldType::kInt32:
            std::atomic_ref<int32_t>(*static_cast<int32_t*>(f.address))
                .store(on ? 1 : 0, std::memory_order_relaxed);
            break;
        case FieldType::kFloat:
            std::atomic_ref<float>(*static_cast<float*>(f.address))
                .store(on ? 1.0f : 0.0f, std::memory_order_relaxed);
            break;
        case FieldType::kCoreByte:
            *static_cast<Relaxed<uint8_t>*>(f.address) = on ? 1 : 0;
            break;
        case FieldType::kCoreFloat:
            *static_cast<Relaxed<float>*>(f.address) = on ? 1.0f : 0.0f;
            break;
        default:
            break;
    }
}

inline float readFloat(FieldRef f) {
    if (f.type == FieldType::kCoreFloat) return static_cast<Relaxed<float>*>(f.address)->load();
    if (f.type != FieldType::kFloat) return 0.0f;
    return std::atomic_ref<float>(*static_cast<float*>(f.address)).load(std::memory_order_relaxed);
}

inline void writeFloat(FieldRef f, float v) {
    if (f.type == FieldType::kFloat)
        std::atomic_ref<float>(*static_cast<float*>(f.address)).store(v, std::memory_order_relaxed);
    else if (f.type == FieldType::kCoreFloat)
        *static_cast<Relaxed<float>*>(f.address) = v;
}

inline int32_t readInt(FieldRef f) {
    if (f.type != FieldType::kInt32) return 0;
    return std::atomic_ref<int32_t>(*static_cast<int32_t*>(f.address)).load(std::memory_order_relaxed);
}

inline void writeInt(FieldRef f, int32_t v) {
    if (f.type == FieldType::kInt32)
        std::atomic_ref<int32_t>(*static_cast<int32_t*>(f.address)).store(v, std::memory_order_relaxed);
}

inline bool isFloatField(FieldRef f) {
    return f.type == FieldType::kFloat || f.type == FieldType::kCoreFloat;
}

inline FieldRef locate(const ProcessingSection::Step& s, ProcessingEngine& engine) {
    return s.element->bind.locate != nullptr ? s.element->bind.locate(engine, s.band) : FieldRef{};
}

ParamType typeCodeOf(Kind k);

// Load and store of one element of a step list, shared by the sections
// that walk ProcessingSection steps.  A non-finite float becomes the
// element's default.
namespace section_values {
// Rows of a table (loops expanded per band) as steps of a section.
void flatten(const Element* rows, int32_t count, int32_t table, int32_t band, bool inRow,
             std::vector<ProcessingSection::Step>& out);
float finiteOrDefault(float v, const PFloat& f);
void loadValue(Param* p, const ProcessingSection::Step& step, ProcessingEngine& engine);
void storeValue(Param* p, const ProcessingSection::Step& step, ProcessingEngine& engine);
}  // namespace section_values

Param* createElement(const ProcessingSection::Step& step, ParamList& list, ProcessingEngine& engine);
void applyLayout(Param* p, const Element& e, const ParamList& list, int32_t mode);
// The noise gate's threshold of band 1..7 from the engine's total and band level.
void writeNoiseGateThreshold(StageSettings& s, int32_t band);
void runHook(Phase phase, Param* p, const ProcessingSection::Step& step, ParamList& list,
             ProcessingEngine& engine);

}  // namespace brevant::catalogue
