// The main window with the best OpenGL context the machine can make. Remote desktop sessions,
// virtual machines without 3D, Windows Server and old drivers offer no OpenGL 3; Windows' own
// software OpenGL is 1.1.
#pragma once
#include <memory>
#include <string>

struct GLFWwindow;

namespace orvel {

enum class GlLevel {
    Core32,  // OpenGL 3.2 core: the OpenGL 3 painter with GLSL 150
    Gl30,    // OpenGL 3.0 or 3.1: the OpenGL 3 painter with GLSL 130
    Legacy,  // whatever the system offers (down to 1.1): the fixed-function painter
};

struct GlfwWindowDeleter {
    void operator()(GLFWwindow* window) const;
};
using GlfwWindowPtr = std::unique_ptr<GLFWwindow, GlfwWindowDeleter>;

struct GlWindow {
    GlfwWindowPtr window;         // empty when no context at all could be made
    GlLevel level = GlLevel::Core32;
    std::string failure;          // the window system's reason, when `window` is empty
};

// GLFW's reason for its last failure (empty when it gave none).
std::string last_glfw_error();

// Tries OpenGL 3.2 core, then 3.0, then any context, with the window hints that do not concern
// the context set again before each try. glfwInit must have succeeded.
GlWindow open_gl_window(int width, int height, const char* title);

}  // namespace orvel
