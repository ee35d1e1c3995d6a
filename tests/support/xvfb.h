// An Xvfb for a test, ended by its PID; it does not reset when its last
// client leaves (as a desktop with other clients does not).  Its display
// number is drawn from a wide range by the process id, not the lowest free
// one: a server that takes over a number another test's server is just
// leaving can lose its socket to the leaving one's clean-up.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

namespace brevant::testing {

class Xvfb {
public:
    // `extra`: more arguments (more screens, +xinerama).
    explicit Xvfb(const char* screen, std::vector<std::string> extra = {}) : extra_(std::move(extra)) {
        for (int attempt = 0; attempt < 8 && display_.empty(); ++attempt) {
            const int number = 200 + static_cast<int>((static_cast<unsigned>(::getpid()) * 37u +
                                                       static_cast<unsigned>(attempt) * 7919u) %
                                                      30000u);
            start(screen, number);
        }
    }
    ~Xvfb() {
        if (pid_ == 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    bool ok() const { return !display_.empty(); }
    const std::string& display() const { return display_; }

private:
    // Xvfb on :number; the display once it says it is ready, else none.
    void start(const char* screen, int number) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        const std::string fd = std::to_string(fds[1]);
        std::string name(1, ':');
        name += std::to_string(number);
        std::vector<std::string> args = {"Xvfb", name,   "-displayfd", fd,    "-screen",
                                         "0",    screen, "-nolisten",  "tcp", "-noreset"};
        args.insert(args.end(), extra_.begin(), extra_.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        if (::posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        char buffer[32] = {};
        size_t used = 0;
        while (pid_ != 0 && used + 1 < sizeof buffer) {
            const ssize_t n = ::read(fds[0], buffer + used, 1);
            if (n <= 0 || buffer[used] == '\n') break;
            ++used;
        }
        ::close(fds[0]);
        if (used > 0) {
            display_.assign(1, ':').append(buffer, used);
        } else if (pid_ != 0) {
            // That number was taken: this server ended or is ended.
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = 0;
        }
    }

    std::vector<std::string> extra_;
    pid_t pid_ = 0;
    std::string display_;
};

}  // namespace brevant::testing
