#include "hosts/console/console_main.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/binding/host_settings_fill.h"
#include "core/chain/chain_steps.h"
#include "core/chain/processing_chain.h"
#include "core/host/host_interface.h"
#include "core/processor_core.h"
#include "hosts/console/audio_run.h"
#include "hosts/console/command_line.h"
#include "hosts/console/console_settings.h"
#include "hosts/console/console_text.h"
#include "hosts/console/stage_report.h"
#include "params/settings_file.h"
#include "platform/env/environment.h"
#include "platform/fft/fft.h"
#include "platform/log/error_state.h"
#include "platform/threads/crash_guard.h"
#include "platform/threads/denormals.h"
#include "presets/preset_application.h"
#include "presets/preset_menu.h"

namespace brevant::console {

namespace {

// Without a home folder the file is named without a folder.
std::string defaultSettingsFile() {
    const std::string folder = config_folder();
    return folder.empty() ? std::string("dsp_brevant.ini") : folder + "/dsp_brevant.ini";
}

// Neither the file nor the ".bak" a load reads in its place is there.
bool settingsFileMissing(const std::string& name) {
    struct stat st {};
    const auto missing = [&st](const std::string& path) {
        return ::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
    };
    return missing(name) && missing(fileBehindLinks(name) + ".bak");
}

void equalsLine() {
    repeat('=', 76);
    say("\n");
}

// -q (--quiet, --silent) anywhere on the command line: no option value and
// no file name begins with "-", so such a word is always the option.
bool quietAsked(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string w = argv[i] != nullptr ? argv[i] : "";
        if (w == "-q" || w == "--quiet" || w == "--silent") return true;
    }
    return false;
}

int runConsole(int argc, char** argv, ConsoleRunHooks* hooks);

}  // namespace

int consoleMain(int argc, char** argv, ConsoleRunHooks* hooks) {
    // Memory or a thread the system refuses after the processing objects
    // exist (the settings, a worker the settings ask for) ends the run with
    // a message, not with std::terminate.
    try {
        return runConsole(argc, argv, hooks);
    } catch (const std::bad_alloc&) {
        say("\nError: not enough memory\n");
    } catch (const std::exception& e) {
        sayf("\nError: %s\n", e.what());
    }
    return 1;
}

namespace {

int runConsole(int argc, char** argv, ConsoleRunHooks* hooks) {
    hold_closed_standard_descriptors();
    enable_flush_to_zero();
    // A closed pipe on the output or a file-size limit is a write error,
    // not a silent death.
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGXFSZ, SIG_IGN);
    (void)install_fatal_signal_handlers();
    reset_error_state();
    // Quiet means quiet: the command line is read later, its -q now.
    const bool quiet = quietAsked(argc, argv);
    if (!quiet) say("Creating processing objects...");
    (void)init_fft();
    CorePtr core;
    try {
        core = ProcessorCore::create(offlineCoreOptions());
    } catch (const std::exception& e) {
        sayf("\n%s", e.what());
    }
    if (!core) {
        say("\nError: the processing objects cannot be created\n");
        return 1;
    }
    // No display and no web remote read the histories here.
    if (core->analysis) core->analysis->detachReaders();
    HostInterface host(*core);
    if (!quiet) {
        repeat('\b', 30);
        repeat(' ', 31);
        repeat('\b', 31);
    }

