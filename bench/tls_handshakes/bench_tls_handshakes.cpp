// HTTPS exchanges against a loopback TLS server, counted by outcome. bench/tls_handshakes/run drives
// it through every case, on Linux and as the Windows program under Wine.
//
//   bench_tls_handshakes certs DIR                        CA, certificate and key for an outside server
//   bench_tls_handshakes suite tls13|tls12 tickets|no-tickets N
//                                                         against the tests' server in this process
//   bench_tls_handshakes server URL CA_FILE CASE_NAME N   against a server already listening at URL
//
// Prints "curl<TAB><libcurl version>" and then the result line (exchanges.hpp) on stdout; each
// failure as it happens on stderr.
#include <curl/curl.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>

#include "exchanges.hpp"
#include "net/transport_setup.hpp"
#include "suite_server.hpp"
#include "temp_dir.hpp"
#include "tls_certs.hpp"

namespace {

using namespace orvel;
namespace fs = std::filesystem;

int usage() {
    std::cerr << "usage: bench_tls_handshakes certs DIR\n"
                 "       bench_tls_handshakes suite tls13|tls12 tickets|no-tickets N\n"
                 "       bench_tls_handshakes server URL CA_FILE CASE_NAME N\n";
    return 2;
}

std::size_t count_arg(const char* text) {
    const long long n = std::atoll(text);
    if (n <= 0) throw std::runtime_error(std::string("not a count of exchanges: ") + text);
    return static_cast<std::size_t>(n);
}

void print_curl_version() { std::cout << "curl\t" << curl_version() << "\n"; }

int make_certs(const fs::path& dir) {
    fs::create_directories(dir);
    // Also writes the CA as ca.pem beside them.
    const auto tls = testing::make_ca_signed_server(dir);
    std::cout << "ca\t" << (dir / "ca.pem").string() << "\ncert\t" << tls.cert_file.string() << "\nkey\t"
              << tls.key_file.string() << "\n";
    return 0;
}

int against_suite(std::string_view version, std::string_view tickets, std::size_t n) {
    if ((version != "tls13" && version != "tls12") || (tickets != "tickets" && tickets != "no-tickets"))
        return usage();
    bench::TlsCase tls;
    tls.tls12_only = version == "tls12";
    tls.tickets = tickets == "tickets";
    const testing::TempDir dir;
    const auto files = testing::make_ca_signed_server(dir.path());
    const bench::SuiteServer server(files.cert_file.string(), files.key_file.string(), tls);
    const std::string name = std::string("suite ") + (tls.tls12_only ? "TLS 1.2" : "TLS 1.3") + ", tickets " +
                             (tls.tickets ? "on" : "off");
    std::cerr << name << ": " << server.url() << "\n";
    print_curl_version();
    std::cout << bench::result_line(name, bench::run_exchanges(server.url(), files.ca_pem, n)) << std::endl;
    return 0;
}

int against_server(const std::string& url, const fs::path& ca_file, const std::string& name, std::size_t n) {
    const std::string ca_pem = testing::TempDir::read(ca_file);
    if (ca_pem.empty()) throw std::runtime_error("no CA in " + ca_file.string());
    print_curl_version();
    std::cout << bench::result_line(name, bench::run_exchanges(url, ca_pem, n)) << std::endl;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const orvel::TransportSetup transport;
        const std::string_view mode = argc > 1 ? argv[1] : "";
        if (mode == "certs" && argc == 3) return make_certs(argv[2]);
        if (mode == "suite" && argc == 5) return against_suite(argv[2], argv[3], count_arg(argv[4]));
        if (mode == "server" && argc == 6) return against_server(argv[2], argv[3], argv[4], count_arg(argv[5]));
        return usage();
    } catch (const std::exception& e) {
        std::cerr << "bench_tls_handshakes: " << e.what() << "\n";
        return 1;
    }
}
