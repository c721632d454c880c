// Certificates for loopback HTTPS servers, made fresh at run time so no key ever sits in the tree.
#pragma once
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include <openssl/x509.h>

namespace orvel::testing {

struct TlsFiles {
    std::string ca_pem;                // the root that vouches for cert_file (itself when self-signed)
    std::filesystem::path cert_file;   // server certificate (PEM) for 127.0.0.1 and localhost
    std::filesystem::path key_file;    // its private key (PEM)
};

// What the certificates' ECDSA signatures may look like. Schannel under Wine refuses a chain whose
// signature has an r or s shorter than the curve's 32 bytes (DER drops leading zero bytes: about one
// signature in 128), so the tests ask for full-length ones; bench/ecdsa_signatures asks for any.
enum class Signatures { FullLength, Any };

// A throwaway CA and a server certificate signed by it, written into dir. Throws on failure.
TlsFiles make_ca_signed_server(const std::filesystem::path& dir, Signatures signatures = Signatures::FullLength);

// A server certificate that signs itself, written into dir. Throws on failure.
TlsFiles make_self_signed_server(const std::filesystem::path& dir, Signatures signatures = Signatures::FullLength);

// True when the certificate's ECDSA signature has an r and an s of 32 bytes each.
bool full_length_signature(const X509* cert);

// The DER encodings of every certificate in a PEM text (other text between them is skipped).
std::set<std::string> certificates_in(std::string_view pem);

// The name OpenSSL looks up in a hashed certificate folder for this certificate ("1a2b3c4d.0").
std::string hashed_file_name(std::string_view cert_pem);

}  // namespace orvel::testing
