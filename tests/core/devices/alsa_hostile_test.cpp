// Devices that misbehave: alsa-lib's null PCM, which gives zeros as fast as
// it is asked, and periods of one frame and of one second.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "core/audio_recorder.h"
#include "core/devices/alsa_wave_devices.h"
#include "tests/core/devices/period_run.h"
#include "tests/core/devices/thread_cpu.h"
#include "tests/platform/audio/alsa_rig.h"
#include "tests/support/proc_entries.h"

namespace brevant {
namespace {

using Clock = std::chrono::steady_clock;
using testing::AlsaRig;
using testing::msSince;

// The recorder over "null": its zeros arrive at about the rate, the thread
// does not spin, nothing counts as a stall, the stop is quick.
TEST(AlsaHostile, NullCaptureThroughTheRecorder) {
    AlsaRig rig("");
    AudioRecorder rec;
    ASSERT_TRUE(rec.openWaveInput(std::make_shared<AlsaWaveInDevice>("null"), 48000, 2, 16, 1.0f, true, true))
        << rec.statusText();
    const double cpu0 = testing::threadCpuSeconds("AudioRecorder");
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double seconds = msSince(t0) / 1000.0;
    const double cpu = testing::threadCpuSeconds("AudioRecorder") - cpu0;
    const double audio = rec.timing().sumAudio();
    EXPECT_FALSE(rec.detectStall());
    EXPECT_EQ(rec.stallCount(), 0);
    const auto s0 = Clock::now();
    rec.stop();
    const double stopMs = msSince(s0);
    std::printf("null: %.2f s of audio in %.2f s, thread CPU %.1f %%, stop %.1f ms\n", audio, seconds,
                100.0 * cpu / seconds, stopMs);
    EXPECT_LT(stopMs, 100.0);
    EXPECT_GT(audio, 0.5 * seconds);
    EXPECT_LT(audio, 1.5 * seconds + 0.2);
    EXPECT_LT(cpu, 0.2 * seconds);
}

// Periods of one frame and of one second on "null": whatever is granted,
// the capture moves frames at about the rate without a spin.
TEST(AlsaHostile, NullCaptureExtremePeriods) {
    AlsaRig rig("");
    for (const int headerSamples : {2, 96000}) {
        AlsaWaveInDevice in("null");
        ASSERT_EQ(in.open(48000, headerSamples), 0);
        const PcmGranted g = in.granted();
        const testing::PeriodRun run = testing::runDevice<AlsaWaveInDevice, WaveInHeader>(in, 0.5);
        std::printf("null, period %d: %lld frames in %.2f s, CPU %.1f %%\n", headerSamples / 2,
                    static_cast<long long>(run.frames), run.seconds, 100 * run.cpuSeconds / run.seconds);
        EXPECT_EQ(run.failed, 0);
        EXPECT_LT(run.cpuSeconds, 0.1 * run.seconds);
        EXPECT_GT(run.frames, 0.5 * 48000 * run.seconds);
        // At most a buffer and a period at once, then about the rate.
        EXPECT_LT(run.frames, 1.5 * 48000 * run.seconds + g.bufferFrames + g.periodFrames);
    }
}

}  // namespace
}  // namespace brevant
