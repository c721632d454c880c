// Reference for the start-up figures: a bare Dear ImGui window with the same fonts as the client,
// the same GLFW/OpenGL setup and the same event-driven loop, drawing one panel of text.
#include <GLFW/glfw3.h>

#include "fonts/font_install.hpp"
#include "imgui.h"
#include "imgui_impl_glfw.h"
#include "imgui_impl_opengl3.h"

// Sets up GLFW, an OpenGL 3.2 core context and Dear ImGui in that order, then redraws one
// full-window panel per loop pass until the window is asked to close. After a few polled frames,
// the loop sleeps between events.
int main() {
    if (!glfwInit()) return 1;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 2);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHintString(GLFW_X11_CLASS_NAME, "bare-window");
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, "bare-window");
    GLFWwindow* window = glfwCreateWindow(960, 880, "bare", nullptr, nullptr);
    if (!window) return 1;
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);
    ImGui::CreateContext();
    // With no ini file, window state is neither loaded nor saved, so runs don't affect each other.
    ImGui::GetIO().IniFilename = nullptr;
    // Scaled by 255 and rounded, these give 20, 22, 27, which is 0x14, 0x16, 0x1B.
    ImGui::GetStyle().Colors[ImGuiCol_WindowBg] = ImVec4(0.078f, 0.086f, 0.106f, 1.0f);  // #14161B
    const orvel::Fonts fonts = orvel::install_fonts(*ImGui::GetIO().Fonts);
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    ImGui_ImplOpenGL3_Init("#version 150");
    // Counts 3, 2, 1, 0 over three polled frames; the fourth is drawn before the loop first
    // blocks.
    int settle = 3;
    while (!glfwWindowShouldClose(window)) {
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("bare", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::TextUnformatted("Orvel账号 连不上服务器(检查网络或服务器地址)");
        ImGui::End();
        ImGui::Render();
        // Framebuffer pixels can differ from window coordinates on scaled displays, and glViewport
        // needs pixels.
        int w = 0, h = 0;
        glfwGetFramebufferSize(window, &w, &h);
        glViewport(0, 0, w, h);
        glClearColor(0.078f, 0.086f, 0.106f, 1.0f);  // #14161B, what the probe waits for
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        glfwSwapBuffers(window);
        if (settle > 0) {
            --settle;
            glfwPollEvents();
        } else {
            glfwWaitEvents();
        }
    }
    // The backends go first: they need the ImGui context, and deleting GL objects needs the
    // window's context.
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    glfwTerminate();
    (void)fonts;
    return 0;
}
