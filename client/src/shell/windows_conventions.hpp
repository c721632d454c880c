#pragma once

struct GLFWwindow;

namespace orvel {

// One running copy per user session on Windows: the first process holds a named mutex in the
// session's namespace for as long as it lives. Elsewhere every process counts as the first.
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

// For a later start: brings the running copy's main window to the front, restored if minimised,
// waiting a moment while that copy is still opening it. Touches no file.
void show_running_copy();

// Shows the main window, created hidden, as Windows users expect it: with a dark title bar to
// match the theme, and marked so that a later start finds it. Elsewhere it only shows it.
void show_main_window(GLFWwindow* window);

}  // namespace orvel
