/*
 * Loads strategy plug-ins from one sub-folder of "plugin" below the working directory and hands
 * each accepted library's name and factory address to a caller-supplied callback. `scan` lists the
 * folder, keeps files with a library extension, and passes each to `loadLibrary`. `loadLibrary`
 * opens the file, checks the optional interface version, then looks up the factory export and
 * PluginName, and stops at the first check that fails. Every refusal goes to the error stream and
 * the scan moves on to the next file.
 */
#include "strategies/PluginLoader.h"

#include <dlfcn.h>

#include <boost/filesystem.hpp>
#include <iostream>

#include "microevo/Version.h"

namespace fs = boost::filesystem;

namespace {

// The comparison is exact and case-sensitive, so "lib.SO" is skipped, and so is "lib.so.1", whose
// extension() is ".1".
bool hasLibraryExtension(const fs::path& file) {
    const std::string extension = file.extension().string();
    return extension == ".dll" || extension == ".so";
}

// Writes only the heading line; each caller follows it with its own reason.
void reportLibrary(const fs::path& file) {
    std::cerr << "Dynamic library (" << file.string() << ")\n";
}

void loadLibrary(const PluginLoader::Kind& kind, const fs::path& file,
                 const PluginLoader::Enter& enter) {
    std::cout << "Processing file:\t" << file << "\n";
    // Load by absolute path: the loader identifies libraries by the name
    // given, and the same relative name may mean another file after the
    // working directory changed.
    boost::system::error_code ec;
    // The error-code overload does not throw: if the working directory cannot be read, `ec` is set
    // and the path is used as it was given.
    const fs::path workDir = fs::current_path(ec);
    const fs::path target = ec ? file : workDir / file;
    // RTLD_NOW resolves every symbol now, so a missing dependency fails here and not at the first
    // call. RTLD_LOCAL keeps this plug-in's exports, which share names with other plug-ins', out
    // of the global scope; dlsym on this handle still finds them.
    void* library = dlopen(target.string().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::cerr << "Can't load library: " << file.string() << "\n";
        return;
    }
    // A library built with the kit states its interface version; one built
    // against other headers would call into objects of another layout.
    if (void* abi = dlsym(library, "PluginAbiVersion")) {
        // A library without the PluginAbiVersion export skips this check and is accepted.
        const int version = reinterpret_cast<PluginLoader::AbiVersionFunction>(abi)();
        if (version != MICROEVO_PLUGIN_ABI_VERSION) {
            reportLibrary(file);
            std::cerr << "was built for plug-in interface version " << version << ", but microevo "
                      << MICROEVO_VERSION << " uses version " << MICROEVO_PLUGIN_ABI_VERSION
                      << "\n";
            return;
        }
    }
    // The symbol name comes from the Kind. The address is passed on untyped, and the registry's
    // callback casts it to its own factory type.
    void* factory = dlsym(library, kind.factorySymbol);
    if (factory == nullptr) {
        reportLibrary(file);
        std::cerr << kind.missingFactoryText << std::endl;
        return;
    }
    void* nameFunction = dlsym(library, "PluginName");
    if (nameFunction == nullptr) {
        reportLibrary(file);
        std::cerr << "doesn't contain PluginName method (PluginName)" << std::endl;
        return;
    }
    const std::string name = reinterpret_cast<PluginLoader::NameFunction>(nameFunction)();
    // The callback returns false for a name it already holds, and that earlier entry stays. An
    // earlier entry can be a built-in or a file found earlier in listing order.
    if (!enter(name, factory)) {
        std::cerr << kind.alreadyAddedText << "\t" << name << "\n";
    }
}

}  // namespace

void PluginLoader::scan(const Kind& kind, const Enter& enter) {
    // The path is relative, so it resolves against the working directory at the time of the scan.
    const fs::path folder = fs::path("plugin") / kind.folder;
    boost::system::error_code ec;
    // A missing path, or one whose status cannot be read, gives false here without throwing.
    if (!fs::is_directory(folder, ec)) return;
    // The error-code form of iteration never throws. Any listing error ends the loop quietly, and
    // plug-ins already entered stay entered.
    for (fs::directory_iterator entry(folder, ec), end; !ec && entry != end; entry.increment(ec)) {
        if (hasLibraryExtension(entry->path())) loadLibrary(kind, entry->path(), enter);
    }
}
