#pragma once

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

/// Library built by the project: an example plug-in (MICROEVO_PLUGIN_DIR) or
/// a loader test library (MICROEVO_TEST_PLUGIN_DIR), by target name.
inline std::filesystem::path examplePlugin(const std::string& target) {
    return std::filesystem::path(MICROEVO_PLUGIN_DIR) / (target + ".so");
}
inline std::filesystem::path testPlugin(const std::string& target) {
    return std::filesystem::path(MICROEVO_TEST_PLUGIN_DIR) / (target + ".so");
}

/// Copies a library into the plug-in folder of the working directory under
/// the given file name.
inline void install(const std::filesystem::path& library, const std::string& folder,
                    const std::string& fileName) {
    std::filesystem::create_directories(std::filesystem::path("plugin") / folder);
    std::filesystem::copy_file(library, std::filesystem::path("plugin") / folder / fileName);
}

/// The lines of a text, sorted (the loader follows the directory listing order).
inline std::vector<std::string> sortedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

}  // namespace testsupport
