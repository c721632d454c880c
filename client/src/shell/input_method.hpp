// The system input method of the main window, switched off while a masked field has focus, as
// Windows' own password boxes do (elsewhere this does nothing: GLFW drives no input method there).
#pragma once
#include "widgets/input_method_rule.hpp"

struct GLFWwindow;

namespace orvel {

class InputMethodGate {
public:
    explicit InputMethodGate(GLFWwindow* window);
    ~InputMethodGate();  // gives the window its input context back
    InputMethodGate(const InputMethodGate&) = delete;
    InputMethodGate& operator=(const InputMethodGate&) = delete;

    // Called every frame with keyboard_field(), before ImGui places the composition window at the
    // caret, so a field that just gained focus gets its input context first and then its position.
    void follow(FocusedField field);

private:
    void set_allowed(bool allowed);

    GLFWwindow* window_;
    bool allowed_ = true;
};

}  // namespace orvel
