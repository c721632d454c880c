// Applying the one result message of a foreground task to App, and the catalogue load.
#pragma once
#include "app/app.hpp"

namespace orvel {

void apply_message(App& app, UiContext& ui, Msg msg);

// The catalogue and site load for the current service address.
void start_catalog_load(App& app, UiContext& ui);

}  // namespace orvel
