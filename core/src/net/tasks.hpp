// The service operations. Each is a plain blocking function that owns copies of its inputs and
// returns the one result message; the application runs them on threads of their own.
#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "net/api_client.hpp"
#include "net/messages.hpp"
#include "net/picture_cache.hpp"

namespace orvel {

// What the window shows of an earlier run's wall, so the load may ask only whether it changed.
struct HeldWall {
    std::optional<Validators> catalog;  // the kept catalogue on screen
    std::optional<Validators> site;     // the kept site on screen
};

// GET /api/catalog, then (only on success) GET /api/site. With `kept`, the answers are kept there
// for the next start (never a no-store one), and what `held` names is asked for conditionally.
Msg load_catalog_task(ApiClient client, std::shared_ptr<PictureCache> kept = nullptr, HeldWall held = {});
Msg register_task(ApiClient client, std::string email, std::string password);
// Writes the account file before answering.
Msg sign_in_task(ApiClient client, std::string email, std::string password,
                 std::filesystem::path account_file);
// No request: deletes the account file and answers LoggedOut, with what became of the file.
Msg sign_out_task(std::filesystem::path account_file);
Msg change_password_task(ApiClient client, std::string token, std::string old_password,
                         std::string new_password);
Msg create_order_task(ApiClient client, std::string token, std::string product_id, std::string plan_id);
Msg report_paid_task(ApiClient client, std::string token, std::string order_id);
Msg order_status_task(ApiClient client, std::string token, std::string order_id);

}  // namespace orvel
