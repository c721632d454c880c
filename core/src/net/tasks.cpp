#include "net/tasks.hpp"

#include <optional>
#include <utility>

#include "catalog/catalog.hpp"
#include "files/local_files.hpp"
#include "net/kept_wall.hpp"

namespace orvel {

namespace {

using nlohmann::json;

constexpr std::uint16_t HTTP_OK = 200;
constexpr std::uint16_t HTTP_NOT_MODIFIED = 304;
constexpr std::uint16_t HTTP_UNAUTHORIZED = 401;

// Replies are read leniently: a member of the wrong type counts as absent, and so does anything
// under a parent that is not an object.
const json* member(const json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> string_at(const json& body, const char* parent, const char* key) {
    const json* outer = member(body, parent);
    const json* value = outer ? member(*outer, key) : nullptr;
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::optional<double> number_at(const json& body, const char* parent, const char* key) {
    const json* outer = member(body, parent);
    const json* value = outer ? member(*outer, key) : nullptr;
    if (value == nullptr || !value->is_number()) return std::nullopt;
    return value->get<double>();
}

// A task runs on a detached thread, where an escaping exception would end the program; whatever
// goes wrong inside still yields its one message.
template <class Work, class Fallback>
Msg guarded(Work&& work, Fallback&& fallback) {
    try {
        return std::forward<Work>(work)();
    } catch (...) {
        return std::forward<Fallback>(fallback)();
    }
}

Msg unexpected_failure() { return Msg::error(std::string(REQUEST_FAILED)); }

Msg failure(const ApiReply& reply) { return Msg::error(error_text(reply.body)); }

// Requests that carry the token: 401 means the sign-in is no longer valid.
Msg failure_with_token(const ApiReply& reply) {
    if (reply.status == HTTP_UNAUTHORIZED) return Msg{Msg::LoginExpired{}};
    return failure(reply);
}

}  // namespace

Msg load_catalog_task(ApiClient client, std::shared_ptr<PictureCache> kept, HeldWall held) {
    return guarded(
        [&] {
            // The storefront is public: neither request carries the token, even when signed in,
            // so what they bring may be kept on disk.
            const std::string server = client.base();
            FetchReply catalog = client.fetch_document("/api/catalog", held.catalog.value_or(Validators{}));
            Msg::Catalog result;
            if (catalog.status == HTTP_NOT_MODIFIED && held.catalog) {
                result.unchanged = true;
                if (kept) kept->refresh(catalog_url(server), catalog);
            } else if (catalog.status == HTTP_OK && (catalog.complete || catalog.too_long)) {
                // One too long to read is an unusable list, like any other (read_catalog of nothing).
                if (kept && catalog.complete) kept->store(catalog_url(server), catalog, PictureCache::Keep::Always);
                // Read straight from the text: a document tree of a large catalogue would take
                // many times the memory of the reply.
                result.products = read_catalog(std::string_view(reinterpret_cast<const char*>(catalog.body.data()),
                                                                catalog.body.size()));
            } else if (catalog.status == 0 || !catalog.complete) {
                // No answer, or one that broke off: the link failed either way.
                return Msg::error(std::string(CONNECT_ERROR));
            } else {
                return failure(ApiReply{catalog.status, parse_body(std::string(catalog.body.begin(), catalog.body.end())), {}});
            }
            catalog = FetchReply();
            FetchReply site = client.fetch_document("/api/site", held.site.value_or(Validators{}));
            if (site.status == HTTP_NOT_MODIFIED && held.site) {
                result.site_unchanged = true;
                if (kept) kept->refresh(site_url(server), site);
            } else if (site.status == HTTP_OK && site.complete) {
                if (kept) kept->store(site_url(server), site, PictureCache::Keep::Always);
                result.site = parse_body(std::string(site.body.begin(), site.body.end()));
            } else if (kept && site.status != 0) {
                // The service answered without a site: the kept one no longer describes it.
                kept->forget(site_url(server));
            }
            return Msg{std::move(result)};
        },
        unexpected_failure);
}

Msg register_task(ApiClient client, std::string email, std::string password) {
    return guarded(
        [&] {
            const json body = {{"app", ""}, {"email", std::move(email)}, {"password", std::move(password)}};
            const ApiReply reply = client.request("POST", "/api/register", body);
            if (reply.status != HTTP_OK) return failure(reply);
            return Msg{Msg::Registered{}};
        },
        unexpected_failure);
}

Msg sign_in_task(ApiClient client, std::string email, std::string password,
                 std::filesystem::path account_file) {
    return guarded(
        [&] {
            const json body = {{"app", ""},
                               {"appVersion", std::string(client.app_version())},
                               {"email", email},
                               {"password", std::move(password)},
                               {"platform", "win32"}};
            const ApiReply reply = client.request("POST", "/api/login", body);
            // 401 is the service's answer to a wrong password here, not an expired sign-in.
            if (reply.status != HTTP_OK) return failure(reply);
            const json* token = member(reply.body, "token");
            std::string token_text = token && token->is_string() ? token->get<std::string>() : std::string();
            // The file is written before the window hears of the sign-in, so the two never disagree
            // about who is signed in.
            Account account = save_account(account_file, std::move(email), std::move(token_text));
            return Msg{Msg::LoggedIn{std::move(account)}};
        },
        unexpected_failure);
}

Msg sign_out_task(std::filesystem::path account_file) {
    return guarded(
        [&] {
            delete_account(account_file);
            return Msg{Msg::LoggedOut{}};
        },
        [] { return Msg{Msg::LoggedOut{}}; });
}

Msg change_password_task(ApiClient client, std::string token, std::string old_password,
                         std::string new_password) {
    return guarded(
        [&] {
            const json body = {{"newPassword", std::move(new_password)}, {"oldPassword", std::move(old_password)}};
            const ApiReply reply = client.request("POST", "/api/change-password", body, std::move(token));
            if (reply.status != HTTP_OK) return failure_with_token(reply);
            return Msg::info("密码已修改");
        },
        unexpected_failure);
}

Msg create_order_task(ApiClient client, std::string token, std::string product_id, std::string plan_id) {
    return guarded(
        [&] {
            const json body = {{"app", std::move(product_id)}, {"plan", plan_id}};
            const ApiReply reply = client.request("POST", "/api/order", body, std::move(token));
            if (reply.status != HTTP_OK) return failure_with_token(reply);
            // Nothing is validated: whatever the service left out shows up as such in the order panel.
            Order order;
            order.amount = number_at(reply.body, "order", "amount");
            order.order_id = string_at(reply.body, "order", "orderId").value_or("");
            order.plan_name = string_at(reply.body, "order", "planName").value_or(plan_id);
            order.note = string_at(reply.body, "qr", "note").value_or("");
            order.qr = string_at(reply.body, "qr", "qr");
            return Msg{Msg::OrderCreated{std::move(order)}};
        },
        unexpected_failure);
}

Msg report_paid_task(ApiClient client, std::string token, std::string order_id) {
    return guarded(
        [&] {
            const json body = {{"orderId", std::move(order_id)}};
            const ApiReply reply = client.request("POST", "/api/order/paid", body, std::move(token));
            if (reply.status != HTTP_OK) return failure_with_token(reply);
            return Msg{Msg::OrderStatus{string_at(reply.body, "order", "status").value_or("await_confirm")}};
        },
        unexpected_failure);
}

Msg order_status_task(ApiClient client, std::string token, std::string order_id) {
    // A failed check stays silent: the next periodic check simply asks again.
    return guarded(
        [&] {
            const ApiReply reply = client.request("GET", "/api/order/" + escape_path_segment(order_id),
                                                  std::nullopt, std::move(token));
            if (reply.status != HTTP_OK) return Msg{Msg::OrderStatus{}};
            return Msg{Msg::OrderStatus{string_at(reply.body, "order", "status").value_or("")}};
        },
        [] { return Msg{Msg::OrderStatus{}}; });
}

}  // namespace orvel
