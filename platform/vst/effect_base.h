// EffectBase: the C++ side of one VST 2 effect.  It owns the effect record
// the host sees, routes the host's dispatcher requests, block entries and
// parameter entries to virtual operations, and offers the calls back to the
// host that an effect makes (automation, I/O change, version).
//
// The record outlives the object: after the host's close request it stays
// allocated (marked closed, its entries answering nothing) until the library
// is unloaded, so a host that closes twice or calls a closed effect reads
// valid memory and gets no effect.
//
// Threads: the dispatcher and the parameter entries on the host's threads
// (its user-interface thread as a rule; parameter writes may come from its
// audio thread), the block entries on its audio thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/threads/relaxed.h"
#include "platform/vst/vst2_abi.h"

namespace brevant::vst {

// The editor's operations as the dispatcher reaches them.
class EditorBase {
public:
    virtual ~EditorBase() = default;
    // The window's rectangle; false when it has none.
    virtual bool getRect(ERect** rect) = 0;
    // The host's parent window; false when no window was opened.
    virtual bool open(void* parent) = 0;
    virtual void close() = 0;
    virtual void idle() {}
};

class EffectBase {
public:
    EffectBase(HostCallback host, int32_t programs, int32_t parameters);
    virtual ~EffectBase();
    EffectBase(const EffectBase&) = delete;
    EffectBase& operator=(const EffectBase&) = delete;

    // The record the host sees; null when it could not be allocated.
    AEffect* getAeffect() { return effect_; }

    // ---- the requests a host makes (overridden by the effect) ------------------
    virtual void open() {}
    virtual void processReplacing(float** inputs, float** outputs, int32_t frames) = 0;
    virtual void processDoubleReplacing(double** inputs, double** outputs, int32_t frames) = 0;
    virtual void setParameter(int32_t index, float value) = 0;
    virtual float getParameter(int32_t index) = 0;
    virtual void setProgramName(const char* name) = 0;
    virtual void getProgramName(char* name) = 0;
    virtual void getParameterLabel(int32_t index, char* text) = 0;
    virtual void getParameterDisplay(int32_t index, char* text) = 0;
    virtual void getParameterName(int32_t index, char* text) = 0;
    virtual bool getEffectName(char* name) = 0;
    virtual bool getVendorString(char* text) = 0;
    virtual bool getProductString(char* text) = 0;
    virtual int32_t getVendorVersion() = 0;
    virtual intptr_t vendorSpecific(int32_t index, intptr_t value, void* ptr, float option) = 0;
    // 1: can, -1: cannot, 0: does not know.
    virtual int32_t canDo(const char* text) = 0;
    virtual void setSampleRate(float rate) { sampleRate_ = rate; }
    virtual void setBlockSize(int32_t frames) { blockSize_ = frames; }
    virtual void suspend() {}
    virtual void resume() {}
    virtual PlugCategory getPlugCategory() { return kPlugCategEffect; }
    // The host's speaker arrangement (either may be null); true when taken.
    virtual bool setSpeakerArrangement(const SpeakerArrangementHead* in, const SpeakerArrangementHead* out);
    virtual bool canParameterBeAutomated(int32_t index) { return index >= 0 && index < numParams_; }

    // ---- the effect's own settings and calls to the host -------------------------
    float getSampleRate() const { return sampleRate_; }
    int32_t getBlockSize() const { return blockSize_; }
    int32_t numParams() const { return numParams_; }
    int32_t numPrograms() const { return numPrograms_; }
    int32_t getProgram() const { return curProgram_; }
    void setNumInputs(int32_t n);
    void setNumOutputs(int32_t n);
    void setUniqueID(int32_t id);
    void setInitialDelay(int32_t frames);
    int32_t initialDelay() const;
    void canProcessReplacing(bool on) { setFlag(kFlagsCanReplacing, on); }
    void canDoubleReplacing(bool on) { setFlag(kFlagsCanDoubleReplacing, on); }
    void programsAreChunks(bool on) { setFlag(kFlagsProgramChunks, on); }
    // Takes the editor (owned) and sets the record's editor flag.
    void setEditor(EditorBase* editor);
    EditorBase* editor() { return editor_; }

    // Calls the host's callback; 0 without one.
    intptr_t callHost(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float option = 0.0f);
    // setParameter, then the change reported to the host.
    void setParameterAutomated(int32_t index, float value);
    // Asks the host to read the record's I/O and delay again; true when it did.
    bool ioChanged();

    // The dispatcher's request handling (the record's entry calls it).
    intptr_t dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float option);

    // Records allocated and not yet released (closed ones included).
    static int liveRecordsForTests();

private:
    void setFlag(int32_t flag, bool on);

    HostCallback host_;
    AEffect* effect_ = nullptr;
    EditorBase* editor_ = nullptr;
    // Set on the host's thread, read by the instance's web and control threads.
    Relaxed<float> sampleRate_{44100.0f};
    Relaxed<int32_t> blockSize_{1024};
    int32_t numPrograms_;
    int32_t numParams_;
    int32_t curProgram_ = 0;
};

// Copies `text` into a host buffer of `size` bytes, cut and terminated.
void copyHostText(char* dst, const char* text, size_t size);

}  // namespace brevant::vst
