// mpx_render: renders the FM multiplex of a 16-bit stereo WAV file the way
// the engine's monitor output carries it, as a mono 32-bit float WAV at four
// times the input rate (1.0 = 100 % modulation).  Settings are loaded as
// the console program loads them; without -s the start-up preset with the
// stereo and RDS encoders on.  The FM transmitter and the multiplex
// calculation are switched on in either case.
//
// With "Enable UECP" on in the settings, the UECP server serves "UECP Port"
// with the file's UECP settings while the file renders; --uecp-allow gives
// its peer allow-list (default loopback only) and --uecp-wait holds the
// rendering until its first admitted client has gone, not dropped for
// silence (at most 60 s, else exit 1); --uecp-idle sets the time after
// which the server drops a client that sends no whole command or frame
// (default 60000 ms).  The RDS clock time and the texts' time variables
// follow the programme: --start gives the local time of the
// input's first sample (default: the moment the rendering starts), and the
// clock runs with the samples from there.  -h shows this program's usage.
//
//   mpx_render [-s settings.bvp] [-V] [--uecp-allow LIST] [--uecp-wait]
//              [--uecp-idle MS] [--start "YYYY-MM-DD HH:MM:SS"] IN.wav OUT.wav
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/binding/host_settings_fill.h"
#include "core/host/host_interface.h"
#include "core/processor_core.h"
#include "core/uecp/uecp_upkeep.h"
#include "dsp/mpx/lowpass_stream.h"
#include "dsp/mpx/rds_programme_clock.h"
#include "dsp/mpx/rds_scheduler.h"
#include "engine/framework/block_params.h"
#include "engine/framework/framework_feeds.h"
#include "hosts/console/audio_run.h"
#include "hosts/console/command_line.h"
#include "hosts/console/console_main.h"
#include "hosts/console/console_settings.h"
#include "hosts/console/console_text.h"
#include "hosts/console/sample_io.h"
#include "hosts/console/wave_header.h"
#include "platform/env/environment.h"
#include "platform/fft/fft.h"
#include "platform/log/error_state.h"
#include "platform/net/allow_list.h"
#include "platform/threads/crash_guard.h"
#include "platform/threads/denormals.h"
#include "presets/preset_menu.h"

namespace brevant {
namespace {

constexpr int kFactor = 4;
constexpr int kUecpWaitSeconds = 60;
constexpr int kUecpMaxIdleMs = 3600000;

// The UECP options, taken out of the command line.
struct UecpOptions {
    std::string allow = kDefaultAllowList;
    bool wait = false;
    int idleMs = kUecpClientIdleMs;
    const char* bad = nullptr;  // what an option given without a good value lacks
};

// A whole number of 1 to kUecpMaxIdleMs.
bool readIdleMs(const char* s, int& out) {
    int64_t v = 0;
    if (*s == '\0') return false;
    for (; *s; ++s) {
        if (*s < '0' || *s > '9') return false;
        v = v * 10 + (*s - '0');
        if (v > kUecpMaxIdleMs) return false;
    }
    if (v < 1) return false;
    out = static_cast<int>(v);
    return true;
}

UecpOptions takeUecpOptions(int& argc, char** argv) {
    UecpOptions o;
    int kept = 0;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--uecp-wait") == 0) {
            o.wait = true;
        } else if (std::strcmp(argv[i], "--uecp-allow") == 0) {
            if (i + 1 >= argc) {
                o.bad = "--uecp-allow needs a list";
                break;
            }
            o.allow = argv[++i];
        } else if (std::strcmp(argv[i], "--uecp-idle") == 0) {
            if (i + 1 >= argc || !readIdleMs(argv[i + 1], o.idleMs)) {
                o.bad = "--uecp-idle needs a time of 1 to 3600000 ms";
                break;
            }
            ++i;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    return o;
}

// The programme's start, taken out of the command line: the local time of
// the input's first sample.
struct StartOption {
    std::time_t start = 0;
    bool given = false;
    bool missing = false;
    std::string text;
};

StartOption takeStartOption(int& argc, char** argv) {
    StartOption o;
    int kept = 0;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--start") == 0) {
            if (i + 1 >= argc) {
                o.missing = true;
                break;
            }
            o.given = true;
            o.text = argv[++i];
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    return o;
}

// "YYYY-MM-DD HH:MM:SS" in the local zone, 1970 to 2099, to seconds since
// 1970; null, else what is wrong with the text.
const char* parseStart(const std::string& text, std::time_t& out) {
    static const char* const kNoTime = "is no local time \"YYYY-MM-DD HH:MM:SS\" from 1970 to 2099";
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, used = 0;
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
        text[16] != ':')
        return kNoTime;
    for (size_t i = 0; i < text.size(); ++i)
        if (i != 4 && i != 7 && i != 10 && i != 13 && i != 16 && (text[i] < '0' || text[i] > '9'))
            return kNoTime;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%n", &year, &month, &day, &hour, &minute, &second,
                    &used) != 6 ||
        used != 19)
        return kNoTime;
    static constexpr int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (year < 1970 || year > 2099 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1] ||
        (month == 2 && day == 29 && !leap) || hour > 23 || minute > 59 || second > 59)
        return kNoTime;
    ::tzset();
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    // A time the zone skips (the hour a summer time begins) comes back moved.
    std::tm back{};
    if (localtime_r(&t, &back) == nullptr || back.tm_year != year - 1900 || back.tm_mon != month - 1 ||
        back.tm_mday != day || back.tm_hour != hour || back.tm_min != minute || back.tm_sec != second)
        return "is a time the local zone (TZ) skips";
    out = t;
    return nullptr;
}

