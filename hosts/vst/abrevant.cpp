#include "hosts/vst/abrevant.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "core/analysis_set.h"
#include "core/host/chain_latency.h"
#include "core/host/host_settings_source.h"
#include "core/host/settings_application.h"
#include "dsp/mpx/rds_data.h"
#include "engine/framework/block_params.h"
#include "engine/settings/curve_table.h"
#include "engine/stage/block_routines.h"
#include "hosts/vst/vst_editor.h"
#include "params/list_mutex.h"
#include "platform/env/simd_clones.h"
#include "platform/fft/fft.h"
#include "platform/threads/denormals.h"

namespace brevant::vst_host {

namespace {

constexpr float kToEngine = 32768.0f;
constexpr float kFromEngine = 1.0f / 32768.0f;  // 2^-15
constexpr int32_t kVendorVersion = 814;
// Rates the block driver is handed; others give silence.
constexpr float kMinRate = 1.0f;
constexpr float kMaxRate = 10000000.0f;

// Values closer than this are the same to the host.
constexpr float kSameValue = 1e-12f;

bool differs(float sent, float value) {
    // A NaN never counts as a change.
    return std::fabs(sent - value) > kSameValue;
}

struct ProcessState {
    int instanceCount = 0;
    std::set<AppInstance*> liveInstances;
    bool failNextAllocation = false;
};

ProcessState& processState() {
    static ProcessState state;
    return state;
}

// The host's channels to the driver's interleaved block at 16-bit full
// scale, and back with the level; for the baseline and AVX2.  The block is
// the instance's own (no host buffer overlaps it).
BREVANT_CLONES void toEngine(const float* left, const float* right, float* __restrict block, int32_t n) {
    for (int32_t k = 0; k < n; ++k) {
        block[2 * k] = left[k] * kToEngine;
        block[2 * k + 1] = right[k] * kToEngine;
    }
}

BREVANT_CLONES void toEngine(const double* left, const double* right, float* __restrict block, int32_t n) {
    for (int32_t k = 0; k < n; ++k) {
        block[2 * k] = static_cast<float>(left[k] * double(kToEngine));
        block[2 * k + 1] = static_cast<float>(right[k] * double(kToEngine));
    }
}

BREVANT_CLONES void fromEngine(const float* __restrict block, float* left, float* right, int32_t n,
                               float gain) {
    for (int32_t k = 0; k < n; ++k) {
        left[k] = block[2 * k] * gain;
        right[k] = block[2 * k + 1] * gain;
    }
}

BREVANT_CLONES void fromEngine(const float* __restrict block, double* left, double* right, int32_t n,
                               double gain) {
    for (int32_t k = 0; k < n; ++k) {
        left[k] = static_cast<double>(block[2 * k]) * gain;
        right[k] = static_cast<double>(block[2 * k + 1]) * gain;
    }
}

BREVANT_CLONES void addFromEngine(const float* __restrict block, float* left, float* right, int32_t n,
                                  float gain) {
    for (int32_t k = 0; k < n; ++k) {
        left[k] += block[2 * k] * gain;
        right[k] += block[2 * k + 1] * gain;
    }
}

BREVANT_CLONES void addFromEngine(const float* __restrict block, double* left, double* right, int32_t n,
                                  double gain) {
    for (int32_t k = 0; k < n; ++k) {
        left[k] += static_cast<double>(block[2 * k]) * gain;
        right[k] += static_cast<double>(block[2 * k + 1]) * gain;
    }
}

template <class T>
bool usable(T** buffers) {
    return buffers != nullptr && buffers[0] != nullptr && buffers[1] != nullptr;
}

template <class T>
bool apart(const T* a, const T* b, int32_t n) {
    // In 64 bits: no sum wraps in a 32-bit address space either.
    const uint64_t x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
    const uint64_t bytes = static_cast<uint64_t>(n) * sizeof(T);
    return x + bytes <= y || y + bytes <= x;
}

// The driver may read the channels and write the outputs value by value:
// each output is its own channel's input or apart from every other buffer.
template <class T>
bool stereoSafe(T** inputs, T** outputs, int32_t n) {
    for (int c = 0; c < 2; ++c)
        if ((outputs[c] != inputs[c] && !apart(outputs[c], inputs[c], n)) ||
            !apart(outputs[c], inputs[1 - c], n))
            return false;
    return apart(outputs[0], outputs[1], n);
}

}  // namespace

int instanceCount() {
    return processState().instanceCount;
}

const std::set<AppInstance*>& liveInstances() {
    return processState().liveInstances;
}

ABrevant::ABrevant(vst::HostCallback host) : EffectBase(host, 1, kHostParameters) {
    ProcessState& state = processState();
    ++state.instanceCount;
    // The FFT plans are made once for the process and kept while the
    // library stays loaded: planning again for every first instance would
    // slow each host scan.  A failed set-up stays failed (its message the
    // last error), and no instance starts.
    if (getAeffect() == nullptr || !init_fft()) return;
    // What cannot be allocated (memory, a thread) leaves an instance that is
    // not started; the destructor frees what was built.
    try {
        if (state.failNextAllocation) {
            state.failNextAllocation = false;
            throw std::bad_alloc();
        }
        app_ = std::make_unique<AppInstance>(&steps_);
        steps_.bind(app_.get());
        // The web server starts with the instance: its edits wait for the
        // store hook given below.
        app_->edits().expectStoreHook();
        state.liveInstances.insert(app_.get());
        setNumInputs(2);
        setNumOutputs(2);
        setUniqueID(kUniqueId);
        canProcessReplacing(true);
        canDoubleReplacing(true);
        vst::copyHostText(programName_, "Default", sizeof programName_);
        if (!app_->start_instance(HostWindow{})) return;
        if (app_->params() == nullptr) return;
        map_.build(*app_->params());
        controlHooks_ = std::make_unique<ControlHooks>(app_->serverHooks(), [this] {
            // Not once the instance goes: the destructor stores last.
            const std::lock_guard<std::recursive_mutex> lock(storeMutex_);
            if (!closing_) runPendingStore();
        });
        {
            // Its first record copies the live values, which the web server's
            // page passes write under the list mutex.
            const ListLock lock(app_->params()->listMutex());
            host_ = std::make_unique<HostInterface>(*app_->core(), controlHooks_.get());
        }
        // No window reads the history rings yet (the core makes them
        // unread): they move on unwritten until the editor's first open.
        if (app_->core()->analysis) app_->core()->analysis->detachReaders();
        host_->announceRate(getSampleRate());
        publishSettings();
        updateLatency(false);
        // Preset choices publish their settings whole.
        steps_.bindPresetHost(host_.get());
        setEditor(new VstEditor(*this));
        // The resume sizes them for the block size the host announces.
        sizeBuffers(kMinBufferFrames);
    } catch (...) {
        return;
    }
    setProgramName("Settings");
    programsAreChunks(false);
    started_ = true;
    cacheHostParameters();
    // The window's changes reach the host at the end of each of its messages.
    steps_.setWindowMessageHook([this] { windowMessageHandled(); });
    // Web edits store as host writes do from now on; one made while the
    // instance started (a value or a preset) is stored now.
    app_->edits().setStoreHook(&webStore_);
}

ABrevant::~ABrevant() {
    ProcessState& state = processState();
    // A window message under way ends its host sync first.
    steps_.setWindowMessageHook(nullptr);
    {
        const std::lock_guard<std::recursive_mutex> lock(storeMutex_);
        closing_ = true;
    }
    // No web edit uses the host interface past this point: the server's
    // workers end before it goes.
    if (app_) {
        app_->edits().setStoreHook(nullptr);
        if (WebUpkeep* web = app_->webUpkeep()) web->stopServer();
    }
    steps_.bindPresetHost(nullptr);
    // The interface's control thread runs the servers' hooks and the store
    // passes: it ends before the instance deletes them.
    host_.reset();
    blocksRunning_.store(false, std::memory_order_release);
    if (started_) {
        // A write the control thread did not take yet, then what the host
        // does not know.
        runPendingStore();
        syncHostParameters();
    }
    if (app_) app_->shutdown();
    bufferFrames_ = 0;
    std::vector<float>().swap(blockBuffer_);
    state.liveInstances.erase(app_.get());
    app_.reset();
    --state.instanceCount;
}

bool VstEditor::getRect(vst::ERect** rect) {
    AppInstance* app = plugin_.app();
    const ProcessorCore* core = app != nullptr ? app->core() : nullptr;
    int32_t width = -1, height = -1;
    if (core != nullptr && core->analysis) {
        width = core->analysis->positions[2].load();
        height = core->analysis->positions[3].load();
    }
    // As the stored 16-bit values.
    const auto w = static_cast<int16_t>(width), h = static_cast<int16_t>(height);
    rect_.top = 0;
    rect_.left = 0;
    rect_.bottom = h < kMinEditorHeight ? kEditorHeight : h;
    rect_.right = w < kMinEditorWidth ? kEditorWidth : w;
    *rect = &rect_;
    return true;
}

bool VstEditor::open(void* parent) {
    AppInstance* app = plugin_.app();
    if (!plugin_.started() || app == nullptr) return false;
    PluginSteps& steps = plugin_.steps();
    // The core starts without the display histories and the rings' reader:
    // the first open makes them, before any frame reads them.
    (void)app->wantDisplays();
    // Without a display the instance has no window to show.
    if (steps.windows() == nullptr) return false;
    const auto id = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(parent));
    if (id != 0) {
        vst::ERect* r = nullptr;
        (void)getRect(&r);
        parentWindow_ = id;
        steps.setGuiReady(false);
        const bool made = steps.recreateMainDialog(*app, id, r->right - r->left, r->bottom - r->top);
        steps.setGuiReady(true);
        if (!made) {
            parentWindow_ = 0;
            return false;
        }
    } else {
        steps.wakeDisplayThread(false);
    }
    // Mapped, the display on (windowOpen), a forced repaint.
    steps.showMainWindow(*app, true);
    steps.wakeDisplayThread(true);
    return true;
}

