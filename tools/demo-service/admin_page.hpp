// The operator's page at GET /admin: the order list with the confirm and reject buttons.
#pragma once
#include <string_view>

namespace orvel::demo {

// One self-contained HTML document (style and script inline, nothing fetched but /admin/orders
// and the decision routes).
std::string_view admin_page_html();

}  // namespace orvel::demo
