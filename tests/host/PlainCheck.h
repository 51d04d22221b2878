// A few checks for the tests that must also build and run where there is no
// Qt (the Windows builds, under wine): each failure names its case and line,
// and the program's status says whether any check failed.
#pragma once

#include <cstdio>
#include <string>

namespace plain {

inline int& Failures()
{
    static int count = 0;
    return count;
}

// The case being run, named in every failure.
inline std::string& Case()
{
    static std::string name;
    return name;
}

inline bool Check(bool ok, const char* what, const char* file, int line)
{
    if (!ok) {
        ++Failures();
        std::fprintf(stderr, "FAIL %s: %s (%s:%d)\n", Case().c_str(), what, file, line);
    }
    return ok;
}

// A text that must hold `part`; a failure shows the whole text.
inline bool CheckHolds(const std::string& text, const std::string& part, const char* file, int line)
{
    const bool ok = text.find(part) != std::string::npos;
    if (!ok)
        Check(false, ("\"" + text + "\" holds \"" + part + "\"").c_str(), file, line);
    return ok;
}

inline int Finish()
{
    std::printf("%s: %d failed\n", Failures() == 0 ? "PASS" : "FAIL", Failures());
    return Failures() == 0 ? 0 : 1;
}

} // namespace plain

#define PLAIN_CHECK(cond) plain::Check(static_cast<bool>(cond), #cond, __FILE__, __LINE__)
#define PLAIN_CHECK_HOLDS(text, part) plain::CheckHolds((text), (part), __FILE__, __LINE__)
