/*
 * Drives the demo service over HTTP, much as the client, the operator page and a raw socket would,
 * and checks status codes, JSON replies and the state file. Nearly every test calls start() first,
 * because that brings up service_ and server_; sign_up() then yields the bearer token that the
 * buyer's order and password routes need. Time moves only through advance(), so delays and expiry
 * are checked to the millisecond without waiting. Tests that restart the service release server_
 * before calling start() again, since the routes call into a service that has to outlive the
 * server. One test needs no server and inspects drawn pixels directly.
 */
#include "service_fixture.hpp"
#include "picture_answers.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>

namespace orvel::demo {
namespace {

using nlohmann::json;
using test_support::DemoServiceTest;
using test_support::Reply;
using test_support::ScratchDir;

// Follows one order through its whole life: pending when created, await_confirm once the buyer
// reports payment, paid after the operator confirms. The buyer's report alone never makes it paid.
TEST_F(DemoServiceTest, PurchaseFromRegistrationToConfirmedPayment) {
    start();
    std::string token = sign_up("buyer@example.com");
    // A token is 64 lowercase hex digits. Other tests rely on this shape: std::string(64, 'a')
    // looks like a real token but was never issued.
    ASSERT_EQ(token.size(), 64u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);

    json created = order(token);
    // This is a reference into created, so created has to stay alive for as long as o is used.
    const json& o = created["order"];
    // value() returns the empty default when the key is absent, so a missing id stops at the
    // assertion below rather than producing odd request paths later.
    std::string id = o.value("orderId", "");
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(o.value("planName", ""), "月度会员");
    EXPECT_DOUBLE_EQ(o.value("amount", 0.0), 19.9);
    EXPECT_EQ(o.value("status", ""), "pending");

    std::string qr = created["qr"].value("qr", "");
    // Searching backwards from position 0 can match only at position 0, which makes this a "starts
    // with" test.
    ASSERT_EQ(qr.rfind("data:image/png;base64,", 0), 0u);
    // The base64 text has to contain line breaks, so whoever decodes the data URI must skip them.
    EXPECT_NE(qr.find('\n'), std::string::npos);
    EXPECT_FALSE(created["qr"].value("note", "").empty());
    auto qr_png = qr_bytes(qr);
    ASSERT_TRUE(qr_png.has_value());
    auto qr_picture = decode_image(*qr_png);
    ASSERT_TRUE(qr_picture.has_value());
    // A QR code is square, so unequal sides would mean a distorted picture or the wrong one.
    EXPECT_EQ(qr_picture->width, qr_picture->height);
    EXPECT_GE(qr_picture->width, 150);

    EXPECT_EQ(status_of(id, token), "pending");
    Reply paid = post("/api/order/paid", {{"orderId", id}}, token);
    ASSERT_EQ(paid.status, 200) << paid.raw;
    EXPECT_EQ(paid.body["order"].value("status", ""), "await_confirm");
    EXPECT_EQ(status_of(id, token), "await_confirm");

    Reply list = get("/admin/orders");
    ASSERT_EQ(list.status, 200);
    // The size is asserted before element 0 is read; with an empty list the following lines would
    // have nothing valid to look at.
    ASSERT_EQ(list.body["orders"].size(), 1u);
    EXPECT_EQ(list.body["orders"][0].value("email", ""), "buyer@example.com");
    EXPECT_EQ(list.body["orders"][0].value("status", ""), "await_confirm");

    EXPECT_EQ(post("/admin/orders/" + id + "/confirm", json::object()).status, 200);
    EXPECT_EQ(status_of(id, token), "paid");
    // A late second report does not reopen a settled order.
    EXPECT_EQ(post("/api/order/paid", {{"orderId", id}}, token).body["order"].value("status", ""), "paid");
}

// Runs each operator decision on a reported order and on an id that does not exist. The unknown id
// has to answer 404 with an error text for both actions.
TEST_F(DemoServiceTest, OperatorDecisions) {
    start();
    std::string token = sign_up("buyer@example.com");
    struct Case {
        const char* action;
        const char* status;
    };
    for (const Case& c : {Case{"confirm", "paid"}, Case{"reject", "rejected"}}) {
        // Each case needs a new order, because one that has been decided refuses any further
        // decision.
        std::string id = order(token)["order"].value("orderId", "");
        ASSERT_EQ(post("/api/order/paid", {{"orderId", id}}, token).status, 200);
        Reply r = post("/admin/orders/" + id + "/" + c.action, json::object());
        EXPECT_EQ(r.status, 200) << c.action;
        EXPECT_EQ(status_of(id, token), c.status) << c.action;
        Reply unknown = post(std::string("/admin/orders/OV-NOPE/") + c.action, json::object());
        EXPECT_EQ(unknown.status, 404);
        EXPECT_TRUE(has_error_text(unknown));
    }
}

// The delay runs from the buyer's report, not from the order's creation. With 8 s configured and
// the report at 30 s, the order is due at 38 s: still await_confirm at 37.999 s, paid at exactly
// 38 s. No timer is involved; due orders are confirmed when a request takes the state lock, so the
// status query itself brings the change about.
TEST_F(DemoServiceTest, AutoConfirmSettlesReportedOrdersAfterTheDelay) {
    start({.state_file = "", .auto_confirm_seconds = 8, .clock = {}});
    std::string token = sign_up("buyer@example.com");
    std::string id = order(token)["order"].value("orderId", "");
    std::string untouched = order(token)["order"].value("orderId", "");

    advance(std::chrono::seconds(30));  // waiting before the report does not count
    ASSERT_EQ(post("/api/order/paid", {{"orderId", id}}, token).status, 200);
    advance(std::chrono::milliseconds(7999));
    EXPECT_EQ(status_of(id, token), "await_confirm");
    advance(std::chrono::milliseconds(1));
    EXPECT_EQ(status_of(id, token), "paid");
    // This order is just as old but was never reported, so automatic confirmation must leave it
    // alone.
    EXPECT_EQ(status_of(untouched, token), "pending");
}

// With the default of 0 seconds, automatic confirmation is off, not immediate. The 48 hours are
// far beyond any short delay yet well within the 30-day session, so the token still works for the
// final query.
TEST_F(DemoServiceTest, WithoutAutoConfirmReportedOrdersWait) {
    start();
    std::string token = sign_up("buyer@example.com");
    std::string id = order(token)["order"].value("orderId", "");
    ASSERT_EQ(post("/api/order/paid", {{"orderId", id}}, token).status, 200);
    advance(std::chrono::hours(48));
    EXPECT_EQ(status_of(id, token), "await_confirm");
}

// A wrong password, an unknown address and an empty password all get the same status and the same
// text, so the reply does not tell whether an account exists. An empty password counts as a failed
// sign-in (401); leaving the field out is a malformed request (400).
TEST_F(DemoServiceTest, SignInFailuresAnswer401WithAText) {
    start();
    sign_up("buyer@example.com");
    for (auto [email, password] : {std::pair{"buyer@example.com", "wrong-password"}, {"nobody@example.com", "secret1"},
                                   {"buyer@example.com", ""}}) {
        // The app, version and platform fields are optional, as the later sign-in without them
        // shows.
        Reply r = post("/api/login", {{"app", ""}, {"appVersion", "orvel1.0"}, {"email", email},
                                      {"password", password}, {"platform", "win32"}});
        EXPECT_EQ(r.status, 401) << email << " / " << password;
        EXPECT_EQ(r.body.value("error", ""), "邮箱或密码错误");
    }
    // The address is matched whatever its letter case.
    Reply upper = post("/api/login", {{"email", "Buyer@Example.com"}, {"password", "secret1"}});
    EXPECT_EQ(upper.status, 200);
}

// Tries each of the four routes with four bad tokens, 16 requests in all: no token, an empty one,
// a real one with an extra character, and one of the right length that was never issued. The extra
// character catches a comparison that looks only at the beginning.
TEST_F(DemoServiceTest, AuthorisedRoutesRefuseMissingOrUnknownTokens) {
    start();
    std::string token = sign_up("buyer@example.com");
    std::string id = order(token)["order"].value("orderId", "");
    struct Route {
        const char* method;
        std::string path;
        json body;
    };
    // Every body here is valid for its route, so the token is the only possible reason for a
    // refusal. The null body marks the GET route, which is sent with an empty body.
    const Route routes[] = {
        {"POST", "/api/order", {{"app", "inkpad"}, {"plan", "inkpad-month"}}},
        {"POST", "/api/order/paid", {{"orderId", id}}},
        {"GET", "/api/order/" + id, nullptr},
        {"POST", "/api/change-password", {{"oldPassword", "secret1"}, {"newPassword", "secret2"}}},
    };
    for (const Route& route : routes) {
        for (const std::optional<std::string>& bad : {std::optional<std::string>{}, std::optional<std::string>{""},
                                                      std::optional<std::string>{token + "0"},
                                                      std::optional<std::string>{std::string(64, 'a')}}) {
            Reply r = send(route.method, route.path, route.body.is_null() ? "" : route.body.dump(), bad);
            EXPECT_EQ(r.status, 401) << route.path << " token=" << bad.value_or("(none)");
            EXPECT_TRUE(has_error_text(r)) << route.path;
        }
    }
    EXPECT_EQ(status_of(id, token), "pending");  // nothing above changed the order
}

// Somebody else's order answers 404 exactly as an unknown id does, so a signed-in user cannot find
// out which order ids exist.
TEST_F(DemoServiceTest, OrdersAreVisibleToTheirOwnerOnly) {
    start();
    std::string alice = sign_up("alice@example.com");
    std::string bob = sign_up("bob@example.com");
    std::string id = order(alice)["order"].value("orderId", "");
    for (const std::string& path : {"/api/order/" + id, std::string("/api/order/OV-UNKNOWN")}) {
        Reply r = get(path, bob);
        EXPECT_EQ(r.status, 404) << path;
        EXPECT_TRUE(has_error_text(r));
    }
    Reply paid = post("/api/order/paid", {{"orderId", id}}, bob);
    EXPECT_EQ(paid.status, 404);
    // Bob's refused report must also have had no effect: Alice still sees her order as pending.
    EXPECT_EQ(status_of(id, alice), "pending");
}

// Two sessions of one account are open when the password changes. The session that made the change
// goes on working and the other one ends.
TEST_F(DemoServiceTest, ChangingThePasswordReplacesItAndEndsOtherSessions) {
    start();
    std::string token = sign_up("buyer@example.com", "secret1");
    std::string other = post("/api/login", {{"email", "buyer@example.com"}, {"password", "secret1"}}).body.value("token", "");
    ASSERT_FALSE(other.empty());

    // Both refused attempts come before the successful one and must leave the password as it was,
    // or the change below would fail on its old password. They answer 400 rather than 401 because
    // the session itself is valid.
    Reply wrong_old = post("/api/change-password", {{"oldPassword", "nope-nope"}, {"newPassword", "secret2"}}, token);
    EXPECT_EQ(wrong_old.status, 400);
    EXPECT_TRUE(has_error_text(wrong_old));
    Reply too_short = post("/api/change-password", {{"oldPassword", "secret1"}, {"newPassword", "12345"}}, token);
    EXPECT_EQ(too_short.status, 400);
    EXPECT_TRUE(has_error_text(too_short));

    Reply ok = post("/api/change-password", {{"newPassword", "secret2"}, {"oldPassword", "secret1"}}, token);
    ASSERT_EQ(ok.status, 200) << ok.raw;
    EXPECT_EQ(ok.body, json::object());
    // The old password must stop working as well as the new one start; checking only the new one
    // would miss a change that kept both.
    EXPECT_EQ(post("/api/login", {{"email", "buyer@example.com"}, {"password", "secret1"}}).status, 401);
    EXPECT_EQ(post("/api/login", {{"email", "buyer@example.com"}, {"password", "secret2"}}).status, 200);
    EXPECT_EQ(post("/api/order", {{"app", "inkpad"}, {"plan", "inkpad-year"}}, token).status, 200);
    EXPECT_EQ(post("/api/order", {{"app", "inkpad"}, {"plan", "inkpad-year"}}, other).status, 401);
}

// Feeds each route bodies that are not JSON, are not an object, lack a field, hold a wrong type or
// name something unacceptable. Every reply needs the listed status and a readable error text.
TEST_F(DemoServiceTest, MalformedRequestsGetA4xxWithAnErrorText) {
    start();
    std::string token = sign_up("taken@example.com");
    std::string id = order(token)["order"].value("orderId", "");
    struct Case {
        std::string path;
        std::string body;
        int status;
    };
    const Case cases[] = {
        {"/api/register", "", 400},
        {"/api/register", "not json", 400},
        {"/api/register", "[1, 2]", 400},
        {"/api/register", R"({"email": "x@example.com"})", 400},
        {"/api/register", R"({"email": 5, "password": "secret1"})", 400},
        {"/api/register", R"({"email": "x@example.com", "password": null})", 400},
        {"/api/register", R"({"email": "x@example.com", "password": "secret1", "app": 3})", 400},
        {"/api/register", R"({"email": "no-at-sign", "password": "secret1"})", 400},
        {"/api/register", R"({"email": "x@example.com", "password": "12345"})", 400},
        {"/api/register", R"({"email": "taken@example.com", "password": "secret1"})", 400},
        {"/api/register", R"({"email": "TAKEN@example.com", "password": "secret1"})", 400},
        {"/api/register", R"({"email": "x@example.com", "password": "secret1")", 400},
        {"/api/login", "{}", 400},
        {"/api/login", R"({"email": ["x"], "password": "secret1"})", 400},
        {"/api/login", R"({"email": "x@example.com", "password": "secret1", "platform": {}})", 400},
        {"/api/order", "{}", 400},
        {"/api/order", R"({"app": "inkpad"})", 400},
        {"/api/order", R"({"app": "inkpad", "plan": 1})", 400},
        {"/api/order", R"({"app": "nothing", "plan": "inkpad-month"})", 400},
        {"/api/order", R"({"app": "inkpad", "plan": "lumicap-month"})", 400},
        {"/api/order", R"({"app": "inkpad", "plan": "inkpad-team"})", 400},  // priced by the operator
        {"/api/order/paid", "{}", 400},
        {"/api/order/paid", R"({"orderId": 12})", 400},
        {"/api/order/paid", R"({"orderId": "OV-UNKNOWN"})", 404},
        {"/api/change-password", R"({"oldPassword": "secret1"})", 400},
        {"/api/change-password", "\xff\xfe", 400},
    };
    for (const Case& c : cases) {
        // Routes other than register and login get a valid token; without it they would answer 401
        // and the body would never be judged.
        bool authorised = c.path != "/api/register" && c.path != "/api/login";
        Reply r = send("POST", c.path, c.body, authorised ? std::optional(token) : std::nullopt);
        EXPECT_EQ(r.status, c.status) << c.path << " " << c.body;
        EXPECT_TRUE(has_error_text(r)) << c.path << " " << c.body << " -> " << r.raw;
    }
    // Strange but well-formed: a six-character password of non-ASCII letters is long enough.
    EXPECT_EQ(post("/api/register", {{"email", "wide@example.com"}, {"password", "密码密码密码"}}).status, 200);
    // None of the malformed payment reports may have touched the existing order.
    EXPECT_EQ(status_of(id, token), "pending");
}

// Errors raised outside the service's own handlers, for an unmatched path or a body over the size
// limit, must carry the same JSON error form as the rest. The 200 KiB body is refused by size with
// 413, before its content could earn a 400.
TEST_F(DemoServiceTest, UnknownRoutesAndOversizedBodiesAnswerJsonErrors) {
    start();
    Reply missing = get("/api/nothing-here");
    EXPECT_EQ(missing.status, 404);
    EXPECT_TRUE(has_error_text(missing));
    Reply huge = send("POST", "/api/login", std::string(200 * 1024, 'x'), std::nullopt);
    EXPECT_EQ(huge.status, 413);
    EXPECT_TRUE(has_error_text(huge));
    EXPECT_EQ(get("/img/nothing.png").status, 404);
    EXPECT_EQ(get("/api/catalog").status, 200);  // still serving
}

// Checks that the sample data covers the variants a client has to display: fractional, whole and
// missing prices, and a comparison table with a free tier.
TEST_F(DemoServiceTest, CatalogueAndSiteDescribeASampleShop) {
    start();
    Reply catalog = get("/api/catalog");
    ASSERT_EQ(catalog.status, 200);
    EXPECT_NE(catalog.content_type.find("application/json"), std::string::npos);
    const json& products = catalog.body["products"];
    ASSERT_TRUE(products.is_array());
    EXPECT_GE(products.size(), 4u);

    std::set<std::string> apps;
    bool priced_fraction = false, priced_whole = false, unpriced = false, compared = false;
    for (const json& p : products) {
        apps.insert(p.at("app").get<std::string>());
        EXPECT_FALSE(p.value("name", "").empty());
        EXPECT_FALSE(p.value("tagline", "").empty());
        for (const json& plan : p.at("plans")) {
            ASSERT_TRUE(plan.at("id").is_string());
            const json& price = plan.at("price");
            // A null price marks a plan that cannot be ordered here. Otherwise 19.9 differs from
            // its floor of 19 and counts as fractional, while 20 equals its floor and counts as
            // whole.
            if (price.is_null()) unpriced = true;
            else if (price.get<double>() != std::floor(price.get<double>())) priced_fraction = true;
            else priced_whole = true;
        }
        // The comparison table is optional, so a product without one is skipped rather than
        // failed.
        if (!p.contains("compare")) continue;
        const json& tiers = p["compare"].at("tiers");
        const json& features = p["compare"].at("features");
        std::set<std::string> cells;
        for (const json& f : features)
            for (const json& v : f.at("values")) cells.insert(v.get<std::string>());
        bool free_tier = false;
        // An empty plan id marks the free tier. The non-empty default "x" keeps a tier that lacks
        // the key from being mistaken for a free one.
        for (const json& t : tiers) free_tier |= t.value("plan", "x").empty();
        // cells holds distinct values, so a size above 2 means at least one text besides the two
        // marks; a table of only ticks and dashes would not do.
        compared = tiers.size() >= 3 && free_tier && cells.count("✓") && cells.count("—") && cells.size() > 2;
    }
    // The set drops duplicates, so equal sizes prove that every product has its own app id.
    EXPECT_EQ(apps.size(), products.size());
    EXPECT_TRUE(priced_fraction);
    EXPECT_TRUE(priced_whole);
    EXPECT_TRUE(unpriced);
    EXPECT_TRUE(compared);

    Reply site = get("/api/site");
    ASSERT_EQ(site.status, 200);
    for (const char* key : {"brand", "tagline", "intro"}) EXPECT_FALSE(site.body.value(key, "").empty()) << key;
    ASSERT_TRUE(site.body["contacts"].is_array());
    EXPECT_GE(site.body["contacts"].size(), 2u);
    for (const json& c : site.body["contacts"]) {
        EXPECT_FALSE(c.value("label", "").empty());
        EXPECT_FALSE(c.value("value", "").empty());
    }
}

// Ties the catalogue to ordering: what is displayed must be what gets charged. Each priced plan
// has to be orderable under the same name and amount, and each unpriced one has to be refused with
// 400.
TEST_F(DemoServiceTest, EveryPlanOnOfferCanBeOrderedAtItsPrice) {
    start();
    std::string token = sign_up("buyer@example.com");
    json products = get("/api/catalog").body["products"];
    int ordered = 0;
    for (const json& p : products) {
        std::string app = p["app"];
        for (const json& plan : p["plans"]) {
            Reply r = post("/api/order", {{"app", app}, {"plan", plan["id"]}}, token);
            if (plan["price"].is_null()) {
                EXPECT_EQ(r.status, 400) << plan["id"];
                continue;
            }
            ASSERT_EQ(r.status, 200) << plan["id"];
            // The default of -1.0 makes a reply without an amount fail, even for a plan priced at
            // 0.
            EXPECT_DOUBLE_EQ(r.body["order"].value("amount", -1.0), plan["price"].get<double>());
            EXPECT_EQ(r.body["order"].value("planName", ""), plan.value("name", ""));
            ++ordered;
        }
        if (!p.contains("compare")) continue;
        for (const json& tier : p["compare"]["tiers"]) {
            std::string plan = tier.value("plan", "");
            // The free tier has no plan to order. Any tier that does name a plan must lead to an
            // accepted order, so it may not point at an unpriced one.
            if (plan.empty()) continue;
            EXPECT_EQ(post("/api/order", {{"app", app}, {"plan", plan}}, token).status, 200) << plan;
            ++ordered;
        }
    }
    // Guards against passing on an empty catalogue, where the loops would check nothing. Plans and
    // comparison tiers are counted separately, so a plan that appears in both counts twice.
    EXPECT_GE(ordered, 8);
}

// Fetches every picture the catalogue refers to and checks its type, its size and that it decodes.
// The references must include both forms, a bare /img/ path and a full URL.
TEST_F(DemoServiceTest, PicturesAreServedAsPngsByRelativeAndAbsoluteReference) {
    start({}, make_pictures(sample_products()));
    json products = get("/api/catalog").body["products"];
    const std::string absolute_prefix = server_->url() + "/img/";
    int relative = 0, absolute = 0;
    std::set<std::string> seen, types;
    for (const json& p : products) {
        // The flag records which size to expect, since hero and section pictures have different
        // dimensions.
        std::vector<std::pair<std::string, bool>> refs{{p.value("hero", ""), true}};
        for (const json& s : p["intro"]) refs.emplace_back(s.value("image", ""), false);
        for (const auto& [ref, hero] : refs) {
            std::string path;
            if (ref.rfind("/img/", 0) == 0) {
                path = ref;
                ++relative;
            } else {
                ASSERT_EQ(ref.rfind(absolute_prefix, 0), 0u) << ref;  // built from the Host header
                // Cuts the server's URL off the front, leaving the /img/ path. Both forms are thus
                // fetched alike and compared as paths in seen.
                path = ref.substr(server_->url().size());
                ++absolute;
            }
            seen.insert(path);
            Reply r = get(path);
            ASSERT_EQ(r.status, 200) << ref;
            // The type the bytes are; the client reads the bytes, never this header.
            const std::string type = picture_content_type(path);
            EXPECT_EQ(r.content_type, type) << ref;
            types.insert(type);
            std::vector<std::uint8_t> bytes(r.raw.begin(), r.raw.end());
            auto image = decode_image(bytes);
            ASSERT_TRUE(image.has_value()) << ref;
            EXPECT_EQ(image->width, hero ? kHeroWidth : kSectionWidth) << ref;
            EXPECT_EQ(image->height, hero ? kHeroHeight : kSectionHeight) << ref;
        }
    }
    EXPECT_GT(relative, 0);
    EXPECT_GT(absolute, 0);
    // seen holds distinct paths while the two counters count references, so the sums agree only if
    // no two references share a picture.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(relative + absolute));  // no picture reused
    EXPECT_EQ(types, (std::set<std::string>{"image/jpeg", "image/png", "image/webp"}));
}

// Needs no server: it draws each product's hero and demands that their average colours can be told
// apart.
TEST_F(DemoServiceTest, HeroPicturesDifferInHue) {
    std::set<std::uint32_t> centres;
    for (const DemoProduct& p : sample_products()) {
        RgbaImage hero = draw_hero(p.hue, p.motif);
        // The average colour of the upper right area, where the product's glow sits.
        double r = 0, g = 0, b = 0;
        for (int y = 20; y < 200; ++y) {
            for (int x = 800; x < 1180; ++x) {
                // Pixels are stored row by row at four bytes each, so the offset is (y * width +
                // x) * 4; the fourth byte is not read.
                const std::uint8_t* px = &hero.pixels[(static_cast<std::size_t>(y) * kHeroWidth + x) * 4];
                r += px[0], g += px[1], b += px[2];
            }
        }
        // The number of pixels sampled: rows 20 to 199 and columns 800 to 1179. It has to change
        // together with the loop bounds.
        double n = 180.0 * 380.0;
        // Each average is reduced to 16 steps and the three are packed into one number, so tiny
        // differences do not count as different colours. An average of (200, 100, 40) gives 12, 6
        // and 2, packed as 0xC62.
        centres.insert((static_cast<std::uint32_t>(r / n) / 16 << 8) | (static_cast<std::uint32_t>(g / n) / 16 << 4) |
                       (static_cast<std::uint32_t>(b / n) / 16));
    }
    EXPECT_EQ(centres.size(), sample_products().size());
}

TEST_F(DemoServiceTest, StateFileKeepsAccountsSessionsAndOrdersAcrossRestarts) {
    ScratchDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string file = (dir.path() / "demo-state.json").string();
    start({.state_file = file, .auto_confirm_seconds = 0, .clock = {}});
    std::string token = sign_up("keeper@example.com");
    std::string id = order(token)["order"].value("orderId", "");
    // The file must exist as soon as the replies have arrived; state is saved while serving
    // requests, not at shutdown.
    ASSERT_TRUE(std::filesystem::exists(file));
    // No temporary file may be left beside the state file after a save.
    EXPECT_FALSE(std::filesystem::exists(file + ".tmp"));
    // Only the owner may have access, because the file holds sessions and password hashes.
    auto perms = std::filesystem::status(file).permissions();
    EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);
    {
        std::ifstream in(file);
        std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_EQ(text.find("secret1"), std::string::npos);  // only the salted hash is kept
    }

