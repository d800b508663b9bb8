// The example plug-ins, loaded by a real run, give the same files on one
// thread and on several, in both population models.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "PluginFolder.h"
#include "TestSupport.h"
#include "WorkloadScript.h"

namespace fs = std::filesystem;

namespace {

/// W1's populations on a 4 x 4 plate for 12 generations; the second grows
/// by the MONOD plug-in, the first synthesises by the DOMINANT one.
std::string pluginScript() {
    // Shrinks the W1 workload to a 4 x 4 x 1 plate and 12 generations so the four runs stay short.
    std::string script = workload::variantOf(
        workload::readText(std::string(MICROEVO_SOURCE_DIR) + "/bench/workloads/W1.txt"),
        {std::array<std::uint64_t, 3>{4, 4, 1}, 12});
    // A missing text fails the test and leaves the script unchanged, rather than stopping the run.
    // find takes only the first occurrence, so each call changes one spot.
    auto replace = [&](const std::string& from, const std::string& to) {
        const std::size_t at = script.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) script.replace(at, from.size(), to);
    };
    replace("INCREASER = LIEBIG", "INCREASER = MONOD");
    // The SYNTHESIZER line goes right after K_FLOW, inside the first population whose K_FLOW line
    // matches.
    replace("K_FLOW = 0.5\nGENE_N = 1", "K_FLOW = 0.5\nSYNTHESIZER = DOMINANT\nGENE_N = 1");
    return script;
}

}  // namespace

TEST(PluginThreadsTest, ExamplePluginsGiveTheSameFilesOnAnyNumberOfThreads) {
    testsupport::ScopedWorkDir dir;
    const std::string script = pluginScript();
    // "1" and "2" select the population model, passed after the script name.
    for (const char* model : {"1", "2"}) {
        std::map<std::string, std::string> outputs[2];
        const char* threads[2] = {"1", "2"};
        for (int run = 0; run < 2; ++run) {
            // Each run gets its own folder, so plug-ins and output files of different runs never
            // mix.
            const fs::path folder = dir.path() / (std::string("m") + model + "-t" + threads[run]);
            fs::create_directories(folder / "plugin" / "trophic");
            fs::create_directories(folder / "plugin" / "synthesis");
            fs::copy_file(testsupport::examplePlugin("MonodIncreaser"),
                          folder / "plugin" / "trophic" / "MonodIncreaser.so");
            fs::copy_file(testsupport::examplePlugin("DominantAlleleSynthesis"),
                          folder / "plugin" / "synthesis" / "DominantAlleleSynthesis.so");
            testsupport::writeFile(folder / "script.txt", script);
            auto result = testsupport::runMicroevo(
                folder, std::string("--threads ") + threads[run] + " script.txt " + model);
            ASSERT_EQ(result.exitCode, 0) << result.err;
            // Finding the library's file name on stdout shows the plug-in folder was actually
            // scanned.
            EXPECT_NE(result.out.find("MonodIncreaser.so"), std::string::npos) << result.out;
            outputs[run] = testsupport::filesBelow(folder);
            // run-info.json is left out; every other file must match byte for byte.
            outputs[run].erase("run-info.json");
        }
        const std::string log = outputs[0]["log.txt"];
        // These messages in the log would mean MONOD or DOMINANT failed to resolve, so the runs
        // would not exercise the plug-ins.
        EXPECT_EQ(log.find("No such increaser"), std::string::npos) << log;
        EXPECT_EQ(log.find("Can't find the synthesis strategy"), std::string::npos) << log;
        // Sizes are compared first, because operator[] below silently inserts an empty entry for a
        // missing name.
        ASSERT_EQ(outputs[0].size(), outputs[1].size()) << "model " << model;
        for (const auto& [name, text] : outputs[0])
            EXPECT_EQ(text, outputs[1][name]) << name << ", model " << model;
    }
}
