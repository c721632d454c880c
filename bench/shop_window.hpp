// The client's real window against a shop at an address the bench is given: the files folder made
// and pointed at the shop, then the frame loop, each frame handed to the bench until it says stop.
#pragma once
#include <filesystem>
#include <functional>
#include <string>

#include "app/app.hpp"
#include "files/local_files.hpp"
#include "shell/window_shell.hpp"

namespace orvel::bench {

inline int run_window_against(const std::string& shop, const std::filesystem::path& files_dir,
                              std::function<bool(App&, UiContext&)> after_frame) {
    std::filesystem::create_directories(files_dir);
    save_server(files_dir / std::string(SETTINGS_FILE_NAME), shop);
    FrameHooks hooks;
    hooks.after_frame = std::move(after_frame);
    return run_window(files_dir, hooks);
}

}  // namespace orvel::bench
