// What the buy buttons of the product page asked for during one frame. The page acts on it only
// after it has drawn itself, so nothing it draws can see a half-changed App.
#pragma once
#include "app/layer.hpp"

#include <optional>
#include <string>

namespace orvel {

struct BuyIntent {
    bool signed_in = false;
    std::optional<std::string> plan;  // the plan to order
    bool sign_in_needed = false;

    void press(const std::string& plan_id) {
        if (signed_in) {
            plan = plan_id;
        } else {
            sign_in_needed = true;
        }
    }
};

}  // namespace orvel
