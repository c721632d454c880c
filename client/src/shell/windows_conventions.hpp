#pragma once
#include <string>

struct GLFWwindow;

namespace orvel {

// One running copy per user session on Windows: the first process holds a named mutex, in the
// session's namespace and named for the user, for as long as it lives. Elsewhere every process
// counts as the first.
class SingleInstance {
public:
    SingleInstance();
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // False when another copy already runs in this session.
    bool first() const { return first_; }

private:
    void* mutex_ = nullptr;  // the mutex handle (Windows), closed with the object
    bool first_ = true;
};

#ifdef _WIN32
// The mutex's name, `Local\Orvel.Client.Running.` and the user's SID; empty when the SID cannot
// be read.
std::wstring instance_mutex_name();
#endif

// For a later start: brings the running copy's main window to the front, restored if minimised,
// waiting up to 5 s while that copy is still opening it. False when no window of this user's copy
// showed: whatever holds the name is not a copy that works, and this start goes ahead. Touches
// no file.
bool show_running_copy();

// Shows the main window, created hidden, as Windows users expect it: with a dark title bar to
// match the theme, and marked so that a later start finds it. Elsewhere it only shows it.
void show_main_window(GLFWwindow* window);

}  // namespace orvel
