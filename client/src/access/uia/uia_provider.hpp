// The accessibility tree for UI Automation (Narrator, NVDA, JAWS): a provider for the window that
// answers WM_GETOBJECT, with a fragment per control. UI Automation calls the providers on threads
// of its own; they read only the hub's snapshots and ask the window thread for actions. Events
// are raised from a thread of the provider's own, so the window never waits for a reader.
#pragma once
#include <windows.h>

#include <memory>

#include "access/hub.hpp"

namespace orvel::access {

class UiaProvider {
public:
    // On the window thread: answers for `window` from now on.
    UiaProvider(std::shared_ptr<Hub> hub, HWND window);
    ~UiaProvider();
    UiaProvider(const UiaProvider&) = delete;
    UiaProvider& operator=(const UiaProvider&) = delete;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace orvel::access