// A server that has tried its port and never listened: no client can come.
bool cannotListen(const UecpServer* server) {
    return server != nullptr && server->bindFailures() > 0 && !server->listening();
}

void sayCannotListen(const char* program, const UecpServer& server) {
    std::fprintf(stderr, "%s: the UECP server cannot listen on port %u\n", program,
                 static_cast<unsigned>(server.port()));
}

// Holds until the first admitted client has gone (one dropped for silence
// has not: its texts stay on air and another may still come); false when
// the time runs out or the server cannot bind its port.
bool waitForFirstClient(UecpUpkeep& upkeep) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kUecpWaitSeconds);
    while (std::chrono::steady_clock::now() < end) {
        UecpServer* server = upkeep.server();
        if (server != nullptr && server->clientsLeft() > 0) return true;
        if (cannotListen(server)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}
constexpr float kFullModulation = 32768.0f;

void printRenderSynopsis(const char* program) {
    console::say("Usage:\n");
    console::sayf("  %s [-h|--help] [-s|--bvp <bvpfile>] [-V|--VERBOSE]\n", program);
    console::say("      [--uecp-allow <list>] [--uecp-wait] [--start \"YYYY-MM-DD HH:MM:SS\"]\n");
    console::say("      <infile> <outfile>\n");
}

void printRenderShortUsage(const char* program) {
    printRenderSynopsis(program);
    console::sayf("Use %s -h or %s --help for detailed information.\n", program, program);
}

void printRenderUsage(const char* program) {
    printRenderSynopsis(program);
    console::say("\n");
    console::say("  -h or --help:            Displays this help text.\n");
    console::sayf("  <infile> must be a 16 bit stereo .WAV file of %.0f Hz to below %.0f Hz.\n",
                  kMultiplexRate / 4.0, static_cast<double>(kMaxChainRate));
    console::say("  <outfile> gets its FM multiplex, a mono 32 bit float .WAV file at four times\n");
    console::say("    the input's rate (1.0 = 100 % modulation).\n");
    console::say("  -s or --bvp <bvpfile>: The settings to load; without it the start-up preset\n");
    console::say("    with the stereo and RDS encoders on. The FM transmitter is always on.\n");
    console::say("  -V or --VERBOSE:         Lists the settings of <bvpfile> as they load.\n");
    console::say("  --uecp-allow <list>: Peers the UECP server admits (default 127.0.0.1/32);\n");
    console::say("    the server runs while \"Enable UECP\" is on in the settings.\n");
    console::say("  --uecp-wait: Holds the rendering until the first UECP client has gone\n");
    console::sayf("    (at most %d s).\n", kUecpWaitSeconds);
    console::say("  --uecp-idle <ms>: A UECP client that sends no whole command or frame for\n");
    console::sayf("    this long is dropped (default %d ms).\n", kUecpClientIdleMs);
    console::say("  --start \"YYYY-MM-DD HH:MM:SS\": The local time (TZ) of the input's first\n");
    console::say("    sample, 1970 to 2099 (default: now). The RDS clock time and the time in\n");
    console::say("    the RDS texts follow the programme from there, not the wall clock.\n");
    console::say("  -q or --quiet:           No warnings about lines of <bvpfile> nothing reads.\n");
    console::say("  -v and the --r128 levels do nothing here; -x, -X, -r, -1, -p and - for a\n");
    console::say("    file are refused.\n");
}

constexpr console::UsageTexts kRenderUsage{printRenderShortUsage, printRenderUsage};

int missingFileNames(const char* program) {
    console::sayf("%s: needs an input and an output file name\n", program);
    printRenderShortUsage(program);
    return 1;
}

// The first of the console program's words this program refuses.
const char* refusedWord(int argc, char** argv) {
    static const char* const kRefused[] = {"-x",           "--export", "-X",     "--EXPORT", "-r",
                                           "--samplerate", "-1",       "--r128", "-"};
    for (int i = 1; i < argc; ++i)
        for (const char* r : kRefused)
            if (std::strcmp(argv[i], r) == 0) return argv[i];
    return "-";
}

// Channel 0 of the monitor ring and of the host output ring, block after
// block, into buffers sized before the run (the collect thread allocates
// nothing).
class MonitorCapture : public FrameworkFeeds {
public:
    explicit MonitorCapture(size_t hostFrames) : host_(hostFrames), monitor_(hostFrames * kFactor) {}

    void collected(const CollectedBlock& b) override {
        const RingRegion& h = b.rings[kHostOutputRing];
        const RingRegion& m = b.rings[kMonitorRing];
        if (!h.present) return;
        copy(b, kHostOutputRing, h.position, h.hop, host_, hostCount_);
        if (m.present && m.hop == kFactor * h.hop) {
            copy(b, kMonitorRing, m.position, m.hop, monitor_, monitorCount_);
        } else {
            // No monitor output for this block: silence keeps the streams aligned.
            const size_t n = std::min(monitor_.size() - monitorCount_, static_cast<size_t>(kFactor * h.hop));
            std::fill(monitor_.begin() + static_cast<long>(monitorCount_),
                      monitor_.begin() + static_cast<long>(monitorCount_ + n), 0.0f);
            monitorCount_ += n;
        }
    }
    const std::vector<float>& host() const { return host_; }
    const std::vector<float>& monitor() const { return monitor_; }
    size_t monitorCount() const { return monitorCount_; }

private:
    static void copy(const CollectedBlock& b, int ring, int32_t position, int32_t hop, std::vector<float>& to,
                     size_t& count) {
        const float* r = b.ring[ring];
        if (r == nullptr || b.ringFrames <= 0) return;
        for (int32_t j = 0; j < hop && count < to.size(); ++j) {
            const int32_t frame = (position + j) % b.ringFrames;
            to[count++] = r[static_cast<size_t>(frame) * b.frameFloats];
        }
    }
    std::vector<float> host_, monitor_;
    size_t hostCount_ = 0, monitorCount_ = 0;
};

bool setToggle(console::ConsoleSettings& settings, const char* section, const char* key) {
    Param* p = settings.list().findByKey(section, key);
    if (p == nullptr) return false;
    p->setNormalized(0, 1.0f);
    return true;
}

void put16(FILE* f, uint16_t v) {
    const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    std::fwrite(b, 1, 2, f);
}
void put32(FILE* f, uint32_t v) {
    const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                          static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    std::fwrite(b, 1, 4, f);
}

bool writeFloatWave(const std::string& name, const float* x, size_t n, uint32_t rate) {
    bool named = false;
    FILE* f = console::openForWriting(name, named);
    if (f == nullptr) return false;
    const int64_t start = named ? std::max<int64_t>(ftello(f), 0) : 0;
    const uint32_t bytes = static_cast<uint32_t>(n * 4);
    std::fwrite("RIFF", 1, 4, f);
    put32(f, 36 + bytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    put32(f, 16);
    put16(f, 3);  // IEEE float
    put16(f, 1);
    put32(f, rate);
    put32(f, rate * 4);
    put16(f, 4);
    put16(f, 32);
    std::fwrite("data", 1, 4, f);
    put32(f, bytes);
    const bool ok = n == 0 || std::fwrite(x, sizeof(float), n, f) == n;
    if (!ok && named && console::writableAtAnyPosition(f)) {
        // What the descriptor holds is not this program's to remove: its
        // sizes tell what reached it (whole samples), not what was meant.
        __fpurge(f);
        std::clearerr(f);
        const int64_t reached = streamLength(f) - start - 44;
        if (reached >= 0) {
            const auto data = static_cast<uint32_t>(std::min<int64_t>(reached, bytes) / 4 * 4);
            if (fseeko(f, static_cast<off_t>(start + 4), SEEK_SET) == 0) put32(f, 36 + data);
            if (fseeko(f, static_cast<off_t>(start + 40), SEEK_SET) == 0) put32(f, data);
        }
    }
    if (std::fclose(f) == 0 && ok) return true;
    if (named) return false;
    // No file whose header promises more than it holds; a device, pipe or
    // link is no file this made: through a link, or where another name
    // holds the file too, the file is emptied.
    struct stat st {};
    if (::lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1)
        std::remove(name.c_str());
    else if (::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        (void)::truncate(name.c_str(), 0);
    return false;
}

// The input's header and the file's length in bytes (-1: no file that can
// be read twice).
struct InputFile {
    StreamHeader header;
    int64_t length = -1;
};

InputFile inputFile(const std::string& name) {
    InputFile in;
    // A FIFO (or another stream) is refused before anything is read from
    // it, and without waiting for its writer.
    FILE* f = open_regular_file(name, true);
    if (f == nullptr) return in;
    // Its 64 KiB buffer is not the main thread's to hold: a service's stack
    // limit may be that small.
    const auto reader = std::make_unique<SampleReader>();
    reader->reset(f);
    in.header = readStreamHeader(*reader, false);
    in.length = streamLength(f);
    std::fclose(f);
    return in;
}

int render(int argc, char** argv) {
    hold_closed_standard_descriptors();
    // A file-size limit fails the write (the file is then removed) instead
    // of ending the program by a signal.
    ::signal(SIGXFSZ, SIG_IGN);
    // A reader that goes away is a write error, not the end of the program.
    ::signal(SIGPIPE, SIG_IGN);
    (void)install_fatal_signal_handlers();
    enable_flush_to_zero();
    reset_error_state();
    (void)init_fft();
    const char* program = argc > 0 && argv[0] != nullptr ? argv[0] : "mpx_render";
    const UecpOptions uecp = takeUecpOptions(argc, argv);
    if (uecp.bad != nullptr) {
        std::fprintf(stderr, "%s: %s\n", program, uecp.bad);
        return 1;
    }
    StartOption start = takeStartOption(argc, argv);
    if (start.missing) {
        std::fprintf(stderr, "%s: --start needs a time (\"YYYY-MM-DD HH:MM:SS\")\n", program);
        return 1;
    }
    if (!start.given) {
        start.start = std::time(nullptr);
    } else if (const char* wrong = parseStart(start.text, start.start)) {
        std::fprintf(stderr, "%s: --start: \"%s\" %s\n", program, start.text.c_str(), wrong);
        return 1;
    }
    const AllowList peers = AllowList::parse(uecp.allow);
    if (peers.malformed() || peers.count() == 0) {
        std::fprintf(stderr, "%s: --uecp-allow: \"%s\" is not a list of peers%s%s%s\n", program,
                     uecp.allow.c_str(), peers.fault().empty() ? "" : " (", peers.fault().c_str(),
                     peers.fault().empty() ? "" : ")");
        return 1;
    }
    if (argc < 2) return missingFileNames(program);
    console::CommandLine line;
    const int stop = console::readCommandLine(argc, argv, line, nullptr, &kRenderUsage);
    if (stop >= 0) return stop;
    // The console program's options this program has no use for are refused,
    // not passed over.
    if (line.exportGiven || line.rateGiven || line.r128 || line.presetSelected() || line.input == "-" ||
        line.output == "-") {
        std::fprintf(stderr, "%s: %s is not taken here (-x, -X, -r, -1, -p and \"-\" for a file)\n", program,
                     refusedWord(argc, argv));
        return 1;
    }
    if (line.fileNames != 2) return missingFileNames(program);

    // The output is made after the input and the settings are read: over
    // either it would destroy them.
    if (console::sameFile(line.input, -1, line.output, -1) ||
        (line.settingsGiven && console::sameFile(line.settingsFile, -1, line.output, -1))) {
        std::fprintf(stderr, "%s: %s would overwrite the input or the settings file\n", program,
                     line.output.c_str());
        return 1;
    }

    const InputFile in = inputFile(line.input);
    const StreamHeader& header = in.header;
    if (in.length < 0) {
        std::fprintf(stderr, "%s: %s cannot be read as a file\n", program, line.input.c_str());
        return 1;
    }
    std::string why;
    if (header.kind != StreamHeader::Kind::kWave || !header.processable(why)) {
        std::fprintf(stderr, "%s: %s is no 16-bit stereo WAV file%s%s\n", program, line.input.c_str(),
                     why.empty() ? "" : ": ", why.c_str());
        return 1;
    }
    // A stream's unknown size counts what the file holds; a size beyond it
    // is refused before anything is made for it.
    const int64_t held = std::max<int64_t>(in.length - static_cast<int64_t>(header.bytes.size()), 0) / 4;
    if (!header.dataSizeUnknown() && static_cast<int64_t>(header.dataSize / 4) > held) {
        std::fprintf(stderr, "%s: %s ends before the length its header gives\n", program, line.input.c_str());
        return 1;
    }
    const size_t frames = header.dataSizeUnknown() ? static_cast<size_t>(held) : header.dataSize / 4;
    if (36 + 4 * kFactor * static_cast<uint64_t>(frames) > 0xFFFFFFFFu) {
        std::fprintf(stderr, "%s: %s is too long: its multiplex would pass the 4 GiB a WAV file holds\n",
                     program, line.input.c_str());
        return 1;
    }
    const uint32_t rate = header.sampleRate;
    // From kMaxChainRate the chain runs at a half or a quarter rate and the
    // monitor ring carries the multiplex at less than four times the input;
    // below a quarter of the multiplex rate no multiplex is made.
    if (hostRateFactor(static_cast<float>(rate)) != 1 || 4.0 * rate < kMultiplexRate) {
        std::fprintf(stderr,
                     "%s: %s: the multiplex is rendered only for rates from %.0f Hz to below %.0f Hz\n",
                     program, line.input.c_str(), kMultiplexRate / 4.0, static_cast<double>(kMaxChainRate));
        return 1;
    }

    // Room for the input, the engine's delay and a block of tail.
    MonitorCapture capture(frames + 4 * 65536);
    // Made before the run, which would be lost if it could not be.
    std::vector<float> out(frames * kFactor, 0.0f);
    // The RDS clock of the programme, read from the first block on (it
    // outlives the core).  The run feeds its priming silence before the
    // input, and the RDS symbols' low-pass delays the bits by its length at
    // the multiplex rate: the input's first sample goes out with the bit of
    // that stream time.  (The stages' delay of the audio, a few ms, is not
    // known before the run: the clock is that much ahead.)
    const double lead = static_cast<double>(console::kPrimeFrames) / rate -
                        static_cast<double>(LowpassStream::kSize) / (static_cast<double>(kFactor) * rate);
    RdsProgrammeClock programmeClock(start.start, lead, static_cast<double>(frames) / rate + 60.0);
    CorePtr core;
    try {
        CoreOptions options = console::offlineCoreOptions();
        options.feeds = &capture;
        core = ProcessorCore::create(std::move(options));
    } catch (const std::exception& e) {
        console::sayf("\n%s", e.what());
    }
    if (!core) {
        console::say("\nError: the processing objects cannot be created\n");
        return 1;
    }
    core->rds->scheduler().setClock(&programmeClock);
    int code = 0;
    int hostOverlap = 0;
    int stageDelay = 0;
    int64_t primed = console::kPrimeFrames;
    {
        HostInterface host(*core);
        console::ConsoleSettings settings(*core);
        if (line.settingsGiven) {
            size_t found = 0;
            std::vector<UnreadSetting> unread;
            if (!settings.loadSettingsFile(line.settingsFile, line.fullVerbose, &found,
                                           line.quiet ? nullptr : &unread)) {
                console::sayf("Error reading BVP file %s\n", line.settingsFile.c_str());
                console::sayf("(%s)\n", console::whyUnreadable(line.settingsFile).c_str());
                return 1;
            }
            if (found == 0) {
                console::sayf("Error: the BVP file %s holds no settings (%s)\n", line.settingsFile.c_str(),
                              console::whyNoSettings(line.settingsFile).c_str());
                return 1;
            }
            if (!unread.empty()) console::warnUnreadSettings(line.settingsFile, unread);
            if (!line.quiet) console::warnNumberlessSettings(line.settingsFile, settings.numberless());
        } else {
            PresetMenu presets(false);
            settings.applyFactoryPreset(presets);
        }
        settings.list().loadFromEngine(settings.engine());
        bool found = setToggle(settings, "FM Transmitter", "Enabled");
        found = setToggle(settings, "FM Transmitter",
                          "Calculate FM signal even if no FM high samplerate output is generated") &&
                found;
        if (!line.settingsGiven) {
            found = setToggle(settings, "FM Transmitter", "Stereo encoder enabled") && found;
            found = setToggle(settings, "FM Transmitter", "RDS encoder enabled") && found;
        }
        if (!found) {
            std::fprintf(stderr, "%s: the FM transmitter settings are missing\n", program);
            return 1;
        }
        settings.list().storeToEngine(settings.engine());
        HostSettings hostSettings;
        fillHostSettings(settings.engine(), hostSettings);
        settings.list().loadFromEngine(settings.engine());
        host.publishSettings(hostSettings);

        // The UECP server of the settings, made and stopped by the same
        // upkeep as an instance's.
        UecpUpkeep upkeep(*core->uecpLink, *core->rds);
        upkeep.setAllowText(uecp.allow);
        upkeep.setIdleMs(uecp.idleMs);
        upkeep.updateServers();
        upkeep.upkeep();
        if (uecp.wait) {
            if (upkeep.server() == nullptr) {
                std::fprintf(stderr, "%s: --uecp-wait without a UECP server (\"Enable UECP\" is off)\n",
                             program);
                return 1;
            }
            if (!waitForFirstClient(upkeep)) {
                if (cannotListen(upkeep.server()))
                    sayCannotListen(program, *upkeep.server());
                else
                    std::fprintf(stderr, "%s: no UECP client came and went within %d s\n", program,
                                 kUecpWaitSeconds);
                return 1;
            }
        }

        console::CommandLine run = line;
        run.output = "/dev/null";
        run.quiet = true;
        code = console::reportLostBlocks(*core, console::runAudio(run, host, &primed));
        // Without --uecp-wait the render does not need a client; a server
        // that could not listen is said, not passed over.
        if (cannotListen(upkeep.server())) sayCannotListen(program, *upkeep.server());
        upkeep.stopServer();
        hostOverlap = core->frameworkB().pendingParams().hostOverlap;
        stageDelay = std::max(0, host.stageDelayFrames());
    }
    core.reset();  // joins the collect thread: the capture is complete
    if (code != 0) return code;

    // The rings begin with the first block, whose overlap lies before the
    // stream, and the run feeds its priming silence before the input (whole
    // hops more for the phase equaliser's design, and a frame for its
    // delay); the chain's output trails the blocks by the stages' delay; the
    // monitor ring carries the same blocks at four times the rate.
    const size_t delay = static_cast<size_t>(primed + hostOverlap + stageDelay);
    const std::vector<float>& m = capture.monitor();
    for (size_t i = 0; i < out.size(); ++i) {
        const size_t j = i + delay * kFactor;
        out[i] = j < capture.monitorCount() ? m[j] / kFullModulation : 0.0f;
    }
    if (!writeFloatWave(line.output, out.data(), out.size(), rate * kFactor)) {
        console::sayf("Error writing file %s\n", line.output.c_str());
        return 2;
    }
    return 0;
}

}  // namespace
}  // namespace brevant

int main(int argc, char** argv) {
    // A file run: each transform length is planned when first needed.
    brevant::plan_fft_orders_on_first_use(brevant::kFftMinOrder);
    try {
        return brevant::render(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "mpx_render: not enough memory for this input\n");
        return 1;
    } catch (const std::exception& e) {
        // A worker thread the system refuses, after the core was made.
        std::fprintf(stderr, "mpx_render: %s\n", e.what());
        return 1;
    }
}
