// The accessibility tree on the session's accessibility bus (AT-SPI, what Orca and the other
// Linux readers listen to), through ATK and its bridge. The bridge has a GLib main loop on a thread
// of its own; it reads only the hub's snapshots and asks the window thread for actions.
#pragma once
#include <memory>
#include <thread>

#include "access/hub.hpp"

namespace orvel::access {

class AtkBridge {
public:
    explicit AtkBridge(std::shared_ptr<Hub> hub);
    ~AtkBridge();
    AtkBridge(const AtkBridge&) = delete;
    AtkBridge& operator=(const AtkBridge&) = delete;

    struct Loop;  // the GLib thread's state

private:
    std::shared_ptr<Hub> hub_;
    std::unique_ptr<Loop> loop_;
    std::thread thread_;
};

}  // namespace orvel::access
