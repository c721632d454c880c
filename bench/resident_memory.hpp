// Resident memory of a process as the kernel reports it (Linux), for the benchmarks' figures.
#pragma once
#include <sys/types.h>

#include <fstream>
#include <string>

namespace orvel::bench {

// VmRSS of `pid` (0: this process) in KiB, or -1 when it cannot be read.
inline long resident_kib(pid_t pid = 0) {
    std::ifstream in(pid == 0 ? std::string("/proc/self/status") : "/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

}  // namespace orvel::bench
