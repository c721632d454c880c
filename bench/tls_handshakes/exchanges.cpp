#include "exchanges.hpp"

#include <chrono>
#include <cstdio>
#include <iostream>

#include "net/api_client.hpp"
#include "suite_server.hpp"

namespace orvel::bench {

namespace {

// What a failed exchange says about itself. A reply that came but is wrong is named by its status;
// a transport failure (no reply) has only status 0 to show.
std::string describe(const ApiReply& reply) {
    if (reply.status == 0) return "status 0";
    if (reply.status != 200) return "status " + std::to_string(reply.status);
    return "status 200, unexpected body";
}

}  // namespace

Tally run_exchanges(const std::string& base, const std::string& ca_pem, std::size_t n) {
    static const nlohmann::json expected = nlohmann::json::parse(CATALOG_BODY);
    Tally tally;
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < n; ++i) {
        ApiClient client(base);
        client.add_trust_anchor_for_tests(ca_pem);
        const ApiReply reply = client.request("GET", "/api/catalog");
        ++tally.exchanges;
        if (reply.status == 200 && reply.body == expected) continue;
        ++tally.failures;
        const std::string what = describe(reply);
        ++tally.by_error[what];
        std::cerr << "exchange " << i + 1 << " of " << n << " failed: " << what << "\n";
    }
    tally.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return tally;
}

std::string result_line(const std::string& case_name, const Tally& tally) {
    std::string errors;
    for (const auto& [what, count] : tally.by_error) {
        if (!errors.empty()) errors += "; ";
        errors += what + " \u00d7" + std::to_string(count);
    }
    if (errors.empty()) errors = "-";
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", tally.seconds);
    return "result\t" + case_name + "\t" + std::to_string(tally.exchanges) + "\t" +
           std::to_string(tally.failures) + "\t" + seconds + "\t" + errors;
}

}  // namespace orvel::bench
