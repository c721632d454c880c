// Orvel client: a desktop storefront for an operator's web shop.
#include "shell/window_shell.hpp"

#ifdef _WIN32
#include <windows.h>
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return orvel::run_window(); }
#else
int main() { return orvel::run_window(); }
#endif
