#include "driver/Program.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <string>

#include <boost/filesystem.hpp>

#include "driver/Checkpoint.h"
#include "driver/CheckpointRequest.h"
#include "driver/InvariantChecker.h"
#include "driver/Processor3D.h"
#include "driver/ProgressLine.h"
#include "driver/RunInfo.h"
#include "driver/RunLock.h"
#include "driver/Settings.h"
#include "driver/StopRequest.h"
#include "microevo/Version.h"
#include "population/RandomSource.h"

namespace {

const char* kUsage =
    "Usage: microevo [options] [script [model]]\n"
    "\n"
    "Runs the simulation described by a script file (default \"test3D.txt\").\n"
    "model selects the population model: 1 (default) keeps alleles as\n"
    "subpopulations with their own sizes, 2 keeps allele frequencies.\n"
    "Options are read only before the script name. The script must be a\n"
    "regular file of at most 16 MiB.\n"
    "\n"
    "Options:\n"
    "  -h, --help       show this text and exit\n"
    "  --version        show the program version and exit\n"
    "  --seed N         draw every random number from seed N instead of the\n"
    "                   clock, so that the same script, model and seed give\n"
    "                   identical output files; N is a whole number from 0 to\n"
    "                   18446744073709551615 (2^64 - 1)\n"
    "  --progress       show a progress line on the terminal while generations\n"
    "                   run (the default; never written to files or pipes)\n"
    "  --no-progress    do not show the progress line\n"
    "  --threads N      run the cells of every generation on N threads (default:\n"
    "                   every core the machine offers; 1 runs on one thread);\n"
    "                   the output files are the same for every N\n"
    "  --output FORMS   how the history is written: text (the default), netcdf,\n"
    "                   or both as text,netcdf (the option may also be repeated)\n"
    "  --check-invariants\n"
    "                   check after every generation that flow, diffusion and\n"
    "                   movement conserve substrates and organisms, that allele\n"
    "                   shares sum to 1 and that nothing is negative; a\n"
    "                   violation stops the run with status 1\n"
    "  --checkpoint-every N\n"
    "                   write a checkpoint of the whole run every N generations\n"
    "  --checkpoint FILE\n"
    "                   the checkpoint's file name in the working folder\n"
    "                   (default checkpoint.bin); with checkpoints on, SIGUSR1 and\n"
    "                   SIGTERM write one at the end of the current generation\n"
    "                   and stop the run with exit status 75\n"
    "  --resume CHECKPOINT\n"
    "                   continue the run of a checkpoint in its folder (no\n"
    "                   script, model or --output is given; --threads and the\n"
    "                   checkpoint options may be)\n"
    "\n"
    "A run writes into the working folder: log.txt (warnings and errors),\n"
    "popCodes.txt (population genotypes) and run-info.json (provenance). The\n"
    "text form adds events.txt, popSize.txt, dump.substr.txt and the folder\n"
    "statistics/ (per-cell sizes and substrates, biography tables, allele\n"
    "statistics); the netcdf form writes the same history to one NetCDF-4 file,\n"
    "history.nc, that xarray, R (ncdf4) and ParaView open.\n"
    "One run at a time may use a folder: it holds the lock file .microevo.lock\n"
    "while it runs. SIGINT, SIGTERM, SIGHUP or SIGUSR1 end the run after the\n"
    "current generation with everything computed written (status 130, 143, 129\n"
    "or 138); a second signal ends it at once.\n"
    "With checkpoints on, SIGTERM (and SIGUSR1) write a checkpoint instead and\n"
    "stop with status 75.\n"
    "Documentation: docs/script-language.md, docs/outputs.md,\n"
    "docs/checkpoints.md and docs/tutorial.md in the microevo source folder.\n";

/// Counts the warnings and errors in log.txt (every line but the echoed
/// events and informational notes) and returns the first.
int countLogProblems(std::string& first) {
    std::ifstream log("log.txt");
    int count = 0;
    for (std::string line; std::getline(log, line);) {
        if (line.empty() || line.rfind("Iter ", 0) == 0 ||
            line.rfind("SET_TARVO_VELD_XOPT = ", 0) == 0 || line.rfind("Deleting gene: ", 0) == 0)
            continue;
        if (count++ == 0) first = line;
    }
    return count;
}

/// Tells the console and the provenance why a run stopped early, if it did;
/// `counter` is the processor's generation counter, which names the next
/// generation.
void recordStop(const StopRequest& stop, int counter, RunInfo& info) {
    const int reached = std::max(counter - 1, 0);
    if (stop.reason() == StopRequest::Reason::Signal) {
        const std::string name = StopRequest::signalName(stop.signalNumber());
        info.setInterruption(name, reached);
        std::cerr << "microevo: interrupted by " << name << " after generation " << reached
                  << "; every generation computed is written" << std::endl;
    } else if (stop.requested()) {
        info.setStop(StopRequest::reasonName(stop.reason()), stop.message(), reached);
    }
}

/// A whole number option: decimal digits only (no sign, blank, exponent or
/// base prefix), within `lowest` .. `highest`.
bool parseWhole(const std::string& text, std::uint64_t lowest, std::uint64_t highest,
                std::uint64_t& value) {
    if (text.empty() || text.size() > 20 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= lowest &&
           value <= highest;
}

/// Reads the text of a whole-number option given on the command line into
/// `value`; false, with the usage message written, when it is not one.
bool wholeOption(const CLI::Option* option, const std::string& text, std::uint64_t lowest,
                 std::uint64_t highest, std::uint64_t& value) {
    if (option->count() == 0) return true;
    if (parseWhole(text, lowest, highest, value)) return true;
    std::cerr << "microevo: " << option->get_name() << " " << text
              << " is not a whole number from " << lowest << " to " << highest
              << "\nTry 'microevo --help'." << std::endl;
    return false;
}

/// The model argument as "%d" reads it: leading blanks, a sign, digits; 0
/// when it does not begin with a number. A number beyond the range of an
/// int gives 0 as well (no model).
int parseModel(const std::string& text) {
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || errno == ERANGE || value < INT_MIN || value > INT_MAX) return 0;
    return static_cast<int>(value);
}

}  // namespace

