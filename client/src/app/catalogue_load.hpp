// The catalogue and site load. A start shows the wall kept from the last run at once and asks the
// service in the background; the live answer replaces it whole. A failed load is tried again by
// itself (Catalogue::backoff, at once when the window is focused again, when the service's link is
// seen back, or on "重试"); between tries the window rests, the next try waiting in its own task.
#pragma once
#include "app/layer.hpp"

#include "app/app.hpp"

namespace orvel {

// The text of the status line when the live catalogue is back after a failed load.
inline constexpr const char* CATALOGUE_BACK_TEXT = "已重新连上服务器,产品目录已更新";

// The wall kept for the current service address, if any, onto the screen (at start, and when the
// address changes). Nothing is asked of the service here.
void show_kept_wall(App& app);

// Every frame: the load's answer, the first load for the address, an early retry when one is due.
void tick_catalogue(App& app, UiContext& ui);

// "重试": the load now, whatever its backoff says.
void retry_catalogue(App& app, UiContext& ui);

// The address changed: whatever was loading or shown for the old one goes.
void forget_catalogue(App& app);

// The heroes of the cards a window of the display's size shows before it is scrolled.
std::vector<std::string> first_screen_heroes(const std::vector<Product>& products);

}  // namespace orvel
