// The elements UI Automation is handed for one window: one per control, found again by its key in
// whatever tree is current, answering "not available" once the window is going.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "access/hub.hpp"
#include "access/uia/uia_api.hpp"

namespace orvel::access {

// What every element of the window shares; lives while a reader still holds one of them, which
// can be long after the window is gone.
struct UiaWindow {
    UiaApi api;
    std::shared_ptr<Hub> hub;
    HWND window = nullptr;

    bool alive() const { return alive_.load(); }
    // From now on every element answers UIA_E_ELEMENTNOTAVAILABLE and queues nothing.
    void end();
    // Queues `action` for the window thread unless the window is going. False when it was not queued.
    bool post(Action action);

private:
    std::atomic<bool> alive_{true};
    std::mutex posting_;  // an action checked as alive is queued before end() returns
};

// UTF-8 as UI Automation takes text.
std::wstring wide(const std::string& s);

// A new element (one reference, the caller's) for the control `key`; `root` for the window's own.
IRawElementProviderSimple* make_uia_element(std::shared_ptr<UiaWindow> window, std::uint32_t key, bool root);

}  // namespace orvel::access
