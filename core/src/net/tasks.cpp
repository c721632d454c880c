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

// A service document the window may show a kept copy of: asked for conditionally on that copy,
// and a whole 200 kept for the next start.
struct KeptFetch {
    FetchReply reply;
    bool unchanged = false;  // 304: the held copy is current
};

KeptFetch fetch_kept(ApiClient& client, PictureCache* kept, std::string_view path, const std::string& url,
                     const std::optional<Validators>& held) {
    KeptFetch got{client.fetch_document(path, held.value_or(Validators{}))};
    got.unchanged = got.reply.status == HTTP_NOT_MODIFIED && held;
    if (kept && got.unchanged) kept->refresh(url, got.reply);
    if (kept && got.reply.status == HTTP_OK && got.reply.complete) kept->store(url, got.reply, PictureCache::Keep::Always);
    return got;
}

}  // namespace

Msg load_catalog_task(ApiClient client, std::shared_ptr<PictureCache> kept, HeldWall held) {
    return guarded(
        [&] {
            // The storefront is public: neither request carries the token, even when signed in,
            // so what they bring may be kept on disk.
            Msg::Catalog result;
            KeptFetch catalog = fetch_kept(client, kept.get(), "/api/catalog", catalog_url(client.base()), held.catalog);
            if (catalog.unchanged) {
                result.unchanged = true;
            } else if (catalog.reply.status == HTTP_OK && (catalog.reply.complete || catalog.reply.too_long)) {
                // Read straight from the text: a document tree of a large catalogue would take
                // many times the memory of the reply. One too long to read is an unusable list,
                // like any other (read_catalog of nothing).
                result.products = read_catalog(text_of(catalog.reply.body));
            } else if (catalog.reply.status == 0 || !catalog.reply.complete) {
                // No answer, or one that broke off: the link failed either way.
                return Msg::error(std::string(CONNECT_ERROR));
            } else {
                return failure(ApiReply{catalog.reply.status, parse_body(std::string(text_of(catalog.reply.body))), {}});
            }
            catalog = KeptFetch();
            const std::string site_address = site_url(client.base());
            const KeptFetch site = fetch_kept(client, kept.get(), "/api/site", site_address, held.site);
            if (site.unchanged) {
                result.site_unchanged = true;
            } else if (site.reply.status == HTTP_OK && site.reply.complete) {
                result.site = parse_body(std::string(text_of(site.reply.body)));
            } else if (kept && site.reply.status != 0) {
                // The service answered without a site: the kept one no longer describes it.
                kept->forget(site_address);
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
        [&] { return Msg{Msg::LoggedOut{delete_account(account_file)}}; },
        [] { return Msg{Msg::LoggedOut{SignOut::Kept}}; });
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
