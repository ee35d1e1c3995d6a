#include "platform/audio/vlc_library.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <string>

#include "platform/log/error_state.h"

namespace brevant {
namespace {

std::atomic<bool> g_available{true};
std::atomic<bool> g_tried{false};
std::atomic<bool> g_reported{false};
std::string& libraryName() {
    static std::string name = VlcLibrary::kDefaultName;
    return name;
}

template <class F>
bool resolve(void* handle, const char* symbol, F& slot) {
    void* p = ::dlsym(handle, symbol);
    slot = reinterpret_cast<F>(p);
    return p != nullptr;
}

// Loaded once per process and kept: libvlc and the plug-ins it loads are
// not made to be unloaded and loaded again.
struct Loaded {
    void* handle = nullptr;
    VlcApi api;
    std::string name;
    VlcInstance* keeper = nullptr;
};

bool load(Loaded& l) {
    void* h = ::dlopen(libraryName().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) return false;
    VlcApi& a = l.api;
    bool all = true;
    all &= resolve(h, "libvlc_new", a.libvlc_new);
    all &= resolve(h, "libvlc_release", a.libvlc_release);
    all &= resolve(h, "libvlc_media_player_release", a.libvlc_media_player_release);
    all &= resolve(h, "libvlc_media_player_play", a.libvlc_media_player_play);
    all &= resolve(h, "libvlc_media_player_stop", a.libvlc_media_player_stop);
    all &= resolve(h, "libvlc_media_player_new_from_media", a.libvlc_media_player_new_from_media);
    all &= resolve(h, "libvlc_media_release", a.libvlc_media_release);
    all &= resolve(h, "libvlc_media_new_location", a.libvlc_media_new_location);
    all &= resolve(h, "libvlc_media_new_path", a.libvlc_media_new_path);
    all &= resolve(h, "libvlc_media_player_get_state", a.libvlc_media_player_get_state);
    all &= resolve(h, "libvlc_vlm_add_broadcast", a.libvlc_vlm_add_broadcast);
    all &= resolve(h, "libvlc_vlm_play_media", a.libvlc_vlm_play_media);
    all &= resolve(h, "libvlc_event_attach", a.libvlc_event_attach);
    all &= resolve(h, "libvlc_event_detach", a.libvlc_event_detach);
    all &= resolve(h, "libvlc_media_player_event_manager", a.libvlc_media_player_event_manager);
    all &= resolve(h, "libvlc_media_add_option", a.libvlc_media_add_option);
    if (!all) {
        ::dlclose(h);
        l.api = VlcApi{};
        return false;
    }
    l.handle = h;
    l.name = libraryName();
    // One idle instance for the process keeps libvlc's plug-ins loaded:
    // without it the last instance's release unloads them and the next
    // open loads them again (slow, and some leak at each load).
    const char* const args[] = {"--ignore-config", "--no-video"};
    l.keeper = a.libvlc_new(2, args);
    return true;
}

std::mutex g_mutex;

}  // namespace

VlcLibrary::VlcLibrary() {
    static Loaded loaded;
    std::lock_guard<std::mutex> lock(g_mutex);
    // A name changed by a test is tried afresh.
    const bool ok = loaded.handle != nullptr && loaded.name == libraryName() ? true : load(loaded);
    g_tried = true;
    if (!ok) {
        g_available = false;
        if (!g_reported.exchange(true)) set_last_message(kMissingMessage);
        return;
    }
    handle_ = loaded.handle;
    api_ = loaded.api;
}

VlcLibrary::~VlcLibrary() = default;

bool VlcLibrary::available() {
    if (!g_tried.load()) {
        const VlcLibrary probe;
    }
    return g_available.load();
}

void VlcLibrary::setLibraryName(const char* name) {
    libraryName() = name != nullptr ? name : kDefaultName;
}

void VlcLibrary::resetAvailability() {
    g_available = true;
    g_tried = false;
    g_reported = false;
}

}  // namespace brevant
