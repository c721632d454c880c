// Orvel client: a desktop storefront for an operator's web shop.
#include "net/transport_setup.hpp"
#include "shell/window_shell.hpp"

#ifdef _WIN32
#include <windows.h>
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    const orvel::TransportSetup transport;
    return orvel::run_window();
}
#else
int main() {
    const orvel::TransportSetup transport;
    return orvel::run_window();
}
#endif
