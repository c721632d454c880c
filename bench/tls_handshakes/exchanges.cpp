#include "exchanges.hpp"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <regex>

#include "files/diagnostic_log.hpp"
#include "net/api_client.hpp"
#include "suite_server.hpp"
#include "temp_dir.hpp"

namespace orvel::bench {

namespace {

// curl words a failed connect as "... after 12 ms: ..."; the time would split one error into many.
std::string without_timing(const std::string& text) {
    static const std::regex timing(" after [0-9]+ ms");
    return std::regex_replace(text, timing, "");
}

// What a failed exchange says about itself: the transport's reason when no reply came, else the
// status of the wrong reply.
std::string describe(const ApiReply& reply) {
    if (reply.status == 0) return without_timing(reply.failure.describe());
    if (reply.status != 200) return "status " + std::to_string(reply.status);
    return "status 200, unexpected body";
}

// The client retries a connection that broke before the request went out, and says so only in its
// diagnostic log: "... no connection (<first try>); tried again: answered 200". Gives <first try>
// for such a line, nothing for any other.
std::optional<std::string> recovered_first_try(const std::string& line) {
    const std::string head = "no connection (";
    const std::string tail = "); tried again: answered ";
    const auto from = line.find(head);
    const auto to = line.rfind(tail);
    if (from == std::string::npos || to == std::string::npos || to < from) return std::nullopt;
    return without_timing(line.substr(from + head.size(), to - from - head.size()));
}

}  // namespace

Tally run_exchanges(const std::string& base, const std::string& ca_pem, std::size_t n) {
    static const nlohmann::json expected = nlohmann::json::parse(CATALOG_BODY);
    const testing::TempDir dir;
    // Large enough never to rotate during a run, so every line stays readable.
    const auto log = std::make_shared<DiagnosticLog>(dir / "client.log", std::uintmax_t{1} << 30);
    std::size_t log_read = 0;
    Tally tally;
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < n; ++i) {
        ApiClient client(base, log);
        client.add_trust_anchor_for_tests(ca_pem);
        const ApiReply reply = client.request("GET", "/api/catalog");
        ++tally.exchanges;

        std::error_code ec;
        const auto log_size = std::filesystem::file_size(log->file(), ec);
        if (!ec && log_size > log_read) {
            const std::string added = testing::TempDir::read(log->file()).substr(log_read);
            log_read = static_cast<std::size_t>(log_size);
            if (const auto first_try = recovered_first_try(added)) {
                ++tally.recovered;
                ++tally.recovered_by_error[*first_try];
                std::cerr << "exchange " << i + 1 << " of " << n << " answered on the second try; first: " << *first_try << "\n";
            }
        }

        if (reply.status == 200 && reply.body == expected) continue;
        ++tally.failures;
        const std::string what = describe(reply);
        ++tally.by_error[what];
        std::cerr << "exchange " << i + 1 << " of " << n << " failed: " << what << "\n";
    }
    tally.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return tally;
}

namespace {

// "<description> ×<count>" joined by " / " ("-" when there are none). Descriptions hold "; " of
// their own.
std::string grouped(const std::map<std::string, std::size_t>& by_error) {
    std::string text;
    for (const auto& [what, count] : by_error) {
        if (!text.empty()) text += " / ";
        text += what + " \u00d7" + std::to_string(count);
    }
    return text.empty() ? "-" : text;
}

}  // namespace

std::string result_line(const std::string& case_name, const Tally& tally) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", tally.seconds);
    return "result\t" + case_name + "\t" + std::to_string(tally.exchanges) + "\t" +
           std::to_string(tally.failures) + "\t" + seconds + "\t" + grouped(tally.by_error) + "\t" +
           std::to_string(tally.recovered) + "\t" + grouped(tally.recovered_by_error);
}

}  // namespace orvel::bench
