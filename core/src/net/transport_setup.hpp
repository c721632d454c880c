// Process-wide set-up of the HTTP library. Made once at the top of main, before any thread starts,
// and kept until the program ends.
#pragma once

namespace orvel {

class TransportSetup {
public:
    // Removes SSLKEYLOGFILE from the environment, so no library writes the session keys of TLS
    // exchanges to a file, then initialises libcurl (which reads that variable while it
    // initialises).
    TransportSetup();
    ~TransportSetup();
    TransportSetup(const TransportSetup&) = delete;
    TransportSetup& operator=(const TransportSetup&) = delete;

private:
    bool ready_ = false;  // libcurl initialised here, so cleaned up here
};

}  // namespace orvel