int runProgram(int argc, char** argv) {
    const std::clock_t start = std::clock();
    RunInfo info(argc, argv);

    CLI::App app{"microevo"};
    app.prefix_command();
    app.set_help_flag();
    bool help = false;
    bool version = false;
    bool progress = true;
    bool checkInvariants = false;
    std::string seedText;
    std::uint64_t seed = 0;
    unsigned threads = 0;
    app.add_flag("-h,--help", help);
    app.add_flag("--version", version);
    app.add_flag("--progress,!--no-progress", progress);
    app.add_flag("--check-invariants", checkInvariants);
    CLI::Option* seedOption = app.add_option("--seed", seedText);
    std::string threadsText;
    CLI::Option* threadsOption = app.add_option("--threads", threadsText);
    std::vector<std::string> outputs;
    app.add_option("--output", outputs)
        ->allow_extra_args(false)
        ->delimiter(',')
        ->check(CLI::IsMember({"text", "netcdf"}));
    std::uint64_t checkpointEvery = 0;
    std::string checkpointEveryText;
    std::string checkpointPath;
    std::string resumePath;
    CLI::Option* everyOption = app.add_option("--checkpoint-every", checkpointEveryText);
    CLI::Option* checkpointOption = app.add_option("--checkpoint", checkpointPath);
    CLI::Option* resumeOption = app.add_option("--resume", resumePath);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        std::cerr << "microevo: " << error.what() << "\nTry 'microevo --help'." << std::endl;
        return 2;
    }
    std::vector<std::string> positional = app.remaining();
    if (!positional.empty() && positional.front() == "--") {
        positional.erase(positional.begin());
    } else if (!positional.empty() && positional.front().size() > 1 &&
               positional.front()[0] == '-') {
        std::cerr << "microevo: unknown option " << positional.front()
                  << "\nTry 'microevo --help'." << std::endl;
        return 2;
    }
    // Options are read only before the script: one given after the model (or
    // any other word there) would otherwise be dropped without a word, and a
    // run meant to be seeded would draw from the clock.
    if (positional.size() > 2) {
        std::cerr << "microevo: unexpected argument \"" << positional[2]
                  << "\" after the model; options go before the script name"
                  << "\nTry 'microevo --help'." << std::endl;
        return 2;
    }
    if (help) {
        std::cout << kUsage;
        return 0;
    }
    if (version) {
        std::cout << "microevo " << MICROEVO_VERSION << std::endl;
        return 0;
    }
    // Whole numbers are read here rather than by the parser, which would
    // take "-1" as the largest value, a value beyond the type's range as its
    // largest and "0x10" as 16.
    constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t threadCount = 0;
    if (!wholeOption(seedOption, seedText, 0, kLargest, seed) ||
        !wholeOption(threadsOption, threadsText, 1, 4096, threadCount) ||
        !wholeOption(everyOption, checkpointEveryText, 1, kLargest, checkpointEvery))
        return 2;
    threads = static_cast<unsigned>(threadCount);
    if (seedOption->count() > 0) {
        RandomSource::useFixedSeed(seed);
        info.setSeed(seed);
    }

    // A checkpoint lives in its run's folder: a resume finds the run there.
    if (checkpointOption->count() > 0 &&
        (checkpointPath.empty() ||
         boost::filesystem::path(checkpointPath).filename().string() != checkpointPath ||
         checkpointPath == "." || checkpointPath == "..")) {
        std::cerr << "microevo: --checkpoint takes a file name in the run folder, not a path"
                  << "\nTry 'microevo --help'." << std::endl;
        return 2;
    }

    std::unique_ptr<Checkpoint> checkpoint;
    if (resumeOption->count() > 0) {
        if (!positional.empty() || seedOption->count() > 0) {
            std::cerr << "microevo: --resume takes its script, model and seed from the "
                         "checkpoint\nTry 'microevo --help'."
                      << std::endl;
            return 2;
        }
        if (!outputs.empty()) {
            std::cerr << "microevo: --resume writes the history in the forms of the "
                         "checkpoint's run; --output cannot be given with it"
                      << "\nTry 'microevo --help'." << std::endl;
            return 2;
        }
        try {
            // The run goes on in the checkpoint's folder.
            boost::filesystem::path file(resumePath);
            if (file.has_parent_path()) boost::filesystem::current_path(file.parent_path());
            resumePath = file.filename().string();
            checkpoint = std::make_unique<Checkpoint>(Checkpoint::read(resumePath));
            checkpoint->checkScript();
            checkpoint->restoreOutputFiles();
        } catch (const std::exception& error) {
            std::cerr << "microevo: cannot resume: " << error.what() << std::endl;
            return 1;
        }
        if (everyOption->count() == 0) checkpointEvery = checkpoint->every();
        if (checkpointOption->count() == 0) checkpointPath = resumePath;
        Settings::POP_MODEL_TYPE = checkpoint->model();
        positional = {checkpoint->scriptPath()};
        outputs.clear();
        if (checkpoint->writesText()) outputs.push_back("text");
        if (checkpoint->writesNetcdf()) outputs.push_back("netcdf");
    } else if (checkpointOption->count() == 0 && everyOption->count() > 0) {
        checkpointPath = Checkpoint::DEFAULT_NAME;
    }

    std::string scriptPath = "test3D.txt";
    Processor3D* processor = Processor3D::getInstance();
    if (!outputs.empty()) {
        processor->historyForms.text =
            std::find(outputs.begin(), outputs.end(), "text") != outputs.end();
        processor->historyForms.netcdf =
            std::find(outputs.begin(), outputs.end(), "netcdf") != outputs.end();
    }
    // A run that checkpoints or resumes rewrites history.nc when it ends, so
    // that a stopped and resumed run leaves the same bytes as one never
    // stopped.
    processor->historyForms.rewriteAtClose = !checkpointPath.empty();
    ProgressLine progressLine(progress);
    processor->progress = &progressLine;
    processor->threads = threads;
    if (positional.size() > 1) {
        Settings::POP_MODEL_TYPE = parseModel(positional[1]);
    }
    if (!positional.empty()) scriptPath = positional[0];
    info.setScript(scriptPath);
    info.setModel(Settings::POP_MODEL_TYPE);
    // A resumed run's dataset keeps the provenance of the run that made it.
    if (processor->historyForms.netcdf && !checkpoint) {
        // Without the options that change nothing the run writes (the thread
        // count, the progress line), so that the dataset is the same file on
        // any number of threads; run-info.json keeps every argument.
        std::string commandLine;
        for (int a = 0; a < argc; ++a) {
            const std::string argument = argv[a];
            if (a > 0 && argument == "--threads" && a + 1 < argc) {
                ++a;
                continue;
            }
            if (a > 0 && (argument.rfind("--threads=", 0) == 0 || argument == "--progress" ||
                          argument == "--no-progress"))
                continue;
            if (!commandLine.empty()) commandLine += ' ';
            commandLine += argument;
        }
        processor->historyForms.attributes = {
            {"program", "microevo"},
            {"program_version", MICROEVO_VERSION},
            {"script", RunInfo::escapedText(scriptPath)},
            // Hashed only when it is a regular file: opening a FIFO here would
            // wait for a writer; the run refuses such a script anyway.
            {"script_sha1", boost::filesystem::is_regular_file(scriptPath)
                                ? RunInfo::fileHash(scriptPath)
                                : std::string()},
            {"seed", seedOption->count() > 0 ? std::to_string(seed) : "clock"},
            {"model", std::to_string(Settings::POP_MODEL_TYPE)},
            {"command_line", RunInfo::escapedText(commandLine)}};
    }
    processor->scriptPath = scriptPath;
    processor->checkpointPath = checkpointPath;
    processor->checkpointEvery = checkpointEvery;
    processor->resumeFrom = checkpoint.get();

    RunLock lock;
    if (std::string refusal; !lock.acquire(".", info.startTime(), info.commandLine(), refusal)) {
        std::cerr << "microevo: " << refusal << "; nothing was written" << std::endl;
        return 1;
    }
    StopRequest stop;
    processor->stopRequest = &stop;
    if (checkInvariants) {
        processor->invariantChecker = std::make_unique<InvariantChecker>();
        info.setInvariantsChecked();
    }
    StopRequest::installSignalHandlers(stop);
    // With checkpoints on, SIGTERM (like SIGUSR1) writes one and stops.
    if (!checkpointPath.empty()) CheckpointRequest::install();
    bool opened = processor->runScript(scriptPath);
    processor->progress = nullptr;
    recordStop(stop, processor->generation, info);
    processor->resumeFrom = nullptr;
    if (checkpoint && RandomSource::hasFixedSeed()) info.setSeed(RandomSource::saveState().seed);
    if (opened) info.setScriptBytes(processor->scriptBytes());

    const long elapsed = static_cast<long>((std::clock() - start) / CLOCKS_PER_SEC);
    std::printf("Time elapsed: %ld sec\n", elapsed);
    std::fflush(stdout);

    if (processor->logWritten()) {
        std::string first;
        int problems = countLogProblems(first);
        if (problems > 0)
            std::cerr << "microevo: log.txt holds " << problems
                      << (problems == 1 ? " warning or error" : " warnings or errors")
                      << "; the first: " << first << std::endl;
    }
    // A run that did not simulate what its script asks ends with a line
    // saying why and a non-zero status, after every message it wrote.
    std::string unfinished = processor->unfinishedReason();
    if (Settings::POP_MODEL_TYPE != 1 && Settings::POP_MODEL_TYPE != 2)
        unfinished = "model " + std::to_string(Settings::POP_MODEL_TYPE) +
                     " is not a population model (1 or 2): nothing meaningful was simulated";
    int status = (!opened || processor->failed() || !unfinished.empty()) ? 1 : 0;
    if (stop.reason() == StopRequest::Reason::Signal) status = stop.exitStatus();
    if (processor->stoppedForCheckpoint()) status = Checkpoint::STOPPED_STATUS;
    if (std::string reason; !info.write(status, &reason)) {
        std::cerr << "microevo: run-info.json could not be written: " << reason << std::endl;
        if (status == 0) status = 1;
    }
    if (!unfinished.empty()) std::cerr << "microevo: " << unfinished << std::endl;
    // A signal from here on ends the process as it would without the run.
    StopRequest::restoreSignalHandlers();
    processor->stopRequest = nullptr;
    return status;
}
