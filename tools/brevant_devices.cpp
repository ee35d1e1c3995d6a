// Developer tool: the ALSA PCMs, and playing or recording a 16-bit stereo
// WAV file through the player and the recorder.
//   brevant_devices list
//   brevant_devices play PCM RATE LATENCY IN.wav
//   brevant_devices record PCM RATE LATENCY SECONDS OUT.wav
//   brevant_devices stream-record TEXT SECONDS OUT.wav
//   brevant_devices stream-play TEXT RATE IN.wav
//   brevant_devices slots FILE SECONDS OUT.wav
// The stream forms go through libvlc: TEXT is an input stream text (the
// location, then options) or an output stream text; stream-record writes
// the stream's own rate.  PCM is an ALSA PCM name or a number of the list (-1: "default").  Exit 0
// done, 1 bad arguments or file, 2 the device did not open (the status
// text is printed), 3 the device stalled.  slots loads a stand-alone
// settings file, opens every slot as the program does and records slot 2
// block by block as the playback thread reads it (reader 0); it prints a
// line per slot and the block counts.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/binding/core_engine.h"
#include "catalogue/configuration/configuration_section.h"
#include "catalogue/transfer_passes.h"
#include "core/audio_player.h"
#include "core/audio_recorder.h"
#include "core/devices/alsa_wave_devices.h"
#include "core/devices/stream_device_list.h"
#include "core/devices/vlc_stream_devices.h"
#include "core/processor_core.h"
#include "hosts/standalone/standalone_slots.h"
#include "params/params.h"
#include "params/registry_ids.h"
#include "platform/audio/alsa_pcm.h"
#include "platform/audio/vlc_library.h"

