/*
 * Turns passwords into salted PBKDF2 hashes, checks them again, and keeps accounts and sign-in
 * sessions in two maps that can be saved to JSON and read back. Salts, hashes and tokens are hex
 * text in memory and in the JSON, and are decoded to bytes only for the derivation and the
 * comparison. Sessions refer to their account by e-mail address, which is why loading reads the
 * users first. The session code never reads a clock: callers pass the current time in
 * milliseconds, and a session's age is measured from its creation.
 */
#include "accounts.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace orvel::demo {

namespace {

using nlohmann::json;

constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;

std::string to_hex(const unsigned char* data, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(kDigits[data[i] >> 4]);
        out.push_back(kDigits[data[i] & 0xF]);
    }
    return out;
}

// Accepts both letter cases, and gives nothing for an odd length or a non-hex character. Each pair
// becomes one byte: "1f" is 1 * 16 + 15 = 31. Empty input yields an empty vector, not a failure.
std::optional<std::vector<unsigned char>> from_hex(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::vector<unsigned char> out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int hi = digit(hex[i]);
        int lo = digit(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<unsigned char>(hi * 16 + lo));
    }
    return out;
}

// Takes the salt as raw bytes, not as its hex text. The same password, salt and iteration count
// must go in again to get the same 32 bytes, so all but the password are stored with the hash.
std::optional<std::vector<unsigned char>> derive(std::string_view password, const std::vector<unsigned char>& salt,
                                                 int iterations) {
    std::vector<unsigned char> key(kHashBytes);
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(), static_cast<int>(salt.size()),
                          iterations, EVP_sha256(), kHashBytes, key.data()) != 1) {
        return std::nullopt;
    }
    return key;
}

}  // namespace

// The text is twice as long as the byte count: 16 bytes give 32 characters. The count must not be
// negative, since it also sizes the buffer.
std::string random_hex(int bytes) {
    std::vector<unsigned char> buf(static_cast<std::size_t>(bytes));
    // Without randomness no salt or token is safe to hand out; the service cannot go on.
    if (RAND_bytes(buf.data(), bytes) != 1) {
        std::fputs("orvel-demo-service: the random generator failed\n", stderr);
        std::abort();
    }
    return to_hex(buf.data(), buf.size());
}

// The salt is decoded from the very text that gets stored, so verification later starts from
// identical bytes. Decoding cannot fail here because random_hex emits only whole pairs of hex
// digits.
PasswordHash hash_password(std::string_view password) {
    PasswordHash out;
    out.salt = random_hex(kSaltBytes);
    auto salt = from_hex(out.salt);
    auto key = derive(password, *salt, out.iterations);
    if (!key) {
        std::fputs("orvel-demo-service: PBKDF2 failed\n", stderr);
        std::abort();
    }
    out.hash = to_hex(key->data(), key->size());
    return out;
}

// Uses the iteration count stored with the hash, so changing the default leaves existing passwords
// verifiable. Damaged records count as a mismatch. The size check must come before the comparison,
// which reads exactly 32 bytes from both sides and takes the same time wherever they differ.
bool verify_password(const PasswordHash& stored, std::string_view password) {
    auto salt = from_hex(stored.salt);
    auto expected = from_hex(stored.hash);
    if (!salt || !expected || expected->size() != kHashBytes || stored.iterations < 1) return false;
    auto key = derive(password, *salt, stored.iterations);
    return key && CRYPTO_memcmp(key->data(), expected->data(), kHashBytes) == 0;
}

// Only A to Z change, whatever the locale, so the bytes of UTF-8 characters pass through intact.
std::string normalize_email(std::string_view email) {
    std::string out(email);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool plausible_email(std::string_view email) {
    if (email.size() < 3 || email.size() > 254) return false;
    for (char c : email) {
        auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F) return false;
    }
    auto at = email.find('@');
    if (at == std::string_view::npos || at == 0 || email.find('@', at + 1) != std::string_view::npos) return false;
    std::string_view domain = email.substr(at + 1);
    return domain.size() >= 3 && domain.find('.') != std::string_view::npos && domain.front() != '.' &&
           domain.back() != '.';
}

