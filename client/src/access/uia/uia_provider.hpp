// The accessibility tree for UI Automation (Narrator, NVDA, JAWS): a provider for the window that
// answers WM_GETOBJECT, with an element per control. UI Automation calls the elements on threads
// of its own; they read only the hub's snapshots and ask the window thread for actions. Events
// are raised from a thread of the provider's own, so the window never waits for a reader.
#pragma once
#include <windows.h>

#include <memory>

#include "access/hub.hpp"
#include "access/uia/uia_api.hpp"

namespace orvel::access {

class UiaProvider {
public:
    // On the window thread: answers for `window` from now on, until destroyed, which must happen
    // on the same thread and while the window still exists.
    UiaProvider(std::shared_ptr<Hub> hub, HWND window, UiaApi api = load_uia_api());
    ~UiaProvider();
    UiaProvider(const UiaProvider&) = delete;
    UiaProvider& operator=(const UiaProvider&) = delete;

    // The window's element, a new reference: what WM_GETOBJECT hands to UI Automation.
    IRawElementProviderSimple* root() const;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace orvel::access