namespace {

using namespace brevant;
using Clock = std::chrono::steady_clock;

// Goes to stderr and returns 1, so main() can hand back the result of usage() directly as the exit
// code for bad arguments.
int usage() {
    std::fprintf(stderr,
                 "usage: brevant_devices list\n"
                 "       brevant_devices play PCM RATE LATENCY IN.wav\n"
                 "       brevant_devices record PCM RATE LATENCY SECONDS OUT.wav\n"
                 "       brevant_devices stream-record TEXT SECONDS OUT.wav\n"
                 "       brevant_devices stream-play TEXT RATE IN.wav\n"
                 "       brevant_devices slots FILE SECONDS OUT.wav\n");
    return 1;
}

// Takes the whole string or nothing: "12" gives 12, while "12abc" and "" fail, the first because
// end stops short of the terminator, the second because end never moves. v is written even on
// failure. A number too large for long comes back as the largest or smallest long, which the
// callers' range checks then turn away.
bool parseInt(const char* s, long& v) {
    char* end = nullptr;
    v = std::strtol(s, &end, 10);
    return end != s && *end == '\0';
}

// strtod also accepts "nan" and "inf". The v == v test turns away NaN, which would slip through
// range checks written as v < low || v > high. Infinity passes here and is stopped by the upper
// limits in main().
bool parseFloat(const char* s, double& v) {
    char* end = nullptr;
    v = std::strtod(s, &end);
    return end != s && *end == '\0' && v == v;
}

// Keeps each name or description on one output line. A newline becomes " | " and other control
// bytes become hex, so a tab prints as \x09. Bytes from 128 up are written unchanged, which keeps
// UTF-8 text readable; the unsigned char loop variable is what keeps them from comparing as
// negative and landing in the hex branch.
void printable(const std::string& s) {
    for (unsigned char c : s) {
        if (c == '\n')
            std::fputs(" | ", stdout);
        else if (c < 32 || c == 127)
            std::printf("\\x%02x", c);
        else
            std::fputc(c, stdout);
    }
}

// A device number of the list for `direction`, or the name itself.
std::string pcmName(const char* arg, PcmDirection direction) {
    long n = 0;
    // Anything that is not wholly a number is a PCM name, so "hw:0" goes through unchanged.
    if (!parseInt(arg, n)) return arg;
    if (n == -1) return "default";
    const std::vector<PcmHint> list = listPcms(direction);
    // A number outside the list is passed on as if it were a name, so there is no error here;
    // opening the device has to deal with it.
    if (n < 0 || static_cast<size_t>(n) >= list.size()) return arg;
    return list[static_cast<size_t>(n)].name;
}

// The printed numbers are positions in listPcms() for one direction, the same call pcmName()
// makes. Number 3 under playback and number 3 under capture are therefore unrelated, and a number
// holds only while the list keeps its order.
int list() {
    const char* titles[] = {"playback", "capture"};
    const PcmDirection dirs[] = {PcmDirection::Playback, PcmDirection::Capture};
    for (int d = 0; d < 2; ++d) {
        std::printf("%s:\n  -1  default\n", titles[d]);
        const std::vector<PcmHint> hints = listPcms(dirs[d]);
        for (size_t i = 0; i < hints.size(); ++i) {
            std::printf("  %zu  ", i);
            printable(hints[i].name);
            if (!hints[i].description.empty()) {
                std::fputs("  (", stdout);
                printable(hints[i].description);
                std::fputs(")", stdout);
            }
            std::fputc('\n', stdout);
        }
    }
    return 0;
}

// Only the top byte needs the cast: p[3] is promoted to int, and a value of 128 or more shifted by
// 24 would not fit one. The bytes 80 BB 00 00 give 0xBB80, which is 48000.
uint32_t le32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t le16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// The samples of a 16-bit stereo PCM WAV file; false with a message.
bool readWav(const char* path, std::vector<int16_t>& samples, uint32_t& rate) {
    std::ifstream f(path, std::ios::binary);
    std::vector<unsigned char> b{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    // A file that cannot be opened leaves the stream failed without reaching its end. It ends up
    // as an empty buffer and gets the same "not a WAV file" message as a file with the wrong
    // header.
    if (!f.good() && !f.eof()) b.clear();
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
        std::fprintf(stderr, "brevant_devices: %s is not a WAV file\n", path);
        return false;
    }
    bool fmt = false;
    // The chunks start after the 12 bytes of "RIFF", the size and "WAVE". The size in the RIFF
    // header is not used; the loop is bounded by the bytes really read.
    size_t at = 12;
    while (at + 8 <= b.size()) {
        const uint32_t size = le32(b.data() + at + 4);
        const size_t body = at + 8;
        // A chunk may claim more bytes than the file holds, as in a recording that was cut off.
        // Clamping to what is left keeps all reads below inside the buffer and still yields the
        // samples that are there.
        const size_t len = std::min<size_t>(size, b.size() - body);
        // The fields read below reach up to byte 16 of the chunk, hence the length test. A shorter
        // "fmt " chunk is skipped like an unknown one, and the file then ends in the "no 16-bit
        // stereo data" message.
        if (std::memcmp(b.data() + at, "fmt ", 4) == 0 && len >= 16) {
            const uint16_t format = le16(b.data() + body), channels = le16(b.data() + body + 2);
            const uint16_t bits = le16(b.data() + body + 14);
            rate = le32(b.data() + body + 4);
            // Format 1 is plain PCM and 0xFFFE the extensible form of the header; both carry
            // channels and bits at the same offsets.
            if ((format != 1 && format != 0xFFFE) || channels != 2 || bits != 16) {
                std::fprintf(stderr, "brevant_devices: %s is not 16-bit stereo PCM\n", path);
                return false;
            }
            // A "data" chunk counts only once a format was accepted; one that comes earlier is
            // skipped. The first accepted data chunk ends the search.
            fmt = true;
        } else if (std::memcmp(b.data() + at, "data", 4) == 0 && fmt) {
            // samples holds left and right interleaved, so its size is twice the number of frames.
            // An odd last byte is dropped by the division.
            samples.resize(len / 2);
            for (size_t i = 0; i < samples.size(); ++i)
                samples[i] = static_cast<int16_t>(le16(b.data() + body + 2 * i));
            return true;
        }
        // RIFF chunks are padded to an even length and the pad byte is not part of the size. A
        // 5-byte chunk at 12 has its body at 20, and the next chunk starts at 26.
        at = body + len + (len & 1);
    }
    std::fprintf(stderr, "brevant_devices: %s has no 16-bit stereo data\n", path);
    return false;
}

// Writes the fixed 44-byte header for 16-bit stereo PCM, then the samples byte by byte, so the
// file is little-endian on any host. A path that cannot be opened leaves the stream failed and the
// result is false. An empty vector gives a valid header with no data.
bool writeWav(const char* path, const std::vector<int16_t>& samples, uint32_t rate) {
    std::vector<unsigned char> h(44);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) h[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    auto put16 = [&](size_t at, uint16_t v) {
        h[at] = static_cast<unsigned char>(v);
        h[at + 1] = static_cast<unsigned char>(v >> 8);
    };
    const uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
    std::memcpy(h.data(), "RIFF", 4);
    // The RIFF size leaves out its own 8 bytes: 44 - 8 = 36 plus the data. One second at 48000 Hz
    // is 192000 data bytes, so 192036 goes here.
    put32(4, 36 + bytes);
    std::memcpy(h.data() + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, 2);
    put32(24, rate);
    // Bytes per second: a frame is two channels of two bytes, which is also the block size of 4
    // written next.
    put32(28, rate * 4);
    put16(32, 4);
    put16(34, 16);
    std::memcpy(h.data() + 36, "data", 4);
    put32(40, bytes);
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(h.data()), 44);
    for (int16_t s : samples) {
        const unsigned char le[2] = {static_cast<unsigned char>(s), static_cast<unsigned char>(s >> 8)};
        f.write(reinterpret_cast<const char*>(le), 2);
    }
    return f.good();
}