    // The old server has to stop before start() sets up the new service, because its routes still
    // call into the old one.
    server_.reset();
    start({.state_file = file, .auto_confirm_seconds = 0, .clock = {}});
    EXPECT_TRUE(service_->load_warning().empty());
    // The token was issued before the restart, so this one query proves that both the session and
    // the order were loaded.
    EXPECT_EQ(status_of(id, token), "pending");
    EXPECT_EQ(post("/api/login", {{"email", "keeper@example.com"}, {"password", "secret1"}}).status, 200);
    EXPECT_EQ(post("/api/register", {{"email", "keeper@example.com"}, {"password", "secret1"}}).status, 400);
}

// Covers four kinds of damage: truncated JSON, a complete object followed by a stray character,
// valid JSON of the wrong type, and an empty file. An empty file counts as damaged, not as absent.
TEST_F(DemoServiceTest, DamagedStateFileIsMovedAsideNeverOverwritten) {
    ScratchDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string file = (dir.path() / "demo-state.json").string();
    for (const std::string& damaged : {std::string("{ truncated"), std::string(R"({"accounts": {}, "orders": []})") + "x",
                                      std::string("[]"), std::string("")}) {
        // The clock stands at the same moment in every round, so the moved file gets the same name
        // each time; the folder is emptied to free that name.
        std::filesystem::remove_all(dir.path());
        std::filesystem::create_directories(dir.path());
        // The temporary stream is flushed and closed at the end of this statement, so the content
        // is on disk before start() reads it.
        std::ofstream(file, std::ios::binary) << damaged;
        start({.state_file = file, .auto_confirm_seconds = 0, .clock = {}});
        // 1'700'000'000'000 ms is 2023-11-14 22:13:20 UTC.
        const std::string aside = file + ".damaged-20231114-221320";
        EXPECT_NE(service_->load_warning().find(file), std::string::npos) << service_->load_warning();
        EXPECT_NE(service_->load_warning().find(aside), std::string::npos) << service_->load_warning();
        // Registering forces a save. Only after that does it mean something that the moved file
        // still holds the original bytes.
        sign_up("fresh@example.com");
        std::ifstream kept(aside, std::ios::binary);
        ASSERT_TRUE(kept.good()) << aside;
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), std::istreambuf_iterator<char>()), damaged);
        std::ifstream in(file);
        // With exceptions turned off, a parse failure yields a discarded value, which the
        // is_object() check then reports as an ordinary failure.
        json saved = json::parse(in, nullptr, false);
        ASSERT_TRUE(saved.is_object());
        EXPECT_TRUE(saved.contains("accounts"));
        server_.reset();
    }
}

