#include "hosts/standalone/program.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "hosts/standalone/standalone_app.h"
#if BREVANT_HAVE_JACK
#include "hosts/standalone/asio_lines.h"
#include "hosts/standalone/jack_asio_device.h"
#endif
#include "platform/log/error_state.h"
#include "platform/threads/crash_guard.h"

namespace brevant {

namespace {

// A fault, an exception or a fatal report on the playback thread at the
// n-th block, for the watchdog's tests: BREVANT_TEST_FAULT=throw:N, segv:N
// or fatal:N, once for as long
// as the file BREVANT_TEST_FAULT_ONCE names does not exist (it is made).
std::function<void(PlaybackThreadState&)> testFault() {
    const char* fault = std::getenv("BREVANT_TEST_FAULT");
    if (fault == nullptr) return {};
    if (const char* once = std::getenv("BREVANT_TEST_FAULT_ONCE")) {
        const int fd = ::open(once, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) return {};
        ::close(fd);
    }
    const bool segv = std::strncmp(fault, "segv:", 5) == 0;
    const bool thr = std::strncmp(fault, "throw:", 6) == 0;
    const bool fatal = std::strncmp(fault, "fatal:", 6) == 0;
    if (!segv && !thr && !fatal) return {};
    const long at = std::strtol(fault + (segv ? 5 : 6), nullptr, 10);
    return [segv, fatal, at](PlaybackThreadState& st) {
        if (st.blocks.load() != at) return;
        if (fatal) {
            // As a thread that cannot go on reports itself.
            set_last_message("Test thread");
            flag_fatal_error();
            st.blocks.fetch_add(1);
            return;
        }
        // Raised, not provoked: a sanitizer runtime would report a null store first.
        if (segv) ::raise(SIGSEGV);
        st.blocks.fetch_add(1);
        throw std::runtime_error("test fault");
    };
}

// The watchdog's clock N times as fast (2..100), for the time-out tests:
// BREVANT_TEST_WATCHDOG_SPEED=N turns the 40 s time-out into 40/N s.
std::function<int64_t()> testClock() {
    const char* speed = std::getenv("BREVANT_TEST_WATCHDOG_SPEED");
    const long n = speed != nullptr ? std::strtol(speed, nullptr, 10) : 0;
    if (n < 2 || n > 100) return {};
    return [n] {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        return std::chrono::duration_cast<std::chrono::milliseconds>(now).count() * n;
    };
}

}  // namespace

int runProgram(int argc, char** argv, const std::function<void(StandaloneApp&)>& started) {
    (void)install_fatal_signal_handlers();
    StandaloneOptions options;
    options.blockHook = testFault();
    options.clockMs = testClock();
#if BREVANT_HAVE_JACK
    // The low-latency driver is the JACK server; its latency lines are made
    // with the registry.  Made before the instance, ended after it.
    installAsioLatencyLines();
    static JackAsioDevice jack;
    options.asio = &jack;
    options.feedLatencyLines = feedAsioLatencyLines;
#endif
    static StandaloneApp app(std::move(options));
    if (started) started(app);
    return app.run(argc, argv);
}

}  // namespace brevant