int play(const char* pcm, long rate, double latency, const char* in) {
    std::vector<int16_t> samples;
    uint32_t fileRate = 0;
    if (!readWav(in, samples, fileRate)) return 1;
    // A different rate is only reported. Nothing here resamples, so a 44100 Hz file sent at 48000
    // Hz lasts about 0.92 of its own length.
    if (fileRate != static_cast<uint32_t>(rate))
        std::fprintf(stderr, "brevant_devices: %s is at %u Hz, played at %ld Hz\n", in, fileRate, rate);
    const std::string name = pcmName(pcm, PcmDirection::Playback);
    AudioPlayer player;
    if (!player.openWaveOutput(std::make_shared<AlsaWaveOutDevice>(name), static_cast<int>(rate), 2, 16,
                               static_cast<float>(latency), true, false)) {
        std::printf("%s\n", player.statusText());
        return 2;
    }
    constexpr int kFrames = 1024;
    std::vector<float> l(kFrames), r(kFrames);
    // Counts whole stereo frames; a single left-over sample is not played.
    const size_t frames = samples.size() / 2;
    auto progress = Clock::now();
    // -1 differs from a real queue length, so the first pass sets the progress time.
    int32_t lastQueued = -1;
    for (size_t at = 0; at < frames;) {
        // Room for the next block at the device, else wait for its thread.
        player.collectFinished();
        const int32_t q = player.queuedSamples();
        // Any change of the queue length, up or down, counts as progress. Three seconds without
        // one is taken as a stall, even if the device still claims to be there.
        if (q != lastQueued) {
            lastQueued = q;
            progress = Clock::now();
        }
        if (player.deviceGone() || Clock::now() - progress > std::chrono::seconds(3)) {
            std::printf("brevant_devices: playback stalled on %s\n", name.c_str());
            player.stop();
            return 3;
        }
        // Lengths are in samples of both channels, so a block of 1024 frames needs 2048. With a
        // limit of 8192, 4096 queued and 2048 pending, the sum is exactly 8192 and the block is
        // written; one sample more and the loop waits. Room for a full block is asked even when
        // the last one is shorter.
        if (q + player.pendingSamples() + 2 * kFrames > player.queueLimit()) {
            // The wait is bounded so that the stall test above runs again even if the device never
            // signals.
            player.wake().wait_for(100);
            continue;
        }
        const int n = static_cast<int>(std::min<size_t>(kFrames, frames - at));
        for (int i = 0; i < n; ++i) {
            // The floats keep the 16-bit integer scale, -32768 to 32767; they are not scaled down
            // to -1..1.
            l[i] = samples[2 * (at + i)];
            r[i] = samples[2 * (at + i) + 1];
        }
        player.writeBlock(l.data(), r.data(), n, 1.0f, 1.0f);
        at += static_cast<size_t>(n);
    }
    // Only the normal end drains the queue; the stalled path above goes straight to stop().
    player.drain();
    player.stop();
    return 0;
}

