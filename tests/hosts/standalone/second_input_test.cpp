// The second input's thread: the ring's geometry, the near flag, a mono
// driver input, and an idle thread while slot 3 delivers nothing.
#include "hosts/standalone/second_input.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "hosts/standalone/standalone_slots.h"
#include "tests/core/devices/thread_cpu.h"
#include "tests/core/fake_wave_source.h"
#include "tests/hosts/standalone/fake_asio_device.h"

namespace brevant {
namespace {

using Clock = std::chrono::steady_clock;

struct Rig {
    Rig() {
        set.setDeviceSource(&waves);
        for (int j = 0; j < SoundcardSet::kSlots; ++j) {
            set.channelPair[j][0] = -1;
            set.channelPair[j][1] = -1;
            set.device[j] = 0;
        }
        set.device[2] = 5;  // no main input: only slot 3 counts here
        set.asioEnabled = 1;
    }
    // Slot 3 on driver channel 0, mono (right -1), or off.
    void secondInput(bool on) {
        set.enabled[3] = on;
        set.channelPair[3][0] = 0;
        set.channelPair[3][1] = -1;
        slots.pollStatus();
        slots.openSoundcards();
    }
    testing::FakeSource waves;
    testing::FakeAsio asio;
    SoundcardSet set;
    StandaloneSlots slots{set, &asio};
};

template <class Pred>
bool within(int ms, Pred p) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!p())
        if (Clock::now() > end)
            return false;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

double threadCpuSeconds() {
    return testing::threadCpuSeconds("Ar2Thread");
}

TEST(SecondInput, TheRingIsFourTimesTheSizeAndWritesFromItsMiddle) {
    Rig rig;
    SecondInputRing ring(48000);
    EXPECT_EQ(ring.capacity(), 960000) << "allocated once, for the largest rate";
    ASSERT_TRUE(ring.start(rig.slots, 5 * 48000));
    EXPECT_EQ(ring.length(), 960000);
    EXPECT_EQ(ring.writePosition(), 480000);
    EXPECT_EQ(ring.readPosition(), 0);
    EXPECT_TRUE(within(1000, [&] { return ring.alive(); }));
    EXPECT_TRUE(ring.stop());
    EXPECT_FALSE(ring.alive());
    // A larger request than the ring holds is cut to it.
    ASSERT_TRUE(ring.start(rig.slots, 5 * 192000));
    EXPECT_EQ(ring.length(), 960000);
    EXPECT_TRUE(ring.stop());
}

TEST(SecondInput, AMonoDriverInputYieldsEachValueTwiceAndTheNearFlagStays) {
    Rig rig;
    rig.secondInput(true);
    ASSERT_TRUE(rig.slots.secondInputActive());
    SecondInputRing ring(8000);
    // 4 x 100 values: the writer starts 200 ahead and reaches the reader soon.
    ASSERT_TRUE(ring.start(rig.slots, 100));
    ASSERT_TRUE(within(2000, [&] { return ring.near(); }));
    const int32_t w = ring.writePosition();
    ASSERT_TRUE(within(2000, [&] { return ring.writePosition() != w; }));
    EXPECT_TRUE(ring.near()) << "only the reader clears it";
    EXPECT_TRUE(ring.stop());
    // Pairs of equal values, counting up.
    const int32_t end = ring.writePosition() - (ring.writePosition() % 2);
    for (int32_t i = 200; i + 3 < end && i < 380; i += 2) {
        EXPECT_EQ(ring.value(i), ring.value(i + 1)) << i;
        EXPECT_EQ(ring.value(i + 2), ring.value(i) + 1) << i;
    }
    ring.clearNear();
    EXPECT_FALSE(ring.near());
}

TEST(SecondInput, AnIdleThreadKeepsThePositionsAndTheCore) {
    Rig rig;
    rig.secondInput(false);
    ASSERT_FALSE(rig.slots.secondInputActive());
    SecondInputRing ring(48000);
    ASSERT_TRUE(ring.start(rig.slots, 5 * 48000));
    const double cpu0 = threadCpuSeconds();
    const auto t0 = Clock::now();
    // 2 s: the system counts CPU time in 10 ms ticks.
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    const double cpu = threadCpuSeconds() - cpu0;
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    EXPECT_TRUE(ring.alive());
    EXPECT_EQ(ring.writePosition(), 480000);
    EXPECT_EQ(ring.readPosition(), 0);
    EXPECT_FALSE(ring.near());
    std::printf("idle second-input thread: %.2f %% of a core\n", 100.0 * cpu / wall);
    EXPECT_LT(cpu / wall, 0.02);
    EXPECT_TRUE(ring.stop());
}

}  // namespace
}  // namespace brevant