// When the damaged file can be neither read nor moved, keeping it intact matters more than saving
// new state.
TEST_F(DemoServiceTest, DamagedStateFileThatCannotBeMovedStopsTheService) {
    ScratchDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string file = (dir.path() / "demo-state.json").string();
    std::ofstream(file, std::ios::binary) << "{ truncated";
    // A non-empty folder already holds the name the file would be moved to.
    std::filesystem::create_directories(file + ".damaged-20231114-221320/inside");
    start({.state_file = file, .auto_confirm_seconds = 0, .clock = {}});
    EXPECT_NE(service_->startup_error().find(file), std::string::npos) << service_->startup_error();
    // The reply is deliberately not checked; the request is there to provoke a save, and the file
    // must still hold its old bytes afterwards.
    post("/api/register", {{"email", "fresh@example.com"}, {"password", "secret1"}});
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "{ truncated");
}

TEST_F(DemoServiceTest, OperatorRoutesAcceptAPostWithoutBody) {
    start();
    std::string token = sign_up("buyer@example.com");
    std::string id = order(token)["order"].value("orderId", "");
    // As `curl -X POST <url>` sends it: no body and no Content-Length.
    std::string request = "POST /admin/orders/" + id + "/confirm HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                          "Connection: close\r\n\r\n";
    // Sent as raw bytes so that no client library adds a Content-Length. "Connection: close" makes
    // the server end the connection after its reply.
    std::string answer = raw_exchange(request);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    // The buyer never reported payment: the operator can confirm a pending order directly.
    EXPECT_EQ(status_of(id, token), "paid");
}

