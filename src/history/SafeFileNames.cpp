/*
 * Turns script names into file-name parts: unsafe characters and runs of dots become underscores.
 * Names claimed in a scope are compared case-folded and made distinct with a numeric suffix. Each
 * change is reported once on the error stream. sanitize is pure, clean adds the report, claim
 * builds on clean, and distinct runs claim over a list in a fresh scope.
 */
#include "history/SafeFileNames.h"

#include <cctype>
#include <iostream>

namespace {

bool unsafeCharacter(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    // Control bytes and DEL count as unsafe, whatever the locale.
    if (u < 0x20 || u == 0x7f) return true;
    switch (c) {
    case '/': case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
        return true;
    default:
        return false;
    }
}

std::string foldCase(const std::string& name) {
    std::string folded = name;
    for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return folded;
}

}  // namespace

std::string SafeFileNames::sanitize(std::string_view name) {
    if (name.empty()) return "_";
    std::string safe(name);
    for (std::size_t at = 0; at < safe.size(); ++at) {
        if (unsafeCharacter(safe[at])) safe[at] = '_';
    }
    // A leading dot would hide the file or, doubled, name a parent folder.
    for (std::size_t at = 0; at < safe.size(); ++at) {
        // Neighbours are read from the original name, which has the same length: "a..b" becomes
        // "a__b", ".x" becomes "_x", and "a.b" stays as it is.
        bool dotRun = safe[at] == '.' &&
                      (at == 0 || (at + 1 < name.size() && name[at + 1] == '.') ||
                       name[at - 1] == '.');
        if (dotRun) safe[at] = '_';
    }
    return safe;
}

std::string SafeFileNames::clean(const std::string& name) {
    std::string safe = sanitize(name);
    if (safe != name) {
        reportOnce("Warning! The name \"" + name +
                   "\" holds characters that are unsafe in a file name; its files use \"" + safe +
                   "\"");
    }
    return safe;
}

std::string SafeFileNames::claim(Scope& scope, const std::string& name) {
    std::string safe = clean(name);
    std::string chosen = safe;
    // The suffix goes on the safe form, not on the last try: "Pop" then "pop" gives "pop_2", and a
    // third "POP" tries "POP_2" (taken, once folded) and then "POP_3".
    for (int suffix = 2; scope.count(foldCase(chosen)) != 0; ++suffix)
        chosen = safe + "_" + std::to_string(suffix);
    if (chosen != safe) {
        reportOnce("Warning! Two series would share the file name \"" + safe +
                   "\"; the later one is written to \"" + chosen + "\"");
    }
    scope.insert(foldCase(chosen));
    return chosen;
}

std::vector<std::string> SafeFileNames::distinct(const std::vector<std::string>& list) {
    Scope scope;
    std::vector<std::string> result;
    result.reserve(list.size());
    for (const std::string& name : list) result.push_back(claim(scope, name));
    return result;
}

void SafeFileNames::reportOnce(const std::string& message) {
    // The set lives as long as the object, so a message repeated by later calls prints only once.
    if (reported.insert(message).second) std::cerr << message << std::endl;
}
