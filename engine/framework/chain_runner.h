// How a framework worker runs the processing chain on its block.  The
// framework owns the block, its buffers, descriptors, pool and context; the
// chain (a higher layer) implements this interface.  Every call runs on the
// worker's own thread; calls for different workers run at the same time.
#pragma once

#include <cstdint>

#include "engine/stage/block_geometry.h"
#include "engine/stage/sample_pool.h"
#include "engine/stage/stage_context.h"
#include "platform/threads/location.h"

namespace brevant {

class MultiplexAssembler;
class CalibrationSignals;

constexpr int kMultiplexSwitches = 6;
// The chain's monitor switches, copied per block by the block entry: the
// FM transmitter on, the AM transmitter alone on.
constexpr int kMonitorSwitches = 2;

// The multiplex record of one block, set by the host at its apply points.
struct MultiplexLevels {
    float amPathGains[3] = {1.0f, 1.0f, 1.0f};  // 1.0 each unless AM only
    uint8_t amOnly = 0;
    float subcarrierLevel = 0.0f;  // pilot and RDS volume, as a fraction
    float mainChannelGain = 1.0f;
};

// One worker's block as the chain sees it.
struct WorkerBlock {
    int worker = 0;
    int marker = 0;      // block slot of the chain's progress ring
    int64_t number = 0;  // running block number
    // Blocks handed to workers before this one; marker = sequence modulo
    // the marker count.  Blocks the front passed through do not count.
    int64_t sequence = 0;
    // The settings record the host interface chose at its last apply point
    // before the hand-over (-1: none).  The block holds it until
    // blockFinished or blockAbandoned returns (Framework::blocksHolding).
    int32_t settingsTag = -1;
    int channels = 2;
    int workers = 1;  // workers in the rotation when the block was handed over
    // The five geometries of the block: processing rate (P), chain rate (L),
    // host rate (L x F), processing rate x M (P x M), chain rate x M (L x M).
    BlockDesc* processing = nullptr;
    BlockDesc* chain = nullptr;
    BlockDesc* host = nullptr;
    BlockDesc* processingMpx = nullptr;
    BlockDesc* chainMpx = nullptr;
    StageContext* context = nullptr;
    SampleSetPool* pool = nullptr;
    // Planar, channel c at kPlaneStride c.
    float* chainBlock = nullptr;
    float* spareBlock = nullptr;
    float* chainOutput = nullptr;
    uint8_t multiplexSwitches[kMultiplexSwitches] = {};
    MultiplexLevels multiplexLevels;
    uint8_t monitorSwitches[kMonitorSwitches] = {};
    // The worker's location text, named in crash messages: the chain stores
    // each step's label here before the step.
    LocationSlot* location = nullptr;
    // The multiplex's subcarrier values that came with the block's hop (one
    // per new multiplex sample), subcarrierCount of them.
    const float* subcarrier = nullptr;
    int subcarrierCount = 0;
};

// Where runProcessingChain left its outputs.
struct ChainOutputs {
    bool outputInSpare = false;  // host output in spareBlock, else chainBlock
    bool meterOutput = false;    // meter output in chainOutput, else chainBlock
};

// The monitor output conversion of one block.
struct MonitorRequest {
    bool wanted = false;  // a monitor switch of the block is on or sound-card slot 0 plays
    bool multiplex = false;
    MultiplexAssembler* mpx = nullptr;
    bool clipperFlag = false;
    CalibrationSignals* calibrate = nullptr;
};

class ChainRunner {
public:
    virtual ~ChainRunner() = default;

    // Long-edge-fade option of the block's window tables.
    virtual bool windowOption() { return false; }
    // Worker `worker` was just allocated (framework construction or
    // Framework::setWorkerCount, on that caller's thread, never the front's),
    // before its first block: the place to make its per-worker stages.
    // Once per worker.
    virtual void workerAllocated(int /*worker*/) {}
    // Before each block, after the framework reset the pool: worker stages,
    // CPU placement, progress slot, grid columns to re-create.
    virtual void prepareWorker(WorkerBlock& block) = 0;
    virtual void runInputChain(WorkerBlock& block) = 0;
    // The multiplex and RDS step (instance B only); the chain reads
    // multiplexSwitches[0] itself.
    virtual void runMultiplexStep(WorkerBlock&) {}
    virtual ChainOutputs runProcessingChain(WorkerBlock& block) = 0;
    // The chain of this block is done (before the output conversions).
    virtual void chainFinished(WorkerBlock&) {}
    virtual MonitorRequest monitorOutput(WorkerBlock&) { return {}; }
    // After the monitor conversion: the block's progress mark to "finished".
    virtual void blockFinished(WorkerBlock&) {}
    // A step threw: the chain must let the block's successor on only after
    // the block's predecessor has passed every group (wait for it first),
    // then mark the block finished.  `block` is the one that was running.
    virtual void blockAbandoned(WorkerBlock&) {}
    // Teardown: release every wait the chain's steps may be in.
    virtual void stopRequested() {}
};

}  // namespace brevant