// UTF-8 continuation bytes have the form 10xxxxxx and are not counted. A three-byte character such
// as E5 AF 86 therefore adds one, for its lead byte.
std::size_t password_length(std::string_view password) {
    std::size_t n = 0;
    for (char c : password) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// An existing account keeps its old hash. The address is the key exactly as given, so callers must
// use one spelling throughout, as normalize_email produces.
bool Accounts::add(const std::string& email, PasswordHash hash) {
    return users_.emplace(email, std::move(hash)).second;
}

std::optional<PasswordHash> Accounts::hash_of(const std::string& email) const {
    auto it = users_.find(email);
    if (it == users_.end()) return std::nullopt;
    return it->second;
}

// Unlike add, this replaces the hash of an existing account, and creates the account if the
// address is new.
void Accounts::set_hash(const std::string& email, PasswordHash hash) { users_[email] = std::move(hash); }

std::string Accounts::open_session(const std::string& email, std::int64_t now_ms) {
    drop_expired(now_ms);
    std::vector<std::map<std::string, Session>::iterator> own;
    for (auto it = sessions_.begin(); it != sessions_.end(); ++it)
        if (it->second.email == email) own.push_back(it);
    if (own.size() >= kMaxSessionsPerAccount) {
        std::sort(own.begin(), own.end(), [](auto a, auto b) { return a->second.created_ms < b->second.created_ms; });
        // Leaves room for the session about to be made: with 10 sessions one is erased, with 12
        // three are, and 9 remain either way. Erasing from a std::map invalidates only the erased
        // iterator, so the others in the list stay usable.
        for (std::size_t i = 0; i + kMaxSessionsPerAccount <= own.size(); ++i) sessions_.erase(own[i]);
    }
    std::string token = random_hex(32);
    sessions_[token] = {email, now_ms};
    return token;
}

// A session is already expired when its age equals the lifetime. Being const, this only hides
// expired entries; drop_expired removes them.
std::optional<std::string> Accounts::email_for(const std::string& token, std::int64_t now_ms) const {
    auto it = sessions_.find(token);
    if (it == sessions_.end() || now_ms - it->second.created_ms >= kSessionLifetimeMs) return std::nullopt;
    return it->second.email;
}

void Accounts::drop_expired(std::int64_t now_ms) {
    std::erase_if(sessions_, [&](const auto& s) { return now_ms - s.second.created_ms >= kSessionLifetimeMs; });
}

// If keep_token matches no session of this account, all of the account's sessions end. Other
// accounts are untouched.
void Accounts::end_sessions_except(const std::string& email, const std::string& keep_token) {
    std::erase_if(sessions_, [&](const auto& s) { return s.second.email == email && s.first != keep_token; });
}

// The key names here must match those from_json looks up, or saved entries are skipped on loading.
json Accounts::to_json() const {
    json users = json::array();
    for (const auto& [email, h] : users_) {
        users.push_back({{"email", email}, {"salt", h.salt}, {"hash", h.hash}, {"iterations", h.iterations}});
    }
    json sessions = json::array();
    for (const auto& [token, s] : sessions_) {
        sessions.push_back({{"token", token}, {"email", s.email}, {"createdMs", s.created_ms}});
    }
    return {{"users", users}, {"sessions", sessions}};
}

Accounts Accounts::from_json(const json& doc) {
    Accounts out;
    if (!doc.is_object()) return out;
    // Returns a pointer into the document rather than a copy, or null when the key is absent or
    // not a string.
    auto text = [](const json& obj, const char* key) -> const std::string* {
        auto it = obj.find(key);
        return it != obj.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
    };
    if (auto users = doc.find("users"); users != doc.end() && users->is_array()) {
        for (const json& u : *users) {
            if (!u.is_object()) continue;
            const std::string* email = text(u, "email");
            const std::string* salt = text(u, "salt");
            const std::string* hash = text(u, "hash");
            auto iterations = u.find("iterations");
            if (!email || !salt || !hash || iterations == u.end() || !iterations->is_number_integer()) continue;
            auto n = iterations->get<std::int64_t>();
            // Checked while still 64 bits wide, so the cast to int below cannot overflow. The
            // upper bound also limits how long one password check can take.
            if (n < 1 || n > 10'000'000) continue;
            out.users_[*email] = {*salt, *hash, static_cast<int>(n)};
        }
    }
    if (auto sessions = doc.find("sessions"); sessions != doc.end() && sessions->is_array()) {
        for (const json& s : *sessions) {
            if (!s.is_object()) continue;
            const std::string* token = text(s, "token");
            const std::string* email = text(s, "email");
            auto created = s.find("createdMs");
            // Users are loaded by now, so a session whose account is absent or was skipped above
            // is dropped too.
            if (!token || !email || token->empty() || !out.users_.count(*email)) continue;
            if (created == s.end() || !created->is_number_integer()) continue;
            out.sessions_[*token] = {*email, created->get<std::int64_t>()};
        }
    }
    return out;
}

}  // namespace orvel::demo
