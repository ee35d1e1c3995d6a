// libvlc loaded at run time: the entry points the stream devices call, by
// our own declarations of them (libvlc 3.0's C interface).  A missing
// library or entry point leaves the object unloaded and streams
// unavailable for the whole process.
#pragma once

namespace brevant {

// The libvlc types the program passes along without looking inside.
using VlcInstance = void;
using VlcMedia = void;
using VlcPlayer = void;
using VlcEventManager = void;
using VlcEventCallback = void (*)(const void* event, void* data);

// libvlc_state_t values the devices act on.
enum VlcState : int { kVlcNothingSpecial = 0, kVlcPlaying = 3, kVlcEnded = 6, kVlcError = 7 };
// libvlc_MediaPlayerEncounteredError.
inline constexpr int kVlcPlayerError = 266;

struct VlcApi {
    VlcInstance* (*libvlc_new)(int argc, const char* const* argv) = nullptr;
    void (*libvlc_release)(VlcInstance*) = nullptr;
    void (*libvlc_media_player_release)(VlcPlayer*) = nullptr;
    int (*libvlc_media_player_play)(VlcPlayer*) = nullptr;
    void (*libvlc_media_player_stop)(VlcPlayer*) = nullptr;
    VlcPlayer* (*libvlc_media_player_new_from_media)(VlcMedia*) = nullptr;
    void (*libvlc_media_release)(VlcMedia*) = nullptr;
    VlcMedia* (*libvlc_media_new_location)(VlcInstance*, const char* mrl) = nullptr;
    VlcMedia* (*libvlc_media_new_path)(VlcInstance*, const char* path) = nullptr;
    int (*libvlc_media_player_get_state)(VlcPlayer*) = nullptr;
    int (*libvlc_vlm_add_broadcast)(VlcInstance*, const char* name, const char* input, const char* output,
                                    int options, const char* const* optionTexts, int enabled,
                                    int loop) = nullptr;
    int (*libvlc_vlm_play_media)(VlcInstance*, const char* name) = nullptr;
    int (*libvlc_event_attach)(VlcEventManager*, int type, VlcEventCallback, void* data) = nullptr;
    void (*libvlc_event_detach)(VlcEventManager*, int type, VlcEventCallback, void* data) = nullptr;
    VlcEventManager* (*libvlc_media_player_event_manager)(VlcPlayer*) = nullptr;
    void (*libvlc_media_add_option)(VlcMedia*, const char* option) = nullptr;
};

class VlcLibrary {
public:
    static constexpr char kDefaultName[] = "libvlc.so.5";
    static constexpr char kMissingMessage[] = "libvlc not found: stream devices are not offered";
    static constexpr int kEntryPoints = 16;

    // Loads the library (dlopen RTLD_NOW | RTLD_LOCAL, once per process: it
    // stays loaded) and resolves every entry point; on failure the
    // process's availability is cleared and the missing-library message
    // stored (once per process).
    VlcLibrary();
    ~VlcLibrary();
    VlcLibrary(const VlcLibrary&) = delete;
    VlcLibrary& operator=(const VlcLibrary&) = delete;

    bool loaded() const { return handle_ != nullptr; }
    const VlcApi& api() const { return api_; }

    // Whether streams are offered: a load tried once, then every object's
    // result ANDed in.
    static bool available();
    // The file name loaded (tests point it at a missing one); before any
    // load.  Not for concurrent use.
    static void setLibraryName(const char* name);
    // Forgets the process's result and message (tests).
    static void resetAvailability();

private:
    void* handle_ = nullptr;
    VlcApi api_;
};

}  // namespace brevant
