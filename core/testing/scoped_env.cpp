/*
 * Saves the variable's old value on construction and puts it back on destruction, both through one
 * helper where no value means removal.
 */
#include "scoped_env.hpp"

#include <cstdlib>

namespace orvel::testing {
namespace {

void put(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
    _putenv_s(name.c_str(), value ? value->c_str() : "");
#else
    if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name.c_str());
#endif
}

}  // namespace

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    // Copied before put(), which may invalidate the pointer getenv returned.
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    put(name_, value);
}

ScopedEnv::~ScopedEnv() { put(name_, old_); }

}  // namespace orvel::testing
