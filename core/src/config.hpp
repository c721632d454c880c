#pragma once
#include <string_view>

namespace orvel {

// The operator's service address, used when the settings file names none. Set at build time.
inline constexpr std::string_view DEFAULT_SERVER = ORVEL_DEFAULT_SERVER;

}  // namespace orvel
