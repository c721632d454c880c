# Dear ImGui from IMGUI_SOURCE_DIR (scripts/bootstrap fills the default location).
if(NOT EXISTS "${IMGUI_SOURCE_DIR}/imgui.h")
  message(FATAL_ERROR "Dear ImGui not found in IMGUI_SOURCE_DIR=${IMGUI_SOURCE_DIR}; run scripts/bootstrap")
endif()

pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)

add_library(imgui STATIC
  ${IMGUI_SOURCE_DIR}/imgui.cpp
  ${IMGUI_SOURCE_DIR}/imgui_draw.cpp
  ${IMGUI_SOURCE_DIR}/imgui_tables.cpp
  ${IMGUI_SOURCE_DIR}/imgui_widgets.cpp
  ${IMGUI_SOURCE_DIR}/imgui_demo.cpp
  ${IMGUI_SOURCE_DIR}/misc/freetype/imgui_freetype.cpp
  ${IMGUI_SOURCE_DIR}/misc/cpp/imgui_stdlib.cpp
  ${CMAKE_CURRENT_LIST_DIR}/imgui/item_hooks.cpp)
target_include_directories(imgui SYSTEM PUBLIC
  ${IMGUI_SOURCE_DIR} ${IMGUI_SOURCE_DIR}/misc/cpp ${IMGUI_SOURCE_DIR}/misc/freetype ${IMGUI_SOURCE_DIR}/backends)
target_include_directories(imgui PUBLIC ${CMAKE_CURRENT_LIST_DIR}/imgui)
target_compile_definitions(imgui PUBLIC IMGUI_USER_CONFIG="orvel_imconfig.h")
target_link_libraries(imgui PUBLIC PkgConfig::FREETYPE)
if(WIN32)
  # GCC builds leave out ImGui's input-method hook (composition and candidate windows at the caret)
  # unless asked; it needs imm32, as does switching the input method off in password fields.
  target_compile_definitions(imgui PRIVATE IMGUI_ENABLE_WIN32_DEFAULT_IME_FUNCTIONS)
  target_link_libraries(imgui PUBLIC imm32)
endif()

# Platform backends need a display; only the real window links them.
find_package(OpenGL REQUIRED)
pkg_check_modules(GLFW REQUIRED IMPORTED_TARGET glfw3)
add_library(imgui_backends STATIC
  ${IMGUI_SOURCE_DIR}/backends/imgui_impl_glfw.cpp
  ${IMGUI_SOURCE_DIR}/backends/imgui_impl_opengl3.cpp
  # The fallback where no OpenGL 3 context can be made (down to Windows' own OpenGL 1.1).
  ${IMGUI_SOURCE_DIR}/backends/imgui_impl_opengl2.cpp)
target_link_libraries(imgui_backends PUBLIC imgui PkgConfig::GLFW OpenGL::GL ${CMAKE_DL_LIBS})
