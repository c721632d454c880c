// The account and settings file readers over any file content, and the writers' round trip.
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "files/local_files.hpp"

namespace {

void require(bool holds) {
    if (!holds) __builtin_trap();
}

bool valid_utf8(const std::string& text) {
    try {
        (void)nlohmann::json(text).dump();
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    // Whatever the readers accept is written back in a form they read back the same.
    if (const auto account = orvel::parse_account(text)) {
        require(orvel::parse_account(orvel::account_text(*account)) == account);
    }
    if (const auto server = orvel::parse_server(text)) {
        require(!server->empty());
        require(orvel::parse_server(orvel::settings_text(*server)) == server);
    }

    // Any valid UTF-8 value survives being saved and loaded, control characters and quotes included.
    if (valid_utf8(text)) {
        const orvel::Account account{text, text + "\x01\"\\", size};
        require(orvel::parse_account(orvel::account_text(account)) == account);
        if (!text.empty()) require(orvel::parse_server(orvel::settings_text(text)) == text);
    }
    return 0;
}
