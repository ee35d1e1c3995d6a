/*
 * Drives one ALSA PCM stream through its handle, an eventfd and an array of poll descriptors, and
 * lists the PCMs that can be opened. Opening creates the handle and the eventfd; configuring then
 * settles the format and fills the descriptors, and until that has succeeded once a wait is
 * refused with -EBADFD. Waits report readiness, a wake-up or an error code that the recovery call
 * accepts, while the transfers themselves return at once. With no PCM open the stream calls fail
 * with -EBADFD, and the state reads as disconnected.
 */
#include "platform/audio/alsa_pcm.h"

#include <alsa/asoundlib.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace brevant {

AlsaPcm::~AlsaPcm() {
    close();
}

// Whatever was open is closed first, so a null name or a failed open still leaves the object
// closed.
int AlsaPcm::open(const char* name, PcmDirection direction) {
    close();
    if (name == nullptr) return -EINVAL;
    direction_ = direction;
    const snd_pcm_stream_t stream =
        direction == PcmDirection::Capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK;
    // Non-blocking: a blocking transfer on a PCM whose server died may never
    // return; every wait is a poll with a time-out instead.
    snd_pcm_t* pcm = nullptr;
    const int err = snd_pcm_open(&pcm, name, stream, SND_PCM_NONBLOCK);
    if (err < 0) return err;
    pcm_ = pcm;
    // The eventfd exists only while a PCM is open, which lets close() return early on a null
    // handle without leaking it.
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    granted_ = {};
    fdCount_ = 0;
    return 0;
}

void AlsaPcm::close() {
    if (pcm_ == nullptr) return;
    snd_pcm_close(pcm_);
    pcm_ = nullptr;
    if (wakeFd_ >= 0) ::close(wakeFd_);
    wakeFd_ = -1;
    fdCount_ = 0;
}

