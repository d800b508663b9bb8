#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

/// Keywords of one script context with their synonyms and handlers. A key is
/// compared with the entries in table order; the first exact match wins and a
/// key that matches nothing is ignored.
template <typename... Args>
class KeywordTable {
public:
    using Handler = std::function<void(Args...)>;

    KeywordTable& add(std::initializer_list<const char*> names, Handler handler) {
        entries.push_back({std::vector<std::string>(names.begin(), names.end()), std::move(handler)});
        return *this;
    }

    /// Runs the handler of the first entry naming `key`; false when none does.
    bool dispatch(const std::string& key, Args... args) const {
        for (const Entry& entry : entries)
            for (const std::string& name : entry.names)
                if (name == key) {
                    entry.handler(args...);
                    return true;
                }
        return false;
    }

private:
    struct Entry {
        std::vector<std::string> names;
        Handler handler;
    };
    std::vector<Entry> entries;
};