void VstEditor::close() {
    AppInstance* app = plugin_.app();
    if (!plugin_.started() || app == nullptr) return;
    PluginSteps& steps = plugin_.steps();
    // What the control thread did not store yet is part of the save.
    plugin_.runPendingStore();
    app->closeWindows(false);
    const unsigned long parent = std::exchange(parentWindow_, 0);
    if (parent != 0) {
        // The main window top-level and hidden again; the child in the
        // host's window goes before the host destroys its window.
        steps.setGuiReady(false);
        (void)steps.recreateMainDialog(*app, 0);
    }
    if (app->core() != nullptr && app->core()->analysis) app->core()->analysis->windowOpen = 0;
    steps.setGuiReady(true);
}

void failNextAllocationForTests() {
    processState().failNextAllocation = true;
}

ABrevant* createEffectInstance(vst::HostCallback host) {
    ABrevant* effect = new (std::nothrow) ABrevant(host);
    if (effect != nullptr && !effect->started()) {
        delete effect;
        effect = nullptr;
    }
    return effect;
}

void ABrevant::sizeBuffers(int32_t frames) {
    const int32_t n = std::clamp(frames, kMinBufferFrames, kMaxBufferFrames);
    if (n <= bufferFrames_) return;
    blockBuffer_.assign(static_cast<size_t>(n) * 2, 0.0f);
    bypass_.reset(n);
    bufferFrames_ = n;
}

