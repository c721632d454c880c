#include "app/catalogue_load.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

#include "imgui.h"
#include "net/kept_wall.hpp"
#include "widgets/layout.hpp"

namespace orvel {

namespace {

// The spinner of a wall still empty turns on frames this often.
constexpr auto SPINNER_FRAMES = std::chrono::milliseconds(120);

void start_load(App& app, UiContext& ui, Clock::duration wait, bool user_asked) {
    Catalogue& c = app.catalogue;
    if (c.delay) c.delay->cancel();  // a retry still waiting is replaced by this one
    c.requested = true;
    c.user_asked = user_asked;
    c.delay = wait > Clock::duration::zero() ? std::make_shared<Delay>() : nullptr;
    start_in_slot(c.pending, ui,
                  [client = app.connection.access().download_client(), disk = c.disk, held = c.held,
                   delay = c.delay, wait]() mutable {
                      if (delay && !delay->wait_for(wait)) return Msg{Msg::Status{}};  // replaced; nobody listens
                      return load_catalog_task(std::move(client), std::move(disk), std::move(held));
                  });
}

void loaded(App& app, Msg::Catalog& m) {
    Catalogue& c = app.catalogue;
    const bool came_back = c.failure.has_value();
    if (!m.unchanged) c.products = std::move(m.products);
    if (!m.site_unchanged) c.site = std::move(m.site);
    c.from_last_time = false;
    c.held = {};
    c.failure.reset();
    c.failures = 0;
    c.link_lost = false;
    app.images.links->answered(origin_of(app.connection.server));
    // Said once, where readers hear news: the wall on screen is live again.
    if (came_back) app.foreground.status_line = Status{false, CATALOGUE_BACK_TEXT};
}

void failed(App& app, UiContext& ui, const Status& status) {
    Catalogue& c = app.catalogue;
    ++c.failures;
    c.failure = status.text;
    // Only a transport failure carries this text: the service gave no answer at all.
    c.link_lost = status.text == CONNECT_ERROR;
    if (c.link_lost) app.images.links->lost(origin_of(app.connection.server));
    // The status line tells once, and again when the user asked; tries of their own stay quiet.
    // Over a wall from last time the offline notice says it instead.
    if ((c.failures == 1 && !c.from_last_time) || c.user_asked) app.foreground.status_line = status;
    const Clock::duration wait = c.backoff.after(c.failures);
    c.retry_at = ui.now() + wait;
    start_load(app, ui, wait, false);
}

}  // namespace

void show_kept_wall(App& app) {
    Catalogue& c = app.catalogue;
    if (!c.disk) return;
    auto wall = read_kept_wall(*c.disk, app.connection.server);
    if (!wall) return;
    c.products = std::move(wall->products);
    c.site = std::move(wall->site);
    c.from_last_time = true;
    c.held = HeldWall{wall->catalog_validators, wall->site_validators};
}

void tick_catalogue(App& app, UiContext& ui) {
    Catalogue& c = app.catalogue;
    if (auto msg = take_result(c.pending, [] { return Msg::error(TASK_ENDED_TEXT); })) {
        if (auto* m = std::get_if<Msg::Catalog>(&msg->kind)) loaded(app, *m);
        else if (auto* s = std::get_if<Msg::Status>(&msg->kind)) failed(app, ui, *s);
    }
    const bool focus_back = ui.take_focus_gained();
    if (!c.requested) {
        start_load(app, ui, Clock::duration::zero(), false);
    } else if (c.failure && c.delay && ui.now() < c.retry_at) {
        // A retry is waiting: the user came back to the window, or another answer says the link works.
        const bool link_back = c.link_lost && !app.images.links->down(origin_of(app.connection.server));
        if (focus_back || link_back) {
            c.retry_at = ui.now();
            start_load(app, ui, Clock::duration::zero(), false);
        }
    }
    // Only the spinner of a wall still empty needs frames; a wall from last time rests meanwhile.
    if (c.products.empty() && c.loading()) ui.request_repaint_after(SPINNER_FRAMES);
}

void retry_catalogue(App& app, UiContext& ui) {
    app.catalogue.retry_at = ui.now();
    start_load(app, ui, Clock::duration::zero(), true);
}

void forget_catalogue(App& app) {
    Catalogue& c = app.catalogue;
    if (c.delay) c.delay->cancel();
    // Everything of the old address goes; where the wall is kept and how long to wait stay.
    Catalogue fresh;
    fresh.disk = std::move(c.disk);
    fresh.backoff = c.backoff;
    c = std::move(fresh);
}

std::vector<std::string> first_screen_heroes(const std::vector<Product>& products) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const float column = std::min(display.x, px(layout::CONTENT_COLUMN_WIDTH));
    const float card = std::clamp(layout::CARD_HEIGHT_RATIO * column, px(layout::CARD_MIN_HEIGHT), px(layout::CARD_MAX_HEIGHT));
    const auto cards = display.y > 0.0f ? static_cast<std::size_t>(std::ceil(display.y / card)) : std::size_t{3};
    std::vector<std::string> heroes;
    for (std::size_t i = 0; i < products.size() && i < cards; ++i) heroes.push_back(products[i].hero);
    return heroes;
}

}  // namespace orvel
