// A loopback shop in a child process, so that what a bench reads of its own process (CPU time,
// resident memory) is the client's alone. The child ends when the bench does: it waits on a pipe
// whose writing end only the bench holds.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "test_shop.hpp"

namespace orvel::bench {

// Starts the shop, lets `fill` set its documents in the child, and returns its address.
inline std::string serve_shop_in_child(const std::function<void(orvel::testing::TestShop&)>& fill) {
    int address_pipe[2];
    int life_pipe[2];
    if (pipe(address_pipe) != 0 || pipe(life_pipe) != 0) std::exit(1);
    if (fork() == 0) {
        close(address_pipe[0]);
        close(life_pipe[1]);
        orvel::testing::TestShop shop;
        fill(shop);
        const std::string url = shop.url();
        if (write(address_pipe[1], url.data(), url.size()) != static_cast<ssize_t>(url.size())) _exit(1);
        close(address_pipe[1]);
        char byte = 0;
        while (read(life_pipe[0], &byte, 1) > 0) {
        }
        _exit(0);
    }
    close(address_pipe[1]);
    close(life_pipe[0]);  // life_pipe[1] stays open until this process ends
    std::string url;
    char buffer[256];
    for (ssize_t n; (n = read(address_pipe[0], buffer, sizeof buffer)) > 0;) url.append(buffer, static_cast<std::size_t>(n));
    close(address_pipe[0]);
    if (url.empty()) std::exit(1);
    return url;
}

}  // namespace orvel::bench
