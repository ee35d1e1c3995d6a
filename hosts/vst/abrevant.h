// ABrevant: one plug-in instance.  It owns the instance's AppInstance (the
// engine, the registry and the servers) and the host block interface over
// its core, converts the host's channel buffers to the interleaved stream
// at 16-bit full scale the block driver takes and back with the plug-in
// output level, and reports the chain's latency as the initial delay.
//
// Threads: construction, destruction and the dispatcher on the host's
// user-interface thread; the block entries on its audio thread;
// setParameter on whichever thread the host writes parameters from.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "app/app_instance.h"
#include "core/host/host_interface.h"
#include "platform/vst/effect_base.h"

namespace brevant::vst_host {

// "BRVN"
inline constexpr int32_t kUniqueId = vst::fourCharacters('B', 'R', 'V', 'N');
// The interleave buffers hold at least this many frames; a larger host
// block is processed in pieces of the buffers' size.
inline constexpr int32_t kMinBufferFrames = 4096;
// A host that announces more gets buffers of this size (and pieces).
inline constexpr int32_t kMaxBufferFrames = 65536;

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
    // The block path with the result added into the outputs (no host
    // entry reaches these).
    virtual void processAdding(float** inputs, float** outputs, int32_t frames);
    virtual void processDoubleAdding(double** inputs, double** outputs, int32_t frames);
    void resume() override;

    // The initial delay the settings give: 0 while bypassed, else the
    // block length plus the DeLossifier's look-ahead when it runs.
    int32_t latency();
    // Frames the interleave buffers hold.
    int32_t bufferFrames() const { return bufferFrames_; }
    AppInstance* app() { return app_.get(); }

private:
    // Buffers for `frames` (bounded), on the control thread only.
    void sizeBuffers(int32_t frames);
    // The core's settings to the block interface.
    void publishSettings();
    // The initial delay as the settings give it, announced when it changed.
    void updateLatency(bool announce);
    // The host's rate as the block driver takes it; 0 when unusable.
    int blockRate() const;
    template <bool adding, class T>
    void process(T** inputs, T** outputs, int32_t frames);

    std::unique_ptr<AppInstance> app_;
    std::unique_ptr<HostInterface> host_;
    char programName_[vst::kMaxProgramNameBytes] = {};
    // Interleaved left/right, full scale 32768, `bufferFrames_` frames each.
    std::vector<float> inBuffer_, outBuffer_;
    int32_t bufferFrames_ = 0;
    bool echoing_ = false;
    bool started_ = false;
};

// ---- state of the process (host thread) ---------------------------------------------

int instanceCount();
// The first instance ever created (null after a failed first creation too).
ABrevant* firstInstance();
bool firstInstanceAlive();
const std::set<AppInstance*>& liveInstances();

// The factory: a started instance, or null (nothing of it left).
ABrevant* createEffectInstance(vst::HostCallback host);
// Test hook: the next instance's allocation fails as if memory ran out.
void failNextAllocationForTests();

}  // namespace brevant::vst_host
