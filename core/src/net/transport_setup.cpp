#include "net/transport_setup.hpp"

#include <curl/curl.h>

#include <cstdlib>

namespace orvel {

TransportSetup::TransportSetup() {
#ifdef _WIN32
    _putenv_s("SSLKEYLOGFILE", "");  // an empty value removes the variable
#else
    ::unsetenv("SSLKEYLOGFILE");
#endif
    ready_ = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
}

TransportSetup::~TransportSetup() {
    if (ready_) curl_global_cleanup();
}

}  // namespace orvel
