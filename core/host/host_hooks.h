// The jobs other parts of the program do for the block driver, and the
// control thread that runs the slow ones.
//
// Starting servers, polling and reopening sound cards and placing the server
// threads on CPUs block, allocate and touch devices, so they never run on the
// host's audio thread: the block driver only asks for them, and the host
// interface's control thread ("HostControl") runs them.  That thread is
// started when a host interface is built with hooks and stopped and joined
// (within kEngineTeardownJoinMs) when it is destroyed.  An exception out of
// a hook ends its pass, is recorded as the crash message and flagged; the
// next pass runs as usual.
//
// Order: in one pass the control thread runs what was asked for in the
// order of a block: updateServers, pollSoundcards, restartDevices,
// wakeServers.  A block hands over its requests at its end, all at once, so
// a pass never holds half a block's requests: a poll always comes with its
// restart and, in a block, with that block's server upkeep and wake.  Requests made
// while a pass runs go to the next pass; several blocks' requests of one kind
// make one call (the hooks keep their servers and devices in line with the
// settings, so one call catches up).  wakeServers gets the values of the
// last block that asked.
//
// A slow hook delays the hooks after it in its pass and the next passes,
// never a block.  The hooks read the settings application's results (slot
// rates, allowed slots) as the last apply before their pass left them; an
// apply reads what the last finished poll left (the slots' driver channels),
// and the restart notice a restart sets is taken by the first apply after it.
//
// The other hooks run on the audio thread inside the block call and must be
// as cheap as the sample loop they sit in (no locks but hand-over events, no
// allocation, no system calls that block).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/threads/affinity.h"
#include "platform/threads/events.h"
#include "platform/threads/location.h"
#include "platform/threads/thread.h"

namespace brevant {

class HostInterface;

inline constexpr char kHostControlThreadName[] = "HostControl";
// The hooks start servers and resolve names: more stack than an engine thread.
constexpr size_t kHostControlStackBytes = 512 * 1024;

// The defaults do nothing.
class HostBlockHooks {
public:
    virtual ~HostBlockHooks() = default;

    // The host interface the hooks serve, told by its constructor (and null
    // by its destructor): the output-synchronised entry feeds it.
    virtual void attachHost(HostInterface* /*host*/) {}

    // ---- control thread -----------------------------------------------------
    // Asked for at every block: starts, restarts or stops the servers.
    virtual void updateServers() {}
    // Asked for by every block: the web remote's display delay, the CPU
    // placement of the web remote and UECP server threads, and the web
    // remote's wake event.
    virtual void wakeServers(float /*hostLatencySeconds*/, AffinitySetting /*placement*/) {}
    // Sound-card slots, asked for by every settings application: the status
    // poll, then the device restarts.
    virtual void pollSoundcards() {}
    virtual void restartDevices() {}

    // ---- audio thread -------------------------------------------------------
    // Rate statistics of the output-synchronised mode; true: resample.
    virtual bool feed_rate_statistics(float /*rate*/, int /*frames*/) { return false; }
    // The output-synchronised per-sample entry (only while the above is true).
    virtual void processSampleResampled(float* /*sample*/, float /*rate*/, bool /*apply*/, int /*channel*/) {}
    // After the sample loop: the resampler's two factors and three counts.
    virtual void readResamplerStatus(float (&/*values*/)[2], int32_t (&/*counts*/)[3]) {}
    // Once per frame: the first two channels into subcarrier samples.
    virtual void generateScaFrame(const float* /*frame*/, int /*steps*/) {}
    virtual void wakeDisplayThread() {}
    virtual bool displayHidden() { return false; }
    // At the end of a settings application: the restart notice (taken and
    // cleared), on which the restart counters go to 0.
    virtual bool takeRestartNotice() { return false; }
    virtual void clearRestartCounters() {}
};

// The control thread and the requests the audio thread hands it.  The
// request calls (ask, beginBatch, endBatch, setServerWake) belong to the
// audio thread; they take no lock but the wake event's and never allocate.
class HostControl {
public:
    enum Request : uint32_t {
        kUpdateServers = 1u << 0,
        kPollSoundcards = 1u << 1,
        kRestartDevices = 1u << 2,
        kWakeServers = 1u << 3,
    };

    HostControl();
    ~HostControl();  // stop(kEngineTeardownJoinMs)
    HostControl(const HostControl&) = delete;
    HostControl& operator=(const HostControl&) = delete;

    // start and stop on the owner's thread while no block runs.
    // Starts the thread on `hooks` (which must outlive it).  False, with the
    // error flagged, when the system refused the thread: requests are then
    // dropped.
    bool start(HostBlockHooks* hooks);
    // Stop flag and wake event; waits up to `boundMs` for the pass under way
    // (a hook is not interrupted, the pass runs no further hook).  On a
    // time-out the thread is reported with kThreadDidNotCloseMessage and left
    // to end alone with its own record: the hooks must outlive it.  True
    // when the thread ended (or never ran).
    bool stop(int boundMs);
    bool running() const { return thread_.joinable(); }

    // ---- audio thread ---------------------------------------------------------
    // Requests between beginBatch and endBatch (nested: the outermost end)
    // are handed over together at the end; outside a batch at once.
    void beginBatch() { ++batchDepth_; }
    void endBatch();
    void ask(uint32_t requests);
    // The values the next wakeServers gets.
    void setServerWake(float hostLatencySeconds, AffinitySetting placement);

    // ---- any thread -------------------------------------------------------------
    // Passes the thread has finished.
    int64_t passes() const { return shared_->passes.load(std::memory_order_acquire); }

private:
    // Shared with the thread: a thread left running at teardown keeps it.
    struct Shared {
        AutoResetEvent wake{false};
        std::atomic<uint32_t> requests{0};
        std::atomic<bool> stop{false};
        std::atomic<float> hostLatency{0.0f};
        std::atomic<int64_t> serverPlacement{AffinitySetting{}.packed()};
        std::atomic<int64_t> passes{0};
        HostBlockHooks* hooks = nullptr;
        LocationSlot location{kHostControlThreadName};
    };
    static void loop(Shared& s);
    static void runPass(Shared& s, uint32_t requests);
    void handOver();

    std::shared_ptr<Shared> shared_;
    Thread thread_;
    uint32_t batch_ = 0;  // audio thread: requests of the batch under way
    int batchDepth_ = 0;
};

// Requests of one scope (a block, an apply) handed over together at its end,
// also when the scope is left by an exception.
class HostRequestBatch {
public:
    explicit HostRequestBatch(HostControl& control) : control_(control) { control_.beginBatch(); }
    ~HostRequestBatch() { control_.endBatch(); }
    HostRequestBatch(const HostRequestBatch&) = delete;
    HostRequestBatch& operator=(const HostRequestBatch&) = delete;

private:
    HostControl& control_;
};

}  // namespace brevant
