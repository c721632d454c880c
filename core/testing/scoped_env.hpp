// Sets (or removes) one environment variable for the life of a scope, then puts the old value back.
// Only for tests that run no other thread reading the environment meanwhile.
#pragma once
#include <optional>
#include <string>

namespace orvel::testing {

class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace orvel::testing
