// ABrevant: one plug-in instance.  It owns the instance's AppInstance (the
// engine, the registry and the servers) and the host block interface over
// its core, hands the host's channel buffers to the block driver at 16-bit
// full scale and takes its output with the plug-in output level (through
// an interleave buffer for buffers that overlap other than in place, and
// for the adding paths), and reports the chain's latency as the initial
// delay.
//
// Host parameters: each index stands for an element of the instance's
// registry (host_parameters.h).  A write sets the element; its store pass
// (elements to the engine, the settings published for the next block),
// the report of every value the host does not know yet and the latency
// follow.  The latency is counted in frames of the host's rate; a bypass
// keeps it and delays the bypassed signal by as much (bypass_delay.h).
// While blocks run (from the first block to a suspend) a write
// is only queued, on whichever thread the host writes from, its audio
// thread included: after the next block the host interface's control
// thread sets the elements of all writes made before that block and runs
// one store, so the audio thread neither waits nor allocates, and the
// writes between two blocks reach a later block together.  While no blocks
// run the write and its store run at once on the writing thread.
//
// Threads: construction, destruction and the dispatcher on the host's
// user-interface thread; the block entries on its audio thread;
// setParameter and the private RDS requests (vendorSpecific) on whichever
// thread the host calls them from.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "app/app_instance.h"
#include "app/instance_edits.h"
#include "core/host/host_interface.h"
#include "hosts/vst/bypass_delay.h"
#include "hosts/vst/host_parameters.h"
#include "hosts/vst/host_write_queue.h"
#include "hosts/vst/plugin_steps.h"
#include "platform/vst/effect_base.h"

namespace brevant::vst_host {

// "BRVN"
inline constexpr int32_t kUniqueId = vst::fourCharacters('B', 'R', 'V', 'N');
// The interleave buffer holds at least this many frames, and grows to the
// host's announced block size off the audio thread (setBlockSize while no
// block runs, resume); a larger host block is processed in pieces of the
// buffer's size.
inline constexpr int32_t kMinBufferFrames = 512;
// A host that announces more gets a buffer of this size (and pieces).
inline constexpr int32_t kMaxBufferFrames = 65536;
// The private requests on the live RDS data (the host's vendor-specific
// requests): the PS text, the RadioText (value: RadioText on), the TP (value)
// and TA (float) flags.  A float other than 0 with a text sends it at once.
inline constexpr int32_t kRequestPs = 0xAD51;
inline constexpr int32_t kRequestRadioText = 0xAD52;
inline constexpr int32_t kRequestFlags = 0xAD53;
// What a handled private request returns.
inline constexpr intptr_t kPrivateRequestMarker = 0x4252;
// The capability that announces them, and canDo's answer to it.
inline constexpr const char* kRdsCapability = "Brevant_RDS";
inline constexpr int32_t kCapabilityMarker = static_cast<int32_t>(kPrivateRequestMarker << 16);
// What one thread writes often is kept off the lines another reads.
inline constexpr size_t kCacheLine = 64;

class ABrevant : public vst::EffectBase {
public:
    explicit ABrevant(vst::HostCallback host);
    ~ABrevant() override;

    // False when the FFT set-up or the instance's start failed: the host
    // gets no effect (the cause is the last error message).
    bool started() const { return started_; }

    void processReplacing(float** inputs, float** outputs, int32_t frames) override;
    void processDoubleReplacing(double** inputs, double** outputs, int32_t frames) override;
    void setParameter(int32_t index, float value) override;
    float getParameter(int32_t index) override;
    void setProgramName(const char* name) override;
    void getProgramName(char* name) override;
    void getParameterLabel(int32_t index, char* text) override;
    void getParameterDisplay(int32_t index, char* text) override;
    void getParameterName(int32_t index, char* text) override;
    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    int32_t getVendorVersion() override;
    intptr_t vendorSpecific(int32_t index, intptr_t value, void* ptr, float option) override;
    int32_t canDo(const char* text) override;
    void setBlockSize(int32_t frames) override;
    void setSampleRate(float rate) override;
    // The block path with the result added into the outputs (no host
    // entry reaches these).
    virtual void processAdding(float** inputs, float** outputs, int32_t frames);
    virtual void processDoubleAdding(double** inputs, double** outputs, int32_t frames);
    void suspend() override;
    void resume() override;

    // The initial delay the settings give in frames of the host's rate, the
    // same while bypassed: the block length plus the stages' delay.
    int32_t latency();
    // Frames the interleave buffer holds.
    int32_t bufferFrames() const { return bufferFrames_; }
    AppInstance* app() { return app_.get(); }
    PluginSteps& steps() { return steps_; }