void ABrevant::setBlockSize(int32_t frames) {
    EffectBase::setBlockSize(frames);
    // A host that did not suspend first may be inside a block: the buffer
    // keeps its size (longer blocks go in pieces) until the next resume.
    if (started_ && !blocksRunning_.load(std::memory_order_acquire)) sizeBuffers(frames);
}

void ABrevant::suspend() {
    // No blocks until the next resume: what the control thread did not
    // take yet is stored now, and writes store at once.
    blocksRunning_.store(false, std::memory_order_release);
    if (started_) runPendingStore();
    // A bypass after the resume starts from silence.
    bypass_.clear();
    afterBypass_ = 0;
}

void ABrevant::setSampleRate(float rate) {
    EffectBase::setSampleRate(rate);
    // Hosts change the rate while no block runs.
    if (host_) host_->announceRate(rate);
    // The latency counts in frames of the host's rate.
    if (!started_) return;
    const std::lock_guard<std::recursive_mutex> lock(storeMutex_);
    updateLatency(true);
}

void ABrevant::resume() {
    if (!started_) return;
    sizeBuffers(getBlockSize());
    prepareFirstBlocks();
    // A resume starts from silence; never while a host still runs blocks.
    if (!blocksRunning_.load(std::memory_order_acquire) && engineHoldsAudio_.load(std::memory_order_acquire))
        flushEngine();
}

