// Orvel client: a desktop storefront for an operator's web shop.
#include "net/transport_setup.hpp"
#include "shell/window_shell.hpp"
#include "shell/windows_conventions.hpp"

#ifdef _WIN32
#include <windows.h>
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // A second start shows the running copy and ends before it reads or writes anything.
    const orvel::SingleInstance instance;
    if (!instance.first() && orvel::show_running_copy()) return 0;
    const orvel::TransportSetup transport;
    return orvel::run_window();
}
#else
#include "files/local_files.hpp"
#include "shell/running_copy.hpp"

int main() {
    // A second start of this installation shows the running copy and ends before it reads or
    // writes anything else. Should that copy not take the ask, this one goes ahead: the orders
    // file takes both copies' saves.
    orvel::RunningCopy instance(orvel::base_dir());
    if (!instance.first() && instance.show_running_copy()) return 0;
    const orvel::TransportSetup transport;
    return orvel::run_window({}, {}, instance.first() ? &instance.requests() : nullptr);
}
#endif
