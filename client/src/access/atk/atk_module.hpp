// The accessibility bridge is a module of its own beside the executable: it brings GLib, ATK and
// the AT-SPI libraries, which the window loads only once a screen reader is on (see ReaderWatch).
// The module reaches the window only through the hub, whose methods it carries its own copy of.
#pragma once
#include <memory>

#include "access/hub.hpp"

namespace orvel::access {

class Bridge {
public:
    virtual ~Bridge() = default;
};

inline constexpr const char* BRIDGE_MODULE = "orvel-atk.so";
inline constexpr const char* START_BRIDGE = "orvel_start_atk_bridge";
// The module's entry: a bridge serving the hub's trees, owned by the caller.
using StartBridge = Bridge* (*)(const std::shared_ptr<Hub>* hub);

}  // namespace orvel::access