int record(const char* pcm, long rate, double latency, double seconds, const char* out) {
    const std::string name = pcmName(pcm, PcmDirection::Capture);
    AudioRecorder rec;
    if (!rec.openWaveInput(std::make_shared<AlsaWaveInDevice>(name), static_cast<int>(rate), 2, 16,
                           static_cast<float>(latency), true, true)) {
        std::printf("%s\n", rec.statusText());
        return 2;
    }
    // Rounding down to frames before doubling keeps the count even, so the file never ends on a
    // left sample alone. Half a second at 44100 Hz is 22050 frames, 44100 samples. With 0 seconds
    // the loop is skipped and a file with only a header is written.
    const size_t want = 2 * static_cast<size_t>(seconds * static_cast<double>(rate));
    std::vector<int16_t> got;
    got.reserve(want);
    int32_t readPos = 0;
    while (got.size() < want) {
        // The result of the wait is not looked at: after a timeout the fill position is simply
        // unchanged and nothing is copied, but the stall test still gets its turn.
        rec.dataEvent().wait_for(100);
        if (rec.detectStall()) {
            std::printf("brevant_devices: recording stalled on %s\n", name.c_str());
            rec.stop();
            // What arrived before the stall is still written, and the exit code stays 3 whatever
            // the write returns.
            writeWav(out, got, static_cast<uint32_t>(rate));
            return 3;
        }
        const int32_t fill = rec.fillPosition();
        const int16_t* ring = rec.ring();
        // A fill position behind the read position means the recorder has started again at the
        // front of the ring. The tail up to the wrap point must be taken first to keep the samples
        // in order: with readPos 900, wrap point 1000 and fill 200, samples 900 to 999 are copied,
        // then 0 to 199.
        if (fill < readPos) {
            const int32_t end = rec.wrapPoint();
            for (int32_t i = readPos; i < end && got.size() < want; ++i) got.push_back(ring[i]);
            readPos = 0;
        }
        for (int32_t i = readPos; i < fill && got.size() < want; ++i) got.push_back(ring[i]);
        readPos = fill;
    }
    rec.stop();
    if (!writeWav(out, got, static_cast<uint32_t>(rate))) {
        std::fprintf(stderr, "brevant_devices: cannot write %s\n", out);
        return 1;
    }
    return 0;
}

// Reader 0 reads the stream as sound-card slot 2 reads it.
int streamRecord(const char* text, double seconds, const char* out) {
    if (!VlcLibrary::available()) {
        std::printf("%s\n", VlcLibrary::kMissingMessage);
        return 2;
    }
    AudioRecorder rec;
    if (!rec.openStreamInput(std::make_shared<VlcStreamInput>(), text, true)) {
        std::printf("%s\n", rec.statusText());
        return 2;
    }
    constexpr int kFrames = 1024;
    std::vector<float> block(2 * kFrames);
    std::vector<int16_t> got;
    for (;;) {
        // The rate belongs to the stream and is asked for on each pass. While it is 0 the target
        // length is unknown, so the loop goes on whatever has been collected.
        const int rate = rec.vlcInputRate();
        if (rate > 0 && static_cast<double>(got.size()) >= 2.0 * seconds * rate) break;
        if (!rec.readBlock(kFrames, 0, block.data())) {
            if (rec.detectStall()) {
                std::printf("brevant_devices: stream stalled\n");
                // Leaves the loop instead of returning, so the part received is written; being
                // short of want, it normally ends in exit code 3.
                break;
            }
            continue;
        }
        for (float v : block) got.push_back(static_cast<int16_t>(v));
    }
    // Read before stop(), and at least 1 so that the WAV header never carries a rate of 0 when the
    // stream gave none.
    const int rate = std::max(1, rec.vlcInputRate());
    rec.stop();
    const size_t want = 2 * static_cast<size_t>(seconds * rate);
    // Blocks are whole, so the last one usually overshoots. One second at 48000 Hz takes 47
    // blocks, 48128 frames, and is cut back to 48000.
    if (got.size() > want) got.resize(want);
    if (!writeWav(out, got, static_cast<uint32_t>(rate))) {
        std::fprintf(stderr, "brevant_devices: cannot write %s\n", out);
        return 1;
    }
    return got.size() == want ? 0 : 3;
}

