/*
 * Runs the ALSA wave devices against PCMs defined in a temporary configuration, so no real sound
 * card is needed. The open tests go through the recorder and the player and compare their status
 * texts. The transfer test works on the devices directly: it queues headers, waits until the last
 * is marked done, and compares the bytes with a raw file. Each test builds its directory first,
 * then the rig whose configuration names files in it, then the devices.
 */
#include "core/devices/alsa_wave_devices.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <vector>

#include "core/audio_recorder.h"
#include "tests/platform/audio/alsa_rig.h"

namespace brevant {
namespace {

using testing::AlsaRig;

// The values wrap at 16 bits (3, 7922, ..., and index 5 gives -25938). As 7919 is odd, none
// repeats within 65536 samples, so a lost, swapped or shifted header shows up in the comparison.
std::vector<int16_t> pattern(size_t samples) {
    std::vector<int16_t> v(samples);
    for (size_t i = 0; i < samples; ++i) v[i] = static_cast<int16_t>(i * 7919 + 3);
    return v;
}

// Both file PCMs sit on a null slave: "tofile" records what is played in out.raw, and "fromfile"
// takes its capture data from in.raw.
std::string fileRig(const std::string& dir) {
    std::ostringstream conf;
    conf << "pcm.tofile { type file slave.pcm null file \"" << dir << "/out.raw\" format raw }\n"
         << "pcm.fromfile { type file slave.pcm null file \"" << dir << "/unused.raw\" infile \"" << dir
         << "/in.raw\" format raw }\n"
         << "pcm.card9 { type hw card 9 }\npcm.card99 { type hw card 99 }\n";
    return conf.str();
}

// The recorder's open texts over ALSA's own errors.
TEST(AlsaWaveDevices, RecorderOpenTexts) {
    testing::TempDir dir;
    AlsaRig rig(fileRig(dir.path()));
    struct Case {
        const char* pcm;
        const char* text;
    };
    // A missing card and an undefined name share the bad-device text; card99 reaches the general
    // text, which carries the format and the error number.
    const Case cases[] = {
        {"card9",
         "Cannot open input: BAD DEVICE ID. Please select a valid sound card or restart Velmor Brevant."},
        {"card99", "Cannot open input (2 channels, 16 bits/sample, sample rate 48000: Error 16)"},
        {"no_such_pcm",
         "Cannot open input: BAD DEVICE ID. Please select a valid sound card or restart Velmor Brevant."},
    };
    for (const Case& c : cases) {
        AudioRecorder rec;
        EXPECT_FALSE(
            rec.openWaveInput(std::make_shared<AlsaWaveInDevice>(c.pcm), 48000, 2, 16, 0.1f, true, true));
        EXPECT_STREQ(rec.statusText(), c.text) << c.pcm;
    }
}

// The player's open texts over ALSA's own errors.
TEST(AlsaWaveDevices, PlayerOpenTexts) {
    testing::TempDir dir;
    AlsaRig rig(fileRig(dir.path()));
    struct Case {
        const char* pcm;
        const char* text;
    };
    const Case cases[] = {
        {"card9",
         "Cannot open output: BAD DEVICE ID. Please select a valid sound card or restart Velmor Brevant."},
        {"card99", "Cannot open output (2 channels, 16 bits/sample, sample rate 44100: Error 16)"},
        {"no_such_pcm",
         "Cannot open output: BAD DEVICE ID. Please select a valid sound card or restart Velmor Brevant."},
    };
    for (const Case& c : cases) {
        AudioPlayer player;
        EXPECT_FALSE(player.openWaveOutput(std::make_shared<AlsaWaveOutDevice>(c.pcm), 44100, 2, 16, 0.1f,
                                           true, true));
        EXPECT_STREQ(player.statusText(), c.text) << c.pcm;
    }
}

// Headers move through the file plug-in unchanged in both directions.
TEST(AlsaWaveDevices, HeadersMoveBytesUnchanged) {
    testing::TempDir dir;
    const int kHeader = 2048;  // samples
    const std::vector<int16_t> data = pattern(6 * kHeader);
    // The temporary stream is closed at the end of this statement, so in.raw is complete before a
    // device opens it.
    std::ofstream(dir / "in.raw", std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size() * 2));
    AlsaRig rig(fileRig(dir.path()));

    AlsaWaveOutDevice out("tofile");
    ASSERT_EQ(out.open(48000, 256, 1024), 0);
    WaveHeader headers[6];
    for (int i = 0; i < 6; ++i) {
        headers[i].data = data.data() + i * kHeader;
        // Sizes are in bytes: 2048 samples of 2 bytes make 4096, or 1024 stereo frames.
        headers[i].bytes = 2 * kHeader;
        ASSERT_TRUE(out.write(headers[i]));
    }
    // Waiting on the last header covers the earlier ones, checked next. The guard ends the loop
    // after 1000 waits, so a stalled device fails the test instead of hanging it.
    for (int guard = 0; guard < 1000 && headers[5].done.load() == 0; ++guard) ASSERT_GE(out.wait(100), 0);
    for (const WaveHeader& h : headers) EXPECT_EQ(h.done.load(), 1);
    out.close();
    std::ifstream written(dir / "out.raw", std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(written), std::istreambuf_iterator<char>()};
    ASSERT_EQ(bytes.size(), data.size() * 2);
    EXPECT_EQ(std::memcmp(bytes.data(), data.data(), bytes.size()), 0);

    AlsaWaveInDevice in("fromfile");
    ASSERT_EQ(in.open(48000, kHeader), 0);
    EXPECT_EQ(in.granted().periodFrames, kHeader / 2);
    std::vector<int16_t> got(data.size());
    WaveInHeader inHeaders[6];
    for (int i = 0; i < 6; ++i) {
        inHeaders[i].data = got.data() + i * kHeader;
        inHeaders[i].bytes = 2 * kHeader;
        ASSERT_TRUE(in.add(inHeaders[i]));
    }
    in.start();
    for (int guard = 0; guard < 1000 && inHeaders[5].done.load() == 0; ++guard) ASSERT_GE(in.wait(100), 0);
    EXPECT_EQ(got, data);
    // The buffers and headers are declared after the device and destroyed before it, so it is
    // reset and closed while they still exist.
    in.reset();
    in.close();
}

// A wake ends a wait at once and counts no empty wait.
TEST(AlsaWaveDevices, WakeEndsAWait) {
    testing::TempDir dir;
    AlsaRig rig(fileRig(dir.path()));
    AlsaWaveOutDevice out("tofile");
    ASSERT_EQ(out.open(48000, 256, 1024), 0);
    // The wake comes before the wait, so it has to be remembered until then.
    out.wake();
    EXPECT_EQ(out.wait(5000), 1);
    EXPECT_EQ(out.counters.emptyWaits.load(), 0);
}

}  // namespace
}  // namespace brevant