    const char* program = argc > 0 && argv[0] != nullptr ? argv[0] : "quendra";
    if (argc < 2) return missingFileNames(program);
    // The temporary menu the -p option chooses from and the start-up preset
    // comes from.
    PresetMenu presets(false);
    CommandLine line;
    const int stop = readCommandLine(argc, argv, line, &presets);
    if (stop >= 0) return stop;
    if (!(line.fileNames == 2 || (line.fileNames == 0 && line.exportGiven))) return missingFileNames(program);
    if (!line.settingsGiven) line.settingsFile = defaultSettingsFile();
    // Without the default file the start-up preset runs, and the line says so.
    const bool noDefaultFile =
        !line.settingsGiven && !line.presetSelected() && settingsFileMissing(line.settingsFile);
    // The export is written before the audio run: over the input it would
    // replace the audio before it is read, over the output it would be lost.
    // The output would replace a settings file given by name.
    if (line.fileNames == 2) {
        if (line.exportGiven) {
            const bool overInput = sameFile(line.exportFile, -1, line.input, STDIN_FILENO, true);
            if (overInput || sameFile(line.exportFile, -1, line.output, STDOUT_FILENO, true)) {
                sayf("Error: the export file is the %s file: %s\n", overInput ? "input" : "output",
                     line.exportFile.c_str());
                return 1;
            }
            // The save removes the export's ".bak" and writes its ".NEW".
            const std::string behind = fileBehindLinks(line.exportFile);
            const std::pair<const char*, const char*> copies[] = {{".bak", "backup"},
                                                                  {".NEW", "temporary file"}};
            // Standard output (or a name of it) is open before the save: the
            // save would cut, rename or remove the file it writes into.
            const bool outputOpen = line.output == "-" || descriptorNamed(line.output) >= 0;
            for (const auto& [end, what] : copies) {
                const bool isInput = sameFile(behind + end, -1, line.input, STDIN_FILENO);
                if (isInput || (outputOpen && sameFile(behind + end, -1, line.output, STDOUT_FILENO))) {
                    sayf("Error: the export file's %s is the %s file: %s\n", what,
                         isInput ? "input" : "output", (behind + end).c_str());
                    return 1;
                }
            }
        }
        if (line.settingsGiven && sameFile(line.settingsFile, -1, line.output, STDOUT_FILENO)) {
            sayf("Error: the settings file is the output file: %s\n", line.settingsFile.c_str());
            return 1;
        }
    }

    if (!line.quiet) {
        printBanner();
        say("Creating parameter set objects...");
    }
    ConsoleSettings settings(*core);
    if (!line.quiet) {
        repeat('\b', 33);
        repeat(' ', 34);
        repeat('\b', 34);
        say("\n");
        if (line.fileNames == 2)
            sayf("Converting %s to %s", line.input == "-" ? "<stdin>" : line.input.c_str(),
                 line.output == "-" ? "<stdout>" : line.output.c_str());
        else
            say("Skipping processing;\n");
        if (line.presetSelected())
            sayf("\nusing preset %s/%s", shownText(presets.group(line.presetGroup)->name).c_str(),
                 shownText(presets.item(line.presetGroup, line.presetItem)->text).c_str());
        else if (line.settingsFile.empty())
            say("\nno preset or BVP file specified, using default settings");
        else if (noDefaultFile)
            sayf("\nno settings file %s found, using default settings (the start-up preset)",
                 line.settingsFile.c_str());
        else
            sayf("\nusing settings from %s", line.settingsFile.c_str());
        say("\n\n");
    }
    if (line.fullVerbose) {
        say("VERBOSE INFO:\n");
        equalsLine();
    }

    // What of a file given by name nothing read, for the warnings.
    std::vector<UnreadSetting> unread;
    const bool checkFile = line.settingsGiven && !line.quiet;
    if (line.presetSelected()) {
        if (!line.quiet && presetDataMissing(presets, line.presetGroup, line.presetItem))
            say("Note: this preset has no data yet; only its category settings are applied.\n");
        settings.applyMenuPreset(presets, line.presetGroup, line.presetItem);
    } else if (line.settingsFile.empty() || noDefaultFile) {
        settings.applyFactoryPreset(presets);
    } else if (size_t found = 0; !settings.loadSettingsFile(line.settingsFile, line.fullVerbose, &found,
                                                            checkFile ? &unread : nullptr)) {
        // A file that is there (the default one too) and cannot be read is
        // an error: the run would pass for one on its settings.
        sayf("Error reading BVP file %s\n", line.settingsFile.c_str());
        sayf("(%s)\n", whyUnreadable(line.settingsFile).c_str());
        return 1;
    } else if (found == 0 && (line.settingsGiven || !line.quiet)) {
        // Junk, a WAV file or a UTF-16 text would run on the reset values
        // as if they had been chosen.
        const std::string why = whyNoSettings(line.settingsFile);
        if (line.settingsGiven) {
            sayf("Error: the BVP file %s holds no settings (%s)\n", line.settingsFile.c_str(), why.c_str());
            return 1;
        }
        sayf("Warning: %s holds no settings (%s); the reset values are used\n", line.settingsFile.c_str(),
             why.c_str());
    }
    if (!unread.empty()) warnUnreadSettings(line.settingsFile, unread);
    if (checkFile) warnNumberlessSettings(line.settingsFile, settings.numberless());
    // What the store pass wrote into the engine, for the audio run; taken
    // before the load pass copies the core back into the catalogue's mirror.
    HostSettings hostSettings;
    fillHostSettings(settings.engine(), hostSettings);
    settings.list().loadFromEngine(settings.engine());
    if (line.fullVerbose) {
        equalsLine();
        say("\n");
    }
    if (line.verbose) {
        printStageReport(settings.engine());
        sayf("NOT BUILT: %s\n", notBuiltSteps(chainSteps()).c_str());
        say(gateThresholdText(settings.engine().core().settings).c_str());
        say(crossoverText(settings.engine().core().settings).c_str());
    }