// The player in stream mode, written at the file's pace.
int streamPlay(const char* text, long rate, const char* in) {
    std::vector<int16_t> samples;
    uint32_t fileRate = 0;
    if (!readWav(in, samples, fileRate)) return 1;
    if (!VlcLibrary::available()) {
        std::printf("%s\n", VlcLibrary::kMissingMessage);
        return 2;
    }
    AudioPlayer player;
    if (!player.openStreamOutput(std::make_shared<VlcStreamOutput>(), text, static_cast<int>(rate), true)) {
        std::printf("%s\n", player.statusText());
        return 2;
    }
    constexpr int kFrames = 1024;
    std::vector<float> l(kFrames), r(kFrames);
    const size_t frames = samples.size() / 2;
    const auto start = Clock::now();
    for (size_t at = 0; at < frames;) {
        const int n = static_cast<int>(std::min<size_t>(kFrames, frames - at));
        for (int i = 0; i < n; ++i) {
            l[i] = samples[2 * (at + i)];
            r[i] = samples[2 * (at + i) + 1];
        }
        player.writeBlock(l.data(), r.data(), n, 1.0f, 1.0f);
        at += static_cast<size_t>(n);
        // Unlike play(), this loop does not ask for room in a queue; the clock alone holds it
        // back. Each deadline is counted from the common start, so a late wake-up is made up by
        // the next block and errors do not add up. At 48000 Hz the first block ends at 21333
        // microseconds. The 64-bit cast keeps the product from overflowing.
        std::this_thread::sleep_until(start +
                                      std::chrono::microseconds(static_cast<int64_t>(at) * 1000000 / rate));
    }
    // There is no drain() on this path; the pause leaves the last blocks half a second before
    // stop().
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const int overflows = player.streamOverflows.load();
    player.stop();
    // Dropped blocks are reported but do not change the exit code.
    if (overflows > 0) std::printf("brevant_devices: %d blocks dropped (stream ring full)\n", overflows);
    return 0;
}

// The device lists the settings' choices are made of: the slots' own.
class SlotLists : public SoundCardList {
public:
    // Keeps a reference, so the slots must outlive this object; slotsRun() declares them first for
    // that reason.
    explicit SlotLists(const StandaloneSlots& slots) : slots_(slots) {}
    int32_t sound_card_count(int32_t direction) const override { return slots_.sound_card_count(direction); }
    std::string sound_card_name(int32_t direction, int32_t device) const override {
        // Direction 0 is input and 1 is output; any other value gives an empty name.
        if (direction == 0) return slots_.input_device_name(device);
        if (direction == 1) return slots_.output_device_name(device);
        return {};
    }

private:
    const StandaloneSlots& slots_;
};

// soundCards() dereferences the pointer without a test, so lists must be set before the registry
// is handed to anything that may ask for the cards.
struct SlotRegistry : RegistryCore {
    const SoundCardList* lists = nullptr;
    const SoundCardList& soundCards() const override { return *lists; }
};

