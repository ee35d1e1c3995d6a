/*
 * Gives a host the AEffect record it calls through and forwards those calls to the EffectBase
 * behind it. Each entry function finds the object through the record's object pointer; dispatch()
 * then decodes opcodes, checks many of the host's arguments and calls the matching method.
 * effClose deletes the object, but its record normally stays behind in a store with a null object
 * pointer, so a host that calls late gets 0 or no action. The store has no lock and relies on
 * effects being created and destroyed by one thread at a time.
 */
#include "platform/vst/effect_base.h"

#include <atomic>
#include <cstring>
#include <new>
#include <vector>

namespace brevant::vst {

namespace {

// The records of closed effects, kept for hosts that call them again and
// freed with the library.  Touched only where effects are created and
// destroyed (one host thread at a time).
struct ClosedRecords {
    std::vector<AEffect*> records;
    // Counts effects whose object still exists, not the records kept in the vector.
    int live = 0;
    ~ClosedRecords() {
        for (AEffect* e : records) delete e;
    }
};

ClosedRecords& closedRecords() {
    // Built on first use, which is the first constructor that obtains a record; its destructor
    // frees the kept records.
    static ClosedRecords store;
    return store;
}

EffectBase* objectOf(AEffect* e) {
    // Null for a closed effect as well as for a null record, so one test in each entry covers
    // both.
    return e != nullptr ? static_cast<EffectBase*>(e->object) : nullptr;
}

intptr_t dispatcherEntry(AEffect* e, int32_t opcode, int32_t index, intptr_t value, void* ptr, float option) {
    EffectBase* self = objectOf(e);
    // The result is passed on without touching self again, since effClose has destroyed the object
    // by the time dispatch() returns.
    return self != nullptr ? self->dispatch(opcode, index, value, ptr, option) : 0;
}

void processEntry(AEffect*, float**, float**, int32_t) {
    // The accumulating entry is announced by no flag: a host that calls it
    // anyway gets its outputs as they were.
}

void processReplacingEntry(AEffect* e, float** inputs, float** outputs, int32_t frames) {
    // With no object behind the record the output buffers stay as the host left them; they are not
    // silenced.
    if (EffectBase* self = objectOf(e)) self->processReplacing(inputs, outputs, frames);
}

void processDoubleReplacingEntry(AEffect* e, double** inputs, double** outputs, int32_t frames) {
    if (EffectBase* self = objectOf(e)) self->processDoubleReplacing(inputs, outputs, frames);
}

void setParameterEntry(AEffect* e, int32_t index, float value) {
    EffectBase* self = objectOf(e);
    // The range check is made here so that setParameter() gets valid indices from the host: with 3
    // parameters, 0 to 2 pass and the rest are ignored.
    if (self != nullptr && index >= 0 && index < self->numParams()) self->setParameter(index, value);
}

float getParameterEntry(AEffect* e, int32_t index) {
    EffectBase* self = objectOf(e);
    return self != nullptr && index >= 0 && index < self->numParams() ? self->getParameter(index) : 0.0f;
}

void clearText(void* ptr, size_t size) {
    // Writes a single terminator and leaves the other bytes alone; size serves just to rule out an
    // empty buffer.
    if (ptr != nullptr && size > 0) static_cast<char*>(ptr)[0] = '\0';
}

}  // namespace

void copyHostText(char* dst, const char* text, size_t size) {
    if (dst == nullptr || size == 0) return;
    size_t n = 0;
    if (text != nullptr)
        while (n + 1 < size && text[n] != '\0') ++n;
    if (n > 0) std::memcpy(dst, text, n);
    dst[n] = '\0';
}

EffectBase::EffectBase(HostCallback host, int32_t programs, int32_t parameters)
    : host_(host), numPrograms_(programs < 0 ? 0 : programs), numParams_(parameters < 0 ? 0 : parameters) {
    effect_ = new (std::nothrow) AEffect{};
    // Without memory the object exists but has no record, which is why the setters below test
    // effect_ first.
    if (effect_ == nullptr) return;
    ++closedRecords().live;
    AEffect& e = *effect_;
    e.magic = kEffectMagic;
    e.dispatcher = dispatcherEntry;
    e.process = processEntry;
    e.setParameter = setParameterEntry;
    e.getParameter = getParameterEntry;
    e.numPrograms = numPrograms_;
    e.numParams = numParams_;
    e.numInputs = 1;
    e.numOutputs = 2;
    e.ioRatio = 1.0f;
    // The record stores this address, so the object must stay where it was built.
    e.object = this;
    e.uniqueID = fourCharacters('N', 'o', 'E', 'f');
    e.version = 1;
    e.processReplacing = processReplacingEntry;
    e.processDoubleReplacing = processDoubleReplacingEntry;
}

EffectBase::~EffectBase() {
    delete editor_;
    editor_ = nullptr;
    if (effect_ == nullptr) return;
    // Closed: every entry answers nothing from here on.
    effect_->object = nullptr;
    // Cleared along with the object pointer so that the kept record no longer announces an editor
    // or any other feature.
    effect_->flags = 0;
    ClosedRecords& store = closedRecords();
    --store.live;
    try {
        store.records.push_back(effect_);
    } catch (...) {
        // Without room to keep it the record goes now.
        delete effect_;
    }
    effect_ = nullptr;
}

int EffectBase::liveRecordsForTests() {
    return closedRecords().live;
}

// Changes the given bits and keeps the others: clearing 0x10 in 0x11 leaves 0x01.
void EffectBase::setFlag(int32_t flag, bool on) {
    if (effect_ == nullptr) return;
    effect_->flags = on ? (effect_->flags | flag) : (effect_->flags & ~flag);
}

void EffectBase::setNumInputs(int32_t n) {
    if (effect_) effect_->numInputs = n;
}

void EffectBase::setNumOutputs(int32_t n) {
    if (effect_) effect_->numOutputs = n;
}

void EffectBase::setUniqueID(int32_t id) {
    if (effect_) effect_->uniqueID = id;
}

// The control thread writes the delay while a host may read it: one aligned
// word, stored and read whole.
void EffectBase::setInitialDelay(int32_t frames) {
    if (effect_) std::atomic_ref<int32_t>(effect_->initialDelay).store(frames, std::memory_order_release);
}

// The acquire load pairs with the release store in setInitialDelay(). Without a record the delay
// reads as 0.
int32_t EffectBase::initialDelay() const {
    return effect_ ? std::atomic_ref<int32_t>(effect_->initialDelay).load(std::memory_order_acquire) : 0;
}

void EffectBase::setEditor(EditorBase* editor) {
    // The editor is owned from here on and deleted by the destructor or by the next call that
    // passes a different one. Passing the current editor again must not delete it, hence the
    // comparison.
    if (editor_ != editor) delete editor_;
    editor_ = editor;
    // The flag follows the pointer, so passing null also withdraws the editor from the host's
    // view.
    setFlag(kFlagsHasEditor, editor != nullptr);
}

intptr_t EffectBase::callHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float option) {
    return host_ != nullptr ? host_(effect_, opcode, index, value, ptr, option) : 0;
}

