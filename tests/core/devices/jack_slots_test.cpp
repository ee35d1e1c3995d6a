// Sound-card slot 0 over a JACK loop: the restart's time, and what 100
// restarts leave behind (threads, descriptors, resident memory).
#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "core/devices/alsa_wave_devices.h"
#include "core/soundcard_set.h"
#include "tests/core/devices/jack_rig.h"

namespace brevant {
namespace {

// Counts the names in a folder that don't start with a dot, or gives -1 if it can't be opened. On
// /proc/self/fd the descriptor that opendir holds is counted too, equally in each reading, so the
// comparison is unaffected.
int entries(const char* folder) {
    DIR* d = ::opendir(folder);
    if (d == nullptr) return -1;
    int n = 0;
    while (const dirent* e = ::readdir(d))
        if (e->d_name[0] != '.') ++n;
    ::closedir(d);
    return n;
}

// Reads lines until one matches VmRSS; -1 stands for an unreadable file or no such line.
long residentKb() {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmRSS: %ld kB", &kb) == 1) break;
    std::fclose(f);
    return kb;
}

PcmHint hint(const char* name) {
    PcmHint h;
    h.name = name;
    return h;
}

TEST(JackSlots, SlotZeroRestartsQuicklyAndLeavesNothingBehind) {
    if (!testing::haveJack()) GTEST_SKIP() << "jackd missing";
    testing::JackServer server(48000);
    if (!server.ready()) GTEST_SKIP() << "the JACK server did not start";
    AlsaDeviceList list({hint("bvin")}, {hint("bvout")});
    SoundcardSet set;
    set.setDeviceSource(&list);
    set.enabled[0] = 1;
    set.device[0] = 0;
    set.rate[0] = 48000;
    set.latency[0] = 0.2f;
    ASSERT_EQ(set.sound_card_name(1, 0), "bvout");

    int64_t now = 100000;
    double worst = 0.0;
    const auto restart = [&] {
        // `now` is a made-up clock: each restart moves it on by 300 without sleeping, so the run
        // takes only the restarts' own time.
        now += 300;
        // The latency flips between 0.2 and 0.25, so every restart has a changed setting. The
        // exact float comparison works because the same literal was stored.
        set.latency[0] = set.latency[0] == 0.2f ? 0.25f : 0.2f;
        // A failed ASSERT leaves only this lambda, so the callers check HasFatalFailure
        // themselves.
        ASSERT_TRUE(set.pollStatus(now));
        const auto t0 = std::chrono::steady_clock::now();
        set.restartDevices(now);
        worst = std::max(worst, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        char text[128] = {};
        ASSERT_TRUE(set.active[0]) << (set.statusText(0, text) ? text : "");
    };
    // The first restarts grow the allocator's and the JACK client's pools
    // once; what 100 more leave must stay.
    for (int i = 0; i < 5; ++i) restart();
    if (::testing::Test::HasFatalFailure()) return;
    // These baselines are taken with the slot open, as are the later readings; closing the slot
    // before the comparisons would break the equality.
    const int threads = entries("/proc/self/task");
    const int fds = entries("/proc/self/fd");
    const long rss = residentKb();
    for (int i = 0; i < 100; ++i) {
        restart();
        if (::testing::Test::HasFatalFailure()) return;
    }
    EXPECT_LT(worst, 0.5);
    EXPECT_EQ(entries("/proc/self/task"), threads);
    EXPECT_EQ(entries("/proc/self/fd"), fds);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // The sanitizers keep freed memory (ASan's quarantine): plain builds only.
    EXPECT_LT(residentKb() - rss, 1024);
#endif
    std::printf("worst restart %.1f ms, resident %+ld kB\n", 1000.0 * worst, residentKb() - rss);
    set.closeSlot(0);
}

}  // namespace
}  // namespace brevant