    if (line.exportGiven) {
        if (!line.quiet)
            sayf("Saving current settings%s to %s\n", line.exportConfiguration ? "+configuration" : "",
                 line.exportFile.c_str());
        settings.list().loadFromEngine(settings.engine());
        if (!settings.saveSettingsFile(line.exportFile, line.exportConfiguration)) {
            sayf("Error writing file %s\n", line.exportFile.c_str());
            return 2;
        }
    }
    if (line.fileNames == 0) return 0;

    // The run tells the input's rate before its first block.
    host.announceRate(0.0f);
    host.publishSettings(hostSettings);
    if (hooks) hooks->beforeRun(*core, host);
    const int code = reportLostBlocks(*core, runAudio(line, host));
    if (hooks) hooks->afterRun(*core, host, code);
    if (code == 0 && !line.quiet) say("Done.\n");
    return code;
}

}  // namespace

CoreOptions offlineCoreOptions() {
    CoreOptions options;
    options.frameworkB.handOffTimeoutMs = kOfflineHandOffMs;
    // A file run's output must not depend on how fast the DFT planner is.
    options.frameworkB.setupWaitMs = kOfflineSetupWaitMs;
    options.chain = processingChainFactory();
    // No display reads the histories; no multiplex comes in.
    options.displayHistories = false;
    options.receivedMultiplex = false;
    // No sound card: the monitor runs only with FM or AM on.
    options.frameworkB.monitorRingsOnDemand = true;
    // Files at 44.1 and 48 kHz need no resampling filters; a higher rate's
    // geometry makes them before it applies (setupWaitMs).
    options.frameworkB.resamplingOnDemand = true;
    options.hostChannels = 2;  // the host interface hands stereo blocks
    // No deadline: with one worker the blocks run on the host's thread.
    options.frameworkB.blocksOnFrontThread = true;
    options.frameworkB.freshSampleSets = true;
    // The program ends after the run: its exit returns the memory.
    options.trimAtDestroy = false;
    return options;
}

int reportLostBlocks(ProcessorCore& core, int code) {
    if (code != 0) return code;
    int64_t lost = 0, crashed = 0;
    if (core.frameworksRunning()) {
        Framework& fw = core.frameworkB();
        lost = fw.bypassedBlocks();
        for (int w = 0; w < kMaxWorkers; ++w) crashed += fw.workerCrashCount(w);
    }
    const int64_t passed = core.chain() ? core.chain()->passedBlocks() : 0;
    if (lost > 0) {
        sayf("Error: the processing threads did not answer in time; %lld blocks of the output are silent.\n",
             static_cast<long long>(lost));
        return 1;
    }
    if (crashed > 0) {
        sayf("Error: a processing step failed; %lld blocks of the output are silent (%s).\n",
             static_cast<long long>(crashed), last_message().c_str());
        return 1;
    }
    if (passed > 0) {
        sayf(
            "Error: the processing threads did not answer in time; %lld blocks of the output skipped "
            "processing steps.\n",
            static_cast<long long>(passed));
        return 1;
    }
    return 0;
}

}  // namespace brevant::console
