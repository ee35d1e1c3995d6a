/*
 * Runs libvlc players whose audio passes through memory callbacks instead of a sound device. For
 * input, smem asks the recorder for a buffer and then hands it the decoded samples; for output,
 * imem pulls blocks from the player object. Both open() methods close the previous stream, split
 * the text, create instance, media and player in that order, and start playback. The callbacks get
 * raw addresses, so the recorder or player must outlive the open stream.
 */
#include "core/devices/vlc_stream_devices.h"

#include <cstdint>
#include <cstdio>

namespace brevant {

namespace {

// Stops and releases a stream's player, then its instance.
void releasePlayer(const VlcApi& a, VlcPlayer*& player, VlcInstance*& vlc) {
    // The player was made from the instance, so it goes first. Nulling both pointers makes a
    // repeated close() do nothing, and with both null no library function is called, so close()
    // also works when libvlc did not load.
    if (player != nullptr) {
        a.libvlc_media_player_stop(player);
        a.libvlc_media_player_release(player);
        player = nullptr;
    }
    if (vlc != nullptr) {
        a.libvlc_release(vlc);
        vlc = nullptr;
    }
}

}  // namespace

void smemPrerender(void* data, uint8_t** buffer, size_t size) {
    *buffer = static_cast<AudioRecorder*>(data)->streamPrerender(size);
}

void smemPostrender(void* data, uint8_t* buffer, unsigned channels, unsigned rate, unsigned samples,
                    unsigned bitsPerSample, size_t /*size*/, int64_t /*pts*/) {
    // Byte size and time stamp are dropped; the recorder gets the sample count and format.
    static_cast<AudioRecorder*>(data)->streamPostrender(buffer, channels, rate, samples, bitsPerSample);
}

int imemGet(void* data, const char* /*cookie*/, int64_t* dts, int64_t* pts, unsigned* flags, size_t* size,
            void** buffer) {
    return static_cast<AudioPlayer*>(data)->streamGet(dts, pts, flags, size, buffer);
}

// Frees nothing: the buffer came from AudioPlayer::streamGet, not from an allocation made for
// libvlc.
void imemRelease(void* /*data*/, const char* /*cookie*/, size_t /*size*/, void* /*buffer*/) {}

void vlcErrorEvent(const void* /*event*/, void* /*data*/) {}

VlcStreamInput::VlcStreamInput() = default;

VlcStreamInput::~VlcStreamInput() {
    // Runs before the members are destroyed, so lib_ is still there for the release calls.
    close();
}

void VlcStreamInput::smemChain(const AudioRecorder* recorder, char* out, int size) {
    // Options are text, so the addresses travel as decimal numbers. Even with 20 characters for
    // each of the three, the chain stays near 154 characters and fits the 256 of open().
    std::snprintf(out, static_cast<size_t>(size),
                  "#transcode{acodec=s16l}:smem{audio-postrender-callback=%lld,audio-prerender-callback=%lld,"
                  "audio-data=%lld}",
                  static_cast<long long>(reinterpret_cast<intptr_t>(&smemPostrender)),
                  static_cast<long long>(reinterpret_cast<intptr_t>(&smemPrerender)),
                  static_cast<long long>(reinterpret_cast<intptr_t>(recorder)));
}

bool VlcStreamInput::open(const char* text, AudioRecorder& recorder) {
    close();
    if (!lib_.loaded()) return false;
    const VlcApi& a = lib_.api();
    char chain[256];
    smemChain(&recorder, chain, sizeof chain);
    args_->splitInput(text, chain);
    vlc_ = a.libvlc_new(args_->argumentCount(), args_->arguments());
    // Nothing to undo yet: no player or instance exists.
    if (vlc_ == nullptr) return false;
    VlcMedia* media = a.libvlc_media_new_location(vlc_, args_->location());
    if (media == nullptr) {
        close();
        return false;
    }
    for (int i = 0; i < args_->optionCount(); ++i) a.libvlc_media_add_option(media, args_->option(i));
    player_ = a.libvlc_media_player_new_from_media(media);
    // The player holds its own reference to the media, so this one is given up at once, also when
    // no player was created.
    a.libvlc_media_release(media);
    if (player_ == nullptr || a.libvlc_media_player_play(player_) != 0) {
        close();
        return false;
    }
    return true;
}

int VlcStreamInput::state() {
    // A stream that was never opened, failed to open or was closed reads as an error.
    if (player_ == nullptr) return kVlcError;
    return lib_.api().libvlc_media_player_get_state(player_);
}

void VlcStreamInput::close() {
    releasePlayer(lib_.api(), player_, vlc_);
}

VlcStreamOutput::VlcStreamOutput() = default;

VlcStreamOutput::~VlcStreamOutput() {
    close();
}

bool VlcStreamOutput::open(const char* text, int rate, AudioPlayer& player) {
    close();
    if (!lib_.loaded()) return false;
    const VlcApi& a = lib_.api();
    // Stack buffers are enough, since splitOutput copies each string before open() returns. The
    // longest prefix with a 20-character number stays well under 64.
    char get[64], release[64], data[64], samplerate[64];
    std::snprintf(get, sizeof get, "--imem-get=%lld",
                  static_cast<long long>(reinterpret_cast<intptr_t>(&imemGet)));
    std::snprintf(release, sizeof release, "--imem-release=%lld",
                  static_cast<long long>(reinterpret_cast<intptr_t>(&imemRelease)));
    std::snprintf(data, sizeof data, "--imem-data=%lld",
                  static_cast<long long>(reinterpret_cast<intptr_t>(&player)));
    std::snprintf(samplerate, sizeof samplerate, "--imem-samplerate=%d", rate);
    const char* const fixed[StreamText::kOutputFixed] = {get,
                                                         release,
                                                         data,
                                                         "--imem-cat=1",
                                                         "--imem-codec=s16l",
                                                         "--imem-channels=2",
                                                         samplerate,
                                                         "--imem-id=1",
                                                         "--imem-cookie=qLleoys",
                                                         "--sout-keep"};
    // The text's tokens come after these ten, so at most 54 of them are taken.
    args_->splitOutput(text, fixed);
    vlc_ = a.libvlc_new(args_->argumentCount(), args_->arguments());
    if (vlc_ == nullptr) return false;
    VlcMedia* media = a.libvlc_media_new_location(vlc_, "imem://");
    if (media == nullptr) {
        close();
        return false;
    }
    for (int i = 0; i < args_->optionCount(); ++i) a.libvlc_media_add_option(media, args_->option(i));
    player_ = a.libvlc_media_player_new_from_media(media);
    a.libvlc_media_release(media);
    if (player_ == nullptr) {
        close();
        return false;
    }
    VlcEventManager* events = a.libvlc_media_player_event_manager(player_);
    // The handler is empty; a failure shows up through state().
    if (events != nullptr) a.libvlc_event_attach(events, kVlcPlayerError, &vlcErrorEvent, nullptr);
    a.libvlc_media_player_play(player_);
    return true;
}

int VlcStreamOutput::state() {
    if (player_ == nullptr) return kVlcError;
    return lib_.api().libvlc_media_player_get_state(player_);
}

void VlcStreamOutput::play() {
    // Starts the existing player again without rebuilding it; does nothing after close().
    if (player_ != nullptr) lib_.api().libvlc_media_player_play(player_);
}

void VlcStreamOutput::close() {
    releasePlayer(lib_.api(), player_, vlc_);
}

}  // namespace brevant
