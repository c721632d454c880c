#include "net/transport_setup.hpp"

#include <curl/curl.h>

#include <cstdlib>
#ifndef _WIN32
#include <openssl/ssl.h>
#endif

namespace orvel {

TransportSetup::TransportSetup() {
#ifdef _WIN32
    _putenv_s("SSLKEYLOGFILE", "");  // an empty value removes the variable
#else
    ::unsetenv("SSLKEYLOGFILE");
    // OpenSSL's table of error texts costs the window over half a megabyte from the start, for
    // the log line of a failed handshake alone: without it the line names the error by its code
    // (`openssl errstr` reads it back). Certificate problems keep their words, which come from a
    // table of their own. Settled before libcurl initialises OpenSSL, which would load the texts.
    OPENSSL_init_ssl(OPENSSL_INIT_NO_LOAD_SSL_STRINGS | OPENSSL_INIT_NO_LOAD_CRYPTO_STRINGS, nullptr);
#endif
    ready_ = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
}

TransportSetup::~TransportSetup() {
    if (ready_) curl_global_cleanup();
}

}  // namespace orvel
