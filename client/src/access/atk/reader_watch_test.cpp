// The reader watch against a real session bus and the accessibility status service (run inside
// dbus-run-session, the settings in memory: see CMakeLists.txt). The status is switched as a
// screen reader switches it, with dbus-send.
#include "access/atk/reader_watch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "scoped_env.hpp"

namespace orvel::access {
namespace {

using namespace std::chrono_literals;
using orvel::testing::ScopedEnv;

class Told {
public:
    void tell() {
        std::lock_guard lock(mutex_);
        ++times_;
        changed_.notify_all();
    }
    bool wait(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [this] { return times_ > 0; });
    }
    int times() {
        std::lock_guard lock(mutex_);
        return times_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int times_ = 0;
};

void set_status(const char* property, bool on) {
    const std::string command =
        std::string("dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus "
                    "org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:") +
        property + " variant:boolean:" + (on ? "true" : "false") + " >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

TEST(ReaderWatch, TellsOnceAReaderTurnsTheStatusOnThenAtStartWhileItIsOn) {
    ASSERT_TRUE(std::getenv("DBUS_SESSION_BUS_ADDRESS")) << "run inside dbus-run-session";
    for (const char* property : {"IsEnabled", "ScreenReaderEnabled"}) {
        SCOPED_TRACE(property);
        set_status("IsEnabled", false);
        set_status("ScreenReaderEnabled", false);
        {
            // Off: not told, and a watch still waiting ends when it goes.
            Told told;
            ReaderWatch watch([&] { told.tell(); });
            EXPECT_FALSE(told.wait(1s));
        }
        Told told;
        ReaderWatch watch([&] { told.tell(); });
        std::this_thread::sleep_for(300ms);  // the watch has asked and waits for a change
        set_status(property, true);
        EXPECT_TRUE(told.wait(20s));
        // Later changes find the connection closed: told once.
        set_status(property, false);
        set_status(property, true);
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(told.times(), 1);

        Told at_start;
        ReaderWatch second([&] { at_start.tell(); });
        EXPECT_TRUE(at_start.wait(20s));
    }
    set_status("IsEnabled", false);
    set_status("ScreenReaderEnabled", false);
}

TEST(ReaderWatch, NoSessionBusNoWordAndAQuickEnd) {
    ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orvel-bus");
    Told told;
    {
        ReaderWatch watch([&] { told.tell(); });
    }
    EXPECT_EQ(told.times(), 0);
}

TEST(ReaderWatch, SessionBusAddresses) {
    struct Case {
        const char* address;  // nullptr: unset
        std::vector<std::string> sockets;
    };
    const Case cases[] = {
        {"unix:path=/run/user/1000/bus", {"/run/user/1000/bus"}},
        {"unix:abstract=/tmp/dbus-AbC,guid=0123", {std::string("\0/tmp/dbus-AbC", 14)}},
        {"unix:path=/tmp/a%20b%2cc", {"/tmp/a b,c"}},
        {"tcp:host=127.0.0.1,port=1;unix:path=/p;unix:abstract=q", {"/p", std::string("\0q", 2)}},
        {"unix:tmpdir=/tmp", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", c.address);
        EXPECT_EQ(session_bus_sockets(), c.sockets);
    }
}

}  // namespace
}  // namespace orvel::access
