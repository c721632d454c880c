// Peak memory of the catalogue load (GET /api/catalog, reading the products, GET /api/site) when
// the service answers with a 32 MiB body of bare products. The service runs in a child process so
// that only the client's memory is counted.
//
//   bench_catalog_memory [MiB]     (default 32)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <variant>

#include "resident_memory.hpp"
#include "loopback_server.hpp"
#include "net/tasks.hpp"
#include "system/heap.hpp"

namespace {

std::string bare_products(std::size_t bytes) {
    const std::string product = R"({"app":"x"})";
    std::string body = R"({"products":[)";
    body.reserve(bytes);
    while (body.size() + product.size() + 3 < bytes) {
        if (body.back() != '[') body += ',';
        body += product;
    }
    body += "]}";
    return body;
}

}  // namespace

int main(int argc, char** argv) {
    orvel::configure_heap();  // as the client's window does before anything else
    const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 32;
    const std::size_t size = mib * 1024 * 1024;
    int ports[2];
    if (pipe(ports) != 0) return 1;
    const pid_t child = fork();
    if (child == 0) {
        const std::string body = bare_products(size);
        orvel::testing::LoopbackServer server;
        server.server().Get("/api/catalog", [&](const httplib::Request&, httplib::Response& res) {
            res.set_content(body, "application/json");
        });
        server.start();
        const int port = server.port();
        if (write(ports[1], &port, sizeof port) != sizeof port) _exit(1);
        pause();
        _exit(0);
    }
    int port = 0;
    if (read(ports[0], &port, sizeof port) != sizeof port) return 1;

    const long before = orvel::bench::resident_kib();
    const orvel::Msg msg = orvel::load_catalog_task(orvel::ApiClient("http://127.0.0.1:" + std::to_string(port)));
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto* catalog = std::get_if<orvel::Msg::Catalog>(&msg.kind);
    std::printf("catalogue body %.1f MiB of bare products: peak resident growth %.1f MiB (%.2f x the body), %zu products read\n",
                static_cast<double>(size) / 1048576.0, static_cast<double>(usage.ru_maxrss - before) / 1024.0,
                static_cast<double>(usage.ru_maxrss - before) * 1024.0 / static_cast<double>(size),
                catalog ? catalog->products.size() : 0);
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    return 0;
}
