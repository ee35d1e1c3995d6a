/*
 * Moves interleaved stereo samples of two bytes each between ALSA PCMs and queued headers, and
 * numbers and names the machine's PCMs. A device list hands out unopened devices; open()
 * configures the PCM, the owner queues headers, and repeated wait() calls do the transfers. In
 * both directions offset_ counts samples, not frames, within the front header, so it goes back to
 * 0 whenever that header leaves the queue. Failed transfers go through recoverPcm, and what it
 * cannot recover ends wait() with a negative errno.
 */
#include "core/devices/alsa_wave_devices.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "platform/threads/steady_ns.h"

namespace brevant {

// The error is stored even when recovery succeeds. -ENODEV and -EBADFD are refused without a try,
// and wait() passes those two on unchanged while other unrecovered errors become -EIO. Xruns are
// counted before the recovery is tried.
bool recoverPcm(AlsaPcm& pcm, int error, AlsaDeviceCounters& counters) {
    counters.lastError.store(error, std::memory_order_relaxed);
    if (error == -ENODEV || error == -EBADFD) return false;
    if (error == -EPIPE || error == -ESTRPIPE) counters.xruns.fetch_add(1, std::memory_order_relaxed);
    return pcm.recover(error) == 0;
}

int AlsaWaveInDevice::open(int rate, int headerSamples) {
    int err = pcm_.open(name_.c_str(), PcmDirection::Capture);
    if (err < 0) return err;
    // Two samples make a frame: a header of 1024 samples asks for a period of 512 frames and a
    // buffer of 2048. The lower bound keeps a tiny header from asking for a period of 0.
    const int64_t period = std::max(1, headerSamples / 2);
    err = pcm_.configure(static_cast<unsigned>(rate), 2, period, 4 * period);
    if (err < 0) {
        pcm_.close();
        return err;
    }
    offset_ = 0;
    const PcmGranted& g = pcm_.granted();
    // With 48000 Hz, a period of 512 and a buffer of 2048 granted, the cap is the larger of 2560
    // and 4800 frames. Credit starts full, so the first reads are not held back.
    creditCap_ = std::max(static_cast<double>(g.bufferFrames + g.periodFrames), g.rate / 10.0);
    credit_ = creditCap_;
    creditAt_ = steadyNs();
    return 0;
}

// Turns the time since the last call into frames: 10 ms at 48000 Hz gain 600. The time stamp moves
// even when the cap cuts the gain, so idle time beyond the cap is not saved up.
void AlsaWaveInDevice::gainCredit() {
    const int64_t t = steadyNs();
    const double gained = static_cast<double>(t - creditAt_) * 1e-9 * kMostOverRate * pcm_.granted().rate;
    credit_ = std::min(creditCap_, credit_ + std::max(0.0, gained));
    creditAt_ = t;
}

void AlsaWaveInDevice::start() {
    if (pcm_.start() < 0) pcm_.prepare();
}

// Every queued header is handed back as done, filled or not. Popping makes this a consumer of the
// ring, which allows only one, so it must not run at the same time as wait().
void AlsaWaveInDevice::reset() {
    pcm_.drop();
    while (WaveInHeader* h = queue_.front()) {
        h->done.store(1, std::memory_order_release);
        queue_.pop();
    }
    offset_ = 0;
}

// Returns 1 when frames moved, a wake came or an error was recovered, 0 when nothing moved, and a
// negative errno when the device cannot go on.
int AlsaWaveInDevice::wait(int ms) {
    // A PCM ahead of its rate waits for its credit, not in a spin.
    gainCredit();
    const double period = static_cast<double>(std::max<int64_t>(1, pcm_.granted().periodFrames));
    if (credit_ < period && pcm_.granted().rate > 0) {
        // At 48000 Hz, 300 missing frames take 300 / 60000 s, so 5 ms. Rounding up avoids waking
        // just short of the credit, and the upper bound of at least 1 keeps the clamp's range
        // valid when ms is 0.
        const double due = (period - credit_) / (kMostOverRate * pcm_.granted().rate) * 1000.0;
        const int nap = std::clamp(static_cast<int>(std::ceil(due)), 1, std::max(1, ms));
        if (pcm_.waitWake(nap)) return 1;
        gainCredit();
        ms = std::max(0, ms - nap);
    }
    const int w = pcm_.wait(ms);
    if (w == 2) return 1;  // woken
    if (w < 0 && !recoverPcm(pcm_, w, counters)) return w == -EBADFD || w == -ENODEV ? w : -EIO;
    if (w < 0) {
        // Capture has to be started again after a recovery; playback goes on with its next writes.
        pcm_.start();
        return 1;
    }
    bool moved = false;
    for (WaveInHeader* h = queue_.front(); h != nullptr; h = queue_.front()) {
        const int64_t avail = pcm_.avail();
        if (avail < 0) {
            if (!recoverPcm(pcm_, static_cast<int>(avail), counters))
                return avail == -EBADFD || avail == -ENODEV ? static_cast<int>(avail) : -EIO;
            pcm_.start();
            return 1;
        }
        const int32_t total = h->bytes / 2;
        // In frames: with 700 available, 400 of 1024 samples filled and a credit of 600.9, the
        // limits are 700, 312 and 600, so 312 are read. Cutting the credit to whole frames keeps
        // it from going below 0.
        const int64_t want =
            std::min({avail, static_cast<int64_t>((total - offset_) / 2), static_cast<int64_t>(credit_)});
        if (want <= 0) break;
        const int64_t n = pcm_.readi(h->data + offset_, want);
        if (n == -EAGAIN) break;
        if (n < 0) {
            if (!recoverPcm(pcm_, static_cast<int>(n), counters))
                return n == -EBADFD || n == -ENODEV ? static_cast<int>(n) : -EIO;
            pcm_.start();
            return 1;
        }
        moved = moved || n > 0;
        credit_ -= static_cast<double>(n);
        counters.frames.fetch_add(n, std::memory_order_relaxed);
        offset_ += static_cast<int32_t>(2 * n);
        if (offset_ >= total) {
            // The release store publishes the samples before the flag. The owner may reuse the
            // header from here on, so it is not touched again.
            h->done.store(1, std::memory_order_release);
            queue_.pop();
            offset_ = 0;
        }
    }
    if (!moved) counters.emptyWaits.fetch_add(1, std::memory_order_relaxed);
    return moved ? 1 : 0;
}

int AlsaWaveOutDevice::open(int rate, int64_t periodFrames, int64_t bufferFrames) {
    int err = pcm_.open(name_.c_str(), PcmDirection::Playback);
    if (err < 0) return err;
    err = pcm_.configure(static_cast<unsigned>(rate), 2, periodFrames, bufferFrames);
    if (err < 0) {
        pcm_.close();
        return err;
    }
    offset_ = 0;
    return 0;
}

int AlsaWaveOutDevice::open(int rate, int latencyFrames) {
    // A latency of 2048 frames gives periods of 512; one of 100 is raised to 64, so the buffer of
    // 256 exceeds the latency asked for.
    const int64_t period = std::clamp<int64_t>(latencyFrames / 4, 64, 8192);
    return open(rate, period, 4 * period);
}

// False means the ring is full and the header was not taken. The push comes before the wake so
// that the woken thread finds the header.
bool AlsaWaveOutDevice::write(WaveHeader& header) {
    if (!queue_.push(&header)) return false;
    pcm_.wake();
    return true;
}

void AlsaWaveOutDevice::reset() {
    pcm_.drop();
    while (WaveHeader* h = queue_.front()) {
        h->done.store(1, std::memory_order_release);
        queue_.pop();
    }
    offset_ = 0;
    // A dropped PCM refuses writes until it is prepared again.
    pcm_.prepare();
}

int AlsaWaveOutDevice::wait(int ms) {
    // Polling a PCM that has room but no data to take would return at once and spin.
    if (queue_.front() == nullptr) return pcm_.waitWake(ms) ? 1 : 0;
    const int w = pcm_.wait(ms);
    if (w == 2) return 1;
    if (w < 0) {
        if (!recoverPcm(pcm_, w, counters)) return w == -EBADFD || w == -ENODEV ? w : -EIO;
        // The front header and offset_ are kept, so the next call resumes at the first sample not
        // yet written.
        return 1;
    }
    bool moved = false;
    for (WaveHeader* h = queue_.front(); h != nullptr; h = queue_.front()) {
        const int64_t avail = pcm_.avail();
        if (avail < 0) {
            if (!recoverPcm(pcm_, static_cast<int>(avail), counters))
                return avail == -EBADFD || avail == -ENODEV ? static_cast<int>(avail) : -EIO;
            return 1;
        }
        const int32_t total = h->bytes / 2;
        const int64_t want = std::min<int64_t>(avail, (total - offset_) / 2);
        // A header without samples skips the write and is finished just below.
        if (want > 0) {
            const int64_t n = pcm_.writei(h->data + offset_, want);
            if (n == -EAGAIN) break;
            if (n < 0) {
                if (!recoverPcm(pcm_, static_cast<int>(n), counters))
                    return n == -EBADFD || n == -ENODEV ? static_cast<int>(n) : -EIO;
                return 1;
            }
            moved = moved || n > 0;
            counters.frames.fetch_add(n, std::memory_order_relaxed);
            offset_ += static_cast<int32_t>(2 * n);
        }
        // Done means the PCM has taken the last sample; up to a buffer may still be unheard. A
        // header only partly taken stays at the front for the next wait().
        if (offset_ >= total) {
            h->done.store(1, std::memory_order_release);
            queue_.pop();
            offset_ = 0;
        } else {
            break;
        }
    }
    if (!moved) counters.emptyWaits.fetch_add(1, std::memory_order_relaxed);
    return moved ? 1 : 0;
}

std::string AlsaDeviceList::displayName(const std::string& pcm) {
    // "hw:CARD=PCH,DEV=0" -> "hw:DEV=0 (PCH)"
    const size_t colon = pcm.find(':');
    if (colon == std::string::npos) return pcm.substr(0, kNameChars);
    std::string head = pcm.substr(0, colon);
    std::string card;
    std::string rest;
    size_t from = colon + 1;
    while (from <= pcm.size()) {
        size_t comma = pcm.find(',', from);
        if (comma == std::string::npos) comma = pcm.size();
        const std::string arg = pcm.substr(from, comma - from);
        // Only the first CARD argument is taken out; the others are joined again with commas in
        // their order.
        if (card.empty() && arg.rfind("CARD=", 0) == 0) {
            card = arg.substr(5);
        } else if (!arg.empty()) {
            rest += rest.empty() ? "" : ",";
            rest += arg;
        }
        from = comma + 1;
    }
    if (card.empty()) return pcm.substr(0, kNameChars);
    std::string front = rest.empty() ? head : head + ":" + rest;
    const std::string tail = " (" + card + ")";
    // A card part that fills the limit alone is shown without its leading space, and cut if still
    // too long.
    if (tail.size() >= kNameChars) return tail.substr(1, kNameChars);
    // " (PCH)" takes 6 characters, which leaves 25 for the front.
    if (front.size() + tail.size() > kNameChars) front.resize(kNameChars - tail.size());
    return front + tail;
}

// An entry's position becomes its device number. Repeats are judged by the shown name, so of two
// PCMs shortened to the same text only the first is listed.
std::vector<AlsaDeviceList::Entry> AlsaDeviceList::entries(const std::vector<PcmHint>& hints) {
    std::vector<Entry> out;
    for (const PcmHint& h : hints) {
        if (h.name.empty() || h.name == "default") continue;
        Entry e{h.name, displayName(h.name)};
        bool seen = e.name == "default";
        for (const Entry& o : out) seen = seen || o.name == e.name;
        if (!seen) out.push_back(std::move(e));
    }
    return out;
}

AlsaDeviceList::AlsaDeviceList()
    : AlsaDeviceList(listPcms(PcmDirection::Capture), listPcms(PcmDirection::Playback)) {}

AlsaDeviceList::AlsaDeviceList(const std::vector<PcmHint>& inputs, const std::vector<PcmHint>& outputs) {
    lists_[0] = entries(inputs);
    lists_[1] = entries(outputs);
}

// The count leaves out "default"; -1 marks an unknown direction, while 0 means an empty list.
int32_t AlsaDeviceList::count(int direction) const {
    if (direction != 0 && direction != 1) return -1;
    return static_cast<int32_t>(lists_[direction].size());
}

// Device -1 gives "default" even when the list is empty.
std::string AlsaDeviceList::pcm(int direction, int32_t device) const {
    if (direction != 0 && direction != 1) return {};
    if (device == -1) return "default";
    if (device < 0 || device >= count(direction)) return {};
    return lists_[direction][static_cast<size_t>(device)].pcm;
}

std::string AlsaDeviceList::name(int direction, int32_t device) const {
    if (direction != 0 && direction != 1) return {};
    if (device == -1) return "default";
    if (device < 0 || device >= count(direction)) return {};
    return lists_[direction][static_cast<size_t>(device)].name;
}

// Nothing is opened here, so a PCM that is busy or gone shows only when open() fails.
std::shared_ptr<WaveInDevice> AlsaDeviceList::input(int32_t device) {
    const std::string p = pcm(0, device);
    if (p.empty()) return nullptr;
    return std::make_shared<AlsaWaveInDevice>(p);
}

std::shared_ptr<WaveOutDevice> AlsaDeviceList::output(int32_t device) {
    const std::string p = pcm(1, device);
    if (p.empty()) return nullptr;
    return std::make_shared<AlsaWaveOutDevice>(p);
}

}  // namespace brevant
