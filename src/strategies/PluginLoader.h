#pragma once

#include <functional>
#include <string>

/// Loads the strategy plug-ins of one folder below the working directory
/// ("plugin/trophic" or "plugin/synthesis"). Every library that exports its
/// factory and PluginName (and, if it states one, the program's interface
/// version) is offered to the registry; every refusal is reported on the
/// error stream and the scan goes on. Loaded libraries are never unloaded.
class PluginLoader {
public:
    /// What differs between the two kinds of plug-in.
    struct Kind {
        /// Sub-folder of "plugin".
        const char* folder;
        /// Name of the factory export.
        const char* factorySymbol;
        /// Line written when the factory export is missing.
        const char* missingFactoryText;
        /// Text written before the name when the registry already has it.
        const char* alreadyAddedText;
    };
    /// Enters a plug-in's name with its factory address; returns false when
    /// the registry already holds the name (it then stays unchanged).
    using Enter = std::function<bool(const std::string& name, void* factory)>;

    using NameFunction = std::string (*)();
    using AbiVersionFunction = int (*)();

    /// Scans the folder in directory-listing order; files whose extension is
    /// exactly ".dll" or ".so" are loaded, all others skipped silently. A
    /// missing folder, or a path that is not a folder, gives no plug-ins.
    static void scan(const Kind& kind, const Enter& enter);
};
