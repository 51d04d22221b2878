// The environment a child program starts with: this program's own, changed
// by a list of NAME=value entries (set) and bare NAMEs (removed). Made before
// a fork, so the child only has to pass it to execve.
#pragma once

#include <string>
#include <unistd.h> // environ
#include <vector>

inline std::vector<std::string> ChangedEnvironment(const std::vector<std::string>& changes)
{
    const auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> out;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        const std::string entry = *e;
        bool changed = false;
        for (const std::string& c : changes)
            changed = changed || nameOf(c) == nameOf(entry);
        if (!changed)
            out.push_back(entry);
    }
    for (const std::string& c : changes)
        if (c.find('=') != std::string::npos)
            out.push_back(c);
    return out;
}

// argv/envp for exec: pointers into `words`, which must outlive them.
inline std::vector<char*> ExecPointers(std::vector<std::string>& words)
{
    std::vector<char*> p;
    for (std::string& w : words)
        p.push_back(w.data());
    p.push_back(nullptr);
    return p;
}
