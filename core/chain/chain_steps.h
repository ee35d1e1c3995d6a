// The processing chain's step table, in chain order, and the table of the
// chain's stage objects, in construction order.  Each step names its label
// (stored in the worker's location text), its group (the progress point it
// waits for and posts before it runs), its Hear position, its switch in the
// ChainSettings record, its stage object (by name, chain_object.h, or a member of
// the worker's own stages), its block of the stage settings and whether its
// stage is built.  A step that is not built passes its block unchanged.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/chain/chain_object.h"
#include "core/chain/chain_settings.h"
#include "engine/settings/stage_settings.h"

namespace brevant {

enum class StepKind : uint8_t {
    Step,     // a stage step
    SubStep,  // part of the step above: its label stays the one stored
    Group,    // waits for the block's predecessor to leave `group`, then posts it
    Post,     // posts `group` without waiting (an unordered group)
    Helper,   // the chain's own work (claims, copies, routing): runs even when passing
};

// When the label is stored: before the step's test, or only when it runs.
enum class LabelStore : uint8_t { Always, WhenRun, None };

// The chain's own work of a step (0: none, the step is a stage call only).
enum class StepWork : uint8_t {
    None,
    ClaimIncoming,      // input part: the block's "incoming" set
    ReleaseIncoming,    // input part's end
    MainEntry,          // main part: per-block values, the "incoming" set
    PreAmplifier,       // pre-amplifier and noise
    Interleave,         // into the "incoming" set
    IncomingCopy,       // the incoming copy and its factor
    CopyEqualizerGain,  // the equaliser's gain into the incoming copy
    Deinterleave,       // back from the "incoming" set
    ClaimOutgoing,      // the "outgoing" set
    ReleaseCopy,        // the incoming copy's end
    EmphasisSetup,      // the emphasis options
    OutputStart,        // copy to the alternate output, streaming emphasis
    OutputPasses,       // the output passes over the block and the alternate output
    End,                // final gain and the output routing
};

// Where a step's stage is: one of the chain's objects, or one per worker.
enum class PerWorker : uint8_t {
    None,
    TrebleRestore,
    PassLowpass,
    TxLowpass,
    Stereo2,
    Multipath,
    Pre,
    De,
    Clip,
    HardLimit,
    SideFilter,
};

// One block of the stage settings record, for the table.
using SettingsBlock = const void* (*)(const StageSettings&);

struct ChainStep {
    const char* code;  // "II", "LP ETC"; sub-steps repeat their step's code
    const char* label;
    StepKind kind = StepKind::Step;
    LabelStore store = LabelStore::Always;
    int8_t group = 0;                        // Group / Post rows
    int8_t hear = -1;                        // Hear position, -1: not guarded
    uint8_t ChainSettings::*gate = nullptr;  // null: decided by the chain (or always)
    ChainObject object = ChainObject::None;  // none: the chain's own or a worker's stage
    PerWorker perWorker = PerWorker::None;
    const char* stageClass = nullptr;
    SettingsBlock block = nullptr;
    bool built = false;  // the stage exists and the step runs it
    StepWork work = StepWork::None;
    bool outputPass = false;  // runs once per output pass
};

// The chain's stage objects in construction order: entry n - 1 is object n.
struct ChainObjectRow {
    ChainObject object;
    const char* stageClass;
    SettingsBlock block;
    bool exists;  // the class is part of the chain now
};

std::span<const ChainStep> chainSteps();
std::span<const ChainObjectRow> chainObjects();

// "code Class" of every step whose stage is not built, comma-separated in
// chain order (a pair repeated by a sub-step once), or "none".
std::string notBuiltSteps(std::span<const ChainStep> steps);

}  // namespace brevant
