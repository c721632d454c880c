// The optional state file: accounts, sessions and orders kept across restarts.
#pragma once
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace orvel::demo {

struct StateLoad {
    std::optional<nlohmann::json> doc;  // none when the file is absent or unusable
    std::string error;                  // set when the file exists but cannot be used
    bool damaged = false;               // it was read, but is not a JSON object
};

StateLoad read_state_file(const std::string& path);

// Writes a temporary file beside the target and renames it over, so a crash never leaves a
// half-written state; the file is readable by its owner only (it holds password hashes).
bool write_state_file(const std::string& path, const nlohmann::json& doc);

}  // namespace orvel::demo
