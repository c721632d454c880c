// The application state and its per-frame update. Only the window thread touches App.
//
// App is a table of contents: each member groups one concern, and the comments say where it is
// changed.
#pragma once
#include "app/layer.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/channels.hpp"
#include "fonts/font_install.hpp"
#include "app/images.hpp"
#include "app/order_history.hpp"
#include "app/order_session.hpp"
#include "app/task_start.hpp"
#include "widgets/textures.hpp"
#include "widgets/ui_context.hpp"
#include "catalog/catalog.hpp"
#include "files/account.hpp"
#include "net/link_watch.hpp"
#include "net/messages.hpp"
#include "net/picture_cache.hpp"
#include "net/tasks.hpp"
#include "system/delay.hpp"

namespace orvel {

// Where the service is and who is signed in. The server settings window changes the address;
// sign-in, sign-out and an expired token change the account.
struct Connection {
    std::string server;
    std::optional<Account> account;
    std::shared_ptr<DiagnosticLog> log;  // why requests failed, beside the settings file

    // What a task started now is given: the address and the token (empty when signed out).
    ServiceAccess access() const { return {server, account ? account->token : std::string(), log}; }
};

// What is on screen: the wall or a product's page, and which floating windows are open.
struct Navigation {
    std::optional<std::string> selected;  // the open product's id; none shows the wall
    bool show_account = false;
    bool show_server = false;
};

// The texts typed into the forms. They live here, not in the windows, so closing a window or
// switching tabs loses nothing.
struct Forms {
    std::string login_email;
    std::string login_password;
    std::string reg_email;
    std::string reg_password;
    std::string reg_password2;
    std::string old_password;
    std::string new_password;
    std::string server_input;
    bool register_mode = false;  // the account window shows registration instead of sign-in
};

// The operator's catalogue and site document, replaced whole by each load. The load runs in a
// slot of its own and never makes the window busy; catalogue_load.hpp says when it runs.
struct Catalogue {
    std::vector<Product> products;
    nlohmann::json site;     // null until loaded
    bool requested = false;  // the load has been started for the current service address
    std::optional<ResultReceiver> pending;  // the load in flight, or waiting out its backoff
    std::shared_ptr<Delay> delay;           // cuts the wait of a pending retry short
    bool user_asked = false;                // the pending load was asked for with "重试"
    // The wall of an earlier run, shown until the service answers; what it was kept with.
    bool from_last_time = false;
    HeldWall held;
    bool first_screen_read = false;  // its first screen's pictures have been read from disk
    // Why the latest load failed, until one succeeds; the next try is due at retry_at.
    std::optional<std::string> failure;
    int failures = 0;
    bool link_lost = false;  // the latest failure got no answer from the service
    Clock::time_point retry_at;
    Backoff backoff = CATALOGUE_BACKOFF;  // tests shorten it
    // Where the last wall is kept, beside the pictures (shared with them); may be off.
    std::shared_ptr<PictureCache> disk;

    // A load is on its way that the user sees as such: the first one, or one asked for with "重试".
    // Retries of their own run quietly behind the failure they follow.
    bool loading() const { return pending.has_value() && (!failure || user_asked); }
};

// What start-up installed and found: the fonts, the logo texture, the folder of the local files.
struct Resources {
    Fonts fonts;
    bool cjk_font = false;  // a Chinese face was found; without one the central area warns
    std::optional<Texture> logo;
    std::optional<Texture> no_cjk_warning;  // made only when no Chinese font was found
    std::filesystem::path files_dir;  // empty: beside the executable

    std::filesystem::path settings_file() const;
    std::filesystem::path account_file() const;
    std::filesystem::path log_file() const;
    std::filesystem::path orders_file() const;
    std::filesystem::path cache_dir() const;  // the pictures kept between runs
};

struct App {
    // Startup: fonts, theme and style on the current ImGui context, then the two local files.
    // `files_dir` overrides the folder of the settings and account files (tests); empty means the
    // executable's folder.
    static App create(UiContext& ui, std::filesystem::path files_dir = {});

    // One frame: results first, then periodic work, then every panel and window.
    void update(UiContext& ui);

    Connection connection;
    Foreground foreground;  // the user's request in flight, busy, the status line
    Navigation nav;
    Forms forms;
    Catalogue catalogue;
    OrderSession order;
    OrderHistory history;  // the orders of this run and earlier ones, in the orders file
    ImageCache images;
    Resources res;
};

}  // namespace orvel
