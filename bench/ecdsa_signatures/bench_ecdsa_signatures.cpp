// N fresh CA-signed test certificates, each served by the tests' loopback HTTPS server and fetched
// once by a bare libcurl transfer (no ApiClient: only curl, its TLS back end and the CA as a blob).
// The two ECDSA signatures (the server certificate's, by the root, and the root's own) are sorted by
// the byte lengths of their r and s: a P-256 value is 32 bytes and DER drops leading zero bytes, so
// about one signature in 128 carries a shorter r or s. One line per shape: transfers, failures, and
// curl's words for them.
//
//   bench_ecdsa_signatures [N]     (default 300)
#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "loopback_server.hpp"
#include "temp_dir.hpp"
#include "tls_certs.hpp"

namespace {

#ifdef _WIN32
const char* const HOST = "localhost";  // Schannel checks names, never addresses
#else
const char* const HOST = "127.0.0.1";
#endif

// Whether the certificate in a PEM file carries an ECDSA signature with a short r or s.
bool short_signature(const std::filesystem::path& cert_file) {
    std::FILE* f = std::fopen(cert_file.string().c_str(), "rb");
    if (!f) return false;
    X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    if (!cert) return false;
    const bool full = orvel::testing::full_length_signature(cert);
    X509_free(cert);
    return !full;
}

std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// One bare transfer: the CA as the only trust, nothing else set that the program would not set.
std::string fetch(const std::string& url, const std::string& ca_pem) {
    CURL* h = curl_easy_init();
    char error[CURL_ERROR_SIZE] = {};
    curl_blob blob{const_cast<char*>(ca_pem.data()), ca_pem.size(), CURL_BLOB_COPY};
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
    curl_easy_setopt(h, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_TIMEOUT, 12L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &discard);
    const CURLcode rc = curl_easy_perform(h);
    curl_easy_cleanup(h);
    if (rc == CURLE_OK) return {};
    return "curl " + std::to_string(rc) + ": " + error;
}

struct Tally {
    int transfers = 0;
    int failures = 0;
    std::map<std::string, int> reasons;
};

}  // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 300;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    std::printf("%s\n", curl_version());
    std::map<std::string, Tally> by_shape;
    for (int i = 0; i < n; ++i) {
        orvel::testing::TempDir dir;
        const auto files = orvel::testing::make_ca_signed_server(dir.path(), orvel::testing::Signatures::Any);
        orvel::testing::LoopbackServer server(files.cert_file.string(), files.key_file.string());
        server.server().Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "application/json"); });
        server.start();
        const std::string why = fetch("https://" + std::string(HOST) + ":" + std::to_string(server.port()) + "/", files.ca_pem);
        const bool short_leaf = short_signature(files.cert_file);
        const bool short_root = short_signature(dir / "ca.pem");
        const char* shape = short_leaf && short_root ? "both short"
                            : short_leaf             ? "server's short, root's full"
                            : short_root             ? "root's short, server's full"
                                                     : "both full (r and s of 32 bytes)";
        Tally& t = by_shape[shape];
        ++t.transfers;
        if (!why.empty()) {
            ++t.failures;
            ++t.reasons[why];
        }
    }
    std::printf("| signatures (server certificate, root) | transfers | failed | curl said |\n|---|---|---|---|\n");
    for (const auto& [shape, t] : by_shape) {
        std::string reasons;
        for (const auto& [why, count] : t.reasons) reasons += (reasons.empty() ? "" : "; ") + std::to_string(count) + "× " + why;
        std::printf("| %s | %d | %d | %s |\n", shape.c_str(), t.transfers, t.failures, reasons.c_str());
    }
    curl_global_cleanup();
    return 0;
}
