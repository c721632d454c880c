// Resident memory of a process as the kernel reports it (Linux), for the benchmarks' figures.
#pragma once
#include <sys/types.h>

#include <fstream>
#include <string>

namespace orvel::bench {

// The value of the line starting `field` (in KiB) in a /proc file, or -1 when it cannot be read.
inline long proc_kib(const std::string& file, const std::string& field) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(field.size()));
    return -1;
}

// VmRSS of `pid` (0: this process) in KiB, or -1 when it cannot be read.
inline long resident_kib(pid_t pid = 0) {
    return proc_kib(pid == 0 ? std::string("/proc/self/status") : "/proc/" + std::to_string(pid) + "/status", "VmRSS:");
}

// PSS of this process in KiB (its share of pages shared with others), or -1.
inline long proportional_kib() { return proc_kib("/proc/self/smaps_rollup", "Pss:"); }

}  // namespace orvel::bench
