// Build configuration of Dear ImGui for this program.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Texture-protocol mistakes must stay loud in optimised builds and in tests. A font atlas that is
// full is not one: on a context with small textures (1024 pixels on Windows' own OpenGL 1.1) the
// atlas is kept within the limit, a glyph that does not fit shows as missing for one frame, and
// the painter makes room for the next (shell/gl_painter.cpp).
#define IM_ASSERT(expr)                                                                        \
    do {                                                                                       \
        if (!(expr) && !std::strstr(#expr, "Out of texture memory")) {                         \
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