void ABrevant::prepareFirstBlocks() {
    ProcessorCore* core = app_ ? app_->core() : nullptr;
    if (core == nullptr || app_->params() == nullptr || blockRate() == 0) return;
    HostSettings settings;
    RunFlagInputs in;
    {
        const ListLock lock(app_->params()->listMutex());
        gatherHostSettings(*core, settings);
        in.slot0Wanted = core->soundcards.enabled[0] != 0;
    }
    RunFlags flags;
    (void)deriveRunFlags(settings, in, flags);
    const ChainRates rates = chainRates(settings, getSampleRate(), flags);
    // The blocks' length as the apply will choose it.
    const int exponent = std::clamp(settings.latencyExponent, kMinBlockExponent, kMaxBlockExponent);
    // The stages' level curves along the bins at the chain's rates, in
    // blocks of that length: tables of 256 values and the clipper's of 64.
    for (const float rate : {rates.reducedRate, rates.baseRate})
        for (const int count : {CurveTable::kMaxValues, CurveTable::kShortValues})
            (void)prepare_band_curve_grid(rate, 1 << exponent, count);
    // The multiband stages' band curves and the phase equaliser's delay
    // curve for the settings the first blocks take; their workers read them
    // in blocks.
    if (CoreChain* chain = core->chain(); chain && !blocksRunning_.load(std::memory_order_acquire))
        chain->prepareDesigns(core->settings, rates.reducedRate, exponent);
    // The workers' block descriptors (their window tables) for the geometry
    // the apply will hand the framework.
    if (core->frameworksRunning() && !blocksRunning_.load(std::memory_order_acquire)) {
        ApplyInputs inputs;
        inputs.hostRate = getSampleRate();
        inputs.slot0HasChannels = core->soundcards.hasChannels[0] != 0;
        ApplyState state;
        AppliedSettings applied;
        deriveSettings(settings, flags, inputs, state, applied);
        core->frameworkB().prepareDescriptors(applied.params);
    }
}