// Returns 1 if the settings cannot be loaded or the WAV cannot be written, 2 if slot 2 is not
// active at the end, 3 if any block was left incomplete, and 0 otherwise. The local objects refer
// to one another by address, so the order of their declarations matters: each is built after what
// it points to and destroyed before it.
int slotsRun(const char* file, double seconds, const char* out) {
    CorePtr core = ProcessorCore::create();
    if (!core) return 1;
    SoundcardSet& set = core->soundcards;
    AlsaDeviceList waves;
    VlcStreamSource streams;
    set.setDeviceSource(&waves);
    set.setStreamSource(&streams);
    StandaloneSlots slots(set);
    SlotLists lists(slots);
    SlotRegistry registry;
    registry.lists = &lists;
    CoreEngine engine(*core);
    ConfigurationSection section(Flavour::kStandalone, &engine);
    // Only the configuration section exists here; the other three places are null, both here and
    // in the transfer passes, which must describe the same sections.
    Catalogue catalogue(CatalogueSections{&section, nullptr, nullptr, nullptr});
    TransferPasses passes(CatalogueSections{&section, nullptr, nullptr, nullptr}, nullptr, &engine);
    ParamList list(registry, catalogue, &passes);
    list.markSettingsEnd(list.count());
    if (!list.loadSettings(false, file, kScopeSettingsPart, registry)) {
        std::fprintf(stderr, "brevant_devices: cannot load %s\n", file);
        return 1;
    }
    // Loading fills the list; this call hands the values on to the engine side. It has to come
    // before the slots are opened below.
    list.storeToEngine(registry);
    // The rates a settings application gives the slots: the input's rate
    // (the engine runs at it here).
    for (int j = 0; j < SoundcardSet::kSlots; ++j)
        set.rate[j] = static_cast<int32_t>(core->config.sampleRate);
    const auto t0 = Clock::now();
    slots.pollStatus();
    slots.openSoundcards();
    const double openMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    for (int j = 0; j < SoundcardSet::kSlots; ++j) {
        char text[128] = {};
        const bool has = set.statusText(j, text);
        std::string shown = has ? text : "";
        while (!shown.empty() && shown.back() == '\n') shown.pop_back();
        std::printf("slot %d: active %d, device %d, status %s\n", j, set.active[j] ? 1 : 0,
                    static_cast<int>(set.reportedDevice[j].load()), shown.empty() ? "-" : shown.c_str());
    }
    std::printf("opened in %.1f ms\n", openMs);
    const int g = slots.granularity();
    // At least 1, because the rate divides in the sleep below and goes into the WAV header.
    const int rate = std::max(1, static_cast<int>(set.reportedRate[2].load()));
    const int64_t want = static_cast<int64_t>(seconds * rate);
    std::vector<float> block(2 * static_cast<size_t>(g));
    std::vector<int16_t> got;
    int blocks = 0, full = 0;
    AudioRecorder* rec = set.recorders[2];
    int stalls = 0;
    const auto start = Clock::now();
    // Ends when enough samples are there or 5 seconds after the time they should take, so silent
    // devices cannot hold the loop for good.
    while (static_cast<int64_t>(got.size()) < 2 * want &&
           std::chrono::duration<double>(Clock::now() - start).count() < seconds + 5.0) {
        // The mark lies far outside the 16-bit range, so it cannot be mistaken for a sample. Any
        // mark still there after the transfer shows a place that was not written; one is enough to
        // count the block as a stall.
        std::fill(block.begin(), block.end(), -100000.0f);  // what a read left
        slots.transferSoundcardBlock(2, g, 0, block.data());
        ++blocks;
        // A read that gave up on a silent device counts a stall.
        if (std::none_of(block.begin(), block.end(), [](float v) { return v == -100000.0f; }))
            ++full;
        else
            ++stalls;
        // Unwritten places become silence instead of being left out, so the later samples keep
        // their position in the file.
        for (float v : block) got.push_back(v == -100000.0f ? 0 : static_cast<int16_t>(v));
        // Without a running recorder nothing here paces the loop, so it sleeps for the length of
        // one block: 1024 frames at 48000 Hz are 21333 microseconds.
        if (rec == nullptr || !set.active[2])
            std::this_thread::sleep_for(std::chrono::microseconds(1000000LL * g / rate));
    }
    std::printf("granularity %d, blocks %d, full %d, stalls %d\n", g, blocks, full, stalls);
    std::printf("read in %.3f s\n", std::chrono::duration<double>(Clock::now() - start).count());
    // Worked out before setDefaults(), since it depends on the state of slot 2 as the run left it.
    const int result = !set.active[2] ? 2 : full == blocks ? 0 : 3;
    set.setDefaults();
    if (got.size() > static_cast<size_t>(2 * want)) got.resize(static_cast<size_t>(2 * want));
    if (!writeWav(out, got, static_cast<uint32_t>(rate))) {
        std::fprintf(stderr, "brevant_devices: cannot write %s\n", out);
        return 1;
    }
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    // argc includes the program name, so each count below is one more than the words after it in
    // the usage text. A known command with the wrong number of arguments falls through to the
    // usage at the end.
    if (argc < 2) return usage();
    const std::string cmd = argv[1];
    if (cmd == "list" && argc == 2) return list();
    long rate = 0;
    double latency = 0;
    if (cmd == "play" && argc == 6) {
        // The upper limit also makes the later casts of rate to int and uint32_t lossless, and
        // catches numbers that parseInt() clamped.
        if (!parseInt(argv[3], rate) || rate <= 0 || rate > 768000 || !parseFloat(argv[4], latency) ||
            latency < 0 || latency > 10)
            return usage();
        return play(argv[2], rate, latency, argv[5]);
    }
    double seconds = 0;
    if (cmd == "record" && argc == 7) {
        // A length of 0 is allowed here, while the stream and slot forms below ask for more than
        // 0.
        if (!parseInt(argv[3], rate) || rate <= 0 || rate > 768000 || !parseFloat(argv[4], latency) ||
            latency < 0 || latency > 10 || !parseFloat(argv[5], seconds) || seconds < 0 || seconds > 86400)
            return usage();
        return record(argv[2], rate, latency, seconds, argv[6]);
    }
    if (cmd == "stream-record" && argc == 5) {
        if (!parseFloat(argv[3], seconds) || seconds <= 0 || seconds > 86400) return usage();
        return streamRecord(argv[2], seconds, argv[4]);
    }
    if (cmd == "slots" && argc == 5) {
        if (!parseFloat(argv[3], seconds) || seconds <= 0 || seconds > 86400) return usage();
        return slotsRun(argv[2], seconds, argv[4]);
    }
    if (cmd == "stream-play" && argc == 5) {
        if (!parseInt(argv[3], rate) || rate <= 0 || rate > 768000) return usage();
        return streamPlay(argv[2], rate, argv[4]);
    }
    return usage();
}
