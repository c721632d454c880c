#pragma once
#include <cstdint>
#include <string>

namespace orvel {

// The signed-in account, as held in memory and in the account file.
struct Account {
    std::string email;
    std::string token;
    std::uint64_t ts = 0;  // sign-in time, milliseconds since 1970 (system clock)

    bool operator==(const Account&) const = default;
};

}  // namespace orvel
