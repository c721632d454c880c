// Downloads end when the link stalls, not on a clock: a slow but steady transfer arrives where the
// account requests' short deadline would cut it off, and one that stops moving ends soon after.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "loopback_server.hpp"
#include "net/api_client.hpp"

namespace orvel {
namespace {

using orvel::testing::LoopbackServer;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::size_t BODY = 40 * 1024;
constexpr std::size_t CHUNK = 4 * 1024;

// The program's limits at a smaller scale: the stall is a second of less than 1 KB/s.
constexpr TransferLimits SCALED_DOWNLOAD{30s, 1s, 1024, 1s};
// The account requests' rule at the same scale: one second for everything.
constexpr TransferLimits SCALED_DEADLINE{1s};

struct TrickleServer {
    std::atomic<bool> done{false};
    LoopbackServer server;

    TrickleServer() {
        const std::string body(BODY, 'p');
        // 4 KB every 200 ms: 20 KB/s, two seconds for the whole body.
        server.server().Get("/steady", [this, body](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(body.size(), "application/octet-stream",
                                     [this, body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         if (offset > 0) std::this_thread::sleep_for(200ms);
                                         if (done) return false;
                                         return sink.write(body.data() + offset, std::min(CHUNK, body.size() - offset));
                                     });
        });
        // Half a kilobyte, then nothing more until the test ends.
        server.server().Get("/stops", [this, body](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(body.size(), "application/octet-stream",
                                     [this, body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         while (offset > 0 && !done) std::this_thread::sleep_for(20ms);
                                         if (done) return false;
                                         return sink.write(body.data(), 512);
                                     });
        });
        server.start();
    }
    ~TrickleServer() { done = true; }
};

TEST(DownloadLimits, ASlowSteadyTransferArrivesAndAStalledOneEndsSoon) {
    TrickleServer shop;
    struct Case {
        const char* what;
        const char* path;
        TransferLimits limits;
        bool complete;
        double most_seconds;
    };
    const Case cases[] = {
        {"slow but steady, stall rule", "/steady", SCALED_DOWNLOAD, true, 10.0},
        {"slow but steady, short deadline", "/steady", SCALED_DEADLINE, false, 2.0},
        {"stopped mid-body, stall rule", "/stops", SCALED_DOWNLOAD, false, 5.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ApiClient client(std::string(), nullptr, c.limits);
        const auto start = Clock::now();
        const FetchReply reply = client.fetch(shop.server.url() + c.path, Validators{}, IMAGE_BYTES_MAX);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.complete, c.complete);
        if (c.complete) {
            EXPECT_EQ(reply.body.size(), BODY);
        }
        EXPECT_LT(seconds, c.most_seconds);
    }
}

}  // namespace
}  // namespace orvel
