// The check-and-print reporting the Windows test programs share: one line per check, and a count
// of the failed ones for the exit status.
#pragma once
#include <windows.h>

#include <cstdio>
#include <string>

namespace orvel::wintest {

inline int failures = 0;

inline void check(bool ok, const std::string& what) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
    std::fflush(stdout);
    if (!ok) ++failures;
}

inline std::string hex(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(hr));
    return text;
}

}  // namespace orvel::wintest
