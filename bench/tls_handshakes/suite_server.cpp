#include "suite_server.hpp"

#include <openssl/ssl.h>

#include <stdexcept>

namespace orvel::bench {

SuiteServer::SuiteServer(const std::string& cert_file, const std::string& key_file, TlsCase tls)
    : server_(cert_file, key_file) {
    // Every connection's SSL object is made from this context, so changing it before start() is
    // enough.
    SSL_CTX* ctx = static_cast<httplib::SSLServer&>(server_.server()).ssl_context();
    if (ctx == nullptr) throw std::runtime_error("the TLS server has no SSL context");
    if (tls.tls12_only && SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION) != 1)
        throw std::runtime_error("cannot cap the server at TLS 1.2");
    if (!tls.tickets) {
        // SSL_OP_NO_TICKET alone still sends TLS 1.3 tickets (stateful ones); none at all also
        // needs the ticket count at zero.
        SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET);
        if (SSL_CTX_set_num_tickets(ctx, 0) != 1) throw std::runtime_error("cannot turn session tickets off");
    }
    server_.server().Get("/api/catalog", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(CATALOG_BODY, "application/json");
    });
    server_.start();
}

std::string SuiteServer::url() const { return "https://localhost:" + std::to_string(server_.port()); }

}  // namespace orvel::bench
