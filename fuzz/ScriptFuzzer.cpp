// libFuzzer target: arbitrary bytes as a script, through the line reader, the
// declaration and the command loop of a fresh processor. Small limits keep
// every input to a few cells and generations, so one runs in milliseconds.
// The run's files go to a temporary folder made when the fuzzer starts.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <streambuf>
#include <string>
#include <unistd.h>

#include "driver/Processor3D.h"
#include "driver/RunLimits.h"
#include "driver/Settings.h"
#include "population/RandomSource.h"
#include "strategies/GrowthContext.h"

namespace {

/// Swallows what the run writes to the console.
class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

RunLimits fuzzLimits() {
    RunLimits limits;
    limits.maxCells = 8;
    limits.maxGenerations = 30;
    limits.checkMemory = false;
    return limits;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string folder = (std::filesystem::temp_directory_path() / "microevo-fuzz-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr || ::chdir(folder.c_str()) != 0) {
        std::perror("microevo fuzzer: no temporary folder");
        std::exit(1);
    }
    // The folder goes when the fuzzer ends normally; after a crash it is
    // left for a look at what the input wrote.
    static std::string made;
    made = folder;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(made, ignored);
    });
    static NullBuffer quiet;
    std::cout.rdbuf(&quiet);
    if (std::getenv("MICROEVO_FUZZ_VERBOSE") == nullptr) std::cerr.rdbuf(&quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Every input starts from the state of a new process, so that a finding
    // repeats on its own.
    Settings::reset();
    GrowthContext::reset();
    // Both population models, chosen by the input so that a finding repeats.
    Settings::POP_MODEL_TYPE = 1 + static_cast<int>(size % 2);
    RandomSource::useFixedSeed(size);
    Processor3D::resetInstanceForTests();
    Processor3D& processor = *Processor3D::getInstance();
    processor.limits = fuzzLimits();
    processor.runScriptText(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