// Operator routes take no token, so they are guarded by where a request comes from. The Host must
// name the local machine, and an Origin, if sent, must match the service's own. A browser sends
// both truthfully, whatever page made the request.
TEST_F(DemoServiceTest, OperatorRoutesRefuseOtherHostNamesAndOtherSitesPages) {
    start();
    std::string token = sign_up("buyer@example.com");
    std::string id = order(token)["order"].value("orderId", "");
    const std::string own = "127.0.0.1:" + std::to_string(server_->port());
    struct Case {
        std::string host;
        std::string origin;  // empty: none sent
        int status;
    };
    const Case cases[] = {
        {"evil.example:" + std::to_string(server_->port()), "", 403},  // a name pointed at 127.0.0.1
        {own, "http://evil.example", 403},                             // another site's page
        {own, "null", 403},
        {"localhost:" + std::to_string(server_->port()), "", 200},
        {own, "http://" + own, 200},  // the operator page itself
    };
    httplib::Client client("127.0.0.1", server_->port());
    for (const Case& c : cases) {
        httplib::Headers headers{{"Host", c.host}};
        if (!c.origin.empty()) headers.emplace("Origin", c.origin);
        for (const char* path : {"/admin", "/admin/orders"}) {
            auto res = client.Get(path, headers);
            ASSERT_TRUE(res);
            EXPECT_EQ(res->status, c.status) << path << " Host " << c.host << " Origin " << c.origin;
        }
        // The order does not exist, so an admitted request ends in 404, which shows it reached the
        // lookup, while a refused one stops earlier with 403.
        auto res = client.Post("/admin/orders/OV-NONE/reject", headers, "", "text/plain");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status == 200 ? 404 : 403) << "Host " << c.host << " Origin " << c.origin;
    }
    EXPECT_EQ(status_of(id, token), "pending");
}