int AlsaPcm::configure(unsigned rate, unsigned channels, int64_t periodFrames, int64_t bufferFrames) {
    if (pcm_ == nullptr) return -EBADFD;
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    int err = snd_pcm_hw_params_any(pcm_, hw);
    if (err < 0) return err;
    if ((err = snd_pcm_hw_params_set_rate_resample(pcm_, hw, 1)) < 0) return err;
    if ((err = snd_pcm_hw_params_set_access(pcm_, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0) return err;
    if ((err = snd_pcm_hw_params_set_format(pcm_, hw, SND_PCM_FORMAT_S16_LE)) < 0) return err;
    if ((err = snd_pcm_hw_params_set_channels(pcm_, hw, channels)) < 0) return err;
    unsigned r = rate;
    // The nearest rate may differ from the one asked for; r receives it and is reported in
    // granted_.
    if ((err = snd_pcm_hw_params_set_rate_near(pcm_, hw, &r, nullptr)) < 0) return err;
    snd_pcm_uframes_t period = static_cast<snd_pcm_uframes_t>(std::max<int64_t>(1, periodFrames));
    int dir = 0;
    if ((err = snd_pcm_hw_params_set_period_size_near(pcm_, hw, &period, &dir)) < 0) return err;
    // At least two periods, so one can be filled while the other plays: with a period of 1024 and
    // 1500 frames asked, the request becomes 2048. The period is therefore settled before the
    // buffer.
    snd_pcm_uframes_t buffer =
        static_cast<snd_pcm_uframes_t>(std::max<int64_t>(bufferFrames, 2 * static_cast<int64_t>(period)));
    if ((err = snd_pcm_hw_params_set_buffer_size_near(pcm_, hw, &buffer)) < 0) return err;
    if ((err = snd_pcm_hw_params(pcm_, hw)) < 0) return err;
    snd_pcm_hw_params_get_period_size(hw, &period, &dir);
    snd_pcm_hw_params_get_buffer_size(hw, &buffer);
    snd_pcm_hw_params_get_rate(hw, &r, &dir);

    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    if ((err = snd_pcm_sw_params_current(pcm_, sw)) < 0) return err;
    if ((err = snd_pcm_sw_params_set_avail_min(pcm_, sw, period)) < 0) return err;
    // A capture starts with the first read of one frame or more; a threshold of a period would
    // keep smaller reads from starting it.
    const snd_pcm_uframes_t startAt = direction_ == PcmDirection::Capture ? 1 : period;
    if ((err = snd_pcm_sw_params_set_start_threshold(pcm_, sw, startAt)) < 0) return err;
    if ((err = snd_pcm_sw_params(pcm_, sw)) < 0) return err;

    const int n = snd_pcm_poll_descriptors_count(pcm_);
    // fds_ has one entry more than kMaxPollFds, kept for the eventfd that wait() appends.
    if (n <= 0 || n > kMaxPollFds) return -EINVAL;
    fdCount_ = snd_pcm_poll_descriptors(pcm_, fds_, static_cast<unsigned>(n));
    if (fdCount_ <= 0) return -EINVAL;
    // Written only after every step succeeded, so a failed call leaves the earlier values in
    // place.
    granted_.rate = r;
    granted_.channels = channels;
    granted_.periodFrames = static_cast<int64_t>(period);
    granted_.bufferFrames = static_cast<int64_t>(buffer);
    return 0;
}

int AlsaPcm::wait(int ms) {
    if (pcm_ == nullptr || fdCount_ <= 0) return -EBADFD;
    for (int i = 0; i < fdCount_; ++i) fds_[i].revents = 0;
    int n = fdCount_;
    if (wakeFd_ >= 0) {
        fds_[n] = {wakeFd_, POLLIN, 0};
        ++n;
    }
    // A negative time would make poll wait forever, so it counts as 0.
    const int r = ::poll(fds_, static_cast<nfds_t>(n), std::max(0, ms));
    // A signal ends the wait as a time-out does, so 0 can come before ms have passed.
    if (r < 0) return errno == EINTR ? 0 : -errno;
    if (r == 0) return 0;
    if (n > fdCount_ && (fds_[fdCount_].revents & POLLIN)) {
        // Reading sets the eventfd's counter back to zero, so three wakes before a wait end one
        // wait, not three. A PCM that was ready as well is reported by the next call.
        uint64_t v = 0;
        if (::read(wakeFd_, &v, sizeof v) < 0) {
        }
        return 2;
    }
    unsigned short revents = 0;
    // The raw events need not match the stream's direction, as a plugin may poll other
    // descriptors; alsa-lib translates them.
    const int err = snd_pcm_poll_descriptors_revents(pcm_, fds_, static_cast<unsigned>(fdCount_), &revents);
    if (err < 0) return err;
    if (revents & (POLLERR | POLLNVAL)) {
        // The poll error does not tell its cause, so the PCM's state picks the code.
        switch (snd_pcm_state(pcm_)) {
            case SND_PCM_STATE_XRUN:
                return -EPIPE;
            case SND_PCM_STATE_SUSPENDED:
                return -ESTRPIPE;
            case SND_PCM_STATE_DISCONNECTED:
                return -ENODEV;
            default:
                return -EIO;
        }
    }
    return (revents & (POLLIN | POLLOUT)) ? 1 : 0;
}

// Shares the eventfd with wait(): a wake sent beforehand is remembered, and whichever call reads
// it first uses it up.
bool AlsaPcm::waitWake(int ms) {
    if (wakeFd_ < 0) return false;
    pollfd fd{wakeFd_, POLLIN, 0};
    if (::poll(&fd, 1, std::max(0, ms)) <= 0 || (fd.revents & POLLIN) == 0) return false;
    uint64_t v = 0;
    if (::read(wakeFd_, &v, sizeof v) < 0) {
    }
    return true;
}

void AlsaPcm::wake() {
    if (wakeFd_ < 0) return;
    const uint64_t one = 1;
    // The write fails with EAGAIN only when the counter is full, and then the eventfd is readable
    // anyway.
    if (::write(wakeFd_, &one, sizeof one) < 0) {
    }
}

int64_t AlsaPcm::avail() {
    if (pcm_ == nullptr) return -EBADFD;
    return snd_pcm_avail_update(pcm_);
}

int64_t AlsaPcm::readi(int16_t* frames, int64_t count) {
    if (pcm_ == nullptr) return -EBADFD;
    // A negative count would turn into a huge unsigned one, hence the limit at 0.
    return snd_pcm_readi(pcm_, frames, static_cast<snd_pcm_uframes_t>(std::max<int64_t>(0, count)));
}

int64_t AlsaPcm::writei(const int16_t* frames, int64_t count) {
    if (pcm_ == nullptr) return -EBADFD;
    return snd_pcm_writei(pcm_, frames, static_cast<snd_pcm_uframes_t>(std::max<int64_t>(0, count)));
}

int AlsaPcm::recover(int error) {
    return pcm_ == nullptr ? -EBADFD : snd_pcm_recover(pcm_, error, 1);
}
int AlsaPcm::prepare() {
    return pcm_ == nullptr ? -EBADFD : snd_pcm_prepare(pcm_);
}
int AlsaPcm::start() {
    return pcm_ == nullptr ? -EBADFD : snd_pcm_start(pcm_);
}
int AlsaPcm::drop() {
    return pcm_ == nullptr ? -EBADFD : snd_pcm_drop(pcm_);
}
int AlsaPcm::state() const {
    return pcm_ == nullptr ? SND_PCM_STATE_DISCONNECTED : snd_pcm_state(pcm_);
}

namespace {

std::string cut(const char* text) {
    if (text == nullptr) return {};
    // strnlen stops at the limit, so 300 bytes become 255; the cut may fall inside a multi-byte
    // character.
    return std::string(text, strnlen(text, PcmHint::kHintTextBytes));
}

}  // namespace

std::vector<PcmHint> listAllPcms() {
    std::vector<PcmHint> out;
    void** hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) < 0 || hints == nullptr) return out;
    for (void** h = hints; *h != nullptr && out.size() < kMaxHints; ++h) {
        char* name = snd_device_name_get_hint(*h, "NAME");
        char* desc = snd_device_name_get_hint(*h, "DESC");
        char* ioid = snd_device_name_get_hint(*h, "IOID");
        if (name != nullptr) {
            PcmHint e;
            e.name = cut(name);
            e.description = cut(desc);
            // Without an IOID both flags keep their default of true.
            if (ioid != nullptr) {
                e.playback = std::strcmp(ioid, "Output") == 0;
                e.capture = std::strcmp(ioid, "Input") == 0;
            }
            out.push_back(std::move(e));
        }
        // alsa-lib allocates these strings for the caller; free accepts the null of an absent one.
        free(name);
        free(desc);
        free(ioid);
    }
    snd_device_name_free_hint(hints);
    return out;
}

std::vector<PcmHint> listPcms(PcmDirection direction) {
    // The kMaxHints limit applies before the direction is chosen, so entries of the other
    // direction count towards it.
    std::vector<PcmHint> all = listAllPcms();
    std::vector<PcmHint> out;
    for (PcmHint& h : all)
        if (direction == PcmDirection::Capture ? h.capture : h.playback) out.push_back(std::move(h));
    return out;
}

const char* pcmErrorText(int error) {
    return snd_strerror(error);
}

}  // namespace brevant
