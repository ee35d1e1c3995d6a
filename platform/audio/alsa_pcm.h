// A thin layer over alsa-lib's PCM interface: open by name (always
// non-blocking), 16-bit interleaved hardware and software parameters,
// transfers, waits on the PCM's poll descriptors with a time-out, recovery
// from over- and underruns, and the PCM hint list.  Results are frame
// counts or negative errno values as alsa-lib gives them.
#pragma once

#include <poll.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

typedef struct _snd_pcm snd_pcm_t;

namespace brevant {

enum class PcmDirection { Playback, Capture };

// What the hardware and software parameters granted.
struct PcmGranted {
    unsigned rate = 0;
    unsigned channels = 0;
    int64_t periodFrames = 0;
    int64_t bufferFrames = 0;
};

class AlsaPcm {
public:
    static constexpr int kMaxPollFds = 16;

    AlsaPcm() = default;
    ~AlsaPcm();
    AlsaPcm(const AlsaPcm&) = delete;
    AlsaPcm& operator=(const AlsaPcm&) = delete;

    // Opens `name` non-blocking; 0 or a negative errno.
    int open(const char* name, PcmDirection direction);
    void close();
    bool isOpen() const { return pcm_ != nullptr; }

    // 16-bit signed little-endian interleaved `channels` at `rate` (resampled
    // by alsa-lib where the device lacks it), periods near `periodFrames`
    // and a buffer near `bufferFrames`; the software parameters start a
    // playback once a period is written and wake at a period.  Also takes
    // the poll descriptors, so the transfers allocate nothing after it.
    int configure(unsigned rate, unsigned channels, int64_t periodFrames, int64_t bufferFrames);
    const PcmGranted& granted() const { return granted_; }

    // Waits up to `ms` for the PCM to be ready: 1 ready, 0 time-out, 2
    // woken by wake(), or a negative errno (-EPIPE an xrun, -ENODEV a gone
    // device).
    int wait(int ms);
    // Ends a wait early (any thread; an eventfd polled beside the PCM).
    void wake();
    // Waits up to `ms` for wake() alone; true when woken.
    bool waitWake(int ms);
    // Frames that can move now, or a negative errno.
    int64_t avail();
    int64_t readi(int16_t* frames, int64_t count);
    int64_t writei(const int16_t* frames, int64_t count);
    // snd_pcm_recover (silent): 0 when the PCM runs again.
    int recover(int error);
    int prepare();
    int start();
    int drop();
    // SND_PCM_STATE_* of the PCM.
    int state() const;

private:
    snd_pcm_t* pcm_ = nullptr;
    PcmDirection direction_ = PcmDirection::Playback;
    PcmGranted granted_;
    pollfd fds_[kMaxPollFds + 1] = {};
    int wakeFd_ = -1;
    int fdCount_ = 0;
};

// One PCM of the hint list.  Texts are cut at kHintTextBytes and kept as
// bytes (no character is changed).
struct PcmHint {
    static constexpr size_t kHintTextBytes = 255;
    std::string name;
    std::string description;
    bool playback = true;
    bool capture = true;
};

// The PCMs of snd_device_name_hint(-1, "pcm") in hint order whose IOID fits
// `direction` (a hint without one fits both).  At most kMaxHints entries.
constexpr size_t kMaxHints = 1024;
std::vector<PcmHint> listPcms(PcmDirection direction);
// Every PCM of the hint list, both directions.
std::vector<PcmHint> listAllPcms();

// alsa-lib's text for a negative error.
const char* pcmErrorText(int error);

}  // namespace brevant