// Covers both decisions on reported and unreported orders. Any second decision answers 409, even
// one that repeats the first.
TEST_F(DemoServiceTest, OnlyAnUndecidedOrderCanBeDecidedAndOnlyOnce) {
    start();
    std::string token = sign_up("buyer@example.com");
    struct Case {
        bool reported;        // the buyer pressed "I have paid" first
        const char* first;    // the operator's first decision
        const char* settled;  // the status it leaves
    };
    for (const Case& c : {Case{false, "confirm", "paid"}, Case{true, "confirm", "paid"}, Case{false, "reject", "rejected"},
                          Case{true, "reject", "rejected"}}) {
        std::string id = order(token)["order"].value("orderId", "");
        if (c.reported) {
            ASSERT_EQ(post("/api/order/paid", {{"orderId", id}}, token).status, 200);
        }
        ASSERT_EQ(post("/admin/orders/" + id + "/" + c.first, json::object()).status, 200) << c.first;
        for (const char* again : {"confirm", "reject"}) {
            Reply r = post("/admin/orders/" + id + "/" + again, json::object());
            EXPECT_EQ(r.status, 409) << c.first << " then " << again;
            EXPECT_TRUE(has_error_text(r)) << r.raw;
        }
        // Checked after both repeats, so a refusal that changed the status anyway would show up
        // here.
        EXPECT_EQ(status_of(id, token), c.settled) << c.first;
    }
}

