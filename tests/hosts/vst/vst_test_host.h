// A scripted VST 2 host for the tests: loads a plug-in library with dlopen
// (never linked), answers the plug-in's callbacks from a script and drives
// blocks through the effect record as a host does.
#pragma once

#include <dlfcn.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/vst/vst2_abi.h"

namespace brevant::vst_test {

using vst::AEffect;

// The record's initial delay, read whole: the plug-in's control thread
// stores it while blocks run.
inline int32_t initialDelayOf(AEffect* e) {
    return std::atomic_ref<int32_t>(e->initialDelay).load(std::memory_order_acquire);
}

// What the host answers and what it saw.  One script is active at a time.
struct HostScript {
    intptr_t version = 2400;
    // Answer 0 to every request but the version.
    bool answerNothing = false;
    std::atomic<int> ioChanged{0};
    std::atomic<int> automated{0};
};

HostScript& script();
intptr_t scriptedCallback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                          float option);

using EntryProc = AEffect* (*)(vst::HostCallback);

// One load of a plug-in library.
class PluginLibrary {
public:
    explicit PluginLibrary(const char* path);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    bool loaded() const { return handle_ != nullptr && entry_ != nullptr; }
    const std::string& error() const { return error_; }
    AEffect* create(vst::HostCallback callback = scriptedCallback) {
        return entry_ ? entry_(callback) : nullptr;
    }
    // A symbol of the tests' variant (null in the product library).
    template <class F>
    F symbol(const char* name) const {
        return handle_ ? reinterpret_cast<F>(::dlsym(handle_, name)) : nullptr;
    }

private:
    void* handle_ = nullptr;
    EntryProc entry_ = nullptr;
    std::string error_;
};

intptr_t dispatch(AEffect* e, int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                  float option = 0.0f);
// Rate, block size and resume, as a host prepares an effect.
void prepare(AEffect* e, float rate, int32_t blockSize);

// The editor mode: a host's editor window of kWidth x kHeight with the
// background kBackground, mapped on a display connection of its own (the
// X11 window id is what effEditOpen hands over), and what lies inside it.
// Defined in vst_editor_host.cpp (linked with X11).
class EditorHost {
public:
    static constexpr int kWidth = 1300, kHeight = 800;
    static constexpr uint32_t kBackground = 0x102030;

    explicit EditorHost(const std::string& display);
    ~EditorHost();
    EditorHost(const EditorHost&) = delete;
    EditorHost& operator=(const EditorHost&) = delete;

    bool ok() const { return window_ != 0; }
    unsigned long window() const { return window_; }
    const std::string& display() const { return displayName_; }

    // The window destroyed (with what lies inside it) and a new one made,
    // as a host that destroys its editor window before the close.
    void replaceWindow();
    // effEditGetRect; false when the plug-in gave no rectangle.
    static bool getRect(AEffect* e, vst::ERect& rect);
    // effEditOpen with the host's window (or with none); its answer.
    intptr_t open(AEffect* e) const;
    static intptr_t openWithoutParent(AEffect* e);
    static void idle(AEffect* e);
    static void close(AEffect* e);

    struct Child {
        unsigned long id = 0;
        bool mapped = false;
        int x = 0, y = 0, width = 0, height = 0;
    };
    // The host window's children (XQueryTree).
    std::vector<Child> children() const;
    // The share of the pixels of a rectangle of the host's window that
    // differ from the background, in an xwd grab of it; -1 when the grab
    // failed.
    double paintedShare(int x, int y, int width, int height) const;
    // An XCreateWindow of width x height inside the host's window, mapped,
    // and destroyed again; milliseconds to the map's round trip.
    double createAndMapMs(int width, int height) const;

private:
    void* display_ = nullptr;  // Display*
    unsigned long window_ = 0;
    std::string displayName_;
};

// Standard output of a shell command and its exit status (-1 when it
// could not start).
std::string runCommand(const std::string& command, int* status);

// A stereo test signal: two sines (997 Hz, 1499 Hz) at -6 dBFS with a little noise.
struct Stereo {
    std::vector<float> left, right;
};
Stereo testSignal(int frames, float rate);

// Runs the whole signal through processReplacing in blocks of the given
// lengths, cycled; the outputs are as long as the input.
Stereo runBlocks(AEffect* e, const Stereo& in, const std::vector<int>& lengths);
// The same through processDoubleReplacing.
std::pair<std::vector<double>, std::vector<double>> runDoubleBlocks(AEffect* e, const Stereo& in, int length);

}  // namespace brevant::vst_test
