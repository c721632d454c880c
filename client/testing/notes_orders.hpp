// The one product the order tests buy, 云笔记 on its monthly plan, and the rows of the orders file
// that buying it leaves.
#pragma once
#include <cstdint>
#include <string>

#include "files/orders_file.hpp"
#include "headless_ui.hpp"
#include "test_shop.hpp"

namespace orvel::testing {

// The account the order tests sign in with, and their clock: an hour, and the headless window's
// wall clock at its start.
inline constexpr const char* ME = "me@example.com";
inline constexpr std::uint64_t HOUR_MS = 60ull * 60 * 1000;
inline constexpr std::uint64_t NOW_MS = HeadlessUi::WALL_CLOCK_START_MS;

// The shop sells 云笔记 月付 at 19.9 and answers every order with that amount.
void sell_notes(TestShop& shop);

// An order of 云笔记 月付 made at `created` (ms since 1970); one still unfinished carries a real
// payment code picture, as one the shop gave would.
OrderRecord notes_order(std::string id, std::string status, std::uint64_t created);

}  // namespace orvel::testing