// Opens 16 connections that send nothing, then expects a normal request to be answered. A server
// that ties up one worker per open connection could have none left for it.
TEST_F(DemoServiceTest, IdleConnectionsDoNotHoldUpOthers) {
    start();
    std::vector<int> idle;
    for (int i = 0; i < 16; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(server_->port()));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        idle.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let the server take them all
    httplib::Client client("127.0.0.1", server_->port());
    // The 3 s limits turn a stalled server into a failed result instead of a test that hangs.
    client.set_connection_timeout(3, 0);
    client.set_read_timeout(3, 0);
    auto res = client.Get("/api/site");
    // The sockets are closed before the assertion, because a failing ASSERT leaves the function at
    // once and would leak them.
    for (int fd : idle) ::close(fd);
    ASSERT_TRUE(res) << "no answer within 3 s while 16 connections sat idle";
    EXPECT_EQ(res->status, 200);
}

// The limit is exact: a session works one millisecond before 30 days and is refused at 30 days.
// The request just before the limit does not extend it, so the age counts from sign-in, not from
// last use.
TEST_F(DemoServiceTest, SessionsExpireAfterThirtyDays) {
    start();
    std::string token = sign_up("buyer@example.com");
    advance(std::chrono::hours(24 * 30) - std::chrono::milliseconds(1));
    // OV-NONE does not exist, so 404 means the token was accepted and the order looked up, whereas
    // 401 means it was refused. The next test uses the same probe.
    EXPECT_EQ(get("/api/order/OV-NONE", token).status, 404);  // still signed in
    advance(std::chrono::milliseconds(1));
    // An expired token and one that was never issued get the same reply.
    for (const std::string& t : {token, std::string(64, 'a')}) {
        Reply r = get("/api/order/OV-NONE", t);
        EXPECT_EQ(r.status, 401);
        EXPECT_EQ(r.body.value("error", ""), "登录已过期,请重新登录");
    }
    std::string fresh = post("/api/login", {{"email", "buyer@example.com"}, {"password", "secret1"}}).body.value("token", "");
    EXPECT_EQ(get("/api/order/OV-NONE", fresh).status, 404);
}