void ABrevant::flushEngine() {
    const int rate = blockRate();
    if (!host_ || rate == 0) return;
    const ScopedFlushToZero flushToZero;
    // -150 dBFS at the engine's scale: far below what a host hears.
    constexpr float kQuiet = 32768.0f * 3.1623e-8f;
    constexpr int32_t kPiece = 512;
    // Done once the output stayed quiet for the engine's delay and an
    // eighth of a second more (the stages' tails fade within about a
    // tenth); eight seconds at most.
    const int64_t limit = int64_t{rate} * 8;
    int64_t done = 0, quiet = 0;
    float* block = blockBuffer_.data();
    while (done < limit) {
        std::fill_n(block, 2 * kPiece, 0.0f);
        host_->Modify_samples(block, block, kPiece, 32, 2, rate);
        done += kPiece;
        float peak = 0.0f;
        for (int32_t k = 0; k < 2 * kPiece; ++k) peak = std::max(peak, std::fabs(block[k]));
        quiet = peak <= kQuiet ? quiet + kPiece : 0;
        if (quiet > int64_t{std::max(host_->latencyFrames(), 0)} + rate / 8) break;
    }
    engineHoldsAudio_.store(false, std::memory_order_release);
}

void ABrevant::publishSettings() {
    if (!host_) return;
    // The engine's values as one store left them: a web preset writes them
    // under the list mutex alone.
    const ListLock lock(app_->params()->listMutex());
    HostSettings settings;
    gatherHostSettings(*app_->core(), settings);
    host_->publishSettings(settings);
}

int32_t ABrevant::latency() {
    const ProcessorCore* core = app_ ? app_->core() : nullptr;
    if (core == nullptr || app_->params() == nullptr) return 0;
    HostSettings settings;
    RunFlagInputs in;
    {
        const ListLock lock(app_->params()->listMutex());
        gatherHostSettings(*core, settings);
        in.slot0Wanted = core->soundcards.enabled[0] != 0;
    }
    // The rates an apply at the host's rate derives; the processed path's
    // delay also while bypassed, which the bypassed signal is delayed by.
    RunFlags flags;
    (void)deriveRunFlags(settings, in, flags);
    // An unusable host rate counts one frame a sample.
    return chainLatency(settings, chainRates(settings, static_cast<float>(blockRate()), flags)).processing;
}

void ABrevant::updateLatency(bool announce) {
    vst::AEffect* e = getAeffect();
    const int32_t delay = latency();
    bypassDelay_.store(delay, std::memory_order_relaxed);
    if (e == nullptr || initialDelay() == delay) return;
    setInitialDelay(delay);
    if (announce) (void)ioChanged();
}

int ABrevant::blockRate() const {
    const float rate = getSampleRate();
    if (!(rate >= kMinRate && rate <= kMaxRate)) return 0;
    return static_cast<int>(rate);
}

template <bool adding, class T>
void ABrevant::process(T** inputs, T** outputs, int32_t frames) {
    // Flush-to-zero for the whole call, the host's state back after it.
    const ScopedFlushToZero flushToZero;
    if (!blocksRunning_.load(std::memory_order_relaxed)) {
        blocksRunning_.store(true, std::memory_order_release);
        engineHoldsAudio_.store(true, std::memory_order_release);
    }
    // The host's writes so far go to the engine together.
    writes_.closeGroup();
    if (frames < 1 || !usable(inputs) || !usable(outputs)) return;
    const int rate = blockRate();
    if (!host_ || rate == 0) {
        // Nothing to give: silence (added, nothing).
        if constexpr (!adding) {
            std::fill_n(outputs[0], frames, T(0));
            std::fill_n(outputs[1], frames, T(0));
        }
        return;
    }
    const int32_t delay = bypassDelay_.load(std::memory_order_relaxed);
    if constexpr (!adding) {
        if (stereoSafe(inputs, outputs, frames)) {
            // Straight from the host's channels into its outputs, in the
            // pieces the interleave buffer would take.
            for (int32_t done = 0; done < frames;) {
                const int32_t n = std::min(frames - done, bufferFrames_);
                // Before the driver: an output may be its input.
                bypass_.push(inputs[0] + done, inputs[1] + done, n, T(kToEngine));
                host_->processStereo(inputs[0] + done, inputs[1] + done, outputs[0] + done, outputs[1] + done,
                                     n, rate, T(kToEngine), T(kFromEngine));
                if (const int32_t dry = dryFrames(n, delay); dry > 0)
                    bypass_.play<false>(outputs[0] + done, outputs[1] + done, n, 0, dry, delay,
                                        static_cast<T>(host_->settings().pluginOutputLevel) * T(kFromEngine));
                done += n;
            }
            return;
        }
    }
    float* block = blockBuffer_.data();
    for (int32_t done = 0; done < frames;) {
        const int32_t n = std::min(frames - done, bufferFrames_);
        toEngine(inputs[0] + done, inputs[1] + done, block, n);
        bypass_.pushInterleaved(block, n);
        // In place: the driver copies nothing.
        host_->Modify_samples(block, block, n, 32, 2, rate);
        // The level of the settings this block ran on.
        const T gain = static_cast<T>(host_->settings().pluginOutputLevel) * T(kFromEngine);
        const int32_t dry = dryFrames(n, delay);
        if (dry > 0) bypass_.play<adding>(outputs[0] + done, outputs[1] + done, n, 0, dry, delay, gain);
        if constexpr (adding)
            addFromEngine(block + 2 * dry, outputs[0] + done + dry, outputs[1] + done + dry, n - dry, gain);
        else
            fromEngine(block + 2 * dry, outputs[0] + done + dry, outputs[1] + done + dry, n - dry, gain);
        done += n;
    }
}

