#include "system/thread_priority.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace orvel {
namespace {

int own_priority() {
#ifdef _WIN32
    return GetThreadPriority(GetCurrentThread());
#else
    return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
#endif
}

// The calling thread gives way; the rest of the process keeps its priority.
TEST(ThreadPriority, LowersOnlyTheCallingThread) {
    const int before = own_priority();
    int lowered = before;
    std::thread([&] {
        lower_thread_priority();
        lowered = own_priority();
    }).join();
#ifdef _WIN32
    EXPECT_EQ(lowered, THREAD_PRIORITY_BELOW_NORMAL);
#else
    EXPECT_EQ(lowered, std::min(before + 10, 19));
#endif
    EXPECT_EQ(own_priority(), before);
}

}  // namespace
}  // namespace orvel