// Registration plus 12 sign-ins makes 13 sessions for one account. Only the newest 10 survive, so
// indices 0 to 2 are dropped and 3 to 12 stay.
TEST_F(DemoServiceTest, EachAccountKeepsOnlyItsNewestSessions) {
    ScratchDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string file = (dir.path() / "demo-state.json").string();
    start({.state_file = file, .auto_confirm_seconds = 0, .clock = {}});
    std::vector<std::string> tokens{sign_up("buyer@example.com")};
    std::string other = sign_up("other@example.com");
    for (int i = 0; i < 12; ++i) {
        // Moving the clock gives each session its own time, which makes clear which ones are the
        // oldest.
        advance(std::chrono::seconds(1));
        tokens.push_back(post("/api/login", {{"email", "buyer@example.com"}, {"password", "secret1"}}).body.value("token", ""));
    }
    int live = 0;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        int status = get("/api/order/OV-NONE", tokens[i]).status;
        // The comparison adds 1 for a live session and 0 otherwise.
        live += status == 404;
        if (i < 3) {
            EXPECT_EQ(status, 401) << "session " << i << " should have been dropped";
        }
    }
    EXPECT_EQ(live, 10);
    // This session is older than all 12 sign-ins yet survives, because the limit applies per
    // account and not to the whole service.
    EXPECT_EQ(get("/api/order/OV-NONE", other).status, 404);  // another account's session is untouched
    std::ifstream in(file);
    json saved = json::parse(in, nullptr, false);
    // Ten sessions of the buyer plus one of the other account: dropped sessions must leave the
    // file too, not only memory.
    EXPECT_EQ(saved["accounts"]["sessions"].size(), 11u);
}

}  // namespace
}  // namespace orvel::demo
