// A small operator service for UI tests, on a loopback port: catalogue and site documents set by
// the test, accounts, orders whose status the test moves, and a gate to hold answers back.
#pragma once
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "loopback_server.hpp"

namespace orvel::testing {

// A payment code picture for tests: a PNG chequerboard of black and white squares.
std::vector<std::uint8_t> chequer_png(int side = 64, int square = 8);

class TestShop {
public:
    TestShop();
    ~TestShop();

    std::string url() const { return server_.url(); }
    LoopbackServer& server() { return server_; }

    // Documents served by GET /api/catalog and /api/site (null site: 404), each with an ETag and
    // answered 304 when asked with it.
    void set_catalog(nlohmann::json catalog);
    void set_site(nlohmann::json site);
    // The Cache-Control header of both documents (empty: none).
    void set_document_cache_control(std::string value);
    // A picture served at GET /img/<name>.
    void set_image(const std::string& name, std::string bytes);

    // The QR string and amount that new orders carry.
    void set_order_reply(nlohmann::json order_reply);
    // The next order is "ord-1" again.
    void restart_order_numbers();
    // Status reported by GET /api/order/<id> (and the answer to /api/order/paid unless overridden).
    void set_order_status(const std::string& status);
    // Fixed status code for a path (e.g. 401 for /api/order/paid); 0 restores normal behaviour.
    void force_status(const std::string& path, int status);

    // While held, picture requests wait (up to 20 s) before they are answered; the gate below
    // leaves them alone.
    void hold_pictures(bool hold);
    // Answers the picture requests held now and goes on holding those that come after.
    void let_held_pictures_through();
    // Picture requests being answered now, and the most there ever were at once.
    int pictures_in_flight() const;
    // The names of the pictures whose requests are held now (not those just let through).
    std::vector<std::string> pictures_held() const;
    int pictures_in_flight_max() const;
    // Picture bytes answered with 200 so far (a 304 moves none).
    std::size_t picture_bytes_sent() const;

    // While closed, every request waits (up to 20 s) before it is answered.
    void close_gate();
    void open_gate();

    std::size_t count(const std::string& path) const { return server_.count(path); }
    std::vector<SeenRequest> requests() const { return server_.requests(); }


private:
    void wait_gate();
    void reply_document(const httplib::Request& req, httplib::Response& res, const nlohmann::json& document);
    int forced(const std::string& path);

    LoopbackServer server_;
    mutable std::mutex mutex_;
    std::condition_variable gate_cv_;
    bool gate_open_ = true;
    bool pictures_held_ = false;
    int pictures_in_flight_ = 0;
    // Each picture request takes a ticket as it comes; while held, those below the mark go through.
    unsigned long picture_tickets_ = 0;
    unsigned long pictures_let_through_below_ = 0;
    std::map<unsigned long, std::string> pictures_waiting_;  // by ticket
    int pictures_in_flight_max_ = 0;
    std::size_t picture_bytes_sent_ = 0;
    nlohmann::json catalog_ = nlohmann::json::object();
    nlohmann::json site_;
    std::string document_cache_control_;
    nlohmann::json order_reply_;
    std::string order_status_ = "pending";
    std::map<std::string, std::string> images_;
    std::map<std::string, std::string> accounts_;  // email -> password
    std::map<std::string, int> forced_;
    int next_order_ = 1;
};

}  // namespace orvel::testing
