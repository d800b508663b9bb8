#include "driver/Program.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <string>

#include "driver/Processor3D.h"
#include "driver/ProgressLine.h"
#include "driver/RunInfo.h"
#include "driver/Settings.h"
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
    "\n"
    "A run writes into the working folder: log.txt (warnings and errors),\n"
    "popCodes.txt (population genotypes), events.txt, popSize.txt,\n"
    "dump.substr.txt, run-info.json (provenance) and the folder statistics/\n"
    "(per-cell sizes and substrates, biography tables, allele statistics).\n"
    "Documentation: docs/script-language.md, docs/outputs.md and\n"
    "docs/tutorial.md in the microevo source folder.\n";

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

/// A seed: decimal digits only, within 0 .. 2^64 - 1.
bool parseSeed(const std::string& text, std::uint64_t& seed) {
    if (text.empty() || text.size() > 20 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seed);
    return error == std::errc() && end == text.data() + text.size();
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
    std::string seedText;
    std::uint64_t seed = 0;
    app.add_flag("-h,--help", help);
    app.add_flag("--version", version);
    app.add_flag("--progress,!--no-progress", progress);
    CLI::Option* seedOption = app.add_option("--seed", seedText);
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
    if (help) {
        std::cout << kUsage;
        return 0;
    }
    if (version) {
        std::cout << "microevo " << MICROEVO_VERSION << std::endl;
        return 0;
    }
    if (seedOption->count() > 0) {
        if (!parseSeed(seedText, seed)) {
            std::cerr << "microevo: --seed " << seedText
                      << " is not a whole number from 0 to 18446744073709551615"
                      << "\nTry 'microevo --help'." << std::endl;
            return 2;
        }
        RandomSource::useFixedSeed(seed);
        info.setSeed(seed);
    }

    std::string scriptPath = "test3D.txt";
    Processor3D* processor = Processor3D::getInstance();
    ProgressLine progressLine(progress);
    processor->progress = &progressLine;
    if (positional.size() > 1) {
        Settings::POP_MODEL_TYPE = parseModel(positional[1]);
    }
    if (!positional.empty()) scriptPath = positional[0];
    info.setScript(scriptPath);
    info.setModel(Settings::POP_MODEL_TYPE);

    bool opened = processor->runScript(scriptPath);
    processor->progress = nullptr;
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
    if (!info.write(status)) {
        std::cerr << "microevo: run-info.json could not be written" << std::endl;
        status = 1;
    }
    if (!unfinished.empty()) std::cerr << "microevo: " << unfinished << std::endl;
    return status;
}
