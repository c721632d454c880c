// The one product the order tests buy, 云笔记 on its monthly plan, and the rows of the orders file
// that buying it leaves.
#pragma once
#include <cstdint>
#include <string>

#include "files/orders_file.hpp"
#include "test_shop.hpp"

namespace orvel::testing {

// The shop sells 云笔记 月付 at 19.9 and answers every order with that amount.
void sell_notes(TestShop& shop);

// An order of 云笔记 月付 made at `created` (ms since 1970); one still unfinished carries a real
// payment code picture, as one the shop gave would.
OrderRecord notes_order(std::string id, std::string status, std::uint64_t created);

}  // namespace orvel::testing
