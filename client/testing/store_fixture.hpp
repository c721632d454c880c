// Shared setup of the storefront screen tests: a loopback shop with a catalogue and a headless App
// pointed at it, already past its first catalogue load.
#pragma once
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "files/local_files.hpp"
#include "headless_ui.hpp"
#include "temp_dir.hpp"
#include "test_shop.hpp"

namespace orvel::testing {

struct StoreTest : ::testing::Test {
    TempDir dir;
    TestShop shop;

    struct Options {
        nlohmann::json site = nullptr;
        ImVec2 display = ImVec2(960, 880);  // pixels
        float scale = 1.0f;                  // the monitor's content scale
        bool signed_in = false;
        int texture_limit = 0;               // the font atlas's largest side (0: ImGui's own)
    };

    std::unique_ptr<HeadlessUi> open(const nlohmann::json& products, Options options) {
        shop.set_catalog({{"products", products}});
        shop.set_site(options.site);
        save_server(dir / std::string(SETTINGS_FILE_NAME), shop.url());
        if (options.signed_in)
            TempDir::write(dir / std::string(ACCOUNT_FILE_NAME), R"({"email":"a@example.com","token":"t","ts":1})");
        // Each open is a first start: no order of an earlier open comes back, and the first order
        // has the same number in each.
        std::filesystem::remove(dir / std::string(ORDERS_FILE_NAME));
        shop.restart_order_numbers();
        auto h = std::make_unique<HeadlessUi>(dir.path(), options.display, options.scale, options.texture_limit);
        EXPECT_TRUE(h->settle());
        h->frames(2);  // auto-sized columns settle one frame after their content changes
        return h;
    }
    std::unique_ptr<HeadlessUi> open(const nlohmann::json& products) { return open(products, Options{}); }

    // Opens the page of `app_id` directly, without going through the wall.
    static void show_page(HeadlessUi& h, const std::string& app_id) {
        h.app().nav.selected = app_id;
        h.frames(2);
    }
};

}  // namespace orvel::testing
