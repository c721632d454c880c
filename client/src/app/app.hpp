// The application state and its per-frame update. Only the window thread touches App.
#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/channels.hpp"
#include "app/font_install.hpp"
#include "app/textures.hpp"
#include "app/ui_context.hpp"
#include "catalog/catalog.hpp"
#include "files/account.hpp"
#include "net/messages.hpp"

namespace orvel {

// A catalogue picture in the cache: downloading, on the GPU, or failed for the rest of the run.
struct ImageState {
    enum class Kind { Loading, Ready, Failed };
    Kind kind = Kind::Loading;
    std::optional<Texture> texture;  // set when Ready
};

struct App {
    // Startup: fonts, theme and style on the current ImGui context, then the two local files.
    // `files_dir` overrides the folder of the settings and account files (tests); empty means the
    // executable's folder.
    static App create(UiContext& ui, std::filesystem::path files_dir = {});

    // One frame: results first, then periodic work, then every panel and window.
    void update(UiContext& ui);

    std::optional<Order> order;
    std::optional<Texture> pay_qr;
    std::optional<Texture> logo;
    std::optional<Texture> no_cjk_warning;  // made only when no Chinese font was found
    std::shared_ptr<ImageQueue> image_tx;  // cloned into every download
    std::shared_ptr<ImageQueue> image_rx;  // drained every frame (the same queue)
    std::optional<ResultReceiver> pending;
    std::optional<ResultReceiver> poll_pending;
    std::string server;
    std::vector<Product> products;
    std::string login_email;
    std::string login_password;
    std::string reg_email;
    std::string reg_password;
    std::string reg_password2;
    std::string old_password;
    std::string new_password;
    std::string server_input;
    std::optional<Account> account;
    std::optional<std::string> selected;
    std::optional<Status> status_line;
    Clock::time_point last_poll;
    nlohmann::json site;
    std::unordered_map<std::string, ImageState> images;
    bool catalog_requested = false;
    bool show_account = false;
    bool register_mode = false;
    bool busy = false;
    bool show_server = false;
    bool cjk_font = false;

    Fonts fonts;
    std::filesystem::path files_dir;

    std::filesystem::path settings_file() const;
    std::filesystem::path account_file() const;
};

}  // namespace orvel
