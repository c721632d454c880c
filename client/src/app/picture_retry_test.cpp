// Pictures on links that fail: a slow transfer arrives, a stalled or refused one is asked for again
// after its backoff and arrives once the server answers, a 404 is asked for once; and while a
// picture on screen waits for the link, pictures off screen leave it alone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/image_downloads.hpp"
#include "app/images.hpp"
#include "files/local_files.hpp"
#include "headless_ui.hpp"
#include "image/image.hpp"
#include "loopback_server.hpp"
#include "temp_dir.hpp"

namespace orvel {
namespace {

using namespace std::chrono_literals;
using testing::HeadlessUi;
using testing::LoopbackServer;
using testing::TempDir;

// A noisy picture, so its PNG stays tens of kilobytes.
std::string noise_png(int w, int h) {
    RgbaImage img{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w * h * 4))};
    std::uint32_t x = 12345;
    for (auto& b : img.pixels) b = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    const auto png = encode_png(img);
    return {png.begin(), png.end()};
}

// A picture server whose answers each picture's script decides, by how often it was asked.
struct BadLinkShop {
    std::atomic<bool> done{false};
    std::atomic<bool> resumed{false};
    std::string picture = noise_png(120, 80);
    LoopbackServer server;

    BadLinkShop() {
        auto& s = server.server();
        // 20 KB/s: slower than a one-second deadline allows.
        s.Get("/img/trickle.png", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(picture.size(), "image/png",
                                     [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         if (offset > 0) std::this_thread::sleep_for(200ms);
                                         if (done) return false;
                                         return sink.write(picture.data() + offset, std::min<std::size_t>(4096, picture.size() - offset));
                                     });
        });
        // The first answer stops after half a kilobyte until the test ends; later ones are whole.
        s.Get("/img/stops.png", [this](const httplib::Request&, httplib::Response& res) {
            if (server.count("/img/stops.png") > 1) return res.set_content(picture, "image/png");
            res.set_content_provider(picture.size(), "image/png",
                                     [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         while (offset > 0 && !done) std::this_thread::sleep_for(20ms);
                                         if (done) return false;
                                         return sink.write(picture.data(), 512);
                                     });
        });
        s.Get("/img/flaky.png", [this](const httplib::Request&, httplib::Response& res) {
            if (server.count("/img/flaky.png") <= 2) {
                res.status = 503;
                return;
            }
            res.set_content(picture, "image/png");
        });
        s.Get("/img/gone.png", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
        server.start();
    }
    ~BadLinkShop() { done = true; }
};

// A headless App pointed at the shop.
struct PictureRetry : ::testing::Test {
    BadLinkShop shop;
    TempDir dir;
    std::unique_ptr<HeadlessUi> ui;

    HeadlessUi& start() {
        save_server(dir / std::string(SETTINGS_FILE_NAME), shop.server.url());
        ui = std::make_unique<HeadlessUi>(dir.path());
        return *ui;
    }
};

TEST_F(PictureRetry, SlowStalledAndRefusedPicturesArriveAndAMissingOneIsAskedOnce) {
    HeadlessUi& h = start();
    ImageCache& images = h.app().images;
    // The program's rules at a smaller scale: a stall is a second under 1 KB/s, the first retry
    // comes after 100 ms.
    images.limits = TransferLimits{30s, 1s, 1024, 1s};
    images.backoff = Backoff{100ms, 1s};
    struct Case {
        const char* reference;
        ImageState::Kind settled;
        std::size_t requests;
    };
    const Case cases[] = {
        {"/img/trickle.png", ImageState::Kind::Ready, 1},
        {"/img/stops.png", ImageState::Kind::Ready, 2},
        {"/img/flaky.png", ImageState::Kind::Ready, 3},
        {"/img/gone.png", ImageState::Kind::Failed, 1},
    };
    // The wall asks for each picture on every frame; between frames the window's clock moves on.
    const auto settled = [&] {
        for (const Case& c : cases) {
            const auto it = images.entries.find(c.reference);
            if (it == images.entries.end() || it->second.kind != c.settled) return false;
        }
        return true;
    };
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (!settled() && std::chrono::steady_clock::now() < end) {
        for (const Case& c : cases) image_for(images, h.app().connection.server, c.reference);
        h.frame_after(50ms);
        std::this_thread::sleep_for(10ms);
    }
    // Long after: nothing more is asked for a picture that came or that the server refused.
    for (int i = 0; i < 20; ++i) {
        for (const Case& c : cases) image_for(images, h.app().connection.server, c.reference);
        h.frame_after(1s);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        EXPECT_EQ(images.entries.at(c.reference).kind, c.settled);
        EXPECT_EQ(shop.server.count(c.reference), c.requests);
    }
}