int32_t ABrevant::dryFrames(int32_t n, int32_t delay) {
    if (host_->driver().bypassed) {
        // The driver mutes what its pipeline held from before the bypass
        // for as long as the delay.
        afterBypass_ = delay;
        return n;
    }
    const int32_t dry = std::min(n, afterBypass_);
    afterBypass_ -= dry;
    return dry;
}

void ABrevant::processReplacing(float** inputs, float** outputs, int32_t frames) {
    process<false>(inputs, outputs, frames);
}

void ABrevant::processDoubleReplacing(double** inputs, double** outputs, int32_t frames) {
    process<false>(inputs, outputs, frames);
}

void ABrevant::processAdding(float** inputs, float** outputs, int32_t frames) {
    process<true>(inputs, outputs, frames);
}

void ABrevant::processDoubleAdding(double** inputs, double** outputs, int32_t frames) {
    process<true>(inputs, outputs, frames);
}

void ABrevant::setParameter(int32_t index, float value) {
    // NaN from the host is ignored and reports nothing.
    if (!started_ || index < 0 || index >= kHostParameters || std::isnan(value)) return;
    // While blocks run the control thread takes the write after the next
    // block with the others made before that block.
    if (blocksRunning_.load(std::memory_order_acquire) && writes_.push(index, value)) return;
    {
        // At once (a full queue, or no blocks): under the store's lock, after
        // the writes still queued, so that the last write stays (a full
        // queue's store may part a write from its group).
        const std::lock_guard<std::recursive_mutex> lock(storeMutex_);
        (void)applyQueuedWrites(true);
        applyHostWrite(index, value);
    }
    storeDue_.store(true, std::memory_order_release);
    // Without blocks the store runs now (inside a report of this
    // instance's own, after the report).
    if (!blocksRunning_.load(std::memory_order_acquire)) runPendingStore();
}

void ABrevant::applyHostWrite(int32_t index, float value) {
    // While the settings are locked by their password the host cannot
    // change what the lock holds (the protection switch among it).
    if (const Param* p = map_.hostElement(index); p != nullptr && app_->params()->passwordLocks(p->getId()))
        return;
    const ScopedFlushToZero flushToZero;
    // The host knows what it wrote (as the element took it).
    if (setFromHost(map_, index, value)) {
        std::atomic<float>& sent = lastSent_[static_cast<size_t>(index)];
        const float now = getParameter(index);
        if (differs(sent.load(std::memory_order_relaxed), now)) hostWriteChanged_ = true;
        sent.store(now, std::memory_order_relaxed);
    }
}

