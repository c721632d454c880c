/*
 * Exercises password hashing, address checks, character counting, and the account and session
 * store including its JSON form. Session tests pass a fixed time instead of reading a clock, so
 * their results do not depend on when they run. The hashing tests run the real derivation at its
 * default cost.
 */
#include "accounts.hpp"

#include <gtest/gtest.h>

namespace orvel::demo {
namespace {

// Equal to the createdMs values in the stored JSON below, so those sessions have age zero when
// looked up.
constexpr std::int64_t kNow = 1'700'000'000'000;

// Hashing one password twice must give different salts and hashes, yet both records must verify.
// The lengths are in hex digits, two per byte.
TEST(DemoPasswords, HashIsSaltedAndVerifiesOnlyTheSamePassword) {
    PasswordHash a = hash_password("secret1");
    PasswordHash b = hash_password("secret1");
    EXPECT_GE(a.iterations, 100000);
    EXPECT_EQ(a.salt.size(), 32u);  // 16 bytes
    EXPECT_EQ(a.hash.size(), 64u);  // SHA-256
    EXPECT_NE(a.salt, b.salt);
    EXPECT_NE(a.hash, b.hash);
    EXPECT_TRUE(verify_password(a, "secret1"));
    EXPECT_TRUE(verify_password(b, "secret1"));
    EXPECT_FALSE(verify_password(a, "secret2"));
    EXPECT_FALSE(verify_password(a, ""));

    PasswordHash damaged = a;
    // Leaves 63 digits, an odd length that cannot be decoded, so verification must return false
    // rather than compare a short hash.
    damaged.hash.pop_back();
    EXPECT_FALSE(verify_password(damaged, "secret1"));
    damaged = a;
    damaged.salt = "zz";
    EXPECT_FALSE(verify_password(damaged, "secret1"));
}

// Each of these Chinese characters takes three bytes in UTF-8, so the six-character string is 18
// bytes long and the mixed one is 7.
TEST(DemoPasswords, LengthCountsCharactersNotBytes) {
    EXPECT_EQ(password_length(""), 0u);
    EXPECT_EQ(password_length("abcdef"), 6u);
    EXPECT_EQ(password_length("密码密码密码"), 6u);
    EXPECT_EQ(password_length("密码1"), 3u);
}

// Most refused addresses break one rule each: no @, nothing before it, two of them, whitespace, or
// a domain with no dot or with one at an end. "a@" already fails the minimum length of three.
TEST(DemoEmails, PlausibleAddresses) {
    struct Case {
        const char* email;
        bool ok;
    };
    const Case cases[] = {
        {"a@example.com", true},  {"first.last+tag@mail.example.org", true},
        {"", false},              {"example.com", false},
        {"@example.com", false},  {"a@", false},
        {"a@b@example.com", false}, {"a@localhost", false},
        {"a b@example.com", false}, {"a@example.com ", false},
        {"a@.example.com", false},  {"a@example.", false},
        {"a@exa\tmple.com", false},
    };
    for (const auto& c : cases) EXPECT_EQ(plausible_email(c.email), c.ok) << c.email;
    EXPECT_EQ(normalize_email("Ann.Lee@Example.COM"), "ann.lee@example.com");
}

// The refused second add must leave the first hash in place, which the check of "secret1" after
// the reload confirms. Both sessions are opened at the same instant, so only their random tokens
// tell them apart.
TEST(DemoAccounts, SessionsAndRoundTripThroughJson) {
    Accounts accounts;
    ASSERT_TRUE(accounts.add("a@example.com", hash_password("secret1")));
    EXPECT_FALSE(accounts.add("a@example.com", hash_password("other12")));
    std::string t1 = accounts.open_session("a@example.com", kNow);
    std::string t2 = accounts.open_session("a@example.com", kNow);
    EXPECT_EQ(t1.size(), 64u);
    EXPECT_NE(t1, t2);
    EXPECT_EQ(accounts.email_for(t1, kNow), "a@example.com");
    EXPECT_FALSE(accounts.email_for("", kNow).has_value());

    // Everything after this works on the reloaded copy, so it also shows that accounts, hashes and
    // session start times survive the trip.
    Accounts restored = Accounts::from_json(accounts.to_json());
    EXPECT_EQ(restored.email_for(t2, kNow), "a@example.com");
    ASSERT_TRUE(restored.hash_of("a@example.com").has_value());
    EXPECT_TRUE(verify_password(*restored.hash_of("a@example.com"), "secret1"));

    restored.end_sessions_except("a@example.com", t2);
    EXPECT_FALSE(restored.email_for(t1, kNow).has_value());
    EXPECT_TRUE(restored.email_for(t2, kNow).has_value());
}

// One good user and one good session sit among broken ones, and must load despite them. The bad
// users have a numeric address, a text or negative iteration count, or are not objects. The bad
// sessions name an unknown account, lack a usable start time, or have a numeric token.
TEST(DemoAccounts, MalformedStoredEntriesAreSkipped) {
    auto doc = nlohmann::json::parse(R"({
        "users": [
            {"email": "ok@example.com", "salt": "00", "hash": "11", "iterations": 1000},
            {"email": 5, "salt": "00", "hash": "11", "iterations": 1000},
            {"email": "x@example.com", "salt": "00", "hash": "11", "iterations": "many"},
            {"email": "y@example.com", "salt": "00", "hash": "11", "iterations": -1},
            "nonsense"
        ],
        "sessions": [
            {"token": "t1", "email": "ok@example.com", "createdMs": 1700000000000},
            {"token": "t2", "email": "ghost@example.com", "createdMs": 1700000000000},
            {"token": "t3", "email": "ok@example.com"},
            {"token": "t4", "email": "ok@example.com", "createdMs": "yesterday"},
            {"token": 7, "email": "ok@example.com"}
        ]
    })");
    Accounts accounts = Accounts::from_json(doc);
    EXPECT_TRUE(accounts.exists("ok@example.com"));
    EXPECT_FALSE(accounts.exists("x@example.com"));
    EXPECT_FALSE(accounts.exists("y@example.com"));
    EXPECT_EQ(accounts.email_for("t1", kNow), "ok@example.com");
    EXPECT_FALSE(accounts.email_for("t2", kNow).has_value());
    EXPECT_FALSE(accounts.email_for("t3", kNow).has_value());  // from before sessions had a start time
    EXPECT_FALSE(accounts.email_for("t4", kNow).has_value());
    // Three of these documents are not objects at all, and in the other "users" is an object
    // instead of an array. Each must load as an empty store without throwing.
    for (const char* text : {"null", "[]", "{\"users\": {}}", "7"}) {
        EXPECT_FALSE(Accounts::from_json(nlohmann::json::parse(text)).exists("ok@example.com")) << text;
    }
}

}  // namespace
}  // namespace orvel::demo
