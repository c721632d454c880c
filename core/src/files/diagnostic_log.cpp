/*
 * Appends time-stamped lines to one text file and moves that file aside before an entry would push
 * it past its limit. The entry is built before the lock is taken. The size check, the rename and
 * the append then share one mutex, so no other thread using the same DiagnosticLog can write or
 * rotate between them.
 */
#include "files/diagnostic_log.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <system_error>

namespace orvel {
namespace {

std::string utc_now() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The conversion to time_t keeps no milliseconds, so they come from the same reading of the
    // clock: 1700000000345 ms leaves 345, printed as ".345Z".
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm parts{};
#ifdef _WIN32
    gmtime_s(&parts, &seconds);
#else
    gmtime_r(&seconds, &parts);
#endif
    char text[40];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    std::string out(text, n);
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03dZ", static_cast<int>(millis));
    return out + fraction;
}

}  // namespace

std::filesystem::path rotated_log(const std::filesystem::path& file) {
    std::filesystem::path older = file;
    older += ".1";
    return older;
}

DiagnosticLog::DiagnosticLog(std::filesystem::path file, std::uintmax_t max_bytes)
    : file_(std::move(file)), max_bytes_(max_bytes) {}

void DiagnosticLog::write(std::string_view line) {
    std::string entry = utc_now();
    entry += ' ';
    for (char c : line) entry += (c == '\n' || c == '\r') ? ' ' : c;
    entry += '\n';

    std::lock_guard lock(mutex_);
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(file_, ec);
    // A missing file sets ec, so the first write skips rotation. With a limit of 4096, 4055 + 41
    // bytes still fits; 4056 + 41 rotates.
    if (!ec && size + entry.size() > max_bytes_) {
        // One older generation is kept; renaming over it replaces it whole.
        std::filesystem::rename(file_, rotated_log(file_), ec);
        if (ec) std::filesystem::remove(file_, ec);
    }
    std::ofstream out(file_, std::ios::binary | std::ios::app);
    if (out) out.write(entry.data(), static_cast<std::streamsize>(entry.size()));
}

}  // namespace orvel