uint32_t ABrevant::applyQueuedWrites(bool everything) {
    return writes_.drain(everything,
                         [this](const HostWriteQueue::Write& w) { applyHostWrite(w.index, w.value); });
}

void ABrevant::runPendingStore() {
    if (!started_) return;
    const std::lock_guard<std::recursive_mutex> lock(storeMutex_);
    // Inside a report: the pass under way stores again after it.
    if (echoing_.load(std::memory_order_relaxed)) return;
    // The writes before the last block started; all of them once no blocks run.
    const bool everything = !blocksRunning_.load(std::memory_order_acquire);
    if (applyQueuedWrites(everything) > 0) storeDue_.store(true, std::memory_order_release);
    // The control thread asks after every block: most find nothing due.
    if (!storeDue_.load(std::memory_order_acquire)) {
        // The phase equaliser's delay is known once its filter is built,
        // after the first blocks: the host hears of it then.
        if (host_ && host_->processingLatency() != initialDelay()) updateLatency(true);
        return;
    }
    const ScopedFlushToZero flushToZero;
    for (int pass = 0; pass < 2 && storeDue_.exchange(false, std::memory_order_acq_rel); ++pass) {
        app_->params()->storeToEngine(app_->registry());
        publishSettings();
        storePasses_.fetch_add(1, std::memory_order_acq_rel);
        if (pass == 0 && (echoPass() | std::exchange(hostWriteChanged_, false))) wakeDisplay();
    }
    updateLatency(true);
    app_->hostChangedParams = true;
    steps_.settingsChanged();
}

void ABrevant::storeWebEdit() {
    {
        const std::lock_guard<std::recursive_mutex> lock(storeMutex_);
        if (closing_) return;
        storeDue_.store(true, std::memory_order_release);
    }
    // While the instance starts, the first pass after the start stores it.
    runPendingStore();
}

bool ABrevant::storeIdle() {
    if (!storeMutex_.try_lock()) return false;
    const bool idle = !storeDue_.load(std::memory_order_acquire) && writes_.empty();
    storeMutex_.unlock();
    return idle;
}

void ABrevant::report(int32_t index, float value) {
    echoing_.store(true, std::memory_order_relaxed);
    (void)callHost(vst::audioMasterAutomate, index, 0, nullptr, value);
    echoing_.store(false, std::memory_order_relaxed);
}

bool ABrevant::echoPass() {
    bool changed = false;
    for (int32_t j = 0; j < kHostParameters; ++j) {
        const float g = getParameter(j);
        std::atomic<float>& sent = lastSent_[static_cast<size_t>(j)];
        if (!differs(sent.load(std::memory_order_relaxed), g)) continue;
        sent.store(g, std::memory_order_relaxed);
        changed = true;
        report(j, g);
    }
    return changed;
}

void ABrevant::wakeDisplay() {
    if (host_ && controlHooks_ && host_->windowShown()) controlHooks_->wakeDisplayThread();
}

int64_t ABrevant::displayWakes() const {
    return controlHooks_ ? controlHooks_->displayWakes.load(std::memory_order_relaxed) : 0;
}

void ABrevant::cacheHostParameters() {
    for (int32_t j = 0; j < kHostParameters; ++j)
        lastSent_[static_cast<size_t>(j)].store(getParameter(j), std::memory_order_relaxed);
}

void ABrevant::syncHostParameters() {
    if (!started_) return;
    const std::lock_guard<std::recursive_mutex> lock(storeMutex_);
    if (echoing_.load(std::memory_order_relaxed)) return;
    if (echoPass()) wakeDisplay();
    app_->hostChangedParams = true;
}

void ABrevant::windowMessageHandled() {
    if (!started_ || app_->shuttingDown()) return;
    syncHostParameters();
}