    // lastSent takes every index's current value.
    void cacheHostParameters();
    // Reports to the host every index whose value differs from what it was
    // last told, in index order, each once.
    void syncHostParameters();
    // The end of a message of this instance's window: its changes go to
    // its host (nothing while the instance stops).
    void windowMessageHandled();
    // Runs a store pass marked due, with its reports (any thread but the
    // host's audio thread).
    void runPendingStore();
    // A web edit's store: as a host write's, at once (any thread but the
    // host's audio thread).
    void storeWebEdit();
    // Store passes run so far.
    int64_t storePasses() const { return storePasses_.load(std::memory_order_acquire); }
    const HostParameterMap& hostMap() const { return map_; }
    // A write the engine has not taken yet.
    bool storePending() const { return storeDue_.load(std::memory_order_acquire); }
    // No store pass runs now and none is due (a test's view: it may change
    // at once).
    bool storeIdle();
    // The block interface (null before the start); the benchmark drives it
    // beside the shell on the host's audio thread.
    const HostInterface* hostInterface() const { return host_.get(); }
    HostInterface* hostInterface() { return host_.get(); }
    // Display wakes the reports asked for.
    int64_t displayWakes() const;

private:
    // The buffer for `frames` (bounded), on the control thread only.
    void sizeBuffers(int32_t frames);
    // The core's settings to the block interface.
    void publishSettings();
    // The initial delay as the settings give it, announced when it changed.
    void updateLatency(bool announce);
    // The host's rate as the block driver takes it; 0 when unusable.
    int blockRate() const;
    // Off the audio thread, no blocks running: silence through the engine
    // until what it held of the blocks before has left it.
    void flushEngine();
    // What the first blocks after a resume would otherwise work out on the
    // audio thread, made now.
    void prepareFirstBlocks();
    template <bool adding, class T>
    void process(T** inputs, T** outputs, int32_t frames);
    // After a piece of `n` frames ran: how many from its start play the
    // input `delay` frames behind (audio thread).
    int32_t dryFrames(int32_t n, int32_t delay);

    // Reports every index whose value changed since it was last reported;
    // true when one did.
    bool echoPass();
    // After a pass in which a value changed: the display thread looks
    // again (no repaint forced) while the window is shown.
    void wakeDisplay();
    // The element and what the host knows of it.
    void applyHostWrite(int32_t index, float value);
    // The queued writes of the closed groups (all with `everything`), in order;
    // under the store's lock.
    uint32_t applyQueuedWrites(bool everything);
    void report(int32_t index, float value);

    // The instance's hook for the web edits' store.
    class WebStore final : public EditStoreHook {
    public:
        explicit WebStore(ABrevant& effect) : effect_(effect) {}
        void storeWebEdit() override { effect_.storeWebEdit(); }

    private:
        ABrevant& effect_;
    };

    PluginSteps steps_;
    WebStore webStore_{*this};
    std::unique_ptr<AppInstance> app_;
    std::unique_ptr<ControlHooks> controlHooks_;
    std::unique_ptr<HostInterface> host_;
    HostParameterMap map_;
    std::array<std::atomic<float>, kHostParameters> lastSent_{};
    // A host write set an element the engine has not taken yet.
    std::atomic<bool> storeDue_{false};
    HostWriteQueue writes_;
    // A block ran since the last suspend.
    std::atomic<bool> blocksRunning_{false};
    // The engine holds audio of host blocks (set with blocksRunning_,
    // cleared by a flush).
    std::atomic<bool> engineHoldsAudio_{false};
    std::atomic<int64_t> storePasses_{0};
    // Store passes and reports, one thread at a time (never the audio
    // thread); recursive for a host that writes from its report callback.
    // The control thread locks it after every block: on a cache line of its
    // own, apart from what the block path reads.
    alignas(kCacheLine) std::recursive_mutex storeMutex_;
    bool closing_ = false;           // under storeMutex_: the control thread stores no more
    bool hostWriteChanged_ = false;  // under storeMutex_: a host write changed its value
    alignas(kCacheLine) char programName_[vst::kMaxProgramNameBytes] = {};
    // Interleaved left/right, full scale 32768, `bufferFrames_` frames: the
    // driver's input and, in place, its output, where the host's buffers
    // cannot go to it directly; its size is also the pieces' length.
    std::vector<float> blockBuffer_;
    int32_t bufferFrames_ = 0;
    // The input behind the latency told, for the bypassed pieces; sized with
    // the buffer.
    BypassDelay bypass_;
    std::atomic<int32_t> bypassDelay_{0};  // the initial delay told, for the audio thread
    int32_t afterBypass_ = 0;              // audio thread: frames of the driver's mute after a bypass left
    std::atomic<bool> echoing_{false};
    std::atomic<bool> started_{false};  // read by the control thread and the web's store
};

// ---- state of the process (host thread) ---------------------------------------------

int instanceCount();
const std::set<AppInstance*>& liveInstances();

// The factory: a started instance, or null (nothing of it left).
ABrevant* createEffectInstance(vst::HostCallback host);
// Test hook: the next instance's allocation fails as if memory ran out.
void failNextAllocationForTests();

}  // namespace brevant::vst_host
