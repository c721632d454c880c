// The client's real window against a shop at an address the bench is given: the files folder made
// and pointed at the shop, then the frame loop, each frame handed to the bench until it says stop.
#pragma once
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <utility>

#include "app/app.hpp"
#include "files/local_files.hpp"
#include "shell/window_shell.hpp"

namespace orvel::bench {

inline int run_window_against(const std::string& shop, const std::filesystem::path& files_dir, const FrameHooks& hooks) {
    std::filesystem::create_directories(files_dir);
    save_server(files_dir / std::string(SETTINGS_FILE_NAME), shop);
    return run_window(files_dir, hooks);
}

inline int run_window_against(const std::string& shop, const std::filesystem::path& files_dir,
                              std::function<bool(App&, UiContext&)> after_frame) {
    FrameHooks hooks;
    hooks.after_frame = std::move(after_frame);
    return run_window_against(shop, files_dir, hooks);
}

// The last step of a run whose files folder is a temporary one: the loop ends the process without
// unwinding, so neither the folder's owner nor stdio's buffers get to clean up after it. Returns
// false, which an after_frame hook hands back to end the loop.
inline bool end_run(const std::filesystem::path& files_dir) {
    std::fflush(stdout);
    std::error_code ignored;
    std::filesystem::remove_all(files_dir, ignored);
    return false;
}

}  // namespace orvel::bench
