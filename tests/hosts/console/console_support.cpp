/*
 * Builds WAV files in memory, runs the console program on files in a test's folder and turns what
 * it wrote back into samples, text and exit codes. A typical test exports settings from a reset
 * state, edits the text line by line, writes it beside an input file, runs the program and
 * measures the resulting audio. The helpers share no state in memory; they meet through files, so
 * inputs and settings must be written before the run that reads them. Failures mostly come back as
 * empty results or an exit code of -1, so callers need to check sizes and codes.
 */
#include "tests/hosts/console/console_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>

extern char** environ;

namespace brevant::testing {

namespace {

// Writes the low byte first whatever the host's byte order; bits above the 16th are dropped.
void put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v & 0xff));
    b.push_back(static_cast<uint8_t>((v >> 8) & 0xff));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, v & 0xffff);
    put16(b, v >> 16);
}
// The id must have at least four characters. An odd body gets a zero pad byte that the size field
// does not count, which dataOffset relies on when it steps over chunks.
void chunk(std::vector<uint8_t>& b, const std::string& id, const std::string& body) {
    b.insert(b.end(), id.begin(), id.begin() + 4);
    put32(b, static_cast<uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() % 2 != 0) b.push_back(0);
}

// A read error ends the loop just as the end of the file does, so the text up to that point is
// returned.
std::string slurp(int fd) {
    std::string s;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        s.append(buf, static_cast<size_t>(n));
    }
    return s;
}

}  // namespace

std::vector<uint8_t> makeWav(const std::vector<int16_t>& samples, const WavLayout& layout) {
    std::vector<uint8_t> b;
    for (char c : {'R', 'I', 'F', 'F'}) b.push_back(static_cast<uint8_t>(c));
    // Placeholder for the RIFF size, filled in once the chunks after the audio are in place.
    put32(b, 0);
    for (char c : {'W', 'A', 'V', 'E'}) b.push_back(static_cast<uint8_t>(c));
    std::vector<uint8_t> fmt;
    put16(fmt, layout.formatTag);
    put16(fmt, layout.channels);
    put32(fmt, layout.rate);
    put32(fmt, layout.rate * layout.channels * layout.bits / 8);
    put16(fmt, static_cast<uint32_t>(layout.channels * layout.bits / 8));
    put16(fmt, layout.bits);
    chunk(b, "fmt ", std::string(fmt.begin(), fmt.end()));
    for (const auto& [id, body] : layout.before) chunk(b, id, body);
    // The audio is written as 16-bit words whatever layout.bits and layout.formatTag say, so a
    // header can announce a format that the program has to refuse.
    std::string data(samples.size() * 2, '\0');
    for (size_t i = 0; i < samples.size(); ++i) {
        const auto u = static_cast<uint16_t>(samples[i]);
        data[2 * i] = static_cast<char>(u & 0xff);
        data[2 * i + 1] = static_cast<char>(u >> 8);
    }
    chunk(b, "data", data);
    for (const auto& [id, body] : layout.after) chunk(b, id, body);
    // The RIFF size leaves out its own eight-byte header. Eight samples in the default layout make
    // 12 + 24 + 8 + 16 = 60 bytes, so 52 is stored.
    const uint32_t riff = static_cast<uint32_t>(b.size() - 8);
    std::memcpy(b.data() + 4, &riff, 4);
    return b;
}

// Chunks start at byte 12, after "RIFF", the size and "WAVE". Without a "data" chunk the result is
// the file's length, which audioOf turns into no samples.
size_t dataOffset(const std::vector<uint8_t>& wav) {
    size_t at = 12;
    while (at + 8 <= wav.size()) {
        uint32_t size = 0;
        std::memcpy(&size, wav.data() + at + 4, 4);
        if (std::memcmp(wav.data() + at, "data", 4) == 0) return at + 8;
        at += 8 + size + (size & 1);
    }
    return wav.size();
}

std::vector<int16_t> audioOf(const std::vector<uint8_t>& wav) {
    const size_t at = dataOffset(wav);
    uint32_t size = 0;
    if (at >= 8 && at <= wav.size()) std::memcpy(&size, wav.data() + at - 4, 4);
    std::vector<int16_t> out;
    // Stops at the declared size or the end of the bytes, whichever comes first, so a cut file or
    // an overstated size yields the whole samples present. A single odd byte at the end is left
    // out.
    for (size_t i = at; i + 1 < wav.size() && i + 1 < at + size; i += 2)
        out.push_back(static_cast<int16_t>(wav[i] | (wav[i + 1] << 8)));
    return out;
}

