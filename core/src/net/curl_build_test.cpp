// What the libcurl the program links must and must not carry. The Linux build takes a libcurl built
// from Debian's source with HTTP(S) alone; linking the system's libcurl4 again, or losing one of the
// parts the transport counts on, would go unnoticed without these.
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include <link.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

#include "net/api_client.hpp"
#include "raw_listener.hpp"
#include "temp_dir.hpp"
#include "tls_certs.hpp"
#endif

namespace orvel {
namespace {

TEST(CurlBuild, SpeaksHttpAndHttpsAndNothingElse) {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    std::set<std::string> protocols;
    for (const char* const* p = info->protocols; *p != nullptr; ++p) protocols.insert(*p);
    EXPECT_EQ(protocols, (std::set<std::string>{"http", "https"}));
}

struct Feature {
    const char* name;
    int bit;
    bool wanted;
};

TEST(CurlBuild, CarriesWhatTheTransportUsesAndNoneOfTheRest) {
    const std::vector<Feature> features = {
        {"SSL", CURL_VERSION_SSL, true},
        // Time limits with CURLOPT_NOSIGNAL hold during name look-ups only with a resolver thread.
        {"AsynchDNS", CURL_VERSION_ASYNCHDNS, true},
        {"IPv6", CURL_VERSION_IPV6, true},
#ifndef _WIN32
        {"HTTP2", CURL_VERSION_HTTP2, true},
        {"IDN", CURL_VERSION_IDN, true},
        // Compressed answers would be unpacked behind the download limits' back.
        {"libz", CURL_VERSION_LIBZ, false},
        {"brotli", CURL_VERSION_BROTLI, false},
        {"zstd", CURL_VERSION_ZSTD, false},
        {"GSS-API", CURL_VERSION_GSSAPI, false},
        {"Kerberos", CURL_VERSION_KERBEROS5, false},
        {"SPNEGO", CURL_VERSION_SPNEGO, false},
        {"PSL", CURL_VERSION_PSL, false},
        {"UnixSockets", CURL_VERSION_UNIX_SOCKETS, false},
#endif
    };
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    for (const Feature& f : features) EXPECT_EQ((info->features & f.bit) != 0, f.wanted) << f.name;
}

#ifndef _WIN32

// The system's shared OpenSSL, so its security updates reach the program through apt.
TEST(CurlBuild, TlsIsTheSystemsOpenSsl) {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    ASSERT_NE(info->ssl_version, nullptr);
    EXPECT_EQ(std::string(info->ssl_version).rfind("OpenSSL/3", 0), 0u) << info->ssl_version;
    bool shared_ssl = false;
    dl_iterate_phdr(
        [](dl_phdr_info* object, std::size_t, void* found) {
            if (std::strstr(object->dlpi_name, "/libssl.so.3") != nullptr) *static_cast<bool*>(found) = true;
            return 0;
        },
        &shared_ssl);
    EXPECT_TRUE(shared_ssl);
}

// The libraries the slim build leaves out must not come back through another door, such as a
// shared libcurl loaded beside the static one.
TEST(CurlBuild, NoLibraryOfDebiansFullLibcurlIsLoaded) {
    std::vector<std::string> loaded;
    dl_iterate_phdr(
        [](dl_phdr_info* object, std::size_t, void* names) {
            static_cast<std::vector<std::string>*>(names)->emplace_back(object->dlpi_name);
            return 0;
        },
        &loaded);
    for (const char* unwanted : {"libcurl", "libgnutls", "libgssapi", "libkrb5", "libldap", "liblber", "libssh",
                                 "librtmp", "libpsl", "libsasl", "libnettle", "libp11-kit"}) {
        for (const std::string& name : loaded) EXPECT_EQ(name.find(unwanted), std::string::npos) << name;
    }
}

// An HTTPS server that takes whichever application protocol the client offers first and writes
// down the offer and the first bytes that follow the handshake.
class AlpnServer {
public:
    explicit AlpnServer(const orvel::testing::TlsFiles& tls)
        : ctx_(SSL_CTX_new(TLS_server_method()), &SSL_CTX_free),
          listener_("alpn server", [this](orvel::testing::RawSocket s, int) { serve(s); }) {
        if (!ctx_ || SSL_CTX_use_certificate_chain_file(ctx_.get(), tls.cert_file.string().c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx_.get(), tls.key_file.string().c_str(), SSL_FILETYPE_PEM) != 1)
            throw std::runtime_error("alpn server: the certificate does not load");
        SSL_CTX_set_alpn_select_cb(ctx_.get(), &AlpnServer::select, this);
    }

    int port() const { return listener_.port(); }
    std::string offered() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return offered_;
    }
    std::string first_bytes() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return first_bytes_;
    }

private:
    static int select(SSL*, const unsigned char** out, unsigned char* outlen, const unsigned char* in,
                      unsigned int inlen, void* self) {
        auto* server = static_cast<AlpnServer*>(self);
        std::lock_guard<std::mutex> lock(server->mutex_);
        server->offered_.clear();
        for (unsigned int i = 0; i < inlen; i += 1u + in[i]) {
            if (!server->offered_.empty()) server->offered_ += ",";
            server->offered_.append(reinterpret_cast<const char*>(in + i + 1), in[i]);
        }
        if (inlen == 0) return SSL_TLSEXT_ERR_NOACK;
        *out = in + 1;
        *outlen = in[0];
        return SSL_TLSEXT_ERR_OK;
    }

    void serve(orvel::testing::RawSocket s) {
        std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(ctx_.get()), &SSL_free);
        if (ssl && SSL_set_fd(ssl.get(), static_cast<int>(s)) == 1 && SSL_accept(ssl.get()) == 1) {
            char buffer[64];
            const int n = SSL_read(ssl.get(), buffer, sizeof buffer);
            if (n > 0) {
                std::lock_guard<std::mutex> lock(mutex_);
                if (first_bytes_.empty()) first_bytes_.assign(buffer, static_cast<std::size_t>(n));
            }
        }
        ssl.reset();
        orvel::testing::close_socket(s);
    }

    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx_;
    mutable std::mutex mutex_;
    std::string offered_;
    std::string first_bytes_;
    orvel::testing::RawListener listener_;  // last: its threads stop before the rest goes
};

// Debian's libcurl speaks HTTP/2 to a service that offers it; the slim one must as well.
TEST(CurlBuild, ApiClientOffersHttp2OverTlsAndSpeaksItWhenTaken) {
    orvel::testing::TempDir dir;
    const auto tls = orvel::testing::make_ca_signed_server(dir.path());
    AlpnServer server(tls);
    ApiClient client("https://127.0.0.1:" + std::to_string(server.port()));
    client.add_trust_anchor_for_tests(tls.ca_pem);
    client.request("GET", "/api/site");  // the server hangs up after the preface
    EXPECT_EQ(server.offered(), "h2,http/1.1");
    EXPECT_EQ(server.first_bytes().substr(0, 24), std::string("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"));
}

#endif

}  // namespace
}  // namespace orvel
