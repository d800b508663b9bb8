#include "history/OutputFiles.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

bool OutputFiles::write(const std::string& path, std::string_view text, bool append) {
    if (append && text.empty()) return true;
    std::FILE* file = std::fopen(path.c_str(), append ? "ab" : "wb");
    if (file == nullptr) {
        recordFailure(path);
        return false;
    }
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    written = (std::fclose(file) == 0) && written;
    if (!written) {
        recordFailure(path);
    } else {
        bytes += text.size();
        ++fileCount;
    }
    return written;
}

bool OutputFiles::read(const std::string& path, std::string& text) {
    text.clear();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    char buffer[65536];
    std::size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, count);
    bool ok = std::ferror(file) == 0;
    std::fclose(file);
    return ok;
}

bool OutputFiles::createFolder(const std::string& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error || !std::filesystem::is_directory(path, error)) {
        recordFailure(path);
        return false;
    }
    return true;
}

bool OutputFiles::removeFolder(const std::string& path) {
    std::error_code error;
    std::filesystem::remove_all(path, error);
    if (error) {
        recordFailure(path);
        return false;
    }
    return true;
}

void OutputFiles::recordFailure(const std::string& path) {
    if (failures == 0) first = path;
    ++failures;
}
