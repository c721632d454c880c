// Applying the answer of a user request to App (the order's own answers go to the order session
// first, which hands on what is not about the order).
#pragma once
#include "app/layer.hpp"

#include "app/app.hpp"

namespace orvel {

void apply_message(App& app, Msg msg);

}  // namespace orvel