// A missing file gives an empty vector, the same as an empty file; use fileExists to tell them
// apart.
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool fileExists(const std::string& path) {
    struct stat s {};
    return ::stat(path.c_str(), &s) == 0;
}

RunResult runQuendra(const std::vector<std::string>& args, const std::string& home,
                     const std::string& stdinFile, const std::string& tmp, const std::string& locale) {
    RunResult r;
    // argv points into these strings, so the list is complete before the first pointer is taken
    // and must live until the child has been started.
    std::vector<std::string> words{QUENDRA_PATH};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    // The child gets this list instead of the caller's environment, so a developer's own settings
    // folder or locale cannot change a result. The sanitizer options are passed on by name below.
    std::vector<std::string> env{"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config",
                                 "XDG_STATE_HOME=" + home + "/state", "PATH=/usr/bin:/bin"};
    if (!tmp.empty()) env.push_back("TMPDIR=" + tmp);
    if (!locale.empty()) env.push_back("LC_ALL=" + locale);
    if (const char* a = std::getenv("ASAN_OPTIONS")) env.push_back(std::string("ASAN_OPTIONS=") + a);
    if (const char* u = std::getenv("UBSAN_OPTIONS")) env.push_back(std::string("UBSAN_OPTIONS=") + u);
    if (const char* t = std::getenv("TSAN_OPTIONS")) env.push_back(std::string("TSAN_OPTIONS=") + t);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    // Standard output and error go to files (no pipe deadlock).
    char outName[] = "/tmp/quendra-out-XXXXXX";
    char errName[] = "/tmp/quendra-err-XXXXXX";
    const int outFd = ::mkstemp(outName);
    const int errFd = ::mkstemp(errName);
    const int inFd = ::open(stdinFile.empty() ? "/dev/null" : stdinFile.c_str(), O_RDONLY);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, inFd, 0);
    posix_spawn_file_actions_adddup2(&fa, outFd, 1);
    posix_spawn_file_actions_adddup2(&fa, errFd, 2);
    pid_t pid = 0;
    // If the start fails, exitCode keeps its initial -1 and both outputs stay empty.
    if (posix_spawn(&pid, QUENDRA_PATH, &fa, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&fa);
    ::lseek(outFd, 0, SEEK_SET);
    ::lseek(errFd, 0, SEEK_SET);
    // The child wrote through duplicates of these descriptors, which share one file offset with
    // them. Without the seeks back to 0 the reads would begin where the child stopped and find
    // nothing.
    const std::string out = slurp(outFd);
    r.out.assign(out.begin(), out.end());
    r.err = slurp(errFd);
    ::close(outFd);
    ::close(errFd);
    ::close(inFd);
    ::unlink(outName);
    ::unlink(errName);
    return r;
}

int runShell(const std::string& command, const std::string& home) {
    std::string c = command;
    // The search starts again at the front after a replacement, so QUENDRA_PATH must not itself
    // contain the word QUENDRA, or the loop would not end.
    for (size_t at; (at = c.find("QUENDRA")) != std::string::npos;) c.replace(at, 7, QUENDRA_PATH);
    // Exported, so every command of the line has them (an assignment before
    // the first command would reach that one only: "ulimit -f 8; QUENDRA").
    const std::string full = "export HOME='" + home + "' XDG_CONFIG_HOME='" + home + "/config'; " + c;
    const int status = std::system(full.c_str());
    // This is the shell's own exit code. A command ended by a signal normally shows up as 128 plus
    // the signal number; -1 means the shell itself did not exit normally.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double toneAmplitude(const std::vector<int16_t>& x, int channel, int rate, double hz, double fromS,
                     double toS) {
    const size_t from = static_cast<size_t>(fromS * rate);
    // Cutting to whole periods keeps a partial one from leaking into the sums. At 1000 Hz and
    // 44100 frames a second, 0.5 to 1.5005 s holds 1000 periods, so frames 22050 to 66150 are
    // used. At least one period must fit, or the division at the end is by zero.
    const double periods = std::floor((toS - fromS) * hz);
    const size_t to = from + static_cast<size_t>(std::lround(periods * rate / hz));
    double s = 0.0, c = 0.0;
    for (size_t i = from; i < to; ++i) {
        const double a = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate;
        s += x[2 * i + static_cast<size_t>(channel)] * std::sin(a);
        c += x[2 * i + static_cast<size_t>(channel)] * std::cos(a);
    }
    return 2.0 * std::hypot(s, c) / static_cast<double>(to - from);
}

