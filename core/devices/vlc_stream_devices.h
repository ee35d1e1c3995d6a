// Stream devices over libvlc: an input decoded through smem into a
// recorder.  The library is loaded by each device object (VlcLibrary).
#pragma once

#include <memory>

#include "core/audio_player.h"
#include "core/audio_recorder.h"
#include "core/devices/stream_text.h"
#include "platform/audio/vlc_library.h"

namespace brevant {

class VlcStreamInput : public StreamInputDevice {
public:
    VlcStreamInput();
    ~VlcStreamInput() override;

    bool open(const char* text, AudioRecorder& recorder) override;
    int state() override;
    void close() override;

    bool loaded() const { return lib_.loaded(); }
    // The decoder's stream output chain for `recorder` (the smem callbacks'
    // and the recorder's addresses as decimal numbers).
    static void smemChain(const AudioRecorder* recorder, char* out, int size);

private:
    VlcLibrary lib_;
    std::unique_ptr<StreamText> args_ = std::make_unique<StreamText>();
    VlcInstance* vlc_ = nullptr;
    VlcPlayer* player_ = nullptr;
};

// An output encoded from a player's stream ring through imem.
class VlcStreamOutput : public StreamOutputDevice {
public:
    VlcStreamOutput();
    ~VlcStreamOutput() override;

    bool open(const char* text, int rate, AudioPlayer& player) override;
    int state() override;
    void play() override;
    void close() override;

    bool loaded() const { return lib_.loaded(); }

private:
    VlcLibrary lib_;
    std::unique_ptr<StreamText> args_ = std::make_unique<StreamText>();
    VlcInstance* vlc_ = nullptr;
    VlcPlayer* player_ = nullptr;
};

// libvlc's smem callbacks (its threads); `data` is the recorder.
void smemPrerender(void* data, uint8_t** buffer, size_t size);
void smemPostrender(void* data, uint8_t* buffer, unsigned channels, unsigned rate, unsigned samples,
                    unsigned bitsPerSample, size_t size, int64_t pts);
// libvlc's imem callbacks (its threads); `data` is the player.
int imemGet(void* data, const char* cookie, int64_t* dts, int64_t* pts, unsigned* flags, size_t* size,
            void** buffer);
void imemRelease(void* data, const char* cookie, size_t size, void* buffer);
// The encoder's error event: nothing to do (the writer sees the state).
void vlcErrorEvent(const void* event, void* data);

}  // namespace brevant
