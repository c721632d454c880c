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

// What signing out did to the account file.
enum class SignOut {
    Done,  // the file is gone, or holds no sign-in any more
    Owed,  // the file keeps its sign-in (another program holds it); a note beside it has the next
           // start finish the sign-out before the account is read
    Kept,  // the file keeps its sign-in and no note could be left: the next start is signed in
};

}  // namespace orvel
