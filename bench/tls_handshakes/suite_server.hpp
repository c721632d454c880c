// The tests' own HTTPS server (cpp-httplib on OpenSSL), in this process, with the TLS version and
// session tickets set for one benchmark case.
#pragma once
#include <memory>
#include <string>

#include "loopback_server.hpp"

namespace orvel::bench {

struct TlsCase {
    bool tls12_only = false;  // false: the server's default (TLS 1.3)
    bool tickets = true;      // false: no session tickets at all, stateless or stateful
};

class SuiteServer {
public:
    // Serves GET /api/catalog with a small JSON answer; cert and key are PEM files.
    SuiteServer(const std::string& cert_file, const std::string& key_file, TlsCase tls);
    SuiteServer(const SuiteServer&) = delete;
    SuiteServer& operator=(const SuiteServer&) = delete;

    // https://localhost:<port>, as the Windows client needs a host name.
    std::string url() const;

private:
    testing::LoopbackServer server_;
};

// The body both kinds of server answer, so a reply can be checked byte for byte.
inline constexpr const char* CATALOG_BODY = R"({"products":[]})";

}  // namespace orvel::bench
