// N HTTPS exchanges, each made the way one task of the program makes it (a fresh ApiClient, one
// GET), and what went wrong in the ones that failed.
#pragma once
#include <cstddef>
#include <map>
#include <string>

namespace orvel::bench {

struct Tally {
    std::size_t exchanges = 0;
    std::size_t failures = 0;
    std::map<std::string, std::size_t> by_error;  // error description -> how many times
    // Exchanges answered only on the client's second try (a connection that broke before the request
    // went out), by what the first try said.
    std::size_t recovered = 0;
    std::map<std::string, std::size_t> recovered_by_error;
    double seconds = 0;
};

// base is "https://localhost:<port>"; ca_pem the root that vouches for the server's certificate.
// Each failure is also written to stderr with its number, as it happens.
Tally run_exchanges(const std::string& base, const std::string& ca_pem, std::size_t n);

// One line for the driver script: "result<TAB>case<TAB>N<TAB>failures<TAB>seconds<TAB>errors<TAB>
// recovered<TAB>their first tries", each list of errors as "<description> ×<count>" joined by " / "
// ("-" when there are none).
std::string result_line(const std::string& case_name, const Tally& tally);

}  // namespace orvel::bench
