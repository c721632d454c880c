// A small text log beside the settings file that says why requests failed, so a support question
// ("连不上服务器" on a working network) can be answered. Lines carry no secret: callers write the
// method, the path without its query and the transport's own reason, never a token, a password,
// a body or a header value.
#pragma once
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string_view>

namespace orvel {

inline constexpr std::string_view LOG_FILE_NAME = "orvel-client.log";

class DiagnosticLog {
public:
    // Each of the file and its one older generation (`<file>.1`) stays under max_bytes, so the log
    // never takes more than twice that on disk.
    static constexpr std::uintmax_t DEFAULT_MAX_BYTES = 512 * 1024;

    explicit DiagnosticLog(std::filesystem::path file, std::uintmax_t max_bytes = DEFAULT_MAX_BYTES);

    // Appends "<UTC time> <line>" as one line (line breaks inside become spaces). Safe from any
    // thread; a log that cannot be written is skipped silently, like every other local file.
    void write(std::string_view line);

    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path file_;
    std::uintmax_t max_bytes_;
    std::mutex mutex_;
};

// The older generation of a log file, kept after a rotation.
std::filesystem::path rotated_log(const std::filesystem::path& file);

}  // namespace orvel