float ABrevant::getParameter(int32_t index) {
    if (!started_ || index < 0 || index >= kHostParameters) return 0.0f;
    const Param* p = map_.hostElement(index);
    return p != nullptr ? p->getNormalized(map_.subIndex[static_cast<size_t>(index)]) : 0.0f;
}

void ABrevant::setProgramName(const char* name) {
    vst::copyHostText(programName_, name, sizeof programName_);
}

void ABrevant::getProgramName(char* name) {
    vst::copyHostText(name, programName_, vst::kMaxProgramNameBytes);
}

void ABrevant::getParameterLabel(int32_t index, char* text) {
    if (index < 0 || index >= kHostParameters) {
        text[0] = '\0';
        return;
    }
    std::memcpy(text, map_.names[static_cast<size_t>(index)].data() + kHostTextChars, kHostTextChars);
    text[kHostTextChars] = '\0';
}

void ABrevant::getParameterDisplay(int32_t index, char* text) {
    Param* p = started_ && index >= 0 && index < kHostParameters ? app_->params()->find(index) : nullptr;
    copyShortText(text, p != nullptr && p->isHostParameter() ? p->displayText() : nullptr);
}

void ABrevant::getParameterName(int32_t index, char* text) {
    if (index < 0 || index >= kHostParameters) {
        text[0] = '\0';
        return;
    }
    std::memcpy(text, map_.names[static_cast<size_t>(index)].data(), kHostTextChars);
    text[kHostTextChars] = '\0';
}

bool ABrevant::getEffectName(char* name) {
    vst::copyHostText(name, "Velmor Brevant", vst::kMaxEffectNameBytes);
    return true;
}

bool ABrevant::getVendorString(char* text) {
    vst::copyHostText(text, "Velmor", vst::kMaxVendorTextBytes);
    return true;
}

bool ABrevant::getProductString(char* text) {
    vst::copyHostText(text, "Velmor Brevant 1.0", vst::kMaxVendorTextBytes);
    return true;
}

int32_t ABrevant::getVendorVersion() {
    return kVendorVersion;
}

intptr_t ABrevant::vendorSpecific(int32_t index, intptr_t value, void* ptr, float option) {
    RdsData* rds = started_ && app_->core() != nullptr ? app_->core()->rds.get() : nullptr;
    if (rds == nullptr) return 0;
    // The live texts and flags only: the stored RDS settings keep theirs.
    constexpr bool kNoStore = true;
    switch (index) {
        case kRequestPs:
        case kRequestRadioText: {
            // A host text is read up to the RDS text's limit; one without a
            // terminator there is refused.
            const char* text = static_cast<const char*>(ptr);
            if (text == nullptr || strnlen(text, RdsData::kTextChars) == RdsData::kTextChars) return 0;
            if (index == kRequestPs) {
                rds->setPs(text, option != 0.0f, kNoStore);
            } else {
                rds->setRtEnabled(value != 0, kNoStore);
                rds->setRadioText(text, option != 0.0f, kNoStore);
            }
            return kPrivateRequestMarker;
        }
        case kRequestFlags:
            rds->setTp(value != 0, kNoStore);
            rds->setTa(option != 0.0f, kNoStore);
            return kPrivateRequestMarker;
        default:
            return 0;
    }
}

int32_t ABrevant::canDo(const char* text) {
    if (text == nullptr) return 0;
    if (std::strcmp(text, kRdsCapability) == 0) return kCapabilityMarker;
    static const char* const kCan[] = {"plugAsChannelInsert", "plugAsSend", "2in2out"};
    static const char* const kCannot[] = {"receiveVstEvents", "receiveVstMidiEvent",
                                          "sendVstEvents",    "sendVstMidiEvent",
                                          "offline",          "midiProgramNames"};
    for (const char* c : kCan)
        if (std::strcmp(text, c) == 0) return 1;
    for (const char* c : kCannot)
        if (std::strcmp(text, c) == 0) return -1;
    return 0;
}

}  // namespace brevant::vst_host
