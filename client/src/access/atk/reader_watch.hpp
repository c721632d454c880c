// Whether a screen reader is on, as the session's accessibility status says (org.a11y.Status on
// the session bus: IsEnabled, which a reader such as Orca turns on when it starts, or
// ScreenReaderEnabled). The accessibility bridge and the libraries under it cost the window a few
// megabytes and a thread; the program loads them only once this says so, at start or whenever a
// reader comes later. It speaks just enough D-Bus for that over the session bus's socket, on a
// thread of its own, and ends the connection once it has told.
#pragma once
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "files/file_handle.hpp"

namespace orvel::access {

class ReaderWatch {
public:
    // `reader_on` runs once, on the watch's thread, when the status first says a reader is on;
    // never after the destructor has returned. Without a session bus it never runs.
    explicit ReaderWatch(std::function<void()> reader_on);
    ~ReaderWatch();
    ReaderWatch(const ReaderWatch&) = delete;
    ReaderWatch& operator=(const ReaderWatch&) = delete;

private:
    void run();

    std::function<void()> reader_on_;
    // A pipe: the destructor writes to end the thread's wait.
    FileDescriptor wake_read_;
    FileDescriptor wake_write_;
    std::thread thread_;
};

// The session bus's socket addresses in the order to try them, from DBUS_SESSION_BUS_ADDRESS
// ("unix:path=..." or "unix:abstract=...", several separated by ';', values %-escaped), else
// $XDG_RUNTIME_DIR/bus. An abstract name starts with '\0'.
std::vector<std::string> session_bus_sockets();

}  // namespace orvel::access
