// orvel-demo-service: a local stand-in for the operator's web service, for trying the client.
//   orvel-demo-service [--port N] [--state FILE] [--auto-confirm SECONDS]
// Listens on 127.0.0.1 only. The operator confirms or rejects payments on the page
//   http://127.0.0.1:8787/admin
// or with curl -X POST http://127.0.0.1:8787/admin/orders/<id>/confirm (or .../reject), and lists
// orders with GET /admin/orders, unless --auto-confirm confirms reported payments after N seconds.
#include "format_wall.hpp"
#include "service.hpp"

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

constexpr int kDefaultPort = 8787;

void usage(const char* self) {
    std::fprintf(stderr,
                 "usage: %s [--port N] [--state FILE] [--auto-confirm SECONDS] [--format-wall]\n"
                 "  --port N               listen on 127.0.0.1:N (default %d; 0: a free port, named on stdout)\n"
                 "  --state FILE           keep accounts and orders in FILE across restarts\n"
                 "  --auto-confirm SECONDS confirm reported payments after SECONDS (0: by hand)\n"
                 "  --format-wall          a catalogue of one hero per picture format instead of the sample shop\n",
                 self, kDefaultPort);
}

// Accepts only a whole decimal number within lo..hi. from_chars skips no blanks and takes no plus
// sign, and it reports empty or overflowing text as an error; comparing end with the end of the
// text rejects "80x". On failure out keeps its old value.
bool parse_int(std::string_view text, int lo, int hi, int& out) {
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < lo || value > hi) return false;
    out = value;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int port = kDefaultPort;
    orvel::demo::ServiceOptions options;
    bool format_wall = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        bool has_value = i + 1 < argc;
        if (arg == "--port" && has_value && parse_int(argv[i + 1], 0, 65535, port)) {
            ++i;
        } else if (arg == "--state" && has_value && argv[i + 1][0] != '\0') {
            options.state_file = argv[++i];
        } else if (arg == "--auto-confirm" && has_value &&
                   parse_int(argv[i + 1], 0, 86400, options.auto_confirm_seconds)) {
            ++i;
        } else if (arg == "--format-wall") {
            format_wall = true;
        } else {
            usage(argv[0]);
            return arg == "--help" || arg == "-h" ? 0 : 2;
        }
    }

    orvel::demo::PictureSet pictures;
    if (format_wall) {
        auto wall = orvel::demo::format_wall();
        options.products = std::move(wall.products);
        pictures = std::move(wall.pictures);
    } else {
        pictures = orvel::demo::make_pictures(orvel::demo::sample_products());
    }
    orvel::demo::DemoService service(options, std::move(pictures));
    if (!service.startup_error().empty()) {
        std::fprintf(stderr, "orvel-demo-service: %s\n", service.startup_error().c_str());
        return 1;
    }
    if (!service.load_warning().empty()) {
        std::fprintf(stderr, "orvel-demo-service: %s\n", service.load_warning().c_str());
    }

    httplib::Server server;
    service.mount(server);
    server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
        std::fprintf(stderr, "%s %s -> %d\n", req.method.c_str(), req.path.c_str(), res.status);
    });
    // Port 0: a free port of the system's choosing, named in the line below (test scripts read it
    // there rather than guess a free one and race other programs for it).
    const bool bound = port == 0 ? (port = server.bind_to_any_port("127.0.0.1")) > 0 : server.bind_to_port("127.0.0.1", port);
    if (!bound) {
        std::fprintf(stderr, "orvel-demo-service: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    std::printf("orvel-demo-service: http://127.0.0.1:%d, operator page http://127.0.0.1:%d/admin (%s)\n", port,
                port,
                options.auto_confirm_seconds > 0
                    ? ("reported payments confirm themselves after " + std::to_string(options.auto_confirm_seconds) +
                       " s unless decided on the page")
                          .c_str()
                    : "confirm payments there, or with curl -X POST .../admin/orders/<id>/confirm");
    std::fflush(stdout);
    return server.listen_after_bind() ? 0 : 1;
}
