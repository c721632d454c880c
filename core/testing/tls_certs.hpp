// Certificates for loopback HTTPS servers, made fresh at run time so no key ever sits in the tree.
#pragma once
#include <filesystem>
#include <string>

namespace orvel::testing {

struct TlsFiles {
    std::string ca_pem;                // the root that vouches for cert_file (itself when self-signed)
    std::filesystem::path cert_file;   // server certificate (PEM) for 127.0.0.1 and localhost
    std::filesystem::path key_file;    // its private key (PEM)
};

// A throwaway CA and a server certificate signed by it, written into dir. Throws on failure.
TlsFiles make_ca_signed_server(const std::filesystem::path& dir);

// A server certificate that signs itself, written into dir. Throws on failure.
TlsFiles make_self_signed_server(const std::filesystem::path& dir);

}  // namespace orvel::testing