std::string exportedSettings(const std::string& home) {
    const std::string path = home + "/exported.bvp";
    const RunResult r = runQuendra({"-q", "-X", path}, home);
    if (r.exitCode != 0) return {};
    const auto bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

std::string resetSettings(const std::string& home) {
    // A settings file that names no value loads the reset state; without
    // one the program would start from its start-up preset.
    const std::string scratch = home + "/reset";
    // Parents come before children because mkdir creates one level at a time. Its result is
    // ignored, so a second call with the same home reuses the folders.
    for (const std::string& d : {scratch, scratch + "/config", scratch + "/config/brevant"})
        ::mkdir(d.c_str(), 0700);
    const std::string seed = "[Common]\r\n";
    writeFile(scratch + "/config/brevant/dsp_brevant.ini", std::vector<uint8_t>(seed.begin(), seed.end()));
    // The export runs with the scratch folder as home, so the seed file does not become the
    // default settings of later runs in the caller's home.
    return exportedSettings(scratch);
}

std::string mapSettingsLines(
    const std::string& exported,
    const std::function<std::string(const std::string& section, std::string line)>& change) {
    std::string out;
    std::string section;
    size_t at = 0;
    while (at < exported.size()) {
        size_t end = exported.find('\n', at);
        // A last line without a line end is taken up to the end of the text, which also ends the
        // loop.
        if (end == std::string::npos) end = exported.size() - 1;
        std::string line = exported.substr(at, end + 1 - at);
        at = end + 1;
        // Updated before the callback runs, so a header line is handed over with its own section.
        // The name keeps its brackets, as SettingsEdit::section expects.
        if (line.rfind("[", 0) == 0) section = line.substr(0, line.find(']') + 1);
        out += change(section, std::move(line));
    }
    return out;
}

namespace {

std::string applyEdits(const std::string& exported, const std::vector<SettingsEdit>& edits, bool neutral) {
    return mapSettingsLines(exported, [&](const std::string& section, std::string line) {
        // Matches at the start of the line, so a key such as "Stereo AZIMUTH Enabled=" is not
        // switched off here and needs an edit of its own.
        if (neutral && line.rfind("Enabled=", 0) == 0) line = "Enabled=0\r\n";
        // The start-up preset lowers the post amplifier; the neutral path has none.
        if (neutral && section == "[Common]" && line.rfind("Post amplifier=", 0) == 0)
            line = "Post amplifier=1\r\n";
        // Edits come after the neutral values and can therefore turn a stage back on; if several
        // match one line, the last wins. A prefix such as "PEQ " changes a whole group of keys. An
        // edit that matches no line has no effect and gives no error, so a misspelt key goes
        // unnoticed.
        for (const SettingsEdit& e : edits) {
            if (e.section != section || line.rfind(e.keyPrefix, 0) != 0) continue;
            const size_t eq = line.find('=');
            if (eq == std::string::npos) continue;
            line = line.substr(0, eq + 1) + e.value + "\r\n";
        }
        return line;
    });
}

}  // namespace

std::string editSettings(const std::string& exported, const std::vector<SettingsEdit>& edits) {
    return applyEdits(exported, edits, true);
}

std::string changeSettings(const std::string& exported, const std::vector<SettingsEdit>& edits) {
    return applyEdits(exported, edits, false);
}

// Expects in.wav in the folder already, and overwrites run.bvp and out.wav there on repeated
// calls.
std::vector<int16_t> runOnInput(const std::string& folder, const std::string& text) {
    writeFile(folder + "/run.bvp", std::vector<uint8_t>(text.begin(), text.end()));
    const RunResult r =
        runQuendra({"-q", "-s", folder + "/run.bvp", folder + "/in.wav", folder + "/out.wav"}, folder);
    if (r.exitCode == 0) return audioOf(readFile(folder + "/out.wav"));
    std::fprintf(stderr, "quendra ended with %d: %s\n", r.exitCode, r.err.c_str());
    return {};
}

}  // namespace brevant::testing
