// Build configuration of Dear ImGui for this program.
#pragma once
#include <cstdio>
#include <cstdlib>

// Texture-protocol mistakes must stay loud in optimised builds and in tests.
#define IM_ASSERT(expr)                                                                        \
    do {                                                                                       \
        if (!(expr)) {                                                                         \
            std::fprintf(stderr, "ImGui assertion failed: %s (%s:%d)\n", #expr, __FILE__, __LINE__); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (0)

// ImVec2 and ImVec4 arithmetic (a + b, a * 2.0f) everywhere ImGui is used.
#define IMGUI_DEFINE_MATH_OPERATORS
#define IMGUI_ENABLE_FREETYPE
#define IMGUI_DISABLE_OBSOLETE_FUNCTIONS
// Item hooks let the UI tests find widgets by label; they cost one branch per item when unused.
#define IMGUI_ENABLE_TEST_ENGINE