void EffectBase::setParameterAutomated(int32_t index, float value) {
    // The effect takes the value before the host is told, so a host that reads the parameter back
    // during the callback finds the new one. The index is not checked on this path; callers pass a
    // valid one.
    setParameter(index, value);
    (void)callHost(audioMasterAutomate, index, 0, nullptr, value);
}

bool EffectBase::ioChanged() {
    return callHost(audioMasterIOChanged) != 0;
}

bool EffectBase::setSpeakerArrangement(const SpeakerArrangementHead* in, const SpeakerArrangementHead* out) {
    // Channel counts alone decide: an effect left at the constructor's 1 input and 2 outputs
    // accepts exactly that pair.
    return in != nullptr && out != nullptr && in->numChannels == effect_->numInputs &&
           out->numChannels == effect_->numOutputs;
}

intptr_t EffectBase::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float option) {
    const bool parameter = index >= 0 && index < numParams_;
    switch (opcode) {
        case effOpen:
            open();
            return 0;
        case effClose:
            // The object must have been created with new, and no member may be used after this
            // line. The answer is therefore a constant.
            delete this;
            return 1;
        case effSetProgram:
            // An out-of-range program is ignored and the current one stays selected.
            if (value >= 0 && value < numPrograms_) curProgram_ = static_cast<int32_t>(value);
            return 0;
        case effGetProgram:
            return curProgram_;
        case effSetProgramName:
            if (ptr != nullptr) setProgramName(static_cast<const char*>(ptr));
            return 0;
        case effGetProgramName:
            if (ptr != nullptr) getProgramName(static_cast<char*>(ptr));
            return 0;
        case effGetProgramNameIndexed:
            if (ptr == nullptr || index < 0 || index >= numPrograms_) return 0;
            getProgramName(static_cast<char*>(ptr));
            return 1;
        case effGetParamLabel:
        case effGetParamDisplay:
        case effGetParamName:
            if (ptr == nullptr) return 0;
            if (!parameter) {
                // An unknown parameter gets an empty string, so the host does not show what its
                // buffer held before.
                clearText(ptr, kMaxParamTextBytes);
            } else if (opcode == effGetParamLabel) {
                getParameterLabel(index, static_cast<char*>(ptr));
            } else if (opcode == effGetParamDisplay) {
                getParameterDisplay(index, static_cast<char*>(ptr));
            } else {
                getParameterName(index, static_cast<char*>(ptr));
            }
            return 0;
        case effCanBeAutomated:
            return canParameterBeAutomated(index) ? 1 : 0;
        case effSetSampleRate:
            setSampleRate(option);
            return 0;
        case effSetBlockSize:
            // The host passes a pointer-sized integer. Clamping before the cast matters on 64-bit
            // systems, where 4294967296 would otherwise narrow to 0 frames; it becomes INT32_MAX
            // instead.
            setBlockSize(value < 0 ? 0 : value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value));
            return 0;
        case effMainsChanged:
            if (value != 0)
                resume();
            else
                suspend();
            return 0;
        case effEditGetRect:
            if (ptr == nullptr) return 0;
            *static_cast<ERect**>(ptr) = nullptr;
            // The host's pointer has just been set to null, so a host that ignores the return
            // value does not follow a stale rectangle when there is no editor.
            return editor_ != nullptr && editor_->getRect(static_cast<ERect**>(ptr)) ? 1 : 0;
        case effEditOpen:
            return editor_ != nullptr && editor_->open(ptr) ? 1 : 0;
        case effEditClose:
            if (editor_ != nullptr) editor_->close();
            return 0;
        case effEditIdle:
            if (editor_ != nullptr) editor_->idle();
            return 0;
        case effGetPlugCategory:
            return getPlugCategory();
        case effSetSpeakerArrangement:
            // The two arrangements arrive in different arguments: the input one as an address
            // inside value, the output one in ptr.
            return setSpeakerArrangement(reinterpret_cast<const SpeakerArrangementHead*>(value),
                                         static_cast<const SpeakerArrangementHead*>(ptr))
                       ? 1
                       : 0;
        case effGetEffectName:
            if (ptr == nullptr) return 0;
            return getEffectName(static_cast<char*>(ptr)) ? 1 : 0;
        case effGetVendorString:
            if (ptr == nullptr) return 0;
            return getVendorString(static_cast<char*>(ptr)) ? 1 : 0;
        case effGetProductString:
            if (ptr == nullptr) return 0;
            return getProductString(static_cast<char*>(ptr)) ? 1 : 0;
        case effGetVendorVersion:
            return getVendorVersion();
        case effVendorSpecific:
            return vendorSpecific(index, value, ptr, option);
        case effCanDo:
            return ptr != nullptr ? canDo(static_cast<const char*>(ptr)) : 0;
        case effGetVstVersion:
            return kVstVersion;
        default:
            // An opcode without a case gets the same 0 that a closed effect answers.
            return 0;
    }
}

}  // namespace brevant::vst
