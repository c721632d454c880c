// Accounts and sign-in sessions of the demo service. Not locked: the service guards it.
#pragma once
#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace orvel::demo {

inline constexpr int kPasswordIterations = 120000;
// A sign-in lasts this long from the moment it was made; an account keeps at most this many,
// so tokens neither live forever nor pile up in the state file.
inline constexpr std::int64_t kSessionLifetimeMs = 30LL * 24 * 60 * 60 * 1000;
inline constexpr std::size_t kMaxSessionsPerAccount = 10;

struct PasswordHash {
    std::string salt;  // hex
    std::string hash;  // hex, PBKDF2-HMAC-SHA256
    int iterations = kPasswordIterations;
};

// A fresh random salt each time. Slow on purpose: call it outside the service lock.
PasswordHash hash_password(std::string_view password);
bool verify_password(const PasswordHash& stored, std::string_view password);
// Hex of `bytes` random bytes from the OpenSSL generator.
std::string random_hex(int bytes);

// Lower-cases ASCII so that sign-in does not depend on how the address was typed.
std::string normalize_email(std::string_view email);
bool plausible_email(std::string_view email);
// Length in characters (UTF-8 code points), not bytes.
std::size_t password_length(std::string_view password);

class Accounts {
public:
    bool exists(const std::string& email) const { return users_.count(email) != 0; }
    // False when the address is taken.
    bool add(const std::string& email, PasswordHash hash);
    std::optional<PasswordHash> hash_of(const std::string& email) const;
    void set_hash(const std::string& email, PasswordHash hash);

    // Drops the account's oldest sessions beyond the cap, and every expired one.
    std::string open_session(const std::string& email, std::int64_t now_ms);
    // Nothing for an unknown or expired token.
    std::optional<std::string> email_for(const std::string& token, std::int64_t now_ms) const;
    void drop_expired(std::int64_t now_ms);
    // After a password change only the session that made it survives.
    void end_sessions_except(const std::string& email, const std::string& keep_token);

    nlohmann::json to_json() const;
    // Skips malformed entries instead of failing: a hand-edited file keeps what still makes sense.
    // A session stored without its start time counts as expired.
    static Accounts from_json(const nlohmann::json& doc);

private:
    std::map<std::string, PasswordHash> users_;
    struct Session {
        std::string email;
        std::int64_t created_ms = 0;
    };
    std::map<std::string, Session> sessions_;  // by token
};

}  // namespace orvel::demo
