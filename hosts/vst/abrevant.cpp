#include "hosts/vst/abrevant.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "core/host/chain_latency.h"
#include "core/host/host_settings_source.h"
#include "hosts/vst/host_routing.h"
#include "hosts/vst/vst_editor.h"
#include "platform/fft/fft.h"
#include "platform/threads/denormals.h"

namespace brevant::vst_host {

namespace {

constexpr float kToEngine = 32768.0f;
constexpr float kFromEngine = 1.0f / 32768.0f;  // 2^-15
constexpr int32_t kVendorVersion = 100;         // 0.1
// Rates the block driver is handed; others give silence.
constexpr float kMinRate = 1.0f;
constexpr float kMaxRate = 10000000.0f;

struct ProcessState {
    int instanceCount = 0;
    ABrevant* firstInstance = nullptr;
    bool firstCreated = false;
    bool firstInstanceAlive = false;
    std::set<AppInstance*> liveInstances;
    bool failNextAllocation = false;
};

ProcessState& processState() {
    static ProcessState state;
    return state;
}

template <class T>
bool usable(T** buffers) {
    return buffers != nullptr && buffers[0] != nullptr && buffers[1] != nullptr;
}

}  // namespace

int instanceCount() {
    return processState().instanceCount;
}

ABrevant* firstInstance() {
    return processState().firstInstance;
}

bool firstInstanceAlive() {
    return processState().firstInstanceAlive;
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
        app_ = std::make_unique<AppInstance>();
        state.liveInstances.insert(app_.get());
        setNumInputs(2);
        setNumOutputs(2);
        setUniqueID(kUniqueId);
        canProcessReplacing(true);
        canDoubleReplacing(true);
        vst::copyHostText(programName_, "Default", sizeof programName_);
        if (!app_->start_instance(HostWindow{})) return;
        host_ = std::make_unique<HostInterface>(*app_->core(), app_->serverHooks());
        publishSettings();
        updateLatency(false);
        setEditor(new VstEditor());
        sizeBuffers(std::max(getBlockSize(), kMinBufferFrames));
    } catch (...) {
        return;
    }
    setProgramName("Settings");
    programsAreChunks(false);
    started_ = true;
}

ABrevant::~ABrevant() {
    ProcessState& state = processState();
    state.firstInstanceAlive = false;
    // The interface's control thread runs the servers' hooks: it ends before
    // the instance deletes them.
    host_.reset();
    if (app_) app_->shutdown();
    bufferFrames_ = 0;
    std::vector<float>().swap(inBuffer_);
    std::vector<float>().swap(outBuffer_);
    state.liveInstances.erase(app_.get());
    app_.reset();
    --state.instanceCount;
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
    ProcessState& state = processState();
    if (!state.firstCreated) {
        state.firstCreated = true;
        state.firstInstance = effect;
        state.firstInstanceAlive = effect != nullptr;
    }
    return effect;
}

void ABrevant::sizeBuffers(int32_t frames) {
    const int32_t n = std::clamp(frames, kMinBufferFrames, kMaxBufferFrames);
    if (n <= bufferFrames_) return;
    inBuffer_.assign(static_cast<size_t>(n) * 2, 0.0f);
    outBuffer_.assign(static_cast<size_t>(n) * 2, 0.0f);
    bufferFrames_ = n;
}

void ABrevant::setBlockSize(int32_t frames) {
    EffectBase::setBlockSize(frames);
    if (started_) sizeBuffers(frames);
}

void ABrevant::resume() {
    if (started_) sizeBuffers(getBlockSize());
}

void ABrevant::publishSettings() {
    if (!host_) return;
    HostSettings settings;
    gatherHostSettings(*app_->core(), settings);
    host_->publishSettings(settings);
}

int32_t ABrevant::latency() {
    const ProcessorCore* core = app_ ? app_->core() : nullptr;
    if (core == nullptr) return 0;
    HostSettings settings;
    gatherHostSettings(*core, settings);
    return chainLatency(settings).reported;
}

void ABrevant::updateLatency(bool announce) {
    vst::AEffect* e = getAeffect();
    const int32_t delay = latency();
    if (e == nullptr || e->initialDelay == delay) return;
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
    float* in = inBuffer_.data();
    float* out = outBuffer_.data();
    const T* left = inputs[0];
    const T* right = inputs[1];
    T* outLeft = outputs[0];
    T* outRight = outputs[1];
    for (int32_t done = 0; done < frames;) {
        const int32_t n = std::min(frames - done, bufferFrames_);
        for (int32_t k = 0; k < n; ++k) {
            in[2 * k] = static_cast<float>(left[done + k] * T(kToEngine));
            in[2 * k + 1] = static_cast<float>(right[done + k] * T(kToEngine));
        }
        host_->Modify_samples(in, out, n, 32, 2, rate);
        // The level as of this block: a change reaches the next one.
        const T gain = static_cast<T>(app_->core()->config.pluginOutputLevel.load()) * T(kFromEngine);
        for (int32_t k = 0; k < n; ++k) {
            if constexpr (adding) {
                outLeft[done + k] += static_cast<T>(out[2 * k]) * gain;
                outRight[done + k] += static_cast<T>(out[2 * k + 1]) * gain;
            } else {
                outLeft[done + k] = static_cast<T>(out[2 * k]) * gain;
                outRight[done + k] = static_cast<T>(out[2 * k + 1]) * gain;
            }
        }
        done += n;
    }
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
    const ScopedFlushToZero flushToZero;
    if (!started_ || index < 0 || index >= kHostParameters) return;
    if (setRoutedValue(*app_->core(), index, value)) publishSettings();
    updateLatency(true);
}

float ABrevant::getParameter(int32_t index) {
    if (!started_ || index < 0 || index >= kHostParameters) return 0.0f;
    return routedValue(*app_->core(), index);
}

void ABrevant::setProgramName(const char* name) {
    vst::copyHostText(programName_, name, sizeof programName_);
}

void ABrevant::getProgramName(char* name) {
    vst::copyHostText(name, programName_, vst::kMaxProgramNameBytes);
}

void ABrevant::getParameterLabel(int32_t index, char* text) {
    vst::copyHostText(text, routed(index) ? "" : "--------", vst::kMaxParamTextBytes);
}

void ABrevant::getParameterDisplay(int32_t index, char* text) {
    if (!started_) {
        vst::copyHostText(text, "", vst::kMaxParamTextBytes);
        return;
    }
    routedDisplay(*app_->core(), index, text);
}

void ABrevant::getParameterName(int32_t index, char* text) {
    vst::copyHostText(text, routedName(index), vst::kMaxParamTextBytes);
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
    vst::copyHostText(text, "Velmor Brevant", vst::kMaxVendorTextBytes);
    return true;
}

int32_t ABrevant::getVendorVersion() {
    return kVendorVersion;
}

intptr_t ABrevant::vendorSpecific(int32_t, intptr_t, void*, float) {
    return 0;
}

int32_t ABrevant::canDo(const char* text) {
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