TEST_F(PictureRetry, AWaitingPictureIsAskedAgainOnlyWhenDueAndWhileAScreenWantsIt) {
    HeadlessUi& h = start();
    ImageCache& images = h.app().images;
    const auto ask = [&] { image_for(images, h.app().connection.server, "/img/flaky.png"); };
    ask();
    h.frame();
    ASSERT_TRUE(h.run_until([&] { return images.entries.at("/img/flaky.png").kind == ImageState::Kind::Waiting; }));
    // The window rests until the first retry, two seconds on, and then asks for one frame.
    ask();
    h.ui().take_repaint_deadline();
    h.frame();
    const auto wake = h.ui().take_repaint_deadline();
    ASSERT_TRUE(wake);
    EXPECT_NEAR(std::chrono::duration<double>(*wake - h.ui().now()).count(), 2.0, 0.1);
    // Not drawn, not asked for, however long it has been.
    h.frame_after(10s);
    h.frame_after(10s);
    EXPECT_EQ(shop.server.count("/img/flaky.png"), 1u);
    // Drawn again: asked for again.
    ask();
    h.frame();
    ASSERT_TRUE(h.run_until([&] { return shop.server.count("/img/flaky.png") == 2u; }));
}

// A queue holding pictures drawn at these distances from the view in its first frame.
void fill(DownloadQueue& queue, std::initializer_list<std::pair<const char*, float>> pictures) {
    queue.new_frame();
    for (const auto& [name, distance] : pictures) queue.add(name, std::string("http://shop/") + name, distance);
}

// The queue alone: two pictures on screen and three below it, one of those kept on disk.
TEST(DownloadOrder, PicturesOffScreenWaitWhileTheScreenWaitsForTheLink) {
    static_assert(DownloadQueue::PREFETCH_BESIDE_VIEW == 0, "the cases below expect no prefetch beside the view");
    DownloadQueue queue;
    fill(queue, {{"a", 0.0f}, {"b", 0.0f}, {"c", 300.0f}, {"d", 600.0f}, {"kept", 900.0f}});
    const auto on_disk = [](const std::string& url) { return url == "http://shop/kept"; };
    // The screen's two and the one read from disk, which takes nothing from the link.
    EXPECT_EQ(queue.workers_to_start(on_disk), 3);
    std::vector<std::string> taken;
    for (int i = 0; i < 3; ++i)
        if (auto job = queue.next_job(on_disk)) taken.push_back(job->reference);
    EXPECT_EQ(taken, (std::vector<std::string>{"a", "b", "kept"}));
    EXPECT_FALSE(queue.next_job(on_disk)) << "c would take the link from the screen";
    // One picture of the screen still downloads: the rest still wait.
    queue.finished("a");
    queue.finished("kept");
    EXPECT_EQ(queue.workers_to_start(on_disk), 0);
    // The screen is complete: prefetch goes on, nearest first.
    queue.finished("b");
    EXPECT_EQ(queue.workers_to_start(on_disk), 2);
    EXPECT_EQ(queue.next_job(on_disk)->reference, "c");
    EXPECT_EQ(queue.next_job(on_disk)->reference, "d");
}

TEST(DownloadOrder, ScrollingAwayFromAPictureFreesTheLink) {
    DownloadQueue queue;
    fill(queue, {{"view", 0.0f}, {"p1", 300.0f}, {"p2", 600.0f}});
    ASSERT_EQ(queue.workers_to_start(), 1);
    ASSERT_EQ(queue.next_job()->reference, "view");
    EXPECT_EQ(queue.workers_to_start(), 0);
    // The user scrolled: the picture downloading is off screen now, and p2 is on it.
    queue.new_frame();
    queue.want("view", 800.0f);
    queue.want("p2", 0.0f);
    EXPECT_EQ(queue.workers_to_start(), 1);
    ASSERT_EQ(queue.next_job()->reference, "p2");
    // Once it is done nothing on screen waits: p1 goes.
    queue.finished("p2");
    EXPECT_EQ(queue.workers_to_start(), 1);
    ASSERT_EQ(queue.next_job()->reference, "p1");
}

}  // namespace
}  // namespace orvel
